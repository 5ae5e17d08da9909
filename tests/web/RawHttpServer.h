#pragma once
// A small HTTP listener on 127.0.0.1 that keeps the exact bytes of every request it receives
// (request line, header block and body, in arrival order) and answers with canned bytes. It can
// also accept a request and never answer, and then notice when the client gives up and closes.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tessavo::test {

class RawHttpServer {
 public:
  struct Reply {
    std::string bytes;  // the whole response; "Connection: close" in it closes after sending
    bool hang = false;  // send nothing and hold the connection open
  };
  // Gets the raw head (through the blank line) and the body of one request.
  using Responder = std::function<Reply(const std::string& head, const std::string& body)>;

  explicit RawHttpServer(Responder responder);
  ~RawHttpServer();
  RawHttpServer(const RawHttpServer&) = delete;
  RawHttpServer& operator=(const RawHttpServer&) = delete;

  int port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Every request so far: head followed by body.
  std::vector<std::string> requests() const;
  int connectionsAccepted() const { return accepted_.load(); }
  // Waits until a client has closed a connection that was left hanging; true when it did.
  bool waitForHungClose(std::chrono::milliseconds limit);
  void stop();

  // A plain "200 OK" (or other status) reply with a body and a Content-Length.
  static Reply ok(const std::string& body, const std::string& status = "200 OK",
                  const std::string& extraHeaders = "");

 private:
  void acceptLoop();
  void serve(int fd);

  Responder responder_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  std::thread acceptThread_;
  mutable std::mutex mutex_;
  std::condition_variable hungClosed_;
  int hungCloseCount_ = 0;
  std::vector<std::string> requests_;
  std::vector<std::thread> connections_;
};

}  // namespace tessavo::test
