// The main window: the NavBar's click actions, the address box prompts, the operation log, the
// list view over the item list, and a generation run driven through the window's buttons.
#include <gtest/gtest.h>

#include <QFocusEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTextBlock>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include "Catalogue.h"
#include "WindowTesting.h"
#include "itemlist/ListFile.h"
#include "package/RunFrontEnd.h"
#include "support/Sandbox.h"
#include "text/Codepage.h"
#include "text/FileIO.h"
#include "ui/CompletionWindow.h"
#include "ui/GuiBridge.h"
#include "ui/ItemListModel.h"
#include "ui/NavBar.h"

namespace tessavo {
namespace {

using test::WindowTest;

// Settles the window before reading, so log lines appended from other threads are in the view when
// its text is taken.
QString logText(MainWindow& w) {
  w.settle();
  return w.logView()->toPlainText();
}

// Delivers a left-button press at local point (5, 5) through sendEvent, so the box's handler runs
// at once without an event loop.
void pressIn(QWidget* widget) {
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), widget->mapToGlobal(QPointF(5, 5)),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
}

// A synthetic focus-out is delivered straight to the widget; real keyboard focus is not moved.
void loseFocus(QWidget* widget) {
  QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
  QApplication::sendEvent(widget, &out);
}

// ---------------------------------------------------------------------------------------------
// The NavBar's items

TEST_F(WindowTest, EveryNavItemSetsBannerHintPageAndMode) {
  struct Case {
    int item;
    const char* banner;
    const char* hint;
    int page;
    const char* addressLabel;  // unchanged from the row before when null
    const char* mode;
  };
  // The rows run in order on one window, so each row sees what the row before left. Items 5, 6 and
  // finally 1 keep the "店铺地址：" label and "店铺" mode set by item 4; going back to item 1 does not
  // restore the opening "商品地址：" label or the empty mode.
  const Case cases[] = {
      {2, "single", "【单个模式】 就是指定采集一个点宝贝 输入该宝贝地址即可进行采集 可以添加多个",
       1, "宝贝地址：", "单品"},
      {3, "list", "【列表模式】 就是仅仅采集某个店铺的一个分类 输入分类的网页地址即可进行采集", 1,
       "列表地址：", "列表"},
      {4, "shop", "【店铺模式】 就是采集整个店铺的所有宝贝 只需输入店铺的首页地址即可进行采集", 1,
       "店铺地址：", "店铺"},
      {5, "config", "可以对采集的一些信息进行设置", 2, "店铺地址：", "店铺"},
      {6, "help", "", 3, "店铺地址：", "店铺"},
      {1, "start", "", 0, "店铺地址：", "店铺"},
  };
  MainWindow& w = makeWindow();
  // As the window opens: item 1, its banner, no mode, the general address label.
  EXPECT_EQ(w.navBar()->selectedItem(), 1);
  EXPECT_EQ(w.bannerName(), "start");
  EXPECT_EQ(w.pages()->currentIndex(), 0);
  EXPECT_EQ(w.addressLabel()->text(), "商品地址：");
  EXPECT_EQ(w.collectMode(), "");
  // The hidden tab bar means the pages can only be switched through the NavBar.
  EXPECT_TRUE(w.pages()->tabBar()->isHidden());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    // The signal is emitted directly, the way a click on the bar would emit it, so only the
    // window's reaction is tested here.
    emit w.navBar()->itemActivated(c.item);
    EXPECT_EQ(w.bannerName(), c.banner);
    EXPECT_FALSE(w.bannerLabel()->pixmap().isNull());
    EXPECT_EQ(w.hintLabel()->text(), QString::fromUtf8(c.hint));
    EXPECT_EQ(w.pages()->currentIndex(), c.page);
    EXPECT_EQ(w.addressLabel()->text(), QString::fromUtf8(c.addressLabel));
    EXPECT_EQ(w.collectMode(), QString::fromUtf8(c.mode));
  }
}

// Item 5 first moves to page 2 with the config banner, so a declined exit can be seen to leave
// both alone.
TEST_F(WindowTest, ExitItemAsksAndLeavesPageAndBannerAlone) {
  MainWindow& w = makeWindow();
  w.activateNavItem(5);
  // The dialog seam gives the answer for the next question and records each question in shown().
  DialogSeam::setNextAnswer(false);
  w.activateNavItem(7);
  EXPECT_EQ(DialogSeam::shown().last(), "退出程序？");
  EXPECT_EQ(w.pages()->currentIndex(), 2);
  EXPECT_EQ(w.bannerName(), "config");
  // exitCode stays -1 until an exit is accepted, and is 0 afterwards.
  EXPECT_EQ(exitCode, -1);
  DialogSeam::setNextAnswer(true);
  w.activateNavItem(7);
  EXPECT_EQ(exitCode, 0);
}

TEST_F(WindowTest, CloseButtonAsksInsteadOfHidingWithoutATray) {
  MainWindow& w = makeWindow();
  w.show();
  DialogSeam::setNextAnswer(false);
  // Declining makes close() return false: the close is refused and the window stays visible, not
  // hidden.
  EXPECT_FALSE(w.close());
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(DialogSeam::shown().last(), "退出程序？");
  EXPECT_EQ(exitCode, -1);
  DialogSeam::setNextAnswer(true);
  w.close();
  EXPECT_EQ(exitCode, 0);
}

// ---------------------------------------------------------------------------------------------
// The address box

TEST_F(WindowTest, AddressBoxPromptsFollowTheMode) {
  MainWindow& w = makeWindow();
  AddressBox* box = w.addressBox();
  // Each step: an action, then the box's text.
  struct Step {
    const char* what;
    std::function<void()> act;
    const char* text;
  };
  // Steps run in order on one box, so each step starts from the text the step before left. The "a
  // prompt of another mode" step shows that a press clears the list prompt even while the single
  // mode is active. The last step shows that, with default options, the sample button leaves the
  // box empty.
  const Step steps[] = {
      {"initial", [] {}, "请输入宝贝地址"},
      {"press without a mode clears a prompt", [&] { pressIn(box); }, ""},
      {"focus lost without a mode puts nothing back", [&] { loseFocus(box); }, ""},
      {"列表采集", [&] { w.activateNavItem(3); }, "请输入列表地址"},
      {"typed", [&] { box->setText("http://a/"); }, "http://a/"},
      {"列表采集 again keeps the text", [&] { w.activateNavItem(3); }, "http://a/"},
      {"press on an address keeps it", [&] { pressIn(box); }, "http://a/"},
      {"店铺采集 replaces it", [&] { w.activateNavItem(4); }, "请输入店铺地址"},
      {"a page without a mode keeps it", [&] { w.activateNavItem(5); }, "请输入店铺地址"},
      {"press clears the prompt", [&] { pressIn(box); }, ""},
      {"focus lost brings the shop prompt", [&] { loseFocus(box); }, "请输入店铺地址"},
      {"单个采集", [&] { w.activateNavItem(2); }, "请输入宝贝地址"},
      {"a prompt of another mode is cleared too", [&] { box->setText("请输入列表地址"); },
       "请输入列表地址"},
      {"press", [&] { pressIn(box); }, ""},
      {"sample button", [&] { w.sampleButton()->click(); }, ""},
  };
  for (const Step& step : steps) {
    step.act();
    EXPECT_EQ(box->text(), QString::fromUtf8(step.text)) << step.what;
  }
}

TEST_F(WindowTest, SampleButtonFillsTheSampleShop) {
  MainWindowOptions options;
  // The sample shop comes from the deploy settings handed to the window.
  options.deploy.sampleShop = "http://shop-a.1688.com/";
  MainWindow& w = makeWindow(options);
  w.sampleButton()->click();
  EXPECT_EQ(w.addressBox()->text(), "http://shop-a.1688.com/");
}

// ---------------------------------------------------------------------------------------------
// The operation log

TEST_F(WindowTest, FiveThreadsLoggingNeverInterleaveWithinALine) {
  MainWindow& w = makeWindow();
  // 5 threads × 2000 lines = 10000 lines. The size check below therefore needs the log's line
  // limit to be at least 10000, and needs the text to end without a trailing newline, since a
  // trailing newline would add an empty piece to the split.
  constexpr int kLines = 2000;
  std::vector<std::thread> threads;
  for (int t = 1; t <= 5; ++t) {
    threads.emplace_back([&w, t] {
      for (int i = 0; i < kLines; ++i) {
        w.bridge().appendLog("线程：" + std::to_string(t) + " 第 " + std::to_string(i) +
                             " 行 ----------------------------------------\r\n");
      }
    });
  }
  // The GUI thread keeps handling events while the lines arrive.
  for (std::thread& t : threads) t.join();
  // The "\r\n" endings are not kept as text: each line must match the regex exactly, with no
  // trailing '\r'.
  const QStringList lines = logText(w).split('\n');
  ASSERT_EQ(lines.size(), 5 * kLines);
  const std::regex whole("线程：([1-5]) 第 ([0-9]+) 行 -{40}");
  // Next expected line number for each thread; operator[] starts a thread at 0 the first time it
  // is seen.
  std::map<int, int> next;
  for (const QString& line : lines) {
    std::smatch m;
    const std::string s = line.toStdString();
    // regex_match must cover the whole line. A line interleaved with another thread's text fails
    // here, and so does a line split into two.
    ASSERT_TRUE(std::regex_match(s, m, whole)) << s;
    const int thread = std::stoi(m[1]);
    EXPECT_EQ(std::stoi(m[2]), next[thread]++) << "thread " << thread << " out of order";
  }
}

TEST_F(WindowTest, LogKeepsTheMostRecentLines) {
  MainWindow& w = makeWindow();
  // kLogLineLimit + 25 lines are appended, so the first 25 (numbers 0 to 24) must be dropped. That
  // leaves "行 25" first and "行 (limit+24)" last.
  for (int i = 0; i < kLogLineLimit + 25; ++i) {
    w.bridge().appendLog("行 " + std::to_string(i) + "\r\n");
  }
  w.settle();
  QPlainTextEdit* log = w.logView();
  EXPECT_EQ(log->blockCount(), kLogLineLimit);
  EXPECT_EQ(log->document()->firstBlock().text(), "行 25");
  EXPECT_EQ(log->document()->lastBlock().text(), QString("行 %1").arg(kLogLineLimit + 24));
}

// ---------------------------------------------------------------------------------------------
// The list view

TEST_F(WindowTest, ListViewShowsTheListWithoutACopy) {
  MainWindow& w = makeWindow();
  ItemListModel* model = w.listModel();
  const char* headers[] = {"名称", "价格", "宝贝地址", "ID"};
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), headers[c]);
  }
  // appendItem is called on the list itself. The view's model then reports the row after settle
  // without being handed a copy.
  w.itemList().appendItem({"标题", "0.50", "http://x/1", "1"});
  w.settle();
  ASSERT_EQ(model->rowCount(), 1);
  EXPECT_EQ(model->index(0, 1).data().toString(), "0.50");
  EXPECT_EQ(w.countLabel()->text(), "0");  // appending alone leaves the count to its caller
  // The count label changes only after this explicit refresh.
  w.itemList().refreshCountLabel();
  w.settle();
  EXPECT_EQ(w.countLabel()->text(), "1");
}

TEST_F(WindowTest, FiveReaderThreadsAppendHundredThousandRows) {
  MainWindow& w = makeWindow();
  w.show();
  // Each reader appends 20000 rows as 500 pages of 40, refreshing the count after every page, for
  // 100000 rows in all.
  constexpr int kPerThread = 20000;
  constexpr int kPage = 40;
  std::vector<std::thread> readers;
  std::atomic<int> finished{0};
  for (int t = 0; t < 5; ++t) {
    readers.emplace_back([&w, &finished, t] {
      for (int p = 0; p < kPerThread / kPage; ++p) {
        std::vector<ItemEntry> page;
        for (int i = 0; i < kPage; ++i) {
          // Ids are "reader-number", so the reader can be recovered from the part before '-' when
          // the order is checked.
          const std::string id = std::to_string(t) + "-" + std::to_string(p * kPage + i);
          page.push_back({"宝贝 " + id, "1.00", "http://x/" + id, id});
        }
        w.itemList().appendItems(page);
        w.itemList().refreshCountLabel();
      }
      ++finished;
    });
  }
  // The window goes on painting and handling events while the rows arrive.
  ASSERT_TRUE(waitFor([&] { return finished == 5; }, 120000));
  // The threads are joined only after all five have reported finished, while waitFor is polling.
  for (std::thread& t : readers) t.join();
  w.settle();
  EXPECT_EQ(w.listModel()->rowCount(), 5 * kPerThread);
  EXPECT_EQ(w.countLabel()->text(), QString::number(5 * kPerThread));
  // Each reader's rows stay in its own order.
  std::map<std::string, int> next;
  // Pages from different readers may interleave. Within one reader, ids must still run 0, 1, 2, …
  // in order, so no page was split or reordered.
  for (int r = 0; r < 5 * kPerThread; ++r) {
    const std::string id = w.listModel()->index(r, 3).data().toString().toStdString();
    const std::string reader = id.substr(0, id.find('-'));
    ASSERT_EQ(id, reader + "-" + std::to_string(next[reader]++));
  }
}

TEST_F(WindowTest, ViewSelectionIsTheListSelection) {
  MainWindow& w = makeWindow();
  // Rows are X, X, Y, Z. Selecting rows 1 and 3 and deleting leaves X, Y. Row 0's X survives,
  // which shows deletion goes by row and not by title.
  for (const char* t : {"X", "X", "Y", "Z"}) w.itemList().appendItem({t, "", "http://x/", "1"});
  w.settle();
  QItemSelectionModel* sel = w.listView()->selectionModel();
  sel->setCurrentIndex(w.listModel()->index(1, 0),
                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  sel->select(w.listModel()->index(3, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  EXPECT_EQ(w.itemList().selectedRows(), (std::vector<int>{1, 3}));
  EXPECT_EQ(w.itemList().currentRow(), 1);
  w.button("删除")->click();
  w.settle();
  ASSERT_EQ(w.listModel()->rowCount(), 2);
  EXPECT_EQ(w.listModel()->index(0, 0).data().toString(), "X");
  EXPECT_EQ(w.listModel()->index(1, 0).data().toString(), "Y");
  EXPECT_EQ(w.countLabel()->text(), "2");
  // A row marked on another thread (a run's collected row) shows as selected.
  std::thread([&] { w.itemList().markCollected(1); }).join();
  w.settle();
  EXPECT_TRUE(sel->isRowSelected(1, {}));
  w.button("清空")->click();
  w.settle();
  EXPECT_EQ(w.listModel()->rowCount(), 0);
  EXPECT_EQ(w.countLabel()->text(), "0");
}

TEST_F(WindowTest, RowsDroppedByAnotherThreadLeaveTheViewInStepWithTheList) {
  // The end of a run drops the collected rows from a worker: a few runs of rows reach the view
  // range by range, many scattered ones as one reset; the view must end up the same either way,
  // the user's current row kept.
  struct Case {
    const char* name;
    int rows;
    int step;  // every step-th row is collected
  };
  // Every step-th row from 0 on is collected. For 40 rows with step 4 that is rows 0, 4, …, 36,
  // ten separate ranges. Step 1 collects every row as one block. Step 3 over 2000 rows gives 667
  // ranges.
  for (const Case& c : {Case{"one block", 40, 1}, Case{"ten ranges", 40, 4},
                        Case{"twenty ranges", 40, 2}, Case{"many ranges", 2000, 3}}) {
    SCOPED_TRACE(c.name);
    // A program folder per case: the window keeps its list in the folder's queue file.
    MainWindowOptions options;
    // Each case gets its own folder, so one case's queue file cannot feed the next window's list.
    options.homeDir = home.path() + "/" + c.name;
    std::filesystem::create_directories(options.homeDir);
    MainWindow& w = makeWindow(options);
    std::vector<ItemEntry> rows;
    for (int r = 0; r < c.rows; ++r) {
      rows.push_back({"T" + std::to_string(r), "", "http://x/", std::to_string(r)});
    }
    w.itemList().appendItems(rows);
    w.settle();
    // The user's row: the last one that is not collected.
    int current = c.rows - 1;
    while (c.step > 1 && current % c.step == 0) --current;
    if (c.step == 1) current = -1;
    if (current >= 0) {
      w.listView()->selectionModel()->setCurrentIndex(
          w.listModel()->index(current, 0),
          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    int resets = 0, removals = 0;
    // Counters are connected before the worker runs, so every reset and removal it causes is
    // counted.
    QObject::connect(w.listModel(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(w.listModel(), &QAbstractItemModel::rowsRemoved, [&] { ++removals; });
    std::thread([&] {
      for (int r = 0; r < c.rows; r += c.step) w.itemList().markCollected(r);
      w.itemList().removeCollected();
    }).join();
    w.settle();
    // Expected update shape. For 40 rows with step 4: (40 + 3) / 4 = 10 ranges. Above
    // kMaxRemovedRanges the model must send a single reset; otherwise it sends one rowsRemoved per
    // range.
    const int ranges = c.step == 1 ? 1 : (c.rows + c.step - 1) / c.step;
    if (ranges > ItemListModel::kMaxRemovedRanges) {
      EXPECT_EQ(resets, 1);
      EXPECT_EQ(removals, 0);
    } else {
      EXPECT_EQ(resets, 0);
      EXPECT_EQ(removals, ranges);
    }
    // The surviving entries as the list holds them; the view must show the same titles in the same
    // order.
    const std::vector<ItemEntry> left = w.itemList().entries();
    ASSERT_EQ(w.listModel()->rowCount(), static_cast<int>(left.size()));
    for (int r = 0; r < static_cast<int>(left.size()); ++r) {
      ASSERT_EQ(w.listModel()->index(r, 0).data().toString().toStdString(), left[r].title);
    }
    EXPECT_EQ(w.countLabel()->text().toInt(), static_cast<int>(left.size()));
    QItemSelectionModel* sel = w.listView()->selectionModel();
    if (current < 0) {
      EXPECT_EQ(w.itemList().currentRow(), -1);
      EXPECT_FALSE(sel->hasSelection());
    } else {
      // Its row moved up by the collected rows above it.
      const int moved = w.itemList().currentRow();
      ASSERT_GE(moved, 0);
      EXPECT_EQ(left[moved].title, "T" + std::to_string(current));
      EXPECT_EQ(sel->currentIndex().row(), moved);
      EXPECT_TRUE(sel->isRowSelected(moved, {}));
      EXPECT_EQ(sel->selectedRows().size(), 1);
    }
    // Destroys the case's window, so makeWindow builds a fresh one for the next folder.
    window.reset();
  }
}

// ---------------------------------------------------------------------------------------------
// A generation run through the window's buttons, against the sandbox

class RunWindowTest : public WindowTest {
 protected:
  // Seed 7 matches Catalogue::generate(7) in makeRunWindow, so the queued offers are ones this
  // sandbox generated. Extra arguments, such as a latency, go after the seed.
  void startSandbox(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--seed", "7"};
    args.insert(args.end(), extra.begin(), extra.end());
    sandbox = std::make_unique<test::Sandbox>(args);
    ASSERT_TRUE(sandbox->ok()) << sandbox->error();
    deploy.proxy = sandbox->proxy();
    deploy.makerServiceBase = "http://" + std::string(sandbox::kMakerHost);
    deploy.rotation = 3;
    deploy.timeoutSeconds = 20;
    pool = loadCredentialPool(deploy);
    // The run needs at least one credential loaded from the deploy settings.
    ASSERT_FALSE(pool.empty());
  }
  MainWindow& makeRunWindow(int offers) {
    MainWindowOptions options;
    options.deploy = deploy;
    MainWindow& w = makeWindow(options);
    const sandbox::Catalogue catalogue = sandbox::Catalogue::generate(7);
    // Queues the first `offers` catalogue offers in the window's item list as the run's input.
    queueCatalogueOffers(w, catalogue, offers);
    return w;
  }
  // The enabled state of every run control, as the window shows it.
  static RunControlStates shownStates(MainWindow& w) {
    RunControlStates s;
    s.start = w.button("生成数据包")->isEnabled();
    // The pause button's caption switches between "暂停" and "继续", and button() gives null for a
    // caption not shown. Whichever of the two exists is read.
    QPushButton* pause = w.button("暂停") ? w.button("暂停") : w.button("继续");
    s.pause = pause->isEnabled();
    s.stop = w.button("停止")->isEnabled();
    s.addToList = w.button("添加到列表")->isEnabled();
    s.importList = w.button("导入列表")->isEnabled();
    s.change = w.button("更改")->isEnabled();
    s.itemList = w.listView()->isEnabled();
    s.deleteRows = w.button("删除")->isEnabled();
    s.clearList = w.button("清空")->isEnabled();
    return s;
  }

  std::unique_ptr<test::Sandbox> sandbox;
  DeploySettings deploy;
};

TEST_F(RunWindowTest, WholeRunSwitchesControlsAndShowsTheCompletionWindow) {
  startSandbox();
  // Six offers, so the progress bar and the summary totals must reach 6.
  MainWindow& w = makeRunWindow(6);
  EXPECT_EQ(shownStates(w), RunControlStates::idle());
  EXPECT_FALSE(w.button("暂停")->isEnabled());
  EXPECT_TRUE(w.runProgress()->isHidden());

  // Paused right after the start, so the running states can be read before the end.
  w.button("生成数据包")->click();
  w.button("暂停")->click();
  w.settle();
  EXPECT_EQ(shownStates(w), RunControlStates::running());
  EXPECT_TRUE(w.button("导出列表")->isEnabled());
  EXPECT_EQ(w.button("继续")->text(), "继续");
  EXPECT_FALSE(w.runProgress()->isHidden());
  w.button("继续")->click();
  w.settle();
  ASSERT_NE(w.button("暂停"), nullptr);

  ASSERT_TRUE(waitFor([&] { return !w.run().running(); }));
  w.run().join();
  w.settle();
  EXPECT_EQ(shownStates(w), RunControlStates::idle());
  EXPECT_TRUE(w.runProgress()->isHidden());
  // The bar is hidden after the run but keeps its last value, one step per offer.
  EXPECT_EQ(w.runProgress()->value(), 6);
  CompletionWindow* done = w.completionWindow();
  ASSERT_TRUE(done->isVisible());
  const RunSummary summary = w.run().lastSummary();
  EXPECT_EQ(summary.total, 6);
  EXPECT_EQ(summary.success + summary.failure, 6);
  EXPECT_EQ(done->totalText(), "下载总数： 6");
  EXPECT_EQ(done->successText(), QString("成功下载： %1").arg(summary.success));
  EXPECT_EQ(done->failureText(), QString("下载失败： %1").arg(summary.failure));
  // The collected rows left the list; the view and the count label say so.
  EXPECT_EQ(w.listModel()->rowCount(), summary.failure);
  EXPECT_EQ(w.countLabel()->text(), QString::number(summary.failure));
  EXPECT_TRUE(logText(w).contains("正在写文件..."));
  // The completion trigger opens the same window again.
  done->hide();
  w.completionTrigger()->click();
  EXPECT_TRUE(done->isVisible());
  EXPECT_EQ(done->totalText(), "下载总数： 6");
}

TEST_F(RunWindowTest, StopWhilePausedKeepsTheContinueCaptionAndWritesNothing) {
  // The 300 ms sandbox latency keeps the run going long enough for the pause and the stop to land
  // before it ends.
  startSandbox({"--latency-ms", "300"});
  MainWindow& w = makeRunWindow(10);
  w.button("生成数据包")->click();
  w.settle();
  EXPECT_EQ(w.button("暂停")->text(), "暂停");
  w.button("暂停")->click();
  w.settle();
  EXPECT_EQ(w.button("继续")->text(), "继续");
  w.button("停止")->click();
  w.settle();
  EXPECT_FALSE(w.run().running());
  EXPECT_TRUE(w.run().lastRunStopped());
  // Stopping while paused keeps the "继续" caption but disables the button. No package is written,
  // and all ten rows stay queued.
  EXPECT_EQ(w.button("继续")->text(), "继续");
  EXPECT_TRUE(w.button("生成数据包")->isEnabled());
  EXPECT_FALSE(w.button("继续")->isEnabled());
  EXPECT_FALSE(w.button("停止")->isEnabled());
  EXPECT_FALSE(w.completionWindow()->isVisible());
  EXPECT_FALSE(std::ifstream(home.file("out/package.csv")).good());
  EXPECT_EQ(w.listModel()->rowCount(), 10);
}

TEST_F(RunWindowTest, ExistingPackageIsReplacedOnlyWhenTheUserSaysSo) {
  startSandbox();
  MainWindow& w = makeRunWindow(2);
  std::filesystem::create_directories(home.file("out"));
  // A stale package whose first line is "old". A run that overwrites it must change that line.
  std::ofstream(home.file("out/package.csv")) << "old";
  DialogSeam::setNextAnswer(false);
  w.button("生成数据包")->click();
  EXPECT_EQ(DialogSeam::shown().last(), "提示|数据包文件已存在，是否覆盖？");
  EXPECT_FALSE(w.run().running());
  EXPECT_TRUE(w.button("生成数据包")->isEnabled());
  // A declined overwrite starts no run and writes nothing to the log.
  EXPECT_EQ(logText(w), "");
  DialogSeam::setNextAnswer(true);
  w.button("生成数据包")->click();
  ASSERT_TRUE(waitFor([&] { return !w.run().running(); }));
  w.run().join();
  std::ifstream in(home.file("out/package.csv"));
  std::string first;
  std::getline(in, first);
  EXPECT_NE(first, "old");
}

TEST_F(RunWindowTest, ExitDuringARunStopsItFirst) {
  startSandbox({"--latency-ms", "300"});
  MainWindow& w = makeRunWindow(10);
  w.button("生成数据包")->click();
  ASSERT_TRUE(w.run().running());
  DialogSeam::setNextAnswer(false);
  // A declined exit leaves the run going. An accepted exit stops the run before exiting, so no
  // package is written.
  w.requestExit();
  EXPECT_TRUE(w.run().running());
  DialogSeam::setNextAnswer(true);
  w.requestExit();
  EXPECT_FALSE(w.run().running());
  EXPECT_TRUE(w.run().lastRunStopped());
  EXPECT_EQ(exitCode, 0);
  EXPECT_FALSE(std::ifstream(home.file("out/package.csv")).good());
}

// The rows a run collects leave queue.txt too; the offer that failed stays in it.
TEST_F(RunWindowTest, RowsCollectedByARunLeaveTheQueueFile) {
  startSandbox();
  MainWindow& w = makeRunWindow(3);
  const ItemEntry unknown{"不存在的宝贝", "1.00", "http://detail.1688.com/offer/1.html", "1"};
  w.itemList().appendItem(unknown);
  // Flushing writes the queue file now, so reading it sees the three offers plus the appended
  // entry: four in all.
  w.queueFile()->flush();
  std::vector<ItemEntry> saved;
  std::string error;
  ASSERT_TRUE(readListFile(home.file("queue.txt"), saved, error)) << error;
  ASSERT_EQ(saved.size(), 4u);
  w.button("生成数据包")->click();
  ASSERT_TRUE(waitFor([&] { return !w.run().running(); }));
  w.run().join();
  w.settle();
  // Only the entry the run could not collect remains, in the list and, after a flush, in
  // queue.txt.
  ASSERT_EQ(w.itemList().entries(), std::vector<ItemEntry>{unknown});
  w.queueFile()->flush();
  ASSERT_TRUE(readListFile(home.file("queue.txt"), saved, error)) << error;
  EXPECT_EQ(saved, std::vector<ItemEntry>{unknown});
}

TEST_F(RunWindowTest, TheRunTakesTheSavedPriceAndTitleRules) {
  startSandbox();
  std::filesystem::create_directories(home.file("options"));
  std::string error;
  // A factor that does not read stays off, and the log says so; the prefix applies.
  ASSERT_TRUE(writeFileAtomic(
      home.file("options/options.ini"),
      utf8ToGbk("[SAVE]\r\ntype=5\r\n[RULES]\r\npriceFactor=abc\r\ntitlePrefix=【窗口】\r\n"),
      error));
  MainWindow& w = makeRunWindow(3);
  std::set<std::string> prices;
  // Every retail price in the catalogue. A row's price must be one of these unchanged, since the
  // broken factor left prices alone.
  for (const sandbox::Offer& o : sandbox::Catalogue::generate(7).offers) {
    prices.insert(o.retailPrice);
  }
  w.button("生成数据包")->click();
  ASSERT_TRUE(waitFor([&] { return !w.run().running(); }));
  w.run().join();
  w.settle();
  EXPECT_TRUE(logText(w).contains("价格与标题规则有误，该规则不用：RULES priceFactor"));
  std::string bytes;
  ASSERT_TRUE(readFileBytes(home.file("out/package.csv"), bytes, error)) << error;
  std::vector<std::string> rows;
  const std::string text = gbkToUtf8(bytes);
  // Splits on "\r\n" and keeps every line after the first three. When no separator is left, the
  // rest of the text is the last line and `at` jumps to the end. So "a\r\nb" gives "a" and "b",
  // and a trailing "\r\n" adds no empty row.
  for (size_t at = 0, line = 0; at < text.size(); ++line) {
    const size_t end = text.find("\r\n", at);
    if (line >= 3) rows.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 2;
  }
  // Each successful offer gives one data row.
  ASSERT_EQ(static_cast<int>(rows.size()), w.run().lastSummary().success);
  ASSERT_FALSE(rows.empty());
  for (const std::string& row : rows) {
    EXPECT_TRUE(row.starts_with("\"【窗口】")) << row;
    // The price cell (the eighth) as the offer gave it.
    size_t at = 0;
    // Skips past seven commas to the start of the eighth cell; the cell ends at the next comma.
    for (int i = 0; i < 7; ++i) at = row.find(',', at) + 1;
    EXPECT_EQ(prices.count(row.substr(at, row.find(',', at) - at)), 1u) << row;
  }
}

}  // namespace
}  // namespace tessavo
