// The offer source setting: the stored value wins; without one, a credential service or stored
// keys keep the Open API and a fresh install copies from pages; saving keeps the rest of the file.
#include <gtest/gtest.h>

#include <filesystem>

#include "openapi/UserCredentials.h"
#include "settings/OptionsIni.h"
#include "settings/Settings.h"
#include "sources/OfferSourceSetting.h"
#include "support/TempDir.h"
#include "text/Codepage.h"
#include "text/FileIO.h"

namespace tessavo {
namespace {

using test::TempDir;

TEST(OfferSourceSetting, ResolutionRule) {
  struct Case {
    const char* stored;
    bool service, keys;
    OfferSourceKind expected;
  };
  const Case cases[] = {
      {"", false, false, OfferSourceKind::kPage},       // a fresh install
      {"", true, false, OfferSourceKind::kApi},         // the maker's deployment
      {"", false, true, OfferSourceKind::kApi},         // a user who brought keys
      {"", true, true, OfferSourceKind::kApi},
      {"page", true, true, OfferSourceKind::kPage},     // the user's choice wins
      {"api", false, false, OfferSourceKind::kApi},
      {" API ", false, false, OfferSourceKind::kApi},
      {"Page", true, false, OfferSourceKind::kPage},
      {"pages", false, true, OfferSourceKind::kApi},    // no such value: as if missing
      {"pages", false, false, OfferSourceKind::kPage},
      {"1", true, false, OfferSourceKind::kApi},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolveOfferSource(c.stored, c.service, c.keys), c.expected)
        << "'" << c.stored << "' " << c.service << c.keys;
  }
  OfferSourceKind kind = OfferSourceKind::kApi;
  EXPECT_TRUE(parseOfferSourceKind("page", kind));
  EXPECT_EQ(kind, OfferSourceKind::kPage);
  EXPECT_FALSE(parseOfferSourceKind("", kind));
  EXPECT_EQ(kind, OfferSourceKind::kPage);  // unchanged on failure
  EXPECT_STREQ(offerSourceKindName(OfferSourceKind::kPage), "page");
  EXPECT_STREQ(offerSourceKindName(OfferSourceKind::kApi), "api");
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::string error;
  ASSERT_TRUE(writeFileAtomic(path, bytes, error)) << error;
}

TEST(OfferSourceSetting, ReadsTheHomeAndTheDeployment) {
  DeploySettings own;  // no credential service: the user's own keys
  DeploySettings maker;
  maker.makerServiceBase = "http://service.tessavo.example";

  TempDir fresh;
  EXPECT_EQ(offerSourceSetting(fresh.path(), own), OfferSourceKind::kPage);
  EXPECT_EQ(offerSourceSetting(fresh.path(), maker), OfferSourceKind::kApi);
  EXPECT_FALSE(userHasStoredKeys(fresh.path()));
  // Reading the setting creates nothing.
  EXPECT_FALSE(std::filesystem::exists(fresh.file("options")));

  TempDir keys;
  std::string error;
  ASSERT_TRUE(saveUserCredentials(keys.path(), {{"1234567", "secretsecret"}}, error)) << error;
  EXPECT_TRUE(userHasStoredKeys(keys.path()));
  EXPECT_EQ(offerSourceSetting(keys.path(), own), OfferSourceKind::kApi);
  ASSERT_TRUE(saveOfferSource(keys.path(), OfferSourceKind::kPage, error)) << error;
  EXPECT_EQ(offerSourceSetting(keys.path(), own), OfferSourceKind::kPage);
  EXPECT_EQ(offerSourceSetting(keys.path(), maker), OfferSourceKind::kPage);

  TempDir noPairs;
  ASSERT_TRUE(saveUserCredentials(noPairs.path(), {}, error)) << error;
  EXPECT_FALSE(userHasStoredKeys(noPairs.path()));
  EXPECT_EQ(offerSourceSetting(noPairs.path(), own), OfferSourceKind::kPage);

  // A key file that does not read still means the user brought keys.
  TempDir broken;
  writeFile(userCredentialsPath(broken.path()), "not a credential document");
  EXPECT_TRUE(userHasStoredKeys(broken.path()));
  EXPECT_EQ(offerSourceSetting(broken.path(), own), OfferSourceKind::kApi);
}

TEST(OfferSourceSetting, SavingKeepsTheRestOfTheFile) {
  TempDir home;
  const std::string before = "[SAVE]\r\ntype=4\r\n[DL_PIC]\r\ndownload=真\r\n";
  writeFile(optionsIniPath(home.path()), utf8ToGbk(before));
  std::string error;
  ASSERT_TRUE(saveOfferSource(home.path(), OfferSourceKind::kApi, error)) << error;
  ASSERT_TRUE(saveOfferSource(home.path(), OfferSourceKind::kPage, error)) << error;
  std::string bytes;
  ASSERT_TRUE(readFileBytes(optionsIniPath(home.path()), bytes, error)) << error;
  EXPECT_EQ(gbkToUtf8(bytes), before + "[SOURCE]\r\nofferSource=page\r\n");
  EXPECT_EQ(storedOfferSource(home.path()), "page");
}

}  // namespace
}  // namespace tessavo
