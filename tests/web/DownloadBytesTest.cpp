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

TransportOptions quick() {
  TransportOptions o;
  o.timeoutSeconds = 5;
  return o;
}

// A picture host: /img/<n>.jpg answers bytes that name n; anything else is a 404 page.
std::string pictureBytes(const std::string& name) {
  return std::string("\xFF\xD8\xFF\xE0", 4) + name + std::string(2000, '\x11');
}

class DownloadBytesTest : public ::testing::Test {
 protected:
  void SetUp() override {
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
  EXPECT_EQ(DownloadBytes(http.base() + "/img/a1.jpg", quick()), pictureBytes("a1"));
  EXPECT_EQ(DownloadBytes(http.base() + "/moved.jpg", quick()), pictureBytes("target"));
  // An error page is not the picture.
  EXPECT_EQ(DownloadBytes(http.base() + "/missing.jpg", quick()), "");
  EXPECT_EQ(DownloadBytes("http://127.0.0.1:1/x.jpg", quick()), "");
  EXPECT_EQ(DownloadBytes("", quick()), "");
  EXPECT_EQ(DownloadBytes("not an address", quick()), "");
  // Surrounding white space from an answer does not matter.
  EXPECT_EQ(DownloadBytes("  " + http.base() + "/img/a2.jpg\r\n", quick()), pictureBytes("a2"));
}

// Missing pictures are common; each must not cost the next download a new connection.
TEST(DownloadBytesErrors, AnErrorAnswerFailsAndKeepsTheConnection) {
  RawHttpServer server([](const std::string& head, const std::string&) {
    for (const char* status : {"404 Not Found", "500 Internal Server Error", "302 Found"}) {
      if (head.find("/" + std::string(status, 3) + ".jpg") != std::string::npos) {
        return RawHttpServer::ok("<html>" + std::string(status) + "</html>", status);
      }
    }
    if (head.find("/empty404.jpg") != std::string::npos) {
      return RawHttpServer::ok("", "404 Not Found");
    }
    return RawHttpServer::ok("pic");
  });
  for (const char* path : {"/404.jpg", "/500.jpg", "/302.jpg", "/empty404.jpg"}) {
    EXPECT_EQ(DownloadBytes(server.base() + path, quick()), "") << path;
    EXPECT_EQ(DownloadBytes(server.base() + "/a.jpg", quick()), "pic") << "after " << path;
  }
  EXPECT_EQ(server.connectionsAccepted(), 1);
}

TEST_F(DownloadBytesTest, LocalFilesAreNeverRead) {
  test::TempDir dir;
  std::string error;
  ASSERT_TRUE(writeFileAtomic(dir.file("private.txt"), "secret", error)) << error;
  EXPECT_EQ(DownloadBytes("file://" + dir.file("private.txt"), quick()), "");
  const std::string target = "file://" + dir.file("private.txt");
  RawHttpServer redirect([target](const std::string&, const std::string&) {
    return RawHttpServer::ok("", "302 Found", "Location: " + target + "\r\n");
  });
  EXPECT_EQ(DownloadBytes(redirect.base() + "/r.jpg", quick()), "");
}

TEST(DownloadBytesAddress, SpacesAndChineseAreEncodedLineBreaksRefused) {
  RawHttpServer server(
      [](const std::string&, const std::string&) { return RawHttpServer::ok("pic"); });
  EXPECT_EQ(DownloadBytes(server.base() + "/a b/\xE5\x9B\xBE.jpg", quick()), "pic");
  EXPECT_EQ(DownloadBytes(server.base() + "/a.jpg\r\nX-Injected: 1", quick()), "");
  EXPECT_EQ(DownloadBytes(server.base() + "/a.jpg\x01", quick()), "");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  // Chinese characters go out as their GBK bytes, as the picture hosts read them.
  EXPECT_EQ(requests[0].substr(0, requests[0].find("\r\n")), "GET /a%20b/%CD%BC.jpg HTTP/1.1");
}

TEST_F(DownloadBytesTest, ManyThreadsAtOnceEachGetTheirOwnBytes) {
  constexpr int kThreads = 6;
  constexpr int kEach = 25;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        const std::string name = "t" + std::to_string(t) + "n" + std::to_string(i);
        if (DownloadBytes(http.base() + "/img/" + name + ".jpg", quick()) != pictureBytes(name)) {
          ++wrong;
        }
      }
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
      if (DownloadBytes(server.base() + "/slow.jpg", options, &token).empty()) ++finished;
      releaseThreadTransfers();
    });
  }
  // Let every download reach the server before stopping.
  while (server.requests().size() < kThreads) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  token.cancel();
  for (auto& t : threads) t.join();
  EXPECT_EQ(finished.load(), kThreads);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));
  // A cancelled token refuses at once, without connecting.
  EXPECT_EQ(DownloadBytes(server.base() + "/later.jpg", options, &token), "");
  EXPECT_EQ(server.connectionsAccepted(), kThreads);
}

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
    std::this_thread::sleep_for(std::chrono::milliseconds(round * 3));
    token.cancel();
    for (auto& t : threads) t.join();
    EXPECT_TRUE(token.cancelled());
  }
}

}  // namespace
}  // namespace tessavo
