#include "web/RegexMatcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "text/Codepage.h"

namespace tessavo {
namespace {

using Clock = std::chrono::steady_clock;

// Texts arrive as GBK bytes and are decoded at the edge; captures go back out as GBK.
std::string fromGbk(const char* gbk) { return gbkToUtf8(gbk); }

TEST(RegexMatcher, CasesOnTextThatCameInAsGbk) {
  struct Case {
    const char* what;
    const char* pattern;
    const char* gbkText;
    int count;
    int match;
    int group;
    const char* gbkCapture;
  };
  const Case cases[] = {
      // "abc" and the two characters 中文 (D6D0 CEC4 in GBK).
      {"chinese characters", "([\\u4e00-\\u9fa5])", "abc\xD6\xD0\xCE\xC4", 2, 2, 1, "\xCE\xC4"},
      {"full-width punctuation is not in the range", "([\\u4e00-\\u9fa5])",
       "\xA3\xAC\xA1\xA3x\xD6\xD0", 1, 1, 1, "\xD6\xD0"},
      {"upper-case IMG finds lower-case tags", "<IMG[^>]*?src=\"(.*?)\"",
       "<p><img src=\"http://a/1.jpg\"><img alt=\"\xCD\xBC\" src=\"http://a/2.jpg\"></p>", 2, 2, 1,
       "http://a/2.jpg"},
      {"background attribute", "background=\"(.*?)\"",
       "<td BACKGROUND=\"http://i/bg.gif\"><td background=\"x.png\">", 2, 1, 1, "http://i/bg.gif"},
      {"lazy quantifier stops early", "<b>(.*?)</b>", "<b>\xBA\xC3</b> and <b>two</b>", 2, 1, 1,
       "\xBA\xC3"},
      {"greedy quantifier runs on", "<b>(.*)</b>", "<b>one</b> and <b>two</b>", 1, 1, 1,
       "one</b> and <b>two"},
      {"dot stops at a line break", "a(.*)", "a12\n3", 1, 1, 1, "12"},
      {"caret matches after a line break", "^(\\w+)", "one\ntwo", 2, 2, 1, "two"},
      {"two-digit hex escape", "(\\x41+)", "xAAAy", 1, 1, 1, "AAA"},
      {"group that took no part", "(a)|(b)", "b", 1, 1, 1, ""},
      {"empty matches advance like ECMAScript", "(a*)", "baa", 3, 2, 1, "aa"},
      {"read past the matches", "(\\d)", "1 2", 2, 3, 1, ""},
      {"read past the groups", "(\\d)", "1 2", 2, 1, 2, ""},
      {"group zero is not a group", "(\\d)", "1", 1, 1, 0, ""},
  };
  for (const auto& c : cases) {
    RegexMatcher m;
    ASSERT_TRUE(m.Compile(c.pattern)) << c.what;
    EXPECT_EQ(m.Execute(fromGbk(c.gbkText)), c.count) << c.what;
    EXPECT_EQ(m.MatchCount(), c.count) << c.what;
    EXPECT_EQ(utf8ToGbk(m.SubMatch(c.match, c.group)), c.gbkCapture) << c.what;
  }
}

TEST(RegexMatcher, FlagsChangeWhatMatches) {
  RegexMatcher m;
  ASSERT_TRUE(m.Compile("img", /*ignoreCase=*/false));
  EXPECT_EQ(m.Execute("IMG img"), 1);
  ASSERT_TRUE(m.Compile("^x", true, /*multiline=*/false));
  EXPECT_EQ(m.Execute("x\nx\nx"), 1);
  ASSERT_TRUE(m.Compile("(\\d)", true, true, /*global=*/false));
  EXPECT_EQ(m.Execute("1 2 3"), 1);
  EXPECT_EQ(m.SubMatch(1, 1), "1");
}

TEST(RegexMatcher, PageFlavourLetsDotCrossLinesAndIgnoresCase) {
  RegexMatcher m;
  ASSERT_TRUE(m.CompileForPages("<li class=\"offer\">(.*?)</li>"));
  const std::string page = "<LI CLASS=\"offer\">first\r\nline</li><li class=\"offer\">second</li>";
  EXPECT_EQ(m.Execute(page), 2);
  EXPECT_EQ(m.SubMatch(1, 1), "first\r\nline");
  EXPECT_EQ(m.SubMatch(2, 1), "second");
  EXPECT_EQ(m.MatchText(2), "<li class=\"offer\">second</li>");
  EXPECT_EQ(m.MatchOffset(2), page.find("<li class"));
  EXPECT_EQ(m.GroupCount(), 1);
}

TEST(RegexMatcher, RecompilingForgetsTheMatches) {
  RegexMatcher m;
  ASSERT_TRUE(m.Compile("(a)"));
  EXPECT_EQ(m.Execute("aaa"), 3);
  ASSERT_TRUE(m.Compile("(b)"));
  EXPECT_EQ(m.MatchCount(), 0);
  EXPECT_EQ(m.SubMatch(1, 1), "");
  EXPECT_EQ(m.Execute("bb"), 2);
}

TEST(RegexMatcher, InvalidPatternsFindNothing) {
  for (const char* bad : {"(unclosed", "[z-a]", "a{2,1}", "(?<n>a)(?<n>b)", "*"}) {
    RegexMatcher m;
    EXPECT_FALSE(m.Compile(bad)) << bad;
    EXPECT_FALSE(m.IsCompiled()) << bad;
    EXPECT_EQ(m.Execute("anything"), 0) << bad;
    EXPECT_EQ(m.SubMatch(1, 1), "") << bad;
  }
  // A valid pattern, then an invalid one: the old matches are gone too.
  RegexMatcher m;
  ASSERT_TRUE(m.Compile("(x)"));
  EXPECT_EQ(m.Execute("x"), 1);
  EXPECT_FALSE(m.Compile("("));
  EXPECT_EQ(m.MatchCount(), 0);
  EXPECT_EQ(m.Execute("x"), 0);
}

TEST(RegexMatcher, PatternsThatRefuseTheDeadlineCalloutStillWork) {
  // Leading verbs must stay first, and a pattern ending in \Q takes the rest literally.
  RegexMatcher m;
  ASSERT_TRUE(m.Compile("(*LIMIT_MATCH=1000)(a+)"));
  EXPECT_EQ(m.Execute("aa b aaa"), 2);
  EXPECT_EQ(m.SubMatch(2, 1), "aaa");
  ASSERT_TRUE(m.Compile("(x)\\Q.*"));
  EXPECT_EQ(m.Execute("x.* xy"), 1);
}

TEST(RegexMatcher, InvalidUtf8IsMatchedNotRejected) {
  RegexMatcher m;
  ASSERT_TRUE(m.Compile("(\\d+)"));
  // Raw GBK that nobody decoded: the bytes are not UTF-8, the digits still match.
  EXPECT_EQ(m.Execute("\xD6\xD0"
                      "12\xFF"
                      "34"),
            2);
  EXPECT_EQ(m.SubMatch(1, 1), "12");
  EXPECT_EQ(m.SubMatch(2, 1), "34");
}

TEST(RegexMatcher, MovedMatcherKeepsItsPatternAndMatches) {
  RegexMatcher a;
  ASSERT_TRUE(a.Compile("(\\w)"));
  EXPECT_EQ(a.Execute("xy"), 2);
  RegexMatcher b(std::move(a));
  EXPECT_EQ(b.SubMatch(2, 1), "y");
  EXPECT_EQ(b.Execute("pqr"), 3);
  RegexMatcher c;
  c = std::move(b);
  EXPECT_EQ(c.SubMatch(3, 1), "r");
}

// A worker compiles the same patterns over and over; what it compiled once is shared, but never
// the flags a pattern was compiled with, nor one matcher's matches with another's.
TEST(RegexMatcher, RecompiledPatternsKeepTheirOwnFlagsAndMatches) {
  RegexMatcher a;
  RegexMatcher b;
  for (int pass = 0; pass < 3; ++pass) {
    ASSERT_TRUE(a.Compile("(i)mg", /*ignoreCase=*/true));
    ASSERT_TRUE(b.Compile("(i)mg", /*ignoreCase=*/false));
    EXPECT_EQ(a.Execute("IMG img"), 2) << pass;
    EXPECT_EQ(b.Execute("IMG img Img"), 1) << pass;
    EXPECT_EQ(a.SubMatch(1, 1), "I") << pass;
    EXPECT_EQ(b.SubMatch(1, 1), "i") << pass;
    ASSERT_TRUE(a.CompileForPages("(i)mg.x"));
    EXPECT_EQ(a.Execute("IMG\nx"), 1) << pass;
    ASSERT_TRUE(a.Compile("(i)mg.x"));
    EXPECT_EQ(a.Execute("IMG\nx"), 0) << "without the page flavour, . stops at a line break";
  }
  // More distinct patterns than are kept: each still compiles to itself.
  std::vector<RegexMatcher> many(200);
  for (size_t i = 0; i < many.size(); ++i) {
    ASSERT_TRUE(many[i].Compile("k" + std::to_string(i) + "\\b"));
  }
  for (size_t i = 0; i < many.size(); ++i) {
    EXPECT_EQ(many[i].Execute("k" + std::to_string(i) + " k1000"), 1) << i;
  }
}

// A matcher may be made on one thread and used on another after the first has ended.
TEST(RegexMatcher, AMatcherOutlivesTheThreadThatCompiledIt) {
  RegexMatcher moved;
  std::thread([&] {
    RegexMatcher m;
    ASSERT_TRUE(m.Compile("<IMG .*?\"http://(.*?)\".*?>"));
    moved = std::move(m);
  }).join();
  EXPECT_EQ(moved.Execute("<img src=\"http://a/1.jpg\"><IMG x=\"http://b\">"), 2);
  EXPECT_EQ(moved.SubMatch(2, 1), "b");
  std::thread([&] {
    EXPECT_EQ(moved.Execute("<img src=\"http://c\">"), 1);
    EXPECT_EQ(moved.SubMatch(1, 1), "c");
  }).join();
}

// Hostile pages must not hold a worker: each of these returns within the time budget with what
// it found so far (the budget here is the default one second; the bound checked is generous so
// sanitizer builds pass, the figures themselves belong to the benchmarks).
TEST(RegexMatcher, HostileInputsReturnWithinTheLimit) {
  struct Case {
    const char* what;
    const char* pattern;
    std::string text;
  };
  std::string tags;
  while (tags.size() < 5 * 1024 * 1024) tags += "<IMG \"";
  std::string quotes;
  while (quotes.size() < 5 * 1024 * 1024) quotes += "<IMG \"http://a\" ";
  const Case cases[] = {
      {"unclosed image tags", "<IMG .*?\"http://(.*?)\".*?>", tags},
      {"quotes but no closing bracket", "<IMG .*?\"http://(.*?)\".*?>", quotes},
      {"nested quantifiers", "(a+)+b", std::string(5 * 1024 * 1024, 'a')},
      {"every position starts a scan", "a.*?b", std::string(5 * 1024 * 1024, 'a')},
  };
  for (const auto& c : cases) {
    RegexMatcher m;
    ASSERT_TRUE(m.Compile(c.pattern)) << c.what;
    const auto begin = Clock::now();
    m.Execute(c.text);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin);
    EXPECT_LT(took.count(), 5000) << c.what;
  }
}

TEST(RegexMatcher, TheTimeBudgetStopsAScanThatWouldRunForHours) {
  // Every start position costs up to 60,000 steps, under the per-position step limit, and there
  // are 20 million of them before the first match near the end: only the clock can stop this.
  std::string text(20 * 1024 * 1024, 'a');
  text += "b";
  RegexMatcher m;
  m.setTimeLimitMs(200);
  ASSERT_TRUE(m.Compile("a[^b]{0,60000}b"));
  const auto begin = Clock::now();
  EXPECT_EQ(m.Execute(text), 0);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin);
  EXPECT_TRUE(m.LimitHit());
  EXPECT_LT(took.count(), 5000);
  // The matcher is usable again afterwards, and the same pattern finds a near match at once.
  EXPECT_EQ(m.Execute("xaab"), 1);
  EXPECT_EQ(m.MatchText(1), "aab");
  EXPECT_FALSE(m.LimitHit());
}

TEST(RegexMatcher, AStepLimitKeepsTheMatchesFoundBeforeIt) {
  // Two good tags, then one that sends the lazy scan across megabytes without a closing quote.
  std::string text = "<IMG \"http://a/1.jpg\"><IMG \"http://a/2.jpg\"><IMG ";
  text += std::string(4 * 1024 * 1024, 'x');
  text += "\"http://a/3.jpg\">";
  RegexMatcher m;
  ASSERT_TRUE(m.Compile("<IMG .*?\"http://(.*?)\".*?>"));
  EXPECT_EQ(m.Execute(text), 2);
  EXPECT_TRUE(m.LimitHit());
  EXPECT_EQ(m.SubMatch(2, 1), "a/2.jpg");
}

}  // namespace
}  // namespace tessavo
