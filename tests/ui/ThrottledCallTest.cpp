// Updates that worker threads ask for: at most one per interval on the GUI thread, never a request
// lost, and none left running after the bridge is gone.
#include "ui/ThrottledCall.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "ui/GuiBridge.h"

namespace tessavo {
namespace {

using namespace std::chrono_literals;

// The bound only says "by now it should have happened": on a loaded machine four threads that
// sleep 1 ms three hundred times each can take many seconds.
bool runLoopUntil(const std::function<bool()>& done, int ms = 120000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return done();
}

TEST(ThrottledCallTest, AFloodFromFourThreadsRunsTheUpdateSpacedAndEndsWithTheLatestState) {
  GuiBridge bridge;
  std::atomic<int> state{0};
  std::vector<int> seen;
  std::vector<qint64> at;
  QElapsedTimer clock;
  clock.start();
  auto* update = new ThrottledCall(bridge, [&] {
    seen.push_back(state.load());
    at.push_back(clock.nsecsElapsed());
  });
  std::atomic<int> finished{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 300; ++i) {
        state.fetch_add(1);
        update->request();
        std::this_thread::sleep_for(1ms);
      }
      ++finished;
    });
  }
  ASSERT_TRUE(runLoopUntil([&] { return finished == 4; }));
  for (std::thread& t : threads) t.join();
  ASSERT_TRUE(runLoopUntil([&] { return !update->pending(); }));
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), 1200);  // the last request is served with the state it left
  const qint64 interval = std::chrono::nanoseconds(ThrottledCall::kDefaultInterval).count();
  for (size_t i = 1; i < at.size(); ++i) {
    EXPECT_GE(at[i] - at[i - 1], interval - 1'000'000) << "runs " << i - 1 << " and " << i;
  }
}

TEST(ThrottledCallTest, RunNowIsImmediateAndARequestAfterItIsStillServed) {
  GuiBridge bridge;
  int state = 0;
  std::vector<int> seen;
  auto* update = new ThrottledCall(bridge, [&] { seen.push_back(state); });
  state = 1;
  update->runNow();
  EXPECT_EQ(seen, std::vector<int>{1});
  // Within the interval of that run: the request waits, and is not swallowed by it.
  state = 2;
  std::thread([&] { update->request(); }).join();
  EXPECT_TRUE(update->pending());
  ASSERT_TRUE(runLoopUntil([&] { return !update->pending(); }));
  EXPECT_EQ(seen, (std::vector<int>{1, 2}));
  // flush() runs a waiting update at once, and nothing when none waits.
  state = 3;
  std::thread([&] { update->request(); }).join();
  update->flush();
  update->flush();
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
}

TEST(ThrottledCallTest, ARequestStillQueuedWhenTheBridgeGoesNeverRuns) {
  int runs = 0;
  {
    GuiBridge bridge;
    auto* update = new ThrottledCall(bridge, [&] { ++runs; });
    update->runNow();
    std::thread([&] { update->request(); }).join();  // queued behind the bridge, timer to come
  }
  QCoreApplication::processEvents();
  std::this_thread::sleep_for(ThrottledCall::kDefaultInterval + 20ms);
  QCoreApplication::processEvents();
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace tessavo
