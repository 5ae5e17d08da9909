#include "app/InstanceGuard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tessavo {
namespace {

constexpr char kShowRequest[] = "show\n";
constexpr char kShowAnswer[] = "ok\n";

}  // namespace

InstanceGuard::InstanceGuard(std::string folder, QObject* parent)
    : QObject(parent), folder_(std::move(folder)) {}

InstanceGuard::~InstanceGuard() {
  if (server_) server_->close();
  // Closing the descriptor releases the lock; the file stays for the next start.
  if (fd_ >= 0) ::close(fd_);
}

QString InstanceGuard::serverName(const std::string& folder) {
  QString canonical = QFileInfo(QString::fromStdString(folder)).canonicalFilePath();
  if (canonical.isEmpty()) canonical = QFileInfo(QString::fromStdString(folder)).absoluteFilePath();
  const QByteArray digest =
      QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
  return QStringLiteral("tessavo-%1-%2").arg(::getuid()).arg(QString::fromLatin1(digest));
}

InstanceGuard::Outcome InstanceGuard::acquire(int answerWaitMs) {
  const std::string path = folder_ + "/" + kInstanceLockName;
  // Not inherited: a browser started from the window must not keep the folder locked after it.
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    error_ = path + ": " + std::strerror(errno);
    return Outcome::kNoLock;
  }
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    const int why = errno;
    ::close(fd_);
    fd_ = -1;
    if (why != EWOULDBLOCK) {
      error_ = path + ": " + std::strerror(why);
      return Outcome::kNoLock;
    }
    return handOver(answerWaitMs);
  }
  // The lock is ours, so a socket of this name is left over from a window that crashed.
  const QString name = serverName(folder_);
  QLocalServer::removeServer(name);
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(name)) {
    // The folder stays guarded by the lock; a second start then says the window is running.
    error_ = server_->errorString().toStdString();
    return Outcome::kFirst;
  }
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* peer = server_->nextPendingConnection()) {
      connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
      connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
        // One short request per connection; anything longer is not ours.
        if (peer->bytesAvailable() > 64) {
          peer->abort();
          return;
        }
        if (!peer->canReadLine()) return;
        if (peer->readLine() == kShowRequest) {
          peer->write(kShowAnswer);
          peer->flush();
          emit showRequested();
        }
        peer->disconnectFromServer();
      });
    }
  });
  return Outcome::kFirst;
}

InstanceGuard::Outcome InstanceGuard::handOver(int answerWaitMs) {
  const QDeadlineTimer deadline(answerWaitMs);
  const QString name = serverName(folder_);
  // The first window may hold the lock a moment before it listens.
  QLocalSocket socket;
  while (true) {
    socket.connectToServer(name);
    if (socket.waitForConnected(static_cast<int>(std::max<qint64>(1, deadline.remainingTime()))))
      break;
    if (deadline.hasExpired()) return Outcome::kUnreachable;
    QThread::msleep(50);
  }
  socket.write(kShowRequest);
  if (!socket.waitForBytesWritten(static_cast<int>(std::max<qint64>(1, deadline.remainingTime()))))
    return Outcome::kUnreachable;
  while (!socket.canReadLine()) {
    if (deadline.hasExpired() ||
        !socket.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime()))))
      return Outcome::kUnreachable;
  }
  return socket.readLine() == kShowAnswer ? Outcome::kHandedOver : Outcome::kUnreachable;
}

}  // namespace tessavo
