// The Open Platform source and the shared token refresh against a gateway on 127.0.0.1.
#include "sources/OpenPlatformSource.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "openapi/UserCredentials.h"
#include "openapi/XmlDocument.h"
#include "support/TempDir.h"

namespace tessavo {
namespace {

// Fixed clock value in milliseconds, handed to every PlatformTokens and OpenPlatformSource as
// their now function. Token expiries are placed relative to it, and it comes back verbatim as the
// _aop_timestamp in a request body.
constexpr long long kNow = 1800000000000LL;
// Smallest successful product answer: a success flag, a subject, published status, one relative
// image path and sale info. The loading test expects the relative path to come back with the image
// host in front.
constexpr const char* kProduct =
    R"({"success":true,"productInfo":{"subject":"测试宝贝","status":"published",
        "image":{"images":["img/a.jpg"]},"saleInfo":{"unit":"件","amountOnSale":3}}})";

// One canned gateway reply; status defaults to 200 so a case only has to give the body.
struct Reply {
  int status = 200;
  std::string body;
};

// A gateway whose product answers a test decides call by call; getToken hands out AT<n>.
class FakePlatform {
 public:
  // Chooses the reply for every param2 call that the follow route does not take. call is the count
  // after incrementing, so it starts at 1 and a test can answer differently per attempt. It must
  // be set before any product call reaches the server; the tests that expect no product call leave
  // it empty.
  std::function<Reply(const httplib::Request&, int call)> product;
  // The counters and flags are atomic because the handlers run on the server's threads while the
  // test reads and sets them from its own.
  std::atomic<int> productCalls{0};
  std::atomic<int> refreshes{0};
  std::atomic<int> follows{0};
  // refuseRefresh makes getToken answer 400 invalid_grant. slowRefresh holds every refresh for 100
  // ms so concurrent workers pile up behind the first one.
  std::atomic<bool> refuseRefresh{false};
  std::atomic<bool> slowRefresh{false};

  FakePlatform() {
    // One request a connection: stopping never waits for an idle keep-alive connection.
    server_.set_keep_alive_max_count(1);
    server_.Post(R"(/openapi/http/1/system.oauth2/getToken/(\w+))",
                 [this](const httplib::Request& req, httplib::Response& res) {
                   // Counted before the delay, so a second concurrent refresh would still show up
                   // in refreshes. This is how the share-one-refresh tests catch a duplicate, and
                   // n numbers the handed-out tokens AT1, AT2 and so on.
                   const int n = ++refreshes;
                   if (slowRefresh) std::this_thread::sleep_for(std::chrono::milliseconds(100));
                   // A request whose grant_type is not refresh_token is refused the same way as
                   // when refuseRefresh is set.
                   if (refuseRefresh || req.get_param_value("grant_type") != "refresh_token") {
                     res.status = 400;
                     res.set_content(R"({"error":"invalid_grant","error_description":"expired"})",
                                     "application/json");
                     return;
                   }
                   // expires_in is 36000 seconds; the first test expects the stored expiry to be
                   // kNow + 36000000 ms.
                   res.set_content(
                       R"({"access_token":"AT)" + std::to_string(n) + R"(","expires_in":36000})",
                       "application/json");
                 });
    // Registered ahead of the catch-all param2 pattern below, which would also match this path.
    // Follow calls are therefore counted here and never reach product.
    server_.Post(R"(/openapi/param2/1/com\.alibaba\.product/alibaba\.product\.follow/(\w+))",
                 [this](const httplib::Request&, httplib::Response& res) {
                   ++follows;
                   res.set_content(R"({"success":true})", "application/json");
                 });
    // Catch-all for any namespace, API name and trailing key. The key is the last path segment,
    // which the rotation test uses to answer per pair.
    server_.Post(R"(/openapi/param2/1/([\w.]+)/([\w.]+)/(\w+))",
                 [this](const httplib::Request& req, httplib::Response& res) {
                   const Reply r = product(req, ++productCalls);
                   res.status = r.status;
                   res.set_content(r.body, "application/json");
                 });
    // bind_to_any_port takes a free loopback port, so tests never fight over a fixed port.
    // deploy() hands this port to the code under test.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // A stop before the loop runs would be lost and the join would wait for ever.
    while (!server_.is_running()) std::this_thread::yield();
  }
  // stop() ends the listen loop on the server thread; only then can join() return.
  ~FakePlatform() {
    server_.stop();
    thread_.join();
  }
  // Points the gateway base at this server; the tests never reach a real gateway.
  DeploySettings deploy() const {
    DeploySettings d;
    d.platformGatewayBase = "http://127.0.0.1:" + std::to_string(port_);
    d.timeoutSeconds = 20;
    return d;
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

// Builds a pair with secret "secret-" plus the key, access token AT0 expiring at accessExpires,
// and refresh token RT0. The refresh token stays valid for 100 days past kNow (86400000 ms a day).
// Tests use kNow + 60000, kNow + 3600000, or kNow - 1 for an already expired token; the first test
// expects a refresh even though 60 s remain.
ApiCredential authorizedPair(const std::string& key, long long accessExpires) {
  ApiCredential c{key, "secret-" + key};
  c.grant.accessToken = "AT0";
  c.grant.accessTokenExpiresMs = accessExpires;
  c.grant.refreshToken = "RT0";
  c.grant.refreshTokenExpiresMs = kNow + 86400000LL * 100;
  return c;
}

// Collects log lines from several threads under a mutex. all() joins them without separators, so
// tests search the result with find.
struct Lines {
  std::mutex mutex;
  std::vector<std::string> lines;
  void add(const std::string& l) {
    std::lock_guard lock(mutex);
    lines.push_back(l);
  }
  std::string all() {
    std::lock_guard lock(mutex);
    std::string out;
    for (const auto& l : lines) out += l;
    return out;
  }
};

// Context for a single item handled by worker 1. The log lambda captures log by reference, so the
// Lines object must outlive the fetch, and workerState points at the caller's int.
OfferFetchContext contextFor(const std::string& offerId, int* state, Lines& log) {
  OfferFetchContext c;
  c.workerNumber = 1;
  c.itemNumber = 1;
  c.total = 1;
  c.offerId = offerId;
  c.workerState = state;
  c.log = [&log](const std::string& l) { log.add(l); };
  return c;
}

TEST(PlatformTokens, FiveWorkersAtExpiryShareOneRefresh) {
  FakePlatform platform;
  platform.slowRefresh = true;  // the others arrive while the first refresh is under way
  test::TempDir home;
  std::string error;
  // The stored pair: the refreshed token must be kept with it.
  ASSERT_TRUE(saveUserCredentials(home.path(), {authorizedPair("1111111", kNow + 60000)}, error));
  std::vector<ApiCredential> pairs;
  ASSERT_TRUE(loadUserCredentials(home.path(), pairs, error));
  // The home path lets PlatformTokens write a refreshed grant back to the stored credentials; the
  // clock lambda pins now to kNow.
  PlatformTokens tokens(pairs, platform.deploy(), home.path(), [] { return kNow; });
  std::vector<std::string> got(5);
  std::vector<std::thread> workers;
  for (int i = 0; i < 5; ++i) {
    workers.emplace_back([&, i] {
      std::string why;
      // Index 0 is the only pair. The empty string says the caller has no refused token to report,
      // so only the near expiry can prompt the refresh.
      got[i] = tokens.token(0, "", why);
    });
  }
  for (auto& w : workers) w.join();
  // Five concurrent callers, one getToken call (so n was 1), and every caller receives AT1.
  EXPECT_EQ(platform.refreshes.load(), 1);
  for (const std::string& t : got) EXPECT_EQ(t, "AT1");
  // Reloading from disk shows what was written: the new access token, the old refresh token (the
  // answer carried none), and an expiry of kNow + 36000000.
  ASSERT_TRUE(loadUserCredentials(home.path(), pairs, error));
  EXPECT_EQ(pairs[0].grant.accessToken, "AT1");
  EXPECT_EQ(pairs[0].grant.refreshToken, "RT0");
  EXPECT_EQ(pairs[0].grant.accessTokenExpiresMs, kNow + 36000000);
}

TEST(PlatformTokens, FiveWorkersToldTheTokenIsInvalidShareOneRefresh) {
  FakePlatform platform;
  platform.slowRefresh = true;
  // An empty home path, so nothing is written. The access token is valid for another hour, so only
  // the refused token handed to token() can trigger the refresh.
  PlatformTokens tokens({authorizedPair("1111111", kNow + 3600000)}, platform.deploy(), "",
                        [] { return kNow; });
  std::vector<std::thread> workers;
  std::vector<std::string> got(5);
  for (int i = 0; i < 5; ++i) {
    workers.emplace_back([&, i] {
      std::string why;
      got[i] = tokens.token(0, "AT0", why);  // each had its call refused with AT0
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(platform.refreshes.load(), 1);
  for (const std::string& t : got) EXPECT_EQ(t, "AT1");
}

TEST(PlatformTokens, ARefusedRefreshMarksThePairOnceAndKeepsTheMark) {
  FakePlatform platform;
  platform.refuseRefresh = true;
  test::TempDir home;
  std::string error;
  // Already expired and every refresh refused: each worker must get an empty token plus a reason.
  ASSERT_TRUE(saveUserCredentials(home.path(), {authorizedPair("1111111", kNow - 1)}, error));
  std::vector<ApiCredential> pairs;
  ASSERT_TRUE(loadUserCredentials(home.path(), pairs, error));
  Lines log;
  PlatformTokens tokens(pairs, platform.deploy(), home.path(), [] { return kNow; });
  std::vector<std::thread> workers;
  for (int i = 0; i < 5; ++i) {
    workers.emplace_back([&] {
      std::string why;
      // The trailing callback receives log lines from token(); all five workers log into the same
      // Lines.
      EXPECT_EQ(tokens.token(0, "", why, nullptr, [&](const std::string& l) { log.add(l); }), "");
      EXPECT_NE(why.find("需要重新授权"), std::string::npos) << why;
    });
  }
  for (auto& w : workers) w.join();
  // Five failed callers but only one getToken attempt; afterwards the pair is no longer usable.
  EXPECT_EQ(platform.refreshes.load(), 1);
  EXPECT_FALSE(tokens.usable(0));
  const std::string all = log.all();
  EXPECT_NE(all.find("密钥 1111111 需要重新授权"), std::string::npos) << all;
  // Searching again from just past the first match must fail, so the reauthorization line appears
  // exactly once across all workers.
  EXPECT_EQ(all.find("需要重新授权", all.find("需要重新授权") + 1), std::string::npos) << all;
  // The refresh token value never reaches the log.
  EXPECT_EQ(all.find("RT0"), std::string::npos);
  ASSERT_TRUE(loadUserCredentials(home.path(), pairs, error));
  // The mark is persisted, and the status text read back from disk reports the pair as needing
  // reauthorization.
  EXPECT_TRUE(pairs[0].grant.needsReauthorization);
  EXPECT_EQ(grantStatusText(pairs[0].grant, kNow), "需要重新授权");
}

TEST(OpenPlatformSource, LoadsTheProductAsAnOfferGetAnswer) {
  FakePlatform platform;
  std::string seenBody;
  // seenBody is written on the server thread while fetch waits for the reply, so it is filled
  // before fetch returns.
  platform.product = [&](const httplib::Request& req, int) {
    seenBody = req.body;
    // The path carries the namespace, the API name and the app key of the pair that was used.
    EXPECT_EQ(req.path,
              "/openapi/param2/1/com.alibaba.fenxiao/alibaba.fenxiao.productInfo.get/1111111");
    return Reply{200, kProduct};
  };
  OpenPlatformSource source(OpenApi::kFenxiaoProduct, {authorizedPair("1111111", kNow + 3600000)},
                            platform.deploy(), "", [] { return kNow; });
  Lines log;
  int state = 0;
  XmlDocument d;
  const OfferFetchResult r = source.fetch(contextFor("600000000001", &state, log), d);
  ASSERT_EQ(r.status, OfferFetchStatus::kLoaded) << r.reason;
  // The JSON answer is rendered into offer.get's XML shape, so these paths follow that answer's
  // layout.
  EXPECT_EQ(d.GetValue("rsp/Responses/Response/Result/result/toReturn/subject"), "测试宝贝");
  EXPECT_EQ(d.GetValue("rsp/Responses/Response/Result/result/toReturn/imageList/originalImageURI"),
            "https://cbu01.alicdn.com/img/a.jpg");
  // The form body carries the offer id, the stored access token AT0, kNow as the timestamp, and a
  // signature.
  EXPECT_NE(seenBody.find("offerId=600000000001"), std::string::npos);
  EXPECT_NE(seenBody.find("access_token=AT0"), std::string::npos);
  EXPECT_NE(seenBody.find("_aop_timestamp=1800000000000"), std::string::npos);
  EXPECT_NE(seenBody.find("_aop_signature="), std::string::npos);
}

TEST(OpenPlatformSource, EachErrorOfTheTableDoesWhatItSays) {
  struct Case {
    const char* name;
    std::vector<Reply> replies;  // in call order; the last repeats
    OfferFetchStatus status;
    const char* reasonHas;
    // Expected product calls and getToken calls. For example, a 401 costs one refresh and one
    // retry, giving 2 and 1 whether or not the retry succeeds.
    int calls;
    int refreshes;
  } cases[] = {
      {"permission",
       {{403, R"({"error_code":"gw.APIACLDecline","error_message":"no acl"})"}},
       OfferFetchStatus::kFailed,
       "该应用没有调用此接口的权限，请在开放平台为应用申请该接口，或在配置中换一个接口",
       1,
       0},
      {"secret",
       {{400, R"({"error_code":"gw.SignatureInvalid","error_message":"sig"})"}},
       OfferFetchStatus::kFailed,
       "App Secret 不正确",
       1,
       0},
      {"token refreshed",
       {{401, R"({"error_code":"401","error_message":"token expired"})"}, {200, kProduct}},
       OfferFetchStatus::kLoaded,
       "",
       2,
       1},
      {"token refused again",
       {{401, R"({"error_code":"401","error_message":"token expired"})"}},
       OfferFetchStatus::kFailed,
       "需要重新授权",
       2,
       1},
      {"frequency",
       {{200, R"({"success":false,"errorCode":"gw.QosAppFrequencyLimit","errorMsg":"busy"})"},
        {200, R"({"success":false,"errorCode":"gw.QosAppFrequencyLimit","errorMsg":"busy"})"},
        {200, kProduct}},
       OfferFetchStatus::kLoaded,
       "",
       3,
       0},
      {"gone",
       {{200, R"({"success":false,"errorCode":"500","errorMsg":"商品[9]不存在"})"}},
       OfferFetchStatus::kFailed,
       "商品[9]不存在",
       1,
       0},
      {"withdrawn",
       {{200, R"({"productInfo":{"subject":"x","status":"deleted"}})"}},
       OfferFetchStatus::kFailed,
       "deleted",
       1,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh gateway per case, so both counters start at zero.
    FakePlatform platform;
    platform.product = [&](const httplib::Request&, int call) {
      // call starts at 1. With two replies, call 1 takes index 0 and call 2 takes index 1; call 3
      // gives min(3, 2) - 1 = 1, which repeats the last reply.
      return c.replies[std::min<size_t>(static_cast<size_t>(call), c.replies.size()) - 1];
    };
    OpenPlatformOptions options;
    // A 1 ms pause keeps the frequency case (two limit answers, then success on the third call)
    // quick.
    options.frequencyPauseMs = 1;
    OpenPlatformSource source(
        OpenApi::kFenxiaoProduct, {authorizedPair("1111111", kNow + 3600000)}, platform.deploy(),
        "", [] { return kNow; }, options);
    Lines log;
    int state = 0;
    XmlDocument d;
    const OfferFetchResult r = source.fetch(contextFor("9", &state, log), d);
    EXPECT_EQ(r.status, c.status) << r.reason;
    EXPECT_NE(r.reason.find(c.reasonHas), std::string::npos) << r.reason;
    EXPECT_EQ(platform.productCalls.load(), c.calls);
    EXPECT_EQ(platform.refreshes.load(), c.refreshes);
  }
}

TEST(OpenPlatformSource, RotatesOnlyOverPairsAllowedTheInterface) {
  FakePlatform platform;
  platform.product = [](const httplib::Request& req, int) {
    if (req.path.ends_with("/1111111"))
      return Reply{403, R"({"error_code":"gw.APIACLDecline","error_message":"no acl"})"};
    return Reply{200, kProduct};
  };
  // A pair with no grant at all; it is not counted among the usable pairs.
  ApiCredential unauthorized{"3333333", "s"};
  OpenPlatformSource source(OpenApi::kFenxiaoProduct,
                            {authorizedPair("1111111", kNow + 3600000), unauthorized,
                             authorizedPair("2222222", kNow + 3600000)},
                            platform.deploy(), "", [] { return kNow; });
  // Two of the three pairs hold a grant.
  EXPECT_EQ(source.usablePairs(), 2u);
  Lines log;
  int state = 0;
  for (int offer = 0; offer < 4; ++offer) {
    XmlDocument d;
    EXPECT_EQ(source.fetch(contextFor("9", &state, log), d).status, OfferFetchStatus::kLoaded);
  }
  // The refused pair was asked once, told in the log once, and then left out.
  EXPECT_EQ(platform.productCalls.load(), 5);
  // Five calls are four successful loads plus the single refused call on 1111111. After the
  // refusal only 2222222 is still usable.
  EXPECT_EQ(source.usablePairs(), 1u);
  const std::string all = log.all();
  EXPECT_NE(all.find("密钥 1111111：gw.APIACLDecline"), std::string::npos) << all;
  // The ACL code appears once in the whole log, not once per fetch.
  EXPECT_EQ(all.find("gw.APIACLDecline", all.find("gw.APIACLDecline") + 1), std::string::npos);
}

TEST(OpenPlatformSource, CrossBorderCallFollowsOnceThenAsksAgain) {
  FakePlatform platform;
  platform.product = [&](const httplib::Request& req, int) {
    // The cross-border interface sends productId rather than offerId.
    EXPECT_NE(req.body.find("productId=9"), std::string::npos);
    // Until the follow route has been hit, product answers that no distribution relation exists;
    // afterwards it returns the product. The test expects exactly one follow, and the log names
    // the follow API.
    if (platform.follows.load() == 0)
      return Reply{
          200,
          R"({"result":{"success":false,"code":"RELATION_NOT_EXIST","message":"没有铺货关系"}})"};
    return Reply{200, kProduct};
  };
  OpenPlatformSource source(OpenApi::kCrossProduct, {authorizedPair("1111111", kNow + 3600000)},
                            platform.deploy(), "", [] { return kNow; });
  Lines log;
  int state = 0;
  XmlDocument d;
  const OfferFetchResult r = source.fetch(contextFor("9", &state, log), d);
  EXPECT_EQ(r.status, OfferFetchStatus::kLoaded) << r.reason;
  EXPECT_EQ(platform.follows.load(), 1);
  EXPECT_NE(log.all().find("alibaba.product.follow"), std::string::npos);
}

TEST(OpenPlatformSource, NoAuthorizedPairSaysWhatToDo) {
  FakePlatform platform;
  // A pair without a grant: the fetch fails before any product call is made, and the reason
  // mentions authorization.
  OpenPlatformSource source(OpenApi::kFenxiaoProduct, {ApiCredential{"1111111", "s"}},
                            platform.deploy(), "", [] { return kNow; });
  Lines log;
  int state = 0;
  XmlDocument d;
  const OfferFetchResult r = source.fetch(contextFor("9", &state, log), d);
  EXPECT_EQ(r.status, OfferFetchStatus::kFailed);
  EXPECT_NE(r.reason.find("授权"), std::string::npos) << r.reason;
  EXPECT_EQ(platform.productCalls.load(), 0);
}

}  // namespace
}  // namespace tessavo

namespace tessavo {
namespace {

TEST(LoopbackCallback, TakesTheCodeOnceAndChecksTheState) {
  struct Case {
    const char* query;
    bool ok;
    const char* code;
  } cases[] = {
      {"code=C0DE&state=S1", true, "C0DE"},
      {"code=C0DE&state=OTHER", false, ""},
      {"error=access_denied&state=S1", false, ""},
  };
  for (const Case& c : cases) {
    LoopbackCallback callback;
    // start() returns the port it listens on; the test plays the browser against it.
    const int port = callback.start();
    ASSERT_GT(port, 0);
    httplib::Client browser("127.0.0.1", port);
    const auto res = browser.Get(std::string("/callback?") + c.query);
    ASSERT_TRUE(res) << c.query;
    // The browser page gets 200 even when the state or the answer is rejected.
    EXPECT_EQ(res->status, 200);
    std::string code, error;
    // wait returns true only when the state equals S1 and a code came back. A mismatched state or
    // an error parameter leaves code empty.
    EXPECT_EQ(callback.wait("S1", 10000, code, error), c.ok) << c.query << " " << error;
    EXPECT_EQ(code, c.code);
  }
  LoopbackCallback idle;
  ASSERT_GT(idle.start(), 0);
  // Cancelled before wait: wait returns false with the cancellation message instead of waiting for
  // a code.
  idle.cancel();
  std::string code, error;
  EXPECT_FALSE(idle.wait("S1", 60000, code, error));
  EXPECT_EQ(error, "授权已取消");
}

}  // namespace
}  // namespace tessavo
