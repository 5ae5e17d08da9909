#pragma once
// Loopback ports for network-failure tests: one where nobody listens (a connection is refused)
// and one that takes connections but never answers (a request times out).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tessavo::test {

// A loopback socket bound to a free port; its port number, or 0.
inline int boundLoopbackSocket(int& port) {
  port = 0;
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ::close(fd);
    return -1;
  }
  port = ntohs(address.sin_port);
  return fd;
}

// A loopback port that was free a moment ago and has no listener: connecting is refused.
inline int closedLoopbackPort() {
  int port = 0;
  const int fd = boundLoopbackSocket(port);
  if (fd >= 0) ::close(fd);
  return port;
}

// Listens on a loopback port and never accepts: the kernel completes the connection and takes
// the request, and no answer ever comes.
class SilentListener {
 public:
  SilentListener() {
    fd_ = boundLoopbackSocket(port_);
    if (fd_ >= 0 && ::listen(fd_, 16) != 0) port_ = 0;
  }
  ~SilentListener() {
    if (fd_ >= 0) ::close(fd_);
  }
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace tessavo::test
