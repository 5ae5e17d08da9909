#include "itemlist/QueueFile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "itemlist/ListFile.h"
#include "support/TempDir.h"
#include "text/FileIO.h"

namespace tessavo {
namespace {

using namespace std::chrono_literals;
using test::TempDir;
using Clock = SaveSchedule::Clock;

bool exists(const std::string& path) { return std::filesystem::exists(path); }

std::string readBytes(const std::string& path) {
  std::string bytes, error;
  EXPECT_TRUE(readFileBytes(path, bytes, error)) << path << ": " << error;
  return bytes;
}

void writeBytes(const std::string& path, const std::string& bytes) {
  std::string error;
  ASSERT_TRUE(writeFileAtomic(path, bytes, error)) << error;
}

ItemEntry row(int n) {
  const std::string s = std::to_string(n);
  return {"宝贝" + s, s + ".00", "http://detail.1688.com/offer/" + s + ".html", s};
}

// Each change time of a stream, and the save times a writer polling every `tick` would reach;
// every change must be on disk by a save no later than the delay after it.
TEST(SaveSchedule, EveryChangeIsSavedWithinTheDelay) {
  struct Case {
    const char* name;
    std::vector<int> changesMs;
  } cases[] = {
      {"one change", {0}},
      {"a burst", {0, 1, 2, 3, 1999}},
      {"a steady stream, never quiet",
       [] {
         std::vector<int> v;
         for (int t = 0; t < 10000; t += 100) v.push_back(t);
         return v;
       }()},
      {"changes right at the due time and just after", {0, 2000, 2001, 4000, 4002, 9000}},
      {"far apart", {0, 5000, 12000}},
  };
  const auto delay = 2000ms;
  const auto tick = 1ms;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SaveSchedule schedule(delay);
    const Clock::time_point t0{};
    std::vector<Clock::time_point> saves;
    size_t next = 0;
    for (auto now = t0; now <= t0 + 20s; now += tick) {
      while (next < c.changesMs.size() && t0 + std::chrono::milliseconds(c.changesMs[next]) <= now)
        schedule.changed(t0 + std::chrono::milliseconds(c.changesMs[next++]));
      if (schedule.isDue(now)) {
        saves.push_back(now);
        schedule.taken();
      }
    }
    EXPECT_FALSE(schedule.armed());
    for (const int ms : c.changesMs) {
      const auto changeAt = t0 + std::chrono::milliseconds(ms);
      const auto save = std::lower_bound(saves.begin(), saves.end(), changeAt);
      ASSERT_NE(save, saves.end()) << ms;
      EXPECT_LE(*save - changeAt, delay) << "change at " << ms << " ms";
    }
  }
}

TEST(SaveSchedule, LaterChangesDoNotPushTheSaveBack) {
  SaveSchedule schedule(2s);
  const Clock::time_point t0{};
  EXPECT_TRUE(schedule.changed(t0));
  EXPECT_FALSE(schedule.changed(t0 + 1900ms));
  EXPECT_EQ(schedule.due(), t0 + 2s);
  EXPECT_FALSE(schedule.isDue(t0 + 1999ms));
  EXPECT_TRUE(schedule.isDue(t0 + 2s));
  schedule.taken();
  EXPECT_FALSE(schedule.isDue(t0 + 3s));
  EXPECT_TRUE(schedule.changed(t0 + 3s));
  EXPECT_EQ(schedule.due(), t0 + 5s);
  EXPECT_EQ(kQueueSaveDelay, 2s);
}

// The window's wiring: every row change arms a save.
struct Forwarder : ItemListFrontEnd {
  QueueFile* queue = nullptr;
  void rowsChanged(const ItemListChange& change) override {
    if (queue && change.kind != ItemListChange::kSelection) queue->changed();
  }
};

// A writer that can be held inside a write, and counts writes running at once.
struct GatedWriter {
  std::mutex m;
  std::condition_variable cv;
  bool holding = false;
  int waiting = 0;  // writes held right now
  std::atomic<int> inside{0};
  std::atomic<int> mostInside{0};
  std::atomic<int> calls{0};

  QueueFile::Writer writer() {
    return [this](const std::string& path, std::string_view lines, std::string& error) {
      const int now = ++inside;
      int most = mostInside.load();
      while (now > most && !mostInside.compare_exchange_weak(most, now)) {
      }
      ++calls;
      {
        std::unique_lock lock(m);
        ++waiting;
        cv.notify_all();
        cv.wait(lock, [this] { return !holding; });
        --waiting;
      }
      const bool ok = writeListFileFromLines(path, lines, error);
      --inside;
      return ok;
    };
  }
  void hold() {
    std::lock_guard lock(m);
    holding = true;
  }
  void release() {
    {
      std::lock_guard lock(m);
      holding = false;
    }
    cv.notify_all();
  }
  // Waits until a write is held; false after 20 s.
  bool waitUntilHeld() {
    std::unique_lock lock(m);
    return cv.wait_for(lock, 20s, [this] { return waiting > 0; });
  }
};

struct RecordingLog : LogSink {
  std::mutex m;
  std::vector<std::string> lines;
  void appendLog(const std::string& text) override {
    std::lock_guard lock(m);
    lines.push_back(text);
  }
  std::vector<std::string> taken() {
    std::lock_guard lock(m);
    return lines;
  }
};

class QueueFileTest : public ::testing::Test {
 protected:
  // A queue over `list`, started, with the given delay and writer.
  void open(std::chrono::milliseconds delay = 50ms, QueueFile::Writer write = {}) {
    QueueFile::Options options;
    options.delay = delay;
    options.write = std::move(write);
    options.log = &log;
    options.timeText = [] { return std::string("T"); };
    queue = std::make_unique<QueueFile>(
        path, [this] { return listFileLines(list); }, options);
    restored = queue->restore();
    queue->start();
    forwarder.queue = queue.get();
    list.setFrontEnd(&forwarder);
  }
  void TearDown() override {
    list.setFrontEnd(nullptr);
    queue.reset();
  }
  std::vector<ItemEntry> fileRows() {
    std::vector<ItemEntry> rows;
    std::string error;
    EXPECT_TRUE(readListFile(path, rows, error)) << error;
    return rows;
  }

  TempDir dir;
  std::string path = dir.file(kQueueFileName);
  ItemList list;
  Forwarder forwarder;
  RecordingLog log;
  std::unique_ptr<QueueFile> queue;
  QueueRestore restored;
};

// The file holds exactly what an export of the same list writes, line breaks in fields and all.
TEST_F(QueueFileTest, SavedBytesAreTheListExportBytes) {
  open();
  list.appendItems({row(1), {"  带\t制表符\r\n的标题", "", "http://x/2", "2"}, row(3)});
  queue->flush();
  std::string error;
  ASSERT_TRUE(writeListFile(dir.file("export.txt"), list.entries(), error)) << error;
  EXPECT_EQ(readBytes(path), readBytes(dir.file("export.txt")));
  EXPECT_EQ(queue->savesWritten(), 1);
}

// A change waits for its delay: with an hour's delay nothing is written until a flush or the end.
TEST_F(QueueFileTest, ChangeWaitsForItsDelayUnlessFlushedOrEnded) {
  open(std::chrono::hours(1));
  list.appendItem(row(1));
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(exists(path));
  queue->flush();
  EXPECT_EQ(fileRows(), list.entries());

  // The end of the program writes what is still pending.
  list.appendItem(row(2));
  list.setFrontEnd(nullptr);
  queue.reset();
  EXPECT_EQ(fileRows(), (std::vector<ItemEntry>{row(1), row(2)}));
}

// Changes that never pause are still saved, again and again, while they go on.
TEST_F(QueueFileTest, SteadyStreamOfChangesIsSavedWhileItGoesOn) {
  open(50ms);
  const auto giveUp = Clock::now() + 20s;
  int n = 0;
  while (queue->savesWritten() < 3 && Clock::now() < giveUp) {
    list.appendItem(row(++n));
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_GE(queue->savesWritten(), 3);
  queue->flush();
  EXPECT_EQ(fileRows().size(), static_cast<size_t>(n));
}

// A change while the file is being written arms the next save: the last state always lands, and
// writes never overlap.
TEST_F(QueueFileTest, ChangeDuringAWriteIsNotLost) {
  GatedWriter gate;
  open(10ms, gate.writer());
  gate.hold();
  list.appendItem(row(1));
  ASSERT_TRUE(gate.waitUntilHeld());
  list.appendItem(row(2));
  list.removeRow(0);
  list.appendItem(row(3));
  gate.release();
  queue->flush();
  EXPECT_EQ(fileRows(), (std::vector<ItemEntry>{row(2), row(3)}));
  EXPECT_EQ(gate.mostInside.load(), 1);
  EXPECT_GE(gate.calls.load(), 2);
}

// Clearing removes the file at once; a write already under way with the old rows, and the save
// armed by the clear itself, do not bring it back.
TEST_F(QueueFileTest, ClearRemovesTheFileAndNothingBringsItBack) {
  GatedWriter gate;
  open(10ms, gate.writer());
  list.appendItems({row(1), row(2)});
  queue->flush();
  ASSERT_TRUE(exists(path));

  gate.hold();
  list.appendItem(row(3));
  ASSERT_TRUE(gate.waitUntilHeld());  // a write of rows 1-3 is under way
  list.clearList();
  queue->cleared();
  gate.release();
  queue->flush();
  EXPECT_FALSE(exists(path));

  // A cleared list that fills again is saved again.
  list.appendItem(row(4));
  queue->flush();
  EXPECT_EQ(fileRows(), std::vector<ItemEntry>{row(4)});
  // Rows that all go one by one leave no file either.
  list.removeRow(0);
  queue->flush();
  EXPECT_FALSE(exists(path));
}

// The removal does not wait for the save delay.
TEST_F(QueueFileTest, ClearRemovesTheFileWithoutWaitingForTheDelay) {
  open(std::chrono::hours(1));
  list.appendItem(row(1));
  queue->flush();
  ASSERT_TRUE(exists(path));
  list.clearList();
  queue->cleared();
  const auto giveUp = Clock::now() + 20s;
  while (exists(path) && Clock::now() < giveUp) std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(exists(path));
}

TEST_F(QueueFileTest, FailedSaveIsLoggedOnceUntilOneSucceeds) {
  std::atomic<bool> failing{true};
  open(10ms, [&](const std::string& p, std::string_view bytes, std::string& error) {
    if (failing) {
      error = "No space left on device";
      return false;
    }
    return writeFileAtomic(p, bytes, error);
  });
  list.appendItem(row(1));
  queue->flush();
  list.appendItem(row(2));
  queue->flush();
  ASSERT_EQ(log.taken(), std::vector<std::string>{"T  宝贝列表保存失败：" + path +
                                                  "（No space left on device）\r\n"});
  failing = false;
  list.appendItem(row(3));
  queue->flush();
  EXPECT_EQ(fileRows().size(), 3u);
  failing = true;
  list.appendItem(row(4));
  queue->flush();
  EXPECT_EQ(log.taken().size(), 2u);
}

// Start-up: what is read, and what happens to a file that cannot be read.
TEST_F(QueueFileTest, RestoreTable) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> make;
    QueueRestore::Status status;
    size_t rows;
  } cases[] = {
      {"no file", [](const std::string&) {}, QueueRestore::Status::kNoFile, 0},
      {"a list file",
       [](const std::string& p) {
         std::string error;
         ASSERT_TRUE(writeListFile(p, {row(1), row(2)}, error));
       },
       QueueRestore::Status::kRestored, 2},
      {"an empty file", [](const std::string& p) { writeBytes(p, ""); },
       QueueRestore::Status::kRestored, 0},
      {"lines the reader skips", [](const std::string& p) { writeBytes(p, "x\r\n\xff\xfe||\r\n"); },
       QueueRestore::Status::kRestored, 0},
      {"a folder in its place", [](const std::string& p) { std::filesystem::create_directory(p); },
       QueueRestore::Status::kSetAside, 0},
      {"larger than a list file may be",
       [](const std::string& p) {
         writeBytes(p, "");
         ASSERT_EQ(::truncate(p.c_str(), static_cast<off_t>(kMaxListFileBytes) + 1), 0);
       },
       QueueRestore::Status::kSetAside, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    const std::string p = home.file(kQueueFileName);
    c.make(p);
    QueueFile q(p, [] { return std::string(); });
    const QueueRestore r = q.restore();
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.entries.size(), c.rows);
    if (c.status == QueueRestore::Status::kSetAside) {
      EXPECT_EQ(r.badPath, p + ".bad");
      EXPECT_FALSE(r.readError.empty());
      EXPECT_FALSE(exists(p));
      EXPECT_TRUE(exists(p + ".bad"));
    }
    EXPECT_TRUE(q.savingEnabled());
  }
}

// A damaged file goes beside the ones set aside before, under a new number, and a later save
// never touches any of them.
TEST_F(QueueFileTest, DamagedFileIsKeptAsideAndNeverOverwritten) {
  writeBytes(path + ".bad", "first");
  writeBytes(path + ".bad.2", "second");
  writeBytes(path, "");
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(kMaxListFileBytes) + 10), 0);
  open();
  ASSERT_EQ(restored.status, QueueRestore::Status::kSetAside);
  EXPECT_EQ(restored.badPath, path + ".bad.3");
  EXPECT_EQ(queueRestoreLogText(restored, path, "T"),
            "T  宝贝列表文件无法读取：" + path + "（宝贝列表文件过大：" + path +
                "（上限 64 MiB）），已改名为 " + path + ".bad.3，宝贝列表从空开始\r\n");
  EXPECT_TRUE(list.entries().empty());

  list.appendItem(row(1));
  queue->flush();
  EXPECT_EQ(fileRows(), std::vector<ItemEntry>{row(1)});
  EXPECT_EQ(readBytes(path + ".bad"), "first");
  EXPECT_EQ(readBytes(path + ".bad.2"), "second");
  EXPECT_EQ(std::filesystem::file_size(path + ".bad.3"), kMaxListFileBytes + 10);
}

// A file that can be neither read nor moved stays where it is, and saving stays off for the
// session, so the damaged file is not replaced by the new list.
TEST_F(QueueFileTest, DamagedFileThatCannotBeMovedTurnsSavingOff) {
  writeBytes(dir.file("notafolder"), "x");
  path = dir.file("notafolder/queue.txt");
  open();
  ASSERT_EQ(restored.status, QueueRestore::Status::kDamagedKept);
  EXPECT_FALSE(queue->savingEnabled());
  EXPECT_FALSE(restored.moveError.empty());
  EXPECT_NE(queueRestoreLogText(restored, path, "T").find("本次不保存宝贝列表"), std::string::npos);
  list.appendItem(row(1));
  queue->flush();
  list.clearList();
  queue->cleared();
  queue->flush();
  EXPECT_EQ(queue->savesWritten(), 0);
  EXPECT_EQ(readBytes(dir.file("notafolder")), "x");
}

TEST_F(QueueFileTest, RestoredRowsAndTheirLogLine) {
  std::string error;
  ASSERT_TRUE(writeListFile(path, {row(1), row(2), row(3)}, error)) << error;
  open();
  ASSERT_EQ(restored.status, QueueRestore::Status::kRestored);
  EXPECT_EQ(restored.entries, (std::vector<ItemEntry>{row(1), row(2), row(3)}));
  EXPECT_EQ(queueRestoreLogText(restored, path, "T"), "T  已恢复上次的宝贝列表【宝贝数量为3】\r\n");
  EXPECT_EQ(queueRestoreLogText(QueueRestore{}, path, "T"), "");
  // Reading does not rewrite the file.
  EXPECT_EQ(queue->savesWritten(), 0);
}

// Discovery readers append from their threads while the user deletes and a flush runs: every
// row that is on the list in the end is in the file.
TEST_F(QueueFileTest, ConcurrentChangesAndFlushes) {
  open(1ms);
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([this, t] {
      for (int i = 0; i < 200; ++i) {
        list.appendItems({row(t * 1000 + i), row(t * 1000 + i + 500)});
        if (i % 50 == 0) queue->flush();
      }
    });
  }
  std::thread deleter([this] {
    for (int i = 0; i < 100; ++i) {
      list.removeRow(0);
      std::this_thread::yield();
    }
  });
  for (std::thread& t : readers) t.join();
  deleter.join();
  queue->flush();
  EXPECT_EQ(fileRows(), list.entries());
}

}  // namespace
}  // namespace tessavo
