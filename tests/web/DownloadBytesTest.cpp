/*
 * Checks the picture download functions against two loopback servers. One is a cpp-httplib host
 * routed by path; the other is a raw socket server that records each request head and counts
 * accepted connections. DownloadBytes returns the body or an empty string, while DownloadPicture
 * also sorts each failure into an outcome and keeps the HTTP status. The tests cover address
 * encoding, refusal of control characters and local files, header lines passed in by the caller,
 * connection reuse after error answers, and stopping through a shared CancelToken. Every thread
 * that downloads calls releaseThreadTransfers before it ends.
 */
#include "web/DownloadBytes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackHttp.h"
#include "RawHttpServer.h"
#include "support/TempDir.h"
#include "text/FileIO.h"

namespace tessavo {
namespace {

using test::LoopbackHttp;
using test::RawHttpServer;

// Five seconds bounds each download, so a broken case fails the test instead of stalling the
// suite.
TransportOptions quick() {
  TransportOptions o;
  o.timeoutSeconds = 5;
  return o;
}

// A picture host: /img/<n>.jpg answers bytes that name n; anything else is a 404 page.
std::string pictureBytes(const std::string& name) {
  // The name sits between a fixed four-byte prefix and 2000 filler bytes, so each name gives its
  // own body and a swapped or cut body cannot compare equal; pictureBytes("a1") is 4 + 2 + 2000 =
  // 2006 bytes.
  return std::string("\xFF\xD8\xFF\xE0", 4) + name + std::string(2000, '\x11');
}

class DownloadBytesTest : public ::testing::Test {
 protected:
  // Routes are registered before start, because LoopbackHttp binds and listens only in start.
  void SetUp() override {
    // The capture is the word before ".jpg", so /img/t0n3.jpg answers pictureBytes("t0n3").
    http.server.Get(R"(/img/(\w+)\.jpg)", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(pictureBytes(req.matches[1]), "image/jpeg");
    });
    http.server.Get("/moved.jpg", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/img/target.jpg");
    });
    http.server.Get("/missing.jpg", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("<html>not found</html>", "text/html");
    });
    http.start();
  }
  LoopbackHttp http;
};

TEST_F(DownloadBytesTest, BodiesOnSuccessEmptyOnEveryFailure) {
  // A plain success returns the body byte for byte.
  EXPECT_EQ(DownloadBytes(http.base() + "/img/a1.jpg", quick()), pictureBytes("a1"));
  EXPECT_EQ(DownloadBytes(http.base() + "/moved.jpg", quick()), pictureBytes("target"));
  // An error page is not the picture.
  EXPECT_EQ(DownloadBytes(http.base() + "/missing.jpg", quick()), "");
  // Port 1 on loopback refuses the connection; the result is still an empty string, not an
  // exception.
  EXPECT_EQ(DownloadBytes("http://127.0.0.1:1/x.jpg", quick()), "");
  // An empty address and text that is no address at all both give an empty string.
  EXPECT_EQ(DownloadBytes("", quick()), "");
  EXPECT_EQ(DownloadBytes("not an address", quick()), "");
  // Surrounding white space from an answer does not matter.
  EXPECT_EQ(DownloadBytes("  " + http.base() + "/img/a2.jpg\r\n", quick()), pictureBytes("a2"));
}

// Missing pictures are common; each must not cost the next download a new connection.
TEST(DownloadBytesErrors, AnErrorAnswerFailsAndKeepsTheConnection) {
  // The status is chosen from the path: std::string(status, 3) takes the first three characters,
  // so "/404.jpg" gets "404 Not Found". Any other path gets "pic" with 200.
  RawHttpServer server([](const std::string& head, const std::string&) {
    for (const char* status : {"404 Not Found", "500 Internal Server Error", "302 Found"}) {
      if (head.find("/" + std::string(status, 3) + ".jpg") != std::string::npos) {
        return RawHttpServer::ok("<html>" + std::string(status) + "</html>", status);
      }
    }
    // An error answer with no body at all, so the connection must stay usable even when nothing
    // follows the head.
    if (head.find("/empty404.jpg") != std::string::npos) {
      return RawHttpServer::ok("", "404 Not Found");
    }
    return RawHttpServer::ok("pic");
  });
  // Each failing request is followed by a good one, which must still return "pic" on the same
  // handle.
  for (const char* path : {"/404.jpg", "/500.jpg", "/302.jpg", "/empty404.jpg"}) {
    EXPECT_EQ(DownloadBytes(server.base() + path, quick()), "") << path;
    EXPECT_EQ(DownloadBytes(server.base() + "/a.jpg", quick()), "pic") << "after " << path;
  }
  // All eight requests arrived on one accepted connection, so none of the error answers, the 302
  // without a Location included, made the client reconnect.
  EXPECT_EQ(server.connectionsAccepted(), 1);
}

TEST_F(DownloadBytesTest, LocalFilesAreNeverRead) {
  test::TempDir dir;
  std::string error;
  ASSERT_TRUE(writeFileAtomic(dir.file("private.txt"), "secret", error)) << error;
  EXPECT_EQ(DownloadBytes("file://" + dir.file("private.txt"), quick()), "");
  const std::string target = "file://" + dir.file("private.txt");
  // The server's redirect points at the same local file; following it into the file system must
  // fail too.
  RawHttpServer redirect([target](const std::string&, const std::string&) {
    return RawHttpServer::ok("", "302 Found", "Location: " + target + "\r\n");
  });
  EXPECT_EQ(DownloadBytes(redirect.base() + "/r.jpg", quick()), "");
}

TEST(DownloadPictureOutcome, PassingFailuresAreToldFromPicturesThatAreGone) {
  RawHttpServer server([](const std::string& head, const std::string&) -> RawHttpServer::Reply {
    // The path is cut from the request line, after the four characters "GET " and up to the next
    // space.
    const std::string path = head.substr(4, head.find(' ', 4) - 4);
    if (path == "/ok") return RawHttpServer::ok("pic");
    if (path == "/404") return RawHttpServer::ok("gone", "404 Not Found");
    if (path == "/410") return RawHttpServer::ok("gone", "410 Gone");
    if (path == "/403") return RawHttpServer::ok("no", "403 Forbidden");
    if (path == "/503") return RawHttpServer::ok("busy", "503 Service Unavailable");
    if (path == "/empty") return RawHttpServer::ok("");
    // Promises 100 bytes, sends 3 and closes.
    return {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\nabc", false};
  });
  // Each case pairs a path with the outcome and status DownloadPicture should report. A 200 whose
  // body is empty or cut short counts as passing, not ok.
  const struct {
    std::string path;
    DownloadOutcome outcome;
    long status;
  } cases[] = {
      {"/ok", DownloadOutcome::kOk, 200},       {"/404", DownloadOutcome::kGone, 404},
      {"/410", DownloadOutcome::kGone, 410},    {"/403", DownloadOutcome::kRefused, 403},
      {"/503", DownloadOutcome::kPassing, 503}, {"/empty", DownloadOutcome::kPassing, 200},
      {"/cut", DownloadOutcome::kPassing, 200},
  };
  for (const auto& c : cases) {
    const DownloadResult r = DownloadPicture(server.base() + c.path, quick());
    EXPECT_EQ(r.outcome, c.outcome) << c.path;
    EXPECT_EQ(r.status, c.status) << c.path;
    // A body is handed back only for kOk; every other outcome leaves it empty.
    EXPECT_EQ(r.body, c.outcome == DownloadOutcome::kOk ? "pic" : "") << c.path;
  }
  // Nobody listening, and an address never sent.
  EXPECT_EQ(DownloadPicture("http://127.0.0.1:1/x.jpg", quick()).outcome,
            DownloadOutcome::kPassing);
  // An address holding CR LF is refused before anything is sent, which gives kRefused rather than
  // kPassing.
  EXPECT_EQ(DownloadPicture("a.jpg\r\nX: 1", quick()).outcome, DownloadOutcome::kRefused);
}

TEST(DownloadBytesAddress, TheAddressAsSent) {
  // A character written out and its GBK percent form are the same request.
  EXPECT_EQ(downloadRequestAddress("http://h/图.jpg"), "http://h/%CD%BC.jpg");
  EXPECT_EQ(downloadRequestAddress("http://h/%CD%BC.jpg"), "http://h/%CD%BC.jpg");
  // Whitespace around the address is trimmed, and an inner space becomes %20.
  EXPECT_EQ(downloadRequestAddress(" http://h/a b.jpg\n"), "http://h/a%20b.jpg");
  // A control character makes the address unusable, shown as an empty string.
  EXPECT_EQ(downloadRequestAddress("http://h/a.jpg\x01"), "");
}

TEST(DownloadBytesAddress, SpacesAndChineseAreEncodedLineBreaksRefused) {
  RawHttpServer server(
      [](const std::string&, const std::string&) { return RawHttpServer::ok("pic"); });
  // The space and the non-ASCII bytes in the path are encoded, so this request is sent.
  EXPECT_EQ(DownloadBytes(server.base() + "/a b/\xE5\x9B\xBE.jpg", quick()), "pic");
  EXPECT_EQ(DownloadBytes(server.base() + "/a.jpg\r\nX-Injected: 1", quick()), "");
  EXPECT_EQ(DownloadBytes(server.base() + "/a.jpg\x01", quick()), "");
  const auto requests = server.requests();
  // Only the first download reached the server; the two refused ones never sent a request.
  ASSERT_EQ(requests.size(), 1u);
  // Chinese characters go out as their GBK bytes, as the picture hosts read them.
  EXPECT_EQ(requests[0].substr(0, requests[0].find("\r\n")), "GET /a%20b/%CD%BC.jpg HTTP/1.1");
}

TEST(DownloadBytesHeaders, TheLinesGivenAreSentAndNoneByDefault) {
  RawHttpServer server(
      [](const std::string&, const std::string&) { return RawHttpServer::ok("pic"); });
  const std::string referer = "Referer: https://detail.1688.com/offer/1.html\r\n";
  struct Case {
    std::string headers;
    bool sent;
  } cases[] = {
      {"", false},
      {referer, true},
      // A line that would smuggle in a header of its own: the block stays home, the picture
      // still comes.
      {"Referer: https://x/\nX-Injected: 1\r\n", false},
      {"Referer: https://x/\x01\r\n", false},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE labels any failure with the header block being tried.
    SCOPED_TRACE(c.headers);
    EXPECT_EQ(DownloadPicture(server.base() + "/a.jpg", quick(), nullptr, c.headers).body, "pic");
    // back() is the head just sent, since each case makes exactly one request.
    const std::string head = server.requests().back();
    // The Referer appears only for the well-formed block; a block with a bare LF or a control
    // character is dropped whole, its Referer line included.
    EXPECT_EQ(head.find("Referer: https://detail.1688.com/offer/1.html\r\n") != std::string::npos,
              c.sent)
        << head;
    EXPECT_EQ(head.find("X-Injected"), std::string::npos);
  }
  // The next download on the thread's handle sends none of them again.
  EXPECT_EQ(DownloadPicture(server.base() + "/b.jpg", quick(), nullptr, referer).body, "pic");
  EXPECT_EQ(DownloadPicture(server.base() + "/c.jpg", quick()).body, "pic");
  // The /c.jpg request carries no Referer, so header lines set for /b.jpg on the reused handle do
  // not linger.
  EXPECT_EQ(server.requests().back().find("Referer"), std::string::npos);
}

TEST_F(DownloadBytesTest, ManyThreadsAtOnceEachGetTheirOwnBytes) {
  // Six threads of 25 downloads give 150 distinct names, all fetched at the same time.
  constexpr int kThreads = 6;
  constexpr int kEach = 25;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        const std::string name = "t" + std::to_string(t) + "n" + std::to_string(i);
        // A body swapped between threads would not equal the picture for the thread's own name.
        if (DownloadBytes(http.base() + "/img/" + name + ".jpg", quick()) != pictureBytes(name)) {
          ++wrong;
        }
      }
      // Each thread releases its own transfers before it ends, since join alone does not.
      releaseThreadTransfers();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(DownloadBytesCancel, OneCancelStopsEveryDownloadInFlight) {
  RawHttpServer server([](const std::string&, const std::string&) {
    RawHttpServer::Reply r;
    r.hang = true;
    return r;
  });
  CancelToken token;
  TransportOptions options;
  options.timeoutSeconds = 60;
  constexpr int kThreads = 4;
  std::atomic<int> finished{0};
  std::vector<std::thread> threads;
  const auto begin = std::chrono::steady_clock::now();
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      // finished counts the downloads that came back empty after the cancel.
      if (DownloadBytes(server.base() + "/slow.jpg", options, &token).empty()) ++finished;
      releaseThreadTransfers();
    });
  }
  // Let every download reach the server before stopping.
  while (server.requests().size() < kThreads) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A single cancel on the shared token must end all four blocked transfers.
  token.cancel();
  for (auto& t : threads) t.join();
  EXPECT_EQ(finished.load(), kThreads);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));
  // A cancelled token refuses at once, without connecting.
  EXPECT_EQ(DownloadBytes(server.base() + "/later.jpg", options, &token), "");
  // The count stays at kThreads, so the download after the cancel never opened a connection.
  EXPECT_EQ(server.connectionsAccepted(), kThreads);
}

// Nothing is checked about bodies here; the test passes if every thread ends, wherever the cancel
// lands.
TEST(DownloadBytesCancel, CancelRacingManyShortDownloadsNeverHangs) {
  LoopbackHttp http;
  http.server.Get("/p.jpg", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("p", "image/jpeg");
  });
  http.start();
  for (int round = 0; round < 5; ++round) {
    CancelToken token;
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < 20; ++i) DownloadBytes(http.base() + "/p.jpg", quick(), &token);
        releaseThreadTransfers();
      });
    }
    // The cancel comes after 0, 3, 6, 9 and 12 ms, so it lands before, during or after the
    // downloads in different rounds.
    std::this_thread::sleep_for(std::chrono::milliseconds(round * 3));
    token.cancel();
    for (auto& t : threads) t.join();
    EXPECT_TRUE(token.cancelled());
  }
}

}  // namespace
}  // namespace tessavo
