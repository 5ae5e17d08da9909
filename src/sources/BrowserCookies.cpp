#include "sources/BrowserCookies.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string_view>

#include "text/FileIO.h"
#include "text/Text.h"

namespace tessavo {
namespace {

constexpr std::array<std::string_view, 4> kSiteDomains = {"1688.com", "taobao.com", "tmall.com",
                                                          "alicdn.com"};
// A browser's cookie file is a few megabytes; far larger is not one.
constexpr size_t kMaxCookieFileBytes = size_t{128} * 1024 * 1024;
constexpr size_t kMaxCookies = 100000;
// Year 9999: Firefox writes far-future expiry times that a 32-bit reader would wrap.
constexpr long long kLatestExpiry = 253402300799LL;

std::string failure(const std::string& path, const std::string& reason) {
  return "无法读取 Cookie 文件 " + path + "：" + reason;
}

bool hasLineBreakOrTab(const std::string& s) {
  return s.find_first_of("\t\r\n") != std::string::npos;
}

std::string temporaryFolder() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

// Writes `bytes` to a new file at `path` with mode 0600.
bool writePrivateFile(const std::string& path, std::string_view bytes, std::string& error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = std::strerror(errno);
      ::close(fd);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

bool keep(const BrowserCookie& c, long long now) {
  if (!isSiteCookieDomain(c.domain) || c.name.empty()) return false;
  if (hasLineBreakOrTab(c.domain) || hasLineBreakOrTab(c.path) || hasLineBreakOrTab(c.name) ||
      hasLineBreakOrTab(c.value))
    return false;
  return c.expiry == 0 || c.expiry > now;
}

// A Netscape cookies.txt: domain, subdomains flag, path, secure, expiry, name, value, by tabs;
// "#HttpOnly_" before the domain marks an HttpOnly cookie.
bool readNetscape(const std::string& path, std::string_view text,
                  std::vector<BrowserCookie>& cookies, std::string& error) {
  const long long now = static_cast<long long>(std::time(nullptr));
  size_t lines = 0, read = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    bool httpOnly = false;
    if (line.substr(0, 10) == "#HttpOnly_") {
      httpOnly = true;
      line.remove_prefix(10);
    } else if (line.empty() || line.front() == '#') {
      continue;
    }
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
    ++lines;
    std::vector<std::string_view> fields;
    size_t from = 0;
    while (fields.size() < 7) {
      const size_t tab = line.find('\t', from);
      if (tab == std::string_view::npos || fields.size() == 6) {
        fields.push_back(line.substr(from));
        break;
      }
      fields.push_back(line.substr(from, tab - from));
      from = tab + 1;
    }
    if (fields.size() == 6) fields.emplace_back();  // a cookie with an empty value
    if (fields.size() != 7) continue;
    const std::string_view expiry = fields[4];
    if (expiry.empty() || expiry.size() > 18 ||
        expiry.find_first_not_of("0123456789") != std::string_view::npos)
      continue;
    ++read;
    BrowserCookie c;
    c.domain = std::string(fields[0]);
    c.path = fields[2].empty() ? "/" : std::string(fields[2]);
    c.secure = fields[3] == "TRUE";
    c.httpOnly = httpOnly;
    c.expiry = std::min(std::stoll(std::string(expiry)), kLatestExpiry);
    c.name = std::string(fields[5]);
    c.value = std::string(fields[6]);
    // The subdomains flag says whether the cookie is a domain cookie: keep it in the form.
    if (fields[1] == "TRUE" && !c.domain.empty() && c.domain.front() != '.')
      c.domain = "." + c.domain;
    if (keep(c, now) && cookies.size() < kMaxCookies) cookies.push_back(std::move(c));
  }
  if (lines > 0 && read == 0) {
    error = failure(path, "不是 cookies.txt（Netscape 格式），也不是 Firefox 的 cookies.sqlite");
    return false;
  }
  return true;
}

// Firefox's cookies.sqlite, read from a copy in a private folder (with its write-ahead log, where
// the newest cookies may still sit).
bool readFirefox(const std::string& path, std::string_view bytes,
                 std::vector<BrowserCookie>& cookies, std::string& error) {
  std::string folder = temporaryFolder() + "/tessavo-cookies-XXXXXX";
  if (::mkdtemp(folder.data()) == nullptr) {
    error = failure(path, std::string("无法建立临时文件夹：") + std::strerror(errno));
    return false;
  }
  const std::string copy = folder + "/cookies.sqlite";
  const std::string wal = copy + "-wal";
  struct Cleanup {
    std::string folder, copy;
    ~Cleanup() {
      for (const char* suffix : {"", "-wal", "-shm", "-journal"}) ::unlink((copy + suffix).c_str());
      ::rmdir(folder.c_str());
    }
  } cleanup{folder, copy};

  std::string writeError;
  if (!writePrivateFile(copy, bytes, writeError)) {
    error = failure(path, "无法复制：" + writeError);
    return false;
  }
  std::string walBytes, walError;
  if (readFileBytesAtMost(path + "-wal", kMaxCookieFileBytes, walBytes, walError) ==
          ReadStatus::kRead &&
      !walBytes.empty()) {
    if (!writePrivateFile(wal, walBytes, writeError)) {
      error = failure(path, "无法复制：" + writeError);
      return false;
    }
  }

  sqlite3* db = nullptr;
  if (sqlite3_open_v2(copy.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    error = failure(path, std::string("数据库无法打开：") + (db ? sqlite3_errmsg(db) : "?"));
    sqlite3_close(db);
    return false;
  }
  sqlite3_stmt* statement = nullptr;
  const char* sql =
      "SELECT host, path, isSecure, isHttpOnly, expiry, name, value FROM moz_cookies "
      "ORDER BY rowid";
  if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
    error =
        failure(path, std::string("不是 Firefox 的 Cookie 数据库（") + sqlite3_errmsg(db) + "）");
    sqlite3_close(db);
    return false;
  }
  const long long now = static_cast<long long>(std::time(nullptr));
  auto column = [&](int i) {
    const unsigned char* t = sqlite3_column_text(statement, i);
    return t == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(t));
  };
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW && cookies.size() < kMaxCookies) {
    BrowserCookie c;
    c.domain = column(0);
    c.path = column(1);
    if (c.path.empty()) c.path = "/";
    c.secure = sqlite3_column_int(statement, 2) != 0;
    c.httpOnly = sqlite3_column_int(statement, 3) != 0;
    long long expiry = sqlite3_column_int64(statement, 4);
    // Newer Firefox versions count the expiry in milliseconds.
    if (expiry > 100000000000LL) expiry /= 1000;
    c.expiry = std::min(std::max(expiry, 1LL), kLatestExpiry);
    c.name = column(5);
    c.value = column(6);
    if (keep(c, now)) cookies.push_back(std::move(c));
  }
  const bool ok = rc == SQLITE_ROW || rc == SQLITE_DONE;
  if (!ok) error = failure(path, std::string("数据库读取失败：") + sqlite3_errmsg(db));
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return ok;
}

}  // namespace

bool isSiteCookieDomain(const std::string& domain) {
  std::string host = asciiLower(domain);
  while (!host.empty() && host.front() == '.') host.erase(0, 1);
  for (std::string_view site : kSiteDomains) {
    if (host == site) return true;
    if (host.size() > site.size() &&
        host.compare(host.size() - site.size(), site.size(), site) == 0 &&
        host[host.size() - site.size() - 1] == '.')
      return true;
  }
  return false;
}

bool readBrowserCookies(const std::string& path, std::vector<BrowserCookie>& cookies,
                        std::string& error) {
  cookies.clear();
  if (path.empty()) {
    error = failure(path, "没有指定文件");
    return false;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    error = failure(path, "这是一个文件夹");
    return false;
  }
  std::string bytes, readError;
  switch (readFileBytesAtMost(path, kMaxCookieFileBytes, bytes, readError)) {
    case ReadStatus::kRead:
      break;
    case ReadStatus::kTooLarge:
      error =
          failure(path, "文件大于 " + std::to_string(kMaxCookieFileBytes / 1024 / 1024) + " MB");
      return false;
    case ReadStatus::kFailed:
      error = failure(path, readError);
      return false;
  }
  static constexpr std::string_view kSqliteHeader{"SQLite format 3\0", 16};
  if (std::string_view(bytes).substr(0, 16) == kSqliteHeader) {
    return readFirefox(path, bytes, cookies, error);
  }
  if (bytes.find('\0') != std::string::npos) {
    error = failure(path, "不是 cookies.txt（Netscape 格式），也不是 Firefox 的 cookies.sqlite");
    return false;
  }
  return readNetscape(path, bytes, cookies, error);
}

int countBrowserCookies(const std::string& path, std::string& error) {
  std::vector<BrowserCookie> cookies;
  if (!readBrowserCookies(path, cookies, error)) return -1;
  return static_cast<int>(cookies.size());
}

std::string netscapeCookieText(const std::vector<BrowserCookie>& cookies) {
  std::string out = "# Netscape HTTP Cookie File\n";
  for (const BrowserCookie& c : cookies) {
    if (c.httpOnly) out += "#HttpOnly_";
    out += c.domain;
    out += !c.domain.empty() && c.domain.front() == '.' ? "\tTRUE\t" : "\tFALSE\t";
    out += c.path;
    out += c.secure ? "\tTRUE\t" : "\tFALSE\t";
    out += std::to_string(c.expiry);
    out += '\t';
    out += c.name;
    out += '\t';
    out += c.value;
    out += '\n';
  }
  return out;
}

CookieJarFile::~CookieJarFile() { remove(); }

void CookieJarFile::remove() {
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
  count_ = 0;
}

bool CookieJarFile::load(const std::string& sourcePath, std::string& error) {
  remove();
  std::vector<BrowserCookie> cookies;
  if (!readBrowserCookies(sourcePath, cookies, error)) return false;
  std::string name = temporaryFolder() + "/tessavo-cookiejar-XXXXXX";
  const int fd = ::mkstemp(name.data());
  if (fd < 0) {
    error = failure(sourcePath, std::string("无法建立临时文件：") + std::strerror(errno));
    return false;
  }
  const std::string text = netscapeCookieText(cookies);
  size_t done = 0;
  bool written = true;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      written = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  const int writeErrno = errno;
  if (::close(fd) != 0) written = false;
  if (!written) {
    ::unlink(name.c_str());
    error = failure(sourcePath, std::string("无法写临时文件：") + std::strerror(writeErrno));
    return false;
  }
  path_ = name;
  count_ = static_cast<int>(cookies.size());
  return true;
}

}  // namespace tessavo
