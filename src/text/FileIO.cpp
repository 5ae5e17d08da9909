#include "text/FileIO.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <random>

namespace tessavo {

namespace {

// What "<name>.tmp-" is followed by: six letters or digits, as mkstemp makes them.
constexpr std::string_view kTempMarker = ".tmp-";
constexpr size_t kTempSuffixLength = 6;
// A temporary of the same target this much older than now belongs to a write that died.
constexpr std::time_t kLeftoverAgeSeconds = 24 * 60 * 60;

std::string errnoText(int code) { return std::strerror(code); }

// The folder part of a path ("." for a bare name) and the name part.
std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool isTempSuffix(std::string_view suffix) {
  if (suffix.size() != kTempSuffixLength) return false;
  for (const char c : suffix) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) return false;
  }
  return true;
}

// Removes "<name>.tmp-XXXXXX" files of this target that are more than a day old: what a process
// killed in the middle of a named-temporary write leaves. Best effort; nothing else is touched.
void removeOldLeftovers(const std::string& path) {
  const std::string prefix = nameOf(path) + std::string(kTempMarker);
  DIR* dir = ::opendir(folderOf(path).c_str());
  if (dir == nullptr) return;
  const std::time_t cutoff = std::time(nullptr) - kLeftoverAgeSeconds;
  const int dirFd = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.size() != prefix.size() + kTempSuffixLength || !name.starts_with(prefix) ||
        !isTempSuffix(name.substr(prefix.size()))) {
      continue;
    }
    struct stat st {};
    if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(st.st_mode) && st.st_mtime < cutoff) ::unlinkat(dirFd, entry->d_name, 0);
  }
  ::closedir(dir);
}

bool writeBytes(int fd, std::string_view bytes, std::string& error) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errnoText(errno);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// A test seam: the crash tests kill the process in the middle of a file write. With
// TESSAVO_TEST_STOP_INSIDE_WRITE set to the end of a path, the first write of a file whose path
// ends so stops the process (SIGSTOP) once half its bytes are in the temporary file, so the test
// can kill it exactly there. Unset, nothing happens; a stopped process goes on with SIGCONT.
bool stopsInsideThisWrite(const std::string& path) {
  static const std::string asked = [] {
    const char* value = std::getenv("TESSAVO_TEST_STOP_INSIDE_WRITE");
    return std::string(value == nullptr ? "" : value);
  }();
  static std::atomic<bool> stopped{false};
  return !asked.empty() && path.ends_with(asked) && !stopped.exchange(true);
}

// Writes the bytes of the file `path` will name.
bool writeAll(int fd, std::string_view bytes, const std::string& path, std::string& error) {
  if (bytes.size() > 1 && stopsInsideThisWrite(path)) {
    const size_t half = bytes.size() / 2;
    if (!writeBytes(fd, bytes.substr(0, half), error)) return false;
    std::raise(SIGSTOP);
    bytes.remove_prefix(half);
  }
  return writeBytes(fd, bytes, error);
}

// What goes into the file being written: puts its bytes into `fd`, false with `error`.
using FileContent = std::function<bool(int fd, std::string& error)>;

// Gives the written file its final mode (temporary files start as 0600), puts it on disk when
// `sync` asks and closes it. On failure the descriptor is closed as well.
bool finishFile(int fd, unsigned mode, bool sync, std::string& error) {
  ::fchmod(fd, static_cast<mode_t>(mode));
  const bool synced = !sync || ::fsync(fd) == 0;
  const int syncErrno = errno;
  const bool closed = ::close(fd) == 0;
  if (!synced || !closed) {
    error = errnoText(synced ? errno : syncErrno);
    return false;
  }
  return true;
}

std::string randomTempName(const std::string& path) {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<size_t> pick(0, sizeof kChars - 2);
  std::string name = path + std::string(kTempMarker);
  for (size_t i = 0; i < kTempSuffixLength; ++i) name += kChars[pick(generator)];
  return name;
}

enum class UnnamedWrite { kWritten, kFailed, kUnsupported };

// The process's umask, read once from /proc (reading it with umask() would change it for a moment
// under the other threads); nothing in the program changes it. -1 when it cannot be read.
int processUmask() {
  static const int mask = [] {
    std::FILE* status = std::fopen("/proc/self/status", "re");
    if (status == nullptr) return -1;
    int found = -1;
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
      unsigned value = 0;
      if (std::strncmp(line, "Umask:", 6) == 0 && std::sscanf(line + 6, "%o", &value) == 1) {
        found = static_cast<int>(value & 0777);
        break;
      }
    }
    std::fclose(status);
    return found;
  }();
  return mask;
}

// Whether linkat may name a descriptor itself (AT_EMPTY_PATH), which spares a path walk through
// /proc on every picture. Allowed to a process with CAP_DAC_READ_SEARCH and, on newer kernels, to
// the opener of an unnamed file; otherwise refused with ENOENT. Cleared once the /proc path has
// worked where the descriptor itself was refused.
std::atomic<bool> emptyPathLinks{true};

// Gives the unnamed file `fd` the name `path`: 0, or -1 with errno.
int linkUnnamed(int fd, const char* procPath, const std::string& path) {
  const bool tryEmptyPath = emptyPathLinks.load(std::memory_order_relaxed);
  if (tryEmptyPath) {
    if (::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return 0;
    if (errno != ENOENT && errno != EPERM && errno != EINVAL) return -1;  // EEXIST: name taken
  }
  const int rc = ::linkat(AT_FDCWD, procPath, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW);
  if (rc == 0 && tryEmptyPath) emptyPathLinks.store(false, std::memory_order_relaxed);
  return rc;
}

// Whether the regular file at `path` holds exactly `bytes`.
bool holdsExactly(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat st {};
  bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              static_cast<uintmax_t>(st.st_size) == bytes.size();
  if (same && !bytes.empty()) {
    std::string held(bytes.size() + 1, '\0');  // one more: a file that grew meanwhile differs
    size_t got = 0;
    for (;;) {
      const ssize_t n = ::read(fd, held.data() + got, held.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
      if (got == held.size()) break;
    }
    same = got == bytes.size() && std::memcmp(held.data(), bytes.data(), bytes.size()) == 0;
  }
  ::close(fd);
  return same;
}

// The write through an unnamed file. kUnsupported when the file system (or a missing /proc)
// gives no unnamed files; nothing is left behind then.
// `bytes`, when known, are what `content` writes: a file that already holds them stays.
UnnamedWrite writeThroughUnnamedFile(const std::string& path, const FileContent& content,
                                     unsigned mode, bool sync, std::string& error,
                                     const std::string_view* bytes = nullptr) {
  // A quick write (a picture) is made with its final mode when the umask takes none of its bits,
  // which spares a chmod per picture. Otherwise, and for a durable write whatever the umask is by
  // then, the file is made private and given its mode once written: a file meant for the owner
  // alone is never readable by others, not even for a moment.
  const int mask = sync ? -1 : processUmask();
  const bool madeWithMode = mask >= 0 && (mode & static_cast<unsigned>(mask)) == 0;
  const int fd = ::open(folderOf(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC,
                        madeWithMode ? static_cast<mode_t>(mode) : 0600);
  if (fd < 0) return UnnamedWrite::kUnsupported;
  if (!content(fd, error)) {
    ::close(fd);
    return UnnamedWrite::kFailed;
  }
  if (!madeWithMode) ::fchmod(fd, static_cast<mode_t>(mode));
  if (sync && ::fsync(fd) != 0) {
    error = errnoText(errno);
    ::close(fd);
    return UnnamedWrite::kFailed;
  }
  char procPath[64];
  std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", fd);
  // A new file gets its name in one step: nothing at all is left if the process dies.
  if (linkUnnamed(fd, procPath, path) == 0) {
    ::close(fd);
    return UnnamedWrite::kWritten;
  }
  if (!sync && errno == EEXIST) {
    // The name is taken. Written without a look first, as nearly every picture is new: what
    // stands there is checked now. Only a regular file is replaced, and one that already holds
    // these very bytes (a picture fetched again) is left as it is.
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode) &&
        !S_ISDIR(existing.st_mode)) {
      ::close(fd);
      error = "not a regular file";
      return UnnamedWrite::kFailed;
    }
    if (bytes != nullptr && holdsExactly(path, *bytes)) {
      ::close(fd);
      return UnnamedWrite::kWritten;
    }
    removeOldLeftovers(path);
  }
  // Otherwise the complete file gets a temporary name beside the target (linkat cannot replace a
  // file), then takes the target's place in one step.
  std::string temp;
  bool linked = false;
  for (int attempt = 0; attempt < 100 && !linked; ++attempt) {
    temp = randomTempName(path);
    if (linkUnnamed(fd, procPath, temp) == 0) {
      linked = true;
    } else if (errno != EEXIST) {
      break;
    }
  }
  ::close(fd);
  if (!linked) return UnnamedWrite::kUnsupported;
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    error = errnoText(errno);
    ::unlink(temp.c_str());
    return UnnamedWrite::kFailed;
  }
  return UnnamedWrite::kWritten;
}

bool writeThroughNamedFile(const std::string& path, const FileContent& content, unsigned mode,
                           bool sync, std::string& error) {
  std::string temp = path + std::string(kTempMarker) + "XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    error = errnoText(errno);
    return false;
  }
  if (!content(fd, error)) {
    ::close(fd);
    ::unlink(temp.c_str());
    return false;
  }
  if (!finishFile(fd, mode, sync, error)) {
    ::unlink(temp.c_str());
    return false;
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    error = errnoText(errno);
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace

bool readFileBytes(const std::string& path, std::string& out, std::string& error) {
  out.clear();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    error = std::strerror(errno);
    return false;
  }
  char buffer[65536];
  for (;;) {
    const size_t n = std::fread(buffer, 1, sizeof buffer, f);
    out.append(buffer, n);
    if (n < sizeof buffer) break;
  }
  const bool failed = std::ferror(f) != 0;
  const int savedErrno = errno;
  std::fclose(f);
  if (failed) {
    error = std::strerror(savedErrno);
    out.clear();
    return false;
  }
  return true;
}

ReadStatus readFileBytesAtMost(const std::string& path, size_t maxBytes, std::string& out,
                               std::string& error) {
  out.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = errnoText(errno);
    return ReadStatus::kFailed;
  }
  // A file known to be too large is refused without reading it; a device or a file that grows
  // meets the bound while being read.
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<uintmax_t>(st.st_size) > maxBytes) {
    ::close(fd);
    return ReadStatus::kTooLarge;
  }
  // Read into place at once: growing the text by doubling would need twice the file for a moment.
  if (S_ISREG(st.st_mode) && st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errnoText(errno);
      ::close(fd);
      out.clear();
      return ReadStatus::kFailed;
    }
    if (n == 0) break;
    if (out.size() + static_cast<size_t>(n) > maxBytes) {
      ::close(fd);
      out.clear();
      out.shrink_to_fit();
      return ReadStatus::kTooLarge;
    }
    out.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return ReadStatus::kRead;
}

namespace {

// `durable`: the bytes are put on disk before the rename, and the leftovers of killed writes of
// the same target are removed.
bool replaceFile(const std::string& path, const FileContent& content, unsigned mode, bool durable,
                 std::string& error, const std::string_view* bytes = nullptr) {
  // A quick write goes straight to the name; what stands there is looked at only when the name
  // is taken (see writeThroughUnnamedFile).
  if (!durable) {
    switch (writeThroughUnnamedFile(path, content, mode, false, error, bytes)) {
      case UnnamedWrite::kWritten:
        return true;
      case UnnamedWrite::kFailed:
        return false;
      case UnnamedWrite::kUnsupported:
        break;
    }
  }
  // The rename would put a regular file in place of a device, a FIFO or a socket: as root, a list
  // or package path of "/dev/null" would replace the system's /dev/null.
  struct stat existing {};
  const bool exists = ::stat(path.c_str(), &existing) == 0;
  if (exists && !S_ISREG(existing.st_mode) && !S_ISDIR(existing.st_mode)) {
    error = "not a regular file";
    return false;
  }
  // Only a replacement goes through a temporary name, so only then can one be left over; a
  // quick write of a new file does not read its folder.
  if (durable || exists) removeOldLeftovers(path);
  if (durable) {
    switch (writeThroughUnnamedFile(path, content, mode, true, error)) {
      case UnnamedWrite::kWritten:
        return true;
      case UnnamedWrite::kFailed:
        return false;
      case UnnamedWrite::kUnsupported:
        break;
    }
  }
  return writeThroughNamedFile(path, content, mode, durable, error);
}

FileContent contentOf(const std::string& path, std::string_view bytes) {
  return [&path, bytes](int fd, std::string& error) { return writeAll(fd, bytes, path, error); };
}

}  // namespace

bool writeFileAtomic(const std::string& path, std::string_view bytes, std::string& error,
                     unsigned mode) {
  return replaceFile(path, contentOf(path, bytes), mode, true, error);
}

bool writeFileAtomicStreamed(const std::string& path, const PieceSource& source, std::string& error,
                             unsigned mode) {
  const FileContent content = [&source, &path](int fd, std::string& writeError) {
    bool written = true;
    const bool produced = source(
        [&](std::string_view piece) {
          written = written && writeAll(fd, piece, path, writeError);
          return written;
        },
        writeError);
    return produced && written;
  };
  return replaceFile(path, content, mode, true, error);
}

bool writeFileReplacing(const std::string& path, std::string_view bytes, std::string& error,
                        bool likelyTaken) {
  if (likelyTaken) {
    // Only a regular file is opened: opening a FIFO would wait for a writer.
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0) {
      if (!S_ISREG(existing.st_mode) && !S_ISDIR(existing.st_mode)) {
        error = "not a regular file";
        return false;
      }
      if (S_ISREG(existing.st_mode) && holdsExactly(path, bytes)) return true;
      // Looked at already: a taken name is replaced without a second comparison.
      return replaceFile(path, contentOf(path, bytes), 0644, false, error);
    }
  }
  return replaceFile(path, contentOf(path, bytes), 0644, false, error, &bytes);
}

bool makeDirectories(const std::string& path, std::string& error) {
  // Nearly always the parent is there (an offer's folder in the run's picture folder): one
  // mkdir, and one look when the folder exists already.
  if (::mkdir(path.c_str(), 0777) == 0) return true;
  if (errno == EEXIST) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  }
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  std::error_code statusError;
  if (std::filesystem::is_directory(path, statusError)) return true;
  if (ec) {
    error = ec.message();
  } else if (statusError) {
    error = statusError.message();
  } else {
    error = "not a folder";
  }
  return false;
}

FileLock::~FileLock() { unlock(); }

void FileLock::unlock() {
  if (fd_ >= 0) ::close(fd_);  // closing the last descriptor releases the flock
  fd_ = -1;
  created_ = false;
}

bool FileLock::lock(const std::string& path, bool create, std::string& error) {
  unlock();
  // A writer replaces the file by a rename while we wait; then the lock we won is on a file the
  // path no longer names, and we go again. Bounded, so a path that never settles is an error.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    bool made = false;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0 && errno == ENOENT && create) {
      fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd < 0 && errno == EEXIST) continue;
      made = fd >= 0;
    }
    if (fd < 0) {
      error = errnoText(errno);
      return false;
    }
    while (::flock(fd, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      error = errnoText(errno);
      ::close(fd);
      return false;
    }
    struct stat held {};
    struct stat named {};
    if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      fd_ = fd;
      created_ = made;
      return true;
    }
    ::close(fd);
  }
  error = "the file kept changing while waiting for its lock";
  return false;
}

}  // namespace tessavo
