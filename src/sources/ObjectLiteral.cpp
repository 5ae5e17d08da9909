#include "sources/ObjectLiteral.h"

#include <charconv>
#include <cstdlib>
#include <vector>

#include "text/Codepage.h"

namespace tessavo {
namespace {

using nlohmann::json;

bool isIdentifierStart(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' || c >= 0x80;
}

bool isIdentifierPart(unsigned char c) { return isIdentifierStart(c) || (c >= '0' && c <= '9'); }

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

int hexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

class Reader {
 public:
  Reader(std::string_view text, std::size_t from, const ObjectLiteralLimits& limits)
      : t_(text), p_(from), limits_(limits) {
    end_ = from + limits.maxBytes < text.size() ? from + limits.maxBytes : text.size();
  }

  bool read(json& out) {
    if (!skipSpace()) return false;
    if (!value(out, 0)) return false;
    return true;
  }
  std::size_t position() const { return p_; }
  const std::string& error() const { return error_; }

 private:
  bool fail(const std::string& what) {
    if (error_.empty()) error_ = what + " at offset " + std::to_string(p_);
    return false;
  }
  bool atEnd() const { return p_ >= end_; }
  bool endFail() {
    return fail(end_ < t_.size()
                    ? "literal longer than " + std::to_string(limits_.maxBytes) + " bytes"
                    : std::string("text ends inside the literal"));
  }
  unsigned char peek(std::size_t ahead = 0) const {
    return p_ + ahead < end_ ? static_cast<unsigned char>(t_[p_ + ahead]) : 0;
  }
  // A name goes on up to white space, no-break spaces included (their bytes are >= 0x80).
  bool inName() const {
    const unsigned char c = peek();
    if (!isIdentifierPart(c)) return false;
    if (c == 0xC2 && peek(1) == 0xA0) return false;
    if (c == 0xEF && peek(1) == 0xBB && peek(2) == 0xBF) return false;
    if (c == 0xE2 && peek(1) == 0x80 && (peek(2) == 0xA8 || peek(2) == 0xA9)) return false;
    return true;
  }

  // White space (with no-break space, BOM and the line separators) and comments.
  bool skipSpace() {
    while (!atEnd()) {
      const unsigned char c = peek();
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
        ++p_;
      } else if (c == 0xC2 && peek(1) == 0xA0) {
        p_ += 2;
      } else if (c == 0xEF && peek(1) == 0xBB && peek(2) == 0xBF) {
        p_ += 3;
      } else if (c == 0xE2 && peek(1) == 0x80 && (peek(2) == 0xA8 || peek(2) == 0xA9)) {
        p_ += 3;
      } else if (c == '/' && peek(1) == '/') {
        while (!atEnd() && peek() != '\n') ++p_;
      } else if (c == '/' && peek(1) == '*') {
        const std::size_t close = t_.substr(0, end_).find("*/", p_ + 2);
        if (close == std::string_view::npos) return fail("unterminated comment");
        p_ = close + 2;
      } else {
        break;
      }
    }
    return true;
  }

  bool value(json& out, std::size_t depth) {
    if (atEnd()) return endFail();
    const unsigned char c = peek();
    if (c == '{') return object(out, depth + 1);
    if (c == '[') return array(out, depth + 1);
    if (c == '"' || c == '\'' || c == '`') {
      std::string s;
      if (!string(s)) return false;
      out = std::move(s);
      return true;
    }
    if (isDigit(c) || c == '-' || c == '+' || c == '.') return number(out);
    if (isIdentifierStart(c)) {
      const std::size_t start = p_;
      while (!atEnd() && inName()) ++p_;
      const std::string_view word = t_.substr(start, p_ - start);
      if (word == "true") {
        out = true;
      } else if (word == "false") {
        out = false;
      } else if (word == "null" || word == "undefined") {
        out = nullptr;
      } else if (word == "NaN" || word == "Infinity") {
        out = limits_.numbersAsText ? json(std::string(word)) : json(nullptr);
      } else {
        p_ = start;
        return fail("unexpected word \"" + std::string(word.substr(0, 32)) + "\"");
      }
      return true;
    }
    return fail(std::string("unexpected character '") + static_cast<char>(c) + "'");
  }

  bool object(json& out, std::size_t depth) {
    if (depth > limits_.maxDepth)
      return fail("nested deeper than " + std::to_string(limits_.maxDepth));
    ++p_;  // {
    out = json::object();
    while (true) {
      if (!skipSpace()) return false;
      if (atEnd()) return endFail();
      if (peek() == '}') {
        ++p_;
        return true;
      }
      std::string key;
      if (!memberName(key)) return false;
      if (!skipSpace()) return false;
      if (peek() != ':') return atEnd() ? endFail() : fail("expected ':'");
      ++p_;
      if (!skipSpace()) return false;
      json member;
      if (!value(member, depth)) return false;
      out[key] = std::move(member);  // a repeated name keeps its last value, as in JavaScript
      if (!skipSpace()) return false;
      if (atEnd()) return endFail();
      if (peek() == ',') {
        ++p_;
      } else if (peek() != '}') {
        return fail("expected ',' or '}'");
      }
    }
  }

  bool memberName(std::string& key) {
    const unsigned char c = peek();
    if (c == '"' || c == '\'' || c == '`') return string(key);
    const std::size_t start = p_;
    if (isIdentifierStart(c)) {
      while (!atEnd() && inName()) ++p_;
    } else if (isDigit(c) || c == '.') {
      while (!atEnd() && (isDigit(peek()) || peek() == '.' || peek() == 'e' || peek() == 'E' ||
                          peek() == 'x' || peek() == 'X' || hexValue(peek()) >= 0))
        ++p_;
    } else {
      return fail(std::string("unexpected character '") + static_cast<char>(c) +
                  "' where a name belongs");
    }
    key.assign(t_.substr(start, p_ - start));
    return true;
  }

  bool array(json& out, std::size_t depth) {
    if (depth > limits_.maxDepth)
      return fail("nested deeper than " + std::to_string(limits_.maxDepth));
    ++p_;  // [
    out = json::array();
    while (true) {
      if (!skipSpace()) return false;
      if (atEnd()) return endFail();
      if (peek() == ']') {
        ++p_;
        return true;
      }
      if (peek() == ',') {  // an elision ([1,,2]) is a hole: null
        out.push_back(nullptr);
        ++p_;
        continue;
      }
      json element;
      if (!value(element, depth)) return false;
      out.push_back(std::move(element));
      if (!skipSpace()) return false;
      if (atEnd()) return endFail();
      if (peek() == ',') {
        ++p_;
      } else if (peek() != ']') {
        return fail("expected ',' or ']'");
      }
    }
  }

  bool number(json& out) {
    const std::size_t start = p_;
    if (peek() == '+' || peek() == '-') ++p_;
    bool digits = false;
    bool integral = true;
    if (peek() == '0' && (peek(1) == 'x' || peek(1) == 'X')) {
      p_ += 2;
      while (!atEnd() && hexValue(peek()) >= 0) {
        ++p_;
        digits = true;
      }
    } else {
      while (!atEnd() && isDigit(peek())) {
        ++p_;
        digits = true;
      }
      if (peek() == '.') {
        integral = false;
        ++p_;
        while (!atEnd() && isDigit(peek())) {
          ++p_;
          digits = true;
        }
      }
      if (digits && (peek() == 'e' || peek() == 'E')) {
        integral = false;
        ++p_;
        if (peek() == '+' || peek() == '-') ++p_;
        if (!isDigit(peek())) return fail("malformed number");
        while (!atEnd() && isDigit(peek())) ++p_;
      }
    }
    if (!digits) {
      // -Infinity
      if (t_.substr(p_, 8) == "Infinity") {
        p_ += 8;
        out =
            limits_.numbersAsText ? json(std::string(t_.substr(start, p_ - start))) : json(nullptr);
        return true;
      }
      p_ = start;
      return fail("malformed number");
    }
    std::string_view token = t_.substr(start, p_ - start);
    if (token.front() == '+') token.remove_prefix(1);
    if (limits_.numbersAsText) {
      out = std::string(token);
      return true;
    }
    const bool hex = token.find_first_of("xX") != std::string_view::npos;
    if (integral && !hex) {
      long long n = 0;
      const auto r = std::from_chars(token.data(), token.data() + token.size(), n);
      if (r.ec == std::errc() && r.ptr == token.data() + token.size()) {
        out = n;
        return true;
      }
    }
    const std::string copy(token);
    out = hex ? static_cast<double>(
                    std::strtoull(copy.c_str() + (copy[0] == '-' ? 3 : 2), nullptr, 16)) *
                    (copy[0] == '-' ? -1.0 : 1.0)
              : std::strtod(copy.c_str(), nullptr);
    return true;
  }

  bool string(std::string& out) {
    const char quote = static_cast<char>(peek());
    ++p_;
    out.clear();
    while (true) {
      if (atEnd()) return endFail();
      const char c = t_[p_];
      if (c == quote) {
        ++p_;
        return true;
      }
      if (c != '\\') {
        // Copy the run up to the next quote or backslash in one step.
        std::size_t run = p_ + 1;
        while (run < end_ && t_[run] != quote && t_[run] != '\\') ++run;
        out.append(t_.substr(p_, run - p_));
        p_ = run;
        continue;
      }
      ++p_;
      if (atEnd()) return endFail();
      const unsigned char e = peek();
      ++p_;
      switch (e) {
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'v':
          out += '\v';
          break;
        case '0':
          if (isDigit(peek())) {
            out += '0';  // a legacy octal escape: kept as the digit, never a raw control byte
          } else {
            appendUtf8(out, 0xFFFD);
          }
          break;
        case '\r':
          if (peek() == '\n') ++p_;
          break;  // a line continuation
        case '\n':
          break;
        case 'x': {
          const int h = hexValue(peek()), l = hexValue(peek(1));
          if (h < 0 || l < 0) return fail("malformed \\x escape");
          p_ += 2;
          appendUtf8(out, static_cast<char32_t>(h * 16 + l));
          break;
        }
        case 'u': {
          char32_t cp = 0;
          if (!unicodeEscape(cp)) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF && peek() == '\\' && peek(1) == 'u') {
            const std::size_t save = p_;
            p_ += 2;
            char32_t low = 0;
            if (unicodeEscape(low) && low >= 0xDC00 && low <= 0xDFFF) {
              cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            } else {
              error_.clear();
              p_ = save;
            }
          }
          appendUtf8(out, cp);
          break;
        }
        default:
          if (e == 0xE2 && peek() == 0x80 && (peek(1) == 0xA8 || peek(1) == 0xA9)) {
            p_ += 2;  // a line continuation over U+2028 / U+2029
          } else {
            out += static_cast<char>(e);  // \' \" \\ \/ and any other character stand for itself
          }
      }
    }
  }

  // After "\u": four hex digits or {hex…}.
  bool unicodeEscape(char32_t& cp) {
    cp = 0;
    if (peek() == '{') {
      ++p_;
      int count = 0;
      while (!atEnd() && peek() != '}') {
        const int v = hexValue(peek());
        if (v < 0 || ++count > 6) return fail("malformed \\u{} escape");
        cp = cp * 16 + static_cast<char32_t>(v);
        ++p_;
      }
      if (atEnd() || count == 0) return fail("malformed \\u{} escape");
      ++p_;
      return true;
    }
    for (int i = 0; i < 4; ++i) {
      const int v = hexValue(peek());
      if (v < 0) return fail("malformed \\u escape");
      cp = cp * 16 + static_cast<char32_t>(v);
      ++p_;
    }
    return true;
  }

  std::string_view t_;
  std::size_t p_;
  std::size_t end_;
  const ObjectLiteralLimits& limits_;
  std::string error_;
};

// ---- references ----

using Path = std::vector<std::string>;

// "$.a.b[0]['c']" into its steps; false for anything but an absolute path.
bool parseReference(std::string_view ref, Path& steps) {
  steps.clear();
  if (ref.empty() || ref[0] != '$') return false;
  std::size_t i = 1;
  while (i < ref.size()) {
    if (ref[i] == '.') {
      const std::size_t start = ++i;
      while (i < ref.size() && ref[i] != '.' && ref[i] != '[') ++i;
      if (i == start) return false;
      steps.emplace_back(ref.substr(start, i - start));
    } else if (ref[i] == '[') {
      ++i;
      if (i < ref.size() && (ref[i] == '\'' || ref[i] == '"')) {
        const char q = ref[i++];
        const std::size_t close = ref.find(q, i);
        if (close == std::string_view::npos || close + 1 >= ref.size() || ref[close + 1] != ']')
          return false;
        steps.emplace_back(ref.substr(i, close - i));
        i = close + 2;
      } else {
        const std::size_t close = ref.find(']', i);
        if (close == std::string_view::npos || close == i) return false;
        for (std::size_t k = i; k < close; ++k) {
          if (!isDigit(static_cast<unsigned char>(ref[k]))) return false;
        }
        steps.emplace_back(ref.substr(i, close - i));
        i = close + 1;
      }
    } else {
      return false;
    }
  }
  return true;
}

const json* lookUp(const json& root, const Path& steps) {
  const json* node = &root;
  for (const std::string& step : steps) {
    if (node->is_object()) {
      const auto it = node->find(step);
      if (it == node->end()) return nullptr;
      node = &*it;
    } else if (node->is_array()) {
      if (step.empty() || step.size() > 9) return nullptr;
      std::size_t index = 0;
      for (char c : step) {
        if (!isDigit(static_cast<unsigned char>(c))) return nullptr;
        index = index * 10 + static_cast<std::size_t>(c - '0');
      }
      if (index >= node->size()) return nullptr;
      node = &(*node)[index];
    } else {
      return nullptr;
    }
  }
  return node;
}

bool isReference(const json& node) {
  if (!node.is_object() || node.size() != 1) return false;
  const auto it = node.find("$ref");
  return it != node.end() && it->is_string();
}

bool isPrefix(const Path& prefix, const Path& path) {
  if (prefix.size() > path.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (prefix[i] != path[i]) return false;
  }
  return true;
}

// Counts nodes, stopping once past `limit`.
std::size_t countNodes(const json& node, std::size_t limit) {
  std::size_t n = 1;
  if (node.is_structured()) {
    for (const json& child : node) {
      if (n > limit) break;
      n += countNodes(child, limit - n);
    }
  }
  return n;
}

class Resolver {
 public:
  Resolver(json& root, std::size_t budget) : root_(root), budget_(budget) {}

  void walk(json& node, Path& path) {
    if (path.size() > 256) return;
    if (isReference(node)) {
      replace(node, path);
      if (isReference(node)) return;
    }
    if (node.is_object()) {
      for (auto it = node.begin(); it != node.end(); ++it) {
        path.push_back(it.key());
        walk(it.value(), path);
        path.pop_back();
      }
    } else if (node.is_array()) {
      for (std::size_t i = 0; i < node.size(); ++i) {
        path.push_back(std::to_string(i));
        walk(node[i], path);
        path.pop_back();
      }
    }
  }

  std::size_t replaced() const { return replaced_; }

 private:
  void replace(json& node, const Path& path) {
    Path steps;
    const json* target = &node;
    // Follow a chain of references (a reference to a reference) a few steps at most.
    for (int hop = 0; hop < 16 && isReference(*target); ++hop) {
      if (!parseReference((*target)["$ref"].get_ref<const std::string&>(), steps)) return;
      if (isPrefix(steps, path)) return;  // the node would contain itself
      target = lookUp(root_, steps);
      if (target == nullptr) return;
    }
    if (isReference(*target)) return;
    const std::size_t size = countNodes(*target, budget_);
    if (size > budget_) return;
    budget_ -= size;
    json copy = *target;
    node = std::move(copy);
    ++replaced_;
  }

  json& root_;
  std::size_t budget_;
  std::size_t replaced_ = 0;
};

}  // namespace

bool readObjectLiteral(std::string_view text, std::size_t from, nlohmann::json& out,
                       std::string& error, std::size_t* end, const ObjectLiteralLimits& limits) {
  try {
    if (from > text.size()) {
      error = "start beyond the text";
      return false;
    }
    Reader reader(text, from, limits);
    json value;
    if (!reader.read(value)) {
      error = reader.error();
      return false;
    }
    out = std::move(value);
    if (end != nullptr) *end = reader.position();
    return true;
  } catch (const std::exception& e) {
    error = std::string("cannot read the literal: ") + e.what();
    return false;
  }
}

std::size_t matchingBracket(std::string_view text, std::size_t open, std::size_t maxBytes) {
  if (open >= text.size() || (text[open] != '{' && text[open] != '['))
    return std::string_view::npos;
  const std::size_t end = maxBytes < text.size() - open ? open + maxBytes : text.size();
  std::size_t depth = 0;
  std::size_t i = open;
  while (i < end) {
    const char c = text[i];
    if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (--depth == 0) return i;
    } else if (c == '"' || c == '\'' || c == '`') {
      ++i;
      while (i < end && text[i] != c) i += text[i] == '\\' ? 2 : 1;
    } else if (c == '/' && i + 1 < end && text[i + 1] == '/') {
      while (i < end && text[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < end && text[i + 1] == '*') {
      const std::size_t close = text.substr(0, end).find("*/", i + 2);
      if (close == std::string_view::npos) return std::string_view::npos;
      i = close + 1;
    }
    ++i;
  }
  return std::string_view::npos;
}

std::size_t resolveReferences(nlohmann::json& root, std::size_t maxCopiedNodes) {
  try {
    Resolver resolver(root, maxCopiedNodes);
    Path path;
    resolver.walk(root, path);
    return resolver.replaced();
  } catch (const std::exception&) {
    return 0;
  }
}

std::string scalarText(const nlohmann::json& value) {
  switch (value.type()) {
    case json::value_t::string:
      return value.get<std::string>();
    case json::value_t::boolean:
      return value.get<bool>() ? "true" : "false";
    case json::value_t::number_integer:
      return std::to_string(value.get<long long>());
    case json::value_t::number_unsigned:
      return std::to_string(value.get<unsigned long long>());
    case json::value_t::number_float:
      return value.dump();
    default:
      return {};
  }
}

}  // namespace tessavo
