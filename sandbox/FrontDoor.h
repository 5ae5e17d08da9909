#pragma once
// The sandbox's listening socket. It relays every connection to the HTTP server behind it, one
// inner connection per outer one, and repairs one thing on the way: a request target with a
// second "?" (list page addresses built as ADDRESS + "?&pageNum=P" carry one), which the HTTP
// library refuses outright. Such a target reaches the server with the extra question marks
// encoded and the target as sent in the header X-Sandbox-Target.
// A reset of the inner connection is passed on to the client as a reset.
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tessavo::sandbox {

inline constexpr const char* kOriginalTargetHeader = "X-Sandbox-Target";

// Rewrites one request head (request line and headers, ending in an empty line) as described
// above; a head that needs nothing is returned unchanged.
std::string repairRequestHead(const std::string& head);

class FrontDoor {
 public:
  FrontDoor() = default;
  ~FrontDoor();
  FrontDoor(const FrontDoor&) = delete;
  FrontDoor& operator=(const FrontDoor&) = delete;

  // Listens on 127.0.0.1:port (0: a free port) and relays to 127.0.0.1:innerPort. Returns the
  // port, or -1.
  int open(int port, int innerPort);
  // Accepts and relays on threads of its own until stop().
  void start();
  // Closes the listener and every relayed connection; joins the threads.
  void stop();

  // A relay is known by the local port of its inner connection, which the HTTP server sees as
  // the remote port of a request.
  // Has that relay close both of its sides with a reset; false when no such relay runs.
  bool resetRelay(int innerLocalPort);
  // True when that relay has ended or its client has closed its side.
  bool clientClosed(int innerLocalPort);

 private:
  // What other threads may reach of a running relay; the relay thread alone closes its sockets.
  struct RelayState {
    int wake = -1;  // an eventfd: written to have the relay reset its connection
    std::atomic<bool> clientOpen{true};
  };

  void acceptLoop();
  void relay(int client);
  void reapFinished();  // joins relays that have ended; mutex_ held

  int listenFd_ = -1;
  int innerPort_ = 0;
  int wake_[2] = {-1, -1};  // written by stop() to end every poll
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::mutex mutex_;
  std::map<long, std::thread> relays_;
  std::vector<long> finished_;
  std::map<int, RelayState*> byInnerPort_;  // registered only while the relay's sockets are open
  long nextRelay_ = 0;
};

}  // namespace tessavo::sandbox
