/*
 * Parses, checks and stores the deployment settings. Each name in kEntries carries a kind, and
 * setValue validates a value by that kind: numbers go into their typed fields, every other kind
 * goes in as text through textField. applyDeployFile feeds the name=value lines of the [deploy]
 * section to setValue. loadDeploySettings applies the file and then the --set assignments to a
 * copy, checks caFile, and only then commits the copy. saveDeploySetting validates one value on a
 * throwaway DeploySettings, then rewrites the file with that line replaced or added, written
 * atomically.
 */
#include "settings/DeploySettings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "text/FileIO.h"

namespace tessavo {

namespace {

// A space counts here (c <= 0x20), unlike hasControl, which lets spaces through for file paths and
// User-Agent texts.
bool hasBlankOrControl(std::string_view v) {
  for (unsigned char c : v) {
    if (c <= 0x20 || c == 0x7F) return true;
  }
  return false;
}

// Digits only, within [low, high].
bool parseBoundedInteger(std::string_view v, long long low, long long high, long long& out) {
  // With at most 18 digits, n * 10 + digit cannot overflow long long before the range check.
  if (v.empty() || v.size() > 18) return false;
  long long n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n < low || n > high) return false;
  out = n;
  return true;
}

// A host name with an optional ":port" (1-65535), no scheme, path or blanks.
bool isHostWithPort(std::string_view v) {
  if (v.empty() || hasBlankOrControl(v)) return false;
  if (v.find_first_of("/?#@\\") != std::string_view::npos) return false;
  const size_t colon = v.rfind(':');
  if (colon == std::string_view::npos) return true;
  // Only the last colon may appear: "host:8080" passes, "a:b:1" and ":80" fail, and "host:" fails
  // because an empty port does not parse.
  if (colon == 0 || v.substr(0, colon).find(':') != std::string_view::npos) return false;
  long long port = 0;
  return parseBoundedInteger(v.substr(colon + 1), 1, 65535, port);
}

bool hasControl(std::string_view v) {
  for (unsigned char c : v) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

// Seconds as digits with an optional fraction ("2", "0.5"), from 0 to 3600.
bool parseSeconds(std::string_view v, double& out) {
  const size_t point = v.find('.');
  const std::string_view whole = v.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? "" : v.substr(point + 1);
  // The whole part must have 1 to 4 digits and the fraction up to 6. "0.5" and "2" pass; ".5",
  // "5." and "12345" fail. A second point lands in the fraction and fails the digit check.
  if (whole.empty() || whole.size() > 4 || (point != std::string_view::npos && fraction.empty()) ||
      fraction.size() > 6)
    return false;
  double seconds = 0;
  for (char c : whole) {
    if (c < '0' || c > '9') return false;
    seconds = seconds * 10 + (c - '0');
  }
  double scale = 0.1;
  for (char c : fraction) {
    if (c < '0' || c > '9') return false;
    seconds += (c - '0') * scale;
    scale /= 10;
  }
  // The limit is checked after summing, so "3600.1" is refused while "3600" passes.
  if (seconds > 3600) return false;
  out = seconds;
  return true;
}

bool startsWith(std::string_view v, std::string_view prefix) {
  return v.substr(0, prefix.size()) == prefix;
}

bool isWebAddress(std::string_view v) {
  return !hasBlankOrControl(v) && ((startsWith(v, "http://") && v.size() > 7) ||
                                   (startsWith(v, "https://") && v.size() > 8));
}

// Picks the check setValue makes; the numeric kinds store into typed fields, all others as text.
enum class Kind {
  kHost,
  kServiceBase,
  kRotation,
  kProxy,
  kTimeout,
  kPage,
  kBodyCap,
  kFile,
  kOfferId,
  kUserAgent,
  kInterval,
  kBase
};

struct Entry {
  const char* name;
  Kind kind;
};

// Every setting, in the order help texts show them.
constexpr Entry kEntries[] = {
    {"gatewayHost", Kind::kHost},
    {"offerDetailHost", Kind::kHost},
    {"mallDetailHost", Kind::kHost},
    {"taobaoItemHost", Kind::kHost},
    {"makerServiceBase", Kind::kServiceBase},
    {"rotation", Kind::kRotation},
    {"proxy", Kind::kProxy},
    {"timeoutSeconds", Kind::kTimeout},
    {"newsPage", Kind::kPage},
    {"helpPage", Kind::kPage},
    {"contactPage", Kind::kPage},
    {"sampleShop", Kind::kPage},
    {"maxBodyBytes", Kind::kBodyCap},
    {"caFile", Kind::kFile},
    {"checkOfferId", Kind::kOfferId},
    {"userAgent", Kind::kUserAgent},
    {"pageInterval", Kind::kInterval},
    {"cookieFile", Kind::kFile},
    {"platformGatewayBase", Kind::kBase},
    {"platformAuthBase", Kind::kBase},
};

// Covers every entry whose kind reaches setValue's final text assignment, which dereferences this
// result. A new text setting therefore needs its line here too.
std::string* textField(DeploySettings& s, std::string_view name) {
  if (name == "gatewayHost") return &s.gatewayHost;
  if (name == "offerDetailHost") return &s.offerDetailHost;
  if (name == "mallDetailHost") return &s.mallDetailHost;
  if (name == "taobaoItemHost") return &s.taobaoItemHost;
  if (name == "makerServiceBase") return &s.makerServiceBase;
  if (name == "proxy") return &s.proxy;
  if (name == "newsPage") return &s.newsPage;
  if (name == "helpPage") return &s.helpPage;
  if (name == "contactPage") return &s.contactPage;
  if (name == "sampleShop") return &s.sampleShop;
  if (name == "caFile") return &s.caFile;
  if (name == "checkOfferId") return &s.checkOfferId;
  if (name == "userAgent") return &s.userAgent;
  if (name == "cookieFile") return &s.cookieFile;
  if (name == "platformGatewayBase") return &s.platformGatewayBase;
  if (name == "platformAuthBase") return &s.platformAuthBase;
  return nullptr;
}

std::string knownNames() {
  std::string names;
  for (const Entry& e : kEntries) {
    if (!names.empty()) names += ", ";
    names += e.name;
  }
  return names;
}

// Sets one setting from its name and value; a message on refusal, settings unchanged.
bool setValue(DeploySettings& settings, std::string_view name, std::string_view value,
              std::string& error) {
  // Names match exactly, case included.
  const Entry* entry = nullptr;
  for (const Entry& e : kEntries) {
    if (name == e.name) entry = &e;
  }
  const std::string quotedName = "\"" + std::string(name) + "\"";
  const std::string quotedValue = "\"" + std::string(value) + "\"";
  if (entry == nullptr) {
    error = "unknown setting " + quotedName + " (known: " + knownNames() + ")";
    return false;
  }
  long long number = 0;
  switch (entry->kind) {
    case Kind::kHost:
      if (!isHostWithPort(value)) {
        error = quotedName + " must be a host name with an optional :port, not " + quotedValue;
        return false;
      }
      break;
    case Kind::kServiceBase:
      if (!value.empty() && !isWebAddress(value) &&
          !(startsWith(value, "file://") && value.size() > 7 && !hasBlankOrControl(value))) {
        error = quotedName + " must be an http://, https:// or file:// address, not " + quotedValue;
        return false;
      }
      break;
    case Kind::kBase:
      if (!isWebAddress(value) || value.back() == '/' ||
          value.find_first_of("?#", 8) != std::string_view::npos) {
        error = quotedName +
                " must be an http:// or https:// address without a trailing \"/\", not " +
                quotedValue;
        return false;
      }
      break;
    case Kind::kPage:
      if (!value.empty() && !isWebAddress(value)) {
        error = quotedName + " must be an http:// or https:// address or empty, not " + quotedValue;
        return false;
      }
      break;
    case Kind::kProxy: {
      std::string_view hostPart = value;
      if (startsWith(hostPart, "http://")) hostPart.remove_prefix(7);
      if (!hostPart.empty() && hostPart.back() == '/') hostPart.remove_suffix(1);
      if (!value.empty() && !isHostWithPort(hostPart)) {
        error =
            quotedName + " must be host:port (or http://host:port) or empty, not " + quotedValue;
        return false;
      }
      break;
    }
    case Kind::kFile:
      if (hasControl(value)) {
        error = quotedName + " must be a file path without control characters";
        return false;
      }
      break;
    case Kind::kOfferId:
      // An empty value passes, as all_of holds on an empty range.
      if (!std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        error = quotedName + " must be an offer id (digits) or empty, not " + quotedValue;
        return false;
      }
      break;
    case Kind::kUserAgent:
      // Also refuses an empty value, since find_first_not_of finds nothing in it.
      if (value.find_first_not_of(' ') == std::string_view::npos || hasControl(value)) {
        error = quotedName + " must be a browser's User-Agent text on one line, not " + quotedValue;
        return false;
      }
      break;
    case Kind::kInterval: {
      double seconds = 0;
      if (!parseSeconds(value, seconds)) {
        error = quotedName + " must be a number of seconds from 0 to 3600 (\"2\", \"0.5\"), not " +
                quotedValue;
        return false;
      }
      // The numeric kinds store their converted value and return here, so they never reach
      // textField.
      settings.pageInterval = seconds;
      return true;
    }
    case Kind::kRotation:
      if (!parseBoundedInteger(value, 1, 9, number)) {
        error = quotedName + " must be a whole number from 1 to 9, not " + quotedValue;
        return false;
      }
      settings.rotation = static_cast<int>(number);
      return true;
    case Kind::kTimeout:
      if (!parseBoundedInteger(value, 1, 86400, number)) {
        error =
            quotedName + " must be a whole number of seconds from 1 to 86400, not " + quotedValue;
        return false;
      }
      settings.timeoutSeconds = static_cast<int>(number);
      return true;
    case Kind::kBodyCap:
      // Accepts from 1024 up to 1LL << 40 (1099511627776) bytes.
      if (!parseBoundedInteger(value, 1024, 1LL << 40, number)) {
        error = quotedName + " must be a whole number of bytes from 1024 up, not " + quotedValue;
        return false;
      }
      settings.maxBodyBytes = static_cast<std::size_t>(number);
      return true;
  }
  *textField(settings, name) = std::string(value);
  return true;
}

// True when the file opens and its first byte reads (a folder fails here); reads no more, so a
// device that never ends cannot hold the start.
bool canReadFile(const std::string& path, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  char byte = 0;
  const ssize_t n = ::read(fd, &byte, 1);
  // errno is saved before close(), which may change it.
  const int readErrno = errno;
  ::close(fd);
  if (n < 0) {
    error = std::strerror(readErrno);
    return false;
  }
  // An empty file (read returns 0) counts as readable.
  return true;
}

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  // A trailing CR is removed so CR LF files read like LF files.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// Applies the [deploy] section of deploy.ini. Blank lines and lines starting with ";" or "#" are
// comments; other sections are left for other uses.
bool applyDeployFile(DeploySettings& settings, const std::string& path, std::string_view text,
                     std::string& error) {
  // A leading UTF-8 byte order mark is skipped.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  bool inDeploy = false;
  bool sawSection = false;
  int lineNumber = 0;
  size_t start = 0;
  // The <= also visits the text after the last line feed; the breaks on lf == npos end the loop
  // after that last piece.
  while (start <= text.size()) {
    const size_t lf = text.find('\n', start);
    const size_t end = lf == std::string_view::npos ? text.size() : lf;
    const std::string_view line = trimBlanks(text.substr(start, end - start));
    ++lineNumber;
    start = end + 1;
    const std::string where = path + " line " + std::to_string(lineNumber) + ": ";
    if (line.empty() || line.front() == ';' || line.front() == '#') {
      if (lf == std::string_view::npos) break;
      continue;
    }
    if (line.front() == '[') {
      // "[ deploy ]" opens the section too, as the name inside the brackets is trimmed.
      if (line.back() != ']') {
        error = where + "malformed section line";
        return false;
      }
      sawSection = true;
      inDeploy = trimBlanks(line.substr(1, line.size() - 2)) == "deploy";
    } else {
      const size_t eq = line.find('=');
      // Lines of every section need an "=", but only lines under [deploy] are applied; a
      // name=value before any section header is refused below.
      if (eq == std::string_view::npos) {
        error = where + "expected name=value";
        return false;
      }
      if (!sawSection) {
        error = where + "setting outside the [deploy] section";
        return false;
      }
      if (inDeploy) {
        std::string lineError;
        if (!setValue(settings, trimBlanks(line.substr(0, eq)), trimBlanks(line.substr(eq + 1)),
                      lineError)) {
          error = where + lineError;
          return false;
        }
      }
    }
    if (lf == std::string_view::npos) break;
  }
  return true;
}

}  // namespace

bool applyDeploySetting(DeploySettings& settings, const std::string& assignment,
                        std::string& error) {
  // The split is at the first "=", so the value may contain "=". An empty name is refused; an
  // empty value still goes to setValue for its kind to judge.
  const size_t eq = assignment.find('=');
  if (eq == std::string::npos || eq == 0) {
    error = "--set needs name=value, not \"" + assignment + "\"";
    return false;
  }
  std::string message;
  if (!setValue(settings, std::string_view(assignment).substr(0, eq),
                std::string_view(assignment).substr(eq + 1), message)) {
    error = "--set " + assignment.substr(0, eq) + ": " + message;
    return false;
  }
  return true;
}

std::string deploySettingsPath(const std::string& homeDir) {
  return homeDir + "/options/deploy.ini";
}

bool loadDeploySettings(DeploySettings& settings, const std::string& homeDir,
                        const std::vector<std::string>& assignments, std::string& error) {
  // Work on a copy so a refusal leaves the caller's settings as they were.
  DeploySettings result = settings;
  const std::string path = deploySettingsPath(homeDir);
  struct stat st {};
  // Only a missing file is skipped. A stat failure for any other reason goes on to the read, whose
  // error is reported.
  if (::stat(path.c_str(), &st) == 0 || errno != ENOENT) {
    std::string bytes;
    std::string readError;
    if (!readFileBytes(path, bytes, readError)) {
      error = "cannot read " + path + ": " + readError;
      return false;
    }
    if (!applyDeployFile(result, path, bytes, error)) return false;
  }
  // The --set assignments come after the file, so they win over its lines.
  for (const std::string& a : assignments) {
    if (!applyDeploySetting(result, a, error)) return false;
  }
  if (!result.caFile.empty()) {
    // Found out here rather than as a failed https request much later.
    std::string readError;
    if (!canReadFile(result.caFile, readError)) {
      error = "caFile " + result.caFile + ": " + readError;
      return false;
    }
  }
  // Committed only once every step passed; any failure returns earlier and leaves settings
  // untouched.
  settings = result;
  return true;
}

bool saveDeploySetting(const std::string& homeDir, const std::string& name,
                       const std::string& value, std::string& error) {
  // check only validates; nothing of it is written, and the file's other settings stay as they
  // stand.
  DeploySettings check;
  // A line break would split the value into a second line of the file.
  if (value.find_first_of("\r\n") != std::string::npos) {
    error = name + ": a value cannot hold a line break";
    return false;
  }
  if (!setValue(check, name, value, error)) return false;
  const std::string path = deploySettingsPath(homeDir);
  std::string text;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 || errno != ENOENT) {
    std::string readError;
    if (!readFileBytes(path, text, readError)) {
      error = "cannot read " + path + ": " + readError;
      return false;
    }
  }
  // Lines of the file, each kept with its own ending.
  std::vector<std::string> lines;
  // Each element keeps its "\n", so joining them gives back the text byte for byte; an empty file
  // gives no lines.
  for (size_t start = 0; start < text.size();) {
    const size_t lf = text.find('\n', start);
    const size_t end = lf == std::string::npos ? text.size() : lf + 1;
    lines.emplace_back(text.substr(start, end - start));
    start = end;
  }
  const std::string newLine = name + "=" + value + "\n";
  bool inDeploy = false;
  std::ptrdiff_t sectionEnd = -1;  // the line after the [deploy] section's last setting
  bool replaced = false;
  // Stops at the first replacement, so a later duplicate of the name stays as it is.
  for (size_t i = 0; i < lines.size() && !replaced; ++i) {
    std::string_view line = lines[i];
    if (line.ends_with('\n')) line.remove_suffix(1);
    line = trimBlanks(line);
    if (!line.empty() && line.front() == '[') {
      // A header without "]", or naming another section, ends the [deploy] section. A later
      // [deploy] header opens it again and moves sectionEnd.
      inDeploy = line.back() == ']' && trimBlanks(line.substr(1, line.size() - 2)) == "deploy";
      if (inDeploy) sectionEnd = static_cast<std::ptrdiff_t>(i) + 1;
      continue;
    }
    if (!inDeploy) continue;
    const size_t eq = line.find('=');
    if (!line.empty() && line.front() != ';' && line.front() != '#') {
      // Only non-blank, non-comment lines move sectionEnd, so trailing comments stay below an
      // inserted line. Example: header at 0, settings at 1 and 2 and a comment at 3 give
      // sectionEnd 3, and the new line goes before the comment.
      sectionEnd = static_cast<std::ptrdiff_t>(i) + 1;
      if (eq != std::string_view::npos && trimBlanks(line.substr(0, eq)) == name) {
        lines[i] = newLine;
        replaced = true;
      }
    }
  }
  if (!replaced) {
    if (sectionEnd < 0) {
      // Without this, "[deploy]" would be glued onto an unterminated last line.
      if (!lines.empty() && !lines.back().ends_with('\n')) lines.back() += '\n';
      lines.emplace_back("[deploy]\n");
      lines.push_back(newLine);
    } else {
      // The last setting line may be the file's unterminated final line.
      if (!lines[static_cast<size_t>(sectionEnd) - 1].ends_with('\n')) {
        lines[static_cast<size_t>(sectionEnd) - 1] += '\n';
      }
      lines.insert(lines.begin() + sectionEnd, newLine);
    }
  }
  std::string out;
  for (const std::string& line : lines) out += line;
  std::string folderError;
  // The options folder may not exist yet on a first save.
  if (!makeDirectories(homeDir + "/options", folderError)) {
    error = folderError;
    return false;
  }
  return writeFileAtomic(path, out, error);
}

// In kEntries order, the same order the unknown-setting message lists.
std::vector<std::string> deploySettingNames() {
  std::vector<std::string> names;
  for (const Entry& e : kEntries) names.emplace_back(e.name);
  return names;
}

}  // namespace tessavo
