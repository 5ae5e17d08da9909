// Today's Open Platform against the sandbox: authorization through the loopback listener and
// through a pasted address, the signature and token check without an offer, runs through a JSON
// interface with a token the gateway no longer takes (one refresh for five workers), a refused
// refresh, and the errors of the table.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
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

// Each fixture owns one fresh home directory and a catalogue generated from kSeed, the seed the
// tests start the sandbox with, so the credentials and offers it reads are the ones the sandbox
// serves.
struct PlatformFixture {
  test::TempDir dir;
  sandbox::Catalogue catalogue = sandbox::Catalogue::generate(kSeed);
  // Held by reference: the sandbox must outlive the fixture, as it does in every test below.
  const test::Sandbox& sandbox;

  explicit PlatformFixture(const test::Sandbox& s) : sandbox(s) {}

  std::vector<std::string> common() const {
    // Each run gets these first, before its command words, so the gateway, the authorization pages
    // and every outgoing request go to the sandbox.
    return {"--home", dir.path(),
            "--set",  "platformGatewayBase=" + sandbox.baseUrl(),
            "--set",  "platformAuthBase=" + sandbox.baseUrl(),
            "--set",  "proxy=" + sandbox.proxy()};
  }
  CliResult run(const std::vector<std::string>& words,
                const std::function<void(pid_t)>& whileRunning = {},
                const std::string& stdinPath = {}) const {
    std::vector<std::string> args = common();
    args.insert(args.end(), words.begin(), words.end());
    // The whileRunning callback acts as the browser while the command is still running, and
    // stdinPath feeds the command's standard input.
    return test::runCli(args, dir.path(), whileRunning, {}, stdinPath);
  }
  // Waits (bounded) until the running command has printed the authorize address.
  std::string printedAddress() const {
    // The command's output is read from cli.out in the home; after 60 seconds without a match the
    // result is empty.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
      std::string out, error;
      readFileBytes(dir.file("cli.out"), out, error);
      const size_t at = out.find(sandbox.baseUrl() + "/oauth/authorize?");
      // A match only counts once its newline is there, so a line that is still being written is
      // never taken as the address.
      const size_t end = at == std::string::npos ? at : out.find('\n', at);
      if (end != std::string::npos) return out.substr(at, end - at);
      std::this_thread::yield();
    }
    return {};
  }
  // The browser: opens the authorize page, presses "同意" and returns where it is sent.
  std::string agree(const std::string& address) const {
    httplib::Client browser("127.0.0.1", sandbox.port());
    // The address begins with baseUrl, as printedAddress guarantees, so cutting it off leaves the
    // path and query, e.g. "/oauth/authorize?client_id=…".
    const std::string target = address.substr(sandbox.baseUrl().size());
    const auto page = browser.Get(target);
    if (!page || page->status != 200 || page->body.find("同意") == std::string::npos) return {};
    // Posting the same query with agree=1 stands in for submitting the page's form.
    const std::string query = target.substr(target.find('?') + 1);
    const auto agreed =
        browser.Post("/oauth/authorize", query + "&agree=1", "application/x-www-form-urlencoded");
    // Only a 302 counts; its Location is where the browser would go next, either the loopback
    // listener or the redirect URI carrying the code.
    if (!agreed || agreed->status != 302) return {};
    return agreed->get_header_value("Location");
  }
  std::vector<ApiCredential> pairs() const {
    std::vector<ApiCredential> out;
    std::string error;
    // A load error is ignored, which leaves the list empty, so tests see it as a size mismatch.
    loadUserCredentials(dir.path(), out, error);
    return out;
  }
  void sandboxCall(const std::string& target) const {
    httplib::Client c("127.0.0.1", sandbox.port());
    const auto r = c.Get(target);
    ASSERT_TRUE(r && r->status == 200) << target;
  }
  // The log is never cleared while the sandbox runs, so counts are cumulative; tests take
  // differences against an earlier count.
  int requests(std::string_view pathPart) const {
    int n = 0;
    for (const std::string& line : sandbox.requestLogLines()) {
      if (line.find(pathPart) != std::string::npos) ++n;
    }
    return n;
  }
  // Adds and authorizes credential `position` (from 1) through the loopback listener.
  CliResult authorizeByLoopback(int position) const {
    // Positions count from 1: position 2 is credentials[1].
    const sandbox::Credential& c = catalogue.credentials[position - 1];
    if (run({"keys", "add", c.appKey, c.appSecret}).status != 0) return {};
    return run({"keys", "auth", c.appKey, "--wait", "60"}, [&](pid_t) {
      const std::string address = printedAddress();
      const std::string callback = agree(address);
      ASSERT_TRUE(callback.starts_with("http://127.0.0.1:")) << address << " -> " << callback;
      const size_t slash = callback.find('/', 7);
      const std::string hostPort = callback.substr(7, slash - 7);
      httplib::Client back("127.0.0.1", std::stoi(hostPort.substr(hostPort.find(':') + 1)));
      // Calling the listener with the code is what lets the waiting auth command finish.
      const auto r = back.Get(callback.substr(slash));
      ASSERT_TRUE(r) << callback;
    });
  }
  std::string writeList(int count) const {
    std::vector<ItemEntry> entries;
    for (const auto& o : catalogue.offers) {
      // The first `count` offers the gateway knows, in catalogue order.
      if (o.apiKnown && static_cast<int>(entries.size()) < count) {
        entries.push_back({o.listTitle, o.listPrice, o.pageAddress(), o.id});
      }
    }
    const std::string list = dir.file("list.txt");
    std::string error;
    writeListFile(list, entries, error);
    return list;
  }
  CliResult generate(int count, const std::string& api) const {
    std::string error;
    // The interface is written to the home's options before each run; --overwrite lets several
    // generate calls in one fixture reuse pack.csv, and --keep-list leaves the list file in place.
    writeIniKey(dir.file("options/options.ini"), "SOURCE", "openApi", api, error);
    return run({"generate", "--list", writeList(count), "--out", dir.file("pack.csv"),
                "--keep-list", "--overwrite", "--source", "api"});
  }
};

TEST(PlatformE2e, AuthorizeThroughTheLoopbackListenerThenCheckWithoutAnOffer) {
  test::Sandbox sandbox({"--seed", std::to_string(kSeed)});
  ASSERT_TRUE(sandbox.ok()) << sandbox.error();
  PlatformFixture f(sandbox);
  const CliResult r = f.authorizeByLoopback(1);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("已授权（到期 "), std::string::npos) << r.out;
  const std::vector<ApiCredential> pairs = f.pairs();
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_FALSE(pairs[0].grant.accessToken.empty());
  EXPECT_FALSE(pairs[0].grant.refreshToken.empty());
  // The refresh token must outlive the access token it renews.
  EXPECT_GT(pairs[0].grant.refreshTokenExpiresMs, pairs[0].grant.accessTokenExpiresMs);
  // Neither token is ever shown.
  EXPECT_EQ(r.out.find(pairs[0].grant.accessToken), std::string::npos);
  EXPECT_EQ(r.err.find(pairs[0].grant.refreshToken), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(userCredentialsPath(f.dir.path()).c_str(), &st), 0);
  // Only the owner may read or write the stored credentials.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const std::string key = f.catalogue.credentials[0].appKey;
  CliResult check = f.run({"keys", "check", key});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  EXPECT_NE(check.out.find("签名正确"), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("令牌有效"), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("未检查接口权限：请用 --offer 指定一个宝贝"), std::string::npos);

  // A wrong secret: the signature check says so.
  ASSERT_EQ(f.run({"keys", "add", key, "wrongsecret"}).status, 0);
  // Adding the same key again with another secret replaces it, so the check now signs with the
  // wrong secret and exits 1.
  check = f.run({"keys", "check", key});
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(check.out.find("App Secret 不正确"), std::string::npos) << check.out;
}

TEST(PlatformE2e, AuthorizeByPastingTheAddressTheBrowserEndedOn) {
  test::Sandbox sandbox({"--seed", std::to_string(kSeed)});
  ASSERT_TRUE(sandbox.ok()) << sandbox.error();
  PlatformFixture f(sandbox);
  const sandbox::Credential& c = f.catalogue.credentials[1];
  ASSERT_EQ(f.run({"keys", "add", c.appKey, c.appSecret}).status, 0);
  const std::string fifo = f.dir.file("stdin.fifo");
  // The command reads the pasted address from this FIFO, so it blocks until the callback writes
  // the address the browser ended on.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const CliResult r = f.run(
      {"keys", "auth", c.appKey, "--redirect-uri", "https://app.example.com/cb"},
      [&](pid_t) {
        const std::string address = f.printedAddress();
        EXPECT_NE(address.find("redirect_uri=https%3A%2F%2Fapp.example.com%2Fcb"),
                  std::string::npos)
            << address;
        const std::string ended = f.agree(address);
        EXPECT_TRUE(ended.starts_with("https://app.example.com/cb?code=")) << ended;
        // Opening the FIFO for writing waits until the command has opened it for reading; the
        // newline ends the pasted line.
        std::ofstream(fifo) << ended << "\n";
      },
      fifo);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("已授权（到期 "), std::string::npos) << r.out;
  const std::vector<ApiCredential> pairs = f.pairs();
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs[0].redirectUri, "https://app.example.com/cb");
  EXPECT_FALSE(pairs[0].grant.accessToken.empty());
}

TEST(PlatformE2e, InvalidTokenUnderFiveWorkersIsRefreshedOnceThenARefusedRefreshIsTold) {
  test::Sandbox sandbox({"--seed", std::to_string(kSeed)});
  ASSERT_TRUE(sandbox.ok()) << sandbox.error();
  PlatformFixture f(sandbox);
  ASSERT_EQ(f.authorizeByLoopback(1).status, 0);
  // Eleven hours later at the gateway: the stored token is refused, the program must refresh.
  f.sandboxCall("/_sandbox/clock?advance=39600");
  // getToken requests made while authorizing are already in the log, so only the difference
  // counts.
  const int before = f.requests("getToken");
  CliResult r = f.generate(8, "alibaba.fenxiao.productInfo.get");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "下载总数： 8\n成功下载： 8\n下载失败： 0\n") << r.err;
  // Eight offers across five workers make exactly one token request: the workers share a single
  // refresh.
  EXPECT_EQ(f.requests("getToken") - before, 1);
  EXPECT_NE(r.err.find("的访问令牌已刷新"), std::string::npos) << r.err;

  // The refresh token withdrawn and the access token out of date: one refusal, one mark.
  f.sandboxCall("/_sandbox/revoke");
  f.sandboxCall("/_sandbox/clock?advance=39600");
  r = f.generate(5, "alibaba.fenxiao.productInfo.get");
  EXPECT_NE(r.status, 0);
  // Cumulative with the earlier refresh: exactly one more request, the refused one, and no worker
  // retries it.
  EXPECT_EQ(f.requests("getToken") - before, 2);
  EXPECT_NE(r.err.find("需要重新授权"), std::string::npos) << r.err;
  const std::vector<ApiCredential> pairs = f.pairs();
  ASSERT_EQ(pairs.size(), 1u);
  // The mark is written to the stored credentials, so it survives the failed run.
  EXPECT_TRUE(pairs[0].grant.needsReauthorization);
}

TEST(PlatformE2e, EachInterfaceAndTheErrorTable) {
  // Key 1 may not call anything; the first three product calls are told to slow down.
  test::Sandbox sandbox(
      {"--seed", std::to_string(kSeed), "--platform-deny", "1:*", "--platform-busy", "3"});
  ASSERT_TRUE(sandbox.ok()) << sandbox.error();
  PlatformFixture f(sandbox);
  ASSERT_EQ(f.authorizeByLoopback(1).status, 0);
  ASSERT_EQ(f.authorizeByLoopback(2).status, 0);
  // All four interfaces run in the same home; generate rewrites the interface option and the
  // package each time, and both keys take part in every run.
  for (const char* api : {"alibaba.cross.productInfo", "alibaba.fenxiao.productInfo.get",
                          "alibaba.cpsMedia.productInfo", "alibaba.product.get"}) {
    SCOPED_TRACE(api);
    const CliResult r = f.generate(3, api);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "下载总数： 3\n成功下载： 3\n下载失败： 0\n") << r.err;
    // Key 1 is told, then left out for the run.
    EXPECT_NE(r.err.find(
                  "该应用没有调用此接口的权限，请在开放平台为应用申请该接口，或在配置中换一个接口"),
              std::string::npos)
        << r.err;
  }
  // This count spans all four runs, because the request log is never cleared between them.
  EXPECT_EQ(f.requests("alibaba.product.follow"), 3);
  EXPECT_EQ(f.requests("QosAppFrequencyLimit"), 0);  // the log holds paths, not answers
}

}  // namespace
}  // namespace tessavo
