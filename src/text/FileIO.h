#pragma once
// File access with errors as values. Paths are UTF-8.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace tessavo {

// Reads a whole file. On failure returns false and puts a readable reason in `error`.
bool readFileBytes(const std::string& path, std::string& out, std::string& error);

// How a bounded read ended.
enum class ReadStatus { kRead, kFailed, kTooLarge };

// Reads a whole file of at most `maxBytes` bytes. A longer file, or one that never ends (a device
// such as /dev/zero), stops the read at the bound and gives kTooLarge with `out` empty; kFailed
// puts a readable reason in `error`.
ReadStatus readFileBytesAtMost(const std::string& path, size_t maxBytes, std::string& out,
                               std::string& error);

// Writes a whole file so that a failed or killed write never leaves half a file where a good one
// stood: the bytes go into an unnamed file in the same folder (O_TMPFILE), which gets a name only
// once it is complete: the target's own name when there is no file yet, else a temporary one that
// is then renamed over the target. Where the file system has no unnamed
// files, a named temporary "<name>.tmp-XXXXXX" serves instead. Temporaries of the same target
// left behind by a killed process more than a day ago are removed. The file gets `mode` (0600 for
// one that holds secrets); the bytes are never readable under a wider mode on the way. On failure
// returns false with `error`. A target that exists and is neither a regular file nor a folder (a
// device, a FIFO, a socket) is refused and left as it is.
bool writeFileAtomic(const std::string& path, std::string_view bytes, std::string& error,
                     unsigned mode = 0644);

// The same replacement for a file too large to be built in memory first: `source` hands its
// bytes piece by piece to the sink it is given (which returns false once a write failed) and
// returns false, with a reason in `error`, when it could not make them; the old file then stays.
// It may be called again to start over (a file system without unnamed files).
using PieceSink = std::function<bool(std::string_view piece)>;
using PieceSource = std::function<bool(const PieceSink& sink, std::string& error)>;
bool writeFileAtomicStreamed(const std::string& path, const PieceSource& source, std::string& error,
                             unsigned mode = 0644);

// The same replacement without putting the bytes on disk (fsync) first, for many small files such
// as pictures: a killed process never leaves half a file at `path`, and a file already there
// stays whole until the new one takes its place; after a power loss the file may be empty.
// A new file is written straight to its name without a look first; only when the name is
// taken is the file there checked, and one that already holds exactly these bytes is left as it
// is (a picture fetched again costs no write). Leftovers are looked for only when a file is
// replaced: a folder of thousands of new pictures would be read at every write.
// `likelyTaken` (a run into a picture folder an earlier run filled): what stands at `path` is
// looked at first, so a file already holding these bytes costs no unnamed file made and thrown
// away; a new name then costs one look more.
bool writeFileReplacing(const std::string& path, std::string_view bytes, std::string& error,
                        bool likelyTaken = false);

// Creates a folder and its parents; true when it exists afterwards.
bool makeDirectories(const std::string& path, std::string& error);

// An advisory, exclusive lock (flock) on a file, held while a process reads, changes and rewrites
// it. Files are replaced by a rename, so the lock is taken on the file the path names once the
// lock is held: a lock won on a file that was replaced meanwhile is dropped and taken again.
// Released by the destructor or unlock().
class FileLock {
 public:
  FileLock() = default;
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Waits for the lock. With `create`, a missing file is created empty first (createdFile() then
  // tells); without it a missing file is a failure. False with a reason in `error`.
  bool lock(const std::string& path, bool create, std::string& error);
  void unlock();
  bool locked() const { return fd_ >= 0; }
  bool createdFile() const { return created_; }

 private:
  int fd_ = -1;
  bool created_ = false;
};

}  // namespace tessavo
