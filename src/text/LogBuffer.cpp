#include "text/LogBuffer.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tessavo {

namespace {

// Writes all of [data, data + size) unless the descriptor refuses; async-signal-safe.
void writeFully(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a closed or full stderr: the log is given up, the run goes on
    data += n;
    size -= static_cast<size_t>(n);
  }
}

}  // namespace

LogBuffer::LogBuffer(int fd, size_t capacity)
    : fd_(fd), capacity_(capacity), data_(std::make_unique<char[]>(capacity)) {}

LogBuffer::~LogBuffer() { flush(); }

void LogBuffer::append(std::string_view text) {
  std::lock_guard lock(lock_);
  size_t used = used_.load(std::memory_order_relaxed);
  if (used + text.size() > capacity_) {
    writeOutLocked();
    used = 0;
    if (text.size() > capacity_) {
      writeFully(fd_, text.data(), text.size());
      return;
    }
  }
  std::memcpy(data_.get() + used, text.data(), text.size());
  used_.store(used + text.size(), std::memory_order_release);
}

void LogBuffer::flush() {
  std::lock_guard lock(lock_);
  writeOutLocked();
}

void LogBuffer::writeOutLocked() {
  const size_t used = used_.load(std::memory_order_relaxed);
  if (used == 0) return;
  writeFully(fd_, data_.get(), used);
  used_.store(0, std::memory_order_release);
}

void LogBuffer::flushFromSignal() const {
  writeFully(fd_, data_.get(), used_.load(std::memory_order_acquire));
}

}  // namespace tessavo
