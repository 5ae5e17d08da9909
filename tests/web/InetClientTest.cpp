/*
 * Tests InetClient, which builds an HTTP request from an InetRequest or a plain address and
 * returns the response body, or an empty string when it fails. The raw server's recorded heads let
 * the tests compare the exact bytes sent: header order, defaults that caller headers replace, GBK
 * percent-encoding of non-ASCII text, and refusals that never open a connection. Other tests cover
 * web::parseInetAddress and the outputs written back into the request (new cookies, raw headers).
 * They also cover a shared cookie store, cleared around its test, along with log-on challenges,
 * timeouts, connection reuse, body caps, proxies, cancellation and a wait hook.
 */
#include "web/InetClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "LoopbackHttp.h"
#include "RawHttpServer.h"
#include "web/WebTransfer.h"

namespace tessavo {
namespace {

using test::LoopbackHttp;
using test::RawHttpServer;
using Clock = std::chrono::steady_clock;

// These are the default User-Agent and Accept lines, compared byte for byte in the expected
// requests below.
const std::string kUserAgentLine =
    "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)\r\n";
const std::string kAcceptLine =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
    "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*\r\n";

// The responder ignores the request and always answers 200 with the given body.
RawHttpServer::Responder answer(const std::string& body) {
  return [body](const std::string&, const std::string&) { return RawHttpServer::ok(body); };
}

// The client is returned by value, with a five-second timeout and an optional token passed
// through.
InetClient shortClient(CancelToken* cancel = nullptr) {
  TransportOptions options;
  options.timeoutSeconds = 5;
  return InetClient(options, cancel);
}

TEST(InetClientRequest, GetSendsTheExactRequestLineAndHeaderBlock) {
  RawHttpServer server(answer("hello"));
  const std::string url = server.base() + "/offer/1.html?a=1&b=2";
  EXPECT_EQ(shortClient().Fetch(url), "hello");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The exact order is request line, Host with port, User-Agent, Accept, a Referer equal to the
  // requested address, then Accept-Language. There are no Cookie, Connection or length lines for a
  // GET.
  EXPECT_EQ(requests[0], "GET /offer/1.html?a=1&b=2 HTTP/1.1\r\nHost: 127.0.0.1:" +
                             std::to_string(server.port()) + "\r\n" + kUserAgentLine + kAcceptLine +
                             "Referer: " + url + "\r\nAccept-Language: zh-cn\r\n\r\n");
}

TEST(InetClientRequest, PostAddsContentTypeAndLengthAndSendsTheBody) {
  RawHttpServer server(answer("posted"));
  InetRequest request;
  request.url = server.base() + "/form";
  // The method is given in lower case and still goes out as POST.
  request.method = "post";
  request.postData = "a=1";
  EXPECT_EQ(shortClient().Fetch(request), "posted");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  // Content-Type and Content-Length follow Accept-Language; the length 3 is the size of "a=1".
  EXPECT_EQ(requests[0], "POST /form HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                             "\r\n" + kUserAgentLine + kAcceptLine + "Referer: " + request.url +
                             "\r\nAccept-Language: zh-cn\r\n"
                             "Content-Type: application/x-www-form-urlencoded\r\n"
                             "Content-Length: 3\r\n\r\na=1");
}

TEST(InetClientRequest, ExtraHeadersGoFirstAndReplaceTheirDefaultsAndCookiesFollow) {
  RawHttpServer server(answer("x"));
  InetRequest request;
  request.url = server.base() + "/p";
  request.method = "POST";
  request.postData = "{}";
  // The lower-case "accept:" line replaces the default Accept, and the caller's Content-Type
  // replaces the form type.
  request.extraHeaders = "accept: text/html\r\nX-Trace: 7\r\nContent-Type: application/json\r\n";
  request.cookies = " sid=1; lang=zh ";
  EXPECT_EQ(shortClient().Fetch(request), "x");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  // "Accept: " is found in any case, so no default Accept line; Referer and Accept-Language are
  // still added; the cookie text goes out untrimmed; the caller's Content-Type stands.
  EXPECT_EQ(requests[0], "POST /p HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                             "\r\n" + kUserAgentLine +
                             "accept: text/html\r\nX-Trace: 7\r\nContent-Type: application/json\r\n"
                             "Referer: " +
                             request.url +
                             "\r\nAccept-Language: zh-cn\r\nCookie:  sid=1; lang=zh \r\n"
                             "Content-Length: 2\r\n\r\n{}");
}

TEST(InetClientRequest, ChineseInTheAddressGoesOutAsGbkOnBothLines) {
  RawHttpServer server(answer("found"));
  // 中 is D6D0 in GBK: the site reads its addresses, and the page it came from, in GBK.
  const std::string url = server.base() + "/search?k=\xE4\xB8\xAD";
  // The Referer carries the encoded form too, not the raw bytes given in the address.
  EXPECT_EQ(shortClient().Fetch(url), "found");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0],
            "GET /search?k=%D6%D0 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                "\r\n" + kUserAgentLine + kAcceptLine + "Referer: " + server.base() +
                "/search?k=%D6%D0\r\nAccept-Language: zh-cn\r\n\r\n");
}

TEST(InetClientRequest, OtherMethodsSendNothing) {
  RawHttpServer server(answer("never"));
  // HEAD, PUT, DELETE and "get " with a trailing space are all refused, so only an exact GET or
  // POST in any letter case is sent.
  for (const char* method : {"PUT", "DELETE", "HEAD", "get "}) {
    InetRequest request;
    request.url = server.base() + "/x";
    request.method = method;
    EXPECT_EQ(shortClient().Fetch(request), "") << method;
  }
  EXPECT_TRUE(server.requests().empty());
  // Zero accepted connections shows that refusal happens before connecting.
  EXPECT_EQ(server.connectionsAccepted(), 0);
}

TEST(InetClientRequest, AddressWithOnlyHostAndPortRequestsTheRoot) {
  RawHttpServer server(answer("root"));
  // Upper-case host, text before the scheme and a pasted line break are all tolerated.
  const std::string pasted = "  url=HTTP://127.0.0.1:" + std::to_string(server.port()) + "\r\n";
  EXPECT_EQ(shortClient().Fetch(pasted), "root");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].substr(0, requests[0].find("\r\n\r\n") + 4),
            "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n" +
                kUserAgentLine + kAcceptLine + "Referer: url=HTTP://127.0.0.1:" +
                std::to_string(server.port()) + "\r\nAccept-Language: zh-cn\r\n\r\n");
}

TEST(InetClientRequest, ControlCharactersInsideTheRequestSendNothing) {
  RawHttpServer server(answer("never"));
  const std::string base = server.base();
  struct Case {
    const char* what;
    InetRequest request;
  };
  std::vector<Case> cases;
  // The helper fills only the address, cookies and extra headers, leaving every other request
  // field at its default.
  auto add = [&](const char* what, std::string url, std::string cookies = {},
                 std::string extra = {}) {
    InetRequest r;
    r.url = std::move(url);
    r.cookies = std::move(cookies);
    r.extraHeaders = std::move(extra);
    cases.push_back({what, r});
  };
  add("CR LF in address", base + "/a\r\nX-Injected: 1");
  add("LF in address", base + "/a\nb");
  add("space in address", base + "/a b");
  add("tab in address", base + "/a\tb");
  // The length argument keeps the NUL inside the string, so it reaches the client instead of
  // ending the address.
  add("NUL in address", base + std::string("/a\0b", 4));
  add("CR LF in cookies", base + "/a", "a=1\r\nX-Injected: 1");
  add("bare LF in extra headers", base + "/a", "", "X-A: 1\nX-B: 2\r\n");
  add("empty address", "   ");
  // 99999 lies above the largest TCP port, 65535.
  add("bad port", "http://127.0.0.1:99999/");
  add("user part", "http://user@127.0.0.1:" + std::to_string(server.port()) + "/");
  // Every case must return "" without a byte reaching the server, as checked just below.
  for (auto& c : cases) EXPECT_EQ(shortClient().Fetch(c.request), "") << c.what;
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(server.connectionsAccepted(), 0);
}

TEST(InetAddressParts, TakesTheAddressApartLikeTheOldClient) {
  struct Case {
    const char* in;
    const char* scheme;
    const char* host;
    int port;
    const char* object;
    const char* url;
  };
  // The host is lowered and a missing scheme becomes http. Text before the scheme is skipped, and
  // a query with no path gets "/". The port defaults to 80 or 443 by scheme, and url drops it only
  // when it equals that default, so https on 80 keeps ":80" while http on 80 drops it.
  const Case cases[] = {
      {"http://Shop.1688.COM", "http", "shop.1688.com", 80, "/", "http://shop.1688.com/"},
      {"http://a.com:8080/x/y?q=1#f", "http", "a.com", 8080, "/x/y?q=1#f",
       "http://a.com:8080/x/y?q=1#f"},
      {"go to http://a.com/p", "http", "a.com", 80, "/p", "http://a.com/p"},
      {"a.com/page.html", "http", "a.com", 80, "/page.html", "http://a.com/page.html"},
      {"http://a.com?x=1", "http", "a.com", 80, "/?x=1", "http://a.com/?x=1"},
      {"https://a.com/s", "https", "a.com", 443, "/s", "https://a.com/s"},
      {"https://a.com:80/s", "https", "a.com", 80, "/s", "https://a.com:80/s"},
      {"http://a.com:80/s", "http", "a.com", 80, "/s", "http://a.com/s"},
      {"http://[::1]:81/", "http", "[::1]", 81, "/", "http://[::1]:81/"},
      // Chinese in the object goes out as percent-encoded GBK.
      {"http://a.com/search?k=\xE4\xB8\xAD", "http", "a.com", 80, "/search?k=%D6%D0",
       "http://a.com/search?k=%D6%D0"},
  };
  for (const auto& c : cases) {
    web::InetAddress a;
    ASSERT_TRUE(web::parseInetAddress(c.in, a)) << c.in;
    EXPECT_EQ(a.scheme, c.scheme) << c.in;
    EXPECT_EQ(a.host, c.host) << c.in;
    EXPECT_EQ(a.port, c.port) << c.in;
    EXPECT_EQ(a.object, c.object) << c.in;
    EXPECT_EQ(a.url, c.url) << c.in;
  }
  // Rejected: empty host, a zero, non-numeric or too large port, user info, a percent sign in the
  // host, an unclosed bracket and a non-ASCII host.
  for (const char* bad :
       {"http://", "http:///x", "http://a.com:0/", "http://a.com:x/", "http://a.com:123456/",
        "http://u:p@a.com/", "http://a%2e.com/", "http://[::1/", "http://\xE4\xB8\xAD.com/"}) {
    web::InetAddress a;
    EXPECT_FALSE(web::parseInetAddress(bad, a)) << bad;
  }
}

TEST(InetClientResponse, ErrorStatusBodiesAndRedirectsComeBack) {
  LoopbackHttp http;
  http.server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("no such offer", "text/html");
  });
  http.server.Get(
      "/old", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/new"); });
  http.server.Get("/new", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("moved here", "text/html");
  });
  http.start();
  // A 404 still returns its page text; unlike DownloadBytes, InetClient does not empty error
  // bodies.
  EXPECT_EQ(shortClient().Fetch(http.base() + "/missing"), "no such offer");
  EXPECT_EQ(shortClient().Fetch(http.base() + "/old"), "moved here");
  EXPECT_EQ(shortClient().Fetch("http://127.0.0.1:1/"), "");  // nothing listens there
}

TEST(InetClientResponse, CookiesAndRawHeadersOfTheFinalResponse) {
  RawHttpServer server([](const std::string& head, const std::string&) {
    if (head.find("GET /start ") == 0) {
      // The redirect's own Set-Cookie (hop=1) must not reach newCookies, which come only from the
      // final answer.
      return RawHttpServer::ok("", "302 Found", "Location: /end\r\nSet-Cookie: hop=1; path=/\r\n");
    }
    return RawHttpServer::ok("done", "200 OK",
                             "Set-Cookie: a=1; path=/\r\nSet-Cookie: b=two; HttpOnly\r\n"
                             "Set-Cookie: c=3\r\nset-cookie: d=4; path=/\r\n");
  });
  InetRequest request;
  request.url = server.base() + "/start";
  request.wantNewCookies = true;
  request.wantRawHeaders = true;
  // The preset "stale" shows that newCookies is replaced, not appended to.
  request.newCookies = "stale";
  EXPECT_EQ(shortClient().Fetch(request), "done");
  // Exact-case "Set-Cookie" lines with a ";" after the value; c=3 has none, d=4 is lower case.
  EXPECT_EQ(request.newCookies, "a=1; b=two");
  // rawHeaders holds the final answer's status line and header lines up to the blank line, without
  // the body and without the 302's headers.
  EXPECT_EQ(request.rawHeaders,
            "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nSet-Cookie: a=1; path=/\r\n"
            "Set-Cookie: b=two; HttpOnly\r\nSet-Cookie: c=3\r\nset-cookie: d=4; path=/\r\n\r\n");
}

TEST(InetClientResponse, AHeaderBlockOverTwoKilobytesKeepsItsCookies) {
  std::string padding;
  // Each line is 71 or 72 bytes ("X-Pad-k: ", 60 filler characters, CR LF), about 2870 bytes in
  // all, so the cookie line lands past 2048.
  for (int k = 0; k < 40; ++k)
    padding += "X-Pad-" + std::to_string(k) + ": " + std::string(60, 'p') + "\r\n";
  const std::string extra = padding + "Set-Cookie: late=9; path=/\r\n";
  RawHttpServer server([extra](const std::string&, const std::string&) {
    return RawHttpServer::ok("body", "200 OK", extra);
  });
  InetRequest request;
  request.url = server.base() + "/";
  request.wantNewCookies = true;
  request.wantRawHeaders = true;
  EXPECT_EQ(shortClient().Fetch(request), "body");
  EXPECT_GT(request.rawHeaders.size(), 2048u);
  EXPECT_NE(request.rawHeaders.find(extra), std::string::npos);
  EXPECT_EQ(request.newCookies, "late=9");
}

TEST(InetClientResponse, FailureLeavesTheOutputsAlone) {
  InetRequest request;
  request.url = "http://127.0.0.1:1/";
  request.wantNewCookies = true;
  request.wantRawHeaders = true;
  // Both outputs are preset so the test can show that a failed fetch writes neither.
  request.newCookies = "kept";
  request.rawHeaders = "kept too";
  EXPECT_EQ(shortClient().Fetch(request), "");
  EXPECT_EQ(request.newCookies, "kept");
  EXPECT_EQ(request.rawHeaders, "kept too");
}

TEST(InetClientResponse, StoredCookiesGoBackToTheSameHost) {
  clearInetCookieStore();
  RawHttpServer server([](const std::string& head, const std::string&) {
    if (head.find("GET /login ") == 0) {
      return RawHttpServer::ok("in", "200 OK", "Set-Cookie: sid=abc; path=/\r\n");
    }
    return RawHttpServer::ok("page");
  });
  InetRequest login;
  login.url = server.base() + "/login";
  login.storeCookies = true;
  EXPECT_EQ(shortClient().Fetch(login), "in");
  // A new client with no cookies given still sends sid, which it can only have taken from the
  // store.
  EXPECT_EQ(shortClient().Fetch(server.base() + "/next"), "page");
  InetRequest own;
  own.url = server.base() + "/own";
  own.cookies = "mine=1";
  EXPECT_EQ(shortClient().Fetch(own), "page");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  // Only the name=value part is sent back; the path attribute is dropped.
  EXPECT_NE(requests[1].find("\r\nCookie: sid=abc\r\n"), std::string::npos) << requests[1];
  // Cookies given by the caller switch the automatic ones off.
  EXPECT_NE(requests[2].find("\r\nCookie: mine=1\r\n"), std::string::npos) << requests[2];
  // The store is cleared again so later tests do not send sid.
  clearInetCookieStore();
}

TEST(InetClientResponse, ServerLogOnIsAnsweredWhenChallenged) {
  RawHttpServer server([](const std::string& head, const std::string&) {
    // Only a request with this exact Authorization line is welcomed. Any other gets a 401 with a
    // Basic challenge, so "welcome" proves the client answered the challenge with a second
    // request.
    if (head.find("Authorization: Basic dXNlcjpwdw==") != std::string::npos) {
      return RawHttpServer::ok("welcome");
    }
    return RawHttpServer::ok("", "401 Unauthorized", "WWW-Authenticate: Basic realm=\"t\"\r\n");
  });
  InetRequest request;
  request.url = server.base() + "/private";
  request.userName = " user ";
  request.password = "pw";
  EXPECT_EQ(shortClient().Fetch(request), "welcome");
}

TEST(InetClientTransport, ASilentServerTimesOutAndItsConnectionIsClosed) {
  RawHttpServer server([](const std::string&, const std::string&) {
    RawHttpServer::Reply r;
    r.hang = true;
    return r;
  });
  InetRequest request;
  request.url = server.base() + "/slow";
  // The timeout is set on the request while the client is default-constructed; the elapsed-time
  // check bounds the wait.
  request.timeoutSeconds = 1;
  const auto begin = Clock::now();
  EXPECT_EQ(InetClient().Fetch(request), "");
  EXPECT_LT(Clock::now() - begin, std::chrono::seconds(10));
  // The hung count rises only when the server reads end of stream, so this shows the client closed
  // its socket rather than leaving it open.
  EXPECT_TRUE(server.waitForHungClose(std::chrono::seconds(5)));
}

TEST(InetClientTransport, ConnectionsAreReusedUnlessAskedOtherwise) {
  RawHttpServer server(answer("k"));
  InetClient reusing = shortClient();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(reusing.Fetch(server.base() + "/r"), "k");
  // Three fetches on one client used one connection.
  EXPECT_EQ(server.connectionsAccepted(), 1);
  TransportOptions fresh;
  fresh.timeoutSeconds = 5;
  // With reuse off, each fetch opens its own connection, which brings the count from 1 to 3.
  fresh.reuseConnection = false;
  for (int i = 0; i < 2; ++i) EXPECT_EQ(InetClient(fresh).Fetch(server.base() + "/f"), "k");
  EXPECT_EQ(server.connectionsAccepted(), 3);
}

TEST(InetClientTransport, BodiesOverTheCapAreDropped) {
  // Declared before the server: a handler may still be sending it after the client gave up.
  const std::string big(300 * 1024, 'x');
  LoopbackHttp http;
  http.server.Get("/sized", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(big, "application/octet-stream");
  });
  http.server.Get("/chunked", [&](const httplib::Request&, httplib::Response& res) {
    // The chunked answer has no Content-Length and comes in 16 KB pieces, so the cap can only be
    // applied as bytes arrive.
    res.set_chunked_content_provider(
        "application/octet-stream", [&](size_t offset, httplib::DataSink& sink) {
          if (offset >= big.size()) {
            sink.done();
            return true;
          }
          sink.write(big.data() + offset, std::min<size_t>(16 * 1024, big.size() - offset));
          return true;
        });
  });
  http.start();
  // One byte below the body: the sized answer is refused on its length, the chunked one only
  // when its last chunk crosses the cap.
  const struct {
    size_t cap;
    bool kept;
  } cases[] = {{100 * 1024, false}, {big.size() - 1, false}, {big.size(), true}};
  for (const auto& c : cases) {
    TransportOptions capped;
    capped.timeoutSeconds = 5;
    capped.maxBodyBytes = c.cap;
    for (const char* path : {"/sized", "/chunked"}) {
      const std::string body = InetClient(capped).Fetch(http.base() + path);
      // A body over the cap comes back empty, not cut down to the cap.
      EXPECT_EQ(body.size(), c.kept ? big.size() : 0) << path << " cap " << c.cap;
      if (c.kept) {
        // Comparing with EXPECT_TRUE avoids printing 300 KB of text on a mismatch.
        EXPECT_TRUE(body == big) << path;
      }
    }
  }
}

TEST(InetClientTransport, ProxySettingRoutesTheRequestThroughTheProxy) {
  RawHttpServer proxy(answer("via proxy"));
  TransportOptions options;
  options.timeoutSeconds = 5;
  // Spaces around the proxy setting are tolerated.
  options.proxy = " 127.0.0.1:" + std::to_string(proxy.port()) + " ";
  // The proxy answers for any host, so the fetch succeeds without contacting the host named in the
  // address.
  EXPECT_EQ(InetClient(options).Fetch("http://detail.1688.com/offer/1.html"), "via proxy");
  InetRequest request;
  request.url = "http://shop.example.com/";
  // Here the proxy is given on the request, and the client options name none.
  request.proxy = "127.0.0.1:" + std::to_string(proxy.port());
  EXPECT_EQ(shortClient().Fetch(request), "via proxy");
  const auto requests = proxy.requests();
  ASSERT_EQ(requests.size(), 2u);
  // Through a proxy the request line carries the full absolute address, and Host names the target
  // host without a port.
  EXPECT_EQ(requests[0].substr(0, requests[0].find("\r\n")),
            "GET http://detail.1688.com/offer/1.html HTTP/1.1");
  EXPECT_NE(requests[0].find("\r\nHost: detail.1688.com\r\n"), std::string::npos);
  EXPECT_EQ(requests[1].substr(0, requests[1].find("\r\n")),
            "GET http://shop.example.com/ HTTP/1.1");
}

TEST(InetClientTransport, CancelStopsATransferInFlightAndRefusesNewOnes) {
  RawHttpServer server([](const std::string&, const std::string&) {
    RawHttpServer::Reply r;
    r.hang = true;
    return r;
  });
  CancelToken token;
  TransportOptions options;
  options.timeoutSeconds = 60;
  InetClient client(options, &token);
  // The cancel comes 200 ms into a Fetch that is blocked on the hung server.
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    token.cancel();
  });
  const auto begin = Clock::now();
  EXPECT_EQ(client.Fetch(server.base() + "/hang"), "");
  const auto waited = Clock::now() - begin;
  stopper.join();
  EXPECT_LT(waited, std::chrono::seconds(10));
  // The server saw the connection close, so cancelling tears the transfer down and does not just
  // return early.
  EXPECT_TRUE(server.waitForHungClose(std::chrono::seconds(5)));
  // Once cancelled, nothing more is sent until the token is reset.
  EXPECT_EQ(client.Fetch(server.base() + "/after"), "");
  // Still one request: the fetch with the cancelled token sent nothing.
  EXPECT_EQ(server.requests().size(), 1u);
  // Resetting the token lets the same client send again.
  token.reset();
  RawHttpServer other(answer("again"));
  EXPECT_EQ(client.Fetch(other.base() + "/"), "again");
}

TEST(InetClientTransport, WaitHookRunsWhileWaitingAndMayFetchItself) {
  RawHttpServer slow([](const std::string&, const std::string&) {
    // The 300 ms pause before answering keeps the outer fetch waiting long enough for the hook to
    // run several times.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return RawHttpServer::ok("slow");
  });
  RawHttpServer quick(answer("quick"));
  InetClient client = shortClient();
  int calls = 0;
  std::string nested;
  client.setWaitHook([&] {
    // A handler that fetches while the outer request waits gets a handle of its own.
    if (calls++ == 0) nested = shortClient().Fetch(quick.base() + "/");
  });
  EXPECT_EQ(client.Fetch(slow.base() + "/"), "slow");
  // The hook is called repeatedly while waiting, not once.
  EXPECT_GT(calls, 1);
  EXPECT_EQ(nested, "quick");
}

}  // namespace
}  // namespace tessavo
