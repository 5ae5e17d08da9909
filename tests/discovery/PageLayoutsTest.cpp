#include "discovery/PageLayouts.h"

#include <gtest/gtest.h>

#include "discovery/PageText.h"
#include "support/TempDir.h"

namespace tessavo {
namespace {

// A fixture page as the readers see it: decoded, cut at the pager.
std::string pageText(const std::string& name) {
  return decodePageText("", test::readTestData("discovery/" + name));
}

PageRows readFixture(const std::string& name, std::string_view host = "item.example.test") {
  const std::string text = pageText(name);
  PageLayoutReader reader;
  return reader.read(textBeforePager(text), host);
}

ItemEntry row(std::string title, std::string price, std::string url, std::string id) {
  return ItemEntry{std::move(title), std::move(price), std::move(url), std::move(id)};
}

TEST(PageLayoutsTest, EachDesignGivesItsRows) {
  struct Case {
    const char* fixture;
    PageLayout layout;
    std::vector<ItemEntry> rows;
  };
  const Case cases[] = {
      // The link without "offer/…html" adds no row, yet keeps its price's position.
      {"layout_a.html",
       PageLayout::kPlain,
       {row("纯棉T恤 男款", "12.50", "http://detail.1688.com/offer/1001.html", "1001"),
        row("保温杯 500ml", "35.00", "http://detail.1688.com/offer/1002.html", "1002"),
        row("帆布包", "18.00", "http://detail.1688.com/offer/1004.html", "1004")}},
      {"layout_b_five_items_three_prices.html",
       PageLayout::kWangpu,
       {row("旺铺宝贝1号", "10.00", "http://item.example.test/item.htm?id=2001", "2001"),
        row("旺铺宝贝2号", "20.00", "http://item.example.test/item.htm?id=2002", "2002"),
        row("旺铺宝贝3号", "30.00", "http://item.example.test/item.htm?id=2003", "2003"),
        row("旺铺宝贝4号", "", "http://item.example.test/item.htm?id=2004", "2004"),
        row("旺铺宝贝5号", "", "http://item.example.test/item.htm?id=2005", "2005")}},
      {"layout_b_upper.html",
       PageLayout::kWangpu,
       {row("大写宝贝", "8.80", "http://item.example.test/item.htm?id=3001", "3001")}},
      {"layout_c.html",
       PageLayout::kShopStreet,
       {row("店铺街宝贝甲", "66.00", "http://item.example.test/item.htm?id=4001", "4001"),
        row("店铺街宝贝乙", "77.50", "http://item.example.test/item.htm?id=4002", "4002")}},
      // The first id stops at "&"; the second link has no "&" and keeps its whole id.
      {"layout_d.html",
       PageLayout::kNewTmall,
       {row("天猫宝贝一", "99.00", "http://item.example.test/item.htm?id=5001", "5001"),
        row("天猫宝贝二", "88.00", "http://item.example.test/item.htm?id=5002", "5002")}},
      // One match of the first design wins over many of the second.
      {"layout_a_and_b.html",
       PageLayout::kPlain,
       {row("普通宝贝", "5.00", "http://detail.1688.com/offer/6001.html", "6001")}},
      // No pager: the whole page is read.
      {"no_pager.html",
       PageLayout::kShopStreet,
       {row("单页宝贝", "3.00", "http://item.example.test/item.htm?id=7001", "7001")}},
      {"unknown_layout.html", PageLayout::kNone, {}},
      {"layout_b_utf8.html",
       PageLayout::kWangpu,
       {row("€欧元标志宝贝", "1.00", "http://item.example.test/item.htm?id=8001", "8001")}},
  };
  for (const Case& c : cases) {
    const PageRows got = readFixture(c.fixture);
    EXPECT_EQ(got.layout, c.layout) << c.fixture;
    EXPECT_EQ(got.rows, c.rows) << c.fixture;
  }
}

TEST(PageLayoutsTest, PagerCutsOffWhatFollows) {
  const std::string text = pageText("layout_a.html");
  EXPECT_EQ(textBeforePager(text).find("分页器之后"), std::string_view::npos);
  EXPECT_EQ(textBeforePager("no marker here"), "no marker here");
  EXPECT_EQ(textBeforePager("分页器 first"), "");
}

TEST(PageLayoutsTest, ReaderIsReusableAcrossPages) {
  // One reader object serves every page of its thread: a page read after another must not see
  // the matches of the earlier one.
  PageLayoutReader reader;
  EXPECT_EQ(reader.read(textBeforePager(pageText("layout_c.html")), "h").rows.size(), 2u);
  EXPECT_EQ(reader.read(textBeforePager(pageText("unknown_layout.html")), "h").rows.size(), 0u);
  EXPECT_EQ(reader.read(textBeforePager(pageText("layout_b_upper.html")), "h").rows.size(), 1u);
  EXPECT_EQ(reader.read("", "h").layout, PageLayout::kNone);
}

// The current search-result design: titles from the subject's title attribute, prices without
// their comments, ids from the page's id list by position, addresses on the offer-detail host.
TEST(PageLayoutsTest, CurrentSearchDesignPairsItemsWithTheIdList) {
  LayoutHosts hosts;
  hosts.offerDetailHost = "detail.example.test";
  PageLayoutReader reader;
  const std::string first = pageText("search_current_page1.html");
  const PageRows got = reader.read(textBeforePager(first), hosts);
  EXPECT_EQ(got.layout, PageLayout::kOther);
  EXPECT_EQ(got.layoutName, "新搜索");
  ASSERT_EQ(got.rows.size(), 10u);
  EXPECT_EQ(got.rows[0], row("加厚保温杯 304不锈钢", "10.00",
                             "https://detail.example.test/offer/62000001100.html", "62000001100"));
  // The item with a tag between its title and price, and the last item of the page.
  EXPECT_EQ(got.rows[1], row("陶瓷马克杯 带盖", "11.07",
                             "https://detail.example.test/offer/62000001101.html", "62000001101"));
  EXPECT_EQ(got.rows[9], row("密封罐 5件套", "19.63",
                             "https://detail.example.test/offer/62000001109.html", "62000001109"));
  EXPECT_FALSE(got.idCountMismatch);

  // One id short or one too many: no pairing is safe (the ids by position would queue other
  // offers than the titles name), so no row at all, and the two counts are told.
  const std::pair<const char*, int> unequal[] = {{"search_current_ids_short.html", 4},
                                                 {"search_current_ids_long.html", 6}};
  for (const auto& [name, ids] : unequal) {
    const PageRows got = reader.read(pageText(name), hosts);
    EXPECT_EQ(got.layoutName, "新搜索") << name;
    EXPECT_TRUE(got.rows.empty()) << name;
    EXPECT_TRUE(got.idCountMismatch) << name;
    EXPECT_EQ(got.itemCount, 5) << name;
    EXPECT_EQ(got.idCount, ids) << name;
  }

  // The four older designs still win over it.
  EXPECT_EQ(reader.read(pageText("layout_c.html") + first, hosts).layout, PageLayout::kShopStreet);
}

// The 2019 search design (GB18030 bytes, the id in the item's offerid, the title in the title
// link's attribute) and the current one (the id at the end of data-renderkey or in the report
// attribute, the title in the title-text block): highlight tags and entities are text, paid
// offers whose links are click addresses still get their offer address.
TEST(PageLayoutsTest, SearchDesignsOf2019AndToday) {
  const std::string offer = "https://detail.example.test/offer/";
  struct Case {
    const char* fixture;
    const char* layout;
    std::vector<ItemEntry> rows;
  };
  const Case cases[] = {
      {"search_2019_page1.html",
       "搜索2019",
       {row("304不锈钢保温杯 500ml", "25.00", offer + "573100000001.html", "573100000001"),
        row("儿童保温杯 & 吸管杯 \"卡通\"", "18.50", offer + "573100000002.html", "573100000002"),
        // A character only GB18030 holds, and a numeric reference.
        row("\U00020BB7祥真空保温杯", "9.90", offer + "573100000003.html", "573100000003"),
        row("保温杯 定制logo 批发", "6.80", offer + "573100000004.html", "573100000004")}},
      {"search_2019_page2.html",
       "搜索2019",
       {row("车载保温杯 不锈钢", "32.00", offer + "573100000005.html", "573100000005"),
        row("办公室保温杯 带茶隔", "41.50", offer + "573100000006.html", "573100000006"),
        row("迷你保温杯\u00B7口袋杯", "12.00", offer + "573100000007.html", "573100000007")}},
      // The advertised slot first: a div whose only id is in its report attribute.
      {"search_2025_page1.html",
       "搜索2025",
       {row("陶瓷马克杯 广告款", "", offer + "745200000001.html", "745200000001"),
        row("北欧马克杯 & 勺子套装", "", offer + "745200000002.html", "745200000002"),
        row("情侣马克杯 '定制' 刻字", "", offer + "745200000003.html", "745200000003"),
        row("大容量 马克杯 带盖", "", offer + "745200000004.html", "745200000004")}},
      {"search_2025_page2.html",
       "搜索2025",
       {row("加厚帆布包 女 单肩", "", offer + "746300000001.html", "746300000001"),
        row("帆布包 <定制> 印logo", "", offer + "746300000002.html", "746300000002"),
        row("学生帆布包 手提", "", offer + "746300000003.html", "746300000003")}},
  };
  LayoutHosts hosts;
  hosts.offerDetailHost = "detail.example.test";
  PageLayoutReader reader;
  for (const Case& c : cases) {
    const std::string text = pageText(c.fixture);
    const PageRows got = reader.read(textBeforePager(text), hosts);
    EXPECT_EQ(got.layout, PageLayout::kOther) << c.fixture;
    EXPECT_EQ(got.layoutName, c.layout) << c.fixture;
    EXPECT_EQ(got.rows, c.rows) << c.fixture;
    EXPECT_EQ(got.pageAddress,
              std::string(c.layout) == "搜索2019" ? "{address}&beginPage={page}" : "")
        << c.fixture;
  }
  // The older designs are still tried first.
  EXPECT_EQ(reader.read(pageText("layout_c.html") + pageText("search_2019_page1.html"), hosts)
                .layout,
            PageLayout::kShopStreet);
}

TEST(PageLayoutsTest, MarkupTextOfATitle) {
  const std::pair<const char*, const char*> cases[] = {
      {"保温<font color=red>杯</font>", "保温杯"},
      {"  a\n\t b  ", "a b"},
      {"&amp;&lt;&gt;&quot;&apos;&#39;&#x4E2D;&#20013;", "&<>\"''中中"},
      {"&nbsp;x&nbsp;", "x"},
      // Unknown or out-of-range references stay as written; so does a lone "&".
      {"&bogus; &#0; &#xD800; &#1114112; a & b", "&bogus; &#0; &#xD800; &#1114112; a & b"},
      {"&#x1F600;", "\U0001F600"},
      {"text <b", "text"},  // a tag cut off at the end
      {"&lt;b&gt;", "<b>"},  // decoded text is not read as a tag again
  };
  for (const auto& [markup, text] : cases) EXPECT_EQ(markupText(markup), text) << markup;
}

}  // namespace
}  // namespace tessavo
