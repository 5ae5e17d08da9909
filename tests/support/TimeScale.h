#pragma once
// How much longer a test may wait in a sanitizer build.
//
// Under ASan or TSan every process of a test (the test itself, tessavo-cli, tessavo-sandbox) runs
// several times slower, and more so on a shared machine. A wait whose bound only says "this should
// have happened by now" is multiplied by kTimeScale there, so the plain build keeps its tight
// bounds and the sanitizer builds do not fail on time alone:
//
//   for (int i = 0; i < 200 * test::kTimeScale; ++i) { ...; sleep_for(20ms); }
//   args.push_back("timeoutSeconds=" + std::to_string(1 * test::kTimeScale));
//
// A bound that is itself the point of a test (that a stop ends a run within seconds, say) is not
// scaled: that would make it say nothing in the very builds that run slowest.
#include <chrono>

namespace tessavo::test {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TESSAVO_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TESSAVO_TEST_SANITIZED 1
#endif
#endif

#ifdef TESSAVO_TEST_SANITIZED
inline constexpr int kTimeScale = 10;
#else
inline constexpr int kTimeScale = 1;
#endif

// `d` stretched by kTimeScale.
template <class Rep, class Period>
constexpr std::chrono::duration<Rep, Period> scaled(std::chrono::duration<Rep, Period> d) {
  return d * kTimeScale;
}

}  // namespace tessavo::test
