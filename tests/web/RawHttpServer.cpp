/*
 * A small HTTP/1.1 server on a loopback socket with a port chosen by the system, for tests that
 * need exact request bytes, control over connections or a server that never answers. An accept
 * thread starts one thread per connection. Each of those reads request heads and any
 * Content-Length body in turn, records head plus body under the mutex, asks the responder for a
 * Reply and writes it. The connection stays open unless the reply says "Connection: close". All
 * waiting polls in 20 ms slices against stopping_, so stop can set the flag, then join the accept
 * thread and every connection thread.
 */
#include "RawHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "text/Text.h"

namespace tessavo::test {
namespace {

// Waits for readable data in slices, so a stop request is noticed. -1 stop, 0 closed, else bytes.
ssize_t readSome(int fd, char* buffer, size_t size, const std::atomic<bool>& stopping) {
  while (!stopping.load()) {
    pollfd p{fd, POLLIN, 0};
    // The 20 ms slice bounds how late a stop is noticed; a recv error is reported as 0, the same
    // as a closed peer.
    const int ready = ::poll(&p, 1, 20);
    // A poll failure is also reported as 0, which makes callers treat the connection as closed.
    if (ready < 0) return 0;
    if (ready == 0) continue;
    const ssize_t n = ::recv(fd, buffer, size, 0);
    return n < 0 ? 0 : n;
  }
  return -1;
}

size_t contentLength(const std::string& head) {
  const size_t at = findIgnoreCase(head, "\r\nContent-Length:");
  if (at == std::string::npos) return 0;
  // 17 is the length of "\r\nContent-Length:", and strtoull skips the spaces after it. With no
  // header the length is 0, so only a declared body is read.
  return static_cast<size_t>(std::strtoull(head.c_str() + at + 17, nullptr, 10));
}

}  // namespace

RawHttpServer::RawHttpServer(Responder responder) : responder_(std::move(responder)) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (listenFd_ < 0) throw std::runtime_error("socket failed");
  const int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port, which getsockname reads back below.
  addr.sin_port = 0;
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listenFd_, 64) != 0) {
    ::close(listenFd_);
    throw std::runtime_error("bind/listen failed");
  }
  socklen_t len = sizeof addr;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  acceptThread_ = std::thread([this] { acceptLoop(); });
}

RawHttpServer::~RawHttpServer() { stop(); }

void RawHttpServer::stop() {
  // The exchange makes stop run only once, so the destructor after an explicit stop does nothing.
  if (stopping_.exchange(true)) return;
  if (acceptThread_.joinable()) acceptThread_.join();
  std::vector<std::thread> connections;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The list is swapped out under the lock and joined outside it, because serving threads take
    // the same mutex to record requests. The accept thread is already joined, so no thread is
    // added after the swap.
    connections.swap(connections_);
  }
  for (auto& t : connections) t.join();
  ::close(listenFd_);
}

RawHttpServer::Reply RawHttpServer::ok(const std::string& body, const std::string& status,
                                       const std::string& extraHeaders) {
  Reply r;
  r.bytes = "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
            extraHeaders + "\r\n" + body;
  return r;
}

std::vector<std::string> RawHttpServer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

bool RawHttpServer::waitForHungClose(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  return hungClosed_.wait_for(lock, limit, [this] { return hungCloseCount_ > 0; });
}

void RawHttpServer::acceptLoop() {
  while (!stopping_.load()) {
    pollfd p{listenFd_, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    const int fd = ::accept(listenFd_, nullptr, nullptr);
    if (fd < 0) continue;
    ++accepted_;
    std::lock_guard<std::mutex> lock(mutex_);
    connections_.emplace_back([this, fd] { serve(fd); });
  }
}

void RawHttpServer::serve(int fd) {
  std::string pending;
  char buffer[4096];
  for (;;) {
    // One request: the head up to the blank line, then Content-Length bytes of body.
    size_t headEnd;
    // Bytes past one request stay in pending and begin the next, so pipelined requests are split
    // correctly.
    while ((headEnd = pending.find("\r\n\r\n")) == std::string::npos) {
      const ssize_t n = readSome(fd, buffer, sizeof buffer, stopping_);
      if (n <= 0) {
        ::close(fd);
        return;
      }
      pending.append(buffer, static_cast<size_t>(n));
    }
    const std::string head = pending.substr(0, headEnd + 4);
    const size_t length = contentLength(head);
    while (pending.size() < headEnd + 4 + length) {
      const ssize_t n = readSome(fd, buffer, sizeof buffer, stopping_);
      if (n <= 0) {
        ::close(fd);
        return;
      }
      pending.append(buffer, static_cast<size_t>(n));
    }
    const std::string body = pending.substr(headEnd + 4, length);
    pending.erase(0, headEnd + 4 + length);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(head + body);
    }
    const Reply reply = responder_(head, body);
    if (reply.hang) {
      // Say nothing; wait for the client to give up.
      while (true) {
        const ssize_t n = readSome(fd, buffer, sizeof buffer, stopping_);
        // Only 0, a closed peer, counts as a hung close; -1 from a stop leaves the loop without
        // counting.
        if (n == 0) {
          std::lock_guard<std::mutex> lock(mutex_);
          ++hungCloseCount_;
          hungClosed_.notify_all();
        }
        if (n <= 0) break;
      }
      ::close(fd);
      return;
    }
    size_t sent = 0;
    while (sent < reply.bytes.size()) {
      const ssize_t n =
          ::send(fd, reply.bytes.data() + sent, reply.bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    // Only the reply's head is searched, so body text cannot trigger the close.
    if (findIgnoreCase(reply.bytes.substr(0, reply.bytes.find("\r\n\r\n")), "Connection: close") !=
        std::string::npos) {
      ::close(fd);
      return;
    }
  }
}

}  // namespace tessavo::test
