#pragma once
// A GUI-thread update that other threads may ask for as often as they like: it runs at most once
// per interval, and reads the latest state itself when it runs, so asking again before it has run
// costs nothing. Five workers finishing offers or five readers adding pages would otherwise queue
// one repaint each, and the event loop would spend its turns on figures nobody could read.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <functional>

namespace tessavo {

class GuiBridge;

class ThrottledCall : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kDefaultInterval{50};

  // Made on the GUI thread, as a child of `bridge`: a request queued through the bridge can then
  // never outlive the call it is for.
  ThrottledCall(GuiBridge& bridge, std::function<void()> update,
                std::chrono::milliseconds interval = kDefaultInterval);

  // Any thread: the update runs on the GUI thread, at once when the last one ran at least an
  // interval ago, otherwise when the interval is over.
  void request();
  // GUI thread: runs the update now, whether asked for or not (a change the user made, which
  // must show at once).
  void runNow();
  // GUI thread: runs the update now if one is waiting (tests, shutdown).
  void flush();
  bool pending() const;

 private:
  void schedule();

  GuiBridge& bridge_;
  std::function<void()> update_;
  std::chrono::milliseconds interval_;
  QTimer timer_;
  QElapsedTimer sinceLast_;
  std::atomic<bool> requested_{false};
};

}  // namespace tessavo
