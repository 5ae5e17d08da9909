/*
 * Runs a trim function on a background thread once per interval until stopped. control_ serializes
 * start and stop, and mutex_ guards stopping_ and the thread handle shared with the loop. The loop
 * sleeps on wake_, so stop() cuts the wait short instead of waiting out the interval.
 */
#include "app/MemoryTrim.h"

#include <malloc.h>

namespace tessavo {

void trimHeapNow() { malloc_trim(0); }

MemoryTrim::MemoryTrim(std::chrono::milliseconds interval, std::function<void()> trim)
    : interval_(interval), trim_(trim ? std::move(trim) : std::function<void()>(trimHeapNow)) {}

MemoryTrim::~MemoryTrim() { stop(); }

void MemoryTrim::start() {
  std::lock_guard<std::mutex> control(control_);
  std::lock_guard<std::mutex> lock(mutex_);
  if (thread_.joinable()) return;
  stopping_ = false;
  thread_ = std::thread([this] { loop(); });
}

void MemoryTrim::stop() {
  std::lock_guard<std::mutex> control(control_);
  std::thread thread;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    // Moving the thread out under the lock lets running() report false at once and lets a later
    // start() spawn a fresh thread. The join happens after mutex_ is released because the loop
    // needs mutex_ to wake up and return.
    thread.swap(thread_);
  }
  wake_.notify_all();
  if (thread.joinable()) thread.join();
}

bool MemoryTrim::running() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return thread_.joinable() && !stopping_;
}

void MemoryTrim::loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // The predicate is checked before the first wait as well, so a stop() within the first
    // interval returns without any trim having run.
    if (wake_.wait_for(lock, interval_, [this] { return stopping_; })) return;
    // The trim runs unlocked so that stop() is never held up by more than the call under way.
    lock.unlock();
    trim_();
    lock.lock();
  }
}

}  // namespace tessavo
