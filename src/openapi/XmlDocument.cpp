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

// Whether any of the eight bytes of `word` is `b`.
bool hasByte(uint64_t word, unsigned char b) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  const uint64_t x = word ^ (kOnes * b);
  return ((x - kOnes) & ~x & (kOnes << 7)) != 0;
}

bool isBlankByte(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool isBlank(std::string_view s) {
  for (char c : s) {
    if (!isBlankByte(c)) return false;
  }
  return true;
}

// Bytes that send a start tag to the full parser: whitespace (token splits, blanks around "="),
// quotes and "=" (attributes), "/" (self-closing), and ">" (a name that no closing tag can match
// as written).
constexpr std::array<bool, 256> kTagSpecial = [] {
  std::array<bool, 256> table{};
  for (const unsigned char c : {' ', '\t', '\r', '\n', '"', '=', '/', '>'}) table[c] = true;
  return table;
}();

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

// Whether `tag` holds none of the bytes of kTagSpecial. May say false for a tag that holds some
// other byte up to "\"" (a control byte, "!"): such a tag just takes the full parser's way.
// `text` is the buffer the tag lies in, so that sixteen bytes can be read at once wherever they
// stay inside it.
bool isBareName(std::string_view tag, std::string_view text) {
  const char* p = tag.data();
  const char* const end = p + tag.size();
#if defined(__SSE2__)
  const char* const textEnd = text.data() + text.size();
  const __m128i lowBound = _mm_set1_epi8('"');
  const __m128i equals = _mm_set1_epi8('=');
  const __m128i slash = _mm_set1_epi8('/');
  const __m128i greater = _mm_set1_epi8('>');
  while (p < end && textEnd - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Bytes up to the quote (whitespace among them), "=", "/" and ">".
    const __m128i low = _mm_cmpeq_epi8(_mm_max_epu8(v, lowBound), lowBound);
    const __m128i hits = _mm_or_si128(
        _mm_or_si128(low, _mm_cmpeq_epi8(v, equals)),
        _mm_or_si128(_mm_cmpeq_epi8(v, slash), _mm_cmpeq_epi8(v, greater)));
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
    const auto left = static_cast<size_t>(end - p);
    if (left < 16) mask &= (1u << left) - 1;
    if (mask != 0) return false;
    p += 16;
  }
#else
  (void)text;
#endif
  for (; p < end; ++p) {
    if (kTagSpecial[static_cast<unsigned char>(*p)]) return false;
  }
  return true;
}

// Where `needle` first occurs in `text` at or after `from`; npos when nowhere. The search runs
// over the needle's byte at `rare`, which should be one that text seldom holds ("<" is
// everywhere in XML, "!" and "]" are not).
size_t findBytes(std::string_view text, std::string_view needle, size_t rare, size_t from) {
  if (from + rare >= text.size()) return std::string_view::npos;
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* at = begin + from + rare;
  while (at < end) {
    const void* hit = std::memchr(at, needle[rare], static_cast<size_t>(end - at));
    if (hit == nullptr) break;
    const char* start = static_cast<const char*>(hit) - rare;
    if (static_cast<size_t>(end - start) < needle.size()) break;
    if (std::memcmp(start, needle.data(), needle.size()) == 0) {
      return static_cast<size_t>(start - begin);
    }
    at = static_cast<const char*>(hit) + 1;
  }
  return std::string_view::npos;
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
  text_.clear();
  arena_.clear();
  nodes_.assign(1, Node{});
  children_.clear();
  attrs_.clear();
  cdataStore_.clear();
  cdataMarker_.clear();
  root_ = 0;
  deleted_.clear();
  live_.clear();
  nameHints_.clear();
}

// Parses a start tag (the segment before its last ">") into `o`; false when an attribute has
// no "=".
bool XmlDocument::parseStartTag(std::string_view tag, Open& o) {
  o.attrBegin = static_cast<uint32_t>(attrs_.size() / 2);
  o.attrCount = 0;
  // Nearly every tag of an answer is a bare name: no token splits, no attributes, nothing to
  // remove. The name then stays where it stands in the text.
  if (isBareName(tag, text_)) {
    o.nameOff = static_cast<uint32_t>(tag.data() - text_.data());
    o.nameLen = static_cast<uint32_t>(tag.size());
    o.nameInArena = false;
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
  if (t.data() == tag.data()) {
    o.nameOff = static_cast<uint32_t>(name.data() - text_.data());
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

// The element text, or the CDATA entry its placeholder names (the whole text then becomes that
// entry).
void XmlDocument::setText(std::string_view after, Open& o) {
  const auto begin = static_cast<uint32_t>(after.data() - text_.data());
  const auto end = static_cast<uint32_t>(begin + after.size());
  o.textOff = begin;
  o.textLen = static_cast<uint32_t>(after.size());
  o.textCdata = false;
  if (cdataMarker_.empty()) return;
  // The first whole marker in the text: the first placeholder that starts in it, if the text
  // holds all of its marker. Segments come in order, so the search only ever moves forward.
  while (nextPlaceholder_ < placeholders_.size() && placeholders_[nextPlaceholder_] < begin) {
    ++nextPlaceholder_;
  }
  if (nextPlaceholder_ == placeholders_.size()) return;
  const size_t at = placeholders_[nextPlaceholder_] - begin;
  if (at + cdataMarker_.size() > after.size() || at >= end - begin) return;
  const size_t numberStart = at + 7;
  if (numberStart > after.size()) return;
  const std::string_view rest = after.substr(numberStart);
  const long long n = strictNumber(rest.substr(0, rest.find('.')));
  if (n >= 1 && n <= static_cast<long long>(cdataStore_.size())) {
    o.textCdata = true;
    o.textOff = static_cast<uint32_t>(n - 1);
    o.textLen = 0;
  }
}

// Fields are written one by one straight into place: a whole-struct copy right after the
// fields were written would wait on the stores it reads (the copy is wider than they are).
void XmlDocument::storeNode(const Open& o, bool withChildren) {
  ++completed_;
  uint32_t childBegin = 0;
  uint32_t childCount = 0;
  if (withChildren) {
    childBegin = static_cast<uint32_t>(children_.size());
    childCount = static_cast<uint32_t>(pending_.size() - o.pendingMark);
    for (size_t i = o.pendingMark; i < pending_.size(); ++i) {
      const int32_t child = pending_[i];
      nodes_[child].parent = completed_;
      nodes_[child].posInParent = static_cast<uint32_t>(i - o.pendingMark);
    }
    if (childCount != 0) {
      children_.insert(children_.end(),
                       pending_.begin() + static_cast<std::ptrdiff_t>(o.pendingMark),
                       pending_.end());
      pending_.resize(o.pendingMark);
    }
  }
  Node& node = nodes_.emplace_back();
  node.nameOff = o.nameOff;
  node.nameLen = o.nameLen;
  node.nameInArena = o.nameInArena;
  node.textOff = o.textOff;
  node.textLen = o.textLen;
  node.textCdata = o.textCdata;
  node.attrBegin = o.attrBegin;
  node.attrCount = o.attrCount;
  node.childBegin = childBegin;
  node.childCount = childCount;
  pending_.push_back(completed_);
}

// The innermost open element is complete.
void XmlDocument::closeTop() {
  Open& done = open_.back();
  if (done.textCdata ? isBlank(cdataText(done.textOff))
                     : isBlank(std::string_view(text_).substr(done.textOff, done.textLen))) {
    done.textCdata = false;
    done.textOff = done.textLen = 0;
  }
  storeNode(done, true);
  open_.pop_back();
}

// Handles one segment (the bytes between two split points); false ends the load as failed.
bool XmlDocument::handleSegment(std::string_view seg, size_t gt) {
  if (seg.empty()) return true;
  const char first = seg.front();
  if (first == '?' || first == '!' || (isBlankByte(first) && isBlank(seg))) return true;
  if (first == '/' && !open_.empty()) {
    // The usual closing tag: "/", the name as it was opened, ">", then at most blanks.
    const Open& top = open_.back();
    const size_t n = top.nameLen;
    if (top.plainName && n > 0 && seg.size() >= n + 2 && seg[n + 1] == '>' &&
        sameBytes(seg.data() + 1, nameText(top.nameOff, top.nameLen, top.nameInArena).data(), n) &&
        isBlank(seg.substr(n + 2))) {
      closeTop();
      return true;
    }
  }
  if (gt == std::string_view::npos) return false;
  const bool slashBeforeGt = gt > 0 && seg[gt - 1] == '/';
  if (first == '/') {
    if (slashBeforeGt) return false;
    scratch_.clear();
    for (char c : seg) {
      if (!isBlankByte(c) && c != '/' && c != '>') scratch_ += c;
    }
    if (open_.empty()) return false;
    const Open& top = open_.back();
    if (nameText(top.nameOff, top.nameLen, top.nameInArena) != scratch_) return false;
    closeTop();
    return true;
  }
  if (slashBeforeGt) {
    Open o;
    if (!parseStartTag(seg.substr(0, gt), o)) return false;
    storeNode(o, false);
    return true;
  }
  // Built where it stays (see storeNode); a failure clears everything anyway.
  Open& o = open_.emplace_back();
  if (!parseStartTag(seg.substr(0, gt), o)) return false;
  setText(seg.substr(gt + 1), o);
  o.pendingMark = pending_.size();
  return true;
}

bool XmlDocument::Load(std::string_view data, bool convert, bool quoteAware) {
  Clear();
  open_.clear();
  pending_.clear();
  placeholders_.clear();
  nextPlaceholder_ = 0;
  completed_ = 0;
  auto fail = [&]() {
    Clear();
    return false;
  };
  // The answer is read as text: a NUL ends it.
  const std::string_view raw = data.substr(0, data.find('\0'));

  const std::string encoding = declaredEncoding(raw);
  if (encoding == "gb2312") {
    source_ = gbkToUtf8(raw);
  } else if (encoding == "utf-8" || convert) {
    gbkRepresentableTo(raw, source_);
  } else {
    source_.assign(raw);
  }
  const std::string& text = source_;
  // Offsets are kept in 32 bits; an answer of gigabytes is refused rather than misread.
  if (text.size() >= std::numeric_limits<uint32_t>::max() / 2) return fail();

  // CDATA sections stay where they are in source_ and leave a placeholder without "<" or ">" in
  // text_, so their content never disturbs the element parser.
  cdataMarker_ = chooseMarker(text);
  text_.reserve(text.size());
  size_t pos = 0;
  for (;;) {
    const size_t open = findBytes(text, kCdataOpen, 1, pos);
    if (open == std::string::npos) break;
    const size_t close = findBytes(text, kCdataClose, 0, open + kCdataOpen.size());
    if (close == std::string::npos) break;  // unterminated: the rest stays plain text
    text_.append(text, pos, open - pos);
    const size_t contentStart = open + kCdataOpen.size();
    cdataStore_.emplace_back(static_cast<uint32_t>(contentStart),
                             static_cast<uint32_t>(close - contentStart));
    placeholders_.push_back(static_cast<uint32_t>(text_.size()));
    text_ += cdataMarker_;
    text_ += ',';
    text_ += std::to_string(cdataStore_.size());
    text_ += '.';
    pos = close + kCdataClose.size();
  }
  text_.append(text, pos, std::string::npos);

  // Split points: every "<" (outside double quotes when quoteAware). A quote toggles the state
  // wherever it stands, in text as in tags.
  const std::string_view all(text_);
  const char* const base = all.data();
  const size_t size = all.size();
  bool quoted = false;
  size_t segStart = 0;
  size_t lastGt = 0;  // one past the last ">" seen, 0 for none
  const auto segment = [&](size_t end) {
    const size_t gt = lastGt > segStart ? lastGt - 1 - segStart : std::string_view::npos;
    return handleSegment(all.substr(segStart, end - segStart), gt);
  };
  const auto atSpecial = [&](size_t at) {
    const char c = base[at];
    if (c == '>') {
      lastGt = at + 1;
      return true;
    }
    if (c == '"') {
      quoted = !quoted;
      return true;
    }
    if (quoteAware && quoted) return true;
    if (!segment(at)) return false;
    segStart = at + 1;
    return true;
  };
  size_t i = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time: which of them are "<", ">" or a quote.
  const __m128i lessThan = _mm_set1_epi8('<');
  const __m128i greaterThan = _mm_set1_epi8('>');
  const __m128i quote = _mm_set1_epi8('"');
  for (; i + 16 <= size; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i));
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, lessThan), _mm_cmpeq_epi8(block, quote)),
                     _mm_cmpeq_epi8(block, greaterThan))));
    while (mask != 0) {
      const size_t at = i + static_cast<size_t>(std::countr_zero(mask));
      mask &= mask - 1;
      if (!atSpecial(at)) return fail();
    }
  }
#endif
  while (i < size) {
    // Eight bytes without a "<", ">" or quote change nothing: skip them as one word.
    if (i + 8 <= size) {
      uint64_t word;
      std::memcpy(&word, base + i, 8);
      if (!hasByte(word, '<') && !hasByte(word, '"') && !hasByte(word, '>')) {
        i += 8;
        continue;
      }
    }
    const size_t stop = std::min(size, i + 8);
    for (; i < stop; ++i) {
      const char c = base[i];
      if ((c == '<' || c == '"' || c == '>') && !atSpecial(i)) return fail();
    }
  }
  if (!segment(size)) return fail();

  root_ = completed_;
  deleted_.assign(nodes_.size(), 0);
  return true;
}

std::string_view XmlDocument::nameOf(int node) const {
  const Node& n = nodes_[node];
  return nameText(n.nameOff, n.nameLen, n.nameInArena);
}

std::string_view XmlDocument::cdataText(uint32_t entry) const {
  const auto [offset, length] = cdataStore_[entry];
  return std::string_view(source_).substr(offset, length);
}

std::string_view XmlDocument::textOf(int node) const {
  const Node& n = nodes_[node];
  if (n.textCdata) return cdataText(n.textOff);
  return std::string_view(text_).substr(n.textOff, n.textLen);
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
        next = root_;
      } else if (n > 0 && n < static_cast<long long>(nodes_.size()) &&
                 !isDeleted(static_cast<int>(n))) {
        next = static_cast<int>(n);
      }
    } else if (!seg.empty() && seg[0] == '@') {
      const long long n = strictNumber(seg.substr(1));
      if (n >= 1) next = first ? (n == 1 ? root_ : 0) : childByPosition(current, n);
    } else if (!seg.empty()) {
      if (first) {
        next = nameOf(root_) == seg ? root_ : 0;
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
  if (node == root_ || parent == 0) return true;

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
  if (index < 1 || index >= static_cast<int>(nodes_.size())) return out;
  const Node& n = nodes_[index];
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
