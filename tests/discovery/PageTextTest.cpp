#include "discovery/PageText.h"

#include <gtest/gtest.h>

namespace tessavo {
namespace {

TEST(PageTextTest, DeclaredCharset) {
  struct Case {
    const char* headers;
    const char* body;
    const char* charset;
  };
  const Case cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=UTF-8\r\n\r\n", "", "UTF-8"},
      {"HTTP/1.1 200 OK\r\ncontent-type: text/html;charset=\"gbk\"\r\n\r\n", "", "gbk"},
      // The header wins over the page's own tag.
      {"HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=gb2312\r\n\r\n",
       "<meta charset=\"utf-8\">", "gb2312"},
      {"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n", "<META charset=\"utf-8\">", "utf-8"},
      {"", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\">", "gbk"},
      // After a redirect, the final response's header counts.
      {"HTTP/1.1 302 Found\r\nContent-Type: text/html; charset=gbk\r\n\r\nHTTP/1.1 200 OK\r\n"
       "Content-Type: text/html; charset=utf-8\r\n\r\n",
       "", "utf-8"},
      {"", "<html><body>charset=utf-8 outside any meta tag</body></html>", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(declaredPageCharset(c.headers, c.body), c.charset) << c.headers << c.body;
  }
}

TEST(PageTextTest, DecodesByCharsetAndBlanksNulBytes) {
  // GBK "宝贝" with a NUL in between, no charset declared: read as GBK.
  EXPECT_EQ(decodePageText("", std::string("\xB1\xA6\0\xB1\xB4", 5)), "宝 贝");
  EXPECT_EQ(decodePageText("Content-Type: text/html; charset=utf-8\r\n",
                           std::string("\xE5\xAE\x9D\0", 4)),
            "宝 ");
  // A page that claims UTF-8 but is not gets no raw invalid bytes through.
  EXPECT_EQ(decodePageText("Content-Type: text/html; charset=utf-8\r\n", "a\xFF"), "a\xEF\xBF\xBD");
}

}  // namespace
}  // namespace tessavo
