// Sequential GETs to a loopback server that adds latency, on the thread's reused connection and
// on a fresh handle (and so a fresh connection) for every request. Prints wall time and the
// connections opened, as the client counts them and as the server sees them.
//
// Latency model: every request waits 5 ms at the server (one round trip of a distant host); the
// first request of a new connection waits 5 ms more, for the TCP handshake's round trip that a
// loopback connection does not have.
#include <curl/curl.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "web/DownloadBytes.h"
#include "web/InetClient.h"

namespace {

// Every accepted connection passes through the server's task queue once: that is where the
// server counts connections and charges the handshake's round trip.
class ConnectionQueue : public httplib::TaskQueue {
 public:
  ConnectionQueue(std::atomic<long>& accepted, int latencyMs)
      : pool_(8), accepted_(accepted), latencyMs_(latencyMs) {}
  void enqueue(std::function<void()> fn) override {
    ++accepted_;
    const int delay = latencyMs_;
    pool_.enqueue([fn = std::move(fn), delay] {
      std::this_thread::sleep_for(std::chrono::milliseconds(delay));
      fn();
    });
  }
  void shutdown() override { pool_.shutdown(); }

 private:
  httplib::ThreadPool pool_;
  std::atomic<long>& accepted_;
  int latencyMs_;
};

struct Figures {
  double seconds = 0;
  long clientConnections = 0;
  long serverConnections = 0;
  int failures = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const int requests = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int latencyMs = argc > 2 ? std::atoi(argv[2]) : 5;
  curl_global_init(CURL_GLOBAL_DEFAULT);

  httplib::Server server;
  server.set_tcp_nodelay(true);
  server.set_keep_alive_max_count(requests * 2 + 10);
  server.set_keep_alive_timeout(30);
  std::atomic<long> accepted{0};
  server.new_task_queue = [&] { return new ConnectionQueue(accepted, latencyMs); };
  const std::string page(8 * 1024, 'p');  // about the size of a small offer answer
  server.Get("/offer", [&](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(std::chrono::milliseconds(latencyMs));
    res.set_content(page, "text/html");
  });
  // A picture host where some pictures are missing: their 404 page must not cost the next
  // download a new connection.
  const std::string picture(20 * 1024, 'j');
  server.Get("/picture.jpg", [&](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(std::chrono::milliseconds(latencyMs));
    res.set_content(picture, "image/jpeg");
  });
  server.Get("/missing.jpg", [&](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(std::chrono::milliseconds(latencyMs));
    res.status = 404;
    res.set_content("<html><body>404 Not Found</body></html>", "text/html");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread thread([&] { server.listen_after_bind(); });
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/offer";

  auto run = [&](bool reuse) {
    tessavo::releaseThreadTransfers();
    const long acceptedBefore = accepted.load();
    tessavo::TransportOptions options;
    options.timeoutSeconds = 30;
    options.reuseConnection = reuse;
    const tessavo::InetClient client(options);
    Figures f;
    const long before = tessavo::threadConnectionsOpened();
    const auto begin = std::chrono::steady_clock::now();
    for (int i = 0; i < requests; ++i) {
      if (client.Fetch(url).size() != page.size()) ++f.failures;
    }
    f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    f.clientConnections = tessavo::threadConnectionsOpened() - before;
    f.serverConnections = accepted.load() - acceptedBefore;
    return f;
  };

  std::printf("%d sequential GETs of %zu bytes, %d ms added latency per round trip\n", requests,
              page.size(), latencyMs);
  for (bool reuse : {true, false}) {
    const Figures f = run(reuse);
    std::printf(
        "%-22s %8.3f s  %7.3f ms/request  connections: client %ld, server %ld  failures %d\n",
        reuse ? "reused handle" : "fresh handle each time", f.seconds,
        f.seconds * 1000.0 / requests, f.clientConnections, f.serverConnections, f.failures);
  }

  {
    tessavo::releaseThreadTransfers();
    const long acceptedBefore = accepted.load();
    tessavo::TransportOptions options;
    options.timeoutSeconds = 30;
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    Figures f;
    int missing = 0;
    const long before = tessavo::threadConnectionsOpened();
    const auto begin = std::chrono::steady_clock::now();
    for (int i = 0; i < requests; ++i) {
      const bool absent = i % 3 == 2;
      missing += absent ? 1 : 0;
      const std::string bytes =
          tessavo::DownloadBytes(base + (absent ? "/missing.jpg" : "/picture.jpg"), options);
      if (bytes.size() != (absent ? 0 : picture.size())) ++f.failures;
    }
    f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    f.clientConnections = tessavo::threadConnectionsOpened() - before;
    f.serverConnections = accepted.load() - acceptedBefore;
    std::printf(
        "%-22s %8.3f s  %7.3f ms/request  connections: client %ld, server %ld  failures %d  "
        "(%d of %d pictures missing)\n",
        "pictures, some missing", f.seconds, f.seconds * 1000.0 / requests, f.clientConnections,
        f.serverConnections, f.failures, missing, requests);
  }

  tessavo::releaseThreadTransfers();
  server.stop();
  thread.join();
  curl_global_cleanup();
  return 0;
}
