#pragma once
// The one door from worker threads into the GUI. Discovery readers and generation workers report
// through the core's front-end interfaces on their own threads; widgets may only be touched on the
// GUI thread. post() carries a call over, and the log is gathered here so that a flood of lines
// costs the event loop one append per batch rather than one per line.
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "text/LogSink.h"

namespace tessavo {

class GuiBridge : public QObject, public LogSink {
  Q_OBJECT

 public:
  explicit GuiBridge(QObject* parent = nullptr);

  // Runs `call` on the GUI thread: at once when already there, otherwise queued. Calls from one
  // thread run in the order they were posted.
  void post(std::function<void()> call);
  // Queues `call` even on the GUI thread: for what must not run inside the caller's own step
  // (a message box from within a core call).
  void postLater(std::function<void()> call);
  bool onGuiThread() const;

  // Any thread. One call is one whole text (with its CR LF); it reaches logLines whole.
  void appendLog(const std::string& text) override;
  // The most lines one flush hands over; more wait for the next turn of the event loop.
  static constexpr size_t kLogBatchLines = 100;
  // Hands the next batch of waiting lines over (GUI thread).
  void flushLog();
  // Hands every waiting line over now (GUI thread; tests and shutdown).
  void flushAllLog() {
    while (pendingLogCount() > 0) flushLog();
  }
  // Texts waiting for the next batch.
  int pendingLogCount() const;

 signals:
  // A batch of whole log lines, oldest first, each without its line end.
  void logLines(const QStringList& lines);

 private:
  mutable std::mutex logLock_;
  std::vector<std::string> pendingLog_;
  bool flushQueued_ = false;
};

}  // namespace tessavo
