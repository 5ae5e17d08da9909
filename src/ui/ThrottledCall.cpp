#include "ui/ThrottledCall.h"

#include "ui/GuiBridge.h"

namespace tessavo {

ThrottledCall::ThrottledCall(GuiBridge& bridge, std::function<void()> update,
                             std::chrono::milliseconds interval)
    : QObject(&bridge), bridge_(bridge), update_(std::move(update)), interval_(interval) {
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);  // a coarse timer may fire up to 5 % early
  connect(&timer_, &QTimer::timeout, this, [this] { runNow(); });
}

void ThrottledCall::request() {
  // One queued call per update, however many requests come before it runs.
  if (requested_.exchange(true)) return;
  bridge_.postLater([this] { schedule(); });
}

void ThrottledCall::schedule() {
  if (timer_.isActive() || !requested_.load()) return;
  const qint64 since = sinceLast_.isValid() ? sinceLast_.elapsed() : interval_.count();
  if (since >= interval_.count()) {
    runNow();
  } else {
    timer_.start(static_cast<int>(interval_.count() - since));
  }
}

void ThrottledCall::runNow() {
  timer_.stop();
  // Cleared before the update reads the state: a request made while it runs queues the next one.
  requested_.store(false);
  sinceLast_.restart();
  update_();
}

void ThrottledCall::flush() {
  if (pending()) runNow();
}

bool ThrottledCall::pending() const { return requested_.load() || timer_.isActive(); }

}  // namespace tessavo
