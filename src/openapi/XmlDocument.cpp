#include "openapi/XmlDocument.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/Codepage.h"
#include "text/Text.h"

namespace tessavo {

namespace {

constexpr std::string_view kCdataOpen = "<![CDATA[";
constexpr std::string_view kCdataClose = "]]>";

bool isBlankByte(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool isBlank(std::string_view s) {
  for (char c : s) {
    if (!isBlankByte(c)) return false;
  }
  return true;
}

#if !defined(__SSE2__)
// Bytes that send a start tag to the full parser: whitespace (token splits, blanks around "="),
// quotes and "=" (attributes), "/" (self-closing), and ">" (a name that no closing tag can match
// as written).
constexpr std::array<bool, 256> kTagSpecial = [] {
  std::array<bool, 256> table{};
  for (const unsigned char c : {' ', '\t', '\r', '\n', '"', '=', '/', '>'}) table[c] = true;
  return table;
}();
#endif

// Names are short: comparing them word by word beats a call to memcmp.
bool sameBytes(const char* a, const char* b, size_t n) {
  for (; n >= 8; a += 8, b += 8, n -= 8) {
    uint64_t x;
    uint64_t y;
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
    if (x != y) return false;
  }
  for (; n > 0; --n) {
    if (*a++ != *b++) return false;
  }
  return true;
}

#if defined(__SSE2__)
// Which of the sixteen bytes at `p` are up to the quote (whitespace among them), "=", "/" or
// ">".
inline unsigned tagSpecialBytes(const char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i lowBound = _mm_set1_epi8('"');
  const __m128i low = _mm_cmpeq_epi8(_mm_max_epu8(v, lowBound), lowBound);
  const __m128i hits = _mm_or_si128(
      _mm_or_si128(low, _mm_cmpeq_epi8(v, _mm_set1_epi8('='))),
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('/')), _mm_cmpeq_epi8(v, _mm_set1_epi8('>'))));
  return static_cast<unsigned>(_mm_movemask_epi8(hits));
}
#endif

// Whether the tag of `size` bytes at `p` holds no byte that sends a start tag to the full parser
// (whitespace, a quote, "=", "/", ">"). May say false for a tag that holds some other byte up to
// "\"" (a control byte, "!"): such a tag just takes the full parser's way. Sixteen bytes are read
// at once from anywhere in the tag: the buffers it lies in are padded.
[[gnu::always_inline]] inline bool isBareName(const char* p, size_t size) {
#if defined(__SSE2__)
  for (; size > 16; p += 16, size -= 16) {
    if (tagSpecialBytes(p) != 0) return false;
  }
  return (tagSpecialBytes(p) & ((1u << size) - 1)) == 0;
#else
  for (const char* const end = p + size; p < end; ++p) {
    if (kTagSpecial[static_cast<unsigned char>(*p)]) return false;
  }
  return true;
#endif
}

// Whether the n bytes at `a` and at `b` are the same; sixteen bytes may be read at both.
[[gnu::always_inline]] inline bool samePadded(const char* a, const char* b, size_t n) {
#if defined(__SSE2__)
  if (n <= 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
    const auto equal = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)));
    const unsigned wanted = (1u << n) - 1;
    return (equal & wanted) == wanted;
  }
#endif
  return sameBytes(a, b, n);
}

// Bytes readable past the end of the loaded text (and of a rebuilt segment).
constexpr size_t kPadding = 16;
constexpr uint32_t kNoCdata = std::numeric_limits<uint32_t>::max();

// Whether the eight bytes at `p` read "![CDATA[" (the "<" before them already seen). The
// padding after the text is NUL, so a section can never be found reaching past its end.
bool opensCdata(const char* p) {
  uint64_t word;
  std::memcpy(&word, p, 8);
  uint64_t expected;
  std::memcpy(&expected, "![CDATA[", 8);
  return word == expected;
}

// Where the first "]]>" at or after `from` starts; npos when there is none before `end`.
size_t findCdataClose(const char* text, size_t from, size_t end) {
  const char* at = text + from;
  const char* const stop = text + end;
  while (stop - at >= 3) {
    const void* hit = std::memchr(at, ']', static_cast<size_t>(stop - at - 2));
    if (hit == nullptr) break;
    const char* bracket = static_cast<const char*>(hit);
    if (bracket[1] == ']' && bracket[2] == '>') return static_cast<size_t>(bracket - text);
    at = bracket + 1;
  }
  return std::string_view::npos;
}

// Which of the sixteen bytes at `p` are "<", ">" or (when quotes count) a double quote.
template <bool kQuotes>
unsigned specialBytes(const char* p) {
#if defined(__SSE2__)
  const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('<')),
                              _mm_cmpeq_epi8(block, _mm_set1_epi8('>')));
  if (kQuotes) hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, _mm_set1_epi8('"')));
  return static_cast<unsigned>(_mm_movemask_epi8(hits));
#else
  unsigned mask = 0;
  for (unsigned i = 0; i < 16; ++i) {
    const char c = p[i];
    if (c == '<' || c == '>' || (kQuotes && c == '"')) mask |= 1u << i;
  }
  return mask;
#endif
}

// Workers load answers at the same time, so each thread draws markers from its own generator.
std::mt19937& markerRandom() {
  thread_local std::mt19937 generator{std::random_device{}()};
  return generator;
}

// "@" and five capital letters that occur nowhere in the text, so a placeholder can never be
// confused with answer content. Empty when a hundred draws all collide.
std::string chooseMarker(std::string_view text) {
  std::uniform_int_distribution<int> letter(0, 25);
  auto& random = markerRandom();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string marker = "@";
    for (int i = 0; i < 5; ++i) marker += static_cast<char>('A' + letter(random));
    if (text.find(marker) == std::string_view::npos) return marker;
  }
  return {};
}

// The value of the first "encoding" up to the next "?>", quotes and "=" removed, lower case.
std::string declaredEncoding(std::string_view text) {
  size_t at = findIgnoreCase(text, "encoding");
  if (at == std::string_view::npos) return {};
  at += 8;
  const size_t end = text.find("?>", at);
  if (end == std::string_view::npos) return {};
  std::string value;
  for (char c : text.substr(at, end - at)) {
    if (c != '=' && c != '"') value += c;
  }
  return asciiLower(TrimSpaces(value));
}

// Removes every run of `c` that stands right before (or right after) an "=". Equal to replacing
// the pair by "=" until it no longer occurs, but linear however long the run.
void removeRunsBeforeEquals(std::string& s, char c) {
  const char pair[] = {c, '='};
  if (s.find(std::string_view(pair, 2)) == std::string::npos) return;
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] != c) {
      out += s[i++];
      continue;
    }
    size_t j = i;
    while (j < s.size() && s[j] == c) ++j;
    if (j >= s.size() || s[j] != '=') out.append(s, i, j - i);
    i = j;
  }
  s = std::move(out);
}

void removeRunsAfterEquals(std::string& s, char c) {
  const char pair[] = {'=', c};
  if (s.find(std::string_view(pair, 2)) == std::string::npos) return;
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const char ch = s[i++];
    out += ch;
    if (ch == '=') {
      while (i < s.size() && s[i] == c) ++i;
    }
  }
  s = std::move(out);
}

// Non-negative decimal made of digits only; -1 when it is not one (or absurdly large).
long long strictNumber(std::string_view s) {
  if (s.empty() || s.size() > 12) return -1;
  long long n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

}  // namespace

void XmlDocument::Clear() {
  // The big buffers keep their storage: a worker loads answer after answer into one document.
  source_.clear();
  size_ = 0;
  arena_.clear();
  slots_ = 1;
  completed_ = 0;
  childEnd_ = 0;
  attrs_.clear();
  cdataStore_.clear();
  cdataMarker_.clear();
  markerDrawn_ = false;
  loaded_ = false;
  root_ = 0;
  rootSlot_ = 0;
  deleted_.clear();
  live_.clear();
  nameHints_.clear();
}

const std::string& XmlDocument::drawMarker() const {
  if (!markerDrawn_) {
    cdataMarker_ = chooseMarker(std::string_view(source_.data(), size_));
    markerDrawn_ = true;
  }
  return cdataMarker_;
}

const std::string& XmlDocument::cdataMarker() const {
  return loaded_ ? drawMarker() : cdataMarker_;
}

// Parses a start tag (the segment before its last ">") into `o`; false when an attribute has
// no "=".
bool XmlDocument::parseStartTag(const Segment& seg, Node& o) {
  const std::string_view tag(seg.data, seg.tag);
  o.attrBegin = static_cast<uint32_t>(attrs_.size() / 2);
  o.attrCount = 0;
  // Nearly every tag of an answer is a bare name: no token splits, no attributes, nothing to
  // remove. The name then stays where it stands in the text.
  if (isBareName(tag.data(), tag.size())) {
    if (seg.inSource) {
      o.nameOff = static_cast<uint32_t>(tag.data() - source_.data());
      o.nameInArena = false;
    } else {
      o.nameOff = static_cast<uint32_t>(arena_.size());
      o.nameInArena = true;
      arena_.append(tag);
    }
    o.nameLen = static_cast<uint32_t>(tag.size());
    o.plainName = true;
    return true;
  }

  std::string_view t = tag;
  if (tag.find('=') != std::string_view::npos) {
    scratch_.assign(tag);
    for (char c : {' ', '\t', '\r', '\n'}) removeRunsBeforeEquals(scratch_, c);
    for (char c : {' ', '\t', '\r', '\n'}) removeRunsAfterEquals(scratch_, c);
    t = scratch_;
  }
  // Tokens split at single spaces outside double quotes; repeated spaces give empty tokens.
  tokens_.clear();
  bool quoted = false;
  size_t start = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '"') {
      quoted = !quoted;
    } else if (t[i] == ' ' && !quoted) {
      tokens_.push_back(t.substr(start, i - start));
      start = i + 1;
    }
  }
  tokens_.push_back(t.substr(start));
  if (!t.empty() && t.back() == '/') {
    tokens_.back().remove_suffix(1);
    tokens_.push_back("/");
  }
  const std::string_view name = tokens_.front();
  if (seg.inSource && t.data() == tag.data()) {
    o.nameOff = static_cast<uint32_t>(name.data() - source_.data());
    o.nameInArena = false;
  } else {
    o.nameOff = static_cast<uint32_t>(arena_.size());
    o.nameInArena = true;
    arena_.append(name);
  }
  o.nameLen = static_cast<uint32_t>(name.size());
  o.plainName = std::none_of(name.begin(), name.end(),
                             [](char c) { return isBlankByte(c) || c == '/' || c == '>'; });
  bool namePassed = false;
  for (std::string_view token : tokens_) {
    // Blank tokens and a lone "/" (once whitespace is gone) are no attributes.
    size_t nonBlank = 0;
    char only = 0;
    for (char c : token) {
      if (!isBlankByte(c)) {
        ++nonBlank;
        only = c;
      }
    }
    if (nonBlank == 0 || (nonBlank == 1 && only == '/')) continue;
    if (!namePassed) {
      namePassed = true;
      continue;
    }
    const size_t eq = token.find('=');
    if (eq == std::string_view::npos) return false;
    attrs_.emplace_back(static_cast<uint32_t>(arena_.size()), static_cast<uint32_t>(eq));
    arena_.append(token.substr(0, eq));
    const uint32_t valueOff = static_cast<uint32_t>(arena_.size());
    for (char c : token.substr(eq + 1)) {
      if (c != '"') arena_ += c;
    }
    attrs_.emplace_back(valueOff, static_cast<uint32_t>(arena_.size() - valueOff));
    ++o.attrCount;
  }
  return true;
}

void XmlDocument::growSlots() {
  const size_t size = std::max<size_t>(64, 2 * nodes_.size());
  nodes_.resize(size);
  order_.resize(size + 1);
  children_.resize(size);
  open_.resize(size);
  pending_.resize(size);
  slotLimit_ = size;
}

// A new slot for an element that opens: no text, no attributes, no parent yet, its finished
// children to collect from here on.
[[gnu::always_inline]] inline XmlDocument::Node& XmlDocument::openSlot(int32_t& slot) {
  if (slots_ == slotLimit_) growSlots();
  slot = static_cast<int32_t>(slots_++);
  Node& node = nodes_[static_cast<size_t>(slot)];
  node.nameOff = node.nameLen = 0;
  node.textOff = node.textLen = 0;
  node.parent = 0;  // childCount and posInParent are written when they come to matter
  node.childBegin = static_cast<uint32_t>(waiting_);
  node.attrBegin = node.attrCount = 0;  // parseStartTag places any
  node.textCdata = false;
  node.nameInArena = false;
  node.plainName = false;
  return node;
}

// The element in `slot` is complete: it takes the next number, and the finished children
// waiting above its mark become its children.
[[gnu::always_inline]] inline void XmlDocument::complete(int32_t slot) {
  Node& node = nodes_[static_cast<size_t>(slot)];
  const uint32_t mark = node.childBegin;
  const auto count = static_cast<uint32_t>(waiting_ - mark);
  node.childBegin = childEnd_;
  node.childCount = count;
  if (count != 0) {
    const int32_t* const waiting = pending_.data() + mark;
    int32_t* const out = children_.data() + childEnd_;
    for (uint32_t i = 0; i < count; ++i) {
      Node& child = nodes_[static_cast<size_t>(waiting[i])];
      child.parent = slot;
      child.posInParent = i;
      out[i] = waiting[i];
    }
    childEnd_ += count;
    waiting_ = mark;
  }
  order_[static_cast<size_t>(++completed_)] = slot;
  pending_[waiting_++] = slot;
}

// The innermost open element is complete; a text of blanks only is no text.
[[gnu::always_inline]] inline void XmlDocument::closeTop() {
  const int32_t slot = open_[--depth_];
  Node& node = nodes_[static_cast<size_t>(slot)];
  if (node.textCdata ? isBlank(cdataText(node.textOff))
                     : isBlank(std::string_view(source_.data() + node.textOff, node.textLen))) {
    node.textCdata = false;
    node.textOff = node.textLen = 0;
  }
  complete(slot);
}

// Whether the segment is the usual closing tag of the innermost open element: "/", the name
// as it was opened, ">", then at most blanks.
// `seg` lies in a padded buffer.
[[gnu::always_inline]] inline bool XmlDocument::closesTop(const char* seg, size_t size) const {
  if (depth_ == 0) return false;
  const Node& top = nodes_[static_cast<size_t>(open_[depth_ - 1])];
  const size_t n = top.nameLen;
  if (!top.plainName || n == 0 || size < n + 2 || seg[n + 1] != '>') return false;
  // A name in the loaded text is padded too; the arena is not.
  if (top.nameInArena ? !sameBytes(seg + 1, arena_.data() + top.nameOff, n)
                      : !samePadded(seg + 1, source_.data() + top.nameOff, n)) {
    return false;
  }
  return size == n + 2 || isBlank(std::string_view(seg + n + 2, size - n - 2));
}

// Handles one segment; false ends the load as failed.
bool XmlDocument::handleSegment(const Segment& seg) {
  if (seg.size == 0) return true;
  const std::string_view s(seg.data, seg.size);
  const char first = s.front();
  if (first == '?' || first == '!' || (isBlankByte(first) && isBlank(s))) return true;
  if (first == '/' && closesTop(s.data(), s.size())) {
    closeTop();
    return true;
  }
  const size_t gt = seg.tag;
  if (gt == std::string_view::npos) return false;
  const bool slashBeforeGt = gt > 0 && s[gt - 1] == '/';
  if (first == '/') {
    if (slashBeforeGt) return false;
    scratch_.clear();
    for (char c : s) {
      if (!isBlankByte(c) && c != '/' && c != '>') scratch_ += c;
    }
    if (depth_ == 0) return false;
    const Node& top = nodes_[static_cast<size_t>(open_[depth_ - 1])];
    if (nameText(top.nameOff, top.nameLen, top.nameInArena) != scratch_) return false;
    closeTop();
    return true;
  }
  int32_t slot = 0;
  Node& o = openSlot(slot);
  if (!parseStartTag(seg, o)) return false;
  if (slashBeforeGt) {
    complete(slot);  // no text, no children
    return true;
  }
  open_[depth_++] = slot;
  // The text up to the next split point, or the first CDATA section that starts in it (the
  // whole text then becomes that section).
  if (seg.textCdata != kNoCdata) {
    o.textCdata = true;
    o.textOff = seg.textCdata;
    o.textLen = 0;
  } else {
    o.textCdata = false;
    o.textOff = seg.textOff;
    o.textLen = seg.textLen;
  }
  return true;
}

// The segment [start, end) of the loaded text: `lastGt` is one past its last ">" (0 for none),
// `textCdata` the first CDATA section after that ">", `segCdata` the first section anywhere in
// it.
bool XmlDocument::dispatch(size_t start, size_t end, size_t lastGt, uint32_t textCdata,
                           uint32_t segCdata) {
  Segment seg;
  seg.data = source_.data() + start;
  seg.size = end - start;
  seg.tag = lastGt > start ? lastGt - 1 - start : std::string_view::npos;
  seg.textCdata = textCdata;
  if (seg.tag != std::string_view::npos) {
    seg.textOff = static_cast<uint32_t>(lastGt);
    seg.textLen = static_cast<uint32_t>(end - lastGt);
  }
  if (segCdata != kNoCdata) {
    // A section inside a tag, or anywhere in a closing tag, is part of what the tag says: it
    // reads as its placeholder there. The segment is written out once with placeholders.
    const size_t open = cdataStore_[segCdata].first - kCdataOpen.size();
    if ((seg.tag != std::string_view::npos && open < lastGt) || source_[start] == '/') {
      const std::string& marker = drawMarker();
      segment_.clear();
      size_t pos = start;
      for (uint32_t i = segCdata; i < cdataStore_.size(); ++i) {
        const auto [content, length] = cdataStore_[i];
        segment_.append(source_, pos, content - kCdataOpen.size() - pos);
        segment_ += marker;
        segment_ += ',';
        segment_ += std::to_string(i + 1);
        segment_ += '.';
        pos = content + length + kCdataClose.size();
      }
      segment_.append(source_, pos, end - pos);
      seg.size = segment_.size();
      seg.tag = segment_.rfind('>');
      seg.inSource = false;
      segment_.append(kPadding, '\0');
      seg.data = segment_.data();
    }
  }
  return handleSegment(seg);
}

// One pass over the loaded text. Split points are every "<" (outside double quotes when
// kQuoteAware; a quote toggles the state wherever it stands, in text as in tags). A CDATA
// section is no split point: the pass steps over it whole, so its content never disturbs the
// parser, and records it for the text it belongs to.
//
// The two segments nearly every element of an answer is made of, "name>text" and "/name>",
// are handled right here; anything else goes through handleSegment.
template <bool kQuoteAware>
bool XmlDocument::parse() {
  const char* const text = source_.data();
  const size_t size = size_;
  size_t segStart = 0;
  size_t lastGt = 0;              // one past the segment's last ">", 0 for none
  uint32_t textCdata = kNoCdata;  // the first section after that ">"
  uint32_t segCdata = kNoCdata;   // the first section in the segment
  bool quoted = false;
  bool sectionsLeft = true;  // false once a section is found with no "]]>" after it
  size_t pos = 0;
  while (pos < size) {
    // Past the end stands the padding: NUL bytes, none of them special.
    unsigned mask = specialBytes<kQuoteAware>(text + pos);
    size_t next = pos + 16;
    while (mask != 0) {
      const size_t at = pos + static_cast<size_t>(std::countr_zero(mask));
      mask &= mask - 1;
      const char c = text[at];
      if (c == '>') {
        lastGt = at + 1;
        textCdata = kNoCdata;
        continue;
      }
      if (kQuoteAware && c == '"') {
        quoted = !quoted;
        continue;
      }
      if (sectionsLeft && opensCdata(text + at + 1)) {
        const size_t content = at + kCdataOpen.size();
        const size_t close = findCdataClose(text, content, size);
        if (close != std::string_view::npos) {
          const auto entry = static_cast<uint32_t>(cdataStore_.size());
          cdataStore_.emplace_back(static_cast<uint32_t>(content),
                                   static_cast<uint32_t>(close - content));
          if (segCdata == kNoCdata) segCdata = entry;
          if (textCdata == kNoCdata) textCdata = entry;
          next = close + kCdataClose.size();
          break;
        }
        sectionsLeft = false;  // unterminated: the rest stays plain text
      }
      if (kQuoteAware && quoted) continue;

      const char* const seg = text + segStart;
      const size_t length = at - segStart;
      if (segCdata == kNoCdata && length != 0) {
        const char first = seg[0];
        if (first == '/') {
          if (closesTop(seg, length)) {
            closeTop();
            goto nextSegment;
          }
        } else if (lastGt > segStart + 1 && first != '?' && first != '!' &&
                   !isBlankByte(first)) {
          const size_t tag = lastGt - 1 - segStart;
          if (seg[tag - 1] != '/' && isBareName(seg, tag)) {
            int32_t slot = 0;
            Node& o = openSlot(slot);
            o.nameOff = static_cast<uint32_t>(segStart);
            o.nameLen = static_cast<uint32_t>(tag);
            o.plainName = true;
            if (textCdata != kNoCdata) {
              o.textCdata = true;
              o.textOff = textCdata;
            } else {
              o.textOff = static_cast<uint32_t>(lastGt);
              o.textLen = static_cast<uint32_t>(at - lastGt);
            }
            open_[depth_++] = slot;
            goto nextSegment;
          }
        }
      }
      if (!dispatch(segStart, at, lastGt, textCdata, segCdata)) return false;
    nextSegment:
      segStart = at + 1;
      lastGt = 0;
      textCdata = segCdata = kNoCdata;
    }
    pos = next;
  }
  return dispatch(segStart, size, lastGt, textCdata, segCdata);
}

bool XmlDocument::Load(std::string_view data, bool convert, bool quoteAware) {
  Clear();
  depth_ = 0;
  waiting_ = 0;
  if (nodes_.empty()) growSlots();
  // The answer is read as text: a NUL ends it.
  const std::string_view raw = data.substr(0, data.find('\0'));

  const std::string encoding = declaredEncoding(raw);
  source_.reserve(raw.size() + kPadding);
  if (encoding == "gb2312") {
    source_ = gbkToUtf8(raw);
  } else if (encoding == "utf-8" || convert) {
    gbkRepresentableTo(raw, source_);
  } else {
    source_.assign(raw);
  }
  size_ = source_.size();
  source_.append(kPadding, '\0');
  // Offsets are kept in 32 bits; an answer of gigabytes is refused rather than misread.
  if (size_ >= std::numeric_limits<uint32_t>::max() / 2 ||
      !(quoteAware ? parse<true>() : parse<false>())) {
    Clear();
    return false;
  }
  root_ = completed_;
  rootSlot_ = order_[static_cast<size_t>(completed_)];
  loaded_ = true;
  return true;
}

std::string_view XmlDocument::nameOf(int node) const {
  const Node& n = nodes_[node];
  return nameText(n.nameOff, n.nameLen, n.nameInArena);
}

std::string_view XmlDocument::cdataText(uint32_t entry) const {
  const auto [offset, length] = cdataStore_[entry];
  return {source_.data() + offset, length};
}

std::string_view XmlDocument::textOf(int node) const {
  const Node& n = nodes_[node];
  if (n.textCdata) return cdataText(n.textOff);
  return {source_.data() + n.textOff, n.textLen};
}

bool XmlDocument::isDeleted(int node) const {
  return static_cast<size_t>(node) < deleted_.size() && deleted_[node] != 0;
}

uint32_t XmlDocument::liveCount(int node) const {
  const auto it = live_.find(node);
  return it == live_.end() ? nodes_[node].childCount : it->second.count;
}

uint32_t XmlDocument::firstLive(int node) const {
  const auto it = live_.find(node);
  return it == live_.end() ? 0 : it->second.first;
}

int XmlDocument::childByName(int node, std::string_view name) const {
  const Node& n = nodes_[node];
  // Children are only ever removed, so the first child of a given name can only move forward:
  // remembering where it was keeps a walk over many siblings linear.
  std::string key(reinterpret_cast<const char*>(&node), sizeof node);
  key.append(name);
  auto [hint, inserted] = nameHints_.try_emplace(std::move(key), 0);
  uint32_t i = std::max(hint->second, firstLive(node));
  for (; i < n.childCount; ++i) {
    const int32_t child = children_[n.childBegin + i];
    if (child != 0 && nameOf(child) == name) {
      hint->second = i;
      return child;
    }
  }
  hint->second = n.childCount;
  return 0;
}

int XmlDocument::childByPosition(int node, long long position) const {
  const Node& n = nodes_[node];
  const uint32_t count = liveCount(node);
  if (position < 1 || position > static_cast<long long>(count)) return 0;
  const uint32_t first = firstLive(node);
  if (count == n.childCount - first) {
    return children_[n.childBegin + first + static_cast<uint32_t>(position) - 1];
  }
  long long seen = 0;
  for (uint32_t i = first; i < n.childCount; ++i) {
    const int32_t child = children_[n.childBegin + i];
    if (child != 0 && ++seen == position) return child;
  }
  return 0;
}

int XmlDocument::resolve(std::string_view path) const {
  if (root_ == 0) return 0;
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) return 0;
  int current = 0;
  bool first = true;
  for (;;) {
    const size_t slash = path.find('/');
    const std::string_view seg = path.substr(0, slash);
    int next = 0;
    if (seg.size() >= 2 && seg[0] == '@' && seg[1] == '#') {
      const long long n = strictNumber(seg.substr(2));
      if (n == 0) {
        next = rootSlot_;
      } else if (n > 0 && n <= completed_) {
        const int slot = order_[static_cast<size_t>(n)];
        if (!isDeleted(slot)) next = slot;
      }
    } else if (!seg.empty() && seg[0] == '@') {
      const long long n = strictNumber(seg.substr(1));
      if (n >= 1) next = first ? (n == 1 ? rootSlot_ : 0) : childByPosition(current, n);
    } else if (!seg.empty()) {
      if (first) {
        next = nameOf(rootSlot_) == seg ? rootSlot_ : 0;
      } else {
        next = childByName(current, seg);
      }
    }
    if (next == 0) return 0;
    current = next;
    first = false;
    if (slash == std::string_view::npos) return current;
    path.remove_prefix(slash + 1);
  }
}

std::string XmlDocument::GetValue(std::string_view path) const {
  const int node = resolve(path);
  return node == 0 ? std::string() : std::string(textOf(node));
}

int XmlDocument::GetChildCount(std::string_view path) const {
  bool found = false;
  return GetChildCount(path, found);
}

int XmlDocument::GetChildCount(std::string_view path, bool& found) const {
  const int node = resolve(path);
  found = node != 0;
  return found ? static_cast<int>(liveCount(node)) : 0;
}

bool XmlDocument::GetChildNames(std::string_view path, std::vector<std::string>& names) const {
  names.clear();
  const int node = resolve(path);
  if (node == 0) return false;
  const Node& n = nodes_[node];
  names.reserve(liveCount(node));
  for (uint32_t i = firstLive(node); i < n.childCount; ++i) {
    const int32_t child = children_[n.childBegin + i];
    if (child != 0) names.emplace_back(nameOf(child));
  }
  return true;
}

bool XmlDocument::DeleteNode(std::string_view path) {
  const int node = resolve(path);
  if (node == 0) return false;
  const int parent = nodes_[node].parent;
  if (node == rootSlot_ || parent == 0) return true;
  if (deleted_.empty()) deleted_.assign(slots_, 0);

  const Node& p = nodes_[parent];
  auto [it, inserted] = live_.try_emplace(parent, LiveChildren{0, p.childCount});
  LiveChildren& live = it->second;
  children_[p.childBegin + nodes_[node].posInParent] = 0;
  --live.count;
  while (live.first < p.childCount && children_[p.childBegin + live.first] == 0) ++live.first;

  // The node and everything below it; walked with an explicit stack, whatever the depth.
  std::vector<int32_t> stack{node};
  while (!stack.empty()) {
    const int32_t current = stack.back();
    stack.pop_back();
    if (deleted_[current]) continue;
    deleted_[current] = 1;
    const Node& c = nodes_[current];
    for (uint32_t i = 0; i < c.childCount; ++i) {
      const int32_t child = children_[c.childBegin + i];
      if (child != 0) stack.push_back(child);
    }
  }
  return true;
}

std::vector<std::pair<std::string, std::string>> XmlDocument::attributes(int index) const {
  std::vector<std::pair<std::string, std::string>> out;
  if (index < 1 || index > completed_) return out;
  const Node& n = nodes_[static_cast<size_t>(order_[static_cast<size_t>(index)])];
  const std::string_view arena(arena_);
  for (uint32_t i = 0; i < n.attrCount; ++i) {
    const auto& name = attrs_[2 * (n.attrBegin + i)];
    const auto& value = attrs_[2 * (n.attrBegin + i) + 1];
    out.emplace_back(arena.substr(name.first, name.second),
                     arena.substr(value.first, value.second));
  }
  return out;
}

}  // namespace tessavo
