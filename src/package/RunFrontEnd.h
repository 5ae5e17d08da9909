#pragma once
// What a generation run shows, implemented by each front end: the GUI hands every call over to
// its own thread, the CLI prints, a test records. Workers call these from their own threads, so
// an implementation must be thread-safe and must not block on the run (no StopRun-and-join from
// inside a call). List changes and the count label reach the front end through the ItemList's
// own ItemListFrontEnd.
#include <string>

#include "text/LogSink.h"

namespace tessavo {

// The controls a run enables and disables ("导出列表" is not among them: a run leaves it alone).
struct RunControlStates {
  bool start = true;       // "生成数据包"
  bool pause = false;      // "暂停" / "继续"
  bool stop = false;       // "停止"
  bool addToList = true;   // "添加到列表"
  bool importList = true;  // "导入列表"
  bool change = true;      // "更改" (the save path)
  bool itemList = true;    // the list view
  bool deleteRows = true;  // "删除"
  bool clearList = true;   // "清空"

  bool operator==(const RunControlStates&) const = default;

  // While a run goes on.
  static RunControlStates running() {
    return {false, true, true, false, false, false, false, false, false};
  }
  // When no run goes on (before the first, after a finished or a stopped one).
  static RunControlStates idle() { return {}; }
};

// The figures of the completion window ("复制完成！").
struct RunSummary {
  int total = 0;
  int success = 0;
  int failure = 0;
  bool packageWritten = false;
  bool verificationStop = false;  // the run was ended early because the site asked for verification
};

// The three labels of the completion window, in order: "下载总数： N", "成功下载： S",
// "下载失败： F".
inline std::string completionTotalText(const RunSummary& s) {
  return "下载总数： " + std::to_string(s.total);
}
inline std::string completionSuccessText(const RunSummary& s) {
  return "成功下载： " + std::to_string(s.success);
}
inline std::string completionFailureText(const RunSummary& s) {
  return "下载失败： " + std::to_string(s.failure);
}

class RunFrontEnd : public LogSink {
 public:
  // appendLog (LogSink): one whole log line, carrying its own CR LF.

  // A message box with an OK button (the start refusals).
  virtual void showMessage(const std::string& /*text*/, const std::string& /*caption*/) {}
  // Enables and disables the run's controls.
  virtual void setRunControls(const RunControlStates& /*states*/) {}
  // The pause button's caption: "暂停" or "继续".
  virtual void setPauseCaption(const std::string& /*caption*/) {}
  // One more item finished (whether it yielded a row or not): `done` of `total`.
  virtual void itemDone(int /*done*/, int /*total*/) {}
  // Opens the completion window, non-modal, at the end of a run that was not stopped.
  virtual void showCompletion(const RunSummary& /*summary*/) {}
  // The run has paused itself (as "暂停" does) because the site kept asking for a verification
  // in place of offers; `guidance` says what the user can do. The front end tells the user, and
  // either lets the run go on ("继续") or finishes it early.
  virtual void verificationRequired(const std::string& /*guidance*/) {}
};

}  // namespace tessavo
