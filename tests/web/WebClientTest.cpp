/*
 * Tests WebClient::Fetch against a RawHttpServer that records each request's exact bytes, so the
 * tests can check both the body Fetch returns and the request it put on the wire. Each test fills
 * a WebRequest, calls Fetch once or a few times, then compares the result and, where it matters,
 * server.requests() byte for byte. A request the client refuses must leave the server's log empty.
 * The file, redirect and proxy tests need no real remote host: the data comes from a temporary
 * file or from the local listener.
 */
#include "web/WebClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "RawHttpServer.h"
#include "support/TempDir.h"
#include "text/FileIO.h"
#include "web/WebTransfer.h"

namespace tessavo {
namespace {

using test::RawHttpServer;

// Every request must carry this Accept header exactly, with CRLF, and in the same place in the
// header order, because the tests compare whole requests as strings.
const std::string kAcceptLine =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
    "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*\r\n";

TEST(WebClient, OnlyAnAddressGivesAGetWithTheFixedHeaders) {
  RawHttpServer server(
      [](const std::string&, const std::string&) { return RawHttpServer::ok("<root/>"); });
  WebRequest request;
  request.url = server.base() + "/logo.xml";
  EXPECT_EQ(WebClient::Fetch(request), "<root/>");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  // When only the address is set, the method is GET, the Referer is the request's own URL,
  // Content-Type is sent even with no body, and the head ends in a blank line with no
  // Content-Length.
  EXPECT_EQ(requests[0],
            "GET /logo.xml HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                "\r\nReferer: " + request.url + "\r\n" + kAcceptLine +
                "Accept-Language: zh-cn\r\n"
                "Content-Type: application/x-www-form-urlencoded\r\n\r\n");
}

TEST(WebClient, PostWithCookiesRefererAndCollectedCookies) {
  RawHttpServer server([](const std::string&, const std::string&) {
    return RawHttpServer::ok("ok", "200 OK",
                             "Set-Cookie: a=1; path=/\r\nSet-Cookie: b=2; HttpOnly\r\n"
                             "Set-Cookie: c=3\r\n");
  });
  WebRequest request;
  request.url = server.base() + "/login";
  request.method = "POST";
  request.postData = "u=1";
  request.cookies = "s=9";
  request.referer = "http://example.com/from";
  request.collectCookies = true;
  // Seeded with a value so the test can show that collected cookies are added after it rather than
  // replacing it.
  request.receivedCookies = "old=0";
  EXPECT_EQ(WebClient::Fetch(request), "ok");
  // Existing content stays in front; the line without ";" adds nothing.
  EXPECT_EQ(request.receivedCookies, "old=0; a=1; b=2");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  // Cookie comes after Content-Type and before Content-Length, and Content-Length 3 is the size of
  // "u=1", which follows the blank line as the body.
  EXPECT_EQ(requests[0],
            "POST /login HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                "\r\nReferer: http://example.com/from\r\n" + kAcceptLine +
                "Accept-Language: zh-cn\r\n"
                "Content-Type: application/x-www-form-urlencoded\r\n"
                "Cookie: s=9\r\nContent-Length: 3\r\n\r\nu=1");

  // Without collectCookies nothing is touched.
  WebRequest plain;
  plain.url = server.base() + "/";
  plain.receivedCookies = "kept";
  EXPECT_EQ(WebClient::Fetch(plain), "ok");
  EXPECT_EQ(plain.receivedCookies, "kept");
}

TEST(WebClient, ErrorBodiesComeBackAndFailuresAreEmpty) {
  RawHttpServer server([](const std::string&, const std::string&) {
    return RawHttpServer::ok("gone", "404 Not Found");
  });
  WebRequest request;
  request.url = server.base() + "/x";
  // A 404 still returns its body; only a failed connection returns the empty string.
  EXPECT_EQ(WebClient::Fetch(request), "gone");
  WebRequest nobody;
  nobody.url = "http://127.0.0.1:1/logo.xml";
  // The test expects nothing to be listening on port 1 of the loopback address, so the connection
  // fails and Fetch returns empty.
  EXPECT_EQ(WebClient::Fetch(nobody), "");
}

TEST(WebClient, RefusesControlCharactersAndBadMethods) {
  RawHttpServer server(
      [](const std::string&, const std::string&) { return RawHttpServer::ok("never"); });
  WebRequest a;
  a.url = server.base() + "/a\r\nX: 1";
  WebRequest b;
  b.url = server.base() + "/b";
  b.cookies = "x=1\r\nX-Injected: 1";
  WebRequest c;
  c.url = server.base() + "/c";
  c.method = "GET /d HTTP/1.1\r\n";
  WebRequest d;
  d.url = server.base() + "/d";
  d.referer = "http://r/\nX: 1";
  // Each request puts a CR or LF in a different field (URL, cookies, method, referer), and each
  // must be rejected before anything is sent.
  for (WebRequest* r : {&a, &b, &c, &d}) EXPECT_EQ(WebClient::Fetch(*r), "") << r->url;
  EXPECT_TRUE(server.requests().empty());
}

TEST(WebClient, ASilentServerIsGivenUpAfterTheTimeout) {
  RawHttpServer server([](const std::string&, const std::string&) {
    RawHttpServer::Reply r;
    r.hang = true;
    return r;
  });
  WebRequest request;
  request.url = server.base() + "/slow";
  request.timeoutSeconds = 1;
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(WebClient::Fetch(request), "");
  // The 10 second bound leaves room above the 1 second timeout, so that only a client that ignores
  // the timeout fails.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));
  // Checks that the client closed the hung connection after giving up, not just that Fetch
  // returned.
  EXPECT_TRUE(server.waitForHungClose(std::chrono::seconds(5)));
}

TEST(WebClient, FileAddressesOnlyWhenAllowed) {
  test::TempDir dir;
  std::string error;
  ASSERT_TRUE(writeFileAtomic(dir.file("logo.xml"), "<r><c appkey=\"k\"/></r>", error)) << error;
  WebRequest request;
  request.url = "file://" + dir.file("logo.xml");
  // A file address with allowFile left false yields nothing even though the file exists.
  EXPECT_EQ(WebClient::Fetch(request), "");
  request.allowFile = true;
  EXPECT_EQ(WebClient::Fetch(request), "<r><c appkey=\"k\"/></r>");
}

TEST(WebClient, RedirectsNeverLeadToLocalFiles) {
  test::TempDir dir;
  std::string error;
  ASSERT_TRUE(writeFileAtomic(dir.file("secret.txt"), "local", error)) << error;
  const std::string target = "file://" + dir.file("secret.txt");
  RawHttpServer server([target](const std::string&, const std::string&) {
    return RawHttpServer::ok("", "302 Found", "Location: " + target + "\r\n");
  });
  WebRequest request;
  request.url = server.base() + "/r";
  request.allowFile = true;
  // The 302 body is empty too, so the expected empty result only shows that the file's content
  // "local" was not read through the redirect.
  EXPECT_EQ(WebClient::Fetch(request), "");
}

TEST(WebClient, ProxyWithCredentials) {
  RawHttpServer proxy(
      [](const std::string&, const std::string&) { return RawHttpServer::ok("proxied"); });
  WebRequest request;
  request.url = "http://maker.example.com/logo.xml";
  request.proxy = "127.0.0.1:" + std::to_string(proxy.port());
  request.proxyUser = "u";
  request.proxyPassword = "p";
  // The proxy answers itself, so the host named in the URL is never contacted.
  EXPECT_EQ(WebClient::Fetch(request), "proxied");
  const auto requests = proxy.requests();
  ASSERT_EQ(requests.size(), 1u);
  // Through a proxy, the request line carries the absolute URL instead of only the path.
  EXPECT_EQ(requests[0].substr(0, requests[0].find("\r\n")),
            "GET http://maker.example.com/logo.xml HTTP/1.1");
  EXPECT_NE(requests[0].find("\r\nProxy-Authorization: Basic dTpw\r\n"), std::string::npos);
}

TEST(WebClient, AddressesInLogLinesHideTheirPasswords) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://u:pw@host/a", "http://***@host/a"},
      {"http://host/a@b", "http://host/a@b"},
      {"file:///srv/logo.xml", "file:///srv/logo.xml"},
      {"u:pw@host:81", "***@host:81"},
  };
  // Only user information before the host is masked; an "@" in the path stays, and an address with
  // no scheme is masked too.
  for (const auto& [in, out] : cases) EXPECT_EQ(web::addressForLog(in), out) << in;
}

}  // namespace
}  // namespace tessavo
