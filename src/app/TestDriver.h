#pragma once
// Test-only driving of the real program, for tests that must start the window process itself
// (killing it mid-session, for one). Nothing here acts unless its environment variable is set.
namespace tessavo {

class MainWindow;

// TESSAVO_TEST_ADD="MODE ADDRESS" (MODE: single, list or shop): once the window is shown it
// presses "添加到列表" with ADDRESS in that collection mode and, when the list-page readers have
// ended, prints "tessavo: test add ended, N rows" (N: the rows on the list) to stderr. Unset, it
// does nothing; a value it cannot read is said on stderr and ignored.
void startTestAddIfAsked(MainWindow& window);

// With TESSAVO_TEST_ADD set, prints "tessavo: " + `what` to stderr (a window event a test of the
// real program waits for).
void reportForTest(const char* what);

}  // namespace tessavo
