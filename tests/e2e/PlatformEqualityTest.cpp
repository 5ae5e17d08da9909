// One record from every interface: the same sandbox catalogue through the XML offer.get and
// through each JSON product call of today's Open Platform gives packages equal cell for cell,
// pictures included, in every package type.
#include <gtest/gtest.h>
#include <httplib.h>

#include <regex>
#include <string>
#include <vector>

#include "Catalogue.h"
#include "itemlist/ListFile.h"
#include "openapi/UserCredentials.h"
#include "settings/DeploySettings.h"
#include "settings/OptionsIni.h"
#include "sources/PlatformAuthorization.h"
#include "support/PackageCells.h"
#include "support/RunCli.h"
#include "support/Sandbox.h"
#include "support/TempDir.h"

namespace tessavo {
namespace {

constexpr std::uint64_t kSeed = 7;
// Enough offers for every kind the catalogue makes: one and two SKU levels, none, a SKU without
// price or stock, each price ladder ("-5" among them), each title with entity references, SKU
// trading on, off and "True", missing and PNG pictures, GIF description pictures.
constexpr size_t kOffers = 24;

const char* const kJsonApis[] = {"alibaba.cross.productInfo", "alibaba.fenxiao.productInfo.get",
                                 "alibaba.cpsMedia.productInfo", "alibaba.product.get"};

// An authorization for credential 1, as the browser step and the token service give it.
bool authorize(const test::Sandbox& sandbox, const sandbox::Credential& c, PlatformGrant& grant,
               std::string& error) {
  const std::string redirect = "https://app.example.com/cb";
  httplib::Client browser("127.0.0.1", sandbox.port());
  const auto agreed = browser.Post(
      "/oauth/authorize",
      "client_id=" + c.appKey + "&site=1688&redirect_uri=https%3A%2F%2Fapp.example.com%2Fcb" +
          "&state=s&agree=1",
      "application/x-www-form-urlencoded");
  if (!agreed || agreed->status != 302) {
    error = "the authorize page did not redirect";
    return false;
  }
  std::string code;
  if (!readAuthorizationReturn(agreed->get_header_value("Location"), "s", code, error)) return false;
  DeploySettings deploy;
  deploy.platformGatewayBase = sandbox.baseUrl();
  const TokenResult token =
      requestTokenByCode(deploy, ApiCredential{c.appKey, c.appSecret}, code, redirect,
                         systemClockMs());
  if (!token.ok) {
    error = token.error;
    return false;
  }
  grant = token.grant;
  return true;
}

// Whether the gateway serves any of the offer's main pictures.
bool hasMainPicture(const sandbox::Catalogue& catalogue, const sandbox::Offer& o) {
  for (const sandbox::Picture& p : catalogue.pictures) {
    if (p.kind == sandbox::PictureKind::Missing) continue;
    for (const std::string& url : o.imageList) {
      if (p.address() == url) return true;
    }
  }
  return false;
}

TEST(PlatformEqualityE2e, EveryInterfaceGivesTheRowsOfOfferGet) {
  test::Sandbox sandbox({"--seed", std::to_string(kSeed)});
  ASSERT_TRUE(sandbox.ok()) << sandbox.error();
  const sandbox::Catalogue catalogue = sandbox::Catalogue::generate(kSeed);
  const sandbox::Credential& credential = catalogue.credentials[0];
  PlatformGrant grant;
  std::string error;
  ASSERT_TRUE(authorize(sandbox, credential, grant, error)) << error;

  std::vector<ItemEntry> entries;
  for (const auto& o : catalogue.offers) {
    if (o.apiKnown && entries.size() < kOffers) {
      entries.push_back({o.listTitle, o.listPrice, o.pageAddress(), o.id});
    }
  }

  // One run: its own home with the interface set, the list, the package.
  const auto generate = [&](const test::TempDir& dir, const std::string& api, int type) {
    std::string why;
    EXPECT_TRUE(writeListFile(dir.file("list.txt"), entries, why)) << why;
    EXPECT_TRUE(writeIniKey(dir.file("options/options.ini"), "SOURCE", "openApi", api, why)) << why;
    std::vector<std::string> args = {"--home", dir.path(), "--set", "proxy=" + sandbox.proxy(),
                                     "--set", "rotation=3"};
    if (api == "offer.get") {
      args.insert(args.end(), {"--set", "makerServiceBase=http://" +
                                            std::string(sandbox::kMakerHost)});
    } else {
      args.insert(args.end(), {"--set", "platformGatewayBase=" + sandbox.baseUrl()});
      std::vector<ApiCredential> pairs = {ApiCredential{credential.appKey, credential.appSecret}};
      EXPECT_TRUE(saveUserCredentials(dir.path(), pairs, why)) << why;
      EXPECT_TRUE(storeGrant(dir.path(), credential.appKey, grant, why)) << why;
    }
    args.insert(args.end(), {"generate", "--list", dir.file("list.txt"), "--out",
                             dir.file("pack.csv"), "--type", std::to_string(type),
                             "--desc-images", "--fall", "3", "--source", "api"});
    const test::CliResult r = test::runCli(args, dir.path());
    EXPECT_EQ(r.status, 0) << api << "\n" << r.err;
    EXPECT_EQ(r.out, "下载总数： " + std::to_string(kOffers) + "\n成功下载： " +
                         std::to_string(kOffers) + "\n下载失败： 0\n")
        << api << "\n" << r.err;
    return test::readPackageCells(dir.file("pack.csv"), type, dir.path());
  };

  for (int type : {4, 5, 6}) {
    SCOPED_TRACE(type);
    const test::TempDir xmlDir;
    const test::PackageCells xml = generate(xmlDir, "offer.get", type);
    ASSERT_EQ(xml.rows.size(), kOffers);
    // Every row names its main pictures and its description pictures by their bytes, so equal
    // cells are equal pictures.
    for (const auto& [id, cells] : xml.rows) {
      std::string row;
      for (const std::string& cell : cells) row += cell + "\t";
      if (hasMainPicture(catalogue, *catalogue.findOffer(id))) {
        EXPECT_TRUE(std::regex_search(row, std::regex("(^|[^{])P[0-9a-f]{32}"))) << id;
      }
      EXPECT_TRUE(std::regex_search(row, std::regex("\\{P[0-9a-f]{32}\\}"))) << id;
    }
    for (const char* api : kJsonApis) {
      SCOPED_TRACE(api);
      const test::TempDir jsonDir;
      const test::PackageCells json = generate(jsonDir, api, type);
      ASSERT_EQ(json.columns, xml.columns);
      ASSERT_EQ(json.rows.size(), kOffers);
      for (const auto& [id, cells] : xml.rows) {
        SCOPED_TRACE(id);
        const auto it = json.rows.find(id);
        ASSERT_NE(it, json.rows.end());
        ASSERT_EQ(it->second.size(), cells.size());
        for (size_t c = 0; c < cells.size(); ++c) {
          EXPECT_EQ(it->second[c], cells[c]) << xml.columns[c];
        }
      }
    }
  }
}

}  // namespace
}  // namespace tessavo
