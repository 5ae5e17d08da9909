#include "web/CancelToken.h"

#include <curl/curl.h>

#include <algorithm>

namespace tessavo {

void CancelToken::cancel() {
  cancelled_.store(true, std::memory_order_release);
  // Under the lock, so a transfer cannot detach and destroy its multi handle while it is woken.
  std::lock_guard<std::mutex> lock(mutex_);
  for (void* multi : waiting_) curl_multi_wakeup(static_cast<CURLM*>(multi));
}

void CancelToken::reset() { cancelled_.store(false, std::memory_order_release); }

bool CancelToken::attach(void* multiHandle) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Checked under the lock: a cancel() that runs after this either sees the handle or already
  // set the flag before we looked.
  if (cancelled_.load(std::memory_order_acquire)) return false;
  waiting_.push_back(multiHandle);
  return true;
}

void CancelToken::detach(void* multiHandle) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = std::find(waiting_.begin(), waiting_.end(), multiHandle);
  if (it != waiting_.end()) waiting_.erase(it);
}

}  // namespace tessavo
