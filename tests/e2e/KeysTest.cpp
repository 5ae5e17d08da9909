// tessavo-cli keys against the sandbox's gateway: the user's own pairs are stored, listed,
// checked and used by generate when no credential service is set; no secret is ever printed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Catalogue.h"
#include "itemlist/ListFile.h"
#include "openapi/UserCredentials.h"
#include "settings/OptionsIni.h"
#include "support/RunCli.h"
#include "support/Sandbox.h"
#include "support/TempDir.h"
#include "text/FileIO.h"

namespace tessavo {
namespace {

constexpr std::uint64_t kSeed = 7;

using test::CliResult;
using test::runCli;

struct KeysFixture {
  test::TempDir dir;
  sandbox::Catalogue catalogue = sandbox::Catalogue::generate(kSeed);

  std::vector<std::string> common(const test::Sandbox& sandbox) const {
    // Every host name, the gateway and the picture hosts, reaches the sandbox.
    return {"--home", dir.path(), "--set", "proxy=" + sandbox.proxy()};
  }
  CliResult run(const test::Sandbox& sandbox, const std::vector<std::string>& words) const {
    std::vector<std::string> args = common(sandbox);
    args.insert(args.end(), words.begin(), words.end());
    return runCli(args, dir.path());
  }
  std::string knownOffer() const {
    for (const auto& o : catalogue.offers) {
      if (o.apiKnown) return o.id;
    }
    return {};
  }
};

TEST(KeysE2e, GoodPairWrongSecretAndUnknownKey) {
  test::Sandbox sandbox({"--seed", std::to_string(kSeed)});
  ASSERT_TRUE(sandbox.ok()) << sandbox.error();
  KeysFixture f;
  ASSERT_GE(f.catalogue.credentials.size(), 2u);
  const sandbox::Credential& good = f.catalogue.credentials[0];
  const sandbox::Credential& other = f.catalogue.credentials[1];
  ASSERT_FALSE(good.usedUp);
  const std::string wrongSecret = "wrong" + other.appSecret;
  const std::string unknownKey = "9" + good.appKey;
  const std::string offer = f.knownOffer();
  ASSERT_FALSE(offer.empty());

  // The XML offer.get is the interface checked here (stored keys alone default to today's
  // dropship call, which needs an authorization).
  std::string iniError;
  ASSERT_TRUE(writeIniKey(f.dir.file("options/options.ini"), "SOURCE", "openApi", "offer.get",
                          iniError))
      << iniError;
  std::vector<CliResult> results;
  const auto run = [&](const std::vector<std::string>& words) {
    results.push_back(f.run(sandbox, words));
    return results.back();
  };

  CliResult r = run({"keys", "add", good.appKey, good.appSecret});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(run({"keys", "add", other.appKey, wrongSecret}).status, 0);
  ASSERT_EQ(run({"keys", "add", unknownKey, "abcdefghij"}).status, 0);

  struct stat st {};
  ASSERT_EQ(::stat(userCredentialsPath(f.dir.path()).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  r = run({"keys", "list"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, good.appKey + "\n" + other.appKey + "\n" + unknownKey + "\n");

  struct Check {
    std::string key;
    int status;
    const char* said;
  };
  const Check checks[] = {
      {good.appKey, 0, "accepted: "},
      {other.appKey, 1, "签名验证失败"},
      {unknownKey, 1, "应用不存在"},
  };
  for (const Check& c : checks) {
    r = run({"keys", "check", c.key, "--offer", offer});
    EXPECT_EQ(r.status, c.status) << c.key << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
  }
  // The offer may come from the deployment instead.
  r = run({"--set", "checkOfferId=" + offer, "keys", "check", good.appKey});
  EXPECT_EQ(r.status, 0) << r.out << r.err;

  // Fixing the secret in place makes the pair pass.
  EXPECT_EQ(run({"keys", "add", other.appKey, other.appSecret}).out,
            "replaced the secret of " + other.appKey + "\n");
  EXPECT_EQ(run({"keys", "check", other.appKey, "--offer", offer}).status, 0);

  EXPECT_EQ(run({"keys", "remove", unknownKey}).status, 0);
  EXPECT_EQ(run({"keys", "remove", unknownKey}).status, 1);
  EXPECT_EQ(run({"keys", "list"}).out, good.appKey + "\n" + other.appKey + "\n");

  for (const CliResult& each : results) {
    for (const std::string& secret : {good.appSecret, other.appSecret, wrongSecret}) {
      EXPECT_EQ(each.out.find(secret), std::string::npos) << each.out;
      EXPECT_EQ(each.err.find(secret), std::string::npos) << each.err;
    }
  }
}

TEST(KeysE2e, BadArguments) {
  test::Sandbox sandbox({"--seed", std::to_string(kSeed)});
  ASSERT_TRUE(sandbox.ok()) << sandbox.error();
  KeysFixture f;
  const std::vector<std::vector<std::string>> cases = {
      {"keys"},
      {"keys", "rename", "a"},
      {"keys", "add", "1234567"},
      {"keys", "add", "1234567", "has space"},
      {"keys", "list", "extra"},
      {"keys", "remove"},
      {"keys", "check"},
      {"keys", "check", "1234567"},  // a key that is not stored, with no offer
      {"keys", "check", "1234567", "--offer"},
      {"keys", "check", "1234567", "--offer", "12x"},
      {"keys", "check", "1234567", "--offer", "1"},  // a key that is not stored
      {"keys", "list", "--bogus"},
  };
  for (const auto& words : cases) {
    const CliResult r = f.run(sandbox, words);
    EXPECT_EQ(r.status, 2) << words.size() << " " << words.back() << "\n" << r.err;
  }
  EXPECT_EQ(f.run(sandbox, {"keys", "--help"}).status, 0);
  // Nothing was stored by any of them.
  EXPECT_FALSE(std::filesystem::exists(userCredentialsPath(f.dir.path())));
}

TEST(KeysE2e, GenerateSignsWithTheStoredPairsWhenNoServiceIsSet) {
  test::Sandbox sandbox({"--seed", std::to_string(kSeed)});
  ASSERT_TRUE(sandbox.ok()) << sandbox.error();
  KeysFixture f;
  std::vector<ItemEntry> entries;
  for (const auto& o : f.catalogue.offers) {
    if (o.apiKnown && entries.size() < 3) {
      entries.push_back({o.listTitle, o.listPrice, o.pageAddress(), o.id});
    }
  }
  const std::string list = f.dir.file("list.txt");
  std::string error;
  ASSERT_TRUE(writeListFile(list, entries, error)) << error;
  // The Open API as the source: with stored keys it would be the default, without them the
  // pages would be.
  const std::vector<std::string> generate = {"generate", "--list",      list,     "--out",
                                             f.dir.file("pack.csv"), "--keep-list", "--source",
                                             "api"};

  // No service and no keys: the run is refused before anything is fetched, with a hint.
  CliResult r = f.run(sandbox, generate);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("预定信息 加载失败，请重新启动--"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("keys add"), std::string::npos) << r.err;

  // A refused pair first: the run rotates to the good one. The interface is the XML offer.get
  // (stored keys alone default to today's dropship call, which needs an authorization).
  ASSERT_TRUE(writeIniKey(f.dir.file("options/options.ini"), "SOURCE", "openApi", "offer.get",
                          error))
      << error;
  const sandbox::Credential& good = f.catalogue.credentials[0];
  ASSERT_EQ(f.run(sandbox, {"keys", "add", "7654321", "nosuchkey0"}).status, 0);
  ASSERT_EQ(f.run(sandbox, {"keys", "add", good.appKey, good.appSecret}).status, 0);
  r = f.run(sandbox, generate);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "下载总数： 3\n成功下载： 3\n下载失败： 0\n");
  EXPECT_EQ(r.err.find(good.appSecret), std::string::npos);
}

}  // namespace
}  // namespace tessavo
