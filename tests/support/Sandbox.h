#pragma once
// Starts the built tessavo-sandbox as a child process for one test and stops it at the end.
//
//   tessavo::test::Sandbox sandbox({"--seed", "7", "--404-rate", "0.5"});
//   ASSERT_TRUE(sandbox.ok()) << sandbox.error();
//   settings.proxy = sandbox.proxy();             // every host name reaches the sandbox
//   settings.gatewayHost = sandbox.hostPort();    // or address it directly
//
// The helper adds "--port 0" and "--request-log <file in its own temporary folder>" unless the
// arguments already name them. The destructor sends SIGTERM and waits for the process.
#include <sys/types.h>

#include <string>
#include <vector>

namespace tessavo::test {

class Sandbox {
 public:
  explicit Sandbox(std::vector<std::string> arguments = {});
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  // True when the process started and reported its port.
  bool ok() const { return port_ > 0; }
  // Why it did not start (empty when ok()).
  const std::string& error() const { return error_; }

  int port() const { return port_; }
  std::string hostPort() const;  // "127.0.0.1:PORT"
  std::string baseUrl() const;   // "http://127.0.0.1:PORT"
  std::string proxy() const;     // "http://127.0.0.1:PORT", for a proxy setting

  const std::string& requestLogPath() const { return requestLog_; }
  // The request log's lines (JSON objects: time, conn, host, path, status, bytes, ...).
  std::vector<std::string> requestLogLines() const;

  // Sends `signalNumber` (SIGTERM by default) and waits up to `waitMs` for the process to end
  // (SIGKILL after that). Returns the exit status (128 + signal when ended by a signal, -1 when
  // not running).
  int stop(int waitMs = 10000, int signalNumber = 15);
  pid_t pid() const { return pid_; }

 private:
  std::string folder_;
  std::string requestLog_;
  std::string error_;
  int port_ = 0;
  pid_t pid_ = -1;
  int stdoutFd_ = -1;
};

}  // namespace tessavo::test
