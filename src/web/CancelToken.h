#pragma once
// A stop flag shared by the run and every transfer it starts. cancel() sets the flag and wakes each
// transfer that is waiting on the network, so a transfer in flight ends within milliseconds instead
// of at its next progress tick. Every member is safe to call from any thread.
#include <atomic>
#include <mutex>
#include <vector>

namespace tessavo {

class CancelToken {
 public:
  CancelToken() = default;
  CancelToken(const CancelToken&) = delete;
  CancelToken& operator=(const CancelToken&) = delete;

  // Sets the flag and wakes every transfer registered right now. Idempotent.
  void cancel();
  // True once cancel() has been called (until reset()).
  bool cancelled() const { return cancelled_.load(std::memory_order_acquire); }
  // Clears the flag for a new run. Transfers still registered are not touched.
  void reset();

  // For the transfer code: registers a libcurl multi handle (CURLM*) to be woken by cancel().
  // Returns false, registering nothing, when the token is already cancelled. Every successful
  // attach is paired with a detach before the multi handle is destroyed.
  bool attach(void* multiHandle);
  void detach(void* multiHandle);

 private:
  std::atomic<bool> cancelled_{false};
  std::mutex mutex_;
  std::vector<void*> waiting_;
};

}  // namespace tessavo
