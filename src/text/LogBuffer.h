#pragma once
// Log text for a file descriptor, gathered in memory and written in batches: when flush() is
// called, when the next text would not fit, and from a fatal signal's handler. A log of many
// short lines then costs a few writes instead of one per line, and the lock around it is never
// held across a write that waits.
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string_view>

namespace tessavo {

class LogBuffer {
 public:
  explicit LogBuffer(int fd, size_t capacity = 64 * 1024);
  ~LogBuffer();  // flushes
  LogBuffer(const LogBuffer&) = delete;
  LogBuffer& operator=(const LogBuffer&) = delete;

  // Any thread. A text is kept whole: it goes out in one write with what came before it.
  void append(std::string_view text);
  // Any thread: writes out everything appended so far.
  void flush();
  // Async-signal-safe: writes out everything whose append has completed, without the lock (a
  // flush the signal interrupted may then repeat a few lines, none is lost). For the handler of
  // a fatal signal only: the buffer is left as it is.
  void flushFromSignal() const;

 private:
  void writeOutLocked();

  const int fd_;
  const size_t capacity_;
  std::unique_ptr<char[]> data_;
  std::atomic<size_t> used_{0};  // bytes of data_ whose append is complete
  std::mutex lock_;
};

}  // namespace tessavo
