#include "text/Codepage.h"

#include <iconv.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tessavo {
namespace {

constexpr const char* kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// One converter per call: iconv_t cannot be shared between threads.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }
  void reset() { iconv(cd_, nullptr, nullptr, nullptr, nullptr); }

 private:
  iconv_t cd_;
};

// Length of the valid UTF-8 sequence at s[i], or 0 when it is invalid.
size_t utf8SequenceLength(std::string_view s, size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return 1;
  size_t len = 0;
  uint32_t cp = 0;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    const auto t = static_cast<unsigned char>(s[i + k]);
    if ((t & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (t & 0x3F);
  }
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
  if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
  return len;
}

// Runs one conversion step over `in`; returns false on an invalid or incomplete sequence, leaving
// `pos` at the offending byte.
bool convertRun(Converter& cv, std::string_view in, size_t& pos, std::string& out) {
  char buffer[4096];
  while (pos < in.size()) {
    char* src = const_cast<char*>(in.data() + pos);
    size_t srcLeft = in.size() - pos;
    char* dst = buffer;
    size_t dstLeft = sizeof buffer;
    const size_t rc = iconv(cv.get(), &src, &srcLeft, &dst, &dstLeft);
    out.append(buffer, static_cast<size_t>(dst - buffer));
    pos = static_cast<size_t>(src - in.data());
    if (rc == static_cast<size_t>(-1)) {
      if (errno == E2BIG) continue;
      return false;
    }
  }
  return true;
}

uint32_t decodeValidSequence(std::string_view s, size_t i, size_t n) {
  const auto c = static_cast<unsigned char>(s[i]);
  uint32_t cp = n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
  for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return cp;
}

}  // namespace

void appendUtf8(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

char32_t decodeUtf8At(std::string_view utf8, size_t i, size_t& length) {
  length = utf8SequenceLength(utf8, i);
  if (length == 0) {
    length = 1;
    return 0xFFFD;
  }
  if (length == 1) return static_cast<unsigned char>(utf8[i]);
  return decodeValidSequence(utf8, i, length);
}

std::string percentEncodeBytes(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 3);
  for (unsigned char b : bytes) {
    out += '%';
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

bool isValidUtf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    const size_t n = utf8SequenceLength(bytes, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string sanitizeUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    const size_t n = utf8SequenceLength(bytes, i);
    if (n == 0) {
      out += kReplacement;
      ++i;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string gbkToUtf8(std::string_view gbk) {
  std::string out;
  out.reserve(gbk.size() * 3 / 2);
  Converter cv("UTF-8", "GB18030");
  if (!cv.ok()) return sanitizeUtf8(gbk);
  size_t pos = 0;
  while (pos < gbk.size()) {
    if (convertRun(cv, gbk, pos, out)) break;
    cv.reset();
    // CP936 reads a lone 0x80 as the euro sign; GB18030 has no such byte.
    out += gbk[pos] == '\x80' ? "\xE2\x82\xAC" : kReplacement;
    ++pos;  // skip one byte of the broken sequence, never stall
  }
  return out;
}

namespace {

// Which characters of the Basic Multilingual Plane GBK can hold, and their GBK bytes, worked out
// once through iconv. GBK holds nothing beyond the BMP.
class GbkCoverage {
 public:
  GbkCoverage() : bits_(0x10000 / 64, 0), codes_(0x10000, 0) {
    // From the C library's wide characters (UCS-4) where it has them: one conversion step where
    // UTF-16 takes two.
    const bool wide = sizeof(wchar_t) == 4 && Converter("GBK", "WCHAR_T").ok();
    Converter cv("GBK", wide ? "WCHAR_T" : "UTF-16LE");
    if (!cv.ok()) return;
    for (uint32_t cp = 0x80; cp < 0x10000; ++cp) {
      if (cp >= 0xD800 && cp <= 0xDFFF) continue;
      char in[4];
      size_t srcLeft = 2;
      if (wide) {
        const auto ch = static_cast<wchar_t>(cp);
        std::memcpy(in, &ch, sizeof ch);
        srcLeft = sizeof ch;
      } else {
        in[0] = static_cast<char>(cp & 0xFF);
        in[1] = static_cast<char>(cp >> 8);
      }
      char out[8];
      char* src = in;
      char* dst = out;
      size_t dstLeft = sizeof out;
      if (iconv(cv.get(), &src, &srcLeft, &dst, &dstLeft) != static_cast<size_t>(-1)) {
        bits_[cp / 64] |= uint64_t{1} << (cp % 64);
        const size_t length = sizeof out - dstLeft;
        if (length == 2) {
          codes_[cp] = static_cast<uint16_t>((static_cast<unsigned char>(out[0]) << 8) |
                                             static_cast<unsigned char>(out[1]));
        } else {
          complete_ = false;  // not the two bytes GBK gives every other character
        }
      } else {
        cv.reset();
      }
    }
  }
  // The GBK bytes of a character it holds (`cp` from 0x80 below 0x10000); false when the table
  // cannot say (iconv then has to).
  bool twoBytes(uint32_t cp, char* out) const {
    const uint16_t code = codes_[cp];
    if (code == 0) return false;
    out[0] = static_cast<char>(code >> 8);
    out[1] = static_cast<char>(code & 0xFF);
    return true;
  }
  bool complete() const { return complete_; }
  bool holds(uint32_t cp) const {
    if (cp < 0x80) return true;
    if (cp >= 0x10000) return false;
    return holdsBmp(cp);
  }
  // `cp` below 0x10000.
  bool holdsBmp(uint32_t cp) const { return (bits_[cp / 64] >> (cp % 64)) & 1; }

 private:
  std::vector<uint64_t> bits_;
  std::vector<uint16_t> codes_;  // by code point; 0 where GBK has no two-byte code
  bool complete_ = true;
};

const GbkCoverage& gbkCoverage() {
  static const GbkCoverage coverage;  // thread-safe initialisation
  return coverage;
}

}  // namespace

// ASCII is copied in runs; every other character comes from the table the coverage check builds
// (one lookup instead of an iconv call and a converter per text), iconv only if the table is
// incomplete. A character GBK cannot hold, or an invalid byte, becomes "?".
std::string utf8ToGbk(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  const GbkCoverage* table = nullptr;
  std::unique_ptr<Converter> cv;
  size_t i = 0;
  while (i < utf8.size()) {
    size_t run = i;
    while (run < utf8.size() && static_cast<unsigned char>(utf8[run]) < 0x80) ++run;
    out.append(utf8, i, run - i);
    i = run;
    if (i == utf8.size()) break;
    const size_t n = utf8SequenceLength(utf8, i);
    if (n == 0) {
      out += '?';
      ++i;
      continue;
    }
    if (table == nullptr) table = &gbkCoverage();
    const uint32_t cp = decodeValidSequence(utf8, i, n);
    char bytes[2];
    if (cp < 0x10000 && table->holds(cp) && table->twoBytes(cp, bytes)) {
      out.append(bytes, 2);
    } else if (cp >= 0x10000 || !table->holds(cp) || table->complete()) {
      out += '?';
    } else {
      if (cv == nullptr) cv = std::make_unique<Converter>("GBK", "UTF-8");
      size_t pos = 0;
      std::string piece;
      if (cv->ok() && convertRun(*cv, utf8.substr(i, n), pos, piece)) {
        out += piece;
      } else {
        if (cv->ok()) cv->reset();
        out += '?';
      }
    }
    i += n;
  }
  return out;
}

namespace {

// Decodes the UTF-8 sequence of two to four bytes at p into `cp` and returns its length; 0 when
// the bytes there are no valid sequence (the rules of utf8SequenceLength, checked and decoded in
// one pass).
inline size_t decodeMultiByte(const unsigned char* p, size_t left, uint32_t& cp) {
  const unsigned c = p[0];
  if (c >= 0xE0 && c <= 0xEF) {
    if (left < 3 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) return 0;
    cp = ((c & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
    if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return 3;
  }
  if (c >= 0xC2 && c <= 0xDF) {
    if (left < 2 || (p[1] & 0xC0) != 0x80) return 0;
    cp = ((c & 0x1Fu) << 6) | (p[1] & 0x3Fu);
    return 2;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (left < 4 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80 || (p[3] & 0xC0) != 0x80) {
      return 0;
    }
    cp = ((c & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
    if (cp < 0x10000 || cp > 0x10FFFF) return 0;
    return 4;
  }
  return 0;
}

}  // namespace

std::string gbkRepresentable(std::string_view utf8) {
  std::string out;
  gbkRepresentableTo(utf8, out);
  return out;
}

namespace {

#if defined(__SSE2__)
// Steps over sixteen bytes at a time while they hold only ASCII and whole three-byte characters
// led by E1 to EF (Chinese text and its punctuation) that GBK can hold: the shape of a block is
// checked at once (no overlong form starts at E1 or above, and the surrogates are not in the
// map), then each character's code point is looked up. Returns the first block it could not
// take whole, or where fewer than sixteen bytes are left; `i` is at the start of a character.
size_t skipRepresentable(const unsigned char* data, size_t i, size_t size,
                         const GbkCoverage& coverage) {
  const __m128i contBelow = _mm_set1_epi8(static_cast<char>(0xC0));
  const __m128i leadAbove = _mm_set1_epi8(static_cast<char>(0xE0));
  const __m128i leadBelow = _mm_set1_epi8(static_cast<char>(0xF0));
  while (i + 16 <= size) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const auto high = static_cast<unsigned>(_mm_movemask_epi8(v));
    if (high == 0) {
      i += 16;
      continue;
    }
    // As signed bytes: 80..BF lie below C0, and E1..EF above E0 and below F0.
    const auto cont = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(v, contBelow)));
    const auto lead = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_and_si128(_mm_cmpgt_epi8(v, leadAbove), _mm_cmplt_epi8(v, leadBelow))));
    // A character that starts at 14 or 15 ends in the next block: the block ends before it.
    const unsigned length = (lead & 0x4000) != 0 ? 14 : (lead & 0x8000) != 0 ? 15 : 16;
    const unsigned inBlock = (1u << length) - 1;
    const unsigned whole = lead & inBlock;
    const unsigned expected = ((whole << 1) | (whole << 2)) & 0xFFFF;
    if (((high & inBlock) & ~(whole | cont)) != 0 || (cont & expected) != expected ||
        (cont & inBlock) != (expected & inBlock)) {
      return i;
    }
    // Leads E5 to E8, E4 before a byte from B8 and E9 before one below BE start characters from
    // U+4E00 to U+9F7F, all of which GBK holds: only the others are looked up.
    const __m128i next = _mm_srli_si128(v, 1);
    const __m128i middle = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(static_cast<char>(0xE4))),
                                         _mm_cmplt_epi8(v, _mm_set1_epi8(static_cast<char>(0xE9))));
    const __m128i e4 = _mm_and_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xE4))),
                                     _mm_cmpgt_epi8(next, _mm_set1_epi8(static_cast<char>(0xB7))));
    const __m128i e9 = _mm_and_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xE9))),
                                     _mm_cmplt_epi8(next, _mm_set1_epi8(static_cast<char>(0xBE))));
    const auto held = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(middle, _mm_or_si128(e4, e9))));
    for (unsigned m = whole & ~held; m != 0; m &= m - 1) {
      const unsigned char* p = data + i + std::countr_zero(m);
      if (!coverage.holdsBmp(((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu))) {
        return i;
      }
    }
    i += length;
  }
  return i;
}
#endif

}  // namespace

void gbkRepresentableTo(std::string_view utf8, std::string& out) {
  const GbkCoverage& coverage = gbkCoverage();
  const auto* const data = reinterpret_cast<const unsigned char*>(utf8.data());
  const size_t size = utf8.size();
  out.clear();
  out.reserve(size);
  // Everything from `kept` up to `i` is representable and still to be copied: the output grows by
  // whole runs, and by one "?" where a character GBK cannot hold (or an invalid byte) stood.
  size_t kept = 0;
  size_t i = 0;
  while (i < size) {
#if defined(__SSE2__)
    i = skipRepresentable(data, i, size, coverage);
    // The block it stopped at (or the tail) is checked one character after another.
    const size_t stop = std::min(size, i + 16);
#else
    const size_t stop = size;
#endif
    while (i < stop) {
      if (data[i] < 0x80) {
        ++i;
        continue;
      }
      uint32_t cp = 0;
      const size_t n = decodeMultiByte(data + i, size - i, cp);
      if (n != 0 && coverage.holds(cp)) {
        i += n;
        continue;
      }
      out.append(utf8.data() + kept, i - kept);
      out += '?';
      i += n == 0 ? 1 : n;
      kept = i;
    }
  }
  out.append(utf8.data() + kept, size - kept);
}

std::string utf8ToUtf16le(std::string_view utf8) {
  const std::string clean = sanitizeUtf8(utf8);
  std::string out;
  out.reserve(clean.size() * 2);
  Converter cv("UTF-16LE", "UTF-8");
  if (!cv.ok()) return out;
  size_t pos = 0;
  convertRun(cv, clean, pos, out);
  return out;
}

std::string utf16leToUtf8(std::string_view utf16) {
  std::string out;
  out.reserve(utf16.size() * 3 / 2);
  Converter cv("UTF-8", "UTF-16LE");
  if (!cv.ok()) return out;
  size_t pos = 0;
  while (pos < utf16.size()) {
    if (convertRun(cv, utf16, pos, out)) break;
    cv.reset();
    out += kReplacement;
    pos += 2;  // one code unit
  }
  return out;
}

std::string decodeCharset(std::string_view bytes, std::string_view charset) {
  std::string name;
  for (char c : charset) {
    if (c == '-' || c == '_' || c == ' ' || c == '"' || c == '\'') continue;
    name += static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
  }
  if (name == "utf8") return sanitizeUtf8(bytes);
  return gbkToUtf8(bytes);
}

std::string percentEncodeNonAsciiGbk(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    size_t run = i;
    while (run < utf8.size() && static_cast<unsigned char>(utf8[run]) < 0x80) ++run;
    out.append(utf8, i, run - i);
    i = run;
    if (i == utf8.size()) break;
    size_t n = utf8SequenceLength(utf8, i);
    if (n == 0) n = 1;
    out += percentEncodeBytes(utf8ToGbk(utf8.substr(i, n)));
    i += n;
  }
  return out;
}

}  // namespace tessavo
