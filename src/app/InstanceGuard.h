#pragma once
// One window per program folder. Two windows on one folder would each rewrite its queue.txt and
// options, and the one that ends last would drop what the other added. The first window holds
// an flock on a file in the folder for as long as it runs, and listens on a local socket named
// after the folder; a second start finds the lock taken, asks the first to come to the front
// through the socket, and ends. The command line takes no part in this: it may run beside a
// window, as the list files' own locks allow.
#include <QObject>
#include <QString>
#include <string>

class QLocalServer;

namespace tessavo {

inline constexpr const char* kInstanceLockName = "tessavo.lock";
inline constexpr const char* kAlreadyRunningMessage = "Tessavo 已在运行（同一程序目录）";

class InstanceGuard : public QObject {
  Q_OBJECT

 public:
  enum class Outcome {
    kFirst,        // the lock is ours: this process is the folder's window
    kHandedOver,   // another window holds the folder and was asked to come to the front
    kUnreachable,  // another window holds the folder but did not answer
    kNoLock,       // the lock file could not be made (a read-only folder): no guard at all
  };

  explicit InstanceGuard(std::string folder, QObject* parent = nullptr);
  ~InstanceGuard() override;
  InstanceGuard(const InstanceGuard&) = delete;
  InstanceGuard& operator=(const InstanceGuard&) = delete;

  // Takes the lock, or hands over to the window that has it. `answerWaitMs` bounds how long a
  // second start waits for the first one to answer.
  Outcome acquire(int answerWaitMs = 5000);
  // Why the lock file could not be made (kNoLock).
  const std::string& error() const { return error_; }

  // The socket name of a folder: the same for every spelling of the same folder, distinct for
  // each user.
  static QString serverName(const std::string& folder);

 signals:
  // A second start on this folder asked for the window.
  void showRequested();

 private:
  Outcome handOver(int answerWaitMs);

  std::string folder_;
  std::string error_;
  int fd_ = -1;
  QLocalServer* server_ = nullptr;
};

}  // namespace tessavo
