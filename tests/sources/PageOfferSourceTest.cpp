/*
 * Exercises PageOfferSource end to end against a local HTTP server that it reaches as its proxy,
 * so every host it asks for is answered from a table of canned replies and every request's headers
 * are recorded. Each test builds a SiteProxy, fills its answers, points deploy settings at it and
 * calls fetch with a one-item context. The fetched offer lands in an XmlDocument under the path in
 * T. The tests then check the status, the reason, the recorded requests and, where a fake clock is
 * used, the pacer's turns. Pacing tests pass a jitter that always returns 1.0, so each gap equals
 * the configured interval exactly.
 */
#include "sources/PageOfferSource.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sqlite3.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "FakePaceClock.h"
#include "openapi/XmlDocument.h"
#include "package/OfferRecord.h"
#include "support/TempDir.h"
#include "support/TlsSite.h"
#include "text/Codepage.h"
#include "text/Text.h"
#include "web/CancelToken.h"

namespace tessavo {
namespace {

using test::TempDir;

// Path prefix under which fetch writes the offer's fields into the document; tests append
// "/subject", "/details" and so on.
constexpr const char* T = "rsp/Responses/Response/Result/result/toReturn";

// A plain HTTP server that the source reaches as its proxy, so it answers for any host name
// (detail.1688.com, login.1688.com, img.alicdn.com, …) and records what each request carried.
class SiteProxy {
 public:
  // Canned reply for one full address; a non-empty location is sent as the Location header, which
  // the redirect case uses with status 302.
  struct Answer {
    int status = 200;
    std::string body;
    std::string location;  // a redirect's target
  };
  // Headers of one received request, kept in arrival order so tests can check both what was asked
  // for and in what sequence.
  struct Seen {
    std::string address, cookie, userAgent, referer, accept, language;
  };

  SiteProxy() {
    server_.set_tcp_nodelay(true);
    server_.set_keep_alive_max_count(1000);
    server_.set_keep_alive_timeout(1);
    // One catch-all handler serves every GET; the mutex guards both the log and the answers
    // because server threads and the test thread use them at the same time.
    server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      // Through a proxy the request line holds the whole address.
      std::string address = req.target;
      // A direct request carries only a path, so the address is rebuilt from the Host header; both
      // forms then match the same key in answers_.
      if (address.rfind("http://", 0) != 0)
        address = "http://" + req.get_header_value("Host") + address;
      Answer answer;
      bool found = false;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        seen_.push_back({address, req.get_header_value("Cookie"),
                         req.get_header_value("User-Agent"), req.get_header_value("Referer"),
                         req.get_header_value("Accept"), req.get_header_value("Accept-Language")});
        const auto it = answers_.find(address);
        if (it != answers_.end()) {
          answer = it->second;
          found = true;
        }
      }
      // Any address without an answer gets 404, which the "status 404" and "description that is
      // gone" cases rely on instead of registering one.
      if (!found) {
        res.status = 404;
        res.set_content("<html><body>404</body></html>", "text/html");
        return;
      }
      res.status = answer.status;
      if (!answer.location.empty()) res.set_header("Location", answer.location);
      res.set_content(answer.body, "text/html");
    });
    // Binds an unused loopback port before the listener thread starts, so proxy() is known at
    // once; the loop that follows waits for the listener so the first fetch cannot reach a closed
    // port.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The calling thread's kept-alive connections are released first so that stop does not wait out
  // their keep-alive time.
  ~SiteProxy() {
    releaseThreadTransfers();
    server_.stop();
    thread_.join();
  }

  // A later answer for the same address replaces the earlier one.
  void answer(const std::string& address, Answer a) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_[address] = std::move(a);
  }
  // Returns a copy taken under the lock, so a test can inspect it while requests may still arrive.
  std::vector<Seen> seen() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }
  std::string proxy() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::map<std::string, Answer> answers_;
  std::vector<Seen> seen_;
};

// Settings that send every request through the site with no pause between pages, for tests that do
// not look at pacing.
DeploySettings deployThrough(const SiteProxy& site) {
  DeploySettings d;
  d.proxy = site.proxy();
  d.timeoutSeconds = 20;
  d.pageInterval = 0;
  return d;
}

// Reads a saved page kept in GBK and swaps its embedded description address for one the test
// serves, so the source's second request also goes to the proxy.
std::string pageOfA(const std::string& descriptionUrl) {
  std::string page = test::readTestData("pages/a-2020-gbk.html");
  return replaceAll(page, "https://img.alicdn.com/tfscom/TB1descxxxxxxxxxxxxxxxxXXa",
                    descriptionUrl);
}

// Same for the second saved page layout, which carries its description address in another form.
std::string pageOfB(const std::string& descriptionUrl) {
  std::string page = test::readTestData("pages/b-2024.html");
  return replaceAll(page, "https://itemcdn.tmall.com/1688offer/icoss0123456789abcdef0123456789",
                    descriptionUrl);
}

// A context for a single item, so worker, item and total are all 1; cancel defaults to none.
OfferFetchContext contextFor(const std::string& id, const std::string& rowUrl,
                             CancelToken* cancel = nullptr) {
  OfferFetchContext c;
  c.workerNumber = 1;
  c.itemNumber = 1;
  c.total = 1;
  c.offerId = id;
  c.rowUrl = rowUrl;
  c.cancel = cancel;
  return c;
}

const std::string kOfferA = "http://detail.1688.com/offer/600000000001.html";
const std::string kOfferB = "http://detail.1688.com/offer/600000000002.html";

TEST(PageOfferSource, PageAndDescriptionBecomeTheAnswer) {
  SiteProxy site;
  // Description A is a script assignment of JSON whose content holds escaped quotes, served in
  // GBK; the expected details show the escapes undone and the text turned into UTF-8.
  site.answer(kOfferA, {200, pageOfA("http://img.alicdn.com/tfscom/TB1desc"), ""});
  site.answer("http://img.alicdn.com/tfscom/TB1desc",
              {200,
               utf8ToGbk("var offer_details={\"content\":\"<p>面料：雪纺<img "
                         "src=\\\"http://img.alicdn.com/a.jpg\\\"></p>\"};"),
               ""});
  site.answer(kOfferB, {200, pageOfB("http://itemcdn.tmall.com/1688offer/icoss01"), ""});
  // Description B is a single-quoted script string with an escaped apostrophe, which the expected
  // details show unescaped.
  site.answer("http://itemcdn.tmall.com/1688offer/icoss01",
              {200, "var desc='<p>it\\'s 收纳</p>';", ""});

  // Only the settings are passed, so the source uses its own clock and jitter; pageInterval 0
  // keeps the test from waiting.
  PageOfferSource source(deployThrough(site));
  XmlDocument document;
  ASSERT_EQ(source.fetch(contextFor("600000000001", kOfferA), document).status,
            OfferFetchStatus::kLoaded);
  EXPECT_EQ(document.GetValue(std::string(T) + "/subject"), "示例 雪纺连衣裙 2020夏季新款");
  EXPECT_EQ(document.GetValue(std::string(T) + "/details"),
            "<p>面料：雪纺<img src=\"http://img.alicdn.com/a.jpg\"></p>");
  EXPECT_EQ(document.GetValue(std::string(T) + "/detailsUrl"), kOfferA);
  // The price ranges come from page A's own offer data: three tiers, each as three comma-separated
  // fields with the middle one empty, ended by a semicolon.
  const OfferRecord record = ReadOfferRecord(document, 4, "600000000001");
  EXPECT_EQ(record.priceRanges, "2,,59.00;10,,55.00;50,,49.00;");

  // The same document is reused; the checks below show the second fetch replaces subject, details
  // and offerId.
  ASSERT_EQ(source.fetch(contextFor("600000000002", kOfferB), document).status,
            OfferFetchStatus::kLoaded);
  EXPECT_EQ(document.GetValue(std::string(T) + "/subject"), "示例收纳盒 加厚");
  EXPECT_EQ(document.GetValue(std::string(T) + "/details"), "<p>it's 收纳</p>");
  EXPECT_EQ(document.GetValue(std::string(T) + "/offerId"), "600000000002");

  // A desktop browser's headers; the description names its page.
  const auto seen = site.seen();
  // Four requests in order: page A, its description, page B, its description, so each description
  // is asked for right after its page.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].address, kOfferA);
  EXPECT_EQ(seen[0].userAgent, DeploySettings::kDesktopUserAgent);
  EXPECT_EQ(seen[0].language.rfind("zh-CN", 0), 0u) << seen[0].language;
  EXPECT_EQ(seen[0].accept.rfind("text/html", 0), 0u) << seen[0].accept;
  // No cookie file is set, so the page request carries no Cookie header.
  EXPECT_EQ(seen[0].cookie, "");
  EXPECT_EQ(seen[1].address, "http://img.alicdn.com/tfscom/TB1desc");
  EXPECT_EQ(seen[1].referer, kOfferA);
  EXPECT_EQ(seen[3].referer, kOfferB);
  // Picture downloads are given the offer page as Referer, as one header line ended by CRLF.
  EXPECT_EQ(source.pictureHeaders(contextFor("600000000002", kOfferB)),
            "Referer: " + kOfferB + "\r\n");
}

// Each case gives zero to two canned answers and the expected status and reason. Together they
// show that a verification page is recognised before the HTTP status is judged (a 405 still counts
// as verification, as does a 302 to the login host), while a 500 fails on its status even though
// the page holds an offer.
TEST(PageOfferSource, PagesThatGiveNoOffer) {
  const std::string captcha =
      "<html><head><title>Captcha Interception</title></head><body><div id=\"nocaptcha\"></div>"
      "<script>window._config_ = {\"action\": \"captcha\"};</script></body></html>";
  struct Case {
    const char* what;
    std::string id;
    std::vector<std::pair<std::string, SiteProxy::Answer>> answers;
    OfferFetchStatus status;
    std::string reason;
  } cases[] = {
      {"a verification page",
       "3",
       {{"/offer/3.html", {200, captcha, ""}}},
       OfferFetchStatus::kVerification,
       kPageVerificationReason},
      {"a verification page with an error status",
       "4",
       {{"/offer/4.html", {405, captcha, ""}}},
       OfferFetchStatus::kVerification,
       kPageVerificationReason},
      {"a redirect to the login page",
       "5",
       {{"/offer/5.html", {302, "", "http://login.1688.com/member/signin.htm?Done=x"}}},
       OfferFetchStatus::kVerification,
       kPageVerificationReason},
      {"a removed offer",
       "6",
       {{"/offer/6.html",
         {200, utf8ToGbk("<div class=\"mod-detail-offline\"><h3>商品已下架</h3></div>"), ""}}},
       OfferFetchStatus::kFailed,
       "商品已下架：6"},
      {"a missing offer",
       "7",
       {{"/offer/7.html", {200, "<div id=\"content\">您要访问的页面不存在</div>", ""}}},
       OfferFetchStatus::kFailed,
       "宝贝页面不存在：7"},
      {"status 404", "8", {}, OfferFetchStatus::kFailed, "页面返回 404：8"},
      {"status 500 with an offer in it",
       "9",
       {{"/offer/9.html", {500, pageOfB(""), ""}}},
       OfferFetchStatus::kFailed,
       "页面返回 500：9"},
      {"a page without offer data",
       "10",
       {{"/offer/10.html", {200, "<html><body>hello</body></html>", ""}}},
       OfferFetchStatus::kFailed,
       "页面中没有宝贝数据：10"},
      {"broken offer data",
       "11",
       {{"/offer/11.html", {200, "<script>var iDetailData = {sku:{a:'1'</script>", ""}}},
       OfferFetchStatus::kFailed,
       "页面中的宝贝数据无法读取（iDetailData: expected ',' or '}' at offset 37）：11"},
      {"a description that is gone",
       "12",
       {{"/offer/12.html", {200, pageOfB("http://itemcdn.tmall.com/1688offer/gone"), ""}}},
       OfferFetchStatus::kFailed,
       "描述地址返回 404：12"},
      {"a description answered by a slider",
       "13",
       {{"/offer/13.html", {200, pageOfB("http://itemcdn.tmall.com/1688offer/13"), ""}},
        {"http://itemcdn.tmall.com/1688offer/13", {200, captcha, ""}}},
       OfferFetchStatus::kVerification,
       kPageVerificationReason},
      {"a description in no known form",
       "14",
       {{"/offer/14.html", {200, pageOfB("http://itemcdn.tmall.com/1688offer/14"), ""}},
        {"http://itemcdn.tmall.com/1688offer/14", {200, "{\"code\":1}", ""}}},
       OfferFetchStatus::kFailed,
       "描述无法读取：14"},
  };
  // A fresh proxy and source per case keeps one case's doubled interval from carrying into the
  // next.
  for (const Case& c : cases) {
    SiteProxy site;
    for (const auto& [where, answer] : c.answers) {
      // A path starting with '/' is placed on the offer page host; a full address is kept as
      // given.
      site.answer(where[0] == '/' ? "http://detail.1688.com" + where : where, answer);
    }
    test::FakePaceClock clock;
    DeploySettings deploy = deployThrough(site);
    deploy.pageInterval = 2;
    // pageInterval 2 with a fixed jitter of 1.0 gives an interval of exactly 2 s, which a
    // verification doubles to 4.
    PageOfferSource source(deploy, clock, [] { return 1.0; });
    XmlDocument document;
    const OfferFetchResult r =
        source.fetch(contextFor(c.id, "http://detail.1688.com/offer/" + c.id + ".html"), document);
    // Each reason ends with a full-width colon and the offer id, so the message names the offer it
    // concerns.
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.reason, c.reason) << c.what;
    // A verification doubles the pause between pages for the rest of the run.
    EXPECT_EQ(source.pacer().intervalSeconds(),
              c.status == OfferFetchStatus::kVerification ? 4.0 : 2.0)
        << c.what;
  }
}

// Three ways a fetch ends without an offer: a network error, a token cancelled before the start,
// and proceed returning false after the page.
TEST(PageOfferSource, NetworkFailureAndStop) {
  DeploySettings deploy;
  deploy.pageInterval = 0;
  deploy.timeoutSeconds = 20;
  // Port 1 on loopback refuses the connection, so reaching the proxy itself fails.
  deploy.proxy = "127.0.0.1:1";  // nothing listens there
  PageOfferSource source(deploy);
  XmlDocument document;
  OfferFetchResult r =
      source.fetch(contextFor("1", "http://detail.1688.com/offer/1.html"), document);
  EXPECT_EQ(r.status, OfferFetchStatus::kFailed);
  EXPECT_EQ(r.reason.rfind("网络错误：", 0), 0u) << r.reason;
  // The full-width colon takes three bytes in UTF-8 and the id "1" one more, hence the last four
  // bytes.
  EXPECT_EQ(r.reason.substr(r.reason.size() - 4), "：1") << r.reason;

  SiteProxy site;
  PageOfferSource live(deployThrough(site));
  CancelToken cancel;
  cancel.cancel();
  // With the token already cancelled no request is made, as the empty log shows.
  r = live.fetch(contextFor("1", "http://detail.1688.com/offer/1.html", &cancel), document);
  EXPECT_EQ(r.status, OfferFetchStatus::kStopped);
  EXPECT_TRUE(site.seen().empty());

  // A pause that ends in a stop between the page and its description.
  site.answer(kOfferB, {200, pageOfB("http://itemcdn.tmall.com/1688offer/icoss01"), ""});
  OfferFetchContext context = contextFor("600000000002", kOfferB);
  context.proceed = [] { return false; };
  EXPECT_EQ(live.fetch(context, document).status, OfferFetchStatus::kStopped);
  // Only the page request reached the proxy; the false answer from proceed kept the description
  // from being asked for.
  EXPECT_EQ(site.seen().size(), 1u);
}

TEST(PageOfferSource, PagesArePacedPerHost) {
  SiteProxy site;
  site.answer(kOfferB, {200, pageOfB("http://itemcdn.tmall.com/1688offer/icoss01"), ""});
  site.answer("http://itemcdn.tmall.com/1688offer/icoss01", {200, "var desc='<p>x</p>';", ""});
  test::FakePaceClock clock;
  DeploySettings deploy = deployThrough(site);
  deploy.pageInterval = 2;
  // The jitter of 1.0 makes every gap the plain 2 s interval, so the turns below are exact.
  PageOfferSource source(deploy, clock, [] { return 1.0; });
  XmlDocument document;
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(source.fetch(contextFor("600000000002", kOfferB), document).status,
              OfferFetchStatus::kLoaded);
  }
  using std::chrono::milliseconds;
  // Page, description (another host), page 2 s later, its description 2 s after the first one.
  EXPECT_EQ(clock.turns(), (std::vector<milliseconds>{milliseconds(0), milliseconds(0),
                                                      milliseconds(2000), milliseconds(2000)}));
}

// Four threads share one source, each fetching three of the twelve offers into its own document;
// results are collected under a mutex and sorted, since the order between workers is not fixed.
TEST(PageOfferSource, WorkersShareOneSource) {
  SiteProxy site;
  for (int i = 0; i < 12; ++i) {
    const std::string id = std::to_string(600000000100 + i);
    site.answer("http://detail.1688.com/offer/" + id + ".html",
                {200, pageOfB("http://itemcdn.tmall.com/1688offer/" + id), ""});
    site.answer("http://itemcdn.tmall.com/1688offer/" + id,
                {200, "var desc='<p>" + id + "</p>';", ""});
  }
  test::FakePaceClock clock(true);
  DeploySettings deploy = deployThrough(site);
  deploy.pageInterval = 2;
  PageOfferSource source(deploy, clock, [] { return 1.0; });
  std::vector<std::thread> workers;
  std::mutex mutex;
  std::vector<std::string> details;
  for (int w = 0; w < 4; ++w) {
    workers.emplace_back([&, w] {
      XmlDocument document;  // each worker its own, as in a run
      for (int k = 0; k < 3; ++k) {
        const std::string id = std::to_string(600000000100 + w * 3 + k);
        const OfferFetchResult r =
            source.fetch(contextFor(id, "http://detail.1688.com/offer/" + id + ".html"), document);
        std::lock_guard<std::mutex> lock(mutex);
        details.push_back(r.status == OfferFetchStatus::kLoaded
                              ? document.GetValue(std::string(T) + "/details")
                              : r.reason);
      }
      // Each worker drops its own kept-alive connections before ending, so the proxy's stop does
      // not wait on them.
      releaseThreadTransfers();
    });
  }
  for (auto& t : workers) t.join();
  std::sort(details.begin(), details.end());
  ASSERT_EQ(details.size(), 12u);
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(details[static_cast<size_t>(i)], "<p>" + std::to_string(600000000100 + i) + "</p>");
  }
  // Twelve pages of one host, 2 s apart, whichever worker asked; the descriptions likewise.
  std::vector<std::chrono::milliseconds> turns = clock.turns();
  std::sort(turns.begin(), turns.end());
  ASSERT_EQ(turns.size(), 24u);
  // Sorted, the 24 turns come in pairs, a page and a description at the same moment: indices 0 and
  // 1 at 0 ms, 2 and 3 at 2000 ms, up to 22 and 23 at 22000 ms.
  for (size_t i = 0; i < turns.size(); ++i) {
    EXPECT_EQ(turns[i], std::chrono::milliseconds(2000 * (i / 2))) << i;
  }
}

// Builds a browser cookie database in the moz_cookies table layout holding the requested cookie
// and a second one for another domain, both expiring a day from now so neither is dropped as
// expired.
void writeFirefoxCookies(const std::string& path, const std::string& host, const std::string& name,
                         const std::string& value) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  const std::string sql =
      "CREATE TABLE moz_cookies (id INTEGER PRIMARY KEY, originAttributes TEXT NOT NULL DEFAULT '',"
      " name TEXT, value TEXT, host TEXT, path TEXT, expiry INTEGER, lastAccessed INTEGER,"
      " creationTime INTEGER, isSecure INTEGER, isHttpOnly INTEGER, inBrowserElement INTEGER "
      "DEFAULT 0,"
      " sameSite INTEGER DEFAULT 0, rawSameSite INTEGER DEFAULT 0, schemeMap INTEGER DEFAULT 0);"
      "INSERT INTO moz_cookies (name, value, host, path, expiry, isSecure, isHttpOnly) VALUES ('" +
      name + "', '" + value + "', '" + host + "', '/', " +
      std::to_string(std::time(nullptr) + 86400) +
      ", 0, 1),"
      " ('NID', 'google', '.google.com', '/', " +
      std::to_string(std::time(nullptr) + 86400) + ", 0, 0);";
  char* message = nullptr;
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << message;
  sqlite3_close(db);
}

// Cookie files in both formats hold one cookie for the offer host and one for another domain; a
// cookieCount of 1 and the Cookie header seen show that only the offer host's cookie is kept and
// sent.
TEST(PageOfferSource, SendsTheUsersCookies) {
  TempDir dir;
  const std::string future = std::to_string(std::time(nullptr) + 86400);
  // Netscape text layout, tab-separated: domain, subdomain flag, path, secure flag, expiry, name,
  // value.
  std::ofstream(dir.file("cookies.txt"))
      << "# Netscape HTTP Cookie File\n"
      << ".1688.com\tTRUE\t/\tFALSE\t" << future << "\tsandbox_ok\t1\n"
      << ".google.com\tTRUE\t/\tFALSE\t" << future << "\tNID\tgoogle\n";
  writeFirefoxCookies(dir.file("cookies.sqlite"), "detail.1688.com", "cookie2", "ff");

  struct Case {
    std::string file;
    std::string cookie;
  } cases[] = {{dir.file("cookies.txt"), "sandbox_ok=1"},
               {dir.file("cookies.sqlite"), "cookie2=ff"}};
  for (const Case& c : cases) {
    SiteProxy site;
    site.answer(kOfferB, {200, pageOfB("http://itemcdn.tmall.com/1688offer/icoss01"), ""});
    site.answer("http://itemcdn.tmall.com/1688offer/icoss01", {200, "var desc='<p>x</p>';", ""});
    DeploySettings deploy = deployThrough(site);
    deploy.cookieFile = c.file;
    PageOfferSource source(deploy);
    std::string error;
    ASSERT_TRUE(source.prepare(error)) << error;
    EXPECT_EQ(source.cookieCount(), 1);
    XmlDocument document;
    ASSERT_EQ(source.fetch(contextFor("600000000002", kOfferB), document).status,
              OfferFetchStatus::kLoaded);
    const auto seen = site.seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].cookie, c.cookie) << c.file;
    EXPECT_EQ(seen[1].cookie, "") << "the description host is not 1688.com";
  }

  // A missing file makes prepare fail, and the message carries the path and the system's error
  // text.
  DeploySettings deploy;
  deploy.cookieFile = dir.file("gone.txt");
  PageOfferSource source(deploy);
  std::string error;
  EXPECT_FALSE(source.prepare(error));
  EXPECT_EQ(error, "无法读取 Cookie 文件 " + dir.file("gone.txt") + "：No such file or directory");
}

// The source must build the page address itself on the configured HTTPS host and trust the
// self-signed certificate through caFile.
TEST(PageOfferSource, AsksForTheHttpsPageOfTheHost) {
  TempDir dir;
  std::string error;
  ASSERT_TRUE(test::writeSelfSignedCertificate(dir.file("cert.pem"), dir.file("key.pem"), error))
      << error;
  test::TlsSite tls(dir.file("cert.pem"), dir.file("key.pem"));
  ASSERT_TRUE(tls.ok());
  tls.serve("/offer/600000000002.html", pageOfB(tls.base() + "/desc/2"),
            "text/html; charset=utf-8");
  tls.serve("/desc/2", "var offer_details={\"content\":\"<p>https</p>\"};",
            "application/javascript");
  DeploySettings deploy;
  deploy.offerDetailHost = tls.host();
  deploy.caFile = dir.file("cert.pem");
  deploy.pageInterval = 0;
  PageOfferSource source(deploy);
  XmlDocument document;
  // A row address on another host is not used.
  ASSERT_EQ(source
                .fetch(contextFor("600000000002", "http://shop.example/offer/600000000002.html"),
                       document)
                .status,
            OfferFetchStatus::kLoaded);
  EXPECT_EQ(document.GetValue(std::string(T) + "/details"), "<p>https</p>");
  // Exactly two requests reached the TLS site: the page, then its description at the address
  // embedded in the page.
  EXPECT_EQ(tls.targets(), (std::vector<std::string>{"/offer/600000000002.html", "/desc/2"}));
  releaseThreadTransfers();  // the site's stop would wait out the kept-alive connection
}

// pageAddress takes the trimmed row address only when it is http or https, on the given host in
// any letter case, with the path /offer/<id>.html; query and fragment are kept. Otherwise it
// builds https on the given host, e.g. for row 43.html with id 42, a ".htm" path, a host that
// merely begins with the given one, or ftp.
TEST(PageOfferSource, PageAddress) {
  struct Case {
    const char* row;
    const char* address;
  } cases[] = {
      {"", "https://detail.1688.com/offer/42.html"},
      {"http://detail.1688.com/offer/42.html", "http://detail.1688.com/offer/42.html"},
      {" https://DETAIL.1688.com/offer/42.html?spm=a1#x ",
       "https://DETAIL.1688.com/offer/42.html?spm=a1#x"},
      {"https://detail.1688.com/offer/43.html", "https://detail.1688.com/offer/42.html"},
      {"https://detail.tmall.com/offer/42.html", "https://detail.1688.com/offer/42.html"},
      {"https://detail.1688.com/offer/42.htm", "https://detail.1688.com/offer/42.html"},
      {"https://detail.1688.com.evil/offer/42.html", "https://detail.1688.com/offer/42.html"},
      {"ftp://detail.1688.com/offer/42.html", "https://detail.1688.com/offer/42.html"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PageOfferSource::pageAddress("detail.1688.com", "42", c.row), c.address) << c.row;
  }
}

}  // namespace
}  // namespace tessavo
