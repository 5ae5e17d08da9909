#pragma once
// The item list kept on disk while the window runs (queue.txt in the program folder, in the
// list-file format), so that a crash or a power cut loses at most the last two seconds of queued
// offers. A change arms a save; one writer thread takes the rows' lines and replaces the file
// atomically, so the thread that changed the list never waits for the disk.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "itemlist/ItemList.h"
#include "text/LogSink.h"

namespace tessavo {

inline constexpr const char* kQueueFileName = "queue.txt";
// The longest a change waits before it is on disk.
inline constexpr std::chrono::milliseconds kQueueSaveDelay{2000};

// When the next save is due. The first change after a save arms it `delay` later; later changes
// leave it where it is, so a steady stream of changes still saves every `delay` instead of
// waiting for a quiet moment that may never come.
class SaveSchedule {
 public:
  using Clock = std::chrono::steady_clock;
  explicit SaveSchedule(Clock::duration delay) : delay_(delay) {}

  // A change at `now`; returns true when it armed the save (it was not armed before).
  bool changed(Clock::time_point now);
  bool armed() const { return armed_; }
  // The time the armed save is due; meaningless while not armed.
  Clock::time_point due() const { return due_; }
  bool isDue(Clock::time_point now) const { return armed_ && now >= due_; }
  // The save took its copy of the rows: a change from now on arms the next one.
  void taken() { armed_ = false; }

 private:
  Clock::duration delay_;
  Clock::time_point due_{};
  bool armed_ = false;
};

// What start-up found in the queue file.
struct QueueRestore {
  enum class Status {
    kNoFile,       // nothing to restore
    kRestored,     // `entries` are the rows of the file
    kSetAside,     // the file could not be read and was renamed to `badPath`
    kDamagedKept,  // the file could not be read nor renamed; it stays and nothing is saved
  };
  Status status = Status::kNoFile;
  std::vector<ItemEntry> entries;
  std::string readError;  // why the file could not be read (kSetAside, kDamagedKept)
  std::string moveError;  // why it could not be renamed (kDamagedKept)
  std::string badPath;    // kSetAside
};

// The log line of a restore (with its CR LF), after `timeText`; empty for kNoFile.
std::string queueRestoreLogText(const QueueRestore& restore, const std::string& path,
                                const std::string& timeText);

// Renames a damaged file to `path` + ".bad", or ".bad.2", ".bad.3", ... when that name is
// taken: a file set aside earlier is never replaced. False with a reason in `error`.
bool setAsideDamagedFile(const std::string& path, std::string& badPath, std::string& error);

class QueueFile {
 public:
  // The rows as list-file lines (UTF-8, see listFileLines), taken on the writer thread: one
  // text the size of the file, not a copy of every row.
  using Snapshot = std::function<std::string()>;
  // Replaces the whole file with the lines; writeListFileFromLines unless a test puts its own in.
  using Writer =
      std::function<bool(const std::string& path, std::string_view lines, std::string& error)>;

  struct Options {
    std::chrono::steady_clock::duration delay = kQueueSaveDelay;
    Writer write;
    // Failed saves and removals are said here (once until a save succeeds again).
    LogSink* log = nullptr;
    // The log time text; the current local time when empty.
    std::function<std::string()> timeText;
  };

  QueueFile(std::string path, Snapshot snapshot, Options options);
  QueueFile(std::string path, Snapshot snapshot) : QueueFile(std::move(path), snapshot, {}) {}
  // Writes a pending save, then ends the writer thread. The snapshot's source must still be there.
  ~QueueFile();
  QueueFile(const QueueFile&) = delete;
  QueueFile& operator=(const QueueFile&) = delete;

  const std::string& path() const { return path_; }

  // Reads the file; call once, before start(). A file that cannot be read is set aside (see
  // setAsideDamagedFile); when that fails too, saving stays off so the damaged file is never
  // overwritten.
  QueueRestore restore();
  // Starts the writer thread. Changes reported before are not saved: they are the restore's own.
  void start();

  // Any thread: the rows changed. Arms a save (see SaveSchedule).
  void changed();
  // Any thread: the list was cleared. The file is removed at once; a save armed before it takes
  // its copy of the rows after the clear, so it cannot bring the old rows back.
  void cleared();
  // Any thread but the writer: writes an armed save now and returns once the file holds the rows
  // as they were when flush was called (or saving is off).
  void flush();

  // Saves written and files removed so far (for tests and the log).
  int savesWritten() const;
  bool savingEnabled() const;

 private:
  void run();
  void save();
  void removeFile();
  void logFailure(const std::string& text);

  const std::string path_;
  const Snapshot snapshot_;
  Options options_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;      // the writer: something to do
  std::condition_variable progress_;  // flush(): a pass ended
  SaveSchedule schedule_;
  bool running_ = false;
  bool stopping_ = false;
  bool disabled_ = false;
  bool clearPending_ = false;
  uint64_t flushRequested_ = 0;
  uint64_t flushDone_ = 0;
  int saves_ = 0;
  bool failing_ = false;  // writer thread only
  std::thread thread_;
};

}  // namespace tessavo
