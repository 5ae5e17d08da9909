#include "text/FileIO.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/TempDir.h"

namespace tessavo {
namespace {

using test::TempDir;

std::set<std::string> namesIn(const std::string& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec))
    names.insert(e.path().filename().string());
  return names;
}

std::string contents(const std::string& path) {
  std::string bytes, error;
  EXPECT_TRUE(readFileBytes(path, bytes, error)) << path << ": " << error;
  return bytes;
}

TEST(FileIO, BoundedReadStopsAtTheBound) {
  TempDir dir;
  std::string error;
  ASSERT_TRUE(writeFileAtomic(dir.file("ten"), "0123456789", error)) << error;
  const struct {
    std::string path;
    size_t bound;
    ReadStatus status;
  } cases[] = {
      {dir.file("ten"), 10, ReadStatus::kRead},
      {dir.file("ten"), 11, ReadStatus::kRead},
      {dir.file("ten"), 9, ReadStatus::kTooLarge},
      {"/dev/zero", 1 << 20, ReadStatus::kTooLarge},  // never ends
      {"/dev/null", 0, ReadStatus::kRead},
      {dir.file("missing"), 10, ReadStatus::kFailed},
      {dir.path(), 10, ReadStatus::kFailed},  // a folder
  };
  for (const auto& c : cases) {
    std::string out = "stale";
    error.clear();
    EXPECT_EQ(readFileBytesAtMost(c.path, c.bound, out, error), c.status) << c.path << c.bound;
    EXPECT_EQ(out, c.status == ReadStatus::kRead && c.path == dir.file("ten") ? "0123456789" : "")
        << c.path;
    EXPECT_EQ(error.empty(), c.status != ReadStatus::kFailed) << c.path;
  }
}

// A process killed in the middle of a write (here by the file-size limit, whose signal ends it)
// leaves the old file whole and no temporary file beside it, with the sync and without it.
TEST(FileIO, KilledWriteLeavesNothingBehind) {
  const struct {
    const char* name;
    bool (*write)(const std::string&, std::string_view, std::string&);
  } writers[] = {
      {"atomic", [](const std::string& p, std::string_view b,
                    std::string& e) { return writeFileAtomic(p, b, e); }},
      {"replacing", [](const std::string& p, std::string_view b,
                       std::string& e) { return writeFileReplacing(p, b, e); }},
      {"replacing, looked at first",
       [](const std::string& p, std::string_view b, std::string& e) {
         return writeFileReplacing(p, b, e, true);
       }},
  };
  for (const auto& w : writers) {
    SCOPED_TRACE(w.name);
    TempDir dir;
    const std::string path = dir.file("package.csv");
    std::string error;
    ASSERT_TRUE(w.write(path, "old", error)) << error;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      signal(SIGXFSZ, SIG_DFL);
      struct rlimit small {};
      small.rlim_cur = small.rlim_max = 4096;
      setrlimit(RLIMIT_FSIZE, &small);
      std::string e;
      w.write(path, std::string(1 << 20, 'x'), e);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the write was meant to be killed";
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    EXPECT_EQ(contents(path), "old");
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"package.csv"});
  }
}

// Temporaries of the target older than a day are removed by the next write of that target; fresh
// ones (a write in progress elsewhere) and files of other names stay.
TEST(FileIO, OldLeftoversOfTheSameTargetAreRemoved) {
  TempDir dir;
  const auto make = [&](const std::string& name, int ageHours) {
    std::string error;
    ASSERT_TRUE(writeFileAtomic(dir.file(name), "x", error)) << error;
    const auto when = std::filesystem::file_time_type::clock::now() - std::chrono::hours(ageHours);
    std::filesystem::last_write_time(dir.file(name), when);
  };
  make("list.txt.tmp-Ab12Cd", 25);   // ours, old: goes
  make("list.txt.tmp-Zz99zz", 23);   // ours, fresh: stays
  make("list.txt.tmp-Ab12C", 25);    // not six characters
  make("list.txt.tmp-Ab12C_", 25);   // not a mkstemp character
  make("other.txt.tmp-Ab12Cd", 25);  // another target
  make("xlist.txt.tmp-Ab12Cd", 25);  // another target whose name ends the same
  std::filesystem::create_directory(dir.file("list.txt.tmp-Folder"));
  std::filesystem::last_write_time(
      dir.file("list.txt.tmp-Folder"),
      std::filesystem::file_time_type::clock::now() - std::chrono::hours(48));
  std::string error;
  ASSERT_TRUE(writeFileAtomic(dir.file("list.txt"), "new", error)) << error;
  EXPECT_EQ(namesIn(dir.path()),
            (std::set<std::string>{"list.txt", "list.txt.tmp-Zz99zz", "list.txt.tmp-Ab12C",
                                   "list.txt.tmp-Ab12C_", "other.txt.tmp-Ab12Cd",
                                   "xlist.txt.tmp-Ab12Cd", "list.txt.tmp-Folder"}));
  EXPECT_EQ(contents(dir.file("list.txt")), "new");
}

// A picture is 0644 whatever the umask: made so at once when the umask leaves those bits, given
// them after the write when it does not. The umask is read once per process, so the strict case
// runs in a process of its own that sets it before its first write.
TEST(FileIO, PictureModeIsExactUnderAStrictUmask) {
  if (const char* folder = std::getenv("TESSAVO_TEST_STRICT_UMASK_FOLDER")) {
    umask(077);
    std::string error;
    ASSERT_TRUE(writeFileReplacing(std::string(folder) + "/strict.jpg", "x", error)) << error;
    return;
  }
  TempDir dir;
  std::string error;
  ASSERT_TRUE(writeFileReplacing(dir.file("usual.jpg"), "x", error)) << error;
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string filter = "--gtest_filter=FileIO.PictureModeIsExactUnderAStrictUmask";
  const std::string env = "TESSAVO_TEST_STRICT_UMASK_FOLDER=" + dir.path();
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::putenv(const_cast<char*>(env.c_str()));
    const int devNull = ::open("/dev/null", O_WRONLY);
    ::dup2(devNull, 1);
    ::execl(self.c_str(), self.c_str(), filter.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  for (const char* name : {"usual.jpg", "strict.jpg"}) {
    struct stat st {};
    ASSERT_EQ(::stat(dir.file(name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_mode & 0777, 0644u) << name;
  }
}

// A picture goes straight to a free name; a taken one is replaced, unless it already holds the
// very bytes, which are then left as they are (no write, the same file). The same when the caller
// expects the name taken and it is looked at first (a FIFO there must not hold the write up).
TEST(FileIO, ReplacingWritesOnlyWhatChanged) {
  for (const bool lookFirst : {false, true}) {
    SCOPED_TRACE(lookFirst ? "looked at first" : "written first");
    TempDir dir;
    const std::string path = dir.file("p.jpg");
    std::string error;
    ASSERT_TRUE(writeFileReplacing(path, "one", error, lookFirst)) << error;
    EXPECT_EQ(contents(path), "one");
    struct stat first {};
    ASSERT_EQ(::stat(path.c_str(), &first), 0);
    EXPECT_EQ(first.st_mode & 0777, 0644u);
    // Held open, the first file keeps its inode number: a replacement cannot be given it again.
    const int held = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_TRUE(writeFileReplacing(path, "one", error, lookFirst)) << error;
    struct stat same {};
    ASSERT_EQ(::stat(path.c_str(), &same), 0);
    EXPECT_EQ(same.st_ino, first.st_ino);
    for (const std::string bytes : {"two", "one and more", ""}) {
      ASSERT_TRUE(writeFileReplacing(path, bytes, error, lookFirst)) << error;
      EXPECT_EQ(contents(path), bytes);
    }
    struct stat replaced {};
    ASSERT_EQ(::stat(path.c_str(), &replaced), 0);
    EXPECT_NE(replaced.st_ino, first.st_ino);
    ::close(held);
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"p.jpg"});
    // A folder in the way, or a FIFO, is refused and stays.
    ASSERT_TRUE(makeDirectories(dir.file("sub"), error)) << error;
    EXPECT_TRUE(makeDirectories(dir.file("sub"), error)) << "an existing folder is no error";
    EXPECT_FALSE(writeFileReplacing(dir.file("sub"), "x", error, lookFirst));
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0644), 0);
    EXPECT_FALSE(writeFileReplacing(dir.file("fifo"), "x", error, lookFirst));
    EXPECT_EQ(error, "not a regular file");
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"p.jpg", "sub", "fifo"}));
  }
}

TEST(FileIO, WrittenFileIsAnOrdinaryDocument) {
  TempDir dir;
  std::string error;
  const mode_t saved = umask(077);
  const bool written = writeFileAtomic(dir.file("p.csv"), "abc", error);
  umask(saved);
  ASSERT_TRUE(written) << error;
  struct stat st {};
  ASSERT_EQ(stat(dir.file("p.csv").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(contents(dir.file("p.csv")), "abc");
  // Replacing keeps nothing of the old bytes, and a missing folder is an error, not a throw.
  ASSERT_TRUE(writeFileAtomic(dir.file("p.csv"), "", error)) << error;
  EXPECT_EQ(contents(dir.file("p.csv")), "");
  EXPECT_FALSE(writeFileAtomic(dir.file("none/p.csv"), "abc", error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"p.csv"});
}

// Paths the file system refuses are errors as values: a name above the length limit, a symlink
// loop, a file where a folder should be.
TEST(FileIO, HostilePathsAreErrorsNotExceptions) {
  TempDir dir;
  std::filesystem::create_symlink("loop", dir.file("loop"));
  std::string error;
  ASSERT_TRUE(writeFileAtomic(dir.file("file"), "x", error));
  const std::string longName = dir.file(std::string(300, 'a'));
  for (const std::string& path : {longName, dir.file("loop/sub"), dir.file("loop"),
                                  dir.file("file/sub"), longName + "/sub"}) {
    error.clear();
    EXPECT_FALSE(makeDirectories(path, error)) << path;
    EXPECT_FALSE(error.empty()) << path;
    error.clear();
    EXPECT_FALSE(writeFileAtomic(path + "/p.csv", "x", error)) << path;
    EXPECT_FALSE(error.empty()) << path;
    std::string out;
    EXPECT_EQ(readFileBytesAtMost(path, 100, out, error), ReadStatus::kFailed) << path;
  }
}

// A write aimed at something that is not a file (as root, "/dev/null" itself) leaves it standing.
TEST(FileIO, TargetsThatAreNotFilesAreRefusedAndLeftAsTheyAre) {
  TempDir dir;
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0644), 0);
  std::vector<std::string> targets = {dir.file("fifo")};
  // A device node of our own where we may make one (root); the null device's numbers.
  if (::mknod(dir.file("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
    targets.push_back(dir.file("null"));
  }
  for (const std::string& path : targets) {
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0) << path;
    std::string error;
    EXPECT_FALSE(writeFileAtomic(path, "rows", error)) << path;
    EXPECT_EQ(error, "not a regular file") << path;
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0) << path;
    EXPECT_EQ(after.st_ino, before.st_ino) << path;
    EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT) << path;
  }
}

// The lock is held from read to write; a waiter that wins the lock on a file replaced meanwhile
// takes it again on the file that stands there now.
TEST(FileIO, LockWaitsAndFollowsAReplacedFile) {
  TempDir dir;
  const std::string path = dir.file("list.txt");
  std::string error;
  FileLock first;
  ASSERT_TRUE(first.lock(path, true, error)) << error;
  EXPECT_TRUE(first.createdFile());

  std::atomic<bool> secondHeld{false};
  std::string seen;
  std::thread waiter([&] {
    FileLock second;
    std::string e;
    ASSERT_TRUE(second.lock(path, false, e)) << e;
    EXPECT_FALSE(second.createdFile());
    secondHeld = true;
    readFileBytes(path, seen, e);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(secondHeld) << "the second lock did not wait";
  ASSERT_TRUE(writeFileAtomic(path, "written under the first lock", error)) << error;
  first.unlock();
  waiter.join();
  EXPECT_TRUE(secondHeld);
  EXPECT_EQ(seen, "written under the first lock");

  FileLock missing;
  EXPECT_FALSE(missing.lock(dir.file("missing.txt"), false, error));
  EXPECT_FALSE(std::filesystem::exists(dir.file("missing.txt")));
}

}  // namespace
}  // namespace tessavo
