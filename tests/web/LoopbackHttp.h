#pragma once
// A cpp-httplib server on 127.0.0.1 with a free port, started and stopped with the fixture.
#include <httplib.h>

#include <string>
#include <thread>

#include "web/Transport.h"

namespace tessavo::test {

class LoopbackHttp {
 public:
  LoopbackHttp() {
    server.set_tcp_nodelay(true);
    server.set_keep_alive_max_count(1000);
    server.set_keep_alive_timeout(1);
  }
  ~LoopbackHttp() { stop(); }
  LoopbackHttp(const LoopbackHttp&) = delete;
  LoopbackHttp& operator=(const LoopbackHttp&) = delete;

  // Call after the routes are set.
  void start() {
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
  }
  void stop() {
    if (thread.joinable()) {
      // The server waits out idle kept-alive connections on stop; this thread's are closed first.
      releaseThreadTransfers();
      server.stop();
      thread.join();
    }
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }

  httplib::Server server;
  int port = 0;

 private:
  std::thread thread;
};

}  // namespace tessavo::test
