// The list file between tessavo-cli commands: shared by add and generate running at once, kept byte
// for byte where no row was taken out, bounded in size, and every hostile path ends in a message,
// never in a crash.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Catalogue.h"
#include "itemlist/ListFile.h"
#include "support/RunCli.h"
#include "support/Sandbox.h"
#include "support/TempDir.h"
#include "support/TimeScale.h"
#include "text/Codepage.h"
#include "text/FileIO.h"

namespace tessavo {
namespace {

constexpr std::uint64_t kSeed = 7;

using test::CliResult;
using test::runCli;

std::string fileBytes(const std::string& path) {
  std::string bytes, error;
  EXPECT_TRUE(readFileBytes(path, bytes, error)) << path << ": " << error;
  return bytes;
}

void putFile(const std::string& path, const std::string& bytes) {
  std::string error;
  ASSERT_TRUE(writeFileAtomic(path, bytes, error)) << error;
}

// Whether the process waits for a flock: /proc/locks lists a blocked request with "->".
bool waitsForFileLock(pid_t pid) {
  std::string locks, error;
  readFileBytes("/proc/locks", locks, error);
  const std::string pidText = " " + std::to_string(pid) + " ";
  size_t pos = 0;
  while (pos < locks.size()) {
    size_t end = locks.find('\n', pos);
    if (end == std::string::npos) end = locks.size();
    const std::string line = locks.substr(pos, end - pos);
    if (line.find("-> FLOCK") != std::string::npos && line.find(pidText) != std::string::npos)
      return true;
    pos = end + 1;
  }
  return false;
}

// The process ended by itself: not by a signal (an escaped exception aborts).
void expectNoCrash(const CliResult& r, const std::string& what) {
  EXPECT_LT(r.status, 128) << what << "\n" << r.err;
  EXPECT_EQ(r.err.find("terminate called"), std::string::npos) << what << "\n" << r.err;
}

class ListFileCli : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sandbox.ok()) << sandbox.error(); }

  std::vector<std::string> common() const {
    return {"--home", dir.path(),
            "--set",  "proxy=" + sandbox.proxy(),
            "--set",  "makerServiceBase=http://" + std::string(sandbox::kMakerHost),
            "--set",  "rotation=3"};
  }
  CliResult add(const std::string& address, const std::string& list,
                const std::function<void(pid_t)>& whileRunning = {}) {
    std::vector<std::string> args = common();
    for (const std::string& a : {std::string("add"), std::string("--mode"), std::string("single"),
                                 address, std::string("--list"), list}) {
      args.push_back(a);
    }
    return runCli(args, dir.path(), whileRunning);
  }
  CliResult generate(const std::string& list, const std::string& out,
                     const std::vector<std::string>& extra = {},
                     const std::function<void(pid_t)>& whileRunning = {}) {
    std::vector<std::string> args = common();
    for (const std::string& a :
         {std::string("generate"), std::string("--list"), list, std::string("--out"), out}) {
      args.push_back(a);
    }
    args.insert(args.end(), extra.begin(), extra.end());
    return runCli(args, dir.path(), whileRunning);
  }
  const sandbox::Offer& knownOffer(size_t n = 0) const {
    for (const auto& o : catalogue.offers) {
      if (o.apiKnown && n-- == 0) return o;
    }
    return catalogue.offers.front();
  }
  std::string lineOf(const sandbox::Offer& o) const {
    return utf8ToGbk(formatListLines({{o.listTitle, o.listPrice, o.pageAddress(), o.id}}));
  }

  sandbox::Catalogue catalogue = sandbox::Catalogue::generate(kSeed);
  test::Sandbox sandbox{
      {"--seed", std::to_string(kSeed), "--latency-ms", "100", "--fault-scope", "api,pictures"}};
  test::TempDir dir;
};

// A run takes out of the file, as it stands at its end, exactly the rows it removed: the collected
// offers, the row without id and the duplicates. Lines added meanwhile, lines of no row, bytes that
// are not GBK and the offers that failed stay as they were.
TEST_F(ListFileCli, GenerateKeepsWhatItDidNotTakeOut) {
  const std::string list = dir.file("list.txt");
  std::string collected, kept;
  for (size_t i = 0; i < 5; ++i) collected += lineOf(knownOffer(i));
  kept += utf8ToGbk("这一行不是宝贝\r\n");
  const std::string odd = "\xFF\xFF odd bytes||999999999||1.00||http://x/odd\r\n";
  kept += odd;
  // The second of two equal rows is dropped by the run: of a failed offer one line stays, of a
  // collected one none.
  const std::string dropped =
      odd + lineOf(knownOffer(0)) + utf8ToGbk("无ID的宝贝||||1.00||http://x/noid\r\n");
  std::string later;
  for (size_t i = 5; i < 10; ++i) later += lineOf(knownOffer(i));
  putFile(list, collected + kept + dropped + later + "\r\n");

  const std::string added = utf8ToGbk("运行中加入||424242||2.00||http://x/new\r\n");
  bool addedDuringRun = false;
  const CliResult r = generate(list, dir.file("p.csv"), {}, [&](pid_t) {
    for (int i = 0; i < 500 * test::kTimeScale; ++i) {
      std::string err, error;
      readFileBytes(dir.file("cli.err"), err, error);
      if (err.find("开始下载 第：") != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::string error;
    FileLock lock;
    ASSERT_TRUE(lock.lock(list, false, error)) << error;
    putFile(list, fileBytes(list) + added);
    addedDuringRun = !std::filesystem::exists(dir.file("p.csv"));
  });
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "下载总数： 11\n成功下载： 10\n下载失败： 1\n") << r.err;
  EXPECT_TRUE(addedDuringRun) << "the run ended before the row was added";
  EXPECT_EQ(fileBytes(list), kept + "\r\n" + added);
}

// add holds the lock from its read to its write: it waits while another process holds it, then
// appends to the file that stands there by then.
TEST_F(ListFileCli, AddWaitsForTheListLock) {
  const std::string list = dir.file("list.txt");
  const std::string first = utf8ToGbk("已有||1||1.00||http://x/1\r\n");
  putFile(list, first);
  const std::string other = utf8ToGbk("别处加入||2||2.00||http://x/2\r\n");
  std::string error;
  auto held = std::make_unique<FileLock>();
  ASSERT_TRUE(held->lock(list, false, error)) << error;
  bool waited = false;
  const sandbox::Offer& o = knownOffer();
  const CliResult r = add(o.pageAddress(), list, [&](pid_t pid) {
    for (int i = 0; i < 1000 * test::kTimeScale && !waited; ++i) {
      waited = waitsForFileLock(pid);
      if (!waited) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Replaced under our lock, as another add or a generation run would.
    putFile(list, fileBytes(list) + other);
    held.reset();
  });
  EXPECT_TRUE(waited) << "add did not wait for the lock";
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(
      fileBytes(list),
      first + other + utf8ToGbk(o.pageTitle + "||" + o.id + "||||" + o.pageAddress() + "\r\n"));
}

TEST_F(ListFileCli, AddTrimsWhiteSpaceAroundTheAddress) {
  const sandbox::Offer& o = knownOffer();
  const std::string list = dir.file("list.txt");
  const std::string paddings[][2] = {
      {"  ", "\r\n"}, {"\t", "\t"}, {"\r\n", " "}, {"\u3000 \t", "\n\u3000"}};
  std::string want;
  for (const auto& p : paddings) {
    const CliResult r = add(p[0] + o.pageAddress() + p[1], list);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "1\n");
    want += o.pageTitle + "||" + o.id + "||||" + o.pageAddress() + "\r\n";
  }
  EXPECT_EQ(gbkToUtf8(fileBytes(list)), want);
}

TEST_F(ListFileCli, OversizedListIsRefused) {
  const std::string big = dir.file("big.txt");
  putFile(big, "T||1||P||U\r\n");
  std::filesystem::resize_file(big, kMaxListFileBytes + 1);
  for (const std::string& path : {big, std::string("/dev/zero")}) {
    const CliResult g = generate(path, dir.file("p.csv"));
    EXPECT_EQ(g.status, 2) << path;
    EXPECT_NE(g.err.find("宝贝列表文件过大：" + path), std::string::npos) << g.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("p.csv")));
    const CliResult a = add(knownOffer().pageAddress(), path);
    EXPECT_EQ(a.status, 1) << path;
    EXPECT_NE(a.err.find("宝贝列表文件过大：" + path), std::string::npos) << a.err;
  }
  EXPECT_EQ(std::filesystem::file_size(big), kMaxListFileBytes + 1);
}

// Past the file-size limit the write fails with its reason, the old list stays whole and no
// temporary file is left beside it.
TEST_F(ListFileCli, FileSizeLimitIsAWriteError) {
  const std::string list = dir.file("list.txt");
  std::string rows;
  for (size_t i = 0; i < 40; ++i) rows += lineOf(knownOffer(i));
  putFile(list, rows);
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  ASSERT_EQ(signal(SIGXFSZ, SIG_DFL), SIG_DFL) << "an ignored SIGXFSZ would reach the child";
  struct rlimit small = saved;
  small.rlim_cur = rows.size() + 16;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const CliResult r = add(knownOffer(40).pageAddress(), list);
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("无法写入宝贝列表文件：" + list), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(std::strerror(EFBIG)), std::string::npos) << r.err;
  EXPECT_EQ(fileBytes(list), rows);
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"list.txt", "cli.out", "cli.err"}));
}

// Paths the file system refuses (a name above its length limit, a symlink loop) end each command
// with a message and an exit status, never with an escaped exception.
TEST_F(ListFileCli, HostilePathsEndInAMessageNotACrash) {
  std::filesystem::create_symlink("loop", dir.file("loop"));
  const std::string longName = dir.file(std::string(300, 'a'));
  const std::string list = dir.file("list.txt");
  putFile(list, lineOf(knownOffer()));
  const std::string keep = "--keep-list";
  for (const std::string& bad : {longName, dir.file("loop"), dir.file("loop/list.txt")}) {
    const CliResult g = generate(bad, dir.file("p.csv"));
    expectNoCrash(g, "generate --list " + bad);
    EXPECT_EQ(g.status, 2);
    const CliResult a = add(knownOffer().pageAddress(), bad);
    expectNoCrash(a, "add --list " + bad);
    EXPECT_EQ(a.status, 1);
  }
  for (const std::string& out : {longName + ".csv", dir.file("loop/p.csv"), longName + "/p.csv",
                                 dir.file("p" + std::string(300, 'b') + ".csv")}) {
    expectNoCrash(generate(list, out, {keep}), "generate --out " + out);
  }
  std::vector<std::string> args = {"--home", dir.file("loop"),           "add",    "--mode",
                                   "single", knownOffer().pageAddress(), "--list", list};
  expectNoCrash(runCli(args, dir.path()), "--home loop");
  EXPECT_EQ(fileBytes(list), lineOf(knownOffer()));
}

// add never grows a list past the bound every command reads: the list stays as it was.
TEST_F(ListFileCli, AddStopsAtTheBoundAndLeavesTheListAsItWas) {
  const std::string list = dir.file("list.txt");
  putFile(list, lineOf(knownOffer()));
  std::filesystem::resize_file(list, kMaxListFileBytes - 20);
  // Every rewrite replaces the file: the same file, unchanged in size and time, was left alone.
  struct stat before {};
  ASSERT_EQ(::stat(list.c_str(), &before), 0);
  const CliResult r = add(knownOffer(1).pageAddress(), list);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find(listFileWouldGrowTooLargeText(list)), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("64 MiB"), std::string::npos) << r.err;
  struct stat after {};
  ASSERT_EQ(::stat(list.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_size, before.st_size);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

// A list an editor saved as UTF-8 is read as UTF-8 by generate and added to in UTF-8 by add.
TEST_F(ListFileCli, Utf8ListsAreReadAndAddedToInUtf8) {
  const std::string bom(kUtf8Bom);
  const auto utf8Line = [](const sandbox::Offer& o) {
    return formatListLines({{o.listTitle, o.listPrice, o.pageAddress(), o.id}});
  };
  const std::string list = dir.file("list.txt");
  putFile(list, bom + utf8Line(knownOffer(0)) + utf8Line(knownOffer(1)));
  const CliResult g = generate(list, dir.file("p.csv"));
  ASSERT_EQ(g.status, 0) << g.err;
  EXPECT_EQ(g.out, "下载总数： 2\n成功下载： 2\n下载失败： 0\n") << g.err;
  // Both offers were collected; the mark stays.
  EXPECT_EQ(fileBytes(list), bom);

  const std::string mine = "我的宝贝||1||1.00||http://x/1\r\n";
  putFile(list, mine);
  const sandbox::Offer& o = knownOffer(2);
  const CliResult a = add(o.pageAddress(), list);
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(fileBytes(list), mine + o.pageTitle + "||" + o.id + "||||" + o.pageAddress() + "\r\n");
}

// A list the user made read-only is protected: add refuses before fetching anything, generate
// writes its package and leaves the list as it is; a rewrite keeps any other mode.
TEST_F(ListFileCli, ListModesAreKept) {
  const std::string list = dir.file("list.txt");
  const std::string start = lineOf(knownOffer(0)) + lineOf(knownOffer(1));
  putFile(list, start);
  ASSERT_EQ(::chmod(list.c_str(), 0444), 0);
  const size_t requests = sandbox.requestLogLines().size();
  const CliResult a = add(knownOffer(2).pageAddress(), list);
  EXPECT_EQ(a.status, 1) << a.err;
  EXPECT_NE(a.err.find(listFileReadOnlyText(list, 0444)), std::string::npos) << a.err;
  EXPECT_EQ(sandbox.requestLogLines().size(), requests) << "add fetched before refusing";

  const CliResult g = generate(list, dir.file("p.csv"));
  EXPECT_EQ(g.status, 0) << g.err;
  EXPECT_TRUE(std::filesystem::exists(dir.file("p.csv")));
  EXPECT_NE(g.err.find("was not rewritten: " + listFileReadOnlyText(list, 0444)), std::string::npos)
      << g.err;
  EXPECT_EQ(fileBytes(list), start);
  EXPECT_EQ(std::filesystem::status(list).permissions(), std::filesystem::perms(0444));

  ASSERT_EQ(::chmod(list.c_str(), 0600), 0);
  ASSERT_EQ(add(knownOffer(2).pageAddress(), list).status, 0);
  EXPECT_EQ(std::filesystem::status(list).permissions(), std::filesystem::perms(0600));
  ASSERT_EQ(generate(list, dir.file("q.csv")).status, 0);
  EXPECT_EQ(std::filesystem::status(list).permissions(), std::filesystem::perms(0600));
}

// The limit of a run counts offers: 1001 lines naming 3 offers and rows without an id run.
TEST_F(ListFileCli, DuplicatesAndRowsWithoutIdDoNotCountTowardsTheLimit) {
  const std::string list = dir.file("list.txt");
  std::string bytes;
  for (int i = 0; i < 1001; ++i) {
    bytes += i % 10 == 9 ? utf8ToGbk("无ID||||1.00||http://x/noid\r\n") : lineOf(knownOffer(i % 3));
  }
  putFile(list, bytes);
  const CliResult g = generate(list, dir.file("p.csv"));
  ASSERT_EQ(g.status, 0) << g.err;
  EXPECT_EQ(g.out, "下载总数： 3\n成功下载： 3\n下载失败： 0\n") << g.err;
  EXPECT_EQ(fileBytes(list), "");
}

}  // namespace
}  // namespace tessavo
