#include "itemlist/QueueFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "itemlist/ListFile.h"
#include "text/FileIO.h"
#include "text/Text.h"

namespace tessavo {

namespace {

// The most numbered names tried for a damaged file; beyond, something else is wrong.
constexpr int kMaxBadNames = 1000;

std::string errnoReason(int error) { return std::strerror(error); }

// Renames without replacing: false with EEXIST when `to` is taken.
bool renameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: check first. Only this process writes queue files, so the
  // name cannot be taken between the check and the rename.
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace

bool SaveSchedule::changed(Clock::time_point now) {
  if (armed_) return false;
  armed_ = true;
  due_ = now + delay_;
  return true;
}

std::string queueRestoreLogText(const QueueRestore& restore, const std::string& path,
                                const std::string& timeText) {
  switch (restore.status) {
    case QueueRestore::Status::kNoFile:
      return {};
    case QueueRestore::Status::kRestored:
      return timeText + "  已恢复上次的宝贝列表【宝贝数量为" +
             std::to_string(restore.entries.size()) + "】\r\n";
    case QueueRestore::Status::kSetAside:
      return timeText + "  宝贝列表文件无法读取：" + path + "（" + restore.readError +
             "），已改名为 " + restore.badPath + "，宝贝列表从空开始\r\n";
    case QueueRestore::Status::kDamagedKept:
      return timeText + "  宝贝列表文件无法读取：" + path + "（" + restore.readError +
             "），也无法改名（" + restore.moveError + "），本次不保存宝贝列表\r\n";
  }
  return {};
}

bool setAsideDamagedFile(const std::string& path, std::string& badPath, std::string& error) {
  for (int n = 1; n <= kMaxBadNames; ++n) {
    const std::string candidate = path + ".bad" + (n == 1 ? "" : "." + std::to_string(n));
    if (renameNoReplace(path, candidate)) {
      badPath = candidate;
      return true;
    }
    if (errno != EEXIST) {
      error = errnoReason(errno);
      return false;
    }
  }
  error = "too many damaged copies beside it";
  return false;
}

QueueFile::QueueFile(std::string path, Snapshot snapshot, Options options)
    : path_(std::move(path)),
      snapshot_(std::move(snapshot)),
      options_(std::move(options)),
      schedule_(options_.delay) {
  if (!options_.write)
    options_.write = [](const std::string& p, std::string_view lines, std::string& e) {
      return writeListFileFromLines(p, lines, e);
    };
  if (!options_.timeText) options_.timeText = [] { return logTimeNow(); };
}

QueueFile::~QueueFile() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

QueueRestore QueueFile::restore() {
  QueueRestore r;
  struct stat st {};
  if (::lstat(path_.c_str(), &st) != 0 && errno == ENOENT) return r;
  std::string error;
  if (readListFile(path_, r.entries, error)) {
    r.status = QueueRestore::Status::kRestored;
    return r;
  }
  r.readError = error;
  if (setAsideDamagedFile(path_, r.badPath, r.moveError)) {
    r.status = QueueRestore::Status::kSetAside;
  } else {
    r.status = QueueRestore::Status::kDamagedKept;
    std::lock_guard lock(mutex_);
    disabled_ = true;
  }
  return r;
}

void QueueFile::start() {
  std::lock_guard lock(mutex_);
  if (running_ || disabled_) return;
  running_ = true;
  thread_ = std::thread([this] { run(); });
}

void QueueFile::changed() {
  bool armed = false;
  {
    std::lock_guard lock(mutex_);
    if (!running_ || stopping_) return;
    armed = schedule_.changed(SaveSchedule::Clock::now());
  }
  // Only the first change moves the writer's deadline; later ones need not wake it.
  if (armed) wake_.notify_one();
}

void QueueFile::cleared() {
  {
    std::lock_guard lock(mutex_);
    if (!running_ || stopping_) return;
    clearPending_ = true;
  }
  wake_.notify_one();
}

void QueueFile::flush() {
  std::unique_lock lock(mutex_);
  if (!running_ || stopping_) return;
  const uint64_t ticket = ++flushRequested_;
  wake_.notify_one();
  progress_.wait(lock, [&] { return flushDone_ >= ticket; });
}

int QueueFile::savesWritten() const {
  std::lock_guard lock(mutex_);
  return saves_;
}

bool QueueFile::savingEnabled() const {
  std::lock_guard lock(mutex_);
  return !disabled_;
}

void QueueFile::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    const bool clear = clearPending_;
    const bool save = schedule_.armed() && (flushRequested_ > flushDone_ || stopping_ ||
                                            schedule_.isDue(SaveSchedule::Clock::now()));
    if (clear || save) {
      // The copy of the rows is taken after this point, so it holds every change made up to the
      // flush requests counted here; a change from now on arms the next save.
      const uint64_t covered = flushRequested_;
      clearPending_ = false;
      if (save) schedule_.taken();
      lock.unlock();
      if (clear) removeFile();
      if (save) this->save();
      lock.lock();
      if (save) {
        flushDone_ = std::max(flushDone_, covered);
        progress_.notify_all();
      }
      continue;
    }
    // Nothing armed and nothing to remove: the file is up to date.
    flushDone_ = flushRequested_;
    progress_.notify_all();
    if (stopping_) break;
    if (schedule_.armed()) {
      wake_.wait_until(lock, schedule_.due());
    } else {
      wake_.wait(lock);
    }
  }
  running_ = false;
}

void QueueFile::save() {
  const std::string lines = snapshot_();
  // An empty list is no file, as a cleared list is.
  if (lines.empty()) {
    removeFile();
    return;
  }
  std::string error;
  if (!options_.write(path_, lines, error)) {
    logFailure("  宝贝列表保存失败：" + path_ + "（" + error + "）\r\n");
    return;
  }
  failing_ = false;
  std::lock_guard lock(mutex_);
  ++saves_;
}

void QueueFile::removeFile() {
  if (::unlink(path_.c_str()) != 0 && errno != ENOENT) {
    logFailure("  宝贝列表文件删除失败：" + path_ + "（" + errnoReason(errno) + "）\r\n");
    return;
  }
  failing_ = false;
}

void QueueFile::logFailure(const std::string& text) {
  // A full disk would otherwise add a line every two seconds.
  if (failing_) return;
  failing_ = true;
  if (options_.log) options_.log->appendLog(options_.timeText() + text);
}

}  // namespace tessavo
