#pragma once
// A pace clock for tests: waiting moves its time on at once (unless frozen) and records the time
// waited for.
#include <chrono>
#include <mutex>
#include <vector>

#include "sources/PagePacer.h"
#include "web/CancelToken.h"

namespace tessavo::test {

class FakePaceClock : public PaceClock {
 public:
  // A frozen clock never moves: each host's turns then follow from its own gaps alone.
  explicit FakePaceClock(bool frozen = false) : frozen_(frozen) {}
  TimePoint now() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return now_;
  }
  bool sleepUntil(TimePoint when, CancelToken* cancel) override {
    if (cancel != nullptr && cancel->cancelled()) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    turns_.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(when - start_));
    if (when > now_ && !frozen_) now_ = when;
    return true;
  }
  // Every time waited for, from the clock's start, in the order of the waits.
  std::vector<std::chrono::milliseconds> turns() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return turns_;
  }

 private:
  const bool frozen_;
  mutable std::mutex mutex_;
  const TimePoint start_ = TimePoint(std::chrono::hours(1000));
  TimePoint now_ = start_;
  std::vector<std::chrono::milliseconds> turns_;
};

}  // namespace tessavo::test
