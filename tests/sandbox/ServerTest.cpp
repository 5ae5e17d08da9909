// The tessavo-sandbox process: every kind of page and answer fetched over loopback, by host
// header and in proxy form, with a plain cpp-httplib client and with the core's own clients;
// the fault knobs; the request log; shutdown.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <regex>
#include <set>
#include <thread>
#include <tuple>

#include "Catalogue.h"
#include "FrontDoor.h"
#include "Pages.h"
#include "itemlist/ItemList.h"
#if __has_include("discovery/PageLayouts.h")
#include "discovery/PageLayouts.h"
#define TESSAVO_HAVE_PAGE_READER 1
#endif
#include "openapi/CredentialPool.h"
#include "openapi/OfferRequest.h"
#include "openapi/XmlDocument.h"
#include "package/ImageFetch.h"
#include "support/Sandbox.h"
#include "support/TimeScale.h"
#include "text/Codepage.h"
#include "text/Text.h"
#include "web/DownloadBytes.h"
#include "web/InetClient.h"

namespace tessavo::sandbox {
namespace {

using test::Sandbox;

constexpr std::uint64_t kSeed = 4242;
const std::string kT = "rsp/Responses/Response/Result/result/toReturn";

const Catalogue& catalogue() {
  static const Catalogue c = Catalogue::generate(kSeed);
  return c;
}

std::vector<std::string> withSeed(std::vector<std::string> args) {
  args.insert(args.begin(), {"--seed", std::to_string(kSeed)});
  return args;
}

// A client that sends absolute addresses to the sandbox, as a program whose proxy setting points
// at it does.
struct ProxyClient {
  explicit ProxyClient(const Sandbox& s, const std::string& host) : client(host) {
    client.set_proxy("127.0.0.1", s.port());
    // Bounds for answers that do come (a hang sets its own): they only catch a sandbox that
    // stopped answering.
    client.set_read_timeout(5 * test::kTimeScale, 0);
    client.set_connection_timeout(5 * test::kTimeScale, 0);
  }
  httplib::Client client;
};

// Splits "http://host/path?query" into host and the rest.
std::pair<std::string, std::string> splitAddress(const std::string& address) {
  const size_t slash = address.find('/', 7);
  return {address.substr(7, slash - 7), address.substr(slash)};
}

httplib::Result proxyGet(const Sandbox& s, const std::string& address) {
  const auto [host, target] = splitAddress(address);
  ProxyClient c(s, host);
  return c.client.Get(target);
}

// The same request by Host header, as a client that resolved the host name to the sandbox.
httplib::Result hostGet(const Sandbox& s, const std::string& address) {
  const auto [host, target] = splitAddress(address);
  httplib::Client c("127.0.0.1", s.port());
  c.set_read_timeout(5 * test::kTimeScale, 0);
  return c.Get(target, httplib::Headers{{"Host", host}});
}

TransportOptions viaProxy(const Sandbox& s, int timeoutSeconds = 10 * test::kTimeScale) {
  TransportOptions o;
  o.proxy = s.hostPort();
  o.timeoutSeconds = timeoutSeconds;
  return o;
}

#ifdef TESSAVO_HAVE_PAGE_READER
std::vector<ItemEntry> expectedRows(const OfferList& list, int page) {
  std::vector<ItemEntry> rows;
  for (const auto& e : list.pages[static_cast<size_t>(page - 1)]) {
    if (e.offerId.empty()) continue;
    rows.push_back(ItemEntry{
        e.title, e.price,
        list.layout == ListLayout::A ? e.href : "http://item.taobao.com/item.htm?id=" + e.offerId,
        e.offerId});
  }
  return rows;
}
#endif

class SandboxServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sandbox_ = new Sandbox(withSeed({"--rotation", "5", "--used-up-keys", "3"}));
  }
  static void TearDownTestSuite() {
    delete sandbox_;
    sandbox_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(sandbox_->ok()) << sandbox_->error(); }
  static Sandbox* sandbox_;
};
Sandbox* SandboxServerTest::sandbox_ = nullptr;

TEST_F(SandboxServerTest, ListPagesAreGbkWithTheirCharsetAndReadBack) {
  const Catalogue& c = catalogue();
  InetClient inet(viaProxy(*sandbox_));
#ifdef TESSAVO_HAVE_PAGE_READER
  PageLayoutReader reader;
#endif
  std::vector<const OfferList*> lists;
  for (const auto& s : c.shops) lists.push_back(&s.list);
  for (const auto& l : c.lists) lists.push_back(&l);
  for (const OfferList* l : lists) {
    // The address a user pastes serves page 1, in proxy form and by Host header alike.
    auto first = proxyGet(*sandbox_, l->address);
    ASSERT_TRUE(first) << l->address;
    EXPECT_EQ(first->status, 200) << l->address;
    EXPECT_EQ(first->get_header_value("Content-Type"), "text/html; charset=gbk");
    EXPECT_EQ(first->body, utf8ToGbk(renderListPage(c, *l, 1))) << l->address;
    auto byHost = hostGet(*sandbox_, l->address);
    ASSERT_TRUE(byHost);
    EXPECT_EQ(byHost->body, first->body);
    // The count markers stand in the GBK bytes as the readers search for them.
    if (l->offerCountStyle == OfferCountStyle::OfferCount) {
      EXPECT_NE(first->body.find("offer-count\">"), std::string::npos);
      EXPECT_NE(first->body.find(utf8ToGbk("</em>条")), std::string::npos);
    } else {
      EXPECT_NE(first->body.find(utf8ToGbk("共搜索到<em>")), std::string::npos);
    }
    // Every page the readers ask for, through the core's client and page reader.
    for (int p = 1; p <= l->pageCount(); ++p) {
      const std::string bytes = inet.Fetch(l->pageAddress(p));
      ASSERT_FALSE(bytes.empty()) << l->pageAddress(p);
      EXPECT_EQ(bytes, utf8ToGbk(renderListPage(c, *l, p))) << l->pageAddress(p);
#ifdef TESSAVO_HAVE_PAGE_READER
      const std::string text = decodeCharset(bytes, "gbk");
      EXPECT_EQ(reader.read(textBeforePager(text), "item.taobao.com").rows, expectedRows(*l, p))
          << l->pageAddress(p);
#endif
    }
  }
}

TEST_F(SandboxServerTest, EmptySearchAndUnknownAddresses) {
  const Catalogue& c = catalogue();
  auto empty = proxyGet(*sandbox_, c.emptySearchAddress());
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->status, 200);
  EXPECT_NE(empty->body.find(utf8ToGbk("共搜索到<em>0</span></em>个符合条件的产品")),
            std::string::npos);
  for (const std::string address :
       {"http://shop-a.1688.com/page/nothing.htm", "http://shop-a.1688.com/search.htm?&scid=1",
        "http://detail.1688.com/offer/1.html", "http://detail.tmall.com/item.htm?id=1",
        "http://unknown.example/page/offerlist.htm", "http://cbu01.alicdn.com/none.jpg"}) {
    auto r = proxyGet(*sandbox_, address);
    ASSERT_TRUE(r) << address;
    EXPECT_EQ(r->status, 404) << address;
  }
}

TEST_F(SandboxServerTest, MakerNewsHelpAndContactPages) {
  const Catalogue& c = catalogue();
  const struct {
    const char* address;
    std::string body;
  } pages[] = {
      {"http://www.tessavo.example/news.htm", renderNewsPage(c)},
      {"http://www.tessavo.example/help.htm", renderHelpPage(c)},
      {"http://service.tessavo.example/contact.htm", renderContactPage()},
  };
  for (const auto& p : pages) {
    auto r = proxyGet(*sandbox_, p.address);
    ASSERT_TRUE(r) << p.address;
    EXPECT_EQ(r->status, 200) << p.address;
    EXPECT_EQ(r->get_header_value("Content-Type"), "text/html; charset=gbk");
    EXPECT_EQ(r->body, utf8ToGbk(p.body)) << p.address;
  }
  // The pages name what the sandbox serves: every shop address is on the news page.
  for (const Shop& shop : c.shops)
    EXPECT_NE(renderNewsPage(c).find(shop.list.address), std::string::npos) << shop.host;
  // Not on the gateway host.
  auto r = proxyGet(*sandbox_, "http://" + std::string(kGatewayHost) + "/news.htm");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 404);
}

TEST_F(SandboxServerTest, OfferPagesForSingleMode) {
  const Catalogue& c = catalogue();
  InetClient inet(viaProxy(*sandbox_));
  int spaced = 0;
  for (size_t i = 0; i < 8; ++i) {
    const Offer& o = c.offers[i];
    InetRequest request;
    request.url = o.pageAddress();
    request.wantRawHeaders = true;
    const std::string bytes = inet.Fetch(request);
    const bool gbk = request.rawHeaders.find("charset=gbk") != std::string::npos;
    const std::string page = decodeCharset(bytes, gbk ? "gbk" : "utf-8");
    EXPECT_NE(page.find(o.id), std::string::npos);
    const std::string title = o.titleTagWithSpace ? TextBetween(page, "<title >", "</title>")
                                                  : TextBetween(page, "<title>", "</title>");
    EXPECT_EQ(title, o.pageTitle);
    spaced += o.titleTagWithSpace;
  }
  EXPECT_GT(spaced, 0);
  const MallItem& m = c.mallItems.front();
  const std::string mall = decodeCharset(inet.Fetch(m.address), "gbk");
  EXPECT_EQ(TextBetween(mall, "<title>", "</title>"), m.title);
  EXPECT_EQ(TextBetween(mall, "offer_id:\"", "\","), "");
}

TEST_F(SandboxServerTest, GatewayAnswersSignedRequestsAndRejectsAlteredOnes) {
  const Catalogue& c = catalogue();
  const Credential& cred = c.credentials[0];
  const Offer& o = c.offers[1];
  // Addressed directly (gateway host = the sandbox) and through the proxy (the real host name).
  InetClient direct(TransportOptions{});
  InetClient proxied(viaProxy(*sandbox_));
  struct Route {
    const InetClient& client;
    std::string gatewayHost;
  };
  const Route routes[] = {{direct, sandbox_->hostPort()}, {proxied, "gw.open.1688.com"}};
  for (const auto& route : routes) {
    XmlDocument doc;
    const std::string url = BuildOfferUrl(o.id, cred.appKey, cred.appSecret, route.gatewayHost);
    ASSERT_TRUE(doc.Load(route.client.Fetch(url))) << url;
    EXPECT_EQ(doc.GetValue("@1/msg"), "");
    EXPECT_EQ(doc.GetValue(kT + "/subject"), o.subject);
    EXPECT_EQ(doc.GetValue(kT + "/details"), o.details);

    // A changed secret and a changed parameter are refused with a message.
    const std::string badSecret =
        BuildOfferUrl(o.id, cred.appKey, cred.appSecret + "1", route.gatewayHost);
    const std::string badParam = replaceAll(url, "offerId=" + o.id, "offerId=" + c.offers[2].id);
    for (const std::string& bad : {badSecret, badParam}) {
      ASSERT_TRUE(doc.Load(route.client.Fetch(bad)));
      EXPECT_NE(doc.GetValue("@1/msg"), "") << bad;
      EXPECT_EQ(doc.GetValue(kT + "/subject"), "") << bad;
    }
  }
  // The key configured as used up (--used-up-keys 3) is refused even when correctly signed.
  const Credential& spent = c.credentials[2];
  XmlDocument doc;
  ASSERT_TRUE(doc.Load(
      direct.Fetch(BuildOfferUrl(o.id, spent.appKey, spent.appSecret, sandbox_->hostPort()))));
  EXPECT_NE(doc.GetValue("@1/msg"), "");
}

TEST_F(SandboxServerTest, PicturesOfEveryKindAndTheirAddressForms) {
  const Catalogue& c = catalogue();
  const TransportOptions options = viaProxy(*sandbox_);
  std::map<PictureKind, std::string> kinds = {{PictureKind::Jpeg, "jpg"},
                                              {PictureKind::Png, "png"},
                                              {PictureKind::Gif, "gif"},
                                              {PictureKind::Bmp, "bmp"}};
  std::set<PictureKind> seen;
  const Picture* chinese = nullptr;
  const Picture* withQuery = nullptr;
  const Picture* missing = nullptr;
  for (const auto& p : c.pictures) {
    if (p.kind == PictureKind::Missing) {
      if (missing == nullptr) missing = &p;
      continue;
    }
    if (p.path != percentEncodeNonAsciiGbk(p.path) && chinese == nullptr) chinese = &p;
    if (!p.query.empty() && withQuery == nullptr) withQuery = &p;
    if (seen.insert(p.kind).second) {
      const std::string bytes = DownloadBytes(p.requestAddress(), options);
      EXPECT_EQ(bytes, p.bytes) << p.address();
      EXPECT_EQ(SniffImageKind(bytes), kinds[p.kind]) << p.address();
    }
  }
  EXPECT_EQ(seen.size(), 4u);
  ASSERT_TRUE(chinese && withQuery && missing);

  // Chinese characters resolve when percent-encoded as GBK, not as raw or percent-encoded UTF-8.
  EXPECT_EQ(DownloadBytes(chinese->requestAddress(), options), chinese->bytes);
  // The address as a description holds it, Chinese characters and all, is sent as GBK too.
  EXPECT_EQ(DownloadBytes(chinese->address(), options), chinese->bytes) << chinese->address();
  std::string utf8Path;
  for (unsigned char ch : chinese->path) {
    char buf[4];
    std::snprintf(buf, sizeof buf, ch < 0x80 ? "%c" : "%%%02X", ch);
    utf8Path += buf;
  }
  auto utf8Encoded = proxyGet(*sandbox_, "http://" + chinese->host + utf8Path);
  ASSERT_TRUE(utf8Encoded);
  EXPECT_EQ(utf8Encoded->status, 404);
  auto gbkEncoded = proxyGet(*sandbox_, chinese->requestAddress());
  ASSERT_TRUE(gbkEncoded);
  EXPECT_EQ(gbkEncoded->status, 200);
  EXPECT_EQ(gbkEncoded->get_header_value("Content-Type").rfind("image/", 0), 0u);

  // A query written "&amp;" in a description is fetched with "&".
  EXPECT_EQ(DownloadBytes(withQuery->address(), options), withQuery->bytes);
  auto literal = proxyGet(*sandbox_, replaceAll(withQuery->address(), "&", "&amp;"));
  ASSERT_TRUE(literal);
  EXPECT_EQ(literal->status, 404);

  auto gone = proxyGet(*sandbox_, missing->address());
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->status, 404);
  EXPECT_EQ(DownloadBytes(missing->address(), options), "");
}

TEST_F(SandboxServerTest, CredentialDocumentLoadsIntoThePool) {
  const Catalogue& c = catalogue();
  for (const std::string& base :
       {sandbox_->baseUrl(), std::string("http://") + std::string(kMakerHost)}) {
    const std::string proxy = base == sandbox_->baseUrl() ? "" : sandbox_->hostPort();
    const CredentialPool pool = loadCredentialPool(base, 5, proxy);
    ASSERT_EQ(pool.size(), c.credentials.size()) << base;
    for (size_t i = 0; i < pool.size(); ++i) {
      EXPECT_EQ(pool.at(i + 1).appKey, c.credentials[i].appKey);
      EXPECT_EQ(pool.at(i + 1).appSecret, c.credentials[i].appSecret);
    }
  }
  auto logo = proxyGet(*sandbox_, std::string("http://") + std::string(kMakerHost) + "/logo.xml");
  ASSERT_TRUE(logo);
  EXPECT_EQ(logo->body, c.logoXml(5));
  // The stored form is not the clear form.
  EXPECT_EQ(logo->body.find(c.credentials[0].appSecret), std::string::npos);
}

TEST_F(SandboxServerTest, RequestLogCountsRequestsAndConnections) {
  const size_t before = sandbox_->requestLogLines().size();
  {
    ProxyClient c(*sandbox_, "shop-a.1688.com");
    c.client.set_keep_alive(true);
    for (int i = 1; i <= 3; ++i) {
      auto r = c.client.Get("/page/offerlist.htm?&pageNum=" + std::to_string(i));
      ASSERT_TRUE(r);
    }
  }
  auto r = hostGet(*sandbox_, "http://shop-a.1688.com/page/offerlist.htm?&pageNum=9");
  ASSERT_TRUE(r);
  const auto lines = sandbox_->requestLogLines();
  ASSERT_EQ(lines.size(), before + 4);
  const std::regex shape(
      R"re(\{"time":"[0-9T:.Z-]+","conn":([0-9]+),"host":"([^"]*)","path":"([^"]*)","status":([0-9]+),"bytes":([0-9]+),"fault":"none","proxy":(true|false)\})re");
  std::vector<std::string> conns;
  for (size_t i = before; i < lines.size(); ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[i], m, shape)) << lines[i];
    EXPECT_EQ(m[2], "shop-a.1688.com");
    EXPECT_EQ(m[4], "200");
    EXPECT_EQ(m[6], i + 1 < lines.size() ? "true" : "false");
    conns.push_back(m[1]);
  }
  EXPECT_EQ(lines[before + 1].find("\"path\":\"/page/offerlist.htm?&pageNum=2\""),
            lines[before + 1].find("\"path\""));
  // Three requests over one kept-alive connection, the fourth over a new one.
  EXPECT_EQ(conns[0], conns[1]);
  EXPECT_EQ(conns[1], conns[2]);
  EXPECT_NE(conns[2], conns[3]);
}

TEST_F(SandboxServerTest, ListAddressesWithASecondQuestionMarkAreServed) {
  // Keyword lists page through ADDRESS + "?&pageNum=P"; the answer is the page asked for, in
  // proxy form and by Host header alike.
  const Catalogue& c = catalogue();
  const OfferList* keywords = nullptr;
  for (const auto& l : c.lists) {
    if (l.kind == ListKind::Keywords && l.pageCount() > 1) keywords = &l;
  }
  ASSERT_NE(keywords, nullptr);
  ASSERT_NE(keywords->pageAddress(2).find("?&pageNum=2"), std::string::npos);
  const std::string want = utf8ToGbk(renderListPage(c, *keywords, 2));
  auto proxied = proxyGet(*sandbox_, keywords->pageAddress(2));
  ASSERT_TRUE(proxied);
  EXPECT_EQ(proxied->status, 200);
  EXPECT_EQ(proxied->body, want);
  auto byHost = hostGet(*sandbox_, keywords->pageAddress(2));
  ASSERT_TRUE(byHost);
  EXPECT_EQ(byHost->body, want);
  // The log shows the address as it was sent.
  const auto lines = sandbox_->requestLogLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("?&pageNum=2\""), std::string::npos) << lines.back();
}

TEST(SandboxFrontDoor, RepairsOnlyTargetsWithASecondQuestionMark) {
  struct Case {
    std::string head, repaired;
  };
  const Case cases[] = {
      {"GET /a?b=1 HTTP/1.1\r\nHost: h\r\n\r\n", "GET /a?b=1 HTTP/1.1\r\nHost: h\r\n\r\n"},
      {"GET /a HTTP/1.1\r\n\r\n", "GET /a HTTP/1.1\r\n\r\n"},
      {"GET /a?k=x?&pageNum=2 HTTP/1.1\r\nHost: h\r\n\r\n",
       "GET /a?k=x%3F&pageNum=2 HTTP/1.1\r\nX-Sandbox-Target: /a?k=x?&pageNum=2\r\nHost: "
       "h\r\n\r\n"},
      {"GET http://h/a??? HTTP/1.1\r\n\r\n",
       "GET http://h/a?%3F%3F HTTP/1.1\r\nX-Sandbox-Target: http://h/a???\r\n\r\n"},
      {"garbage\r\n\r\n", "garbage\r\n\r\n"},
      {"GET /a HTTP/1.1\r\nx-sandbox-target: /b\r\nHost: h\r\n\r\n",
       "GET /a HTTP/1.1\r\nHost: h\r\n\r\n"},
  };
  for (const auto& k : cases) EXPECT_EQ(repairRequestHead(k.head), k.repaired) << k.head;
}

// A loopback socket: listening when `connectTo` is 0, else connected to that port. Reads give
// up after 20 s so that a fault shows as a failure, not a stuck run.
int loopbackSocket(int connectTo, int& port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  timeval limit{20, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(connectTo));
  auto* a = reinterpret_cast<sockaddr*>(&addr);
  const bool ok = connectTo != 0 ? connect(fd, a, sizeof addr) == 0
                                 : bind(fd, a, sizeof addr) == 0 && listen(fd, 8) == 0;
  socklen_t len = sizeof addr;
  getsockname(fd, a, &len);
  port = ntohs(addr.sin_port);
  if (!ok && fd >= 0) close(fd);
  return ok ? fd : -1;
}

// Accepts the front door's inner connection; `relayPort` is its port on the front door's side.
int acceptInner(int listener, int& relayPort) {
  sockaddr_in peer{};
  socklen_t len = sizeof peer;
  const int fd = accept(listener, reinterpret_cast<sockaddr*>(&peer), &len);
  timeval limit{20, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  relayPort = ntohs(peer.sin_port);
  return fd;
}

// What one read gives: the bytes, "<end>" or "<reset>".
std::string readSome(int fd) {
  char buf[256];
  const ssize_t n = recv(fd, buf, sizeof buf, 0);
  if (n > 0) return std::string(buf, static_cast<size_t>(n));
  if (n == 0) return "<end>";
  return errno == ECONNRESET ? "<reset>" : std::string("<error ") + std::strerror(errno) + ">";
}

TEST(SandboxFrontDoor, AResetReachesOnlyTheRelayItNames) {
  int innerPort = 0;
  const int listener = loopbackSocket(0, innerPort);
  ASSERT_GE(listener, 0);
  FrontDoor door;
  const int port = door.open(0, innerPort);
  ASSERT_GT(port, 0);
  door.start();

  // One at a time, so that each inner connection is known to belong to its client. A relay
  // passes bytes on only once it can be found, so a head that got through proves it is.
  const std::string headA = "GET /a HTTP/1.1\r\n\r\n", headB = "GET /b HTTP/1.1\r\n\r\n";
  int unused = 0, relayA = 0, relayB = 0;
  const int clientA = loopbackSocket(port, unused);
  const int innerA = acceptInner(listener, relayA);
  const int clientB = loopbackSocket(port, unused);
  const int innerB = acceptInner(listener, relayB);
  ASSERT_TRUE(clientA >= 0 && innerA >= 0 && clientB >= 0 && innerB >= 0);
  for (const auto& [client, inner, head] :
       {std::tuple{clientA, innerA, headA}, std::tuple{clientB, innerB, headB}}) {
    ASSERT_EQ(send(client, head.data(), head.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(head.size()));
    ASSERT_EQ(readSome(inner), head);
  }

  // A port no relay has is left alone.
  EXPECT_FALSE(door.resetRelay(innerPort));
  EXPECT_TRUE(door.clientClosed(innerPort));
  EXPECT_FALSE(door.clientClosed(relayA));
  EXPECT_FALSE(door.clientClosed(relayB));

  EXPECT_TRUE(door.resetRelay(relayA));
  EXPECT_EQ(readSome(clientA), "<reset>");
  EXPECT_EQ(readSome(innerA), "<reset>");
  // Once its sockets are gone the relay is no longer found.
  EXPECT_TRUE(door.clientClosed(relayA));
  EXPECT_FALSE(door.resetRelay(relayA));

  // The other connection still carries both ways.
  ASSERT_EQ(send(clientB, headB.data(), headB.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(headB.size()));
  EXPECT_EQ(readSome(innerB), headB);
  ASSERT_EQ(send(innerB, "pong", 4, MSG_NOSIGNAL), 4);
  EXPECT_EQ(readSome(clientB), "pong");
  EXPECT_FALSE(door.clientClosed(relayB));

  // Its client leaving is seen before the server hears the end of the request stream.
  close(clientB);
  EXPECT_EQ(readSome(innerB), "<end>");
  EXPECT_TRUE(door.clientClosed(relayB));

  door.stop();
  for (int fd : {clientA, innerA, innerB, listener}) close(fd);
}

// ---- fault knobs: each run starts its own sandbox ----

const std::string kPage = "http://shop-a.1688.com/page/offerlist.htm?&pageNum=1";

TEST(SandboxFaults, LatencyDelaysEveryAnswer) {
  Sandbox s(withSeed({"--latency-ms", "300"}));
  ASSERT_TRUE(s.ok()) << s.error();
  const auto start = std::chrono::steady_clock::now();
  auto r = proxyGet(s, kPage);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_GE(elapsed, std::chrono::milliseconds(300));
}

TEST(SandboxFaults, ANewConnectionCostsItsSetUpOnce) {
  Sandbox s(withSeed({"--connect-ms", "300"}));
  ASSERT_TRUE(s.ok()) << s.error();
  const auto start = std::chrono::steady_clock::now();
  auto r = proxyGet(s, kPage);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_GE(elapsed, std::chrono::milliseconds(300));
}

// Kept-alive connections stay open for as many requests as the client sends, unless a limit is
// asked for.
TEST(SandboxProcess, ConnectionsCloseAfterALimitOnlyWhenAsked) {
  struct Case {
    std::vector<std::string> args;
    std::vector<int> connections;  // the connection of each of five requests, numbered from 1
  };
  const Case cases[] = {
      {{}, {1, 1, 1, 1, 1}},
      {{"--max-requests-per-connection", "2"}, {1, 1, 2, 2, 3}},
  };
  const std::regex conn(R"re("conn":([0-9]+))re");
  for (const Case& c : cases) {
    Sandbox s(withSeed(c.args));
    ASSERT_TRUE(s.ok()) << s.error();
    {
      ProxyClient client(s, "shop-a.1688.com");
      client.client.set_keep_alive(true);
      for (int i = 1; i <= 5; ++i) {
        auto r = client.client.Get("/page/offerlist.htm?&pageNum=" + std::to_string(i));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
      }
    }
    const auto lines = s.requestLogLines();
    ASSERT_EQ(lines.size(), 5u);
    std::vector<int> seen;
    for (const auto& line : lines) {
      std::smatch m;
      ASSERT_TRUE(std::regex_search(line, m, conn)) << line;
      seen.push_back(std::stoi(m[1]));
    }
    EXPECT_EQ(seen, c.connections) << (c.args.empty() ? "no limit" : c.args[1]);
  }
}

// A catalogue with a bulk shop serves its list pages, offer pages and pictures like the rest.
TEST(SandboxProcess, ServesABulkCatalogue) {
  Sandbox s(withSeed({"--offers", "1000"}));
  ASSERT_TRUE(s.ok()) << s.error();
  const Catalogue c = Catalogue::generate(kSeed, 1000);
  const Shop& bulk = c.shops.back();
  ASSERT_EQ(bulk.list.pageCount(), 50);
  auto page = proxyGet(s, bulk.list.pageAddress(50));
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->body, utf8ToGbk(renderListPage(c, bulk.list, 50)));
  const Offer& last = c.offers.back();
  auto offerPage = proxyGet(s, last.pageAddress());
  ASSERT_TRUE(offerPage);
  EXPECT_EQ(offerPage->status, 200);
  EXPECT_NE(offerPage->body.find(last.id), std::string::npos);
  const Picture* picture = nullptr;
  for (const Picture& p : c.pictures) {
    if (p.kind != PictureKind::Missing && p.path.find(last.id) != std::string::npos) picture = &p;
  }
  ASSERT_NE(picture, nullptr);
  auto bytes = proxyGet(s, picture->requestAddress());
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->status, 200);
  EXPECT_EQ(bytes->body, picture->bytes);
}

TEST(SandboxFaults, EachKnobIsSeenByAClient) {
  struct Case {
    const char* knob;
    // What a plain client sees: no answer at all, or this status and body size.
    bool noAnswer;
    int status;
    bool emptyBody;
    const char* fault;
  };
  const Case cases[] = {
      {"--hang-rate", true, 0, false, "hang"},         {"--reset-rate", true, 0, false, "reset"},
      {"--404-rate", false, 404, false, "404"},        {"--empty-rate", false, 200, true, "empty"},
      {"--truncate-rate", true, 0, false, "truncate"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.knob);
    Sandbox s(withSeed({k.knob, "1"}));
    ASSERT_TRUE(s.ok()) << s.error();
    const auto [host, target] = splitAddress(kPage);
    ProxyClient c(s, host);
    // Only a hanging request is given up early; the others get time even in a sanitizer build.
    c.client.set_read_timeout(std::string(k.fault) == "hang" ? 1 : 20, 0);
    auto r = c.client.Get(target);
    if (k.noAnswer) {
      EXPECT_FALSE(r);
    } else {
      ASSERT_TRUE(r);
      EXPECT_EQ(r->status, k.status);
      EXPECT_EQ(r->body.empty(), k.emptyBody);
    }
    // The core's client turns every one of them into empty bytes (a 404 page aside).
    InetClient inet(viaProxy(s, std::string(k.fault) == "hang" ? 2 : 20));
    const std::string bytes = inet.Fetch(kPage);
    EXPECT_EQ(bytes.empty(), std::string(k.fault) != "404");
    const auto logged = [&] {
      for (const auto& line : s.requestLogLines()) {
        if (line.find(std::string("\"fault\":\"") + k.fault + "\"") != std::string::npos)
          return true;
      }
      return false;
    };
    // A hang is logged when it ends, once the sandbox sees that its client gave up; a slow
    // (sanitizer) build may only now be taking the request in, and a shutdown would cut it off.
    for (int i = 0; i < 250 * test::kTimeScale && std::string(k.fault) == "hang" && !logged();
         ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Shutdown stays clean.
    EXPECT_EQ(s.stop(), 0);
    EXPECT_TRUE(logged());
  }
}

TEST(SandboxFaults, AHangEndsWhenTheClientGivesUp) {
  Sandbox s(withSeed({"--hang-rate", "1", "--fault-scope", "pages"}));
  ASSERT_TRUE(s.ok()) << s.error();
  for (int i = 0; i < 3; ++i) {
    const auto [host, target] = splitAddress(kPage);
    ProxyClient c(s, host);
    c.client.set_read_timeout(0, 300000);
    EXPECT_FALSE(c.client.Get(target));
  }
  // The hanging requests end (and are logged) while the sandbox still runs, and it goes on
  // serving what the faults do not cover.
  int hangs = 0;
  for (int i = 0; i < 100 * test::kTimeScale && hangs < 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    hangs = 0;
    for (const auto& line : s.requestLogLines())
      hangs += line.find("\"fault\":\"hang\"") != std::string::npos;
  }
  EXPECT_EQ(hangs, 3);
  auto logo = proxyGet(s, s.baseUrl() + "/logo.xml");
  ASSERT_TRUE(logo);
  EXPECT_EQ(logo->status, 200);
}

TEST(SandboxFaults, GarbageXmlStrikesOnlyTheGateway) {
  Sandbox s(withSeed({"--garbage-xml-rate", "1"}));
  ASSERT_TRUE(s.ok()) << s.error();
  const Catalogue& c = catalogue();
  InetClient inet(TransportOptions{});
  const std::string answer = inet.Fetch(BuildOfferUrl(c.offers[0].id, c.credentials[0].appKey,
                                                      c.credentials[0].appSecret, s.hostPort()));
  ASSERT_FALSE(answer.empty());
  XmlDocument doc;
  EXPECT_FALSE(doc.Load(answer));
  EXPECT_EQ(doc.GetValue("@1/msg"), "");
  auto page = proxyGet(s, kPage);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->body, utf8ToGbk(renderListPage(c, c.shops[0].list, 1)));
}

TEST(SandboxFaults, ScopeLimitsWhereFaultsStrike) {
  Sandbox s(withSeed({"--404-rate", "1", "--fault-scope", "pictures"}));
  ASSERT_TRUE(s.ok()) << s.error();
  const Catalogue& c = catalogue();
  auto page = proxyGet(s, kPage);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  auto picture = proxyGet(s, c.offers[0].imageList[0]);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->status, 404);
}

TEST(SandboxFaults, PartialRatesAreDeterministicWithTheSeed) {
  auto statuses = [](const std::vector<std::string>& args) {
    Sandbox s(args);
    EXPECT_TRUE(s.ok()) << s.error();
    std::string out;
    for (int round = 0; round < 2; ++round) {
      for (int p = 1; p <= 20; ++p) {
        auto r =
            proxyGet(s, "http://shop-c.1688.com/page/offerlist.htm?&pageNum=" + std::to_string(p));
        out += r ? (r->status == 404 ? 'x' : '.') : '!';
      }
    }
    return out;
  };
  const std::string a = statuses(withSeed({"--404-rate", "0.5"}));
  const std::string b = statuses(withSeed({"--404-rate", "0.5"}));
  const std::string other = statuses({"--seed", "1", "--404-rate", "0.5"});
  EXPECT_EQ(a, b);
  EXPECT_NE(a, other);
  EXPECT_NE(a.find('x'), std::string::npos);
  EXPECT_NE(a.find('.'), std::string::npos);
  // A repeated request draws again: the second round differs from the first.
  EXPECT_NE(a.substr(0, 20), a.substr(20));
}

// ---- the process ----

std::string runCapture(const std::string& command, int& status) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  status = pclose(pipe);
  return out;
}

TEST(SandboxProcess, CataloguePrintsTheSameJsonAsTheLibrary) {
  const std::string binary = std::string(TESSAVO_BINARY_DIR) + "/tessavo-sandbox";
  int status = -1;
  const std::string json = runCapture(binary + " --catalogue --seed 77 --used-up-keys 1,4", status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  Catalogue c = Catalogue::generate(77);
  c.markUsedUp({1, 4});
  EXPECT_EQ(json, c.toJson());
  EXPECT_NE(json.find("\"usedUp\":true"), std::string::npos);
}

TEST(SandboxProcess, RefusesBadOptions) {
  const std::string binary = std::string(TESSAVO_BINARY_DIR) + "/tessavo-sandbox";
  for (const char* args : {"--bogus 1", "--404-rate 2", "--rotation 0", "--port x", "--seed",
                           "--fault-scope nowhere", "--used-up-keys 1,,2", "--offers -1",
                           "--connect-ms x", "--max-requests-per-connection 0"}) {
    int status = -1;
    runCapture(binary + " " + args + " 2>/dev/null", status);
    EXPECT_EQ(WEXITSTATUS(status), 2) << args;
  }
}

TEST(SandboxProcess, StopsCleanlyOnSigintToo) {
  Sandbox s(withSeed({}));
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(s.stop(10000, SIGINT), 0);
}

}  // namespace
}  // namespace tessavo::sandbox
