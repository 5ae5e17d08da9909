#include "openapi/XmlDocument.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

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

bool XmlDocument::Load(std::string_view data, bool convert, bool quoteAware) {
  Clear();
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
    const size_t open = text.find(kCdataOpen, pos);
    if (open == std::string::npos) break;
    const size_t close = text.find(kCdataClose, open + kCdataOpen.size());
    if (close == std::string::npos) break;  // unterminated: the rest stays plain text
    text_.append(text, pos, open - pos);
    const size_t contentStart = open + kCdataOpen.size();
    cdataStore_.emplace_back(static_cast<uint32_t>(contentStart),
                             static_cast<uint32_t>(close - contentStart));
    text_ += cdataMarker_;
    text_ += ',';
    text_ += std::to_string(cdataStore_.size());
    text_ += '.';
    pos = close + kCdataClose.size();
  }
  text_.append(text, pos, std::string::npos);

  // Elements still open; their finished children wait in `pending` above `pendingMark`. The
  // bottom of `pending` collects the top-level elements, which are never anybody's children.
  struct Open {
    uint32_t nameOff, nameLen;
    uint32_t textOff, textLen;
    bool textCdata;
    uint32_t attrBegin, attrCount;
    size_t pendingMark;
  };
  std::vector<Open> open;
  std::vector<int32_t> pending;
  std::string scratch;
  int completed = 0;

  const std::string_view all(text_);

  // Parses a start tag into `o`; false when an attribute has no "=".
  std::vector<std::string_view> tokens;
  auto parseStartTag = [&](std::string_view tag, Open& o) -> bool {
    std::string_view t = tag;
    if (tag.find('=') != std::string_view::npos) {
      scratch.assign(tag);
      for (char c : {' ', '\t', '\r', '\n'}) removeRunsBeforeEquals(scratch, c);
      for (char c : {' ', '\t', '\r', '\n'}) removeRunsAfterEquals(scratch, c);
      t = scratch;
    }
    // Tokens split at single spaces outside double quotes; repeated spaces give empty tokens.
    tokens.clear();
    bool quoted = false;
    size_t start = 0;
    for (size_t i = 0; i < t.size(); ++i) {
      if (t[i] == '"') {
        quoted = !quoted;
      } else if (t[i] == ' ' && !quoted) {
        tokens.push_back(t.substr(start, i - start));
        start = i + 1;
      }
    }
    tokens.push_back(t.substr(start));
    if (!t.empty() && t.back() == '/') {
      tokens.back().remove_suffix(1);
      tokens.push_back("/");
    }
    o.nameOff = static_cast<uint32_t>(arena_.size());
    o.nameLen = static_cast<uint32_t>(tokens.front().size());
    arena_.append(tokens.front());
    o.attrBegin = static_cast<uint32_t>(attrs_.size() / 2);
    o.attrCount = 0;
    bool namePassed = false;
    for (std::string_view token : tokens) {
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
  };

  // The element text, or the CDATA entry its placeholder names (the whole text then becomes
  // that entry).
  auto setText = [&](std::string_view after, Open& o) {
    o.textOff = static_cast<uint32_t>(after.data() - all.data());
    o.textLen = static_cast<uint32_t>(after.size());
    o.textCdata = false;
    if (cdataMarker_.empty()) return;
    const size_t at = after.find(cdataMarker_);
    if (at == std::string_view::npos) return;
    const size_t numberStart = at + 7;
    if (numberStart > after.size()) return;
    const std::string_view rest = after.substr(numberStart);
    const long long n = strictNumber(rest.substr(0, rest.find('.')));
    if (n >= 1 && n <= static_cast<long long>(cdataStore_.size())) {
      o.textCdata = true;
      o.textOff = static_cast<uint32_t>(n - 1);
      o.textLen = 0;
    }
  };

  auto storeNode = [&](const Open& o, bool withChildren) {
    Node node;
    node.nameOff = o.nameOff;
    node.nameLen = o.nameLen;
    node.textOff = o.textOff;
    node.textLen = o.textLen;
    node.textCdata = o.textCdata;
    node.attrBegin = o.attrBegin;
    node.attrCount = o.attrCount;
    ++completed;
    if (withChildren) {
      node.childBegin = static_cast<uint32_t>(children_.size());
      node.childCount = static_cast<uint32_t>(pending.size() - o.pendingMark);
      for (size_t i = o.pendingMark; i < pending.size(); ++i) {
        const int32_t child = pending[i];
        nodes_[child].parent = completed;
        nodes_[child].posInParent = static_cast<uint32_t>(i - o.pendingMark);
        children_.push_back(child);
      }
      pending.resize(o.pendingMark);
    }
    nodes_.push_back(node);
    pending.push_back(completed);
  };

  // Handles one segment (the bytes between two split points); false ends the load as failed.
  auto handleSegment = [&](std::string_view seg) -> bool {
    if (isBlank(seg) || seg.front() == '?' || seg.front() == '!') return true;
    const size_t gt = seg.rfind('>');
    if (gt == std::string_view::npos) return false;
    const bool slashBeforeGt = gt > 0 && seg[gt - 1] == '/';
    if (seg.front() == '/') {
      if (slashBeforeGt) return false;
      scratch.clear();
      for (char c : seg) {
        if (!isBlankByte(c) && c != '/' && c != '>') scratch += c;
      }
      if (open.empty()) return false;
      const Open& top = open.back();
      if (std::string_view(arena_).substr(top.nameOff, top.nameLen) != scratch) return false;
      Open done = top;
      open.pop_back();
      if (done.textCdata ? isBlank(cdataText(done.textOff))
                         : isBlank(all.substr(done.textOff, done.textLen))) {
        done.textCdata = false;
        done.textOff = done.textLen = 0;
      }
      storeNode(done, true);
      return true;
    }
    Open o{};
    if (slashBeforeGt) {
      if (!parseStartTag(seg.substr(0, gt), o)) return false;
      storeNode(o, false);
      return true;
    }
    if (!parseStartTag(seg.substr(0, gt), o)) return false;
    setText(seg.substr(gt + 1), o);
    o.pendingMark = pending.size();
    open.push_back(o);
    return true;
  };

  bool quoted = false;
  size_t segStart = 0;
  const char* base = all.data();
  const size_t size = all.size();
  size_t i = 0;
  while (i < size) {
    // Eight bytes without a "<" or a quote change nothing: skip them as one word.
    size_t stop = size;
    if (i + 8 <= size) {
      uint64_t word;
      std::memcpy(&word, base + i, 8);
      if (!hasByte(word, '<') && !hasByte(word, '"')) {
        i += 8;
        continue;
      }
      stop = i + 8;
    }
    for (; i < stop; ++i) {
      const char c = base[i];
      if (c == '"') {
        quoted = !quoted;
      } else if (c == '<' && !(quoteAware && quoted)) {
        if (!handleSegment(all.substr(segStart, i - segStart))) return fail();
        segStart = i + 1;
      }
    }
  }
  if (!handleSegment(all.substr(segStart))) return fail();

  root_ = completed;
  deleted_.assign(nodes_.size(), 0);
  return true;
}

std::string_view XmlDocument::nameOf(int node) const {
  const Node& n = nodes_[node];
  return std::string_view(arena_).substr(n.nameOff, n.nameLen);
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
