#pragma once
// Gives freed heap back to the system every few seconds, on a thread of its own: one
// malloc_trim can take a tenth of a second on a fragmented heap, which must never freeze the
// window.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace tessavo {

class MemoryTrim {
 public:
  static constexpr std::chrono::milliseconds kInterval{3000};

  // trim defaults to malloc_trim(0); tests pass their own.
  explicit MemoryTrim(std::chrono::milliseconds interval = kInterval,
                      std::function<void()> trim = {});
  ~MemoryTrim();  // stops and joins
  MemoryTrim(const MemoryTrim&) = delete;
  MemoryTrim& operator=(const MemoryTrim&) = delete;

  void start();  // a second start while running does nothing
  // Wakes the thread and waits for it; returns at once when a trim is not under way, else
  // after that one call.
  void stop();
  bool running() const;

 private:
  void loop();

  std::chrono::milliseconds interval_;
  std::function<void()> trim_;
  std::mutex control_;  // keeps start() and stop() apart
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

// One malloc_trim(0).
void trimHeapNow();

}  // namespace tessavo
