#include "openapi/CredentialPool.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/TempDir.h"
#include "text/FileIO.h"
#include "web/Transport.h"

namespace tessavo {
namespace {

class CurlEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { curl_global_init(CURL_GLOBAL_DEFAULT); }
  void TearDown() override {
    releaseThreadTransfers();
    curl_global_cleanup();
  }
};
const auto* const kCurlEnvironment = ::testing::AddGlobalTestEnvironment(new CurlEnvironment);

class RecordingLog : public LogSink {
 public:
  void appendLog(const std::string& text) override { lines.push_back(text); }
  std::vector<std::string> lines;
};

TEST(CredentialPool, UnrotateKeyAndSecret) {
  struct Case {
    const char* stored;
    int r;
    const char* key;     // unrotateKey
    const char* secret;  // unrotateSecret
  };
  const Case cases[] = {
      {"ABCDEFG", 1, "ABCDEFG", "ABCDEFGA"},
      {"ABCDEFG", 7, "GABCDEF", "EFGABCDEFG"},
      {"ABCDEFG", 3, "CDEFGAB", "ABCDEFGABC"},
      {"0123456789", 1, "3456789", "1234567890"},
      {"0123456789", 3, "5678901", "3456789012"},
      {"0123456789", 10, "012345678", "0123456789"},
      // Out-of-range amounts count as 0 or as the whole length, never past the ends.
      {"ABCDEFG", 0, "ABCDEFG", "ABCDEFG"},
      {"ABCDEFG", 20, "ABCDEFG", "ABCDEFG"},
      {"", 3, "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unrotateKey(c.stored, c.r), c.key) << c.stored << " R=" << c.r;
    EXPECT_EQ(unrotateSecret(c.stored, c.r), c.secret) << c.stored << " R=" << c.r;
  }
  // A document prepared for R = 4: the key stored turned right by 3, the secret by 4.
  EXPECT_EQ(unrotateKey("5671234", 4), "1234567");
  EXPECT_EQ(unrotateSecret("ghijabcdef", 4), "abcdefghij");
}

TEST(CredentialPool, BuiltFromTheChildrenOfTheRootInOrder) {
  // R = 2: each key stored turned right by 1, each secret by 2.
  const std::string document =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
      "<logo>\r\n"
      "  <a appkey=\"7123456\" appsecret=\"ijabcdefgh\"/>\r\n"
      "  <item appsecret=\"9012345678\" appkey=\"gabcdef\"><note>x</note></item>\r\n"
      "  <b appkey=\"0170000\"></b>\r\n"
      "  <c/>\r\n"
      "</logo>";
  const CredentialPool pool = buildCredentialPool(document, 2);
  // b has no secret and c nothing: neither could sign a request, so neither is an entry.
  ASSERT_EQ(pool.size(), 2u);
  EXPECT_EQ(pool.at(1).appKey, "1234567");
  EXPECT_EQ(pool.at(1).appSecret, "abcdefghij");
  EXPECT_EQ(pool.at(2).appKey, "abcdefg");
  EXPECT_EQ(pool.at(2).appSecret, "1234567890");
  EXPECT_EQ(pool.at(0).appKey, "");
  EXPECT_EQ(pool.at(3).appKey, "");
}

// The credential document is XML: however its start tags are laid out, each child gives the
// attribute values an XML reader gives.
TEST(CredentialPool, AttributesAsXmlGivesThem) {
  struct Case {
    const char* what;
    const char* child;
    const char* key;
    const char* secret;
  };
  // R = 1: the key is stored as it is, the secret turned right by 1.
  const Case cases[] = {
      {"spaces", "<c appkey=\"1234567\" appsecret=\"jabcdefghi\"/>", "1234567", "abcdefghij"},
      {"attributes on separate lines",
       "<c\r\n    appkey=\"1234567\"\r\n    appsecret=\"jabcdefghi\"\r\n  />", "1234567",
       "abcdefghij"},
      {"line breaks without indentation", "<c appkey=\"1234567\"\nappsecret=\"jabcdefghi\"/>",
       "1234567", "abcdefghij"},
      {"tabs", "<c\tappkey=\"1234567\"\tappsecret=\"jabcdefghi\"></c>", "1234567", "abcdefghij"},
      {"white space around =", "<c appkey =\t\"1234567\" appsecret\n=\"jabcdefghi\"/>", "1234567",
       "abcdefghij"},
      {"single quotes", "<c appkey='1234567' appsecret='jabcdefghi'/>", "1234567", "abcdefghij"},
      {"entity references", "<c appkey=\"12&amp;45&#54;7\" appsecret=\"j&lt;b&#x63;&gt;efghi\"/>",
       "12&4567", "<bc>efghij"},
      {"an unknown reference and a bare & stay", "<c appkey=\"1&x;456\" appsecret=\"j&bcdefghi\"/>",
       "1&x;456", "&bcdefghij"},
  };
  for (const auto& c : cases) {
    const std::string document = std::string("<logo>\r\n  ") + c.child + "\r\n</logo>";
    const CredentialPool pool = buildCredentialPool(document, 1);
    ASSERT_EQ(pool.size(), 1u) << c.what;
    EXPECT_EQ(pool.at(1).appKey, c.key) << c.what;
    EXPECT_EQ(pool.at(1).appSecret, c.secret) << c.what;
  }
}

TEST(CredentialPool, EmptyPools) {
  struct Case {
    const char* what;
    const char* bytes;
    size_t size;
  };
  const Case cases[] = {
      {"one child with both attributes", "<r><c appkey=\"1234567\" appsecret=\"0123456789\"/></r>",
       1},
      {"only a root", "<r></r>", 0},
      {"self-closed root", "<r/>", 0},
      {"empty answer", "", 0},
      {"not XML", "<html><body>502 Bad Gateway</html>", 0},
      {"attribute without value", "<r><c appkey/></r>", 0},
      {"empty key", "<r><c appkey=\"\" appsecret=\"0123456789\"/></r>", 0},
      {"empty secret", "<r><c appkey=\"1234567\" appsecret=\"\"/></r>", 0},
      // An error page that happens to be well-formed: its elements carry no credentials.
      {"HTML page", "<html><head><title>404</title></head><body>Not Found</body></html>", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(buildCredentialPool(c.bytes, 1).size(), c.size) << c.what;
}

TEST(CredentialPool, LoadedFromAFileBase) {
  test::TempDir dir;
  std::string error;
  ASSERT_TRUE(writeFileAtomic(dir.file("logo.xml"),
                              "<r><c appkey=\"7123456\" appsecret=\"ijabcdefgh\"/></r>", error))
      << error;
  DeploySettings settings;
  settings.makerServiceBase = "file://" + dir.path();
  settings.rotation = 2;
  const CredentialPool pool = loadCredentialPool(settings);
  ASSERT_EQ(pool.size(), 1u);
  EXPECT_EQ(pool.at(1).appKey, "1234567");
  EXPECT_EQ(pool.at(1).appSecret, "abcdefghij");

  RecordingLog log;
  settings.makerServiceBase = "file://" + dir.path() + "/nothing-here";
  EXPECT_TRUE(loadCredentialPool(settings, &log).empty());
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_NE(log.lines[0].find("/nothing-here/logo.xml"), std::string::npos) << log.lines[0];
}

TEST(CredentialPool, LoadedOverHttpWithoutEverLoggingASecret) {
  httplib::Server server;
  // Written by the server's thread; the lock makes the hand-over visible to the race checker,
  // which cannot see it through the socket.
  std::mutex askedLock;
  std::string asked;
  server.Get("/svc/logo.xml", [&](const httplib::Request& req, httplib::Response& res) {
    const std::lock_guard lock(askedLock);
    asked = req.path;
    res.set_content(
        "<r><c appkey=\"7123456\" appsecret=\"ijabcdefgh\"/><d appkey=\"8123456\" "
        "appsecret=\"ijabcdefgh\"/></r>",
        "text/xml");
  });
  // A credential document, but under an error status: a misrouted page, not the service's answer.
  server.Get("/missing/logo.xml", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("<r><c appkey=\"7123456\" appsecret=\"ijabcdefgh\"/></r>", "text/xml");
  });
  server.Get("/broken/logo.xml", [](const httplib::Request&, httplib::Response& res) {
    res.status = 500;
    res.set_content("<html>oops", "text/html");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread thread([&] { server.listen_after_bind(); });
  const std::string base = "http://127.0.0.1:" + std::to_string(port);

  RecordingLog log;
  const CredentialPool pool = loadCredentialPool(base + "/svc", 2, "", &log);
  {
    const std::lock_guard lock(askedLock);
    EXPECT_EQ(asked, "/svc/logo.xml");
  }
  ASSERT_EQ(pool.size(), 2u);
  EXPECT_EQ(pool.at(1).appSecret, "abcdefghij");
  EXPECT_TRUE(log.lines.empty());
  EXPECT_TRUE(loadCredentialPool(base + "/broken", 2, "", &log).empty());
  EXPECT_TRUE(loadCredentialPool(base + "/missing", 2, "", &log).empty());
  EXPECT_TRUE(loadCredentialPool("http://127.0.0.1:1", 2, "", &log).empty());
  // A password in the service address stays out of the log as well.
  EXPECT_TRUE(loadCredentialPool("http://maker:pa55word@127.0.0.1:1/x", 2, "", &log).empty());
  ASSERT_EQ(log.lines.size(), 4u);
  EXPECT_NE(log.lines[3].find("http://***@127.0.0.1:1/x/logo.xml"), std::string::npos)
      << log.lines[2];
  for (const auto& line : log.lines) {
    EXPECT_EQ(line.find("pa55word"), std::string::npos);
    EXPECT_EQ(line.find("abcdefghij"), std::string::npos);
    EXPECT_EQ(line.find("ijabcdefgh"), std::string::npos);
  }
  releaseThreadTransfers();
  server.stop();
  thread.join();
}

TEST(CredentialPool, TheFetchKeepsToTheTimeOut) {
  // A service that accepts and never answers (until the test ends).
  httplib::Server server;
  std::mutex lock;
  std::condition_variable released;
  bool done = false;
  server.Get("/slow/logo.xml", [&](const httplib::Request&, httplib::Response& res) {
    std::unique_lock guard(lock);
    released.wait_for(guard, std::chrono::seconds(30), [&] { return done; });
    res.set_content("<r/>", "text/xml");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread thread([&] { server.listen_after_bind(); });
  DeploySettings settings;
  settings.makerServiceBase = "http://127.0.0.1:" + std::to_string(port) + "/slow";
  settings.timeoutSeconds = 1;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(loadCredentialPool(settings).empty());
  // The client's own default is 15 s; a 1 s setting must end well before that.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));
  {
    std::lock_guard guard(lock);
    done = true;
  }
  released.notify_all();
  releaseThreadTransfers();
  server.stop();
  thread.join();
}

}  // namespace
}  // namespace tessavo
