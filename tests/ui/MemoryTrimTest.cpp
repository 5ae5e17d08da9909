#include "app/MemoryTrim.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tessavo {
namespace {

using namespace std::chrono_literals;

// Counts the trims and the threads they ran on.
struct TrimProbe {
  std::mutex mutex;
  std::condition_variable changed;
  int calls = 0;
  std::thread::id lastThread;

  std::function<void()> callback() {
    return [this] {
      std::lock_guard<std::mutex> lock(mutex);
      ++calls;
      lastThread = std::this_thread::get_id();
      changed.notify_all();
    };
  }
  void waitFor(int n) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return calls >= n; });
  }
  int count() {
    std::lock_guard<std::mutex> lock(mutex);
    return calls;
  }
};

TEST(MemoryTrimTest, TrimsRepeatedlyOffTheCallingThreadAndNotAfterStop) {
  TrimProbe probe;
  MemoryTrim trim(1ms, probe.callback());
  EXPECT_FALSE(trim.running());
  trim.start();
  trim.start();  // no second thread
  EXPECT_TRUE(trim.running());
  probe.waitFor(3);
  trim.stop();
  EXPECT_FALSE(trim.running());
  EXPECT_NE(probe.lastThread, std::this_thread::get_id());
  const int afterStop = probe.count();
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(probe.count(), afterStop);

  trim.start();  // stoppable and startable again
  probe.waitFor(afterStop + 1);
  trim.stop();
}

TEST(MemoryTrimTest, StopDoesNotWaitOutTheInterval) {
  TrimProbe probe;
  // With the real three-second interval a stop that waited for the next tick would still end;
  // an hour makes such a fault hang the test instead of passing.
  MemoryTrim trim(1h, probe.callback());
  trim.start();
  trim.stop();
  EXPECT_EQ(probe.count(), 0);
}

TEST(MemoryTrimTest, DestructorStopsARunningTrim) {
  TrimProbe probe;
  {
    MemoryTrim trim(1ms, probe.callback());
    trim.start();
    probe.waitFor(1);
  }
  const int calls = probe.count();
  std::this_thread::sleep_for(10ms);
  EXPECT_EQ(probe.count(), calls);
}

TEST(MemoryTrimTest, RealTrimRunsWithTheDefaultCall) {
  MemoryTrim trim(1ms);
  trim.start();
  std::this_thread::sleep_for(5ms);
  trim.stop();
}

}  // namespace
}  // namespace tessavo
