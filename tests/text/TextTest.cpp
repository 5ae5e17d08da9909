#include <gtest/gtest.h>
#include <iconv.h>
#include <openssl/evp.h>

#include "text/Codepage.h"
#include "text/Digest.h"
#include "text/Text.h"

namespace tessavo {
namespace {

TEST(Codepage, GbkRoundTripAndReplacement) {
  const std::string utf8 = "宝贝列表 abc";
  const std::string gbk = utf8ToGbk(utf8);
  EXPECT_EQ(gbk, "\xB1\xA6\xB1\xB4\xC1\xD0\xB1\xED abc");
  EXPECT_EQ(gbkToUtf8(gbk), utf8);
}

struct DecodeCase {
  const char* name;
  std::string gbk;
  std::string utf8;
};

TEST(Codepage, DecodeTable) {
  const DecodeCase cases[] = {
      {"lone 0x80 is the euro sign", "a\x80z",
       "a\xE2\x82\xAC"
       "z"},
      {"GB18030-only sequence A8BF decodes", "\xA8\xBF", "\xC7\xB9"},
      {"truncated lead byte at the end", "ab\xB1", "ab\xEF\xBF\xBD"},
      {"invalid lead byte 0xFF",
       "\xFF"
       "x",
       "\xEF\xBF\xBDx"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(gbkToUtf8(c.gbk), c.utf8) << c.name;
}

TEST(Codepage, EncodeTable) {
  struct Case {
    const char* name;
    std::string utf8;
    std::string gbk;
  } cases[] = {
      {"emoji is not in GBK", "a\xF0\x9F\x98\x80z", "a?z"},
      {"invalid UTF-8 byte", "a\xC3z", "a?z"},
      {"euro", "\xE2\x82\xAC", "\x80"},
      {"full-width space", "\xE3\x80\x80", "\xA1\xA1"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8ToGbk(c.utf8), c.gbk) << c.name;
}

TEST(Codepage, GbkRepresentableKeepsUtf8) {
  EXPECT_EQ(gbkRepresentable("中文\xF0\x9F\x98\x80!"), "中文?!");
  EXPECT_EQ(gbkRepresentable("x\xFFy"), "x?y");
}

// The text is scanned sixteen bytes at a time, Chinese text included: whatever the offset a
// character sits at, and whatever stands around it, the answer is the one a
// character-by-character trip through GBK gives.
TEST(Codepage, GbkRepresentableAtEveryOffset) {
  auto viaGbk = [](const std::string& utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
      size_t n = 0;
      decodeUtf8At(utf8, i, n);
      const std::string ch = utf8.substr(i, n);
      const bool invalid = n == 1 && static_cast<unsigned char>(ch[0]) >= 0x80;
      out += invalid || utf8ToGbk(ch) == "?" ? "?" : ch;
      i += n;
    }
    return out;
  };
  const std::string pieces[] = {
      "\xFF",         "\xF0\x9F\x98\x80", "中",       "\xC0\x80",     "\xED\xA0\x80", "\xC3\xA9",
      "\xE2\x82\xAC", "\xF4\x90\x80\x80", "\xE4\xB8", "\xEF\xBF\xBD", "\xC2\xA0\xC2",
      // Three-byte characters GBK cannot hold: past its last ideograph, Hangul, Myanmar.
      "\xE9\xBF\xBF", "\xE9\xBE\xA6", "\xE4\xB7\xBF", "\xEA\xB0\x80", "\xE1\x80\x80",
      // Both ends of the ideographs GBK holds, and a broken one before a whole one.
      "\xE4\xB8\x80", "\xE9\xBE\xA5", "\xE4\xB8\xE4\xB8\x80",
  };
  const std::string dense = "中文，。一是的：面料（优质）";
  for (const std::string& piece : pieces) {
    for (size_t offset = 0; offset < 20; ++offset) {
      // Before the piece: ASCII only, or Chinese text with the piece at any byte of a block.
      std::string chinese;
      for (size_t k = 0; k < offset; ++k) chinese += "中";
      chinese.append(offset % 3, 'a');
      for (const std::string& head : {std::string(offset, 'a'), chinese}) {
        for (const std::string& tail :
             {std::string(), std::string("b中c"), std::string(9, 'z'), dense + dense}) {
          const std::string text = head + piece + tail;
          EXPECT_EQ(gbkRepresentable(text), viaGbk(text)) << offset << " " << piece.size();
        }
      }
    }
  }
}

// utf8ToGbk answers from a table built once: for every character of the BMP it gives what iconv
// gives that character alone, and "?" where iconv refuses it.
TEST(Codepage, Utf8ToGbkMatchesIconvForEveryCharacter) {
  iconv_t cv = iconv_open("GBK", "UTF-8");
  ASSERT_NE(cv, reinterpret_cast<iconv_t>(-1));
  auto viaIconv = [&cv](const std::string& ch) {
    char out[8];
    char* src = const_cast<char*>(ch.data());
    size_t srcLeft = ch.size();
    char* dst = out;
    size_t dstLeft = sizeof out;
    if (iconv(cv, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1)) {
      iconv(cv, nullptr, nullptr, nullptr, nullptr);
      return std::string("?");
    }
    return std::string(out, sizeof out - dstLeft);
  };
  std::string all;
  std::string expected;
  for (uint32_t cp = 0x80; cp < 0x10000; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    std::string ch;
    if (cp < 0x800) {
      ch = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
    } else {
      ch = {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
            static_cast<char>(0x80 | (cp & 0x3F))};
    }
    ASSERT_EQ(utf8ToGbk(ch), viaIconv(ch)) << std::hex << cp;
    all += ch + "a";
    expected += viaIconv(ch) + "a";
  }
  iconv_close(cv);
  EXPECT_EQ(utf8ToGbk(all), expected) << "the same in one text";
  // Beyond the BMP, broken sequences and stray bytes: one "?" each, ASCII around them kept.
  EXPECT_EQ(utf8ToGbk("a\xF0\x9F\x98\x80"
                      "b\xE4\xB8"
                      "c\xFF\xED\xA0\x80"
                      "d"), "a?b??c????d");
  EXPECT_EQ(utf8ToGbk("中文"), "\xD6\xD0\xCE\xC4");
}

// The search looks at sixteen positions at a time: a match is found wherever it starts, in
// either case, after near misses, and never past the end or before `from`.
TEST(Text, FindIgnoreCaseAtEveryOffset) {
  for (size_t offset = 0; offset < 40; ++offset) {
    for (const std::string& tail : {std::string(), std::string("x"), std::string(20, 'y')}) {
      const std::string text = std::string(offset, 'e') + "EnCoDiN" + "eNcOdInG" + tail;
      const size_t at = offset + 7;
      EXPECT_EQ(findIgnoreCase(text, "encoding"), at) << offset;
      EXPECT_EQ(findIgnoreCase(text, "ENCODING", at), at) << offset;
      EXPECT_EQ(findIgnoreCase(text, "encoding", at + 1), std::string::npos) << offset;
      EXPECT_EQ(findIgnoreCase(text, "encodings" + tail), std::string::npos) << offset;
    }
  }
  EXPECT_EQ(findIgnoreCase("a-B", "-b"), 1u);
  EXPECT_EQ(findIgnoreCase("ab", "b", 5), std::string::npos);
  EXPECT_EQ(findIgnoreCase("ab", "", 1), 1u);
}

TEST(Codepage, Utf16) {
  const std::string u16 = utf8ToUtf16le("A中");
  EXPECT_EQ(u16, std::string("A\0\x2D\x4E", 4));
  EXPECT_EQ(utf16leToUtf8(u16), "A中");
  EXPECT_EQ(utf16leToUtf8(std::string("\x00\xD8"
                                      "A\0",
                                      4)),
            "\xEF\xBF\xBD"
            "A");
}

TEST(Codepage, PercentEncodeGbk) {
  EXPECT_EQ(percentEncodeNonAsciiGbk("/img/中.jpg?a=1"), "/img/%D6%D0.jpg?a=1");
}

TEST(Text, TrimSpaces) {
  struct {
    std::string in, out;
  } cases[] = {
      {"  a b  ", "a b"}, {"\xE3\x80\x80 x\xE3\x80\x80", "x"}, {"\tx\r\n", "\tx\r\n"}, {"   ", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(TrimSpaces(c.in), c.out) << c.in;
}

TEST(Text, TextBetweenTable) {
  struct {
    const char* name;
    std::string source, left, right, expected;
  } cases[] = {
      {"plain", "x<title>T</title>", "<title>", "</title>", "T"},
      {"case ignored", "<TITLE>T</Title>", "<title>", "</title>", "T"},
      {"#引号 is a quote", "offer_id:\"123\",", "offer_id:#引号", "#引号,", "123"},
      {"empty left at the start", "abc|", "", "|", "abc"},
      {"empty left on empty source", "", "", "|", ""},
      {"left missing", "abc", "x", "c", ""},
      {"right missing", "abc", "a", "x", ""},
      {"right directly after left", "ab", "a", "b", ""},
      {"first occurrence", "[1][2]", "[", "]", "1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TextBetween(c.source, c.left, c.right), c.expected) << c.name;
  }
}

TEST(Text, ReplaceAll) {
  EXPECT_EQ(replaceAll("a-b-c", "-", "+"), "a+b+c");
  EXPECT_EQ(replaceAll("abc", "", "x"), "abc");
  EXPECT_EQ(replaceAllIgnoreCase("Http://A.jpg and http://a.JPG", "http://a.jpg", "L"), "L and L");
  EXPECT_EQ(replaceAllIgnoreCase("aaa", "AA", "b"), "ba");
}

TEST(Codepage, DecodeAtAndPercentBytes) {
  size_t n = 0;
  EXPECT_EQ(decodeUtf8At("中x", 0, n), U'中');
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(decodeUtf8At("\xE4\xB8", 0, n), U'\uFFFD');
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(percentEncodeBytes("\xD6\xD0"
                               "a"),
            "%D6%D0%61");
}

// Every length of sequence, its boundaries, and the code points that are no character.
TEST(Codepage, AppendUtf8) {
  const struct {
    char32_t cp;
    const char* utf8;
  } cases[] = {
      {U'A', "A"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {U'中', "中"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0xD800, "\xEF\xBF\xBD"},
      {0xDFFF, "\xEF\xBF\xBD"},
      {0x110000, "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    std::string out = "x";
    appendUtf8(out, c.cp);
    EXPECT_EQ(out, std::string("x") + c.utf8) << std::hex << static_cast<unsigned long>(c.cp);
  }
}

TEST(Text, ReadNumbers) {
  struct {
    std::string in;
    double real;
    long long integer;
  } cases[] = {
      {"12", 12, 12},   {"1/14", 1, 1}, {"  3.5元", 3.5, 3},  {"１２．５", 12.5, 12},
      {"－３", -3, -3}, {"abc", 0, 0},  {"0.00000001", 0, 0}, {"", 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(readReal(c.in), c.real) << c.in;
    EXPECT_EQ(readInteger(c.in), c.integer) << c.in;
  }
}

TEST(Text, LogTimeTextCases) {
  auto at = [](int h, int m, int s) {
    std::tm t{};
    t.tm_year = 113;
    t.tm_mon = 7;
    t.tm_mday = 1;
    t.tm_hour = h;
    t.tm_min = m;
    t.tm_sec = s;
    return t;
  };
  EXPECT_EQ(logTimeText(at(9, 0, 7)), "2013年8月1日9时0分7秒");
  EXPECT_EQ(logTimeText(at(14, 30, 0)), "2013年8月1日14时30分");
  EXPECT_EQ(logTimeText(at(9, 0, 0)), "2013年8月1日9时");
  EXPECT_EQ(logTimeText(at(0, 0, 0)), "2013年8月1日");
  EXPECT_EQ(logTimeText(at(0, 5, 0)), "2013年8月1日0时5分");
}

TEST(Digest, KnownAnswers) {
  EXPECT_EQ(md5HexOfBytes("abc"), "900150983cd24fb0d6963f7d28e17f72");
  // MD5 of the GBK bytes, not of UTF-8.
  EXPECT_EQ(md5Text("中"), md5HexOfBytes("\xD6\xD0"));
  EXPECT_EQ(md5ShortText("abc"), "3cd24fb0d6963f7d");
  // openssl dgst -sha1 -hmac key <<< -n "The quick brown fox jumps over the lazy dog"
  EXPECT_EQ(hmacSha1UpperHex("key", "The quick brown fox jumps over the lazy dog"),
            "DE7C9B85B8B78AA6BC8A7A36F70A90701C9DB4D9");
}

// The signing HMAC against the library's own, around the block size where the key is hashed first.
TEST(Digest, HmacMatchesTheLibraryAtEveryKeyLength) {
  const std::string data = "param2offerId123456789webSite1688";
  for (size_t keyLength : {0, 1, 20, 63, 64, 65, 128, 300}) {
    std::string key;
    for (size_t i = 0; i < keyLength; ++i) key += static_cast<char>(i * 37 + 11);
    unsigned char raw[EVP_MAX_MD_SIZE];
    size_t len = 0;
    ASSERT_NE(EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA1", nullptr, key.data(), key.size(),
                        reinterpret_cast<const unsigned char*>(data.data()), data.size(), raw,
                        sizeof raw, &len),
              nullptr);
    std::string expected;
    for (size_t i = 0; i < len; ++i) {
      expected += "0123456789ABCDEF"[raw[i] >> 4];
      expected += "0123456789ABCDEF"[raw[i] & 15];
    }
    EXPECT_EQ(hmacSha1UpperHex(key, data), expected) << "key of " << keyLength << " bytes";
  }
}

TEST(Epoch, LocalEpochIsConsistent) {
  const long long s = secondsSinceLocalEpoch();
  const long long ms = millisecondsSinceLocalEpoch();
  EXPECT_NEAR(static_cast<double>(ms / 1000), static_cast<double>(s), 2.0);
  EXPECT_GT(s, 1700000000LL - 86400);
}

}  // namespace
}  // namespace tessavo
