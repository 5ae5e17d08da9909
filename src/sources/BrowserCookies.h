#pragma once
// The user's browser cookies for the site, so offer pages load as they do in the user's browser
// (signed in, past the slider). Two files are accepted: a Netscape cookies.txt exported from a
// browser, and Firefox's own cookies.sqlite, which is read from a copy since a running Firefox
// keeps it locked. Only the cookies of 1688.com, taobao.com, tmall.com and alicdn.com are taken.
// Cookie names and values never appear in a message or a log line.
#include <string>
#include <vector>

namespace tessavo {

struct BrowserCookie {
  std::string domain;  // ".1688.com" for a domain cookie, "detail.1688.com" for a host's own
  std::string path = "/";
  bool secure = false;
  bool httpOnly = false;
  long long expiry = 0;  // seconds since 1970; 0 for a cookie of the browser session
  std::string name, value;
};

// True when the host (or cookie domain) belongs to one of the site's domains.
bool isSiteCookieDomain(const std::string& domain);

// Reads the site's cookies from a cookies.txt or a cookies.sqlite, leaving out expired ones. On
// failure false with a message naming the file and the reason.
bool readBrowserCookies(const std::string& path, std::vector<BrowserCookie>& cookies,
                        std::string& error);

// How many cookies the file would give; -1 with the message when it cannot be read.
int countBrowserCookies(const std::string& path, std::string& error);

// The cookies as a Netscape cookie file, the form libcurl's cookie engine reads.
std::string netscapeCookieText(const std::vector<BrowserCookie>& cookies);

// The site's cookies of a cookie file, written for libcurl to a private temporary file (mode 0600)
// that is removed again with this object.
class CookieJarFile {
 public:
  CookieJarFile() = default;
  ~CookieJarFile();
  CookieJarFile(const CookieJarFile&) = delete;
  CookieJarFile& operator=(const CookieJarFile&) = delete;

  // Reads `sourcePath` and writes the temporary file. False with the message on failure.
  bool load(const std::string& sourcePath, std::string& error);
  const std::string& path() const { return path_; }  // "" until loaded
  int count() const { return count_; }

 private:
  void remove();
  std::string path_;
  int count_ = 0;
};

}  // namespace tessavo
