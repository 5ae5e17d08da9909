/*
 * Text helpers for UTF-8 strings that fold only ASCII letters for case: trimming of ASCII and
 * full-width spaces, case-blind search and replacement, extraction between markers, and reading
 * numbers written with full-width digits. findIgnoreCase drives replaceAllIgnoreCase and
 * TextBetween, and halfWidthNumberText feeds readReal and readInteger. Log timestamps come from a
 * per-thread cache of the current second's local time, which logTimeNow and
 * millisecondsSinceLocalEpoch share.
 */
#include "text/Text.h"

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tessavo {
namespace {

constexpr std::string_view kFullWidthSpace = "\xE3\x80\x80";  // U+3000

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string TrimSpaces(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  for (;;) {
    if (begin < end && text[begin] == ' ') {
      ++begin;
    } else if (end - begin >= 3 && text.substr(begin, 3) == kFullWidthSpace) {
      begin += 3;
    } else {
      break;
    }
  }
  for (;;) {
    if (end > begin && text[end - 1] == ' ') {
      --end;
    } else if (end - begin >= 3 && text.substr(end - 3, 3) == kFullWidthSpace) {
      end -= 3;
    } else {
      break;
    }
  }
  return std::string(text.substr(begin, end - begin));
}

// Returns the first match at or after `from`, or npos. An empty needle matches at `from` itself
// when `from` is within bounds. Only ASCII letters fold, so multi-byte characters must match byte
// for byte.
size_t findIgnoreCase(std::string_view haystack, std::string_view needle, size_t from) {
  if (needle.empty()) return from <= haystack.size() ? from : std::string_view::npos;
  if (needle.size() > haystack.size()) return std::string_view::npos;
  const char first = lowerAscii(needle[0]);
  const auto matchesAt = [&](size_t i) {
    size_t k = 1;
    while (k < needle.size() && lowerAscii(haystack[i + k]) == lowerAscii(needle[k])) ++k;
    return k == needle.size();
  };
  // With a haystack of 10 and a needle of 3 there are 8 starts (0..7), so matchesAt never reads
  // past the end.
  const size_t starts = haystack.size() - needle.size() + 1;  // positions a match may start at
  size_t i = from;
#if defined(__SSE2__)
  // Sixteen positions at a time: which of them hold the first byte in either case.
  const char firstUpper = first >= 'a' && first <= 'z' ? static_cast<char>(first - 'a' + 'A') : first;
  const __m128i lower = _mm_set1_epi8(first);
  const __m128i upper = _mm_set1_epi8(firstUpper);
  // The bound i + 16 <= starts keeps the 16-byte load inside the haystack. Positions left over
  // fall to the scalar loop below.
  for (; i + 16 <= starts; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(haystack.data() + i));
    auto mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lower), _mm_cmpeq_epi8(v, upper))));
    // Each set bit is a candidate start, lowest first, so the earliest match is returned. mask &=
    // mask - 1 clears that bit, and matchesAt checks the needle from its second byte on.
    for (; mask != 0; mask &= mask - 1) {
      const size_t at = i + static_cast<size_t>(std::countr_zero(mask));
      if (matchesAt(at)) return at;
    }
  }
#endif
  for (; i < starts; ++i) {
    if (lowerAscii(haystack[i]) == first && matchesAt(i)) return i;
  }
  return std::string_view::npos;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lowerAscii(c);
  return out;
}

// Replaces non-overlapping matches from left to right, so replacing "aa" in "aaa" with "b" gives
// "ba". An empty `from` returns the text unchanged instead of looping forever.
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(text);
  std::string out;
  size_t pos = 0;
  for (;;) {
    const size_t hit = text.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out.append(to);
    pos = hit + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

// Works like replaceAll, but matches ASCII letters regardless of case: replacing "aa" in "AaA"
// with "b" gives "bA".
std::string replaceAllIgnoreCase(std::string_view text, std::string_view from,
                                 std::string_view to) {
  if (from.empty()) return std::string(text);
  std::string out;
  size_t pos = 0;
  for (;;) {
    const size_t hit = findIgnoreCase(text, from, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out.append(to);
    pos = hit + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

// Returns the text between the first `left` and the first `right` after it, both matched
// case-blind, or "" when either is missing. "#引号" in a marker stands for a double quote. An empty
// `left` starts at the beginning, and an empty `right` matches at once, giving "".
std::string TextBetween(std::string_view source, std::string_view left, std::string_view right) {
  const std::string l = replaceAll(left, "#引号", "\"");
  const std::string r = replaceAll(right, "#引号", "\"");
  // UTF-8 never holds an ASCII byte inside a multi-byte character, so a byte search that starts
  // at an ASCII or lead byte only ever matches at character boundaries.
  size_t start;
  if (l.empty()) {
    if (source.empty()) return {};
    start = 0;
  } else {
    const size_t hit = findIgnoreCase(source, l);
    if (hit == std::string_view::npos) return {};
    start = hit + l.size();
  }
  const std::string_view rest = source.substr(start);
  const size_t end = findIgnoreCase(rest, r);
  if (end == std::string_view::npos) return {};
  return std::string(rest.substr(0, end));
}

// Turns full-width digits, plus, minus and full stop into ASCII, and U+3000 into a space. Every
// other byte is copied unchanged.
std::string halfWidthNumberText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    // Full-width forms U+FF01..U+FF5E are EF BC 81..EF BD 9E in UTF-8.
    if (i + 2 < text.size() && static_cast<unsigned char>(text[i]) == 0xEF) {
      const auto b1 = static_cast<unsigned char>(text[i + 1]);
      const auto b2 = static_cast<unsigned char>(text[i + 2]);
      unsigned cp = 0;
      // EF BC 91 gives cp 0xFF11, and ascii = 0x11 + 0x20 = 0x31, which is '1'.
      if (b1 == 0xBC && b2 >= 0x80 && b2 <= 0xBF) cp = 0xFF00 + (b2 - 0x80);
      if (b1 == 0xBD && b2 >= 0x80 && b2 <= 0xBF) cp = 0xFF40 + (b2 - 0x80);
      const unsigned ascii = cp ? cp - 0xFF00 + 0x20 : 0;
      if ((ascii >= '0' && ascii <= '9') || ascii == '+' || ascii == '-' || ascii == '.') {
        out += static_cast<char>(ascii);
        i += 3;
        continue;
      }
    }
    // Near the end of the text, substr yields fewer than 3 bytes and the comparison fails.
    if (text.substr(i, 3) == kFullWidthSpace) {
      out += ' ';
      i += 3;
      continue;
    }
    out += text[i];
    ++i;
  }
  return out;
}

// Text with no leading number reads as 0. NaN and magnitudes up to 1e-7 collapse to exactly 0.0.
double readReal(std::string_view text) {
  const std::string ascii = halfWidthNumberText(text);
  const double value = std::strtod(ascii.c_str(), nullptr);
  if (std::isnan(value) || std::fabs(value) <= 1e-7) return 0.0;
  return value;
}

// Text with no digits reads as 0, and values out of range clamp as strtoll does.
long long readInteger(std::string_view text) {
  const std::string ascii = halfWidthNumberText(text);
  return std::strtoll(ascii.c_str(), nullptr, 10);
}

// The date is always written. Time parts are dropped from the smallest zero one upward: 14:30:00
// gives "…14时30分", 14:00:05 gives "…14时0分5秒", and midnight gives the date alone.
std::string logTimeText(const std::tm& t) {
  std::string out = std::to_string(t.tm_year + 1900) + "年" + std::to_string(t.tm_mon + 1) + "月" +
                    std::to_string(t.tm_mday) + "日";
  if (t.tm_sec != 0) {
    out += std::to_string(t.tm_hour) + "时" + std::to_string(t.tm_min) + "分" +
           std::to_string(t.tm_sec) + "秒";
  } else if (t.tm_min != 0) {
    out += std::to_string(t.tm_hour) + "时" + std::to_string(t.tm_min) + "分";
  } else if (t.tm_hour != 0) {
    out += std::to_string(t.tm_hour) + "时";
  }
  return out;
}

namespace {

// The local time of the current second, worked out once per second and thread: a run logs many
// lines a second from five threads, and localtime_r takes a lock of the C library each time.
struct LocalSecond {
  std::time_t second = -1;
  std::tm local{};
  std::string logText;
};

// The reference stays valid only until the same thread's next call with another second, which
// overwrites the cache.
const LocalSecond& localSecond(std::time_t now) {
  thread_local LocalSecond cached;
  if (cached.second != now) {
    localtime_r(&now, &cached.local);
    cached.logText = logTimeText(cached.local);
    cached.second = now;
  }
  return cached;
}

}  // namespace

std::string logTimeNow() { return localSecond(std::time(nullptr)).logText; }

long long millisecondsSinceLocalEpoch() {
  using namespace std::chrono;
  const auto nowMs = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  const std::time_t now = static_cast<std::time_t>(nowMs / 1000);
  const std::tm& local = localSecond(now).local;
  // Local wall-clock time read as if it were UTC, less the 8 hours of the 1970 local origin.
  return nowMs + static_cast<long long>(local.tm_gmtoff) * 1000 - 8LL * 3600 * 1000;
}

long long secondsSinceLocalEpoch() {
  const long long ms = millisecondsSinceLocalEpoch();
  // Rounds toward negative infinity: -1500 ms gives -2, where plain division would give -1.
  return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

}  // namespace tessavo
