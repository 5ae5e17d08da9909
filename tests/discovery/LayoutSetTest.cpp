/*
 * Tests how layout sets are read from JSON. The built-in file is parsed with the flag set to true
 * and must give the same names, in the same order, as the cached builtInLayouts(). User files are
 * parsed with the flag set to false; each bad file must be rejected with a field path and a reason
 * that starts with the expected text. loadLayouts merges a user file into the built-ins: a layout
 * with an existing name takes that layout's place, and a new name is added after them. A missing,
 * broken or unreadable user file leaves the built-in object and, except when the file is missing,
 * reports a message.
 */
#include "discovery/LayoutSet.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "discovery/PageLayouts.h"
#include "discovery/PageText.h"
#include "support/TempDir.h"
#include "text/FileIO.h"

namespace tessavo {
namespace {

using test::TempDir;

// Collects layout names in set order, so each comparison checks order as well as membership.
std::vector<std::string> names(const LayoutSet& set) {
  std::vector<std::string> out;
  for (const LayoutRule& rule : set.layouts) out.push_back(rule.name);
  return out;
}

TEST(LayoutSetTest, BuiltInFileHoldsTheSevenLayoutsInOrder) {
  LayoutSet set;
  LayoutError error;
  // The flag is true here, which lets the built-in file set offerCount; a user file that sets it
  // is rejected with "only the built-in layouts set it".
  ASSERT_TRUE(parseLayoutSet(builtInLayoutsJson(), true, set, error))
      << error.field << ": " << error.reason;
  EXPECT_EQ(names(set), (std::vector<std::string>{"普通", "旺铺", "店铺街", "新天猫", "新搜索",
                                                  "搜索2019", "搜索2025"}));
  // A fresh parse and the cached built-in set must list the same names in the same order.
  EXPECT_EQ(names(*builtInLayouts()), names(set));
  // The built-in file holds five page-count rules, and the third one takes the last number.
  ASSERT_EQ(set.pageCounts.size(), 5u);
  EXPECT_TRUE(set.pageCounts[2].lastNumber);
  // Only the 2019 search design asks for its pages by another parameter.
  for (const LayoutRule& rule : set.layouts) {
    EXPECT_EQ(rule.pageAddress, rule.name == "搜索2019" ? "{address}&beginPage={page}" : "")
        << rule.name;
  }
  EXPECT_EQ(set.offerCount.start, "offer-count\">");
}

// A user file that is wrong in one place: the field and the reason are named.
TEST(LayoutSetTest, BrokenUserFilesNameTheFieldAndReason) {
  // This is a complete layout object without its closing brace, so a case can add one field and
  // then close it. Title comes from group 2 and link from group 1, which satisfies the "{link}
  // needs a link group" check.
  const std::string good =
      R"j({"name": "mine", "items": "<li><a href=\"(.*?)\">(.*?)</a>", "title": 2, "link": 1,
          "id": 1, "idRule": "offerPath", "url": "{link}")j";
  // An empty field marks an error about the whole file rather than one entry, such as text that is
  // not JSON or is not an object.
  struct Case {
    std::string json;
    const char* field;
    const char* reason;  // the start of the reason
  };
  // The duplicate-name case reports the second entry, layouts[1].name, so the first entry with
  // that name is kept as valid.
  const Case cases[] = {
      {"{\"layouts\": [", "", "not JSON: parse error at line 1, column 14"},
      {"[]", "", "must be a JSON object"},
      {R"j({"layout": []})j", "layout", "unknown field"},
      {R"j({"offerCount": {"start": "a", "end": "b"}})j", "offerCount",
       "only the built-in layouts set it"},
      {R"j({"layouts": {}})j", "layouts", "must be a list"},
      {R"j({"layouts": [)j" + good + R"j(, "colour": 1}]})j", "layouts[0].colour", "unknown field"},
      {R"j({"layouts": [{"items": "(a)", "title": 1, "id": 1, "idRule": "whole", "url": "x"}]})j",
       "layouts[0].name", "missing"},
      {R"j({"layouts": [{"name": "x", "items": "(a", "title": 1, "id": 1, "idRule": "whole",
          "url": "x"}]})j",
       "layouts[0].items", "bad pattern: missing closing parenthesis at offset 2"},
      {R"j({"layouts": [{"name": "x", "items": "(a)", "title": 2, "id": 1, "idRule": "whole",
          "url": "x"}]})j",
       "layouts[0].title", "group 2 is not in layouts[0].items (it has 1)"},
      {R"j({"layouts": [{"name": "x", "items": "(a)", "title": "1", "id": 1, "idRule": "whole",
          "url": "x"}]})j",
       "layouts[0].title", "must be a whole number"},
      {R"j({"layouts": [{"name": "x", "items": "(a)", "title": 1, "id": 1, "idRule": "digits",
          "url": "x"}]})j",
       "layouts[0].idRule", "must be whole, beforeAmpersand, offerPath or pairedList"},
      {R"j({"layouts": [{"name": "x", "items": "(a)", "title": 1, "id": 1, "idRule": "whole",
          "url": "http://{host}/{id}"}]})j",
       "layouts[0].url", "unknown placeholder {host}"},
      {R"j({"layouts": [{"name": "x", "items": "(a)", "title": 1, "id": 1, "idRule": "whole",
          "url": "{link}"}]})j",
       "layouts[0].url", "{link} needs a link group"},
      {R"j({"layouts": [{"name": "x", "items": "(a)", "title": 1, "idRule": "pairedList",
          "url": "{id}", "idSeparator": ","}]})j",
       "layouts[0].idList", "missing"},
      {R"j({"layouts": [{"name": "x", "items": "(a)", "title": 1, "idRule": "pairedList",
          "idList": "ids=\\w+", "idSeparator": ",", "url": "{id}"}]})j",
       "layouts[0].idList", "needs a group holding the id list"},
      {R"j({"layouts": [{"name": "x", "items": "(a)", "title": 1, "id": 1, "idRule": "whole",
          "url": "{id}", "prices": "<b>(.*?)</b>", "priceFrom": "row"}]})j",
       "layouts[0].priceFrom", "must be position or item"},
      {R"j({"layouts": [{"name": "x", "items": "(a)", "title": 1, "id": 1, "idRule": "whole",
          "url": "{id}", "prices": "<b>.*?</b>"}]})j",
       "layouts[0].prices", "needs a group holding the price"},
      {R"j({"layouts": [)j" + good + "}, " + good + "}]}", "layouts[1].name",
       "\"mine\" is named twice"},
      {R"j({"pageCounts": [{"start": "<i>", "end": "</i>", "take": "first"}]})j",
       "pageCounts[0].take", "must be \"text\" or \"lastNumber\""},
      {R"j({"layouts": [)j" + good + R"j(, "titleRule": "plain"}]})j", "layouts[0].titleRule",
       "must be asIs or text"},
      {R"j({"layouts": [)j" + good + R"j(, "pageAddress": "{address}&page=2"}]})j",
       "layouts[0].pageAddress", "needs {page}"},
      {R"j({"layouts": [)j" + good + R"j(, "pageAddress": "{link}&p={page}"}]})j",
       "layouts[0].pageAddress", "unknown placeholder {link}"},
      {R"j({"layouts": [)j" + good + R"j(, "pageAddress": "{address}&p={page"}]})j",
       "layouts[0].pageAddress", "a \"{\" without its \"}\""},
  };
  for (const Case& c : cases) {
    LayoutSet set;
    LayoutError error;
    EXPECT_FALSE(parseLayoutSet(c.json, false, set, error)) << c.json;
    EXPECT_EQ(error.field, c.field) << c.json;
    // rfind(reason, 0) == 0 checks that the reason starts with the expected text, so the parser
    // may add detail after it.
    EXPECT_EQ(error.reason.rfind(c.reason, 0), 0u) << c.json << "\n" << error.reason;
  }
  LayoutSet set;
  LayoutError error;
  // The unchanged good layout parses, so each failure above comes only from the one field that
  // case changes.
  EXPECT_TRUE(parseLayoutSet(R"j({"layouts": [)j" + good + "}]}", false, set, error))
      << error.field << ": " << error.reason;
}

TEST(LayoutSetTest, UserFileReplacesByNameAndAddsAfterTheBuiltIns) {
  TempDir home;
  std::filesystem::create_directories(home.file("options"));
  std::string error;
  // "店铺街" read with a price in yuan after "￥" instead, and a design of the user's own.
  ASSERT_TRUE(writeFileAtomic(userLayoutsPath(home.path()), R"j({
    "pageCounts": [{"start": "<i class=\"pages\">", "end": "</i>"}],
    "layouts": [
      {"name": "店铺街", "items": "<a title=\"(.*?)\"  href=\".*?id=(.*?)\" target=\"_blank\">",
       "title": 1, "id": 2, "idRule": "whole", "url": "https://{taobaoItemHost}/i{id}.htm",
       "prices": "<strong>(.*?) 元</strong>"},
      {"name": "自定义", "items": "<li data-id=\"(\\d+)\">(.*?)</li>", "title": 2, "id": 1,
       "idRule": "whole", "url": "https://{offerDetailHost}/offer/{id}.html"}
    ]})j",
                              error))
      << error;
  std::string message;
  // Success leaves the message empty and returns a pointer to the merged set.
  const auto set = loadLayouts(home.path(), message);
  EXPECT_EQ(message, "");
  // 店铺街 keeps its third place while 自定义 goes last, which shows replacement by name in place and
  // appending of new names.
  EXPECT_EQ(names(*set), (std::vector<std::string>{"普通", "旺铺", "店铺街", "新天猫", "新搜索",
                                                   "搜索2019", "搜索2025", "自定义"}));
  // Six rules: the five built-in ones plus the user's one, which is appended rather than replacing
  // them.
  EXPECT_EQ(set->pageCounts.size(), 6u);

  // The reader is built over the loaded set instead of the default built-ins, so the user's rules
  // take effect.
  PageLayoutReader reader(set);
  const std::string street = decodePageText("", test::readTestData("discovery/layout_c.html"));
  const PageRows replaced = reader.read(textBeforePager(street), "item.example.test");
  ASSERT_EQ(replaced.rows.size(), 2u);
  EXPECT_EQ(replaced.rows[0].url, "https://item.example.test/i4001.htm");
  // The expected address below uses detail.1688.com even though the host argument is "h".
  const PageRows own = reader.read("<ul><li data-id=\"77\">自己的宝贝</li></ul>", "h");
  EXPECT_EQ(own.layoutName, "自定义");
  ASSERT_EQ(own.rows.size(), 1u);
  // The price is empty because this user layout has no prices pattern.
  EXPECT_EQ(own.rows[0],
            (ItemEntry{"自己的宝贝", "", "https://detail.1688.com/offer/77.html", "77"}));
}

TEST(LayoutSetTest, BrokenOrMissingUserFileLeavesTheBuiltIns) {
  TempDir home;
  std::string message;
  // The pointers are compared: with no file, the very same built-in object comes back.
  EXPECT_EQ(loadLayouts(home.path(), message), builtInLayouts());  // no file: no message
  EXPECT_EQ(message, "");

  std::filesystem::create_directories(home.file("options"));
  std::string error;
  ASSERT_TRUE(writeFileAtomic(userLayoutsPath(home.path()),
                              R"j({"layouts": [{"name": "x", "items": "[a", "title": 1}]})j",
                              error));
  // A broken pattern falls back to the built-ins and reports the path, the field and the pattern
  // error, in that order.
  EXPECT_EQ(loadLayouts(home.path(), message), builtInLayouts());
  EXPECT_EQ(message, userLayoutsPath(home.path()) +
                         ": layouts[0].items: bad pattern: missing terminating ] for character "
                         "class at offset 2");

  std::filesystem::remove(userLayoutsPath(home.path()));
  // A directory at the file's path makes reading fail, and that failure's text follows the path in
  // the message.
  std::filesystem::create_directories(userLayoutsPath(home.path()));  // a folder in its place
  EXPECT_EQ(loadLayouts(home.path(), message), builtInLayouts());
  EXPECT_EQ(message, userLayoutsPath(home.path()) + ": Is a directory");
}

}  // namespace
}  // namespace tessavo
