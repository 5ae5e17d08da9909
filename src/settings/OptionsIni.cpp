#include "settings/OptionsIni.h"

#include <sys/stat.h>
#include <cerrno>
#include <filesystem>
#include <string_view>

#include "text/Codepage.h"
#include "text/FileIO.h"
#include "text/Text.h"

namespace tessavo {

namespace {

// One line of the file: its bytes without the line end, and the line end ("\r\n", "\n" or "").
struct Line {
  std::string_view body;
  std::string_view end;
};

std::vector<Line> splitLines(std::string_view bytes) {
  std::vector<Line> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    const size_t lf = bytes.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.push_back({bytes.substr(start), {}});
      break;
    }
    size_t bodyEnd = lf;
    if (bodyEnd > start && bytes[bodyEnd - 1] == '\r') --bodyEnd;
    lines.push_back(
        {bytes.substr(start, bodyEnd - start), bytes.substr(bodyEnd, lf + 1 - bodyEnd)});
    start = lf + 1;
  }
  return lines;
}

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// What a line means. The line is decoded before it is read: in GBK bytes a trail byte can be "]"
// or "[", so a section name is only found reliably in the decoded text. "=" is never a trail byte.
struct ParsedLine {
  enum Kind { kOther, kSection, kKey } kind = kOther;
  std::string name;   // section or key name (UTF-8)
  std::string value;  // key value (UTF-8), as the profile functions read it
};

ParsedLine parseLine(std::string_view body) {
  ParsedLine parsed;
  const std::string text = gbkToUtf8(body);
  const std::string_view t = trimBlanks(text);
  if (t.empty() || t.front() == ';' || t.front() == '#') return parsed;
  if (t.front() == '[') {
    const size_t close = t.find(']');
    if (close == std::string_view::npos) return parsed;
    parsed.kind = ParsedLine::kSection;
    parsed.name = std::string(trimBlanks(t.substr(1, close - 1)));
    return parsed;
  }
  const size_t eq = t.find('=');
  if (eq == std::string_view::npos) return parsed;
  parsed.kind = ParsedLine::kKey;
  parsed.name = std::string(trimBlanks(t.substr(0, eq)));
  std::string_view value = trimBlanks(t.substr(eq + 1));
  // One pair of enclosing quotes goes, single or double alike.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  parsed.value = std::string(value);
  return parsed;
}

// Lines [begin, end) of the first section with that name; begin is the header line. Not found:
// begin == end == lines.size().
struct SectionRange {
  size_t header;
  size_t end;
  bool found;
};

SectionRange findSection(const std::vector<Line>& lines, const std::string& section) {
  for (size_t i = 0; i < lines.size(); ++i) {
    const ParsedLine p = parseLine(lines[i].body);
    if (p.kind != ParsedLine::kSection || !equalsIgnoreCase(p.name, section)) continue;
    size_t end = i + 1;
    while (end < lines.size() && parseLine(lines[end].body).kind != ParsedLine::kSection) ++end;
    return {i, end, true};
  }
  return {lines.size(), lines.size(), false};
}

// A file saved by an editor that marks UTF-8 starts with a byte-order mark; it belongs to no line
// (read as GBK it would swallow the "[" of the first section). It is kept when the file is written.
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

std::string_view bomOf(std::string_view bytes) {
  return bytes.starts_with(kUtf8Bom) ? kUtf8Bom : std::string_view{};
}

bool holdsLineBreak(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

}  // namespace

bool IniFile::load(const std::string& path, std::string& error) {
  bytes_.clear();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return true;
  return readFileBytes(path, bytes_, error);
}

void IniFile::setBytes(std::string bytes) { bytes_ = std::move(bytes); }

std::string IniFile::value(const std::string& section, const std::string& key) const {
  const std::string_view bytes = bytes_;
  const std::vector<Line> lines = splitLines(bytes.substr(bomOf(bytes).size()));
  const SectionRange range = findSection(lines, section);
  if (!range.found) return {};
  for (size_t i = range.header + 1; i < range.end; ++i) {
    ParsedLine p = parseLine(lines[i].body);
    if (p.kind == ParsedLine::kKey && equalsIgnoreCase(p.name, key)) return std::move(p.value);
  }
  return {};
}

bool IniFile::setValue(const std::string& section, const std::string& key,
                       const std::string& value) {
  const std::string_view trimmedSection = trimBlanks(section);
  const std::string_view trimmedKey = trimBlanks(key);
  if (trimmedSection.empty() || trimmedKey.empty() || trimmedSection != section ||
      trimmedKey != key || holdsLineBreak(section) || holdsLineBreak(key) ||
      holdsLineBreak(value) || section.find(']') != std::string::npos ||
      key.find('=') != std::string::npos || key.front() == '[' || key.front() == ';' ||
      key.front() == '#') {
    return false;
  }
  const std::string_view bom = bomOf(bytes_);
  const std::vector<Line> lines = splitLines(std::string_view(bytes_).substr(bom.size()));
  // New lines follow the file's own line ends; a new file gets the profile format's CR LF.
  std::string_view newline = "\r\n";
  for (const Line& l : lines) {
    if (!l.end.empty()) {
      newline = l.end;
      break;
    }
  }
  const std::string keyLine = utf8ToGbk(key) + "=" + utf8ToGbk(value);

  std::string out;
  out.reserve(bytes_.size() + keyLine.size() + section.size() + 8);
  auto appendLine = [&out](const Line& l) {
    out.append(l.body);
    out.append(l.end);
  };

  const SectionRange range = findSection(lines, section);
  if (!range.found) {
    out = bytes_;
    if (out.size() > bom.size() && out.back() != '\n') out.append(newline);
    out += "[" + utf8ToGbk(section) + "]";
    out.append(newline);
    out += keyLine;
    out.append(newline);
    bytes_ = std::move(out);
    return true;
  }

  out.append(bom);
  size_t keyIndex = lines.size();
  size_t lastFilled = range.header;
  for (size_t i = range.header + 1; i < range.end; ++i) {
    const ParsedLine p = parseLine(lines[i].body);
    if (p.kind == ParsedLine::kKey && equalsIgnoreCase(p.name, key)) {
      keyIndex = i;
      break;
    }
    if (!trimBlanks(lines[i].body).empty()) lastFilled = i;
  }

  for (size_t i = 0; i < lines.size(); ++i) {
    if (i == keyIndex) {
      // The key keeps its own spelling and indentation; only the value after "=" changes.
      const std::string_view body = lines[i].body;
      out.append(body.substr(0, body.find('=') + 1));
      out += utf8ToGbk(value);
      out.append(lines[i].end.empty() ? std::string_view{} : lines[i].end);
      continue;
    }
    appendLine(lines[i]);
    if (keyIndex == lines.size() && i == lastFilled) {
      // A missing key goes after the last filled line of its section, before any blank lines.
      if (lines[i].end.empty()) out.append(newline);
      out += keyLine;
      out.append(newline);
    }
  }
  bytes_ = std::move(out);
  return true;
}

bool IniFile::save(const std::string& path, std::string& error) const {
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (!folder.empty() && !makeDirectories(folder.string(), error)) return false;
  return writeFileAtomic(path, bytes_, error);
}

std::string readIniKey(const std::string& path, const std::string& section,
                       const std::string& key) {
  IniFile file;
  std::string error;
  if (!file.load(path, error)) return {};
  return file.value(section, key);
}

bool writeIniKey(const std::string& path, const std::string& section, const std::string& key,
                 const std::string& value, std::string& error) {
  return writeIniKeys(path, {{section, key, value}}, error);
}

bool writeIniKeys(const std::string& path, const std::vector<IniAssignment>& assignments,
                  std::string& error) {
  IniFile file;
  if (!file.load(path, error)) return false;
  for (const IniAssignment& a : assignments) {
    if (!file.setValue(a.section, a.key, a.value)) {
      error = "invalid name or value for [" + a.section + "] " + a.key;
      return false;
    }
  }
  return file.save(path, error);
}

}  // namespace tessavo
