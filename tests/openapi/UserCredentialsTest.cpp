/*
 * Tests the per-user credential store. Pairs are saved to a file under a given folder, loaded
 * back, edited through a read-modify-write update, checked by validation and turned into the
 * startup credential pool. Each test works in its own temporary folder, so no state passes between
 * tests. Save, update and load are called in that order so the tests can show that what is written
 * comes back unchanged: escaped characters, order and each pair's authorization data.
 */
#include "openapi/UserCredentials.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/TempDir.h"
#include "text/FileIO.h"

namespace tessavo {
namespace {

// Keeps every line passed to appendLog, so a test can count and inspect what the startup loader
// reported. An empty vector means nothing was logged.
class RecordingLog : public LogSink {
 public:
  void appendLog(const std::string& text) override { lines.push_back(text); }
  std::vector<std::string> lines;
};

// Flattens pairs into "key=secret" strings so a whole list, order included, compares in one
// EXPECT_EQ. For example, {"a1", "new"} becomes "a1=new".
std::vector<std::string> keysOf(const std::vector<ApiCredential>& pairs) {
  std::vector<std::string> out;
  for (const auto& p : pairs) out.push_back(p.appKey + "=" + p.appSecret);
  return out;
}

TEST(UserCredentials, SavedPairsComeBackWholeThroughTheFileAddress) {
  // Characters the document must escape, and values longer than the maker's 7 and 10: the
  // user's own keys are stored as they are.
  test::TempDir home;
  const std::string folder = home.file("my keys #1");  // a space and "#" in the address
  const std::vector<ApiCredential> pairs = {
      {"1234567", "abcdefghij"},
      {"key&<>\"'/=", "s&amp;<x>\"q'"},
      {"12345678901234", "0123456789ABCDEFGHIJ"},
  };
  std::string error;
  // The save must succeed before the file's mode and contents are checked.
  ASSERT_TRUE(saveUserCredentials(folder, pairs, error)) << error;

  struct stat st {};
  ASSERT_EQ(::stat(userCredentialsPath(folder).c_str(), &st), 0);
  // Only the permission bits are compared. The saved file must be readable and writable by its
  // owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  std::vector<ApiCredential> loaded;
  ASSERT_TRUE(loadUserCredentials(folder, loaded, error)) << error;
  EXPECT_EQ(keysOf(loaded), keysOf(pairs));

  DeploySettings deploy;  // no credential service: the file is the source
  RecordingLog log;
  // With default deploy settings the pool is expected to come from the file just saved.
  const CredentialPool pool = loadStartupCredentialPool(deploy, folder, &log);
  ASSERT_EQ(pool.size(), 3u) << userCredentialsAddress(folder);
  for (size_t i = 0; i < pairs.size(); ++i) {
    // The file's three pairs are looked up at positions 1 to 3, so pair i is expected at i + 1.
    EXPECT_EQ(pool.at(i + 1).appKey, pairs[i].appKey);
    EXPECT_EQ(pool.at(i + 1).appSecret, pairs[i].appSecret);
  }
  // A file that loads cleanly produces no log line.
  EXPECT_TRUE(log.lines.empty());
  EXPECT_TRUE(userCredentialsAddress(folder).starts_with("file:///"));
  // The folder name holds a space, yet the address must hold none, so the space has to come out
  // encoded.
  EXPECT_EQ(userCredentialsAddress(folder).find(' '), std::string::npos);
}

TEST(UserCredentials, MissingEmptyAndDamagedFiles) {
  test::TempDir home;
  std::vector<ApiCredential> pairs{{"x", "y"}};
  std::string error;
  // No file exists yet. The load still succeeds and must empty the vector preset with {"x", "y"},
  // so a stale list never survives.
  ASSERT_TRUE(loadUserCredentials(home.path(), pairs, error));
  EXPECT_TRUE(pairs.empty());
  RecordingLog log;
  // A missing file gives an empty pool and exactly one log line, which names credentials.xml.
  EXPECT_TRUE(loadStartupCredentialPool(DeploySettings{}, home.path(), &log).empty());
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_NE(log.lines[0].find("credentials.xml"), std::string::npos);

  // Creates the options folder before the empty file is written at userCredentialsPath.
  ASSERT_TRUE(makeDirectories(home.file("options"), error));
  const std::string path = userCredentialsPath(home.path());
  ASSERT_TRUE(writeFileAtomic(path, "", error));
  // An empty file loads as an empty list, not as an error.
  ASSERT_TRUE(loadUserCredentials(home.path(), pairs, error));
  EXPECT_TRUE(pairs.empty());

  // A damaged file is refused, and an update leaves it as it is.
  const std::string damaged = "not a document at all";
  ASSERT_TRUE(writeFileAtomic(path, damaged, error));
  EXPECT_FALSE(loadUserCredentials(home.path(), pairs, error));
  EXPECT_NE(error.find("not a credential document"), std::string::npos) << error;
  error.clear();
  // The callback would add a pair, but the update must fail because the stored file does not load;
  // the byte check below shows it was not overwritten.
  EXPECT_FALSE(updateUserCredentials(
      home.path(),
      [](std::vector<ApiCredential>& p, std::string&) {
        putCredential(p, {"1234567", "secret0000"});
        return true;
      },
      error));
  std::string bytes;
  ASSERT_TRUE(readFileBytes(path, bytes, error));
  EXPECT_EQ(bytes, damaged);
}

TEST(UserCredentials, AddEditRemoveKeepOrder) {
  test::TempDir home;
  std::string error;
  // Runs one update per call and returns whether putCredential replaced an existing key rather
  // than appending.
  const auto put = [&](ApiCredential c) {
    bool replaced = false;
    EXPECT_TRUE(updateUserCredentials(
        home.path(),
        [&](std::vector<ApiCredential>& p, std::string&) {
          replaced = putCredential(p, c);
          return true;
        },
        error))
        << error;
    return replaced;
  };
  EXPECT_FALSE(put({"a1", "s1"}));
  EXPECT_FALSE(put({"b2", "s2"}));
  // "a1" already exists, so putCredential returns true and the pair keeps first place with its new
  // secret, giving "a1=new", "b2=s2".
  EXPECT_TRUE(put({"a1", "new"}));  // an edit keeps its place
  std::vector<ApiCredential> pairs;
  ASSERT_TRUE(loadUserCredentials(home.path(), pairs, error));
  EXPECT_EQ(keysOf(pairs), (std::vector<std::string>{"a1=new", "b2=s2"}));

  // removeCredential edits only the in-memory vector. The second call finds no "a1" and returns
  // false.
  EXPECT_TRUE(removeCredential(pairs, "a1"));
  EXPECT_FALSE(removeCredential(pairs, "a1"));
  EXPECT_EQ(keysOf(pairs), (std::vector<std::string>{"b2=s2"}));
}

TEST(UserCredentials, ValidationNeverQuotesTheSecret) {
  struct Case {
    ApiCredential c;
    bool ok;
  };
  // The accepted key uses every printable ASCII punctuation mark. The rejected cases are an empty
  // field, inner whitespace, non-ASCII bytes and 129 characters.
  const Case cases[] = {
      {{"1234567", "abcdefghij"}, true},
      {{"k!#$%&'()*+,-./:;<=>?@[]^_`{|}~", "s"}, true},
      {{"", "abcdefghij"}, false},
      {{"1234567", ""}, false},
      {{"12 34", "abcdefghij"}, false},
      {{"1234567", "with space"}, false},
      {{"1234567", "tab\there"}, false},
      {{"1234567", "\xE5\xAF\x86\xE9\x92\xA5"}, false},  // not ASCII
      {{std::string(129, 'k'), "s"}, false},
      {{"k", std::string(129, 's')}, false},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(validateCredential(c.c, error), c.ok) << c.c.appKey;
    // Only secrets of four or more characters are searched for in the message, since a shorter one
    // such as "s" could match ordinary words in it.
    if (!c.ok && c.c.appSecret.size() >= 4) {
      EXPECT_EQ(error.find(c.c.appSecret), std::string::npos) << error;
    }
  }
}

}  // namespace
}  // namespace tessavo

namespace tessavo {
namespace {

TEST(UserCredentials, AuthorizationStaysWithItsPairThroughEdits) {
  test::TempDir home;
  // Every grant field is filled, some with characters that need escaping and one with non-ASCII
  // text, so the round trip covers all of them.
  ApiCredential pair{"1234567", "abcdefghij"};
  pair.redirectUri = "https://app.example.com/cb?x=1&y=2";
  pair.grant.accessToken = "AT&1";
  pair.grant.accessTokenExpiresMs = 1800000000000LL;
  pair.grant.refreshToken = "RT\"1";
  pair.grant.refreshTokenExpiresMs = 1813032000000LL;
  pair.grant.memberId = "b2b-1";
  pair.grant.aliId = "8888";
  pair.grant.resourceOwner = "买家1";
  pair.grant.needsReauthorization = true;
  std::string error;
  // The second pair carries no grant, so the check at the end can show that grants do not spread
  // between pairs.
  ASSERT_TRUE(saveUserCredentials(home.path(), {pair, ApiCredential{"7654321", "s"}}, error));
  // An edit of the secret through the locked update keeps the authorization.
  ASSERT_TRUE(updateUserCredentials(
      home.path(),
      [](std::vector<ApiCredential>& pairs, std::string&) {
        // The replacement carries only key and secret. The checks below expect the stored redirect
        // address and grant to survive, so only the secret changes.
        putCredential(pairs, ApiCredential{"1234567", "newsecret"});
        return true;
      },
      error))
      << error;
  std::vector<ApiCredential> loaded;
  ASSERT_TRUE(loadUserCredentials(home.path(), loaded, error)) << error;
  ASSERT_EQ(loaded.size(), 2u);
  // The edited pair keeps first place, so index 0 is the one whose grant was set.
  const ApiCredential& got = loaded[0];
  EXPECT_EQ(got.appSecret, "newsecret");
  EXPECT_EQ(got.redirectUri, pair.redirectUri);
  EXPECT_EQ(got.grant.accessToken, "AT&1");
  EXPECT_EQ(got.grant.accessTokenExpiresMs, 1800000000000LL);
  EXPECT_EQ(got.grant.refreshToken, "RT\"1");
  EXPECT_EQ(got.grant.refreshTokenExpiresMs, 1813032000000LL);
  EXPECT_EQ(got.grant.memberId, "b2b-1");
  EXPECT_EQ(got.grant.aliId, "8888");
  EXPECT_EQ(got.grant.resourceOwner, "买家1");
  EXPECT_TRUE(got.grant.needsReauthorization);
  // The other pair still has an empty grant and a false reauthorization flag.
  EXPECT_TRUE(loaded[1].grant.empty());
  EXPECT_FALSE(loaded[1].grant.needsReauthorization);
}

}  // namespace
}  // namespace tessavo
