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

  // One id short: no pairing is safe, so no row at all, and the two counts are told.
  const PageRows shortList = reader.read(pageText("search_current_ids_short.html"), hosts);
  EXPECT_EQ(shortList.layoutName, "新搜索");
  EXPECT_TRUE(shortList.rows.empty());
  EXPECT_TRUE(shortList.idCountMismatch);
  EXPECT_EQ(shortList.itemCount, 5);
  EXPECT_EQ(shortList.idCount, 4);

  // The four older designs still win over it.
  EXPECT_EQ(reader.read(pageText("layout_c.html") + first, hosts).layout, PageLayout::kShopStreet);
}

}  // namespace
}  // namespace tessavo
