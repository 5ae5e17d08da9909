/*
 * Relays loopback TCP connections to an inner server port with one thread per connection, passing
 * bytes both ways and rewriting each request head on the way in. open binds the listening socket
 * and returns its port, start runs the accept loop, and stop wakes every thread through the wake_
 * pipe and joins them. Each relay registers its state under the local port of its connection to
 * the inner server. Because the server sees that port as its peer, it can call resetRelay to make
 * the client see a reset, or clientClosed to learn whether the client has half-closed.
 */
#include "FrontDoor.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "text/Text.h"

namespace tessavo::sandbox {

namespace {

// Loops until every byte is sent and retries on EINTR. MSG_NOSIGNAL stops a closed peer from
// raising SIGPIPE, so such a write simply returns false.
bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Closes a socket so that the peer sees a reset rather than an orderly end.
void closeWithReset(int fd) {
  // A zero linger timeout makes close drop unsent data and send RST.
  linger hard{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  close(fd);
}

// The Content-Length of a request head; 0 when absent.
size_t contentLength(const std::string& head) {
  size_t at = 0;
  // Matching the leading CRLF keeps the request line and longer header names ending in this text
  // out. Only the first match is read, 17 is the length of the searched text, and strtoull skips
  // the spaces after the colon and gives 0 for no digits.
  while ((at = findIgnoreCase(head, "\r\ncontent-length:", at)) != std::string::npos) {
    at += 17;
    return static_cast<size_t>(std::strtoull(head.c_str() + at, nullptr, 10));
  }
  return 0;
}

}  // namespace

// A target with more than one '?' keeps its first one, has every later one written as %3F, and
// gets the header carrying the target as sent. For example, "GET /a?x=1?y=2 HTTP/1.1" becomes "GET
// /a?x=1%3Fy=2 HTTP/1.1" followed by that header with "/a?x=1?y=2". Any other head comes back
// unchanged apart from the dropped header.
std::string repairRequestHead(const std::string& sent) {
  // The header is the front door's own: one a client sent is dropped.
  std::string head = sent;
  const std::string own = std::string("\r\n") + kOriginalTargetHeader + ":";
  // The erase runs from the CRLF before the header up to the next CRLF, so the remaining lines
  // stay CRLF-separated.
  for (size_t at; (at = findIgnoreCase(head, own)) != std::string::npos;) {
    head.erase(at, head.find("\r\n", at + 2) - at);
  }
  const size_t lineEnd = head.find("\r\n");
  if (lineEnd == std::string::npos) return head;
  const std::string line = head.substr(0, lineEnd);
  const size_t targetStart = line.find(' ');
  // The target spans from the first space to the last, so the protocol word after it is kept
  // intact.
  const size_t targetEnd = line.rfind(' ');
  if (targetStart == std::string::npos || targetEnd <= targetStart) return head;
  const std::string target = line.substr(targetStart + 1, targetEnd - targetStart - 1);
  const size_t first = target.find('?');
  if (first == std::string::npos || target.find('?', first + 1) == std::string::npos) return head;
  std::string repaired = target.substr(0, first + 1);
  for (size_t i = first + 1; i < target.size(); ++i) {
    if (target[i] == '?') {
      repaired += "%3F";
    } else {
      repaired += target[i];
    }
  }
  // The added header goes right after the request line.
  return line.substr(0, targetStart + 1) + repaired + line.substr(targetEnd) + "\r\n" +
         kOriginalTargetHeader + ": " + target + head.substr(lineEnd);
}

FrontDoor::~FrontDoor() { stop(); }

// Listens on loopback only. Asking for port 0 lets the kernel pick a port, and getsockname reports
// the port actually bound. Returns -1 on any failure.
int FrontDoor::open(int port, int innerPort) {
  innerPort_ = innerPort;
  if (pipe2(wake_, O_CLOEXEC) != 0) return -1;
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) return -1;
  int yes = 1;
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listenFd_, 128) != 0) {
    close(listenFd_);
    listenFd_ = -1;
    return -1;
  }
  socklen_t len = sizeof addr;
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

void FrontDoor::start() {
  acceptor_ = std::thread([this] { acceptLoop(); });
}

void FrontDoor::stop() {
  // The exchange makes a second call, such as the one from the destructor, return at once.
  if (stopping_.exchange(true)) return;
  if (wake_[1] >= 0) {
    const char c = 'x';
    [[maybe_unused]] ssize_t n = write(wake_[1], &c, 1);
  }
  if (acceptor_.joinable()) acceptor_.join();
  // Relay threads are moved out under the lock and joined without it, because each finishing
  // thread locks mutex_ to record its id.
  std::map<long, std::thread> relays;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    relays.swap(relays_);
    finished_.clear();
  }
  for (auto& [id, t] : relays) t.join();
  if (listenFd_ >= 0) close(listenFd_);
  listenFd_ = -1;
  // The pipe closes only after every thread is joined, since each relay polls wake_[0].
  for (int& fd : wake_) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

void FrontDoor::acceptLoop() {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    const int r = poll(fds, 2, -1);
    if (r < 0 && errno == EINTR) continue;
    // The wake byte is never read, so the pipe stays readable and also ends every relay's poll.
    if (r < 0 || (fds[1].revents & POLLIN) || stopping_) return;
    if (!(fds[0].revents & POLLIN)) continue;
    const int client = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    // Each thread records its id as its last step, so joining it here returns promptly and keeps
    // relays_ from growing.
    reapFinished();
    const long id = nextRelay_++;
    relays_.emplace(id, std::thread([this, client, id] {
                      relay(client);
                      std::lock_guard<std::mutex> done(mutex_);
                      finished_.push_back(id);
                    }));
  }
}

// Returns false when no relay is registered under that port. Otherwise the eventfd write makes
// that relay close both sides with a reset.
bool FrontDoor::resetRelay(int innerLocalPort) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = byInnerPort_.find(innerLocalPort);
  if (it == byInnerPort_.end()) return false;
  // The eventfd stays open while the relay is registered, and it unregisters under mutex_.
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = write(it->second->wake, &one, sizeof one);
  return true;
}

// An unknown port also counts as closed.
bool FrontDoor::clientClosed(int innerLocalPort) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = byInnerPort_.find(innerLocalPort);
  return it == byInnerPort_.end() || !it->second->clientOpen;
}

void FrontDoor::reapFinished() {
  for (long id : finished_) {
    auto it = relays_.find(id);
    if (it == relays_.end()) continue;
    it->second.join();
    relays_.erase(it);
  }
  finished_.clear();
}

void FrontDoor::relay(int client) {
  int yes = 1;
  setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  RelayState state;
  state.wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  const int inner = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(innerPort_));
  sockaddr_in local{};
  socklen_t localLen = sizeof local;
  // If the inner connection cannot be set up, the client is answered with a reset.
  if (state.wake < 0 || inner < 0 ||
      connect(inner, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(inner, reinterpret_cast<sockaddr*>(&local), &localLen) != 0) {
    if (inner >= 0) close(inner);
    if (state.wake >= 0) close(state.wake);
    closeWithReset(client);
    return;
  }
  setsockopt(inner, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  // Registered before the first byte reaches the server, so every request of this connection
  // can find it.
  const int innerLocalPort = ntohs(local.sin_port);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    byInnerPort_[innerLocalPort] = &state;
  }

  std::string head;     // the request head being collected
  size_t bodyLeft = 0;  // body bytes of the current request still to pass through
  bool clientOpen = true;
  bool reset = false;
  char buf[16384];
  for (;;) {
    // After the client half-closes, its socket is no longer polled for input, but server answers
    // still flow back to it.
    pollfd fds[4] = {{client, static_cast<short>(clientOpen ? POLLIN : 0), 0},
                     {inner, POLLIN, 0},
                     {wake_[0], POLLIN, 0},
                     {state.wake, POLLIN, 0}};
    const int r = poll(fds, 4, -1);
    if (r < 0 && errno == EINTR) continue;
    // A stop or resetRelay wake-up ends the relay with resets on both sides.
    if (r < 0 || (fds[2].revents & POLLIN) || (fds[3].revents & POLLIN)) {
      reset = true;
      break;
    }
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t n = recv(inner, buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        reset = true;  // the server reset its side: pass the reset on
        break;
      }
      if (n == 0) break;  // the server closed: close the client's side in order
      if (!writeAll(client, buf, static_cast<size_t>(n))) break;
    }
    if (clientOpen && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      const ssize_t n = recv(client, buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        reset = true;
        break;
      }
      // At client EOF, a partly collected head is passed on unrepaired. The write half to the
      // server is then shut, so the server sees the end while its answers can still arrive.
      if (n == 0) {
        clientOpen = false;
        state.clientOpen = false;
        if (!head.empty()) writeAll(inner, head.data(), head.size());
        shutdown(inner, SHUT_WR);
        continue;
      }
      // Pass bodies through; collect each request head and repair it.
      size_t at = 0;
      const size_t size = static_cast<size_t>(n);
      while (at < size) {
        // bodyLeft carries across recv calls. For example, after a head with Content-Length: 5,
        // the next 5 bytes pass as they are and then a new head is collected.
        if (bodyLeft > 0) {
          const size_t take = std::min(bodyLeft, size - at);
          if (!writeAll(inner, buf + at, take)) break;
          bodyLeft -= take;
          at += take;
          continue;
        }
        head.push_back(buf[at++]);
        // The blank line ends the head. The length is read from the head as sent, and the repair
        // does not change it.
        if (head.size() >= 4 && head.compare(head.size() - 4, 4, "\r\n\r\n") == 0) {
          const std::string repaired = repairRequestHead(head);
          bodyLeft = contentLength(head);
          head.clear();
          if (!writeAll(inner, repaired.data(), repaired.size())) break;
        } else if (head.size() > 65536) {
          // No sane request head is this long: let the server judge the bytes as they are.
          writeAll(inner, head.data(), head.size());
          head.clear();
        }
      }
    }
  }
  {
    // Unregistered before the sockets close, so their port cannot pass to another relay while
    // this one is still found under it.
    std::lock_guard<std::mutex> lock(mutex_);
    byInnerPort_.erase(innerLocalPort);
  }
  close(state.wake);
  // Closing both sockets with a reset lets each side see the failure rather than an orderly end.
  if (reset) {
    closeWithReset(client);
    closeWithReset(inner);
  } else {
    close(client);
    close(inner);
  }
}

}  // namespace tessavo::sandbox
