/*
 * Tests the description step: the text rewrites of cleanDescription, the helpers that name folders
 * and pictures and build addresses, replaceWholeReference, and then runDescriptionPass and
 * ProcessDescription driven through a FakeItem context. The Fixture owns a temporary folder,
 * settings with picture download on and failure mode 3, and a matcher. Its run method cleans the
 * raw text first and then runs one pass, so every expected string is in cleaned form with doubled
 * quotes. FakeItem records each request, log line, file write and folder creation, and the tests
 * compare these with expected counts and log tails.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "openapi/XmlDocument.h"
#include "package/Description.h"
#include "package/FakeItem.h"
#include "package/OfferRecord.h"
#include "settings/Settings.h"
#include "support/TempDir.h"
#include "text/Codepage.h"
#include "text/FileIO.h"
#include "web/RegexMatcher.h"

namespace tessavo {
namespace {

using test::FakeItem;

// Served response bodies. The saved name's extension follows the kind found in these bytes, not
// the address, as BackgroundPassAndChineseAddress shows.
const std::string kJpeg = "\xFF\xD8\xFF\xE0jpeg";
const std::string kPng = "\x89PNG\r\n";
const std::string kGif = "GIF89a...";

// Each case is an independent rule. Commas become full-width, CRLF and a lone LF are dropped,
// quotes are doubled, and only the listed entities are decoded.
TEST(DescriptionCleaning, TableInOrder) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"a,b", "a，b"},
      {"x\r\ny", "xy"},
      {"x\ny", "xy"},
      {"x\ry", "x\ry"},  // a lone CR stays
      {"say \"hi\"", "say \"\"hi\"\""},
      {"&quot;", "\"\"\"\""},  // two quotes, then doubled again
      {"&lt;p&gt;", "<p>"},
      {"&amp;nbsp;&amp;ldquo;&amp;rdquo;&amp;hellip;&amp;mdash;", " “”…—"},
      {"&amp;lt;&amp;quot;", "&amp;lt;&amp;quot;"},  // no other entity is touched
      {"<IMG src=\"http://h/a.jpg\">,\r\n", "<IMG src=\"\"http://h/a.jpg\"\">，"},
      {"", ""},
  };
  // Streaming c.in names the input of a failing case.
  for (const auto& c : cases) EXPECT_EQ(cleanDescription(c.in), c.out) << c.in;
}

TEST(DescriptionNames, FolderPictureAndAddresses) {
  // Slash, backslash, dot, space, colon and percent are dropped, while CJK characters and digits
  // are kept.
  EXPECT_EQ(descriptionFolderName("A/B.C 1:2%"), "ABC12");
  EXPECT_EQ(descriptionFolderName("a\\b..c"), "abc");
  EXPECT_EQ(descriptionFolderName("连衣裙 2013"), "连衣裙2013");

  // The name is a 16-hex-digit value computed from the reference, then a dot and the extension
  // exactly as passed, so ".JPG" yields a double dot with its case kept.
  EXPECT_EQ(descriptionPictureName("img.taobao.com/a.jpg", "jpg"), "30537563d7600886.jpg");
  EXPECT_EQ(descriptionPictureName("img.taobao.com/a.jpg", ".JPG"), "30537563d7600886..JPG");
  // The name is computed from the reference as written, "&amp;" and all.
  EXPECT_EQ(descriptionPictureName("img.china.com/图片/a&amp;b.jpg", "png"),
            "5e0a95ceb6d9c96f.png");

  const struct {
    const char* ref;
    const char* sniff;
    const char* save;
  } cases[] = {
      {"h/a.jpg", "http://h/a.jpg", "http://h/a.jpg"},
      {"h/a.jpg?x=1&amp;y=2", "http://h/a.jpg?x=1&y=2", "http://h/a.jpg?x=1&y=2"},
      // Chinese characters are encoded in GBK and "&amp;" is then kept.
      {"img.china.com/图片/a&amp;b.jpg", "http://img.china.com/图片/a&b.jpg",
       "http://img.china.com/%CD%BC%C6%AC/a&amp;b.jpg"},
      // Only U+4E00-U+9FA5 are encoded: a full-width comma alone is not.
      {"h/a，b.jpg", "http://h/a，b.jpg", "http://h/a，b.jpg"},
      {"h/图，.jpg", "http://h/图，.jpg", "http://h/%CD%BC，.jpg"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(descriptionSniffAddress(c.ref), c.sniff) << c.ref;
    EXPECT_EQ(descriptionSaveAddress(c.ref), c.save) << c.ref;
  }

  // The quote becomes %22 because a raw quote would end the doubled-quote attribute value the
  // reference is written into.
  EXPECT_EQ(localPictureReference("/tmp/p/a.jpg"), "file:///tmp/p/a.jpg");
  EXPECT_EQ(localPictureReference("/tmp/x\"y/a.jpg"), "file:///tmp/x%22y/a.jpg");
}

TEST(DescriptionNames, FolderNameIsAlwaysOneValidName) {
  // Control characters go; a name longer than the file system takes is cut at a character.
  EXPECT_EQ(descriptionFolderName("a\tb\r\nc\x7F\x01"
                                  "d"),
            "abcd");
  // 100 three-byte characters make 300 bytes, over the 255-byte cap.
  std::string hundred;
  for (int i = 0; i < 100; ++i) hundred += "裙";
  const struct {
    std::string subject;
    size_t bytes;
  } cases[] = {
      {hundred, 255},        // 85 characters of 3 bytes
      {"a" + hundred, 253},  // 1 + 84 characters: the 85th would cross 255
      {"ab" + hundred, 254},
      {std::string(300, 'x'), 255},
  };
  // Each name must be within the cap, be valid UTF-8 and be a prefix of the subject, so these
  // inputs are only cut, never altered.
  for (const auto& c : cases) {
    const std::string name = descriptionFolderName(c.subject);
    EXPECT_EQ(name.size(), c.bytes) << c.subject;
    EXPECT_TRUE(isValidUtf8(name)) << c.subject;
    EXPECT_EQ(c.subject.substr(0, name.size()), name);
  }
}

// A match is replaced only when followed by a quote, apostrophe, closing parenthesis, whitespace,
// '>' or the end of the text. A following ".", letter or "?" leaves it. The capitals case shows
// matching ignores case.
TEST(DescriptionNames, ReplacesOnlyWholeReferences) {
  const struct {
    const char* text;
    const char* out;
  } cases[] = {
      {"<img src=\"\"http://h/a.jpg\"\">", "<img src=\"\"L\"\">"},
      {"<img src=\"\"http://h/a.jpg.png\"\">", "<img src=\"\"http://h/a.jpg.png\"\">"},
      {"url('http://H/A.JPG') (http://h/a.jpg) http://h/a.jpg>x", "url('L') (L) L>x"},
      {"http://h/a.jpg http://h/a.jpg\thttp://h/a.jpg\r", "L L\tL\r"},
      {"http://h/a.jpg", "L"},
      {"http://h/a.jpgx http://h/a.jpg", "http://h/a.jpgx L"},
      {"http://h/a.jpg?x=1", "http://h/a.jpg?x=1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(replaceWholeReference(c.text, "http://h/a.jpg", "L"), c.out) << c.text;
  }
}

// folder() is "S1" because run passes the subject "S 1", which descriptionFolderName strips to
// "S1".
struct Fixture {
  test::TempDir dir;
  FakeItem item{dir.path()};
  Settings settings;
  RegexMatcher matcher;
  std::string folder() const { return dir.path() + "/S1"; }

  Fixture() {
    settings.downloadDescImages = true;
    // Mode 3 (retry) is the default here. Tests that need delete or keep set 2 or 1 after
    // construction.
    settings.imageFailureMode = 3;
  }
  // The background flag picks the pattern and the pass flag together, so the two never disagree.
  std::string run(const std::string& raw, bool background = false) {
    std::string d = cleanDescription(raw);
    runDescriptionPass(item.context, settings, "S 1", matcher,
                       background ? kDescriptionBackgroundPattern : kDescriptionImagePattern,
                       background, d);
    return d;
  }
};

// Two pictures on different hosts, each downloaded once. Log lines count matches as 1/2 and 2/2,
// with worker 2 and item 3 of 7 from FakeItem's context.
TEST(DescriptionPass, LocalisesEveryPictureOnce) {
  Fixture f;
  f.item.served = {{"http://img.taobao.com/a.jpg", {kJpeg}},
                   {"http://cbu01.alicdn.com/b.png", {kPng}}};
  const std::string d = f.run(
      "<p><IMG src=\"http://img.taobao.com/a.jpg\" /><img alt=\"x\" "
      "src=\"http://cbu01.alicdn.com/b.png\"></p>");
  const std::string a = f.folder() + "/30537563d7600886.jpg";
  const std::string b = f.folder() + "/a847d10a4e2a478f.png";
  EXPECT_EQ(d, "<p><IMG src=\"\"file://" + a + "\"\" /><img alt=\"\"x\"\" src=\"\"file://" + b +
                   "\"\"></p>");
  EXPECT_EQ(f.item.written.at(a), kJpeg);
  EXPECT_EQ(f.item.written.at(b), kPng);
  // The sniff download is the save download when the addresses agree.
  EXPECT_EQ(f.item.requested.size(), 2u);
  // logTails drops everything before " 线程：", so only the tail of each line is compared.
  EXPECT_EQ(f.item.logTails(),
            (std::vector<std::string>{" 线程：2  正在下载第:3/7 个宝贝 描述图片 1/2\r\n",
                                      " 线程：2  正在下载第:3/7 个宝贝 描述图片 2/2\r\n"}));
}

// For the address with Chinese characters, the sniff request returns kPng, which names the file
// .png. The save request returns kJpeg, which is what gets written.
TEST(DescriptionPass, BackgroundPassAndChineseAddress) {
  Fixture f;
  f.item.served = {{"http://img.china.alibaba.com/bg.gif", {kGif}},
                   {"http://img.china.com/%CD%BC%C6%AC/a&amp;b.jpg", {kJpeg}},
                   {"http://img.china.com/图片/a&b.jpg", {kPng}}};
  const std::string d = f.run(
      "<td background=\"http://img.china.alibaba.com/bg.gif\"><table "
      "background=\"http://img.china.com/图片/a&amp;b.jpg\">",
      true);
  // The kind comes from the sniff address, the bytes from the save address.
  const std::string bg = f.folder() + "/e971ae414162df55.gif";
  const std::string cn = f.folder() + "/5e0a95ceb6d9c96f.png";
  EXPECT_EQ(
      d, "<td background=\"\"file://" + bg + "\"\"><table background=\"\"file://" + cn + "\"\">");
  EXPECT_EQ(f.item.written.at(cn), kJpeg);
  // The order shows each picture's sniff request before its save request, and the gif needs only
  // one request because its two addresses agree.
  EXPECT_EQ(f.item.requested,
            (std::vector<std::string>{"http://img.china.alibaba.com/bg.gif",
                                      "http://img.china.com/图片/a&b.jpg",
                                      "http://img.china.com/%CD%BC%C6%AC/a&amp;b.jpg"}));
}

TEST(DescriptionPass, BareSchemeIsLeftAlone) {
  Fixture f;
  f.settings.imageFailureMode = 2;
  f.item.served = {{"http://h/a.jpg", {kJpeg}}};
  const std::string d = f.run("<img src=\"http://\"><img src=\"http://h/a.jpg\">");
  EXPECT_EQ(d, "<img src=\"\"http://\"\"><img src=\"\"file://" + f.folder() + "/" +
                   descriptionPictureName("h/a.jpg", "jpg") + "\"\">");
  EXPECT_EQ(f.item.requested, std::vector<std::string>{"http://h/a.jpg"});
}

TEST(DescriptionPass, SamePictureTwice) {
  Fixture f;
  f.item.served = {{"http://h/a.jpg", {kJpeg}}};
  const std::string d = f.run("<img src=\"http://h/a.jpg\"><IMG src=\"http://h/a.jpg\">");
  const std::string local = "file://" + f.folder() + "/" + descriptionPictureName("h/a.jpg", "jpg");
  // The first match localises both references; the second is not fetched again.
  EXPECT_EQ(d, "<img src=\"\"" + local + "\"\"><IMG src=\"\"" + local + "\"\">");
  EXPECT_EQ(f.item.requested.size(), 1u);
  EXPECT_EQ(f.item.written.size(), 1u);
  // The second match still logs 2/2 although nothing is requested for it.
  EXPECT_EQ(f.item.logTails(),
            (std::vector<std::string>{" 线程：2  正在下载第:3/7 个宝贝 描述图片 1/2\r\n",
                                      " 线程：2  正在下载第:3/7 个宝贝 描述图片 2/2\r\n"}));
}

TEST(DescriptionPass, AnAddressThatStartsAnotherLeavesItAlone) {
  // Localising a.jpg must not rewrite the start of a.jpg.png, and removing a failed a.jpg must
  // not cut it either.
  for (bool firstFails : {false, true}) {
    SCOPED_TRACE(firstFails);
    Fixture f;
    f.settings.imageFailureMode = 2;
    f.item.served = {{"http://h/a.jpg.png", {kPng}}};
    // Without this entry a.jpg gets a 404 and mode 2 empties its src. The whole-reference rule
    // keeps a.jpg.png intact either way.
    if (!firstFails) f.item.served["http://h/a.jpg"] = {kJpeg};
    const std::string d = f.run("<img src=\"http://h/a.jpg\"><img src=\"http://h/a.jpg.png\">");
    const std::string second =
        "file://" + f.folder() + "/" + descriptionPictureName("h/a.jpg.png", "png");
    const std::string first =
        firstFails ? "" : "file://" + f.folder() + "/" + descriptionPictureName("h/a.jpg", "jpg");
    EXPECT_EQ(d, "<img src=\"\"" + first + "\"\"><img src=\"\"" + second + "\"\">");
  }
}

TEST(DescriptionPass, OneDownloadWhenBothAddressesAreTheSameRequest) {
  // The sniff address holds the character, the save address its GBK percent form: both go out
  // as "http://h/%CD%BC.jpg".
  Fixture f;
  f.item.served = {{"http://h/图.jpg", {kJpeg}}, {"http://h/%CD%BC.jpg", {kJpeg}}};
  const std::string d = f.run("<img src=\"http://h/图.jpg\">");
  // FakeItem serves both forms, so a second request would appear here. Only the sniff form is
  // sent.
  EXPECT_EQ(f.item.requested, std::vector<std::string>{"http://h/图.jpg"});
  EXPECT_EQ(f.item.written.size(), 1u);
  EXPECT_EQ(d, "<img src=\"\"file://" + f.folder() + "/" +
                   descriptionPictureName("h/图.jpg", "jpg") + "\"\">");
}

// responses are returned in turn for each request to the one address. localised and removed pick
// the expected text, and neither set means the text stays as cleaned. downloads is the expected
// request count.
struct FailureCase {
  const char* label;
  int mode;
  bool background;
  std::vector<std::string> responses;  // of the one picture address, in turn
  bool localised;
  bool removed;
  size_t downloads;
  std::vector<std::string> failureLines;  // after the download line
};

TEST(DescriptionPass, FailureModes) {
  // Every failure line shares this prefix, and the suffix names the action and the match count
  // 1/1.
  const std::string counter = " 线程：2  第:3/7 个宝贝 描述图片 字节集为0 ";
  // Mode 1 keeps the remote reference, mode 2 deletes it after one empty response, and mode 3
  // retries once and deletes after a second failure. Only the background pass logs the final
  // failure line, and the unknown mode 7 acts like keep.
  const FailureCase cases[] = {
      {"keep", 1, false, {""}, false, false, 1, {}},
      {"delete", 2, false, {""}, false, true, 1, {counter + "已经删除 1/1\r\n"}},
      {"retry succeeds", 3, false, {"", kJpeg}, true, false, 2, {counter + "正在重新下载 1/1\r\n"}},
      {"retry fails, image pass",
       3,
       false,
       {"", ""},
       false,
       true,
       2,
       {counter + "正在重新下载 1/1\r\n"}},
      {"retry fails, background pass",
       3,
       true,
       {"", ""},
       false,
       true,
       2,
       {counter + "正在重新下载 1/1\r\n", counter + "重新下载失败===已经删除图片 1/1\r\n"}},
      {"unknown mode", 7, false, {""}, false, false, 1, {}},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.label);
    Fixture f;
    f.settings.imageFailureMode = c.mode;
    f.item.served = {{"http://h/a.jpg", c.responses}};
    const std::string raw =
        c.background ? "<td background=\"http://h/a.jpg\">" : "<img src=\"http://h/a.jpg\">";
    const std::string d = f.run(raw, c.background);
    const std::string attribute = c.background ? "<td background=\"\"" : "<img src=\"\"";
    if (c.localised) {
      // After a successful retry, the expected name is built with ".JPG" rather than the "jpg"
      // used for first-try saves.
      EXPECT_EQ(d, attribute + "file://" + f.folder() + "/" +
                       descriptionPictureName("h/a.jpg", ".JPG") + "\"\">");
      EXPECT_EQ(f.item.written.size(), 1u);
    } else if (c.removed) {
      EXPECT_EQ(d, attribute + "\"\">");
      EXPECT_TRUE(f.item.written.empty());
    } else {
      EXPECT_EQ(d, cleanDescription(raw));
      EXPECT_TRUE(f.item.written.empty());
    }
    EXPECT_EQ(f.item.requested.size(), c.downloads);
    std::vector<std::string> tails = f.item.logTails();
    // The assert stops the case before erase on an empty log. The first tail is the download line,
    // so only the failure lines are compared.
    ASSERT_FALSE(tails.empty());
    tails.erase(tails.begin());
    EXPECT_EQ(tails, c.failureLines);
  }
}

TEST(DescriptionPass, TaobaoOnly) {
  Fixture f;
  f.settings.taobaoImagesOnly = true;
  f.settings.imageFailureMode = 2;
  // Only the first address is served. The capitalised one fails the host check and is never
  // requested, so two requests are made in all. The third gets a 404, and mode 2 empties its src.
  f.item.served = {{"http://img.taobao.com/a.jpg", {kJpeg}}};
  const std::string d = f.run(
      "<img src=\"http://img.taobao.com/a.jpg\"><img src=\"http://IMG.TAOBAO.COM/b.jpg\">"
      "<img src=\"http://img01.taobaocdn.com/gone.jpg\">");
  // The test is case-sensitive: the address in capitals is skipped and stays remote. A failed
  // Taobao picture follows the failure mode instead of becoming an empty file.
  EXPECT_EQ(d, "<img src=\"\"file://" + f.folder() +
                   "/30537563d7600886.jpg\"\">"
                   "<img src=\"\"http://IMG.TAOBAO.COM/b.jpg\"\"><img src=\"\"\"\">");
  EXPECT_EQ(f.item.written.size(), 1u);
  EXPECT_EQ(f.item.requested.size(), 2u);
  EXPECT_EQ(f.item.logTails(),
            (std::vector<std::string>{
                " 线程：2  正在下载第:3/7 个宝贝 描述图片 1/3\r\n",
                " 线程：2  正在下载第:3/7 个宝贝 描述图片 2/3  非淘宝空间图片 已跳过\r\n",
                " 线程：2  正在下载第:3/7 个宝贝 描述图片 3/3\r\n",
                " 线程：2  第:3/7 个宝贝 描述图片 字节集为0 已经删除 3/3\r\n"}));
}

// Wraps the details in CDATA inside the response elements ProcessDescription reads. The subject
// "S" here differs from record.subject "S 1", and the expected folder S1 shows the folder comes
// from the record.
std::string answerWithDetails(const std::string& details) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rsp><Responses><Response><Result><result>"
         "<toReturn><subject>S</subject><details><![CDATA[" +
         details + "]]></details></toReturn></result></Result></Response></Responses></rsp>";
}

// With downloads off, cleaning still turns the comma full-width and drops the CRLF. Only the start
// and success log lines appear.
TEST(ProcessDescription, CleansAndOnlyDownloadsWhenAsked) {
  for (bool download : {false, true}) {
    SCOPED_TRACE(download);
    Fixture f;
    f.settings.downloadDescImages = download;
    f.item.served = {{"http://h/a.jpg", {kJpeg}}};
    XmlDocument document;
    ASSERT_TRUE(document.Load(answerWithDetails("<p>a,b\r\n<img src=\"http://h/a.jpg\"></p>")));
    OfferRecord record;
    record.subject = "S 1";
    ProcessDescription(f.item.context, f.settings, f.matcher, record, document);
    // Guards the two indexed reads that follow.
    ASSERT_GE(f.item.log.size(), 2u);
    EXPECT_NE(f.item.log[0].find("线程：2  开始获取 第：3/7  个宝贝   描述信息！\r\n"),
              std::string::npos);
    EXPECT_NE(f.item.log[1].find("线程：2  成功获取 第：3/7  个宝贝   描述信息！\r\n"),
              std::string::npos);
    if (download) {
      EXPECT_EQ(record.details, "<p>a，b<img src=\"\"file://" + f.folder() + "/" +
                                    descriptionPictureName("h/a.jpg", "jpg") + "\"\"></p>");
    } else {
      EXPECT_EQ(record.details, "<p>a，b<img src=\"\"http://h/a.jpg\"\"></p>");
      EXPECT_TRUE(f.item.requested.empty());
      EXPECT_EQ(f.item.log.size(), 2u);
    }
  }
}

// A picture named by an image and as a background, and one that failed: each address of the
// offer is asked for once, over both passes.
TEST(ProcessDescription, EachAddressIsFetchedOncePerOffer) {
  // Mode 1 leaves gone.jpg remote. a.jpg is localised in both the image and the background pass
  // from one request, and gone.jpg is requested once despite two references.
  Fixture f;
  f.settings.imageFailureMode = 1;
  f.item.served = {{"http://h/a.jpg", {kJpeg}}};
  XmlDocument document;
  ASSERT_TRUE(document.Load(answerWithDetails(
      "<img src=\"http://h/a.jpg\"><img src=\"http://h/gone.jpg\"><img src=\"http://h/gone.jpg\">"
      "<table background=\"http://h/a.jpg\"></table>")));
  OfferRecord record;
  record.subject = "S 1";
  ProcessDescription(f.item.context, f.settings, f.matcher, record, document);
  EXPECT_EQ(f.item.requested,
            (std::vector<std::string>{"http://h/a.jpg", "http://h/gone.jpg"}));
  const std::string local = "file://" + f.folder() + "/" + descriptionPictureName("h/a.jpg", "jpg");
  EXPECT_EQ(record.details, "<img src=\"\"" + local +
                                "\"\"><img src=\"\"http://h/gone.jpg\"\"><img src=\"\"http://h/gone.jpg\"\">"
                                "<table background=\"\"" + local + "\"\"></table>");
  // The offer's folder is made once for both passes.
  EXPECT_EQ(f.item.foldersMade, 1);
}

TEST(ProcessDescription, StopEndsThePassAtOnce) {
  Fixture f;
  f.item.served = {{"http://h/a.jpg", {kJpeg}}, {"http://h/b.jpg", {kJpeg}}};
  // proceed answers false before the first match, so nothing is requested or written and the
  // cleaned text comes back unchanged.
  f.item.context.proceed = [] { return false; };
  const std::string d = f.run("<img src=\"http://h/a.jpg\"><img src=\"http://h/b.jpg\">");
  EXPECT_TRUE(f.item.requested.empty());
  EXPECT_TRUE(f.item.written.empty());
  EXPECT_EQ(d, cleanDescription("<img src=\"http://h/a.jpg\"><img src=\"http://h/b.jpg\">"));
}

}  // namespace
}  // namespace tessavo
