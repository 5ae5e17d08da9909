// The list kept in queue.txt: restored when the window opens, written on exit, removed by 清空,
// and a crash of the real program (SIGKILL) that loses no row added more than 2 s before it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "Catalogue.h"
#include "WindowTesting.h"
#include "itemlist/ListFile.h"
#include "support/Sandbox.h"
#include "text/FileIO.h"
#include "ui/ItemListModel.h"

namespace tessavo {

static void PrintTo(const ItemEntry& e, std::ostream* os) {
  *os << "{" << e.title << " | " << e.price << " | " << e.url << " | " << e.id << "}";
}

namespace {

using namespace std::chrono_literals;
using test::WindowTest;

ItemEntry row(int n) {
  const std::string s = std::to_string(n);
  return {"宝贝" + s, s + ".00", "http://detail.1688.com/offer/" + s + ".html", s};
}

std::vector<ItemEntry> readRows(const std::string& path) {
  std::vector<ItemEntry> rows;
  std::string error;
  EXPECT_TRUE(readListFile(path, rows, error)) << path << ": " << error;
  return rows;
}

QString logOf(MainWindow& w) {
  w.settle();
  return w.logView()->toPlainText();
}

TEST_F(WindowTest, OpensWithTheSavedListAndSaysHowManyRows) {
  std::string error;
  ASSERT_TRUE(writeListFile(home.file("queue.txt"), {row(1), row(2)}, error)) << error;
  MainWindow& w = makeWindow();
  w.settle();
  EXPECT_EQ(w.itemList().entries(), (std::vector<ItemEntry>{row(1), row(2)}));
  EXPECT_EQ(w.listModel()->rowCount(), 2);
  EXPECT_EQ(w.countLabel()->text(), "2");
  EXPECT_TRUE(logOf(w).endsWith("  已恢复上次的宝贝列表【宝贝数量为2】")) << logOf(w).toStdString();
}

TEST_F(WindowTest, FreshProgramFolderSaysNothingAndHasNoQueueFile) {
  MainWindow& w = makeWindow();
  EXPECT_EQ(logOf(w), "");
  EXPECT_FALSE(std::filesystem::exists(home.file("queue.txt")));
}

TEST_F(WindowTest, DamagedQueueFileIsSetAsideAndTheListStartsEmpty) {
  std::filesystem::create_directory(home.file("queue.txt"));
  std::ofstream(home.file("queue.txt.bad")) << "older";
  MainWindow& w = makeWindow();
  EXPECT_EQ(w.itemList().rowCount(), 0);
  EXPECT_TRUE(std::filesystem::is_directory(home.file("queue.txt.bad.2")));
  const QString log = logOf(w);
  EXPECT_TRUE(log.contains("宝贝列表文件无法读取：")) << log.toStdString();
  EXPECT_TRUE(log.endsWith("，已改名为 " + QString::fromStdString(home.file("queue.txt.bad.2")) +
                           "，宝贝列表从空开始"))
      << log.toStdString();
  // The next save writes a new queue file; the damaged copies stay as they were.
  w.itemList().appendItem(row(1));
  w.queueFile()->flush();
  EXPECT_EQ(readRows(home.file("queue.txt")), std::vector<ItemEntry>{row(1)});
  std::ifstream older(home.file("queue.txt.bad"));
  std::string text;
  older >> text;
  EXPECT_EQ(text, "older");
}

TEST_F(WindowTest, ClearButtonRemovesTheQueueFile) {
  MainWindow& w = makeWindow();
  w.itemList().appendItems({row(1), row(2)});
  w.queueFile()->flush();
  ASSERT_EQ(readRows(home.file("queue.txt")).size(), 2u);
  w.button("清空")->click();
  w.queueFile()->flush();
  EXPECT_FALSE(std::filesystem::exists(home.file("queue.txt")));
}

// A long list from last time is read after the window shows: until its rows are in, nothing can
// start a run or change the list, and the queue file is not written over.
TEST_F(WindowTest, LongSavedListIsReadAfterTheWindowShows) {
  std::vector<ItemEntry> saved;
  for (int n = 1; n <= 3000; ++n) saved.push_back(row(n));
  std::string error;
  ASSERT_TRUE(writeListFile(home.file("queue.txt"), saved, error)) << error;
  MainWindowOptions options;
  options.queueReadInBackgroundFrom = 1;
  MainWindow& w = makeWindow(options);
  if (w.queueRestorePending()) {
    for (const char* name : {"生成数据包", "添加到列表", "清空"}) {
      EXPECT_FALSE(w.button(name)->isEnabled()) << name;
    }
  }
  ASSERT_TRUE(waitFor([&] { return !w.queueRestorePending(); }));
  EXPECT_EQ(w.itemList().entries(), saved);
  EXPECT_EQ(w.countLabel()->text(), "3000");
  EXPECT_TRUE(logOf(w).endsWith("  已恢复上次的宝贝列表【宝贝数量为3000】")) << logOf(w).toStdString();
  for (const char* name : {"生成数据包", "添加到列表", "清空"}) {
    EXPECT_TRUE(w.button(name)->isEnabled()) << name;
  }
  // Saving runs from here on.
  w.itemList().appendItem(row(3001));
  w.queueFile()->flush();
  EXPECT_EQ(readRows(home.file("queue.txt")).size(), 3001u);
}

// Rows that came in while last time's list was read (a reader, the test driver) are kept after
// it and saved; a window closed before the read ends leaves the file as it was.
TEST_F(WindowTest, RowsAddedWhileTheSavedListIsReadStayAfterIt) {
  std::string error;
  ASSERT_TRUE(writeListFile(home.file("queue.txt"), {row(1), row(2)}, error)) << error;
  MainWindowOptions options;
  options.queueReadInBackgroundFrom = 1;
  {
    MainWindow& w = makeWindow(options);
    w.itemList().appendItem(row(7));
    ASSERT_TRUE(waitFor([&] { return !w.queueRestorePending(); }));
    EXPECT_EQ(w.itemList().entries(), (std::vector<ItemEntry>{row(1), row(2), row(7)}));
    w.queueFile()->flush();
    EXPECT_EQ(readRows(home.file("queue.txt")), (std::vector<ItemEntry>{row(1), row(2), row(7)}));
  }
  window.reset();
  makeWindow(options);
  window.reset();
  EXPECT_EQ(readRows(home.file("queue.txt")), (std::vector<ItemEntry>{row(1), row(2), row(7)}));
}

// A change right before the user exits is written before the process ends, not 2 s later.
TEST_F(WindowTest, ExitWritesThePendingSave) {
  MainWindow& w = makeWindow();
  w.itemList().appendItems({row(1), row(2), row(3)});
  DialogSeam::setNextAnswer(true);
  w.requestExit();
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(readRows(home.file("queue.txt")).size(), 3u);
  window.reset();
  EXPECT_EQ(readRows(home.file("queue.txt")).size(), 3u);
}

// ---------------------------------------------------------------------------------------------
// The real program, killed

constexpr const char* kItemHost = "item.example.test";

// The rows list-page readers make of a sandbox list (see sandbox/Catalogue.h).
std::vector<ItemEntry> expectedRows(const sandbox::OfferList& list) {
  std::vector<ItemEntry> rows;
  for (const auto& page : list.pages) {
    for (const auto& e : page) {
      if (e.offerId.empty()) continue;
      const std::string url =
          list.layout == sandbox::ListLayout::A
              ? e.href
              : "http://" + std::string(kItemHost) + "/item.htm?id=" + e.offerId;
      rows.push_back(ItemEntry{e.title, e.price, url, e.offerId});
    }
  }
  return rows;
}

bool rowLess(const ItemEntry& a, const ItemEntry& b) {
  return std::tie(a.id, a.title, a.price, a.url) < std::tie(b.id, b.title, b.price, b.url);
}

std::vector<ItemEntry> sorted(std::vector<ItemEntry> rows) {
  std::sort(rows.begin(), rows.end(), rowLess);
  return rows;
}

std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class QueueCrashTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sandbox.ok()) << sandbox.error(); }

  // Starts the window program on the program folder with TESSAVO_TEST_ADD=`add`, waits until its
  // readers have ended and 2.5 s more, and kills it. Returns the rows it said were on its list.
  int addThenKill(const std::string& add) {
    const std::string program = std::string(TESSAVO_BINARY_DIR) + "/tessavo";
    const std::string errPath = dir.file("tessavo-" + std::to_string(++runs) + ".err");
    const std::vector<std::string> args = {
        program,
        "--home",
        home.path(),
        "--set",
        "proxy=" + sandbox.proxy(),
        "--set",
        "makerServiceBase=http://" + std::string(sandbox::kMakerHost),
        "--set",
        "rotation=3",
        "--set",
        "timeoutSeconds=20",
        "--set",
        std::string("taobaoItemHost=") + kItemHost};
    const pid_t pid = fork();
    if (pid == 0) {
      std::freopen(errPath.c_str(), "w", stderr);
      std::freopen("/dev/null", "w", stdout);
      setenv("QT_QPA_PLATFORM", "offscreen", 1);
      setenv("TESSAVO_UNATTENDED", "1", 1);
      setenv("TESSAVO_TEST_ADD", add.c_str(), 1);
      std::vector<char*> argv;
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    // The readers' end, as the program reports it; 60 s on a loaded machine at most.
    const std::string marker = "tessavo: test add ended, ";
    std::string err;
    int status = 0;
    bool exited = false;
    for (int i = 0; i < 1200; ++i) {
      err = fileText(errPath);
      if (err.find(marker) != std::string::npos) break;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        exited = true;
        break;
      }
      std::this_thread::sleep_for(50ms);
    }
    const size_t at = err.find(marker);
    if (at == std::string::npos || exited) {
      if (!exited) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
      }
      ADD_FAILURE() << "the program did not report its readers' end: " << err;
      return -1;
    }
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(kill(pid, SIGKILL), 0);
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << err;
    return std::atoi(err.c_str() + at + marker.size());
  }

  test::Sandbox sandbox{{"--seed", "7"}};
  test::TempDir home;
  test::TempDir dir;
  int runs = 0;
};

TEST_F(QueueCrashTest, RowsAddedBeforeAKillAreBackAfterTheRestart) {
  const sandbox::Catalogue catalogue = sandbox::Catalogue::generate(7);
  const sandbox::OfferList& shop = catalogue.shops.front().list;
  const std::vector<ItemEntry> shopRows = expectedRows(shop);
  ASSERT_FALSE(shopRows.empty());

  // A shop read through discovery, then the process killed without any chance to clean up.
  ASSERT_EQ(addThenKill("shop " + shop.address), static_cast<int>(shopRows.size()));
  EXPECT_EQ(sorted(readRows(home.file("queue.txt"))), sorted(shopRows));

  // The restarted program has them on its list: a list added now is saved after them.
  const auto list = std::find_if(catalogue.lists.begin(), catalogue.lists.end(), [](const auto& l) {
    return l.pageCountStyle == sandbox::PageCountStyle::PageCount && l.offerCount() > 0;
  });
  ASSERT_NE(list, catalogue.lists.end());
  const std::vector<ItemEntry> listRows = expectedRows(*list);
  ASSERT_EQ(addThenKill("list " + list->address),
            static_cast<int>(shopRows.size() + listRows.size()));
  const std::vector<ItemEntry> saved = readRows(home.file("queue.txt"));
  ASSERT_EQ(saved.size(), shopRows.size() + listRows.size());
  // The restored rows come first, as they were.
  EXPECT_EQ(sorted({saved.begin(), saved.begin() + static_cast<long>(shopRows.size())}),
            sorted(shopRows));
  EXPECT_EQ(sorted({saved.begin() + static_cast<long>(shopRows.size()), saved.end()}),
            sorted(listRows));
  EXPECT_FALSE(std::filesystem::exists(home.file("queue.txt.bad")));
}

}  // namespace
}  // namespace tessavo
