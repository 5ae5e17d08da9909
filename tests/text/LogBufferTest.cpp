#include "text/LogBuffer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

namespace tessavo {
namespace {

// A pipe whose read end gives back whatever has been written so far.
class Pipe {
 public:
  Pipe() {
    EXPECT_EQ(pipe(fds_), 0);
    fcntl(fds_[0], F_SETFL, O_NONBLOCK);
    fcntl(fds_[1], F_SETPIPE_SZ, 1 << 20);
  }
  ~Pipe() {
    close(fds_[0]);
    close(fds_[1]);
  }
  int writeEnd() const { return fds_[1]; }
  std::string drain() {
    std::string out;
    char chunk[4096];
    for (ssize_t n; (n = read(fds_[0], chunk, sizeof chunk)) > 0;) out.append(chunk, n);
    return out;
  }

 private:
  int fds_[2] = {-1, -1};
};

TEST(LogBuffer, HoldsTextsUntilFlushedAndKeepsTheirOrder) {
  Pipe pipe;
  {
    LogBuffer log(pipe.writeEnd(), 16);
    log.append("one\n");
    log.append("two\n");
    EXPECT_EQ(pipe.drain(), "");
    log.flush();
    EXPECT_EQ(pipe.drain(), "one\ntwo\n");
    log.flush();
    EXPECT_EQ(pipe.drain(), "");
    // A text that does not fit sends what is held first; one bigger than the buffer follows
    // straight after it, and the next ones wait again.
    log.append("three\n");
    log.append("0123456789ab\n");
    EXPECT_EQ(pipe.drain(), "three\n");
    log.append("a text longer than sixteen bytes\n");
    EXPECT_EQ(pipe.drain(), "0123456789ab\na text longer than sixteen bytes\n");
    log.append("last\n");
    // The handler of a fatal signal writes what is held, without taking it away.
    log.flushFromSignal();
    EXPECT_EQ(pipe.drain(), "last\n");
    log.append("after\n");
  }
  EXPECT_EQ(pipe.drain(), "last\nafter\n") << "the destructor flushes";
}

TEST(LogBuffer, LinesFromManyThreadsComeOutWholeAndOnce) {
  Pipe pipe;
  constexpr int kThreads = 4;
  constexpr int kLines = 2000;
  {
    LogBuffer log(pipe.writeEnd(), 1000);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&log, t] {
        for (int i = 0; i < kLines; ++i) {
          log.append("thread " + std::to_string(t) + " line " + std::to_string(i) + "\n");
          if (i % 97 == 0) log.flush();
        }
      });
    }
    for (auto& th : threads) th.join();
  }
  const std::string out = pipe.drain();
  std::map<int, int> next;  // per thread, the line expected next: each thread's lines in order
  size_t start = 0;
  int lines = 0;
  while (start < out.size()) {
    const size_t end = out.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    int t = -1;
    int i = -1;
    ASSERT_EQ(std::sscanf(out.c_str() + start, "thread %d line %d\n", &t, &i), 2)
        << out.substr(start, end - start);
    EXPECT_EQ(i, next[t]++);
    ++lines;
    start = end + 1;
  }
  EXPECT_EQ(lines, kThreads * kLines);
}

}  // namespace
}  // namespace tessavo
