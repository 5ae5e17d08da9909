/*
 * Small HTML helpers for offer pages. They decode page bytes to UTF-8 and character references to
 * text, flatten markup to one line of text, walk start tags with their attributes, and reduce
 * picture addresses to the full-size original. forEachTag drives parseTag, which decodes attribute
 * values with decodeHtmlEntities; htmlText strips tags, then decodes, then collapses white space.
 * Parsing works on bytes and is tolerant: it stops quietly when the text ends inside a tag,
 * comment, quoted value or script.
 */
#include "sources/PageText.h"

#include <algorithm>
#include <array>

#include "text/Codepage.h"
#include "text/Text.h"

namespace tessavo {
namespace {

// NUL stays out of page texts: it would cut them short further on.
void appendCodePoint(std::string& out, char32_t cp) { appendUtf8(out, cp == 0 ? 0xFFFD : cp); }

struct NamedEntity {
  std::string_view name;
  char32_t cp;
};

// Looked up by exact, case-sensitive name; a name not listed stays as literal text.
constexpr std::array<NamedEntity, 34> kEntities = {{
    {"amp", '&'},      {"lt", '<'},       {"gt", '>'},        {"quot", '"'},     {"apos", '\''},
    {"nbsp", 0xA0},    {"yen", 0xA5},     {"ge", 0x2265},     {"le", 0x2264},    {"times", 0xD7},
    {"divide", 0xF7},  {"middot", 0xB7},  {"hellip", 0x2026}, {"mdash", 0x2014}, {"ndash", 0x2013},
    {"ldquo", 0x201C}, {"rdquo", 0x201D}, {"lsquo", 0x2018},  {"rsquo", 0x2019}, {"copy", 0xA9},
    {"reg", 0xAE},     {"trade", 0x2122}, {"deg", 0xB0},      {"plusmn", 0xB1},  {"rarr", 0x2192},
    {"larr", 0x2190},  {"bull", 0x2022},  {"cent", 0xA2},     {"pound", 0xA3},   {"euro", 0x20AC},
    {"sup2", 0xB2},    {"frac12", 0xBD},  {"laquo", 0xAB},    {"raquo", 0xBB},
}};

bool isSpaceByte(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == ':' || c == '.';
}

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::size_t skipSpaces(std::string_view s, std::size_t i) {
  while (i < s.size() && isSpaceByte(s[i])) ++i;
  return i;
}

// Parses the start tag at `at` ('<' + letter). Returns false when the text ends inside it.
bool parseTag(std::string_view html, std::size_t at, HtmlTag& tag) {
  // forEachTag reuses one tag for every call, so it is cleared first.
  tag.name.clear();
  tag.attributes.clear();
  tag.begin = at;
  std::size_t i = at + 1;
  while (i < html.size() && isNameChar(html[i])) tag.name += html[i++];
  tag.name = asciiLower(tag.name);
  while (true) {
    while (i < html.size() && (isSpaceByte(html[i]) || html[i] == '/')) ++i;
    if (i >= html.size()) return false;
    if (html[i] == '>') {
      tag.end = i + 1;
      return true;
    }
    const std::size_t nameStart = i;
    while (i < html.size() && !isSpaceByte(html[i]) && html[i] != '=' && html[i] != '>' &&
           !(html[i] == '/' && i + 1 < html.size() && html[i + 1] == '>'))
      ++i;
    std::string name = asciiLower(html.substr(nameStart, i - nameStart));
    if (name.empty()) {  // a stray '=' or quote: step over it
      ++i;
      continue;
    }
    i = skipSpaces(html, i);
    std::string value;
    // An attribute without '=' gets an empty value, so <input disabled> gives ("disabled", "").
    if (i < html.size() && html[i] == '=') {
      i = skipSpaces(html, i + 1);
      if (i >= html.size()) return false;
      if (html[i] == '"' || html[i] == '\'') {
        // A quoted value runs to the next matching quote, so '>' inside it does not end the tag;
        // an unclosed quote returns false.
        const std::size_t close = html.find(html[i], i + 1);
        if (close == std::string_view::npos) return false;
        value = decodeHtmlEntities(html.substr(i + 1, close - i - 1));
        i = close + 1;
      } else {
        const std::size_t start = i;
        while (i < html.size() && !isSpaceByte(html[i]) && html[i] != '>') ++i;
        value = decodeHtmlEntities(html.substr(start, i - start));
      }
    }
    // Duplicates are all kept; attribute() returns the first.
    tag.attributes.emplace_back(std::move(name), std::move(value));
  }
}

}  // namespace

std::string decodePageBytes(std::string_view bytes) {
  // Drops a UTF-8 byte order mark; valid UTF-8 is kept as it is, anything else is read as GBK.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  std::string text = isValidUtf8(bytes) ? std::string(bytes) : gbkToUtf8(bytes);
  // No page text holds a NUL; one would cut every text it ends up in short.
  if (text.find('\0') != std::string::npos)
    text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
  return text;
}

std::string decodeHtmlEntities(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t amp = text.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, amp - i));
    i = amp + 1;
    // The ';' must lie within 11 bytes after '&', so "&hellip;" fits. An '&' with no ';' in that
    // window stays literal.
    const std::size_t semi =
        text.substr(0, amp + 12 < text.size() ? amp + 12 : text.size()).find(';', amp + 1);
    if (semi == std::string_view::npos) {
      out += '&';
      continue;
    }
    const std::string_view name = text.substr(amp + 1, semi - amp - 1);
    bool done = false;
    // "&#65;" and "&#x41;" both give 'A'. "&#;" has a one-byte name, goes to the named lookup and
    // stays literal, and "&#x;" has no digits.
    if (name.size() >= 2 && name[0] == '#') {
      const bool hex = name[1] == 'x' || name[1] == 'X';
      const std::string_view digits = name.substr(hex ? 2 : 1);
      char32_t cp = 0;
      bool ok = !digits.empty();
      for (char c : digits) {
        int v = -1;
        if (c >= '0' && c <= '9') v = c - '0';
        if (hex && c >= 'a' && c <= 'f') v = c - 'a' + 10;
        if (hex && c >= 'A' && c <= 'F') v = c - 'A' + 10;
        // Any byte outside the base's digits makes the reference literal, e.g. "&#12a;".
        if (v < 0 || cp > 0x10FFFF) {
          ok = false;
          break;
        }
        cp = cp * (hex ? 16 : 10) + static_cast<char32_t>(v);
      }
      if (ok) {
        appendCodePoint(out, cp);
        done = true;
      }
    } else {
      for (const NamedEntity& e : kEntities) {
        if (e.name == name) {
          appendCodePoint(out, e.cp);
          done = true;
          break;
        }
      }
    }
    if (done) {
      i = semi + 1;
    } else {
      // Only the '&' is written; scanning resumes after it, so the name is copied as ordinary
      // text.
      out += '&';
    }
  }
  return out;
}

// Runs of ASCII white space and UTF-8 no-break spaces become one space, and leading and trailing
// runs vanish: "  a\t b " gives "a b".
std::string collapseSpaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool nbsp = c == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0';
    if (isSpaceByte(c) || nbsp) {
      pending = true;
      if (nbsp) ++i;
      continue;
    }
    if (pending && !out.empty()) out += ' ';
    pending = false;
    out += c;
  }
  return out;
}

// Entities are decoded after tags are gone, so "&lt;b&gt;" ends as the text "<b>" and is not
// stripped.
std::string htmlText(std::string_view html) {
  std::string plain;
  plain.reserve(html.size());
  std::size_t i = 0;
  while (i < html.size()) {
    const std::size_t lt = html.find('<', i);
    if (lt == std::string_view::npos) {
      plain.append(html.substr(i));
      break;
    }
    plain.append(html.substr(i, lt - i));
    // Only '<' before a letter, '/' or '!' starts a tag, which becomes a space; "a < b" keeps its
    // '<'. An unclosed tag drops the rest of the text.
    if (lt + 1 < html.size() &&
        (isLetter(html[lt + 1]) || html[lt + 1] == '/' || html[lt + 1] == '!')) {
      const std::size_t gt = html.find('>', lt);
      if (gt == std::string_view::npos) break;
      plain += ' ';
      i = gt + 1;
    } else {
      plain += '<';
      i = lt + 1;
    }
  }
  return collapseSpaces(decodeHtmlEntities(plain));
}

// Names are matched exactly; parseTag stores them in lower case, so callers pass lower case.
const std::string* HtmlTag::attribute(std::string_view name) const {
  for (const auto& a : attributes) {
    if (a.first == name) return &a.second;
  }
  return nullptr;
}

// Whole tokens only: class="a bc" has "bc" but not "b".
bool HtmlTag::hasClass(std::string_view token) const {
  const std::string* classes = attribute("class");
  if (classes == nullptr) return false;
  std::size_t i = 0;
  while (i < classes->size()) {
    while (i < classes->size() && isSpaceByte((*classes)[i])) ++i;
    const std::size_t start = i;
    while (i < classes->size() && !isSpaceByte((*classes)[i])) ++i;
    if (i > start && std::string_view(*classes).substr(start, i - start) == token) return true;
  }
  return false;
}

// Comments are skipped whole, other "<!", "<?" and end tags up to the next '>'. A false from visit
// ends the walk.
void forEachTag(std::string_view html, const std::function<bool(const HtmlTag&)>& visit) {
  HtmlTag tag;
  std::size_t i = 0;
  while (i < html.size()) {
    const std::size_t lt = html.find('<', i);
    if (lt == std::string_view::npos || lt + 1 >= html.size()) return;
    const char next = html[lt + 1];
    if (html.substr(lt, 4) == "<!--") {
      const std::size_t close = html.find("-->", lt + 4);
      if (close == std::string_view::npos) return;
      i = close + 3;
      continue;
    }
    if (next == '!' || next == '?' || next == '/') {
      const std::size_t close = html.find('>', lt);
      if (close == std::string_view::npos) return;
      i = close + 1;
      continue;
    }
    if (!isLetter(next)) {
      i = lt + 1;
      continue;
    }
    if (!parseTag(html, lt, tag)) return;
    if (!visit(tag)) return;
    i = tag.end;
    // visit sees a script or style tag, but the scan then jumps to its closing tag, so '<' inside
    // a script is never read as a tag.
    if (tag.name == "script" || tag.name == "style") {
      const std::size_t close = findIgnoreCase(html, "</" + tag.name, i);
      if (close == std::string_view::npos) return;
      i = close;
    }
  }
}

// Ends at the first closing tag of that name, without counting nesting. No closing tag gives the
// rest of the text; an end beyond html gives empty.
std::string_view innerHtml(std::string_view html, const HtmlTag& tag) {
  if (tag.end > html.size()) return {};
  const std::size_t close = findIgnoreCase(html, "</" + tag.name, tag.end);
  if (close == std::string_view::npos) return html.substr(tag.end);
  return html.substr(tag.end, close - tag.end);
}

std::string absoluteAddress(std::string_view url) {
  while (!url.empty() && isSpaceByte(url.front())) url.remove_prefix(1);
  while (!url.empty() && isSpaceByte(url.back())) url.remove_suffix(1);
  if (url.substr(0, 2) == "//") return "https:" + std::string(url);
  return std::string(url);
}

std::string originalPictureAddress(std::string_view url) {
  std::string address = absoluteAddress(url);
  const std::size_t scheme = address.find("://");
  const std::size_t pathFrom = scheme == std::string::npos ? 0 : scheme + 3;
  std::size_t pathEnd = address.find_first_of("?#", pathFrom);
  if (pathEnd == std::string::npos) pathEnd = address.size();
  const std::string tail = address.substr(pathEnd);
  std::string path = address.substr(0, pathEnd);
  const std::size_t slash = path.rfind('/');
  // Only the last path segment is edited, so dots in the host or directories are left alone.
  const std::size_t segment = slash == std::string::npos || slash < pathFrom ? pathFrom : slash + 1;

  // Anything after the picture's own extension: ".jpg_.webp", ".jpg_250x250.jpg".
  static constexpr std::array<std::string_view, 5> kExtensions = {".jpg_", ".jpeg_", ".png_",
                                                                  ".gif_", ".webp_"};
  const std::string lowered = asciiLower(path);
  std::size_t cut = std::string::npos;
  for (std::string_view ext : kExtensions) {
    const std::size_t at = lowered.find(ext, segment);
    // The earliest match wins, cut just before its '_', so the extension itself stays.
    if (at != std::string::npos && at < cut) cut = at + ext.size() - 1;
  }
  if (cut != std::string::npos) path.resize(cut);

  // A size or kind before the extension: ".400x400.jpg", ".summ.jpg", ".search.jpg".
  const std::size_t extDot = path.rfind('.');
  if (extDot != std::string::npos && extDot > segment) {
    const std::size_t sizeDot = path.rfind('.', extDot - 1);
    if (sizeDot != std::string::npos && sizeDot >= segment) {
      const std::string_view part =
          std::string_view(path).substr(sizeDot + 1, extDot - sizeDot - 1);
      bool size = false;
      const std::size_t x = part.find('x');
      // A size part is digits, 'x', digits: "400x400" counts, but "x400" and "400x" do not.
      if (x != std::string_view::npos && x > 0 && x + 1 < part.size()) {
        size = true;
        for (std::size_t k = 0; k < part.size(); ++k) {
          if (k != x && (part[k] < '0' || part[k] > '9')) size = false;
        }
      }
      // Erases from the size dot up to the extension dot, so "b.400x400.jpg" and "b.summ.jpg" both
      // become "b.jpg".
      if (size || part == "summ" || part == "search") path.erase(sizeDot, extDot - sizeDot);
    }
  }
  return path + tail;
}

}  // namespace tessavo
