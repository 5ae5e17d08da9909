// tessavo-cli add against the sandbox: the rows of every shop and list are computed from the
// sandbox's own catalogue and compared field by field; the log and the exit status are checked
// for the refusals. Pages the sandbox does not carry (a design matched once against another
// matched often, markup in capitals) come from a small loopback site used as the proxy.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "Catalogue.h"
#include "discovery/LocalSite.h"
#include "itemlist/ListFile.h"
#include "support/RunCli.h"
#include "support/Sandbox.h"
#include "support/Sockets.h"
#include "support/TempDir.h"
#include "support/TlsSite.h"
#include "text/Codepage.h"
#include "text/FileIO.h"
#include "text/Text.h"

namespace tessavo {

// Rows print as their four fields when a comparison fails.
static void PrintTo(const ItemEntry& e, std::ostream* os) {
  *os << "{" << e.title << " | " << e.price << " | " << e.url << " | " << e.id << "}";
}

namespace {

using sandbox::Catalogue;
using sandbox::ListLayout;
using sandbox::OfferList;
using sandbox::PageCountStyle;

constexpr std::uint64_t kSeed = 7;
constexpr const char* kItemHost = "item.example.test";

using test::CliResult;
using test::runCli;

// The log lines of a run, each without its CR LF; fails the test when the text is not made of
// whole lines, each starting with the log time text.
std::vector<std::string> logLines(const std::string& err) {
  static const std::regex timed(
      "^[0-9]+年[0-9]+月[0-9]+日([0-9]+时([0-9]+分([0-9]+秒)?)?)?  \\S.*$");
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < err.size()) {
    const size_t end = err.find("\r\n", pos);
    if (end == std::string::npos) {
      ADD_FAILURE() << "text after the last line end: " << err.substr(pos);
      break;
    }
    lines.push_back(err.substr(pos, end - pos));
    EXPECT_TRUE(std::regex_match(lines.back(), timed)) << lines.back();
    EXPECT_EQ(lines.back().find('\n'), std::string::npos) << lines.back();
    pos = end + 2;
  }
  return lines;
}

// A log line without its time text.
std::string untimed(const std::string& line) {
  const size_t at = line.find("  ");
  return at == std::string::npos ? line : line.substr(at);
}

int countContaining(const std::vector<std::string>& lines, const std::string& part) {
  return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.find(part) != std::string::npos;
  }));
}

// "shop-a.1688.com" of "http://shop-a.1688.com/...".
std::string addressHostOf(const std::string& address) {
  const size_t start = address.find("://") + 3;
  return address.substr(start, address.find('/', start) - start);
}

bool rowLess(const ItemEntry& a, const ItemEntry& b) {
  return std::tie(a.id, a.title, a.price, a.url) < std::tie(b.id, b.title, b.price, b.url);
}

// How many pages the readers read: the page count, "P/N" as page P of N, and a list without a
// count as one page (a shop without one is refused).
int pagesRead(const OfferList& list, bool shopMode) {
  switch (list.pageCountStyle) {
    case PageCountStyle::PageCount:
      return list.pageCount();
    case PageCountStyle::ShortPageCount:
      return list.pageCount();
    case PageCountStyle::None:
      return shopMode ? 0 : 1;
  }
  return 0;
}

std::vector<std::vector<ItemEntry>> expectedPages(const OfferList& list, bool shopMode) {
  std::vector<std::vector<ItemEntry>> pages;
  const int n = std::min(pagesRead(list, shopMode), list.pageCount());
  for (int p = 0; p < n; ++p) {
    auto& rows = pages.emplace_back();
    for (const auto& e : list.pages[static_cast<size_t>(p)]) {
      if (e.offerId.empty()) continue;
      const std::string url = list.layout == ListLayout::A ? e.href
                                                           : "http://" + std::string(kItemHost) +
                                                                 "/item.htm?id=" + e.offerId;
      rows.push_back(ItemEntry{e.title, e.price, url, e.offerId});
    }
  }
  return pages;
}

std::vector<ItemEntry> readList(const std::string& path) {
  std::string bytes, error;
  if (!readFileBytes(path, bytes, error)) return {};
  return parseListText(gbkToUtf8(bytes));
}

class AddTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { catalogue_ = new Catalogue(Catalogue::generate(kSeed)); }
  static void TearDownTestSuite() {
    delete catalogue_;
    catalogue_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(sandbox.ok()) << sandbox.error(); }

  // `settings` replace the sandbox as proxy when given.
  CliResult add(const std::string& mode, const std::string& address,
                const std::string& listName = "LIST.txt",
                const std::vector<std::string>& settings = {}) {
    std::vector<std::string> args = {"--home", dir.path()};
    if (settings.empty()) {
      args.insert(args.end(), {"--set", "proxy=" + sandbox.proxy()});
    } else {
      args.insert(args.end(), settings.begin(), settings.end());
    }
    args.insert(args.end(),
                {"--set", std::string("taobaoItemHost=") + kItemHost, "--set", "timeoutSeconds=20",
                 "add", "--mode", mode, address, "--list", dir.file(listName)});
    return runCli(args, dir.path());
  }

  // Runs one list through the command and checks every row against the catalogue. `address`
  // and `settings` stand in for the list's own address and the sandbox as proxy when given.
  void checkList(const OfferList& list, const std::string& mode, const std::string& address = {},
                 const std::vector<std::string>& settings = {}) {
    const bool shopMode = mode == "shop";
    const std::string listName = "list-" + std::to_string(counter_++) + ".txt";
    const CliResult r = add(mode, address.empty() ? list.address : address, listName, settings);
    const auto lines = logLines(r.err);
    const auto pages = expectedPages(list, shopMode);
    std::vector<ItemEntry> want;
    for (const auto& p : pages) want.insert(want.end(), p.begin(), p.end());
    if (pages.empty()) {
      EXPECT_EQ(r.status, 1) << list.address;
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(untimed(lines.back()), "  该分类未识别到宝贝！") << list.address;
      return;
    }
    EXPECT_EQ(r.status, 0) << list.address << r.err;
    EXPECT_EQ(r.out, std::to_string(want.size()) + "\n") << list.address;
    std::vector<ItemEntry> got = readList(dir.file(listName));
    // Rows of one page stay together and in their order; pages may come in any order.
    for (const auto& page : pages) {
      if (page.empty()) continue;
      const auto at = std::find(got.begin(), got.end(), page.front());
      ASSERT_NE(at, got.end()) << list.address << " " << page.front().id;
      ASSERT_LE(page.size(), static_cast<size_t>(got.end() - at)) << list.address;
      EXPECT_TRUE(std::equal(page.begin(), page.end(), at)) << list.address;
    }
    std::sort(got.begin(), got.end(), rowLess);
    std::sort(want.begin(), want.end(), rowLess);
    EXPECT_EQ(got, want) << list.address;
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(untimed(lines.back()),
              "  宝贝下载完成 【共提取了：  " + std::to_string(want.size()) + "  个宝贝】");
    EXPECT_EQ(countContaining(lines, "正在读取宝贝列表"), static_cast<int>(pages.size()));
    EXPECT_EQ(countContaining(lines, "读取成功，成功提取了"), static_cast<int>(pages.size()));
    EXPECT_EQ(countContaining(lines, "宝贝下载完成"), 1);
  }

  static Catalogue* catalogue_;
  test::Sandbox sandbox{{"--seed", std::to_string(kSeed)}};
  test::TempDir dir;
  int counter_ = 0;
};

Catalogue* AddTest::catalogue_ = nullptr;

TEST_F(AddTest, EveryShopInEveryDesign) {
  std::vector<bool> layoutSeen(4, false);
  for (const auto& shop : catalogue_->shops) {
    layoutSeen[static_cast<int>(shop.list.layout)] = true;
    checkList(shop.list, "shop");
  }
  EXPECT_EQ(layoutSeen, std::vector<bool>(4, true));
}

TEST_F(AddTest, EveryCategoryAndSearchList) {
  for (const auto& list : catalogue_->lists) {
    if (list.address == catalogue_->emptySearchAddress()) continue;
    checkList(list, "list");
  }
}

TEST_F(AddTest, PagesWithFewerPricesThanOffers) {
  // Some catalogue page shows offers without a price at its end: their rows have an empty price.
  bool found = false;
  for (const auto& shop : catalogue_->shops) {
    for (const auto& page : expectedPages(shop.list, true)) {
      if (!page.empty() && page.back().price.empty()) found = true;
    }
  }
  EXPECT_TRUE(found) << "the catalogue no longer has a page with missing prices";
}

TEST_F(AddTest, SingleOffers) {
  const auto& offers = catalogue_->offers;
  const auto plain = std::find_if(offers.begin(), offers.end(),
                                  [](const auto& o) { return !o.titleTagWithSpace; });
  const auto spaced =
      std::find_if(offers.begin(), offers.end(), [](const auto& o) { return o.titleTagWithSpace; });
  ASSERT_NE(plain, offers.end());
  ASSERT_NE(spaced, offers.end());
  for (const auto* offer : {&*plain, &*spaced, &*plain}) {
    const CliResult r = add("single", offer->pageAddress());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "1\n");
    EXPECT_EQ(r.err, "");
  }
  const std::vector<ItemEntry> want = {
      {plain->pageTitle, "", plain->pageAddress(), plain->id},
      {spaced->pageTitle, "", spaced->pageAddress(), spaced->id},
      {plain->pageTitle, "", plain->pageAddress(), plain->id},
  };
  EXPECT_EQ(readList(dir.file("LIST.txt")), want);
}

TEST_F(AddTest, HttpsAddressesThroughATlsFrontOfTheSandbox) {
  std::string error;
  ASSERT_TRUE(test::writeSelfSignedCertificate(dir.file("ca.pem"), dir.file("ca.key"), error))
      << error;
  const std::vector<std::string> trustFront = {"--set", "caFile=" + dir.file("ca.pem")};
  // The front serves one host of the sandbox; the address names the front instead of that host.
  const auto throughFront = [&](const test::TlsSite& front, const std::string& address,
                                const std::string& host) {
    const size_t at = address.find("http://" + host);
    EXPECT_EQ(at, 0u) << address;
    return "HTTPS://" + front.host() + address.substr(7 + host.size());
  };

  const OfferList* shortPagerShop = nullptr;
  for (const auto& shop : catalogue_->shops) {
    if (shop.list.pageCountStyle == PageCountStyle::ShortPageCount) shortPagerShop = &shop.list;
  }
  ASSERT_NE(shortPagerShop, nullptr);
  std::vector<std::pair<const OfferList*, std::string>> lists = {{shortPagerShop, "shop"}};
  for (const auto& list : catalogue_->lists) {
    if (list.address == catalogue_->emptySearchAddress()) continue;
    // A page address with a second "?" is refused by the front's HTTP library; such pages are
    // shown over http (SearchAddressWithQueryGetsASecondQuestionMark).
    const std::string page = list.pageAddress(1);
    if (std::count(page.begin(), page.end(), '?') > 1) continue;
    lists.emplace_back(&list, "list");
  }
  ASSERT_GE(lists.size(), 4u);
  for (const auto& [list, mode] : lists) {
    test::TlsSite front(dir.file("ca.pem"), dir.file("ca.key"));
    ASSERT_TRUE(front.ok());
    const std::string host = addressHostOf(list->address);
    front.forwardTo(sandbox.port(), host);
    checkList(*list, mode, throughFront(front, list->address, host), trustFront);
  }

  const auto& offer = catalogue_->offers.front();
  test::TlsSite front(dir.file("ca.pem"), dir.file("ca.key"));
  ASSERT_TRUE(front.ok());
  front.forwardTo(sandbox.port(), "detail.1688.com");
  const std::string address = throughFront(front, offer.pageAddress(), "detail.1688.com");
  const CliResult r = add("single", address, "single.txt", trustFront);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readList(dir.file("single.txt")),
            (std::vector<ItemEntry>{{offer.pageTitle, "", address, offer.id}}));

  // Without the extra authority the front's certificate is refused, and nothing is added: a
  // network error with libcurl's reason, not a wrong address.
  const CliResult refused = add("single", address, "refused.txt", {"--set", "caFile="});
  EXPECT_EQ(refused.status, 1);
  const auto refusedLines = logLines(refused.err);
  ASSERT_EQ(refusedLines.size(), 1u) << refused.err;
  EXPECT_EQ(untimed(refusedLines[0]).rfind("  网络错误：", 0), 0u) << refused.err;
  EXPECT_NE(refusedLines[0].find("certificate"), std::string::npos) << refused.err;
  EXPECT_TRUE(refusedLines[0].ends_with("（" + address + "）")) << refused.err;

  // A caFile that cannot be read stops the command before any request, naming path and reason.
  const CliResult missing =
      add("single", address, "missing.txt", {"--set", "caFile=" + dir.file("none.pem")});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err,
            "tessavo-cli: caFile " + dir.file("none.pem") + ": No such file or directory\n");
  EXPECT_FALSE(std::filesystem::exists(dir.file("missing.txt")));
}

TEST_F(AddTest, AppendsToAnExistingFileKeepingItsBytes) {
  // A line without its line end, and a line the list format would skip, stay as they were.
  const std::string before = utf8ToGbk("旧宝贝||1||2.00||http://x/1\r\n不是宝贝行\r\n旧||2||3||u");
  std::string error;
  ASSERT_TRUE(writeFileAtomic(dir.file("LIST.txt"), before, error)) << error;
  // A title with spaces at its start keeps them: only the file's first title is trimmed.
  const auto& offer = *std::find_if(catalogue_->offers.begin(), catalogue_->offers.end(),
                                    [](const auto& o) { return o.titleTagWithSpace; });
  ASSERT_EQ(offer.pageTitle.front(), ' ');
  ASSERT_EQ(add("single", offer.pageAddress()).status, 0);
  std::string after;
  ASSERT_TRUE(readFileBytes(dir.file("LIST.txt"), after, error));
  EXPECT_EQ(after, before + "\r\n" +
                       utf8ToGbk(offer.pageTitle + "||" + offer.id + "||||" + offer.pageAddress() +
                                 "\r\n"));
}

TEST_F(AddTest, RefusalsExitOneAndLeaveTheFileAlone) {
  struct Case {
    std::string mode;
    std::string address;
    std::vector<std::string> lines;  // untimed
  };
  const std::string mall = catalogue_->mallItems.empty() ? "" : catalogue_->mallItems[0].address;
  ASSERT_FALSE(mall.empty());
  const std::vector<Case> cases = {
      {"single", mall, {"  地址输入不正确，未识别到宝贝！"}},
      {"shop", catalogue_->offers[0].pageAddress(), {"  店铺地址输入不正确，未识别到宝贝！"}},
      {"shop", "http://shop-a.1688.com", {"  店铺地址输入不正确，未识别到宝贝！"}},
      {"list",
       "http://shop-a.1688.com/page/offerlist.htm",
       {"  分类地址输入不正确，未识别到宝贝！"}},
      {"list",
       "http://shop-a.1688.com/search.htm?scid=5&x=1",
       {"  分类地址输入不正确，未识别到宝贝！"}},
      {"list",
       catalogue_->emptySearchAddress(),
       {"  共搜索到：0 个商品", "  该分类未识别到宝贝！"}},
  };
  for (const Case& c : cases) {
    const CliResult r = add(c.mode, c.address);
    EXPECT_EQ(r.status, 1) << c.address;
    EXPECT_EQ(r.out, "") << c.address;
    std::vector<std::string> got;
    for (const auto& l : logLines(r.err)) got.push_back(untimed(l));
    EXPECT_EQ(got, c.lines) << c.address;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("LIST.txt")));
}

TEST_F(AddTest, BlankAddressSendsNothing) {
  for (const std::string mode : {"single", "list", "shop"}) {
    const CliResult r = add(mode, "   ");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.find("\r\n"), std::string::npos) << r.err;  // no log line
  }
  EXPECT_TRUE(sandbox.requestLogLines().empty());
  EXPECT_FALSE(std::filesystem::exists(dir.file("LIST.txt")));
}

TEST_F(AddTest, BadArguments) {
  const std::vector<std::vector<std::string>> cases = {
      {"add", "--mode", "store", "http://shop-a.1688.com/", "--list", dir.file("L.txt")},
      {"add", "--mode", "shop", "http://shop-a.1688.com/"},
      {"add", "--mode", "shop", "--list", dir.file("L.txt")},
      {"add", "--mode", "shop", "http://a/", "http://b/", "--list", dir.file("L.txt")},
      {"add", "--mode"},
      {"add", "--mode", "shop", "http://a/", "--list", dir.file("L.txt"), "--verbose"},
  };
  for (const auto& args : cases) {
    EXPECT_EQ(runCli(args, dir.path()).status, 2) << args.back();
  }
  EXPECT_TRUE(sandbox.requestLogLines().empty());
  const CliResult help = runCli({"add", "--help"}, dir.path());
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--mode single|list|shop"), std::string::npos);
}

TEST_F(AddTest, TwoPageListWritesExactlyItsLines) {
  const auto two =
      std::find_if(catalogue_->lists.begin(), catalogue_->lists.end(), [](const OfferList& l) {
        return l.pageCount() == 2 && l.pageCountStyle == PageCountStyle::PageCount;
      });
  ASSERT_NE(two, catalogue_->lists.end());
  const CliResult r = add("list", two->address);
  ASSERT_EQ(r.status, 0);
  const auto lines = logLines(r.err);
  EXPECT_EQ(countContaining(lines, "正在读取"), 2);
  EXPECT_EQ(countContaining(lines, "读取成功"), 2);
  EXPECT_EQ(countContaining(lines, "宝贝下载完成"), 1);
  EXPECT_EQ(lines.size(), 2u + 2 + 2 + 1);
}

TEST_F(AddTest, SearchAddressWithQueryGetsASecondQuestionMark) {
  const auto search =
      std::find_if(catalogue_->lists.begin(), catalogue_->lists.end(), [&](const OfferList& l) {
        return l.kind == sandbox::ListKind::Keywords && l.pageCount() > 0;
      });
  ASSERT_NE(search, catalogue_->lists.end());
  ASSERT_NE(search->address.find('?'), std::string::npos);
  ASSERT_EQ(add("list", search->address).status, 0);
  // The sandbox logs the target with its percent-encoding undone, so match around the keyword.
  const std::string address = search->address;
  const std::string before =
      "\"path\":\"" +
      address.substr(address.find("/page/"), address.find('=') + 1 - address.find("/page/"));
  int seen = 0;
  for (const auto& line : sandbox.requestLogLines()) {
    if (line.find(before) != std::string::npos && line.find("?&pageNum=1\"") != std::string::npos) {
      ++seen;
    }
  }
  EXPECT_EQ(seen, 1);
}

TEST_F(AddTest, FortyPageShopLogsWholeLines) {
  // Five readers over a long shop, with latency so that they overlap: every line stays whole.
  test::Sandbox slow({"--seed", std::to_string(kSeed), "--latency-ms", "5"});
  ASSERT_TRUE(slow.ok()) << slow.error();
  const auto longest = std::max_element(
      catalogue_->shops.begin(), catalogue_->shops.end(),
      [](const auto& a, const auto& b) { return a.list.pageCount() < b.list.pageCount(); });
  ASSERT_GE(longest->list.pageCount(), 10);
  const CliResult r =
      runCli({"--home", dir.path(), "--set", "proxy=" + slow.proxy(), "add", "--mode", "shop",
              longest->list.address, "--list", dir.file("LONG.txt")},
             dir.path());
  ASSERT_EQ(r.status, 0);
  const auto lines = logLines(r.err);
  EXPECT_EQ(countContaining(lines, "正在读取"), longest->list.pageCount());
  std::vector<int> readers;
  for (const auto& l : lines) {
    const size_t at = l.find("线程：");
    if (at != std::string::npos) readers.push_back(l[at + 9] - '0');
  }
  std::sort(readers.begin(), readers.end());
  readers.erase(std::unique(readers.begin(), readers.end()), readers.end());
  EXPECT_GT(readers.size(), 1u) << "the pages were not shared between readers";
  EXPECT_LE(readers.back(), 5);
}

// Pages the catalogue does not carry, served by a loopback site that acts as the proxy.
TEST(AddLocalPagesTest, DesignOrderCapitalsAndPriceCount) {
  test::TempDir dir;
  test::LocalSite site;
  const std::string head =
      "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\"></head>";
  const std::string aOnce =
      "<div class=\"image\">\n\t<a href=\"http://detail.1688.com/offer/61.html\" title=\"普通\" "
      "target=\"_blank\">\n\t\t<img></a></div><span class=\"y\">&yen;</span>\n        "
      "\t<em>5.00</em>";
  std::string bMany;
  for (int k = 1; k <= 4; ++k) {
    bMany += "<a class=\"item-name\" href=\"http://item.taobao.com/item.htm?id=7" +
             std::to_string(k) +
             "\" target=\"_blank\">旺铺</a><span class=\"c-price\">1.00</span>\n";
  }
  const std::string capitals =
      "<A CLASS=\"ITEM-NAME\" HREF=\"http://item.taobao.com/item.htm?ID=81\" TARGET=\"_BLANK\">大写"
      "</A><SPAN CLASS=\"C-PRICE\">8.80</SPAN>\n";
  std::string fivePrices3;
  for (int k = 1; k <= 5; ++k) {
    fivePrices3 += "<a title=\"街" + std::to_string(k) +
                   "\"  href=\"http://item.taobao.com/item.htm?id=9" + std::to_string(k) +
                   "\" target=\"_blank\">";
    if (k <= 3) fivePrices3 += "<strong>" + std::to_string(k) + ".50 元</strong>";
  }
  const std::string shop = "http://shop-x.example.test";
  site.serve(shop + "/page/offerlist.htm",
             utf8ToGbk(head + "<em class=\"page-count\">3</em>页 分页器</html>"));
  site.serve(shop + "/page/offerlist.htm?&pageNum=1", utf8ToGbk(head + aOnce + bMany + "分页器"));
  site.serve(shop + "/page/offerlist.htm?&pageNum=2", utf8ToGbk(head + capitals + "分页器"));
  site.serve(shop + "/page/offerlist.htm?&pageNum=3", utf8ToGbk(head + fivePrices3 + "分页器"));
  const CliResult r = runCli({"--home", dir.path(), "--set", "proxy=" + site.base(), "add",
                              "--mode", "shop", shop + "/index.htm", "--list", dir.file("L.txt")},
                             dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "7\n");
  std::vector<ItemEntry> got = readList(dir.file("L.txt"));
  std::sort(got.begin(), got.end(), rowLess);
  const std::string item = "http://item.taobao.com/item.htm?id=";
  const std::vector<ItemEntry> want = {
      {"普通", "5.00", "http://detail.1688.com/offer/61.html", "61"},
      {"大写", "8.80", item + "81", "81"},
      {"街1", "1.50", item + "91", "91"},
      {"街2", "2.50", item + "92", "92"},
      {"街3", "3.50", item + "93", "93"},
      {"街4", "", item + "94", "94"},
      {"街5", "", item + "95", "95"},
  };
  EXPECT_EQ(got, want);
}

// The search-result pages of the 2019 design (two pages of one search, GB18030, page 2 asked
// for with beginPage=2) and of the current design (one page a search, two searches), from the
// sandbox's search host.
TEST_F(AddTest, SearchDesignsOf2019AndTodayInListMode) {
  const std::string search = "http://s.1688.com/selloffer/offer_search.htm?keywords=";
  const std::string offer = "https://detail.1688.com/offer/";
  auto rowOf = [&](const std::string& title, const std::string& price, const std::string& id) {
    return ItemEntry{title, price, offer + id + ".html", id};
  };
  struct Case {
    std::string address;
    std::vector<ItemEntry> rows;  // sorted by id
  };
  const std::vector<Case> cases = {
      // 保温杯 in GBK, as the 2019 site's own links write it. The character that only GB18030
      // holds becomes "?" in the GBK list file.
      {search + "%B1%A3%CE%C2%B1%AD",
       {rowOf("304不锈钢保温杯 500ml", "25.00", "573100000001"),
        rowOf("儿童保温杯 & 吸管杯 \"卡通\"", "18.50", "573100000002"),
        rowOf("?祥真空保温杯", "9.90", "573100000003"),
        rowOf("保温杯 定制logo 批发", "6.80", "573100000004"),
        rowOf("车载保温杯 不锈钢", "32.00", "573100000005"),
        rowOf("办公室保温杯 带茶隔", "41.50", "573100000006"),
        rowOf("迷你保温杯·口袋杯", "12.00", "573100000007")}},
      // 马克杯 and 帆布包 in UTF-8, as today's site writes them.
      {search + "%E9%A9%AC%E5%85%8B%E6%9D%AF",
       {rowOf("陶瓷马克杯 广告款", "", "745200000001"),
        rowOf("北欧马克杯 & 勺子套装", "", "745200000002"),
        rowOf("情侣马克杯 '定制' 刻字", "", "745200000003"),
        rowOf("大容量 马克杯 带盖", "", "745200000004")}},
      {search + "%E5%B8%86%E5%B8%83%E5%8C%85",
       {rowOf("加厚帆布包 女 单肩", "", "746300000001"),
        rowOf("帆布包 <定制> 印logo", "", "746300000002"),
        rowOf("学生帆布包 手提", "", "746300000003")}},
  };
  for (const Case& c : cases) {
    const std::string listName = "list-" + std::to_string(counter_++) + ".txt";
    const CliResult r = add("list", c.address, listName);
    EXPECT_EQ(r.status, 0) << c.address << r.err;
    EXPECT_EQ(r.out, std::to_string(c.rows.size()) + "\n") << c.address;
    const auto lines = logLines(r.err);
    EXPECT_EQ(countContaining(lines, "页面结构可能已改变"), 0) << c.address;
    std::vector<ItemEntry> got = readList(dir.file(listName));
    std::sort(got.begin(), got.end(), rowLess);
    EXPECT_EQ(got, c.rows) << c.address;
  }
  // Page 2 of the 2019 search was asked for by beginPage, once, and by nothing else.
  int beginPage2 = 0, pageNum2 = 0;
  for (const auto& line : sandbox.requestLogLines()) {
    if (line.find("\"host\":\"s.1688.com\"") == std::string::npos) continue;
    if (line.find("&beginPage=2\"") != std::string::npos) ++beginPage2;
    if (line.find("pageNum=2") != std::string::npos) ++pageNum2;
  }
  EXPECT_EQ(beginPage2, 1);
  EXPECT_EQ(pageNum2, 0);
}

// A request that fails on the network says so with libcurl's reason and the address, names the
// proxy when that is what cannot be reached, and fails the command.
TEST(AddNetworkTest, NetworkErrorsSayTheReasonAndExitOne) {
  test::TempDir dir;
  const int closed = test::closedLoopbackPort();
  test::SilentListener silent;
  ASSERT_GT(silent.port(), 0);
  const std::string refusedBase = "http://127.0.0.1:" + std::to_string(closed);
  const std::string silentBase = "http://127.0.0.1:" + std::to_string(silent.port());
  struct Case {
    std::string what;
    std::vector<std::string> settings;
    std::string mode;
    std::string address;
    std::string line;  // untimed, the first of the run
  };
  const std::vector<Case> cases = {
      {"proxy down",
       {"--set", "proxy=127.0.0.1:" + std::to_string(closed)},
       "shop",
       "http://shop-a.1688.com/",
       "  网络错误：无法连接代理服务器 127.0.0.1:" + std::to_string(closed) +
           "：Couldn't connect to server（http://shop-a.1688.com/page/offerlist.htm）"},
      {"connection refused",
       {},
       "single",
       refusedBase + "/offer/1.html",
       "  网络错误：Couldn't connect to server（" + refusedBase + "/offer/1.html）"},
      {"connection refused, list",
       {},
       "list",
       refusedBase + "/page/offerlist_7.htm",
       "  网络错误：Couldn't connect to server（" + refusedBase + "/page/offerlist_7.htm）"},
      {"no such host",
       {},
       "single",
       "http://shop.invalid/offer/1.html",
       "  网络错误：Couldn't resolve host name（http://shop.invalid/offer/1.html）"},
      {"time-out",
       {"--set", "timeoutSeconds=1"},
       "single",
       silentBase + "/offer/1.html",
       "  网络错误：Timeout was reached（" + silentBase + "/offer/1.html）"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--home", dir.path()};
    args.insert(args.end(), c.settings.begin(), c.settings.end());
    args.insert(args.end(), {"add", "--mode", c.mode, c.address, "--list", dir.file("L.txt")});
    const CliResult r = runCli(args, dir.path());
    EXPECT_EQ(r.status, 1) << c.what << "\n" << r.err;
    const auto lines = logLines(r.err);
    ASSERT_FALSE(lines.empty()) << c.what;
    EXPECT_EQ(untimed(lines[0]), c.line) << c.what;
    EXPECT_EQ(countContaining(lines, "地址输入不正确"), 0) << c.what;
  }
  // No row was found anywhere: a failed run does not even create the list file.
  EXPECT_FALSE(std::filesystem::exists(dir.file("L.txt")));
}

// A slider check in place of the offer: the line says what to do, no row, exit status 1.
TEST(AddLocalPagesTest, VerificationPageExitsOne) {
  test::TempDir dir;
  test::LocalSite site;
  const std::string offer = "http://detail.1688.com/offer/6200000999.html";
  site.serve(offer,
             "<html><head><title>Captcha Interception</title></head><body><div "
             "id=\"nocaptcha\">Please slide to verify</div></body></html>",
             "text/html; charset=utf-8");
  const CliResult r = runCli({"--home", dir.path(), "--set", "proxy=" + site.base(), "add",
                              "--mode", "single", offer, "--list", dir.file("L.txt")},
                             dir.path());
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "");
  const auto lines = logLines(r.err);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(untimed(lines[0]),
            "  页面要求验证（滑块或登录），请在浏览器中打开该地址完成验证，或导入浏览器 Cookie "
            "后再试：" +
                offer);
  EXPECT_FALSE(std::filesystem::exists(dir.file("L.txt")));
}

}  // namespace
}  // namespace tessavo
