/*
 * Drives SourceDiscovery end to end against a local HTTP site, and in one test a TLS site, in its
 * single-offer, shop and list collect modes. Each test serves fixture pages at the exact request
 * targets the discovery is expected to ask for, then presses addToList and waits for the reader
 * threads. It then checks four things: the AddOutcome returned, the rows left in the ItemList, the
 * log lines captured by RecordingLog, and the targets the site recorded. The DiscoveryTest fixture
 * shares one site, deploy, list and log, and pins the time text to "T" so whole log lines can be
 * compared through line(). Tests that build their own SourceDiscovery follow the same order of
 * calls: setCollectMode, addToList, waitForReaders, and only then read the log and the list.
 */
#include "discovery/SourceDiscovery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "discovery/AddressClassifier.h"
#include "discovery/CollectMode.h"
#include "discovery/LocalSite.h"
#include "support/Sockets.h"
#include "support/TempDir.h"
#include "support/TlsSite.h"
#include "text/Codepage.h"

namespace tessavo {
namespace {

using test::LocalSite;
using test::readTestData;

// A LogSink that keeps each appendLog call as one string. Reader threads append while the test
// thread may read, so both sides take the same mutex.
class RecordingLog : public LogSink {
 public:
  // Every call is stored as it arrives, so the tests can check that one call carries exactly one
  // CR LF-ended line.
  void appendLog(const std::string& text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(text);
  }
  // Returns a copy taken under the lock, so a test that reads while readers still run gets a
  // consistent snapshot and can iterate it without holding the mutex.
  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

 private:
  // Mutable so that the const lines() can still lock it.
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// All fixture pages of these tests live under the "discovery/" folder of the test data;
// readTestData supplies the bytes as stored.
std::string fixture(const std::string& name) { return readTestData("discovery/" + name); }

// Page markup written here in UTF-8, as the site sends it: GBK bytes.
std::string gbk(const std::string& utf8) { return utf8ToGbk(utf8); }

// "T" + text + CR LF: the log lines of these tests carry the fixed time text "T".
std::string line(const std::string& text) { return "T" + text + "\r\n"; }

// Counts the lines that contain part anywhere in them. Reader lines carry a reader tag and arrive
// in any order, so tests count by fragment instead of comparing positions.
int countContaining(const std::vector<std::string>& lines, const std::string& part) {
  return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.find(part) != std::string::npos;
  }));
}

// The lines of reader N, in order.
std::vector<std::string> readerLines(const std::vector<std::string>& lines, int n) {
  // Keeps the original order of the lines, which lets a test check what one reader wrote before
  // and after a given line.
  std::vector<std::string> out;
  // The two trailing spaces end the number. For example, n = 1 gives "线程：1  ", which does not
  // match a line of reader 12 ("线程：12  ").
  const std::string tag = "线程：" + std::to_string(n) + "  ";
  for (const std::string& l : lines) {
    if (l.find(tag) != std::string::npos) out.push_back(l);
  }
  return out;
}

// Fixture shared by every test: the site answers requests, deploy configures discovery, list
// collects rows and log collects lines across all presses made in one test.
class DiscoveryTest : public ::testing::Test {
 protected:
  DiscoveryTest() {
    deploy.taobaoItemHost = "item.example.test";
    // A ten-second request timeout.
    deploy.timeoutSeconds = 10;
  }
  // This thread's kept-alive connection would hold the site's shutdown.
  ~DiscoveryTest() override { releaseThreadTransfers(); }
  // A discovery object in `mode`, with the fixed time text.
  std::unique_ptr<SourceDiscovery> make(std::string_view mode) {
    // Defaults apart from the time text, so page-search limits stay at their defaults here.
    DiscoveryOptions options;
    // With the clock replaced by "T", every log line starts with "T", and line() can build the
    // exact expected text.
    options.timeText = [] { return std::string("T"); };
    // The fixture's deploy, list and log are passed in, so rows and lines from every object made
    // in one test land in the same list and log; SingleOfferRow relies on three presses
    // accumulating.
    auto discovery = std::make_unique<SourceDiscovery>(deploy, list, log, options);
    // Mode names are the kMode constants; an empty mode makes addToList ignore any address
    // (BlankAddressOrNoModeDoesNothing).
    discovery->setCollectMode(std::string(mode));
    return discovery;
  }
  // Runs one press to its end, readers included.
  AddOutcome press(std::string_view mode, const std::string& address) {
    // A fresh object for each press, so a press never inherits another's running readers.
    auto discovery = make(mode);
    const AddOutcome outcome = discovery->addToList(address);
    // Waiting here means that when press returns, the log holds every reader line including the
    // final tally, and the list holds every row.
    discovery->waitForReaders();
    // The discovery is destroyed on return, after its readers have finished.
    return outcome;
  }
  // Shop mode always asks for /page/offerlist.htm on the host, whatever path was typed. Reader
  // pages are "?&pageNum=N" with N counted from 1, so a four-fixture vector serves pageNum=1 to 4.
  void serveShop(const std::vector<std::string>& pageFixtures, const std::string& firstPage) {
    site.serve("/page/offerlist.htm", firstPage);
    for (size_t p = 0; p < pageFixtures.size(); ++p) {
      site.serve("/page/offerlist.htm?&pageNum=" + std::to_string(p + 1), fixture(pageFixtures[p]));
    }
  }

  // Records every target it answers; tests compare these to prove which pages were fetched and how
  // many times.
  LocalSite site;
  // Tests adjust hosts, proxy and CA file on this before making a discovery.
  DeploySettings deploy;
  // Rows accumulate across presses within one test unless a test clears them.
  ItemList list;
  // Lines accumulate across presses within one test.
  RecordingLog log;
};

// Single mode adds one row per press straight away and writes nothing to the log on success.
TEST_F(DiscoveryTest, SingleOfferRow) {
  // Both fixtures are served at addresses whose path names the offer.
  site.serve("/offer/1001.html", fixture("offer_page.html"));
  // The spaced-title fixture shows that a title keeps its leading and trailing spaces.
  site.serve("/offer/1002.html", fixture("offer_page_spaced_title.html"));
  // The same address is pressed twice, once as typed and once with a trailing space.
  const std::string address = site.base() + "/offer/1001.html";
  // A single offer gives kAdded, not kReadersStarted: no reader threads are involved.
  EXPECT_EQ(press(kModeSingle, address), AddOutcome::kAdded);
  // The same address twice queues the offer twice; the address is kept as typed.
  EXPECT_EQ(press(kModeSingle, address + " "), AddOutcome::kAdded);
  // The third press uses the page with the spaced title.
  EXPECT_EQ(press(kModeSingle, site.base() + "/offer/1002.html"), AddOutcome::kAdded);
  // Entries are title, price, address, id. Single-offer rows carry an empty price, and the title "
  // 保温杯 500ml " keeps its surrounding spaces.
  const std::vector<ItemEntry> want = {
      {"纯棉T恤 男款 - 阿里巴巴", "", address, "1001"},
      {"纯棉T恤 男款 - 阿里巴巴", "", address + " ", "1001"},
      {" 保温杯 500ml ", "", site.base() + "/offer/1002.html", "1002"},
  };
  // The list holds three rows, in press order.
  EXPECT_EQ(list.entries(), want);
  // Success in single mode leaves the log empty.
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(DiscoveryTest, SingleOfferOfTheCurrentDesign) {
  // No offer_id marker and no title element: the canonical link and og:title stand in, and the
  // address wins over the link when it names the offer.
  site.serve("/m/detail?x=1", fixture("offer_page_current_design.html"));
  // The same fixture is also served under an address whose path names an offer id of its own.
  site.serve("/offer/620000000999.html", fixture("offer_page_current_design.html"));
  // "/m/detail" names no offer, so the id 620000000777 comes from the page's canonical link.
  EXPECT_EQ(press(kModeSingle, site.base() + "/m/detail?x=1"), AddOutcome::kAdded);
  // Here the path names 620000000999, and that id is kept over the page's link.
  EXPECT_EQ(press(kModeSingle, site.base() + "/offer/620000000999.html"), AddOutcome::kAdded);
  // Both rows share the og:title text but differ in address and id.
  const std::vector<ItemEntry> want = {
      {"加厚保温杯 304不锈钢 大容量", "", site.base() + "/m/detail?x=1", "620000000777"},
      {"加厚保温杯 304不锈钢 大容量", "", site.base() + "/offer/620000000999.html", "620000000999"},
  };
  // Two rows, one per press.
  EXPECT_EQ(list.entries(), want);
  // Neither press wrote a log line.
  EXPECT_TRUE(log.lines().empty());
}

// A page with no id, and an address the site does not serve, are refused with the same line, and
// no row is added.
TEST_F(DiscoveryTest, SingleOfferRefusals) {
  // This page is served but carries no offer id.
  site.serve("/item.htm", fixture("offer_page_no_id.html"));
  // A served page without an id is refused.
  EXPECT_EQ(press(kModeSingle, site.base() + "/item.htm"), AddOutcome::kRefused);
  // Unserved, so the request fails, and the same refusal line is written.
  EXPECT_EQ(press(kModeSingle, site.base() + "/missing.html"), AddOutcome::kRefused);
  // Two identical lines, one per refused press.
  const std::vector<std::string> want(2, line("  地址输入不正确，未识别到宝贝！"));
  // The log holds exactly those two lines.
  EXPECT_EQ(log.lines(), want);
  // No rows were added.
  EXPECT_EQ(list.rowCount(), 0);
}

// Blank addresses are ignored in every mode before any request, and so is any address when the
// mode is empty.
TEST_F(DiscoveryTest, BlankAddressOrNoModeDoesNothing) {
  // A real page is served so that the empty-mode press below has something it could have fetched.
  site.serve("/page/offerlist.htm", fixture("shop_first_page.html"));
  // Each mode is tried with the same three blank addresses.
  for (std::string_view mode : {kModeSingle, kModeList, kModeShop}) {
    // Spaces only.
    EXPECT_EQ(press(mode, "   "), AddOutcome::kIgnored);
    EXPECT_EQ(press(mode, " 　 "), AddOutcome::kIgnored);  // full-width space too
    // An empty address.
    EXPECT_EQ(press(mode, ""), AddOutcome::kIgnored);
  }
  // An empty mode is ignored even with a servable address.
  EXPECT_EQ(press("", site.base() + "/page/offerlist.htm"), AddOutcome::kIgnored);
  // An empty target list proves that no press reached the network.
  EXPECT_TRUE(site.targets().empty());
  // Ignored presses write nothing to the log.
  EXPECT_TRUE(log.lines().empty());
}

// Reads a shop of four pages, each in a different page layout, and checks the log, the row count,
// the targets fetched and the order of the rows.
TEST_F(DiscoveryTest, ShopOfFourPagesInFourDesigns) {
  // The first page holds the item count and the pager; the four reader pages use four different
  // layouts.
  serveShop(
      {"layout_a.html", "layout_b_five_items_three_prices.html", "layout_c.html", "layout_d.html"},
      fixture("shop_first_page.html"));
  // The typed path "/page/other.htm" is not asked for; the targets below show that
  // /page/offerlist.htm is read instead.
  EXPECT_EQ(press(kModeShop, site.base() + "/page/other.htm"), AddOutcome::kReadersStarted);

  // Taken after press has waited for the readers, so the log is complete.
  const auto lines = log.lines();
  // Two header lines, then one reading line and one success line per page, then one final tally: 2
  // + 4 + 4 + 1 = 11.
  ASSERT_EQ(lines.size(), 2u + 4 + 4 + 1);
  // The item count is read from the first page's markup.
  EXPECT_EQ(lines[0], line("  共搜索到：86 个商品"));
  // Page range and page total come from the first page's pager.
  EXPECT_EQ(lines[1], line("  宝贝页码从第 1 页到第  4  页下载，总页码数是 4 页！"));
  // Each page must have exactly one reading line.
  for (int page = 1; page <= 4; ++page) {
    EXPECT_EQ(
        countContaining(lines, "  正在读取宝贝列表 第：  " + std::to_string(page) + " /4 页\r\n"),
        1);
  }
  // One success line for each of the four pages.
  EXPECT_EQ(countContaining(lines, "  读取成功，成功提取了：  "), 4);
  // The tally is the sum of the rows over the four pages, and matches rowCount below.
  EXPECT_EQ(lines.back(), line("  宝贝下载完成 【共提取了：  12  个宝贝】"));
  // The list holds the 12 rows the tally reports.
  EXPECT_EQ(list.rowCount(), 12);

  // The first page is read again by the readers; every page exactly once.
  auto targets = site.targets();
  // Readers fetch concurrently, so targets are sorted before they are compared.
  std::sort(targets.begin(), targets.end());
  // The first page, then pageNum=1 to 4, each once.
  const std::vector<std::string> want = {
      "/page/offerlist.htm",
      "/page/offerlist.htm?&pageNum=1",
      "/page/offerlist.htm?&pageNum=2",
      "/page/offerlist.htm?&pageNum=3",
      "/page/offerlist.htm?&pageNum=4",
  };
  // Each page was fetched exactly once.
  EXPECT_EQ(targets, want);

  // Rows of one page stay together and in page order.
  const auto rows = list.entries();
  // Row 2001 is the first of the five items in the layout-b fixture.
  const auto at =
      std::find_if(rows.begin(), rows.end(), [](const ItemEntry& r) { return r.id == "2001"; });
  // Guards the indexing below: five rows must follow from row 2001 onward.
  ASSERT_LE(at + 5, rows.end());
  // Ids 2001 to 2005 sit next to each other, so no other page's rows were interleaved between
  // them.
  for (int k = 0; k < 5; ++k) EXPECT_EQ(at[k].id, std::to_string(2001 + k));
  // The item address is built on deploy.taobaoItemHost as set in the fixture constructor.
  EXPECT_EQ(at[0].url, "http://item.example.test/item.htm?id=2001");
}

// A first page that carries only a page count still drives a complete two-page job.
TEST_F(DiscoveryTest, TwoPageJobWritesExactlyItsLines) {
  // gbk() converts this markup to GBK bytes, as the site would send it.
  site.serve("/page/offerlist.htm", gbk("<em class=\"page-count\">2</em>页"));
  // The layout-c page gives two rows.
  site.serve("/page/offerlist.htm?&pageNum=1", fixture("layout_c.html"));
  // The layout-b-upper page gives one row.
  site.serve("/page/offerlist.htm?&pageNum=2", fixture("layout_b_upper.html"));
  // The bare "/" path is enough in shop mode.
  EXPECT_EQ(press(kModeShop, site.base() + "/"), AddOutcome::kReadersStarted);
  // Read after the job has ended.
  const auto lines = log.lines();
  // One reading line per page.
  EXPECT_EQ(countContaining(lines, "正在读取"), 2);
  // One success line per page.
  EXPECT_EQ(countContaining(lines, "读取成功"), 2);
  // A single final tally.
  EXPECT_EQ(countContaining(lines, "宝贝下载完成"), 1);
  // Layout c gives 2 rows and layout b upper gives 1: 2 + 1 = 3.
  EXPECT_EQ(lines.back(), line("  宝贝下载完成 【共提取了：  3  个宝贝】"));
  // The first page plus two reader pages.
  EXPECT_EQ(site.targets().size(), 3u);
}

// Shop addresses that cannot name a shop host are refused before any request is made.
TEST_F(DiscoveryTest, ShopRefusals) {
  // One address with the exact lines it must produce.
  struct Case {
    std::string address;
    std::vector<std::string> lines;
  };
  // The shop refusal line.
  const std::string refused = line("  店铺地址输入不正确，未识别到宝贝！");
  // These include detail and item addresses on marketplace hosts, and an address that has no
  // scheme.
  const std::vector<Case> cases = {
      {site.base(), {refused}},  // no "/" after the host: no host
      {"http://detail.1688.com/offer/1.html", {refused}},
      {"http://detail.tmall.com/item.htm?id=1", {refused}},
      {"shop.example.test/page", {refused}},
  };
  // The list is shared, but no case adds rows.
  for (const Case& c : cases) {
    // A fresh log per case, so each case's lines are compared on their own.
    RecordingLog fresh;
    // Options match those of make(), with the fixed time text.
    DiscoveryOptions options;
    options.timeText = [] { return std::string("T"); };
    // Built directly, since a press needs no readers here.
    SourceDiscovery discovery(deploy, list, fresh, options);
    // Every case runs in shop mode.
    discovery.setCollectMode(std::string(kModeShop));
    // Refused, not ignored: the address is not blank.
    EXPECT_EQ(discovery.addToList(c.address), AddOutcome::kRefused) << c.address;
    // Exactly the single refusal line.
    EXPECT_EQ(fresh.lines(), c.lines) << c.address;
  }
  // No case reached the site.
  EXPECT_TRUE(site.targets().empty());
}

// When the shop's first page comes back empty, the press is refused after writing three lines.
TEST_F(DiscoveryTest, ShopWhoseFirstPageFails) {
  // Nothing served: the first page comes back empty.
  EXPECT_EQ(press(kModeShop, site.base() + "/"), AddOutcome::kRefused);
  // The refusal, then a count line with an empty count, then the category line.
  const std::vector<std::string> want = {
      line("  店铺地址输入不正确，未识别到宝贝！"),
      line("  共搜索到： 个商品"),
      line("  该分类未识别到宝贝！"),
  };
  // Exactly those three lines, in that order.
  EXPECT_EQ(log.lines(), want);
  // Only the first page was requested.
  EXPECT_EQ(site.targets(), std::vector<std::string>{"/page/offerlist.htm"});
}

// A first page whose pager reads "P/N" sets the job to N pages.
TEST_F(DiscoveryTest, ShortPagerIsPageOfPages) {
  // This fixture carries the pager in its short "P/N" form.
  site.serve("/page/offerlist.htm", fixture("shop_first_page_short_pager.html"));
  // All 14 reader pages use layout c, with two rows each.
  for (int p = 1; p <= 14; ++p) {
    site.serve("/page/offerlist.htm?&pageNum=" + std::to_string(p), fixture("layout_c.html"));
  }
  // A shop press on the bare path.
  EXPECT_EQ(press(kModeShop, site.base() + "/"), AddOutcome::kReadersStarted);
  // Read after the job has ended.
  const auto lines = log.lines();
  // 2 header lines, a reading line and a success line for each of 14 pages, and 1 tally: 31 lines.
  ASSERT_EQ(lines.size(), 2u + 14 * 2 + 1);
  // The count comes from the first page.
  EXPECT_EQ(lines[0], line("  共搜索到：300 个商品"));
  // The log names the pages the readers go through: the N of the pager's "P/N".
  EXPECT_EQ(lines[1], line("  宝贝页码从第 1 页到第  14  页下载，总页码数是 14 页！"));
  // Each reading line names the total of 14.
  EXPECT_EQ(countContaining(lines, " /14 页\r\n"), 14);
  // 14 pages of 2 rows each: 28.
  EXPECT_EQ(lines.back(), line("  宝贝下载完成 【共提取了：  28  个宝贝】"));
}

// A page count above 1000 is logged as found, then capped at 1000 with a line saying so.
TEST_F(DiscoveryTest, PageCountAboveTheCeilingReadsTheFirstThousand) {
  // The first page claims 250000 pages.
  site.serve("/page/offerlist.htm", gbk("<em class=\"page-count\">250000</em>页"));
  // Used by the second half of this test: a list page whose pager reads 1/1000.
  site.serve("/s/offerlist_1.htm", gbk("<b class=\"ui-page-s-len\">1/1000</b>"));
  // The job still starts despite the huge count.
  EXPECT_EQ(press(kModeShop, site.base() + "/"), AddOutcome::kReadersStarted);
  // Reassigned for the second half.
  auto lines = log.lines();
  // At least the count, range and ceiling lines are present.
  ASSERT_GE(lines.size(), 3u);
  // The range line keeps the uncapped count.
  EXPECT_EQ(lines[1], line("  宝贝页码从第 1 页到第  250000  页下载，总页码数是 250000 页！"));
  // Then the ceiling line follows.
  EXPECT_EQ(lines[2], line("  页码数超过 1000 页，只读取前 1000 页！"));
  // The ceiling line is written once.
  EXPECT_EQ(countContaining(lines, "页码数超过"), 1);
  // Exactly 1000 reading lines.
  EXPECT_EQ(countContaining(lines, "  正在读取宝贝列表 第：  "), 1000);
  // Each reading line shows 1000 as the total, not 250000.
  EXPECT_EQ(countContaining(lines, " /1000 页\r\n"), 1000);
  // One first page plus 1000 reader pages. The reader pages are not served and fail, yet each is
  // still requested once.
  EXPECT_EQ(site.targets().size(), 1u + 1000);

  // Exactly 1000 is no more than a job reads: no ceiling line.
  RecordingLog fresh;
  // The same fixed time text as make().
  DiscoveryOptions options;
  options.timeText = [] { return std::string("T"); };
  {
    // Scoped, so the discovery is gone before its log is read.
    SourceDiscovery discovery(deploy, list, fresh, options);
    // List mode, so the second press reads the 1/1000 page.
    discovery.setCollectMode(std::string(kModeList));
    // Exactly 1000 pages, from the "1/1000" pager.
    EXPECT_EQ(discovery.addToList(site.base() + "/s/offerlist_1.htm"), AddOutcome::kReadersStarted);
    // Waits for all 1000 readers.
    discovery.waitForReaders();
  }
  // Only the second job's lines.
  lines = fresh.lines();
  // No ceiling line.
  EXPECT_EQ(countContaining(lines, "页码数超过"), 0);
  // All 1000 pages were still read.
  EXPECT_EQ(countContaining(lines, " /1000 页\r\n"), 1000);
}

TEST_F(DiscoveryTest, PageCutShortKeepsItsRowsAndSaysSo) {
  // Two offers, then the start of a third whose lazy scans run across megabytes and never close:
  // the search stops at its step limit with the two it found. The step limit, unlike the clock,
  // stops it at the same place on any machine, so the clock is given more time than it can use.
  std::string page = fixture("layout_c.html");
  // Inserts an anchor that never closes, carrying 4 << 20 = 4,194,304 'x' bytes, just before the
  // GBK pager marker, so the third offer's scan runs to the end of the page.
  page.insert(page.find(gbk("分页器")), "<a title=\"x\"  href=\"" + std::string(4 << 20, 'x'));
  // A one-page job.
  site.serve("/page/offerlist.htm", gbk("<em class=\"page-count\">1</em>页"));
  // The oversized page is the only reader page.
  site.serve("/page/offerlist.htm?&pageNum=1", page);
  DiscoveryOptions options;
  options.timeText = [] { return std::string("T"); };
  // Ten minutes, so the time limit never fires and only the step limit cuts the search short.
  options.pageSearchMs = 10 * 60 * 1000;
  {
    // Uses the fixture's log.
    SourceDiscovery discovery(deploy, list, log, options);
    discovery.setCollectMode(std::string(kModeShop));
    // A shop press on the bare path.
    EXPECT_EQ(discovery.addToList(site.base() + "/"), AddOutcome::kReadersStarted);
    // Waits for the single reader.
    discovery.waitForReaders();
  }
  const auto lines = log.lines();
  // Count, range, reading, success, cut-short and tally: 6 lines.
  ASSERT_EQ(lines.size(), 6u);
  // The two complete offers are kept.
  EXPECT_NE(lines[3].find("  读取成功，成功提取了：  2  个宝贝"), std::string::npos);
  // It follows its reader's "读取成功" line: "T  线程：N" + "  第 1 页…".
  const std::string reader = lines[3].substr(0, lines[3].find("  读取成功"));
  // The cut-short line carries that same reader prefix.
  EXPECT_EQ(lines[4], reader + "  第 1 页内容过大，只识别了部分宝贝！\r\n");
  // Both kept rows reach the list.
  EXPECT_EQ(list.rowCount(), 2);
}

// A page count of 0.5 reads no page but still writes the final tally, so the job ends.
TEST_F(DiscoveryTest, FractionalPageCountStillEndsTheJob) {
  // The count is fractional.
  site.serve("/page/offerlist.htm", gbk("<em class=\"page-count\">0.5</em>页"));
  // Readers still start.
  EXPECT_EQ(press(kModeShop, site.base() + "/"), AddOutcome::kReadersStarted);
  // Read after waiting.
  const auto lines = log.lines();
  // Count, range and tally only: no reading line at all.
  ASSERT_EQ(lines.size(), 3u);
  // Zero rows, and the job ends.
  EXPECT_EQ(lines[2], line("  宝贝下载完成 【共提取了：  0  个宝贝】"));
}

// A page in an unknown layout and a page that fails each get a line of their own; a good page gets
// none.
TEST_F(DiscoveryTest, FailedAndUnrecognisedPagesSayWhy) {
  // Three pages.
  site.serve("/page/offerlist.htm", gbk("<em class=\"page-count\">3</em>页"));
  // Page 1's layout is not recognised.
  site.serve("/page/offerlist.htm?&pageNum=1", fixture("unknown_layout.html"));
  // Page 2 is not served: the request fails.
  site.serve("/page/offerlist.htm?&pageNum=3", fixture("layout_c.html"));
  // The outcome is not checked here.
  press(kModeShop, site.base() + "/");
  // Read after the job has ended.
  const auto lines = log.lines();
  // The line for the unrecognised layout.
  EXPECT_EQ(countContaining(lines, "  第 1 页未识别到宝贝列表，页面结构可能已改变！\r\n"), 1);
  // The line for the failed request.
  EXPECT_EQ(countContaining(lines, "  第 2 页读取失败！\r\n"), 1);
  // Reading lines write "第：", so "  第 3 页" would only match an extra line, and page 3 needs none.
  EXPECT_EQ(countContaining(lines, "  第 3 页"), 0);
  // Only page 3's two rows count.
  EXPECT_EQ(lines.back(), line("  宝贝下载完成 【共提取了：  2  个宝贝】"));
  // Each extra line follows its own reader's "读取成功" line.
  for (int n = 1; n <= 5; ++n) {
    // This reader's lines, in order.
    const auto own = readerLines(lines, n);
    for (size_t i = 0; i < own.size(); ++i) {
      // Only extra page lines contain "  第 ".
      if (own[i].find("  第 ") == std::string::npos) continue;
      // Guards the lookback of two lines.
      ASSERT_GE(i, 2u);
      // An extra line must directly follow its own reader's success line.
      EXPECT_NE(own[i - 1].find("读取成功"), std::string::npos);
      // That success line must follow the reading line.
      EXPECT_NE(own[i - 2].find("正在读取"), std::string::npos);
    }
  }
}

// Each list address form must produce its own page-1 target.
TEST_F(DiscoveryTest, ListKindsBuildTheirPageAddresses) {
  // One address form with its served pages and expected target.
  struct Case {
    std::string address;  // after the site's base
    std::string firstPage;
    std::string pageTarget;  // what the reader must ask for
  };
  // scid and catId are carried over from the query; "category-345" becomes catId=345; other paths
  // simply get "?&pageNum=1" appended.
  const std::vector<Case> cases = {
      {"/search.htm?a=1&scid=77&b=2", fixture("list_first_page_search_count.html"),
       "/search.htm?&search=y&scid=77&viewType=grid&orderType=_hotsell&pageNum=1"},
      {"/search.htm?a=1&catId=12&b=2", fixture("list_first_page_search_count.html"),
       "/search.htm?&search=y&catId=12&viewType=grid&orderType=_hotsell&pageNum=1"},
      {"/page/category-345.htm", fixture("list_first_page_no_counts.html"),
       "/search.htm?&search=y&catId=345&viewType=grid&orderType=_hotsell&pageNum=1"},
      // (An address that already holds "?" gets a second one; the HTTP library of this test
      // site refuses such a target, so that case is shown against the sandbox.)
      {"/s/keywords=cup/list.htm", fixture("list_first_page_search_count.html"),
       "/s/keywords=cup/list.htm?&pageNum=1"},
      {"/page/offerlist_9.htm", fixture("list_first_page_no_counts.html"),
       "/page/offerlist_9.htm?&pageNum=1"},
  };
  // Every case is run alone.
  for (const Case& c : cases) {
    // A site per case, so its targets hold this case's requests only.
    LocalSite own;
    // The first page at the typed address.
    own.serve(c.address, c.firstPage);
    // The reader page at the expected target; any other target would fail.
    own.serve(c.pageTarget, fixture("layout_c.html"));
    // The shared list is cleared so the row count below is this case's alone.
    list.removeAll();
    // A fresh log per case.
    RecordingLog fresh;
    // The usual options.
    DiscoveryOptions options;
    options.timeText = [] { return std::string("T"); };
    {
      // Scoped, so it is destroyed before own's targets are read.
      SourceDiscovery discovery(deploy, list, fresh, options);
      // List mode.
      discovery.setCollectMode(std::string(kModeList));
      // Every list form starts readers.
      EXPECT_EQ(discovery.addToList(own.base() + c.address), AddOutcome::kReadersStarted)
          << c.address;
      // Waits for the single reader.
      discovery.waitForReaders();
    }
    // Drops this thread's kept-alive connection, which would otherwise hold own's shutdown at the
    // end of the iteration.
    releaseThreadTransfers();
    // The first page, then the built target, in that order.
    EXPECT_EQ(own.targets(), (std::vector<std::string>{c.address, c.pageTarget})) << c.address;
    // Layout c gives two rows.
    EXPECT_EQ(list.rowCount(), 2) << c.address;
    // This case's lines only.
    const auto lines = fresh.lines();
    // Count, range, reading, success and tally.
    ASSERT_EQ(lines.size(), 5u) << c.address;
    // A single page in every case.
    EXPECT_EQ(lines[1], line("  宝贝页码从第 1 页到第  1  页下载，总页码数是 1 页！"));
  }
}

// In list mode the count line reads the search count from the first page: 23.
TEST_F(DiscoveryTest, ListCountLines) {
  // The search-count fixture.
  site.serve("/search.htm?a=1&scid=77&b=2", fixture("list_first_page_search_count.html"));
  // The outcome is not checked here.
  press(kModeList, site.base() + "/search.htm?a=1&scid=77&b=2");
  // The count line comes first.
  EXPECT_EQ(log.lines().at(0), line("  共搜索到：23 个商品"));
}

// List addresses refused before any request, and a search whose first page shows zero items.
TEST_F(DiscoveryTest, ListRefusals) {
  // The only page these three presses can reach.
  site.serve("/s/offerlist.htm?keywords=none", fixture("list_first_page_empty_search.html"));
  // Refused with no request.
  EXPECT_EQ(press(kModeList, site.base() + "/search.htm?scid=77&b=2"), AddOutcome::kRefused);
  // The shop page form is refused in list mode, also with no request.
  EXPECT_EQ(press(kModeList, site.base() + "/page/offerlist.htm"), AddOutcome::kRefused);
  // Fetched, but the search shows zero items.
  EXPECT_EQ(press(kModeList, site.base() + "/s/offerlist.htm?keywords=none"), AddOutcome::kRefused);
  // Two address refusals, then the zero count with the category line.
  const std::vector<std::string> want = {
      line("  分类地址输入不正确，未识别到宝贝！"),
      line("  分类地址输入不正确，未识别到宝贝！"),
      line("  共搜索到：0 个商品"),
      line("  该分类未识别到宝贝！"),
  };
  // Exactly those four lines.
  EXPECT_EQ(log.lines(), want);
  // Only the third address was requested.
  EXPECT_EQ(site.targets(), std::vector<std::string>{"/s/offerlist.htm?keywords=none"});
}

// In list mode an unserved first page still starts a one-page job, whose reader fails in turn.
TEST_F(DiscoveryTest, ListWhoseFirstPageFailsReadsOnePage) {
  // Not served, yet kReadersStarted.
  EXPECT_EQ(press(kModeList, site.base() + "/s/offerlist_3.htm"), AddOutcome::kReadersStarted);
  // Read after the job has ended.
  const auto lines = log.lines();
  // Refusal, blank count, range, reading, success, failure and tally: 7 lines.
  ASSERT_EQ(lines.size(), 7u);
  // This refusal line ends in "1", unlike the shop one.
  EXPECT_EQ(lines[0], line("  店铺地址输入不正确，未识别到宝贝！1"));
  // The count is blank.
  EXPECT_EQ(lines[1], line("  共搜索到： 个商品"));
  // A single page.
  EXPECT_EQ(lines[2], line("  宝贝页码从第 1 页到第  1  页下载，总页码数是 1 页！"));
  // Follows the reader's success line.
  EXPECT_NE(lines[5].find("  第 1 页读取失败！"), std::string::npos);
  // The tally reports nothing collected.
  EXPECT_EQ(lines[6], line("  宝贝下载完成 【共提取了：  0  个宝贝】"));
}

// 23 pages and a 5 ms delay per reply keep the five readers overlapping, which tests that no page
// is taken twice.
TEST_F(DiscoveryTest, ManyPagesEachReadOnceByFiveReaders) {
  constexpr int kPages = 23;
  site.serve("/page/offerlist.htm",
             gbk("<em class=\"page-count\">" + std::to_string(kPages) + "</em>页"));
  // Layout c for every page.
  for (int p = 1; p <= kPages; ++p) {
    site.serve("/page/offerlist.htm?&pageNum=" + std::to_string(p), fixture("layout_c.html"));
  }
  // Slows each reply so the readers overlap.
  site.setDelayMs(5);
  // The outcome is not checked here.
  press(kModeShop, site.base() + "/");
  auto targets = site.targets();
  std::sort(targets.begin(), targets.end());
  // After sorting, any duplicate target would sit next to its twin.
  EXPECT_EQ(std::adjacent_find(targets.begin(), targets.end()), targets.end());
  // The first page plus 23.
  EXPECT_EQ(targets.size(), kPages + 1u);
  const auto lines = log.lines();
  // 23 reading lines.
  EXPECT_EQ(countContaining(lines, "正在读取"), kPages);
  // One tally.
  EXPECT_EQ(countContaining(lines, "宝贝下载完成"), 1);
  // 23 pages of 2 rows each: 46.
  EXPECT_EQ(lines.back(), line("  宝贝下载完成 【共提取了：  46  个宝贝】"));
  for (const std::string& l : lines) {
    // Each call is one whole line.
    EXPECT_EQ(l.find("\r\n"), l.size() - 2) << l;
    // Every line starts with the time text "T".
    EXPECT_EQ(l.rfind('T', 0), 0u) << l;
  }
}

// Starting a list job on the same object while a shop job runs leaves both jobs to finish in full.
TEST_F(DiscoveryTest, SecondPressLeavesTheFirstJobAlone) {
  // A six-page shop.
  site.serve("/page/offerlist.htm", gbk("<em class=\"page-count\">6</em>页"));
  for (int p = 1; p <= 6; ++p) {
    site.serve("/page/offerlist.htm?&pageNum=" + std::to_string(p), fixture("layout_c.html"));
  }
  // The list job's first page.
  site.serve("/page/offerlist_5.htm", fixture("list_first_page_no_counts.html"));
  // The list job's only reader page, with one row.
  site.serve("/page/offerlist_5.htm?&pageNum=1", fixture("layout_b_upper.html"));
  // 20 ms per reply keeps the first job running when the second press arrives.
  site.setDelayMs(20);
  // One discovery for both presses.
  auto discovery = make(kModeShop);
  // The shop job starts.
  EXPECT_EQ(discovery->addToList(site.base() + "/"), AddOutcome::kReadersStarted);
  // The mode changes while the shop job runs.
  discovery->setCollectMode(std::string(kModeList));
  // The list job starts on the same object.
  EXPECT_EQ(discovery->addToList(site.base() + "/page/offerlist_5.htm"),
            AddOutcome::kReadersStarted);
  // Waits for the readers of both jobs.
  discovery->waitForReaders();
  // Nothing is still running after the wait.
  EXPECT_FALSE(discovery->readersRunning());
  const auto lines = log.lines();
  // All six shop pages were read.
  EXPECT_EQ(countContaining(lines, " /6 页\r\n"), 6);
  // The single list page was read.
  EXPECT_EQ(countContaining(lines, " /1 页\r\n"), 1);
  // Each job wrote its own tally.
  EXPECT_EQ(countContaining(lines, "宝贝下载完成"), 2);
  // Six shop pages of 2 rows each, plus 1 list row: 13.
  EXPECT_EQ(list.rowCount(), 6 * 2 + 1);
  // Shop first page and 6 pages, plus list first page and 1 page: 9.
  EXPECT_EQ(site.targets().size(), 1u + 6 + 1 + 1);
}

// Destroying a discovery mid-job stops its readers before the job ends, and nothing is logged
// afterwards.
TEST_F(DiscoveryTest, ClosingStopsRunningReaders) {
  // 200 pages.
  site.serve("/page/offerlist.htm", gbk("<em class=\"page-count\">200</em>页"));
  for (int p = 1; p <= 200; ++p) {
    site.serve("/page/offerlist.htm?&pageNum=" + std::to_string(p), fixture("layout_c.html"));
  }
  // 50 ms per reply makes the job far longer than the test.
  site.setDelayMs(50);
  {
    // Scoped, so destruction happens at the brace.
    auto discovery = make(kModeShop);
    // The shop job starts.
    EXPECT_EQ(discovery->addToList(site.base() + "/"), AddOutcome::kReadersStarted);
    // Readers are still running when the scope ends.
    EXPECT_TRUE(discovery->readersRunning());
  }  // joins its readers here
  // Counted after destruction.
  const size_t after = log.lines().size();
  // Fewer than the 201 targets of a full job, so the readers were stopped early.
  EXPECT_LT(site.targets().size(), 201u);
  // A stopped job writes no tally.
  EXPECT_EQ(countContaining(log.lines(), "宝贝下载完成"), 0);
  // No reader wrote after the destructor returned.
  EXPECT_EQ(log.lines().size(), after);
}

// HTTPS addresses in all three modes, against a TLS site whose self-signed certificate deploy is
// told to trust.
TEST_F(DiscoveryTest, HttpsAddressesInEveryMode) {
  // Holds the certificate and key files.
  test::TempDir dir;
  // Receives the reason if writing the certificate fails.
  std::string error;
  // Writes a self-signed certificate and its key.
  ASSERT_TRUE(test::writeSelfSignedCertificate(dir.file("ca.pem"), dir.file("ca.key"), error))
      << error;
  // Serves with that certificate.
  test::TlsSite secure(dir.file("ca.pem"), dir.file("ca.key"));
  // Stops if the TLS site failed to start.
  ASSERT_TRUE(secure.ok());
  // Pages for the shop press: two pages.
  secure.serve("/page/offerlist.htm", gbk("<em class=\"page-count\">2</em>页"));
  secure.serve("/page/offerlist.htm?&pageNum=1", fixture("layout_c.html"));
  secure.serve("/page/offerlist.htm?&pageNum=2", fixture("layout_b_upper.html"));
  // The list press's first page.
  secure.serve("/search.htm?a=1&scid=77&b=2", fixture("list_first_page_search_count.html"));
  // The list press's only reader page.
  secure.serve("/search.htm?&search=y&scid=77&viewType=grid&orderType=_hotsell&pageNum=1",
               fixture("layout_c.html"));
  // The single press's offer.
  secure.serve("/offer/1001.html", fixture("offer_page.html"));
  // Lets the discovery verify the self-signed certificate.
  deploy.caFile = dir.file("ca.pem");

  // The scheme is read in any letter case; the pages asked for keep it.
  const std::string upper = "HTTPS://" + secure.host();
  // Shop mode over HTTPS.
  EXPECT_EQ(press(kModeShop, upper + "/page/other.htm"), AddOutcome::kReadersStarted);
  // List mode over HTTPS.
  EXPECT_EQ(press(kModeList, upper + "/search.htm?a=1&scid=77&b=2"), AddOutcome::kReadersStarted);
  // Single mode over HTTPS.
  EXPECT_EQ(press(kModeSingle, secure.base() + "/offer/1001.html"), AddOutcome::kAdded);
  // Shop 2 + 1, list 2, single 1: 6 rows.
  EXPECT_EQ(list.rowCount(), 3 + 2 + 1);
  // Read after all three presses.
  const auto lines = log.lines();
  // No request failed.
  EXPECT_EQ(countContaining(lines, "读取失败"), 0);
  // Two tallies, from the shop and list jobs.
  EXPECT_EQ(countContaining(lines, "宝贝下载完成"), 2);
  // Sorted, since readers ran concurrently.
  auto targets = secure.targets();
  std::sort(targets.begin(), targets.end());
  // The first pages and reader pages of all three presses.
  const std::vector<std::string> want = {
      "/offer/1001.html",
      "/page/offerlist.htm",
      "/page/offerlist.htm?&pageNum=1",
      "/page/offerlist.htm?&pageNum=2",
      "/search.htm?&search=y&scid=77&viewType=grid&orderType=_hotsell&pageNum=1",
      "/search.htm?a=1&scid=77&b=2",
  };
  // Each page was requested once.
  EXPECT_EQ(targets, want);
  // Nothing went to the plain HTTP site.
  EXPECT_TRUE(site.targets().empty());
}

// A UTF-8 search page in the current design gives 20 rows, with addresses built on
// offerDetailHost.
TEST_F(DiscoveryTest, CurrentSearchDesignTwentyItemsOnTwoPages) {
  // Row addresses of this design are built on this host.
  deploy.offerDetailHost = "detail.example.test";
  // The charset comes from the Content-Type header.
  site.serve("/selloffer/offerlist_cup.htm", fixture("search_current_page1.html"),
             "text/html; charset=utf-8");
  // The first page is read again as pageNum=1.
  site.serve("/selloffer/offerlist_cup.htm?&pageNum=1", fixture("search_current_page1.html"),
             "text/html; charset=utf-8");
  // The second page.
  site.serve("/selloffer/offerlist_cup.htm?&pageNum=2", fixture("search_current_page2.html"),
             "text/html; charset=utf-8");
  // A list press.
  EXPECT_EQ(press(kModeList, site.base() + "/selloffer/offerlist_cup.htm"),
            AddOutcome::kReadersStarted);
  // Read after the job has ended.
  const auto lines = log.lines();
  // Two pages.
  EXPECT_EQ(lines.at(1), line("  宝贝页码从第 1 页到第  2  页下载，总页码数是 2 页！"));
  // 20 rows across both pages.
  EXPECT_EQ(lines.back(), line("  宝贝下载完成 【共提取了：  20  个宝贝】"));
  // Both pages were recognised.
  EXPECT_EQ(countContaining(lines, "页面结构可能已改变"), 0);
  // A copy, so it can be sorted.
  auto rows = list.entries();
  // Guards the indexing below.
  ASSERT_EQ(rows.size(), 20u);
  // Pages finish in any order. The ids all have the same length, so string order equals numeric
  // order.
  std::sort(rows.begin(), rows.end(),
            [](const ItemEntry& a, const ItemEntry& b) { return a.id < b.id; });
  // Ids run consecutively from 62000001100 to 62000001119.
  for (int k = 0; k < 20; ++k) {
    const std::string id = std::to_string(62000001100LL + k);
    EXPECT_EQ(rows[static_cast<size_t>(k)].id, id);
    // Addresses use https and offerDetailHost.
    EXPECT_EQ(rows[static_cast<size_t>(k)].url,
              "https://detail.example.test/offer/" + id + ".html");
  }
  // The last row's title.
  EXPECT_EQ(rows[19].title, "洗碗布 10条");
  // The last row's price.
  EXPECT_EQ(rows[19].price, "29.33");
}

// A page that lists 5 items but only 4 ids gives no rows and a warning that reports both counts.
TEST_F(DiscoveryTest, IdListOneShortGivesNoRowsAndTheWarning) {
  // A one-page job.
  site.serve("/selloffer/offerlist_short.htm", gbk("<em class=\"page-count\">1</em>页"));
  // The fixture whose id list is one short.
  site.serve("/selloffer/offerlist_short.htm?&pageNum=1", fixture("search_current_ids_short.html"),
             "text/html; charset=utf-8");
  // A list press.
  EXPECT_EQ(press(kModeList, site.base() + "/selloffer/offerlist_short.htm"),
            AddOutcome::kReadersStarted);
  // Read after the job has ended.
  const auto lines = log.lines();
  // Count, range, reading, success, warning and tally.
  ASSERT_EQ(lines.size(), 6u);
  // The success line reports 0.
  EXPECT_NE(lines[3].find("  读取成功，成功提取了：  0  个宝贝"), std::string::npos);
  // The time text plus the reader tag.
  const std::string reader = lines[3].substr(0, lines[3].find("  读取成功"));
  // The warning follows with the reader's prefix and reports 5 items and 4 ids.
  EXPECT_EQ(lines[4], reader +
                          "  第 1 页未识别到宝贝列表，页面结构可能已改变！（宝贝 5 个，编号 4 个）"
                          "\r\n");
  // No rows were added.
  EXPECT_EQ(list.rowCount(), 0);
}

// Pages that are not what was asked for, in each mode, through the site as the proxy (so that a
// redirect can reach the login host): a 404, a slider check carrying the offer's address, a
// redirect to the sign-in page, and a real page that carries captcha strings beside its data.
TEST_F(DiscoveryTest, PagesThatAreNotWhatWasAsked) {
  // Every request goes through the local site as proxy, so the example.test hosts and the login
  // host all resolve to it.
  deploy.proxy = site.base();
  // The shop host.
  const std::string shop = "http://shop-t.example.test";
  // The offer address.
  const std::string offer = "http://detail.example.test/offer/6200000888.html";
  // The search address.
  const std::string search = "http://s.example.test/selloffer/offerlist_cup.htm";
  // The sign-in address that the login redirect points to.
  const std::string login = "http://login.1688.com/member/signin.htm?Done=x";
  // A 404 page.
  const std::string notFound =
      "<html><head><title>404 Not Found</title></head><body><h1>Not Found</h1></body></html>";
  // The saved verification page's shape: its title, the slider, the punish script, and the
  // offer's address only URL-encoded inside a script address.
  const std::string captcha =
      "<!DOCTYPE html><html><head><title>Captcha Interception</title></head><body>\r\n"
      "<punish-component></punish-component><div id=\"baxia-punish\" class=\"baxia-punish "
      "captcha pc\"><div class=\"captcha-tips\"><div class=\"warnning-text\">Sorry, we have "
      "detected unusual traffic from your network.</div></div><div id=\"nocaptcha\"><div "
      "id=\"nc_1_wrapper\"><span class=\"nc-lang-cnt\" data-nc-lang=\"SLIDE\">Please slide to "
      "verify</span></div></div></div>\r\n<script>window._config_ = {\"action\": \"captcha\", "
      "\"FORMACTIOIN\": \"/offer/page/detail.htm/_____tmd_____/verify/\"};</script>\r\n<script "
      "src=\"https://g.alicdn.com/sd/punish/punishpage.min.js?href=https%3A%2F%2Fdetail.1688.com"
      "%2Foffer%2F6200000888.html\"></script></body></html>\r\n";
  // The sign-in page at the end of the redirect.
  const std::string signIn =
      "<html><head><title>1688 登录</title></head><body><form action=\"/member/signin.htm\">"
      "<input name=\"loginId\"></form></body></html>";
  // A side request's slider overlay, as on a real page saved while it was on screen.
  const std::string overlay =
      "<div class=\"J_MIDDLEWARE_FRAME_WIDGET\"><iframe src=\"https://h5api.m.1688.com:443//h5/"
      "mtop/_____tmd_____/punish?x5secdata=xd&action=captchacapslidev2\"></iframe><div "
      "id=\"nocaptcha\">滑动验证</div></div>";
  // A real offer that carries the overlay beside its og:title, canonical link and offer id.
  const std::string realOffer =
      "<html><head><meta charset=\"utf-8\"><meta property=\"og:title\" content=\"真空保温杯\">"
      "<link rel=\"canonical\" href=\"https://detail.1688.com/offer/6200000888.html\"></head>"
      "<body><script>window.__INIT_DATA = {offerId: 6200000888};</script>" +
      overlay + "</body></html>";
  // A real list whose item title contains the characters for "captcha lock" and that also carries
  // the overlay.
  const std::string realList =
      "<html><head><meta charset=\"utf-8\"></head><body><em class=\"page-count\">1</em>页"
      "<a class=\"item-name\" href=\"http://item.taobao.com/item.htm?id=3101\" "
      "target=\"_blank\">验证码锁</a><span class=\"c-price\">9.00</span>" +
      overlay + "</body></html>";

  // The four kinds of page each address can return.
  enum Kind { kNotFound, kCaptcha, kLogin, kReal };
  // One mode and kind, with the outcome, press lines and row count expected.
  struct Case {
    std::string_view mode;
    Kind kind;
    AddOutcome outcome;
    // Only these leading lines are compared; reader lines may follow.
    std::vector<std::string> pressLines;  // the press's own lines, before any reader's
    int rows;
  };
  // The line that asks the user to verify; the address that was asked for is appended to it.
  const std::string verify =
      "  页面要求验证（滑块或登录），请在浏览器中打开该地址完成验证，或导入浏览器 Cookie 后再试：";
  // The target a shop press asks for.
  const std::string shopList = shop + "/page/offerlist.htm";
  // The range line of a one-page job.
  const std::string onePage = "  宝贝页码从第 1 页到第  1  页下载，总页码数是 1 页！";
  // Not found is refused, except in list mode, which still starts a one-page job. Both check kinds
  // are refused, naming the requested address. A real page is read.
  const std::vector<Case> cases = {
      {kModeSingle, kNotFound, AddOutcome::kRefused, {line("  地址输入不正确，未识别到宝贝！")}, 0},
      {kModeSingle, kCaptcha, AddOutcome::kRefused, {line(verify + offer)}, 0},
      {kModeSingle, kLogin, AddOutcome::kRefused, {line(verify + offer)}, 0},
      {kModeSingle, kReal, AddOutcome::kAdded, {}, 1},
      {kModeShop,
       kNotFound,
       AddOutcome::kRefused,
       {line("  店铺地址输入不正确，未识别到宝贝！"), line("  共搜索到： 个商品"),
        line("  该分类未识别到宝贝！")},
       0},
      {kModeShop, kCaptcha, AddOutcome::kRefused, {line(verify + shopList)}, 0},
      {kModeShop, kLogin, AddOutcome::kRefused, {line(verify + shopList)}, 0},
      {kModeShop, kReal, AddOutcome::kReadersStarted,
       {line("  共搜索到： 个商品"), line(onePage)}, 1},
      // A failed first page still makes a one-page job; its page fails again.
      {kModeList,
       kNotFound,
       AddOutcome::kReadersStarted,
       {line("  店铺地址输入不正确，未识别到宝贝！1"), line("  共搜索到： 个商品"), line(onePage)},
       0},
      {kModeList, kCaptcha, AddOutcome::kRefused, {line(verify + search)}, 0},
      {kModeList, kLogin, AddOutcome::kRefused, {line(verify + search)}, 0},
      {kModeList, kReal, AddOutcome::kReadersStarted,
       {line("  共搜索到： 个商品"), line(onePage)}, 1},
  };
  // Each case re-serves its targets; later serve calls replace what earlier cases served at the
  // same targets.
  for (const Case& c : cases) {
    // Labels failures with the mode and the kind number.
    const std::string what = std::string(c.mode) + " " + std::to_string(c.kind);
    // The addresses a press and its readers ask for.
    std::vector<std::string> targets;
    // A single press asks for the offer only.
    if (c.mode == kModeSingle) targets = {offer};
    // A shop asks for its list page, then page 1.
    if (c.mode == kModeShop) targets = {shopList, shopList + "?&pageNum=1"};
    // A list asks for the search, then page 1.
    if (c.mode == kModeList) targets = {search, search + "?&pageNum=1"};
    for (const std::string& target : targets) {
      // Each target gets the page of this case's kind.
      switch (c.kind) {
        case kNotFound:
          // A 404 status with an HTML body.
          site.serve(target, notFound, "text/html", 404);
          // Served.
          break;
        // The slider check.
        case kCaptcha:
          // Served as UTF-8.
          site.serve(target, captcha, "text/html; charset=utf-8");
          // Served.
          break;
        // The login case.
        case kLogin:
          // The target redirects to the sign-in page.
          site.redirect(target, login);
          // Redirected.
          break;
        // The real case.
        case kReal:
          // The offer page for single mode, the list page otherwise.
          site.serve(target, c.mode == kModeSingle ? realOffer : realList,
                     "text/html; charset=utf-8");
          // Served.
          break;
      }
    }
    // The redirect's destination.
    site.serve(login, signIn, "text/html; charset=utf-8");
    // Rows of this case only.
    ItemList rows;
    // Lines of this case only.
    RecordingLog fresh;
    // The usual options.
    DiscoveryOptions options;
    // The fixed time text.
    options.timeText = [] { return std::string("T"); };
    // Kept, so it can be checked after destruction.
    int verifications = 0;
    {
      // Scoped, so the object is gone before its results are checked.
      SourceDiscovery discovery(deploy, rows, fresh, options);
      // The mode of this case.
      discovery.setCollectMode(std::string(c.mode));
      // The address typed for each mode.
      const std::string address = c.mode == kModeSingle ? offer
                                  : c.mode == kModeShop ? shop + "/"
                                                        : search;
      // The outcome of this case.
      EXPECT_EQ(discovery.addToList(address), c.outcome) << what;
      // Waits for any readers.
      discovery.waitForReaders();
      // Read before the object is destroyed.
      verifications = discovery.verificationPages();
      // A 404, a redirect or a check page is not a network error.
      EXPECT_EQ(discovery.networkErrors(), 0) << what;
    }
    // Each check or login case counts exactly one verification, because its press is refused
    // before any reader runs.
    EXPECT_EQ(verifications, c.kind == kCaptcha || c.kind == kLogin ? 1 : 0) << what;
    // All of this case's lines.
    const auto lines = fresh.lines();
    // Guards the prefix slice below.
    ASSERT_GE(lines.size(), c.pressLines.size()) << what;
    // Only the press's own leading lines are compared.
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + c.pressLines.size()),
              c.pressLines)
        << what;
    // The row count of this case.
    EXPECT_EQ(rows.rowCount(), c.rows) << what;
    // A real single offer.
    if (c.kind == kReal && c.mode == kModeSingle) {
      // og:title and the offer's address. The id is 6200000888, read despite the overlay.
      EXPECT_EQ(rows.entries().at(0), (ItemEntry{"真空保温杯", "", offer, "6200000888"}));
    }
    // A real list page.
    if (c.kind == kReal && c.mode != kModeSingle) {
      // A title containing the captcha word is still a row.
      EXPECT_EQ(rows.entries().at(0).title, "验证码锁") << what;
      // The overlay alone does not trigger the verify line.
      EXPECT_EQ(countContaining(lines, "页面要求验证"), 0) << what;
    }
    // A 404 in list mode.
    if (c.kind == kNotFound && c.mode == kModeList) {
      // Its one page fails once.
      EXPECT_EQ(countContaining(lines, "  第 1 页读取失败！"), 1);
    }
    // No title of an error or check page ever becomes a row.
    for (const ItemEntry& r : rows.entries()) {
      // No error title became a row.
      EXPECT_FALSE(isSiteErrorTitle(r.title)) << what;
      // No check-page title became a row.
      EXPECT_EQ(r.title.find("Captcha"), std::string::npos) << what;
    }
  }
}

// A 200 page whose title is an error text, with an id only from the address, is no offer.
TEST_F(DiscoveryTest, ErrorTitleWithTheAddressIdIsNoOffer) {
  // A 200 response whose title reads "404 Not Found".
  site.serve("/offer/77.html", "<html><head><title>404 Not Found</title></head></html>");
  // A GBK error title, padded with spaces.
  site.serve("/offer/78.html", gbk("<html><head><title> 您要访问的页面不存在 </title></head></html>"));
  // Refused even though the address names an offer id.
  EXPECT_EQ(press(kModeSingle, site.base() + "/offer/77.html"), AddOutcome::kRefused);
  // Refused as well.
  EXPECT_EQ(press(kModeSingle, site.base() + "/offer/78.html"), AddOutcome::kRefused);
  // The address refusal line, twice.
  const std::vector<std::string> want(2, line("  地址输入不正确，未识别到宝贝！"));
  // The log holds only those two lines.
  EXPECT_EQ(log.lines(), want);
  // No rows were added.
  EXPECT_EQ(list.rowCount(), 0);
}

// A reader's page that asks for a check: its line names the page, the job goes on, the
// check is counted.
TEST_F(DiscoveryTest, ReaderPageThatAsksForACheck) {
  // Two pages.
  site.serve("/page/offerlist.htm", gbk("<em class=\"page-count\">2</em>页"));
  // Page 1 gives two rows.
  site.serve("/page/offerlist.htm?&pageNum=1", fixture("layout_c.html"));
  // Page 2 is a check page.
  site.serve("/page/offerlist.htm?&pageNum=2",
             "<html><title>Captcha Interception</title><div id=\"nocaptcha\"></div></html>",
             "text/html; charset=utf-8");
  // Kept so that the verification count can be read.
  auto discovery = make(kModeShop);
  // Readers start.
  EXPECT_EQ(discovery->addToList(site.base() + "/"), AddOutcome::kReadersStarted);
  // Waits for both pages.
  discovery->waitForReaders();
  // The reader's check page is counted.
  EXPECT_EQ(discovery->verificationPages(), 1);
  // Read after the job has ended.
  const auto lines = log.lines();
  // The verify line names the full page-2 address.
  EXPECT_EQ(countContaining(lines, line(
                                       "  页面要求验证（滑块或登录），请在浏览器中打开该地址完成验"
                                       "证，或导入浏览器 Cookie 后再试：" +
                                       site.base() + "/page/offerlist.htm?&pageNum=2")),
            1);
  // A check page is not reported as a changed layout.
  EXPECT_EQ(countContaining(lines, "页面结构可能已改变"), 0);
  // Only page 1's two rows are collected.
  EXPECT_EQ(lines.back(), line("  宝贝下载完成 【共提取了：  2  个宝贝】"));
}

// A request that fails on the network says so, with libcurl's reason and the address, where a
// failed request would otherwise blame the address; the rest of each mode's course is kept.
TEST_F(DiscoveryTest, NetworkErrorsAreSaidAsSuch) {
  // A loopback port with no listener, so each connection attempt is refused.
  const int closedPort = test::closedLoopbackPort();
  // The address base for every case.
  const std::string refused = "http://127.0.0.1:" + std::to_string(closedPort);
  // Each line starts with libcurl's reason for the failure and ends with the address in full-width
  // parentheses.
  const std::string reason = "  网络错误：Couldn't connect to server（";
  // One mode, its address, its outcome and the lines the press must write.
  struct Case {
    std::string_view mode;
    std::string address;
    AddOutcome outcome;
    std::vector<std::string> pressLines;
  };
  // The shop line names /page/offerlist.htm, the target actually requested, not the typed "/".
  const std::vector<Case> cases = {
      {kModeSingle, refused + "/offer/1.html", AddOutcome::kRefused,
       {line(reason + refused + "/offer/1.html）")}},
      {kModeShop, refused + "/", AddOutcome::kRefused,
       {line(reason + refused + "/page/offerlist.htm）"), line("  共搜索到： 个商品"),
        line("  该分类未识别到宝贝！")}},
      {kModeList, refused + "/offerlist_1.htm", AddOutcome::kReadersStarted,
       {line(reason + refused + "/offerlist_1.htm）"), line("  共搜索到： 个商品"),
        line("  宝贝页码从第 1 页到第  1  页下载，总页码数是 1 页！")}},
  };
  // Every case runs alone.
  for (const Case& c : cases) {
    // A fresh log per case.
    RecordingLog fresh;
    // The usual options.
    DiscoveryOptions options;
    // The fixed time text.
    options.timeText = [] { return std::string("T"); };
    // Fresh rows.
    ItemList rows;
    // Built directly.
    SourceDiscovery discovery(deploy, rows, fresh, options);
    // The mode of this case.
    discovery.setCollectMode(std::string(c.mode));
    // The outcome of this case.
    EXPECT_EQ(discovery.addToList(c.address), c.outcome) << c.address;
    // Waits for any reader.
    discovery.waitForReaders();
    // This case's lines.
    const auto lines = fresh.lines();
    // Guards the slice below.
    ASSERT_GE(lines.size(), c.pressLines.size()) << c.address;
    // The press lines come first.
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + c.pressLines.size()),
              c.pressLines);
    // A network error is never reported as a bad address.
    EXPECT_EQ(countContaining(lines, "地址输入不正确"), 0) << c.address;
    // Nor as a failed read.
    EXPECT_EQ(countContaining(lines, "读取失败"), 0) << c.address;
    // List mode still starts a reader.
    if (c.mode == kModeList) {
      // The reader's page fails the same way and says so in place of its failure line.
      EXPECT_EQ(countContaining(lines, reason + refused + "/offerlist_1.htm?&pageNum=1）"), 1);
      // The press's error plus its reader's: 2.
      EXPECT_EQ(discovery.networkErrors(), 2);
    } else {
      // Only the press's own request.
      EXPECT_EQ(discovery.networkErrors(), 1);
    }
  }
}

// The 2019 search design: page 1 is read again in the usual form, page 2 is asked for with
// beginPage=2 on the address the user gave (here one without a query; the sandbox's tests take
// a keyword search through the command line).
TEST_F(DiscoveryTest, SearchOf2019AsksForPageTwoWithBeginPage) {
  // Rows of this design are built on this host.
  deploy.offerDetailHost = "detail.example.test";
  // The address the user typed, with no query.
  const std::string path = "/selloffer/offerlist_cup.htm";
  // The first page.
  site.serve(path, fixture("search_2019_page1.html"));
  // The first page read again as pageNum=1.
  site.serve(path + "?&pageNum=1", fixture("search_2019_page1.html"));
  // Page 2 of this design uses beginPage=2 on the typed path.
  site.serve(path + "?beginPage=2", fixture("search_2019_page2.html"));
  // A list press.
  EXPECT_EQ(press(kModeList, site.base() + path), AddOutcome::kReadersStarted);
  // Read after the job has ended.
  const auto lines = log.lines();
  // Two pages.
  EXPECT_EQ(lines.at(1), line("  宝贝页码从第 1 页到第  2  页下载，总页码数是 2 页！"));
  // 7 rows across both pages.
  EXPECT_EQ(lines.back(), line("  宝贝下载完成 【共提取了：  7  个宝贝】"));
  // Page 2 was read.
  EXPECT_EQ(countContaining(lines, "正在读取宝贝列表 第：  2 /2 页"), 1);
  // Sorted, since readers ran concurrently.
  auto targets = site.targets();
  std::sort(targets.begin(), targets.end());
  // The first page, then each page in its own form.
  const std::vector<std::string> want = {path, path + "?&pageNum=1", path + "?beginPage=2"};
  // Each page was requested once.
  EXPECT_EQ(targets, want);
  // All seven rows are in the list.
  EXPECT_EQ(list.rowCount(), 7);
}

}  // namespace
}  // namespace tessavo
