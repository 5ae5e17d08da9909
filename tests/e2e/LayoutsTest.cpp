// tessavo-cli layouts --check / --test, and add reading with a user's options/layouts.json: one
// that replaces a built-in layout, and one that is broken (said, set aside, nothing stops).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Catalogue.h"
#include "itemlist/ListFile.h"
#include "support/RunCli.h"
#include "support/Sandbox.h"
#include "support/TempDir.h"
#include "text/Codepage.h"
#include "text/FileIO.h"

namespace tessavo {
namespace {

using sandbox::Catalogue;
using sandbox::ListLayout;
using test::CliResult;
using test::runCli;
using test::TempDir;

// Reads the "旺铺" design as the built-in layout does, but links rows to the offer-detail host.
constexpr const char* kReplaceWangpu = R"j({
  "layouts": [
    {"name": "旺铺",
     "items": "<a class=\"item-name\" href=\".*?id=(.*?)\" target=\"_blank\">(.*?)</a>",
     "title": 2, "id": 1, "idRule": "whole",
     "url": "https://{offerDetailHost}/offer/{id}.html",
     "prices": "<span class=\"c-price\">(.*?)</span>"}
  ]
})j";

// Builds the path of a saved page under the discovery folder of TESSAVO_TESTDATA_DIR; for example
// "search_2019_page2.html" becomes that folder plus "/discovery/search_2019_page2.html".
std::string dataFile(const std::string& name) {
  return std::string(TESSAVO_TESTDATA_DIR) + "/discovery/" + name;
}

// Creates the parent folders first, so a path such as options/layouts.json can be written inside a
// fresh TempDir. An ASSERT failure here returns only from this helper, and the calling test
// carries on.
void writeText(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::string error;
  ASSERT_TRUE(writeFileAtomic(path, text, error)) << error;
}

// Splits output at each '\n' and drops the newline, so "a\nb\n" gives {"a", "b"} with no empty
// last entry. Text with no final newline still keeps its last piece, because substr with npos
// takes the rest.
std::vector<std::string> outputLines(const std::string& out) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < out.size()) {
    const size_t end = out.find('\n', pos);
    lines.push_back(out.substr(pos, end - pos));
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return lines;
}

// Each of the three files has its own outcome. A valid file is summarised, with exit status 0. A
// broken file is reported by the path of the bad field, with status 1. In bad.json, title names
// group 3 while "(a)" has only 1 group. A missing file argument exits with 2.
TEST(LayoutsCommand, CheckNamesTheFieldOfABrokenFile) {
  TempDir dir;
  writeText(dir.file("good.json"), kReplaceWangpu);
  writeText(dir.file("bad.json"),
            R"j({"layouts": [{"name": "x", "items": "(a)", "title": 3, "id": 1,
                "idRule": "whole", "url": "{id}"}]})j");
  writeText(dir.file("notjson.json"), "layouts = 1");

  const CliResult good = runCli({"layouts", "--check", dir.file("good.json")}, dir.path());
  EXPECT_EQ(good.status, 0) << good.err;
  EXPECT_EQ(good.out, dir.file("good.json") +
                          ": ok, 1 layout(s), 0 page-count marker(s)\n  旺铺: replaces the "
                          "built-in layout\n");

  const CliResult bad = runCli({"layouts", "--check", dir.file("bad.json")}, dir.path());
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, dir.file("bad.json") +
                         ": layouts[0].title: group 3 is not in layouts[0].items (it has 1)\n");
  const CliResult notJson = runCli({"layouts", "--check", dir.file("notjson.json")}, dir.path());
  EXPECT_EQ(notJson.status, 1);
  // Uses rfind at position 0 as a prefix test, so only the start of the parser's message is
  // pinned.
  EXPECT_EQ(notJson.err.rfind(dir.file("notjson.json") + ": not JSON: parse error at line 1", 0),
            0u)
      << notJson.err;
  const CliResult missing = runCli({"layouts", "--check", dir.file("none.json")}, dir.path());
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, dir.file("none.json") + ": No such file or directory\n");
  EXPECT_EQ(runCli({"layouts", "--check"}, dir.path()).status, 2);
  EXPECT_EQ(runCli({"layouts"}, dir.path()).status, 2);
}

// Each case checks the status, the leading lines and the total line count. The total is the header
// lines plus one line per row. For example, page1 has layout, pages and rows (3 lines) plus 10
// rows, so 3 + 10.
TEST(LayoutsCommand, TestShowsTheMatchingLayoutAndItsRows) {
  TempDir dir;
  writeText(dir.file("none.json"), "{}");
  writeText(dir.file("wangpu.json"), kReplaceWangpu);
  struct Case {
    std::string file;
    std::string page;
    int status;
    std::vector<std::string> head;  // the first lines of the output
    size_t lineCount;
  };
  // "none.json" holds "{}", so it adds no layout and only the built-ins match. Row lines are
  // title||id||price||url, and the 2025 row has an empty price field.
  const std::vector<Case> cases = {
      {"none.json",
       "search_current_page1.html",
       0,
       {"layout: 新搜索", "pages: 2", "rows: 10",
        "加厚保温杯 304不锈钢||62000001100||10.00||https://detail.1688.com/offer/"
        "62000001100.html"},
       3 + 10},
      {"none.json",
       "search_current_ids_short.html",
       0,
       {"layout: 新搜索", "pages: 2", "rows: 0 (5 items but 4 ids in the id list: no pairing)"},
       3},
      {"none.json",
       "search_current_ids_long.html",
       0,
       {"layout: 新搜索", "pages: 2", "rows: 0 (5 items but 6 ids in the id list: no pairing)"},
       3},
      // The 2019 search design names its own page address; the current one has no page count.
      {"none.json",
       "search_2019_page2.html",
       0,
       {"layout: 搜索2019", "pages: 2", "page address from page 2 on: {address}&beginPage={page}",
        "rows: 3",
        "车载保温杯 不锈钢||573100000005||32.00||https://detail.1688.com/offer/573100000005.html",
        "办公室保温杯 带茶隔||573100000006||41.50||https://detail.1688.com/offer/"
        "573100000006.html"},
       4 + 3},
      {"none.json",
       "search_2025_page1.html",
       0,
       {"layout: 搜索2025", "pages: (no page count)", "rows: 4",
        "陶瓷马克杯 广告款||745200000001||||https://detail.1688.com/offer/745200000001.html"},
       3 + 4},
      {"wangpu.json",
       "layout_b_upper.html",
       0,
       {"layout: 旺铺", "pages: (no page count)", "rows: 1",
        "大写宝贝||3001||8.80||https://detail.1688.com/offer/3001.html"},
       4},
      {"none.json",
       "unknown_layout.html",
       1,
       {"layout: (none)", "pages: (no page count)", "rows: 0"},
       3},
  };
  // The 2019 case has a fourth header line, the page address, so its count is 4 + 3.
  for (const Case& c : cases) {
    const CliResult r =
        runCli({"layouts", "--test", dir.file(c.file), dataFile(c.page)}, dir.path());
    EXPECT_EQ(r.status, c.status) << c.page << r.err;
    const auto lines = outputLines(r.out);
    // This is an ASSERT so that slicing lines.begin() + head.size() below never runs past the end.
    ASSERT_GE(lines.size(), c.head.size()) << c.page << r.out;
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + c.head.size()), c.head)
        << c.page;
    EXPECT_EQ(lines.size(), c.lineCount) << c.page << r.out;
  }
}

// Gives the add tests a sandbox and a catalogue made from the same seed 7, so the catalogue
// describes the shops the sandbox serves.
class LayoutsAddTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sandbox.ok()) << sandbox.error();
    catalogue = Catalogue::generate(7);
    for (const auto& shop : catalogue.shops) {
      // If several shops use layout B, the last one found is kept.
      if (shop.list.layout == ListLayout::B) wangpu = &shop.list;
    }
    ASSERT_NE(wangpu, nullptr);
  }
  // Setting offerDetailHost to detail.example.test lets the replacing layout's {offerDetailHost}
  // placeholder show up in the written row URLs.
  CliResult addShop() {
    return runCli({"--home", dir.path(), "--set", "proxy=" + sandbox.proxy(), "--set",
                   "offerDetailHost=detail.example.test", "add", "--mode", "shop", wangpu->address,
                   "--list", dir.file("LIST.txt")},
                  dir.path());
  }
  // The list file is read as raw bytes and turned from GBK into UTF-8 before it is parsed. If the
  // read fails, EXPECT records it and parsing goes on with empty bytes.
  std::vector<ItemEntry> listRows() {
    std::string bytes, error;
    EXPECT_TRUE(readFileBytes(dir.file("LIST.txt"), bytes, error)) << error;
    return parseListText(gbkToUtf8(bytes));
  }

  test::Sandbox sandbox{{"--seed", "7"}};
  TempDir dir;
  Catalogue catalogue;
  const sandbox::OfferList* wangpu = nullptr;
};

// A user layout named 旺铺 replaces the built-in one. So every row follows its url template, built
// from the host set on the command line and the row's id.
TEST_F(LayoutsAddTest, UserFileReplacesABuiltInLayout) {
  writeText(dir.file("options/layouts.json"), kReplaceWangpu);
  const CliResult r = addShop();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("页面布局文件有误"), std::string::npos) << r.err;
  const auto rows = listRows();
  ASSERT_EQ(static_cast<int>(rows.size()), wangpu->offerCount());
  for (const ItemEntry& row : rows) {
    EXPECT_EQ(row.url, "https://detail.example.test/offer/" + row.id + ".html");
  }
}

TEST_F(LayoutsAddTest, BrokenUserFileIsSaidAndTheBuiltInsRead) {
  // A layout with only a name fails validation because items is missing. add then warns and falls
  // back to the built-ins.
  writeText(dir.file("options/layouts.json"), R"j({"layouts": [{"name": "旺铺"}]})j");
  const CliResult r = addShop();
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string said = "  页面布局文件有误，已改用内置布局：" +
                           dir.file("options/layouts.json") + ": layouts[0].items: missing\r\n";
  const size_t at = r.err.find(said);
  ASSERT_NE(at, std::string::npos) << r.err;
  // Finding no "\r\n" before the message shows it is the first line on stderr.
  EXPECT_EQ(r.err.rfind("\r\n", at), std::string::npos);  // the first line, before any request
  const auto rows = listRows();
  ASSERT_EQ(static_cast<int>(rows.size()), wangpu->offerCount());
  // The built-in 旺铺 layout links rows to the taobao item address, which shows the user file was
  // set aside.
  EXPECT_EQ(rows.front().url.rfind("http://item.taobao.com/item.htm?id=", 0), 0u);
}

}  // namespace
}  // namespace tessavo
