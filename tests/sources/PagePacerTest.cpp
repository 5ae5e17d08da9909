#include "sources/PagePacer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

#include "FakePaceClock.h"
#include "web/CancelToken.h"

namespace tessavo {
namespace {

using std::chrono::milliseconds;
using test::FakePaceClock;

TEST(PagePacer, OneRequestPerIntervalAndHost) {
  FakePaceClock clock;
  PagePacer pacer(2.0, clock, [] { return 1.0; });
  for (const char* host :
       {"detail.1688.com", "detail.1688.com", "img.alicdn.com", "detail.1688.com"}) {
    ASSERT_TRUE(pacer.wait(host, nullptr));
  }
  // The second page waits 2 s; the description host has a turn of its own at once; the third
  // page comes 2 s after the second.
  EXPECT_EQ(clock.turns(), (std::vector<milliseconds>{milliseconds(0), milliseconds(2000),
                                                      milliseconds(2000), milliseconds(4000)}));
}

TEST(PagePacer, GapsVaryByHalfTheInterval) {
  FakePaceClock clock;
  std::vector<double> factors{0.5, 1.5, 0.2, 9.0, 1.0};  // 0.2 and 9 are held to 0.5 and 1.5
  size_t next = 0;
  PagePacer pacer(2.0, clock, [&] { return factors[next++]; });
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(pacer.wait("h", nullptr));
  EXPECT_EQ(clock.turns(),
            (std::vector<milliseconds>{milliseconds(0), milliseconds(1000), milliseconds(4000),
                                       milliseconds(5000), milliseconds(8000)}));
  // The default jitter stays within the bounds.
  FakePaceClock clock2;
  PagePacer random(2.0, clock2);
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(random.wait("h", nullptr));
  const auto& turns = clock2.turns();
  for (size_t i = 1; i < turns.size(); ++i) {
    EXPECT_GE(turns[i] - turns[i - 1], milliseconds(999));
    EXPECT_LE(turns[i] - turns[i - 1], milliseconds(3001));
  }
}

TEST(PagePacer, VerificationDoublesTheIntervalUpTo30Seconds) {
  FakePaceClock clock;
  PagePacer pacer(2.0, clock, [] { return 1.0; });
  std::vector<double> seen;
  for (int i = 0; i < 6; ++i) {
    pacer.verificationSeen();
    seen.push_back(pacer.intervalSeconds());
  }
  EXPECT_EQ(seen, (std::vector<double>{4, 8, 16, 30, 30, 30}));
  ASSERT_TRUE(pacer.wait("h", nullptr));
  ASSERT_TRUE(pacer.wait("h", nullptr));
  EXPECT_EQ(clock.turns().back(), milliseconds(30000));

  PagePacer slow(45.0, clock);  // a deployment slower than the cap keeps its interval
  slow.verificationSeen();
  EXPECT_EQ(slow.intervalSeconds(), 45.0);
  PagePacer none(0.0, clock);  // no pacing stays none
  none.verificationSeen();
  EXPECT_EQ(none.intervalSeconds(), 0.0);
}

TEST(PagePacer, WorkersShareTheTurns) {
  FakePaceClock clock;
  PagePacer pacer(2.0, clock, [] { return 1.0; });
  std::vector<std::thread> workers;
  for (int w = 0; w < 5; ++w) {
    workers.emplace_back([&] {
      for (int i = 0; i < 8; ++i) pacer.wait("detail.1688.com", nullptr);
    });
  }
  for (auto& t : workers) t.join();
  std::vector<milliseconds> turns = clock.turns();
  std::sort(turns.begin(), turns.end());
  ASSERT_EQ(turns.size(), 40u);
  for (size_t i = 0; i < turns.size(); ++i) EXPECT_EQ(turns[i], milliseconds(2000 * i));
}

TEST(PagePacer, AStopEndsTheWait) {
  CancelToken cancel;
  cancel.cancel();
  FakePaceClock clock;
  PagePacer pacer(2.0, clock);
  EXPECT_FALSE(pacer.wait("h", &cancel));
  // The steady clock's wait gives up at once too, however far the turn.
  EXPECT_FALSE(
      steadyPaceClock().sleepUntil(steadyPaceClock().now() + std::chrono::hours(1), &cancel));
  EXPECT_TRUE(steadyPaceClock().sleepUntil(steadyPaceClock().now(), nullptr));
}

}  // namespace
}  // namespace tessavo
