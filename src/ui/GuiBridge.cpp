#include "ui/GuiBridge.h"

#include <QMetaObject>
#include <QThread>

namespace tessavo {

GuiBridge::GuiBridge(QObject* parent) : QObject(parent) {}

bool GuiBridge::onGuiThread() const { return QThread::currentThread() == thread(); }

void GuiBridge::post(std::function<void()> call) {
  if (onGuiThread()) {
    call();
    return;
  }
  postLater(std::move(call));
}

void GuiBridge::postLater(std::function<void()> call) {
  // The only place where another thread's work crosses into the GUI thread: a queued invocation
  // runs `call` from the GUI thread's event loop, and is dropped if the bridge is already gone
  // (the window closing while a worker still reports).
  QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

void GuiBridge::appendLog(const std::string& text) {
  bool schedule = false;
  {
    std::lock_guard lock(logLock_);
    pendingLog_.push_back(text);
    if (!flushQueued_) flushQueued_ = schedule = true;
  }
  // One queued flush per batch, however many lines arrive before it runs.
  if (schedule) postLater([this] { flushLog(); });
}

void GuiBridge::flushLog() {
  std::vector<std::string> batch;
  bool more = false;
  {
    std::lock_guard lock(logLock_);
    if (pendingLog_.size() <= kLogBatchLines) {
      batch.swap(pendingLog_);
      flushQueued_ = false;
    } else {
      // A bounded batch per turn of the event loop: the rest follows in the next queued flush,
      // so painting and clicks get their turn in between.
      const auto cut = pendingLog_.begin() + kLogBatchLines;
      batch.assign(std::make_move_iterator(pendingLog_.begin()), std::make_move_iterator(cut));
      pendingLog_.erase(pendingLog_.begin(), cut);
      more = true;
    }
  }
  if (more) postLater([this] { flushLog(); });
  if (batch.empty()) return;
  QStringList lines;
  lines.reserve(static_cast<int>(batch.size()));
  for (std::string& text : batch) {
    // Each text carries its own line end; the view adds its own between lines.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    lines << QString::fromStdString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  }
  emit logLines(lines);
}

int GuiBridge::pendingLogCount() const {
  std::lock_guard lock(logLock_);
  return static_cast<int>(pendingLog_.size());
}

}  // namespace tessavo
