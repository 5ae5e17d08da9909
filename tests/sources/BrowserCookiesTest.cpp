#include "sources/BrowserCookies.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>

#include "support/TempDir.h"
#include "text/FileIO.h"

namespace tessavo {
namespace {

using test::TempDir;

const long long kFuture = static_cast<long long>(std::time(nullptr)) + 86400 * 30;
const long long kPast = static_cast<long long>(std::time(nullptr)) - 86400;

void writeText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string cookieLines(const std::vector<BrowserCookie>& cookies) {
  std::string text = netscapeCookieText(cookies);
  return text.substr(text.find('\n') + 1);  // without the header line
}

TEST(BrowserCookies, NetscapeFileKeepsTheSiteCookies) {
  TempDir dir;
  const std::string f = std::to_string(kFuture);
  writeText(dir.file("cookies.txt"),
            "# Netscape HTTP Cookie File\r\n"
            "# exported by a browser\r\n"
            "\r\n"
            ".1688.com\tTRUE\t/\tFALSE\t" +
                f +
                "\tcna\tabc123\r\n"
                "#HttpOnly_.taobao.com\tTRUE\t/\tTRUE\t" +
                f +
                "\tcookie2\tsecret\r\n"
                "detail.1688.com\tFALSE\t/offer\tFALSE\t0\tsession\tx\r\n"
                "tmall.com\tTRUE\t/\tFALSE\t" +
                f +
                "\tempty\r\n"
                ".google.com\tTRUE\t/\tFALSE\t" +
                f +
                "\tNID\tnot-ours\r\n"
                "evil1688.com\tFALSE\t/\tFALSE\t" +
                f +
                "\tx\tnot-ours\r\n"
                ".alicdn.com\tTRUE\t/\tFALSE\t" +
                std::to_string(kPast) + "\told\texpired\r\n");
  std::vector<BrowserCookie> cookies;
  std::string error;
  ASSERT_TRUE(readBrowserCookies(dir.file("cookies.txt"), cookies, error)) << error;
  EXPECT_EQ(cookieLines(cookies), ".1688.com\tTRUE\t/\tFALSE\t" + f +
                                      "\tcna\tabc123\n"
                                      "#HttpOnly_.taobao.com\tTRUE\t/\tTRUE\t" +
                                      f +
                                      "\tcookie2\tsecret\n"
                                      "detail.1688.com\tFALSE\t/offer\tFALSE\t0\tsession\tx\n"
                                      ".tmall.com\tTRUE\t/\tFALSE\t" +
                                      f + "\tempty\t\n");
  EXPECT_EQ(countBrowserCookies(dir.file("cookies.txt"), error), 4);
}

// A cookies.sqlite as Firefox keeps it: the moz_cookies table, in WAL mode, with the newest rows
// still in the write-ahead log and the database held open by "the browser".
TEST(BrowserCookies, FirefoxDatabaseIsReadFromACopy) {
  TempDir dir;
  const std::string path = dir.file("cookies.sqlite");
  sqlite3* firefox = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &firefox), SQLITE_OK);
  const std::string f = std::to_string(kFuture);
  const std::string schema =
      "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
      "CREATE TABLE moz_cookies (id INTEGER PRIMARY KEY, originAttributes TEXT NOT NULL DEFAULT '',"
      " name TEXT, value TEXT, host TEXT, path TEXT, expiry INTEGER, lastAccessed INTEGER,"
      " creationTime INTEGER, isSecure INTEGER, isHttpOnly INTEGER, inBrowserElement INTEGER "
      "DEFAULT 0,"
      " sameSite INTEGER DEFAULT 0, rawSameSite INTEGER DEFAULT 0, schemeMap INTEGER DEFAULT 0,"
      " CONSTRAINT moz_uniqueid UNIQUE (name, host, path, originAttributes));"
      "INSERT INTO moz_cookies (name, value, host, path, expiry, lastAccessed, creationTime, "
      "isSecure, isHttpOnly) VALUES"
      " ('cna', 'v1', '.1688.com', '/', " +
      f +
      ", 0, 0, 0, 0),"
      " ('_tb_token_', 'v2', 'login.taobao.com', '/', " +
      f +
      "000, 0, 0, 1, 1),"  // milliseconds
      " ('x5sec', 'v3', '.tmall.com', '/', 99999999999999999, 0, 0, 0, 0),"
      " ('isg', 'v4', 'img.alicdn.com', '/', " +
      f +
      ", 0, 0, 0, 0),"
      " ('NID', 'no', '.google.com', '/', " +
      f +
      ", 0, 0, 0, 0),"
      " ('bad', 'no', 'notaobao.com', '/', " +
      f +
      ", 0, 0, 0, 0),"
      " ('tab', 'a\tb', '.1688.com', '/', " +
      f +
      ", 0, 0, 0, 0),"
      " ('old', 'no', '.1688.com', '/', " +
      std::to_string(kPast) + ", 0, 0, 0, 0);";
  char* message = nullptr;
  ASSERT_EQ(sqlite3_exec(firefox, schema.c_str(), nullptr, nullptr, &message), SQLITE_OK)
      << message;
  ASSERT_TRUE(std::filesystem::exists(path + "-wal"));

  std::vector<BrowserCookie> cookies;
  std::string error;
  ASSERT_TRUE(readBrowserCookies(path, cookies, error)) << error;
  EXPECT_EQ(cookieLines(cookies), ".1688.com\tTRUE\t/\tFALSE\t" + f +
                                      "\tcna\tv1\n"
                                      "#HttpOnly_login.taobao.com\tFALSE\t/\tTRUE\t" +
                                      f +
                                      "\t_tb_token_\tv2\n"
                                      ".tmall.com\tTRUE\t/\tFALSE\t253402300799\tx5sec\tv3\n"
                                      "img.alicdn.com\tFALSE\t/\tFALSE\t" +
                                      f + "\tisg\tv4\n");
  sqlite3_close(firefox);
  // The browser's files are as they were: nothing was written beside them.
  EXPECT_FALSE(std::filesystem::exists(path + "-journal"));

  std::string jarPath;
  {
    CookieJarFile jar;
    ASSERT_TRUE(jar.load(path, error)) << error;
    EXPECT_EQ(jar.count(), 4);
    jarPath = jar.path();
    std::string text;
    ASSERT_TRUE(readFileBytes(jarPath, text, error));
    EXPECT_EQ(text, netscapeCookieText(cookies));
    struct stat st {};
    ASSERT_EQ(::stat(jarPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  EXPECT_FALSE(std::filesystem::exists(jarPath));  // gone with the jar
}

TEST(BrowserCookies, FilesThatCannotBeReadNameTheFileAndTheReason) {
  TempDir dir;
  writeText(dir.file("junk.txt"), "this is not\na cookie file\n");
  writeText(dir.file("binary.bin"), std::string("\x89PNG\r\n\x1a\n\0\0", 10));
  writeText(dir.file("comments.txt"), "# Netscape HTTP Cookie File\n# nothing yet\n");
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dir.file("other.sqlite").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE places (url TEXT);", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  struct Case {
    std::string file;
    std::string reason;  // "" when the file reads (with no cookie)
  } cases[] = {
      {dir.file("missing.txt"), "No such file or directory"},
      {dir.path(), "这是一个文件夹"},
      {dir.file("junk.txt"), "不是 cookies.txt（Netscape 格式），也不是 Firefox 的 cookies.sqlite"},
      {dir.file("binary.bin"),
       "不是 cookies.txt（Netscape 格式），也不是 Firefox 的 cookies.sqlite"},
      {dir.file("other.sqlite"), "不是 Firefox 的 Cookie 数据库（no such table: moz_cookies）"},
      {dir.file("comments.txt"), ""},
  };
  for (const Case& c : cases) {
    std::string error;
    const int count = countBrowserCookies(c.file, error);
    if (c.reason.empty()) {
      EXPECT_EQ(count, 0) << c.file << ": " << error;
    } else {
      EXPECT_EQ(count, -1) << c.file;
      EXPECT_EQ(error, "无法读取 Cookie 文件 " + c.file + "：" + c.reason);
    }
  }
  CookieJarFile jar;
  std::string error;
  EXPECT_FALSE(jar.load(dir.file("missing.txt"), error));
  EXPECT_EQ(jar.path(), "");
}

TEST(BrowserCookies, SiteDomains) {
  for (const char* d : {"1688.com", ".1688.com", "detail.1688.com", "LOGIN.TAOBAO.COM",
                        ".tmall.com", "img.alicdn.com"}) {
    EXPECT_TRUE(isSiteCookieDomain(d)) << d;
  }
  for (const char* d : {"", "com", "x1688.com", "1688.com.evil.net", "alicdn.co", ".google.com"}) {
    EXPECT_FALSE(isSiteCookieDomain(d)) << d;
  }
}

}  // namespace
}  // namespace tessavo
