/*
 * Starts tessavo-sandbox in a fresh temporary folder with its stdout on a pipe, and takes the
 * listening port from its first line. A failure at any step sets error_ and leaves port_ at 0, so
 * ok() is false. stop() signals the child, reaps it and forgets its pid. The destructor stops the
 * child, closes the pipe and removes the folder. requestLogLines reads the log file again on every
 * call.
 */
#include "support/Sandbox.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/TimeScale.h"

extern char** environ;

namespace tessavo::test {

namespace {

bool hasArgument(const std::vector<std::string>& arguments, const std::string& name) {
  return std::find(arguments.begin(), arguments.end(), name) != arguments.end();
}

// Reads one line from `fd` within `timeoutMs`; false on time-out or end of file.
bool readLine(int fd, int timeoutMs, std::string& line) {
  line.clear();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int r = poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    char c = 0;
    const ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (c == '\n') return true;
    line.push_back(c);
  }
}

}  // namespace

Sandbox::Sandbox(std::vector<std::string> arguments) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "tessavo-sandbox-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    error_ = "mkdtemp failed";
    return;
  }
  folder_ = pattern;
  // With port 0 the sandbox picks a free port itself, which is why the port has to be read back
  // from its output.
  if (!hasArgument(arguments, "--port")) {
    arguments.push_back("--port");
    arguments.push_back("0");
  }
  // When "--request-log" is the last argument and has no value, requestLog_ stays empty.
  if (hasArgument(arguments, "--request-log")) {
    const auto it = std::find(arguments.begin(), arguments.end(), "--request-log");
    if (it + 1 != arguments.end()) requestLog_ = *(it + 1);
  } else {
    requestLog_ = folder_ + "/requests.jsonl";
    arguments.push_back("--request-log");
    arguments.push_back(requestLog_);
  }

  const std::string binary = std::string(TESSAVO_BINARY_DIR) + "/tessavo-sandbox";
  std::vector<std::string> argvText{binary};
  argvText.insert(argvText.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);

  int fds[2];
  // O_CLOEXEC keeps both ends out of other children; the dup2 action below still gives this child
  // the write end as its stdout.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    error_ = "pipe failed";
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  // The child starts with default signal handling and nothing blocked, whatever the test
  // process has set up.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  const int rc = posix_spawn(&pid_, binary.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end is closed so that the child's exit shows up as end of file
  // in readLine instead of running to the time-out.
  close(fds[1]);
  stdoutFd_ = fds[0];
  if (rc != 0) {
    pid_ = -1;
    error_ = "cannot start " + binary + ": " + std::strerror(rc);
    return;
  }
  std::string line;
  // The wait is 20 seconds in a plain build and 200 under a sanitizer.
  if (!readLine(stdoutFd_, 20000 * kTimeScale, line)) {
    error_ = "the sandbox reported no port";
    stop(2000);
    return;
  }
  // The first line is the port number, possibly followed by text.
  port_ = std::atoi(line.c_str());
  if (port_ <= 0) {
    error_ = "unexpected first line from the sandbox: " + line;
    stop(2000);
    port_ = 0;
  }
}

// stop() waits up to its default 10 seconds before falling back to SIGKILL.
Sandbox::~Sandbox() {
  stop();
  if (stdoutFd_ >= 0) close(stdoutFd_);
  if (!folder_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
}

std::string Sandbox::hostPort() const { return "127.0.0.1:" + std::to_string(port_); }
std::string Sandbox::baseUrl() const { return "http://" + hostPort(); }
std::string Sandbox::proxy() const { return "http://" + hostPort(); }

std::vector<std::string> Sandbox::requestLogLines() const {
  std::vector<std::string> lines;
  std::ifstream in(requestLog_);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// Polls with WNOHANG every 5 ms until the child is reaped or the deadline passes, then kills it
// and does a blocking wait; pid_ is reset, so a second call returns -1.
int Sandbox::stop(int waitMs, int signalNumber) {
  if (pid_ <= 0) return -1;
  kill(pid_, signalNumber);
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) break;
    // A waitpid error other than EINTR means the child cannot be reaped here, so the pid is
    // dropped and -1 is returned.
    if (r < 0 && errno != EINTR) {
      pid_ = -1;
      return -1;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  pid_ = -1;
  // For example, a child ended by SIGKILL (9) gives 137.
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace tessavo::test
