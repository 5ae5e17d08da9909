// tessavo-cli killed with SIGKILL at chosen moments of a run against a slow sandbox, and runs on a
// disk that fills up. Whatever the moment, the list file is the old one or a whole new one, the
// package is absent, the old one or whole, and nothing is left beside them that a later run would
// not clean.
#include <signal.h>
#include <sys/mount.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Catalogue.h"
#include "itemlist/ListFile.h"
#include "package/PackageWriter.h"
#include "support/RunCli.h"
#include "support/Sandbox.h"
#include "support/TempDir.h"
#include "support/TimeScale.h"
#include "text/Codepage.h"
#include "text/FileIO.h"
#include "text/Text.h"

namespace tessavo {
namespace {

constexpr std::uint64_t kSeed = 7;
constexpr int kKnownOffers = 10;

using test::CliResult;
using test::runCli;

std::string fileBytes(const std::string& path) {
  std::string bytes, error;
  readFileBytes(path, bytes, error);
  return bytes;
}

int countOf(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The lines of a file, each with its CR LF; false when the last one lacks it.
bool wholeLines(const std::string& bytes, std::vector<std::string>& lines) {
  lines.clear();
  size_t pos = 0;
  while (pos < bytes.size()) {
    const size_t end = bytes.find("\r\n", pos);
    if (end == std::string::npos) return false;
    lines.push_back(bytes.substr(pos, end + 2 - pos));
    pos = end + 2;
  }
  return true;
}

// A list written by a generation run: the old file with some of its lines taken out.
bool isOldListWithLinesTakenOut(const std::string& old, const std::string& now) {
  std::vector<std::string> before, after;
  if (!wholeLines(old, before) || !wholeLines(now, after)) return false;
  size_t i = 0;
  for (const std::string& line : after) {
    while (i < before.size() && before[i] != line) ++i;
    if (i == before.size()) return false;
    ++i;
  }
  return true;
}

// The rows of a package, or false when it is not a whole package of `type`: its three header
// lines, then rows each ending with CR LF.
bool readWholePackage(const std::string& bytes, int type, std::vector<std::string>& rows) {
  rows.clear();
  std::string text;
  if (type == 4) {
    if (!bytes.starts_with("\xFF\xFE") || !bytes.ends_with(std::string("\0\0", 2)) ||
        bytes.size() % 2 != 0 || bytes.size() < 4) {
      return false;
    }
    text = utf16leToUtf8(bytes.substr(2, bytes.size() - 4));
  } else {
    text = gbkToUtf8(bytes);
  }
  const std::string header = packageHeader(type);
  if (!text.starts_with(header)) return false;
  return wholeLines(text.substr(header.size()), rows);
}

// Names beside the list and package that a killed write may leave: "<name>.tmp-XXXXXX", which the
// next write of the same file removes once it is old. Anything else with a temporary look is not.
std::vector<std::string> strayTemporaries(const std::string& folder) {
  static const std::regex cleanable(R"((list\.txt|pack\.csv)\.tmp-[A-Za-z0-9]{6})");
  std::vector<std::string> stray;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    const bool looksTemporary = name.find(".tmp") != std::string::npos ||
                                name.find('#') != std::string::npos || name.ends_with("~");
    if (!looksTemporary) continue;
    if (e.path().parent_path() == folder && std::regex_match(name, cleanable)) continue;
    stray.push_back(e.path().string());
  }
  return stray;
}

// Whether the process is stopped (state T in /proc/PID/stat).
bool isStopped(pid_t pid) {
  const std::string stat = fileBytes("/proc/" + std::to_string(pid) + "/stat");
  const size_t paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'T';
}

// Whether the process waits for a flock: /proc/locks lists a blocked request with "->".
bool waitsForFileLock(pid_t pid) {
  const std::string locks = fileBytes("/proc/locks");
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

bool hasFiles(const std::string& folder) {
  std::error_code ec;
  return std::filesystem::exists(folder, ec) && !std::filesystem::is_empty(folder, ec);
}

// What a watcher sees of a running process.
struct View {
  pid_t pid;
  std::string requests;  // the sandbox request log
  std::string err;       // the process's stderr so far
  std::string pictureFolder;
};

// Polls until `reached` holds, then kills the process. False when it ended first or never got
// there.
bool killWhen(pid_t pid, const test::Sandbox& sandbox, const std::string& folder,
              const std::string& pictureFolder, const std::function<bool(const View&)>& reached) {
  const auto deadline = std::chrono::steady_clock::now() + test::scaled(std::chrono::seconds(20));
  while (std::chrono::steady_clock::now() < deadline) {
    View view{pid, fileBytes(sandbox.requestLogPath()), fileBytes(folder + "/cli.err"),
              pictureFolder};
    if (reached(view)) return ::kill(pid, SIGKILL) == 0;
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ::kill(pid, SIGKILL);
  return false;
}

bool askedForPicture(const std::string& requests) {
  for (const char* host :
       {"img01.taobaocdn.com", "img.taobao.com", "cbu01.alicdn.com", "img.china.alibaba.com"}) {
    if (requests.find(std::string("\"host\":\"") + host) != std::string::npos) return true;
  }
  return false;
}

class CrashTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sandbox.ok()) << sandbox.error(); }

  std::vector<std::string> common(const std::string& home) const {
    return {"--home", home,
            "--set",  "proxy=" + sandbox.proxy(),
            "--set",  "makerServiceBase=http://" + std::string(sandbox::kMakerHost),
            "--set",  "rotation=3"};
  }

  // A `generate` run of `list` into a package of `type` at `out`, then `extra`.
  std::vector<std::string> generateArgs(const std::string& home, const std::string& list,
                                        const std::string& out, int type,
                                        std::initializer_list<std::string> extra = {}) const {
    std::vector<std::string> args = common(home);
    for (const std::string& a :
         {std::string("generate"), std::string("--list"), list, std::string("--out"), out,
          std::string("--type"), std::to_string(type)}) {
      args.push_back(a);
    }
    args.insert(args.end(), extra);
    return args;
  }

  // The offer ids of listBytes(), read back the way a run reads its list.
  std::set<std::string> listedIds() const {
    std::set<std::string> ids;
    std::vector<ItemEntry> entries;
    std::string error;
    test::TempDir scratch;
    if (writeFileAtomic(scratch.file("l.txt"), listBytes(), error) &&
        readListFile(scratch.file("l.txt"), entries, error)) {
      for (const ItemEntry& e : entries) ids.insert(e.id);
    }
    return ids;
  }

  // Ten offers the gateway knows and one it does not.
  std::string listBytes() const {
    std::vector<ItemEntry> entries;
    const sandbox::Offer* unknown = nullptr;
    for (const auto& o : catalogue.offers) {
      if (!o.apiKnown) {
        if (unknown == nullptr) unknown = &o;
      } else if (entries.size() < kKnownOffers) {
        entries.push_back({o.listTitle, o.listPrice, o.pageAddress(), o.id});
      }
    }
    if (unknown != nullptr) {
      entries.insert(entries.begin() + 4, ItemEntry{unknown->listTitle, unknown->listPrice,
                                                    unknown->pageAddress(), unknown->id});
    }
    return utf8ToGbk(formatListText(entries));
  }

  // The offers of the list a package row stands for.
  std::set<std::string> idsOfRows(const std::vector<std::string>& rows) const {
    std::set<std::string> ids;
    for (const auto& o : catalogue.offers) {
      for (const std::string& row : rows) {
        if (row.find(o.id) != std::string::npos) ids.insert(o.id);
      }
    }
    return ids;
  }

  sandbox::Catalogue catalogue = sandbox::Catalogue::generate(kSeed);
  test::Sandbox sandbox{{"--seed", std::to_string(kSeed), "--latency-ms", "40"}};
};

// The test seams that stop the process at a moment it would pass too fast to be hit: just
// before the package write, and half way through writing a file whose path ends in the value.
constexpr const char* kBeforePackageWrite = "TESSAVO_TEST_STOP_BEFORE_PACKAGE_WRITE=1";
std::string insideWriteOf(const std::string& pathEnd) {
  return "TESSAVO_TEST_STOP_INSIDE_WRITE=" + pathEnd;
}

// The files under `folder` whose bytes are none of the sandbox's pictures: cut or mixed up.
std::vector<std::string> brokenPictures(const std::string& folder,
                                        const sandbox::Catalogue& catalogue) {
  std::set<std::string> whole;
  for (const auto& p : catalogue.pictures) whole.insert(p.bytes);
  std::vector<std::string> broken;
  std::error_code ec;
  if (!std::filesystem::exists(folder, ec)) return broken;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    if (e.is_regular_file() && !whole.count(fileBytes(e.path().string()))) {
      broken.push_back(e.path().string());
    }
  }
  return broken;
}

struct GenerateMoment {
  const char* name;
  int type;
  bool oldPackage;     // an earlier package stands at --out, replaced with --overwrite
  std::string stopAt;  // a seam the process stops itself at ("NAME=value"), or ""
  bool holdListLock;   // the test holds the list's lock, so the list rewrite waits for it
  std::function<bool(const View&)> reached;
  // What the moment decides: 0 any, 1 the package is not the new one, 2 it is the new one and
  // the list is still the old one.
  int outcome;
};

TEST_F(CrashTest, GenerateKilledAtAnyMomentLeavesWholeFiles) {
  const GenerateMoment moments[] = {
      {"as it starts", 5, false, "", false, [](const View&) { return true; }, 1},
      {"the credentials asked for", 5, true, "", false,
       [](const View& v) { return v.requests.find("/logo.xml") != std::string::npos; }, 1},
      {"the first offer asked for", 4, false, "", false,
       [](const View& v) { return v.requests.find("offer.get") != std::string::npos; }, 1},
      {"the first picture asked for", 5, false, "", false,
       [](const View& v) { return askedForPicture(v.requests); }, 1},
      {"a picture on disk", 5, true, "", false,
       [](const View& v) { return hasFiles(v.pictureFolder); }, 1},
      {"a picture half written", 4, false, insideWriteOf(".ali"), false,
       [](const View& v) { return isStopped(v.pid); }, 1},
      {"the first offer done", 5, false, "", false,
       [](const View& v) { return v.err.find(" 个宝贝 下载完成！\r\n") != std::string::npos; }, 1},
      {"half the offers done", 4, true, "", false,
       [](const View& v) { return countOf(v.err, " 个宝贝 下载完成！\r\n") >= kKnownOffers / 2; },
       1},
      {"the package about to be written", 5, false, kBeforePackageWrite, false,
       [](const View& v) { return isStopped(v.pid); }, 1},
      {"an old package about to be replaced", 4, true, kBeforePackageWrite, false,
       [](const View& v) { return isStopped(v.pid); }, 1},
      {"the package half written", 5, false, insideWriteOf("/pack.csv"), false,
       [](const View& v) { return isStopped(v.pid); }, 1},
      {"an old package half replaced", 4, true, insideWriteOf("/pack.csv"), false,
       [](const View& v) { return isStopped(v.pid); }, 1},
      {"the package written, the list rewrite waiting", 5, true, "", true,
       [](const View& v) { return waitsForFileLock(v.pid); }, 2},
      {"the package written, the list half rewritten", 4, true, insideWriteOf("/list.txt"), false,
       [](const View& v) { return isStopped(v.pid); }, 2},
  };
  for (const GenerateMoment& m : moments) {
    SCOPED_TRACE(m.name);
    test::TempDir dir;
    const std::string list = dir.file("list.txt");
    const std::string out = dir.file("pack.csv");
    const std::string pictures = dir.file("pack");
    const std::string oldList = listBytes();
    std::string error;
    ASSERT_TRUE(writeFileAtomic(list, oldList, error)) << error;
    const std::string oldPackage = packageFileBytes("", m.type) + "old";
    if (m.oldPackage) {
      ASSERT_TRUE(writeFileAtomic(out, oldPackage, error)) << error;
    }

    const std::vector<std::string> args =
        generateArgs(dir.path(), list, out, m.type, {"--overwrite"});
    FileLock listLock;
    if (m.holdListLock) {
      ASSERT_TRUE(listLock.lock(list, false, error)) << error;
    }
    std::vector<std::string> environment;
    if (!m.stopAt.empty()) environment.push_back(m.stopAt);
    bool killed = false;
    const CliResult r = runCli(
        args, dir.path(),
        [&](pid_t pid) { killed = killWhen(pid, sandbox, dir.path(), pictures, m.reached); },
        environment);
    listLock.unlock();
    ASSERT_TRUE(killed) << "the run ended before the moment\n" << r.err;
    EXPECT_EQ(r.status, 128 + SIGKILL);

    const std::string listNow = fileBytes(list);
    EXPECT_TRUE(listNow == oldList || isOldListWithLinesTakenOut(oldList, listNow)) << listNow;
    const bool packageThere = std::filesystem::exists(out);
    const std::string packageNow = fileBytes(out);
    const bool isOld = m.oldPackage && packageNow == oldPackage;
    std::vector<std::string> rows;
    const bool isNew = packageThere && !isOld && readWholePackage(packageNow, m.type, rows);
    EXPECT_TRUE(!packageThere || isOld || isNew) << "a broken package";
    if (m.outcome == 1) {
      EXPECT_FALSE(isNew);
      EXPECT_EQ(packageThere, m.oldPackage);
    }
    if (m.outcome == 2) {
      EXPECT_TRUE(isNew);
      EXPECT_EQ(idsOfRows(rows).size(), static_cast<size_t>(kKnownOffers));
      EXPECT_EQ(listNow, oldList);
    }
    EXPECT_EQ(strayTemporaries(dir.path()), std::vector<std::string>{});
    EXPECT_EQ(brokenPictures(pictures, catalogue), std::vector<std::string>{});

    // The next run over what the killed one left finishes the work.
    if (m.outcome == 2 || !m.stopAt.empty()) {
      const CliResult again = runCli(args, dir.path());
      EXPECT_EQ(again.status, 0) << again.err;
      ASSERT_TRUE(readWholePackage(fileBytes(out), m.type, rows));
      EXPECT_EQ(idsOfRows(rows).size(), static_cast<size_t>(kKnownOffers));
      std::vector<ItemEntry> left;
      ASSERT_TRUE(readListFile(list, left, error)) << error;
      EXPECT_EQ(left.size(), 1u);
      EXPECT_EQ(strayTemporaries(dir.path()), std::vector<std::string>{});
    }
  }
}

struct AddMoment {
  const char* name;
  bool holdListLock;
  std::string stopAt;  // a seam the process stops itself at ("NAME=value"), or ""
  std::function<bool(const View&)> reached;
};

TEST_F(CrashTest, AddKilledAtAnyMomentLeavesTheListWhole) {
  const sandbox::OfferList* shop = nullptr;
  for (const auto& s : catalogue.shops) {
    if (shop == nullptr || s.list.pageCount() > shop->pageCount()) shop = &s.list;
  }
  ASSERT_NE(shop, nullptr);
  const std::string host = "\"host\":\"" + shop->host + "\"";
  const AddMoment moments[] = {
      {"as it starts", false, "", [](const View&) { return true; }},
      {"the first page asked for", false, "",
       [&](const View& v) { return v.requests.find(host) != std::string::npos; }},
      {"half the pages asked for", false, "",
       [&](const View& v) { return countOf(v.requests, host) >= shop->pageCount() / 2; }},
      {"the rows read, the list write waiting", true, "",
       [](const View& v) { return waitsForFileLock(v.pid); }},
      {"the list half written", false, insideWriteOf("/list.txt"),
       [](const View& v) { return isStopped(v.pid); }},
  };
  const std::string oldList = listBytes();
  for (const AddMoment& m : moments) {
    SCOPED_TRACE(m.name);
    test::TempDir dir;
    const std::string list = dir.file("list.txt");
    std::string error;
    ASSERT_TRUE(writeFileAtomic(list, oldList, error)) << error;
    std::vector<std::string> args = common(dir.path());
    for (const std::string& a : {std::string("add"), std::string("--mode"), std::string("shop"),
                                 shop->address, std::string("--list"), list}) {
      args.push_back(a);
    }
    FileLock listLock;
    if (m.holdListLock) {
      ASSERT_TRUE(listLock.lock(list, false, error)) << error;
    }
    std::vector<std::string> environment;
    if (!m.stopAt.empty()) environment.push_back(m.stopAt);
    bool killed = false;
    const CliResult r = runCli(
        args, dir.path(),
        [&](pid_t pid) { killed = killWhen(pid, sandbox, dir.path(), "", m.reached); },
        environment);
    listLock.unlock();
    ASSERT_TRUE(killed) << "the run ended before the moment\n" << r.err;
    EXPECT_EQ(r.status, 128 + SIGKILL);
    const std::string listNow = fileBytes(list);
    if (listNow != oldList) {
      // A whole new list: the old bytes and every offer of the shop after them.
      ASSERT_TRUE(listNow.starts_with(oldList));
      std::vector<std::string> added;
      EXPECT_TRUE(wholeLines(listNow.substr(oldList.size()), added));
      EXPECT_EQ(added.size(), static_cast<size_t>(shop->offerCount()));
    }
    if (m.holdListLock || !m.stopAt.empty()) {
      EXPECT_EQ(listNow, oldList);
    }
    EXPECT_EQ(strayTemporaries(dir.path()), std::vector<std::string>{});
  }
}

// The local files a package's descriptions point at ("file://PATH").
std::vector<std::string> referencedFiles(const std::string& packageText) {
  std::vector<std::string> files;
  const std::string scheme = "file://";
  for (size_t at = packageText.find(scheme); at != std::string::npos;
       at = packageText.find(scheme, at + 1)) {
    const size_t from = at + scheme.size();
    files.push_back(packageText.substr(from, packageText.find('"', from) - from));
  }
  return files;
}

TEST_F(CrashTest, AKillWhileAPictureIsRewrittenLeavesTheOldPackageItsPictures) {
  // A description picture keeps its name from run to run: when its bytes changed, the next run
  // into the same package writes it again while the package of the last run still names it.
  test::TempDir dir;
  const std::string list = dir.file("list.txt");
  const std::string out = dir.file("pack.csv");
  std::string error;
  ASSERT_TRUE(writeFileAtomic(list, listBytes(), error)) << error;
  const std::vector<std::string> args =
      generateArgs(dir.path(), list, out, 5, {"--desc-images", "--no-taobao-only", "--overwrite"});
  const CliResult first = runCli(args, dir.path());
  ASSERT_EQ(first.status, 0) << first.err;
  const std::string package = fileBytes(out);
  const std::vector<std::string> files = referencedFiles(gbkToUtf8(package));
  ASSERT_FALSE(files.empty());
  std::vector<std::string> pictures;
  for (const std::string& f : files) pictures.push_back(fileBytes(f));

  // The picture on disk is made another whole picture, so the run has to write it again (one
  // holding the bytes it fetches is left as it is).
  std::string other;
  for (const auto& p : catalogue.pictures) {
    if (!p.bytes.empty() && p.bytes != pictures.front()) {
      other = p.bytes;
      break;
    }
  }
  ASSERT_FALSE(other.empty());
  ASSERT_TRUE(writeFileAtomic(files.front(), other, error)) << error;
  for (size_t i = 0; i < files.size(); ++i) {
    if (files[i] == files.front()) pictures[i] = other;
  }

  ASSERT_TRUE(writeFileAtomic(list, listBytes(), error)) << error;
  const std::string name = std::filesystem::path(files.front()).filename().string();
  bool killed = false;
  const CliResult r = runCli(args, dir.path(),
                             [&](pid_t pid) {
                               killed = killWhen(pid, sandbox, dir.path(), "",
                                                 [](const View& v) { return isStopped(v.pid); });
                             },
                             {insideWriteOf("/" + name)});
  ASSERT_TRUE(killed) << "the run ended before the moment\n" << r.err;
  EXPECT_EQ(fileBytes(out), package);
  for (size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(fileBytes(files[i]), pictures[i]) << files[i];
  }
  EXPECT_EQ(brokenPictures(dir.file("pack"), catalogue), std::vector<std::string>{});
  EXPECT_EQ(strayTemporaries(dir.path()), std::vector<std::string>{});
}

// A small file system mounted for the package and its pictures; skipped where mounting is not
// allowed.
class SmallDisk {
 public:
  SmallDisk(const std::string& path, size_t bytes) : path_(path) {
    std::filesystem::create_directory(path);
    const std::string options = "size=" + std::to_string(bytes);
    mounted_ = ::mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  std::string path_;
  bool mounted_ = false;
};

TEST_F(CrashTest, AFullDiskEndsTheRunAndKeepsTheOffersItDidNotPackage) {
  // Every picture takes at least a page of the small disk: it is sized in the main pictures the
  // run saves, so that it fills part way through, whatever order the workers go in.
  const std::set<std::string> listed = listedIds();
  ASSERT_FALSE(listed.empty());
  size_t pictureFiles = 0;
  for (const auto& o : catalogue.offers) {
    if (!o.apiKnown || !listed.count(o.id)) continue;
    for (const std::string& uri : o.imageList) {
      for (const auto& p : catalogue.pictures) {
        if (p.address() == uri && p.kind != sandbox::PictureKind::Missing) ++pictureFiles;
      }
    }
  }
  ASSERT_GE(pictureFiles, 6u);
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  struct Disk {
    const char* name;
    size_t bytes;
  };
  const Disk disks[] = {
      {"full a third of the way", pictureFiles / 3 * page},
      {"full with the last pictures", (pictureFiles - 2) * page},
  };
  for (const Disk& d : disks) {
    SCOPED_TRACE(d.name);
    test::TempDir dir;
    SmallDisk disk(dir.file("disk"), d.bytes);
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
    const std::string list = dir.file("list.txt");
    const std::string out = dir.file("disk/pack.csv");
    const std::string oldList = listBytes();
    std::string error;
    ASSERT_TRUE(writeFileAtomic(list, oldList, error)) << error;
    const std::vector<std::string> args = generateArgs(dir.path(), list, out, 5);
    const CliResult r = runCli(args, dir.path());
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.out.find("下载总数： " + std::to_string(listed.size())), std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find(" 文件写失败："), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" 张 宝贝主图保存失败！"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_EQ(fileBytes(list), oldList);
    EXPECT_EQ(strayTemporaries(dir.path()), std::vector<std::string>{});
    // The pictures that could not be saved are not left behind empty.
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.file("disk/pack"))) {
      if (e.is_regular_file()) {
        EXPECT_GT(e.file_size(), 0u) << e.path();
      }
    }
  }
}

TEST_F(CrashTest, ADiskThatFillsMidRunPackagesOnlyTheOffersItSavedWhole) {
  // The picture folder is a small disk of its own; the package beside it always has room. Sized
  // in the pages the offers' pictures take, the disk holds every picture five workers can have in
  // hand at once, so some offers are saved whole, but not all the pictures of the run.
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  const std::set<std::string> listed = listedIds();
  ASSERT_FALSE(listed.empty());
  const struct {
    const char* name;
    bool descriptionPictures;
  } cases[] = {{"main pictures", false}, {"description pictures too", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    size_t allPages = 0;
    size_t mostPagesOfAnOffer = 0;
    std::map<std::string, int> mainPictures;  // of each offer, those the host has
    for (const auto& o : catalogue.offers) {
      if (!o.apiKnown || !listed.count(o.id)) continue;
      const std::string details = replaceAll(o.details, "&amp;", "&");
      size_t pages = 0;
      for (const auto& p : catalogue.pictures) {
        const bool main =
            std::find(o.imageList.begin(), o.imageList.end(), p.address()) != o.imageList.end();
        const bool described =
            c.descriptionPictures && details.find("\"" + p.address() + "\"") != std::string::npos;
        if ((main || described) && p.kind != sandbox::PictureKind::Missing) {
          pages += (p.bytes.size() + page - 1) / page;
          if (main) ++mainPictures[o.id];
        }
      }
      allPages += pages;
      mostPagesOfAnOffer = std::max(mostPagesOfAnOffer, pages);
    }
    const size_t diskPages = 5 * mostPagesOfAnOffer;
    ASSERT_LT(diskPages, allPages) << "the sandbox's pictures all fit: no disk fills";

    test::TempDir dir;
    SmallDisk disk(dir.file("pack"), diskPages * page);
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
    const std::string list = dir.file("list.txt");
    const std::string out = dir.file("pack.csv");
    const std::string oldList = listBytes();
    std::string error;
    ASSERT_TRUE(writeFileAtomic(list, oldList, error)) << error;
    const std::vector<std::string> args = generateArgs(
        dir.path(), list, out, 5,
        {"--no-taobao-only", c.descriptionPictures ? "--desc-images" : "--no-desc-images"});
    const CliResult r = runCli(args, dir.path());
    // A package with some of the offers is a run that went through: the rest wait in the list.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(" 个宝贝 主图下载不完整，已留在列表中等待重试！"), std::string::npos)
        << r.err;

    std::vector<std::string> rows;
    ASSERT_TRUE(readWholePackage(fileBytes(out), 5, rows)) << r.err;
    const std::set<std::string> packaged = idsOfRows(rows);
    EXPECT_EQ(packaged.size(), rows.size()) << "an offer packaged twice";
    EXPECT_FALSE(packaged.empty());
    std::vector<ItemEntry> left;
    ASSERT_TRUE(readListFile(list, left, error)) << error;
    std::set<std::string> kept;
    for (const ItemEntry& e : left) {
      EXPECT_TRUE(kept.insert(e.id).second) << "kept twice: " << e.id;
      EXPECT_FALSE(packaged.count(e.id)) << "packaged and kept: " << e.id;
    }
    std::set<std::string> accounted = kept;
    accounted.insert(packaged.begin(), packaged.end());
    EXPECT_EQ(accounted, listed);
    EXPECT_GE(kept.size(), 2u) << "the unknown offer and at least one whose pictures did not fit";
    EXPECT_TRUE(isOldListWithLinesTakenOut(oldList, fileBytes(list)));
    EXPECT_NE(r.out.find("成功下载： " + std::to_string(packaged.size())), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("下载失败： " + std::to_string(kept.size())), std::string::npos) << r.out;

    // Every picture a row names, as a main picture or in its description, is in the folder,
    // whole; a description picture that did not fit keeps its remote address.
    static const std::regex entry("([0-9a-f]{32}):1:\\d+:\\|;");
    std::vector<std::string> named;
    for (const std::string& row : rows) {
      int mains = 0;
      for (std::sregex_iterator it(row.begin(), row.end(), entry), end; it != end; ++it) {
        named.push_back(dir.file("pack/" + (*it)[1].str() + ".tbi"));
        ++mains;
      }
      const std::set<std::string> ids = idsOfRows({row});
      ASSERT_EQ(ids.size(), 1u) << row;
      EXPECT_EQ(mains, mainPictures[*ids.begin()]) << "a row without all its pictures: " << row;
      const std::vector<std::string> described = referencedFiles(row);
      named.insert(named.end(), described.begin(), described.end());
    }
    EXPECT_FALSE(named.empty());
    for (const std::string& file : named) {
      EXPECT_TRUE(std::filesystem::is_regular_file(file)) << file;
    }
    EXPECT_EQ(brokenPictures(dir.file("pack"), catalogue), std::vector<std::string>{});
    EXPECT_EQ(strayTemporaries(dir.path()), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace tessavo
