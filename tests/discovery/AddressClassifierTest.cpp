/*
 * Pins, through table-driven gtest cases, the behaviour of the address classifier and the page
 * readers. The cases cover which list rule an address matches and the key it yields, the split
 * into scheme and host, and how an offer's id and title come from old markers or newer fallbacks.
 * They also cover offer and page counts read from a page, page addresses per collect mode, site
 * error titles, the ReaderJob page cursor and the collect mode texts. Each row streams its input
 * into the failure message, so a failing row names itself.
 */
#include "discovery/AddressClassifier.h"

#include <gtest/gtest.h>

#include "discovery/CollectMode.h"
#include "discovery/ReaderJob.h"
#include "text/Text.h"

namespace tessavo {
namespace {

// Rules are tried in order, and a later match replaces both kind and key. scid gives kind 1, catId
// or category-NNN gives kind 2, and a keywords query or an offerlist address gives kind 3, whose
// key is the whole trimmed address. A scid or catId key needs "&" on both sides.
TEST(ListAddressTest, TableInOrderLaterRuleWins) {
  struct Case {
    const char* address;
    int kind;
    const char* key;
  };
  const Case cases[] = {
      {"http://shop.1688.com/search.htm?a=1&scid=77&b=2", 1, "77"},
      {"http://shop.1688.com/search.htm?a=1&scid= 77 &b=2", 1, "77"},
      // scid right after "?" or as the last parameter: no "&" on one side, so no key.
      {"http://shop.1688.com/search.htm?scid=77&b=2", 1, ""},
      {"http://shop.1688.com/search.htm?a=1&scid=77", 1, ""},
      {"http://shop.1688.com/search.htm?a=1&catId=12&b=2", 2, "12"},
      {"http://shop.1688.com/page/category-345.htm", 2, "345"},
      // Exact letter case: "catid=" and "SCID=" are not list fragments.
      {"http://shop.1688.com/search.htm?a=1&catid=12&b=2", 0, ""},
      {"http://shop.1688.com/search.htm?a=1&SCID=12&b=2", 0, ""},
      // A later rule replaces an earlier key even when its own key is empty.
      {"http://shop.1688.com/search.htm?a=1&scid=77&catId=5", 2, ""},
      {"http://shop.1688.com/search.htm?a=1&scid=77&b=2&keywords=abc", 3,
       "http://shop.1688.com/search.htm?a=1&scid=77&b=2&keywords=abc"},
      {"  http://s.1688.com/offerlist_9.htm  ", 3, "http://s.1688.com/offerlist_9.htm"},
      {"http://shop.1688.com/", 0, ""},
  };
  for (const Case& c : cases) {
    const ListAddress got = classifyListAddress(c.address);
    EXPECT_EQ(got.kind, c.kind) << c.address;
    EXPECT_EQ(got.key, c.key) << c.address;
  }
}

// The host needs a "/" after it; without one, or without a scheme marker, the result is "". The
// host keeps its letter case, while the scheme marker is matched in any case.
TEST(AddressHostTest, HostBetweenSchemeAndSlash) {
  EXPECT_EQ(addressHost("http://shop123.1688.com/page/x.htm"), "shop123.1688.com");
  EXPECT_EQ(addressHost(" http://SHOP.1688.com/"), "SHOP.1688.com");
  EXPECT_EQ(addressHost("http://shop.1688.com"), "");  // no "/" after the host
  EXPECT_EQ(addressHost("shop.1688.com/page"), "");
  EXPECT_EQ(addressHost("HTTP://shop.1688.com/"), "shop.1688.com");  // markers ignore case
}

// With no marker the scheme is http. A ":port" stays in the host, and the first marker decides the
// scheme, so a second address inside the query changes nothing.
TEST(AddressHostTest, HttpsAddressesInAnyCase) {
  struct Case {
    const char* address;
    const char* scheme;
    const char* host;
  };
  const Case cases[] = {
      {"https://shop123.1688.com/page/offerlist.htm", "https", "shop123.1688.com"},
      {"HTTPS://Shop.1688.com/", "https", "Shop.1688.com"},
      {"  hTTpS://shop.1688.com:8443/x", "https", "shop.1688.com:8443"},
      {"https://shop.1688.com", "https", ""},  // no "/" after the host
      {"http://a.1688.com/?back=https://b.1688.com/", "http", "a.1688.com"},
      {"https://a.1688.com/?back=http://b.1688.com/", "https", "a.1688.com"},
      {"shop.1688.com/page", "http", ""},
      {"https//shop.1688.com/", "http", ""},
  };
  for (const Case& c : cases) {
    const AddressHost got = splitAddressHost(c.address);
    EXPECT_EQ(got.scheme, c.scheme) << c.address;
    EXPECT_EQ(got.host, c.host) << c.address;
  }
}

// A row needs both a non-blank id and a non-blank title; the full-width space in one row counts as
// blank. The title tag matches in any case.
TEST(SingleOfferTest, IdAndTitle) {
  const auto plain = readSingleOffer("x offer_id:\"123\", y <title>杯子 A</title>");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->id, "123");
  EXPECT_EQ(plain->title, "杯子 A");
  // Only "<title >" marks the title: still read, inner spaces kept.
  const auto spaced = readSingleOffer("offer_id:\"9\",<TITLE > 杯 </title>");
  ASSERT_TRUE(spaced);
  EXPECT_EQ(spaced->title, " 杯 ");
  EXPECT_FALSE(readSingleOffer("offer_id:\"  \",<title>x</title>"));
  EXPECT_FALSE(readSingleOffer("offer_id:\"5\",<title>　 </title>"));
  EXPECT_FALSE(readSingleOffer("<title>x</title>"));
  EXPECT_FALSE(readSingleOffer(""));
}

// The id comes from offer_id, then /offer/NNN.html in the address in any case, then the canonical
// link with its attributes in either order, then the first offerId followed by digits. The title
// comes from the old marker or the title element before og:title.
TEST(SingleOfferTest, CurrentDesignFallbacks) {
  const std::string canonical =
      "<link rel=\"canonical\" href=\"https://detail.1688.com/offer/222.html\">";
  const std::string script = "<script>window.ctx = { offerId: 333, memberId: 'b2b-1' };</script>";
  const std::string ogTitle = "<meta property=\"og:title\" content=\"保温杯 304\">";
  const std::string address = "https://detail.1688.com/offer/111.html?spm=a1";
  struct Case {
    const char* what;
    std::string page;
    std::string address;
    const char* id;  // empty: no row
    const char* title;
  };
  const Case cases[] = {
      // The old markers win over every fallback.
      {"old markers", "offer_id:\"9\",<title>旧</title>" + canonical + script + ogTitle, address,
       "9", "旧"},
      {"id from the address", canonical + script + ogTitle, address, "111", "保温杯 304"},
      {"address in capitals", ogTitle, "HTTPS://DETAIL.1688.COM/OFFER/444.HTML", "444",
       "保温杯 304"},
      {"id from the canonical link", canonical + script + ogTitle, "https://m.1688.com/x?id=5",
       "222", "保温杯 304"},
      {"canonical attributes reversed",
       "<LINK href='https://detail.1688.com/offer/555.html' REL=canonical>" + ogTitle, "", "555",
       "保温杯 304"},
      {"id from the script", script + ogTitle, "", "333", "保温杯 304"},
      {"offerId without digits, then one with", "offerId: x, offerId:77," + ogTitle, "", "77",
       "保温杯 304"},
      {"title element over og:title", "<title>页面标题</title>" + ogTitle, address, "111",
       "页面标题"},
      {"spaced title element over og:title", "<title >页面标题</title>" + ogTitle, address, "111",
       "页面标题"},
      {"old id, og:title", "offer_id:\"9\"," + ogTitle, address, "9", "保温杯 304"},
      // Not an offer address or link: no number of /offer/NNN.html.
      {"no id anywhere",
       "<link rel=\"alternate\" href=\"https://detail.1688.com/offer/666.html\">" + ogTitle,
       "https://detail.1688.com/offer/abc.html", "", ""},
      {"no title anywhere", "<meta property=\"og:site_name\" content=\"1688\">", address, "", ""},
      {"blank og:title", "<meta property=\"og:title\" content=\" 　\">", address, "", ""},
      {"empty page", "", address, "", ""},
  };
  for (const Case& c : cases) {
    const auto offer = readSingleOffer(c.page, c.address);
    // An empty expected id marks a row that must give no offer; the id and title checks are
    // skipped for it.
    if (*c.id == '\0') {
      EXPECT_FALSE(offer) << c.what;
      continue;
    }
    ASSERT_TRUE(offer) << c.what;
    EXPECT_EQ(offer->id, c.id) << c.what;
    EXPECT_EQ(offer->title, c.title) << c.what;
  }
}

TEST(PageCountsTest, CountsAndPages) {
  const std::string shop =
      "<span class=\"offer-count\"> 234 </em>条 <em class=\"page-count\">12</em>页";
  // The second argument selects the search-page form "共搜索到<em>N"; with false, that form yields "".
  EXPECT_EQ(offerCountText(shop, false), "234");
  EXPECT_EQ(pageCountText(shop), "12");
  const std::string shortPager = "<b class=\"ui-page-s-len\">1/14</b>";
  EXPECT_EQ(pageCountText(shortPager), "1/14");
  const std::string search = "共搜索到<em>56</span></em>个符合条件的产品";
  EXPECT_EQ(offerCountText(search, true), "56");
  EXPECT_EQ(offerCountText(search, false), "");
  EXPECT_FALSE(isEmptySearchPage(search));
  // Only a count of exactly 0 after trimming marks an empty search; "00" and a page without the
  // marker do not.
  EXPECT_TRUE(isEmptySearchPage("共搜索到<em> 0 </span></em>个符合条件的产品"));
  EXPECT_FALSE(isEmptySearchPage("共搜索到<em>00</span></em>个符合条件的产品"));
  EXPECT_FALSE(isEmptySearchPage(""));
}

// Markers are checked in order: page-count, then the short pager, then the last number in the text
// of next-pagination, then fui-paging-num, then data-total-page. Digits inside tag attributes are
// ignored.
TEST(PageCountsTest, NextPaginationGivesItsLastNumber) {
  struct Case {
    std::string page;
    const char* pages;
  };
  const Case cases[] = {
      {"<div class=\"next-pagination next-medium\"><div><button><span>1</span></button>"
       "<span>…</span><button><span>50</span></button></div><span>共 50 页</span></div>",
       "50"},
      // The older markers come first.
      {"<em class=\"page-count\">7</em>页 <div class=\"next-pagination\"><b>3</b></div>", "7"},
      {"<b class=\"ui-page-s-len\">1/9</b><div class=\"next-pagination\"><b>3</b></div>", "1/9"},
      // Digits inside the pager's own tags are no page number.
      {"<div class=\"next-pagination-2 x\" data-n=\"8\"><a href=\"/p/4\">下一页</a></div>", ""},
      {"<div class=\"next-pagination\"></div>", ""},
      // The 2019 search design: its pager's count, or the pager's attribute alone.
      {"<span class=\"fui-paging-total\">共<em class=\"fui-paging-num\">34</em>页</span>", "34"},
      {"<div class=\"fui-paging\" data-total-page=\"17\">", "17"},
      {"<div data-total-page=\"9\"></div><em class=\"fui-paging-num\">8</em>", "8"},
  };
  for (const Case& c : cases) EXPECT_EQ(pageCountText(c.page), c.pages) << c.page;
}

// Reads "N/M" as M when both sides are numbers, else the leading number, which pageCountWhole
// truncates. So "1.5/3" gives 1.5 and 1, and "/14" gives 0.
TEST(PageCountsTest, ShortPagerNamesItsLastPage) {
  struct Case {
    const char* pages;
    double real;
    long long whole;
  };
  const Case cases[] = {
      {"1/14", 14, 14},
      {" 3/10 ", 10, 10},   // spaces around the pager
      {"１/２０", 20, 20},  // full-width digits
      {"12", 12, 12},
      {"12.5", 12.5, 12},
      {"1/", 1, 1},  // not number "/" number: read as
                     // today
      {"/14", 0, 0},
      {"a/3", 0, 0},
      {"1/2/3", 1, 1},
      {"1.5/3", 1.5, 1},
      {"2 / 9", 2, 2},  // blanks inside are no pager
      {"", 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pageCountReal(c.pages), c.real) << c.pages;
    EXPECT_EQ(pageCountWhole(c.pages), c.whole) << c.pages;
  }
}

// Each mode adds a fixed query that starts with "?&". The search kind appends "?&pageNum=N" to its
// stored address even when that address already has a query. The scheme is http unless
// ReaderJob::scheme says otherwise.
TEST(PageAddressTest, EachModeAndKind) {
  ReaderJob shop;
  shop.mode = std::string(kModeShop);
  shop.host = "shop9.1688.com";
  EXPECT_EQ(pageAddress(shop, 3), "http://shop9.1688.com/page/offerlist.htm?&pageNum=3");

  ReaderJob list;
  list.mode = std::string(kModeList);
  list.host = "shop9.1688.com";
  list.listKind = kListKindShopCategory;
  list.listKey = "77";
  EXPECT_EQ(pageAddress(list, 10),
            "http://shop9.1688.com/search.htm?&search=y&scid=77&viewType=grid&orderType=_hotsell"
            "&pageNum=10");
  list.listKind = kListKindCategory;
  EXPECT_EQ(pageAddress(list, 1),
            "http://shop9.1688.com/search.htm?&search=y&catId=77&viewType=grid&orderType=_hotsell"
            "&pageNum=1");
  list.listKind = kListKindSearch;
  list.listKey = "http://s.1688.com/selloffer/offerlist.htm?keywords=cup";
  EXPECT_EQ(pageAddress(list, 2),
            "http://s.1688.com/selloffer/offerlist.htm?keywords=cup?&pageNum=2");

  // The scheme the user gave is kept.
  shop.scheme = "https";
  EXPECT_EQ(pageAddress(shop, 3), "https://shop9.1688.com/page/offerlist.htm?&pageNum=3");
  list.scheme = "https";
  list.listKind = kListKindShopCategory;
  list.listKey = "77";
  EXPECT_EQ(pageAddress(list, 1),
            "https://shop9.1688.com/search.htm?&search=y&scid=77&viewType=grid&orderType=_hotsell"
            "&pageNum=1");
}

// A layout's own page address serves from page 2 on; page 1 keeps the usual form.
TEST(PageAddressTest, LayoutTemplateFromPageTwoOn) {
  ReaderJob list;
  list.mode = std::string(kModeList);
  list.listKind = kListKindSearch;
  list.listKey = "https://s.1688.com/selloffer/offer_search.htm?keywords=%B1%AD";
  list.listAddress = list.listKey;
  // {address} and {page} are replaced, an unknown placeholder stays as written, and page 1 ignores
  // the template.
  list.pageTemplate = "{address}&beginPage={page}";
  EXPECT_EQ(pageAddress(list, 1),
            "https://s.1688.com/selloffer/offer_search.htm?keywords=%B1%AD?&pageNum=1");
  EXPECT_EQ(pageAddress(list, 2),
            "https://s.1688.com/selloffer/offer_search.htm?keywords=%B1%AD&beginPage=2");
  EXPECT_EQ(pageAddress(list, 12),
            "https://s.1688.com/selloffer/offer_search.htm?keywords=%B1%AD&beginPage=12");

  ReaderJob shop;
  shop.mode = std::string(kModeShop);
  shop.host = "shop9.1688.com";
  shop.listAddress = "http://shop9.1688.com/page/offerlist.htm";
  shop.pageTemplate = "{address}?p={page}&again={page}{unknown}";
  EXPECT_EQ(pageAddress(shop, 3), "http://shop9.1688.com/page/offerlist.htm?p=3&again=3{unknown}");
  // "&" after an address without a query starts the query.
  shop.pageTemplate = "{address}&beginPage={page}";
  EXPECT_EQ(pageAddress(shop, 2), "http://shop9.1688.com/page/offerlist.htm?beginPage=2");
  // An address that already ends in "?" keeps it, and the "&" then follows it.
  shop.listAddress = "http://shop9.1688.com/page/offerlist.htm?";
  EXPECT_EQ(pageAddress(shop, 2), "http://shop9.1688.com/page/offerlist.htm?&beginPage=2");
}

// A whole error text, with or without a status number and surrounding spaces, counts as an error.
// A number or phrase inside a longer product title does not, and neither does an empty title.
TEST(SiteErrorTitleTest, ErrorTextsAreNoOfferTitles) {
  const std::pair<const char*, bool> cases[] = {
      {"404 Not Found", true},   {" 502 Bad Gateway ", true}, {"403", true},
      {"Not Found", true},       {"access denied", true},     {"您要访问的页面不存在", true},
      {"访问被拒绝", true},      {"保温杯 500ml", false},     {"304不锈钢保温杯", false},
      {"3000ml 大水壶", false},  {"404", true},               {"4040 号宝贝", false},
      {"Error 404 杯子", false}, {"", false},
  };
  for (const auto& [title, error] : cases) EXPECT_EQ(isSiteErrorTitle(title), error) << title;
}

// Pages 1 through pageCount are each handed out once, then 0. The cursor stays at pageCount
// instead of running past it.
TEST(ReaderJobTest, CursorHandsOutEachPageOnce) {
  ReaderJob job;
  job.pageCount = 3;
  EXPECT_EQ(job.takeNextPage(), 1);
  EXPECT_EQ(job.takeNextPage(), 2);
  EXPECT_EQ(job.takeNextPage(), 3);
  EXPECT_EQ(job.takeNextPage(), 0);
  EXPECT_EQ(job.pageCursor.load(), 3);
}

// An unknown mode gets empty texts. Only the prompt texts are recognised as prompts; an address is
// not.
TEST(CollectModeTest, LabelsAndPrompts) {
  EXPECT_EQ(collectModePrompt(kModeSingle), "请输入宝贝地址");
  EXPECT_EQ(collectModePrompt(kModeList), "请输入列表地址");
  EXPECT_EQ(collectModePrompt(kModeShop), "请输入店铺地址");
  EXPECT_EQ(collectModePrompt(""), "");
  EXPECT_EQ(collectModeLabel(kModeSingle), "宝贝地址：");
  EXPECT_EQ(collectModeLabel(kModeList), "列表地址：");
  EXPECT_EQ(collectModeLabel(kModeShop), "店铺地址：");
  EXPECT_TRUE(isCollectModePrompt("请输入店铺地址"));
  EXPECT_FALSE(isCollectModePrompt("http://x/"));
}

}  // namespace
}  // namespace tessavo
