// tessavo-cli generate with offers from their pages: the same sandbox catalogue through the Open
// API and through the offer pages gives packages equal cell for cell (both package types), apart
// from what pages do not carry, which the test names; the pictures of an offer read from its page
// are asked for with that page as Referer; a site that keeps asking for a verification stops the
// run with status 3 and every unfinished offer stays queued, while the user's cookie lets the
// same run finish.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "Catalogue.h"
#include "OfferPages.h"
#include "itemlist/ListFile.h"
#include "support/PackageCells.h"
#include "support/RunCli.h"
#include "support/Sandbox.h"
#include "support/TempDir.h"
#include "text/Text.h"

namespace tessavo {
namespace {

using test::CliResult;
using test::PackageCells;
using test::readPackageCells;
using test::runCli;

constexpr std::uint64_t kSeed = 7;

// The columns of data no offer page carries: the category, the delivery address, the freight
// template, the validity, the weight, and whether SKU trading is on (the page source says so
// when the offer has SKUs).
const std::set<std::string> kLackingColumns4 = {
    "postCategryId",     "sendGoodsAddressId", "freightTemplateId", "termOfferProcess",
    "productUnitWeight", "isSkuTradeSupported"};
const std::set<std::string> kLackingColumns5 = {"item_weight"};

// What the page path writes in a cell where the API path writes `api`, for data a page carries
// in another form: a design-A page names attributes and sale properties where the API has ids,
// a design-B page has no retail prices, a page names the start of the first price step, shows
// an offer without ladder and SKU prices with its one price as a step, and a SKU without a
// stock count as 0.
std::string pageCell(const std::string& column, std::string api, const sandbox::Offer& o) {
  const bool designA = sandbox::isDesignA(sandbox::pageDesignFor(o.id));
  const bool noStart = !o.priceRanges.empty() && o.priceRanges.front().range.starts_with("-");
  const bool onePrice = o.priceRanges.empty() && o.skuArray.empty();
  if (column == "productFeatureList") {
    if (designA) {
      for (const sandbox::Feature& f : o.productFeatureList) {
        api = replaceAll(api, "\"\"" + f.fid + "\"\":", "\"\"" + sandbox::featureName(f.fid) + "\"\":");
      }
    } else {
      api = replaceAll(api, "\"\"8021\"\":\"\"" + o.retailPrice + "\"\"", "\"\"8021\"\":\"\"\"\"");
    }
    if (noStart) api = replaceAll(api, "\"\"4341\"\":\"\",,", "\"\"4341\"\":\"\"1,,");
    if (onePrice) {
      api = replaceAll(api, "\"\"4341\"\":\"\"\"\"", "\"\"4341\"\":\"\"1,," + o.listPrice + ";\"\"");
    }
  } else if (column == "priceRanges") {
    if (noStart) api = "1" + api;
    if (onePrice) api = "1,," + o.listPrice + ";";
  } else if (column == "skuArray") {
    if (designA) {
      api = replaceAll(api, "{\"\"3216\"\":", "{\"\"颜色\"\":");
      api = replaceAll(api, "\"\"450\"\":", "\"\"尺码\"\":");
    } else {
      static const std::regex retail("\"\"retailPrice\"\":[0-9.]+,");
      api = std::regex_replace(api, retail, "\"\"retailPrice\"\":0.0000,");
    }
    api = replaceAll(api, "\"\"amountOnSale\"\":,", "\"\"amountOnSale\"\":0,");
  } else if (column == "price" && !designA) {
    api.clear();  // type 5: the retail price
  }
  return api;
}

struct PageSourceFixture {
  test::TempDir dir;
  sandbox::Catalogue catalogue = sandbox::Catalogue::generate(kSeed);
  std::vector<std::string> ids;
  std::string listPath = dir.file("list.txt");

  // The first 50 offers the gateway knows, with their offer page addresses.
  void writeList() {
    std::vector<ItemEntry> entries;
    for (const auto& o : catalogue.offers) {
      if (!o.apiKnown || entries.size() == 50) continue;
      entries.push_back({o.listTitle, o.listPrice, o.pageAddress(), o.id});
      ids.push_back(o.id);
    }
    std::string error;
    ASSERT_TRUE(writeListFile(listPath, entries, error)) << error;
  }

  CliResult generate(const test::Sandbox& sandbox, const std::string& source, int type,
                     const std::string& out, std::vector<std::string> extra = {}) const {
    std::vector<std::string> args = {"--home", dir.path(),
                                     "--set",  "proxy=" + sandbox.proxy(),
                                     "--set",  "makerServiceBase=http://" + std::string(sandbox::kMakerHost),
                                     "--set",  "rotation=3",
                                     "--set",  "pageInterval=0"};
    args.insert(args.end(), extra.begin(), extra.end());
    for (const std::string& a : {std::string("generate"), std::string("--list"), listPath,
                                 std::string("--out"), out, std::string("--type"),
                                 std::to_string(type), std::string("--desc-images"),
                                 std::string("--fall"), std::string("3"),
                                 std::string("--source"), source}) {
      args.push_back(a);
    }
    return runCli(args, dir.path());
  }
};

TEST(PageSourceE2e, PagesAndTheOpenApiGiveTheSamePackage) {
  test::Sandbox sandbox({"--seed", std::to_string(kSeed)});
  ASSERT_TRUE(sandbox.ok()) << sandbox.error();
  for (int type : {4, 5}) {
    SCOPED_TRACE(type);
    PageSourceFixture api, page;
    api.writeList();
    page.writeList();
    // Both designs are in the run.
    std::set<bool> designs;
    for (const std::string& id : page.ids) {
      designs.insert(sandbox::isDesignA(sandbox::pageDesignFor(id)));
    }
    EXPECT_EQ(designs.size(), 2u);

    const CliResult a = api.generate(sandbox, "api", type, api.dir.file("pack.csv"));
    ASSERT_EQ(a.status, 0) << a.err;
    const CliResult p = page.generate(sandbox, "page", type, page.dir.file("pack.csv"));
    ASSERT_EQ(p.status, 0) << p.err;
    EXPECT_EQ(p.out, "下载总数： 50\n成功下载： 50\n下载失败： 0\n");

    const PackageCells fromApi = readPackageCells(api.dir.file("pack.csv"), type, api.dir.path());
    const PackageCells fromPages = readPackageCells(page.dir.file("pack.csv"), type, page.dir.path());
    ASSERT_EQ(fromApi.columns, fromPages.columns);
    ASSERT_EQ(fromApi.rows.size(), 50u);
    ASSERT_EQ(fromPages.rows.size(), 50u);
    const std::set<std::string>& lacking = type == 4 ? kLackingColumns4 : kLackingColumns5;
    for (const auto& [id, apiCells] : fromApi.rows) {
      SCOPED_TRACE(id);
      const sandbox::Offer* o = api.catalogue.findOffer(id);
      ASSERT_NE(o, nullptr);
      auto it = fromPages.rows.find(id);
      ASSERT_NE(it, fromPages.rows.end());
      const std::vector<std::string>& pageCells = it->second;
      ASSERT_EQ(pageCells.size(), apiCells.size());
      for (size_t c = 0; c < apiCells.size(); ++c) {
        const std::string& column = fromApi.columns[c];
        if (lacking.count(column)) continue;
        EXPECT_EQ(pageCells[c], pageCell(column, apiCells[c], *o)) << column;
      }
    }
  }
}

// The picture requests among the sandbox's request log lines: for each, the offer of the list
// whose id its address holds (every catalogue picture's address does) and the Referer it was
// sent with ("-" for none).
std::vector<std::pair<std::string, std::string>> pictureRequests(
    const std::vector<std::string>& lines, const std::vector<std::string>& ids) {
  const std::set<std::string> pictureHosts = {
      std::string(sandbox::kTaobaoImageHost), std::string(sandbox::kTaobaoImageHost2),
      std::string(sandbox::kAlicdnImageHost), std::string(sandbox::kChinaImageHost)};
  std::vector<std::pair<std::string, std::string>> out;
  for (const std::string& line : lines) {
    const nlohmann::json entry = nlohmann::json::parse(line, nullptr, false);
    if (!entry.is_object() || !pictureHosts.count(entry.value("host", ""))) continue;
    const std::string path = entry.value("path", "");
    std::string owner;
    for (const std::string& id : ids) {
      if (path.find(id) != std::string::npos) owner = id;
    }
    out.emplace_back(owner, entry.value("referer", "-"));
  }
  return out;
}

TEST(PageSourceE2e, PicturesOfAnOfferFromItsPageCarryThatPageAsReferer) {
  test::Sandbox sandbox({"--seed", std::to_string(kSeed)});
  ASSERT_TRUE(sandbox.ok()) << sandbox.error();
  size_t seen = 0;
  for (const std::string source : {"api", "page"}) {
    SCOPED_TRACE(source);
    PageSourceFixture f;
    f.writeList();
    const CliResult r = f.generate(sandbox, source, 4, f.dir.file("pack.csv"));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = sandbox.requestLogLines();
    const std::vector<std::string> mine(lines.begin() + static_cast<long>(seen), lines.end());
    seen = lines.size();
    const auto pictures = pictureRequests(mine, f.ids);
    // Main, colour and description pictures of every offer.
    EXPECT_GT(pictures.size(), 3 * f.ids.size());
    for (const auto& [id, referer] : pictures) {
      ASSERT_FALSE(id.empty());
      // A browser on the offer's page asks for its pictures from there; the Open API path
      // sends none, as it always did.
      EXPECT_EQ(referer, source == "page" ? f.catalogue.findOffer(id)->pageAddress() : "-") << id;
    }
  }
}

TEST(PageSourceE2e, VerificationStopsTheRunAndTheCookieLetsItFinish) {
  test::Sandbox sandbox({"--seed", std::to_string(kSeed), "--verify-after", "20"});
  ASSERT_TRUE(sandbox.ok()) << sandbox.error();
  PageSourceFixture f;
  f.writeList();
  const CliResult r = f.generate(sandbox, "page", 4, f.dir.file("pack.csv"));
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_NE(r.err.find("1688 要求验证（滑块或登录）"), std::string::npos) << r.err;
  // What was collected is in the package; every other offer is still queued.
  const PackageCells collected = readPackageCells(f.dir.file("pack.csv"), 4, f.dir.path());
  std::vector<ItemEntry> left;
  std::string error;
  ASSERT_TRUE(readListFile(f.listPath, left, error)) << error;
  EXPECT_EQ(collected.rows.size(), 20u);
  EXPECT_EQ(left.size() + collected.rows.size(), 50u);
  std::set<std::string> seen;
  for (const auto& [id, cells] : collected.rows) seen.insert(id);
  for (const ItemEntry& e : left) {
    EXPECT_FALSE(collected.rows.count(e.id)) << e.id;
    seen.insert(e.id);
  }
  EXPECT_EQ(seen, std::set<std::string>(f.ids.begin(), f.ids.end()));

  // With the browser's cookie the site asks for nothing: the same run finishes.
  PageSourceFixture again;
  again.writeList();
  const std::string cookies = again.dir.file("cookies.txt");
  std::ofstream(cookies) << "# Netscape HTTP Cookie File\n"
                            ".1688.com\tTRUE\t/\tFALSE\t0\tsandbox_ok\t1\n";
  const CliResult done =
      again.generate(sandbox, "page", 4, again.dir.file("pack.csv"), {"--set", "cookieFile=" + cookies});
  EXPECT_EQ(done.status, 0) << done.err;
  EXPECT_EQ(done.out, "下载总数： 50\n成功下载： 50\n下载失败： 0\n");
  EXPECT_EQ(readPackageCells(again.dir.file("pack.csv"), 4, again.dir.path()).rows.size(), 50u);
  // The cookie never shows in what the program says.
  EXPECT_EQ(done.err.find("sandbox_ok"), std::string::npos);
}

TEST(PageSourceE2e, PagesNeedNoCredentialsAndTheApiStillDoes) {
  test::Sandbox sandbox({"--seed", std::to_string(kSeed)});
  ASSERT_TRUE(sandbox.ok()) << sandbox.error();
  PageSourceFixture f;
  f.writeList();
  // No credential service and no stored keys: the Open API refuses, the pages do not care.
  auto run = [&](const std::string& source, const std::string& out) {
    return runCli({"--home", f.dir.path(), "--set", "proxy=" + sandbox.proxy(), "--set",
                   "pageInterval=0", "generate", "--list", f.listPath, "--out", out, "--type",
                   "4", "--keep-list", "--source", source},
                  f.dir.path());
  };
  const CliResult api = run("api", f.dir.file("api.csv"));
  EXPECT_EQ(api.status, 1);
  EXPECT_NE(api.err.find("预定信息 加载失败，请重新启动--"), std::string::npos) << api.err;
  const CliResult page = run("page", f.dir.file("page.csv"));
  EXPECT_EQ(page.status, 0) << page.err;
  EXPECT_EQ(page.err.find("credentials"), std::string::npos) << page.err;
  // The default for such a home is the pages.
  const CliResult byDefault =
      runCli({"--home", f.dir.path(), "--set", "proxy=" + sandbox.proxy(), "--set",
              "pageInterval=0", "generate", "--list", f.listPath, "--out", f.dir.file("d.csv"),
              "--type", "4", "--keep-list"},
             f.dir.path());
  EXPECT_EQ(byDefault.status, 0) << byDefault.err;
  const CliResult bad = run("both", f.dir.file("bad.csv"));
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("--source takes page or api"), std::string::npos);
}

}  // namespace
}  // namespace tessavo
