#pragma once
// Pause and stop of a generation run: a pause gate the workers pass between steps and a stop
// flag that also aborts the transfers in flight. Everything a worker makes visible (a log line, a
// file, a package row) goes through perform(), so once stop() has returned nothing more appears.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <shared_mutex>

#include "web/CancelToken.h"

namespace tessavo {

class RunControl {
 public:
  RunControl() = default;
  RunControl(const RunControl&) = delete;
  RunControl& operator=(const RunControl&) = delete;

  // A new run: neither paused nor stopped. Only while no worker of an earlier run is alive.
  void reset() {
    std::unique_lock gate(gate_);
    {
      std::lock_guard lock(pauseMutex_);
      paused_ = false;
    }
    stopped_.store(false);
    cancel_.reset();
  }

  // Holds every worker at its next step. No lock stays held while they wait.
  void pause() {
    std::lock_guard lock(pauseMutex_);
    paused_ = true;
  }
  void resume() {
    {
      std::lock_guard lock(pauseMutex_);
      paused_ = false;
    }
    pauseChanged_.notify_all();
  }
  bool paused() const {
    return paused_.load();
  }

  // Ends the run: sets the flag, aborts the transfers in flight, releases paused workers and
  // waits for the visible steps under way (a log append, a file write) to finish. When it
  // returns, no worker makes anything visible any more. Called from inside perform() (a front end
  // that stops from a callback) it sets the flag without waiting for itself.
  void stop() {
    // The flag goes up first: a step that starts from now on sees it and does nothing, so the
    // wait below only covers the steps already under way and cannot be starved by new ones.
    stopped_.store(true);
    cancel_.cancel();
    { std::lock_guard lock(pauseMutex_); }
    pauseChanged_.notify_all();
    if (!insideEffect()) {
      std::unique_lock gate(gate_);  // the steps under way have ended once this is held
    }
  }
  bool stopped() const { return stopped_.load(); }

  // The gate between steps: waits while paused; false once the run is stopped.
  bool proceed() {
    // Checked many times per offer by every worker: while nobody pauses, no lock is taken (a
    // pause that comes just after this look holds the worker at its next step).
    if (!paused_.load()) return !stopped_.load();
    std::unique_lock lock(pauseMutex_);
    pauseChanged_.wait(lock, [this] { return !paused_.load() || stopped_.load(); });
    return !stopped_.load();
  }

  // Runs one visible step unless the run is stopped (after waiting while it is paused); returns
  // whether it ran. Steps do not nest.
  template <typename Effect>
  bool perform(Effect&& effect) {
    if (!proceed()) return false;
    std::shared_lock gate(gate_);
    if (stopped_.load()) return false;
    insideEffect() = true;
    struct Reset {
      ~Reset() { insideEffect() = false; }
    } resetFlag;
    effect();
    return true;
  }

  // Given to every transfer of the run, so stop() aborts them at once.
  CancelToken& cancelToken() { return cancel_; }

 private:
  static bool& insideEffect() {
    thread_local bool inside = false;
    return inside;
  }

  mutable std::mutex pauseMutex_;
  std::condition_variable pauseChanged_;
  std::atomic<bool> paused_{false};  // changed under pauseMutex_, so waiters miss no change
  std::atomic<bool> stopped_{false};
  // Held shared by each visible step and exclusively by stop(): the step either completes before
  // stop() returns or does not happen. Held only for the step itself, never across a wait.
  std::shared_mutex gate_;
  CancelToken cancel_;
};

}  // namespace tessavo
