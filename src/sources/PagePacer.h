#pragma once
// Pacing of page requests. Offer pages and description addresses go out at most one per interval
// to one host, across every worker of a run, each gap drawn at random between half and one and a
// half times the interval, so the requests do not keep the beat of a machine. After the site asks
// for a verification the interval doubles for the rest of the run, up to 30 s. Pictures are not
// paced.
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>

namespace tessavo {

class CancelToken;

// The time the pacer reads and waits on: the steady clock, or a test's own.
class PaceClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~PaceClock() = default;
  virtual TimePoint now() = 0;
  // Waits until `when`. False when `cancel` (may be null) was set before the time came.
  virtual bool sleepUntil(TimePoint when, CancelToken* cancel) = 0;
};

// The steady clock; its waits notice a cancel within a few tens of milliseconds.
PaceClock& steadyPaceClock();

class PagePacer {
 public:
  static constexpr double kMaxIntervalSeconds = 30.0;

  // `jitter` gives the factor of each gap (0.5 to 1.5); by default a random one.
  explicit PagePacer(double intervalSeconds, PaceClock& clock = steadyPaceClock(),
                     std::function<double()> jitter = {});
  PagePacer(const PagePacer&) = delete;
  PagePacer& operator=(const PagePacer&) = delete;

  // Takes the next turn for `host` and waits for it. False when cancelled while waiting.
  bool wait(const std::string& host, CancelToken* cancel);

  // The site served a verification page: doubles the interval, up to 30 s (an interval set
  // above that stays as it is).
  void verificationSeen();

  double intervalSeconds() const;

 private:
  double gapFactor();  // under mutex_

  PaceClock& clock_;
  std::function<double()> jitter_;
  mutable std::mutex mutex_;
  double interval_;
  std::map<std::string, PaceClock::TimePoint> next_;  // the earliest time of each host's next turn
  std::mt19937 random_;
};

}  // namespace tessavo
