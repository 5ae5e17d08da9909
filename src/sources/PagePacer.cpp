/*
 * Spaces page requests per host. wait reserves the caller's turn under the mutex and then sleeps
 * outside it, so workers queue for one host without blocking each other's waits. The default clock
 * is one SteadyPaceClock shared by every pacer not given its own.
 */
#include "sources/PagePacer.h"

#include <algorithm>
#include <thread>

#include "web/CancelToken.h"

namespace tessavo {
namespace {

class SteadyPaceClock : public PaceClock {
 public:
  TimePoint now() override { return std::chrono::steady_clock::now(); }
  bool sleepUntil(TimePoint when, CancelToken* cancel) override {
    // Short naps, so a stop never waits out a long gap.
    constexpr auto kNap = std::chrono::milliseconds(25);
    while (true) {
      if (cancel != nullptr && cancel->cancelled()) return false;
      const TimePoint current = std::chrono::steady_clock::now();
      if (current >= when) return true;
      std::this_thread::sleep_for(
          std::min<std::chrono::steady_clock::duration>(when - current, kNap));
    }
  }
};

}  // namespace

PaceClock& steadyPaceClock() {
  static SteadyPaceClock clock;
  return clock;
}

PagePacer::PagePacer(double intervalSeconds, PaceClock& clock, std::function<double()> jitter)
    : clock_(clock),
      jitter_(std::move(jitter)),
      interval_(std::max(0.0, intervalSeconds)),
      random_(std::random_device{}()) {}

double PagePacer::gapFactor() {
  // A supplied jitter is clamped, so 2.0 gives 1.5.
  if (jitter_) return std::clamp(jitter_(), 0.5, 1.5);
  return std::uniform_real_distribution<double>(0.5, 1.5)(random_);
}

bool PagePacer::wait(const std::string& host, CancelToken* cancel) {
  PaceClock::TimePoint turn;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const PaceClock::TimePoint now = clock_.now();
    auto it = next_.find(host);
    // Interval 2 s and factor 0.75 make a 1.5 s gap. A caller at t=9 with the stored turn at 10
    // gets 10 and stores 11.5; a caller at 12 goes at once.
    turn = it == next_.end() ? now : std::max(now, it->second);
    const auto gap = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(interval_ * gapFactor()));
    next_[host] = turn + gap;
  }
  // The turn is taken; the wait itself holds no lock.
  return clock_.sleepUntil(turn, cancel);
}

void PagePacer::verificationSeen() {
  std::lock_guard<std::mutex> lock(mutex_);
  // 4 s becomes 8, 20 becomes 30, 40 stays 40, and 0 stays 0.
  interval_ = std::max(interval_, std::min(interval_ * 2, kMaxIntervalSeconds));
}

double PagePacer::intervalSeconds() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return interval_;
}

}  // namespace tessavo
