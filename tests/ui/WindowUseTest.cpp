// What a user meets in the window beyond its rules: a slow first page that leaves the window
// working, the wheel over a setting, the layout from the default size up and down to a small
// one, texts that are not cut off, file dialogs that open in the program folder, and labels that
// tell screen readers what they show.
#include <gtest/gtest.h>
#include <httplib.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionComboBox>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "WindowTesting.h"
#include "app/SkinLoader.h"
#include "ui/ConfigPage.h"
#include "ui/NavBar.h"
#include "ui/SplashWindow.h"

namespace tessavo {
namespace {

using test::WindowTest;

QString nameOf(QWidget* w) {
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
  return a ? a->text(QAccessible::Name) : QString();
}

// A single-offer page that is held back until the test lets it go.
class HeldPage {
 public:
  HeldPage() {
    server_.Get("/offer.html", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(mutex_);
      ++asked_;
      changed_.notify_all();
      changed_.wait(lock, [this] { return released_; });
      res.set_content(
          "<html><head><meta charset=\"utf-8\"><title>慢宝贝</title></head>"
          "<body><script>var o={offer_id:\"5566\",};</script></body></html>",
          "text/html; charset=utf-8");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~HeldPage() {
    release();
    server_.stop();
    thread_.join();
  }
  std::string address() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/offer.html";
  }
  int asked() {
    std::lock_guard lock(mutex_);
    return asked_;
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  void hold() {
    std::lock_guard lock(mutex_);
    released_ = false;
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  int asked_ = 0;
  bool released_ = false;
};

TEST_F(WindowTest, AddToListReadsItsFirstPageWhileTheWindowGoesOn) {
  HeldPage page;
  MainWindow& w = makeWindow();
  w.show();
  w.activateNavItem(2);
  w.addressBox()->setText(QString::fromStdString(page.address()));
  QPushButton* add = w.button(QStringLiteral("添加到列表"));
  add->click();
  // The click has returned with the page still held back.
  EXPECT_TRUE(w.pressRunning());
  EXPECT_FALSE(add->isEnabled());
  EXPECT_FALSE(w.addressBox()->isEnabled());
  // The event loop turns meanwhile: timers fire, and a NavBar click shows its page at once.
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
  timer.start(5);
  ASSERT_TRUE(waitFor([&] { return page.asked() == 1 && ticks >= 10; }));
  w.activateNavItem(5);
  EXPECT_EQ(w.pages()->currentIndex(), 2);
  w.activateNavItem(2);
  EXPECT_TRUE(w.pressRunning());
  EXPECT_EQ(w.itemList().rowCount(), 0);

  page.release();
  ASSERT_TRUE(waitFor([&] { return !w.pressRunning(); }));
  w.settle();
  ASSERT_EQ(w.itemList().rowCount(), 1);
  EXPECT_EQ(w.itemList().field(0, kTitleColumn), "慢宝贝");
  EXPECT_EQ(w.itemList().field(0, kIdColumn), "5566");
  EXPECT_EQ(w.countLabel()->text(), "1");
  EXPECT_TRUE(add->isEnabled());
  EXPECT_TRUE(w.addressBox()->isEnabled());
  EXPECT_EQ(w.logView()->toPlainText(), "");

  // A window closed in the middle of a press ends it at once rather than after the time-out.
  page.hold();
  add->click();
  ASSERT_TRUE(waitFor([&] { return page.asked() == 2; }));
  window.reset();
  EXPECT_EQ(page.asked(), 2);
}

TEST_F(WindowTest, ComboBoxTakesTheWheelOnlyWhenFocused) {
  MainWindow& w = makeWindow();
  w.show();
  QApplication::setActiveWindow(&w);
  w.activateNavItem(5);
  QComboBox* combo = w.configPage()->failureCombo();
  combo->setCurrentIndex(0);
  w.configPage()->saveButton()->setFocus();
  const auto wheel = [combo] {
    const QPointF at(combo->width() / 2.0, combo->height() / 2.0);
    QWheelEvent event(at, combo->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(combo, &event);
  };
  wheel();
  EXPECT_EQ(combo->currentIndex(), 0);
  EXPECT_FALSE(combo->hasFocus());  // the wheel does not hand it the focus either
  combo->setFocus();
  ASSERT_TRUE(combo->hasFocus());
  wheel();
  EXPECT_EQ(combo->currentIndex(), 1);
}

// The window's own parts, top to bottom, with no band between them at any size.
TEST_F(WindowTest, LayoutStretchesFromTheDefaultSizeUp) {
  MainWindow& w = makeWindow();
  w.show();
  w.activateNavItem(2);
  for (const QSize size : {QSize(740, 625), QSize(1100, 850)}) {
    SCOPED_TRACE(size.width());
    w.resize(size);
    QCoreApplication::processEvents();
    ASSERT_EQ(w.size(), size);
    EXPECT_EQ(w.navBar()->y(), 0);
    EXPECT_EQ(w.navBar()->width(), w.centralWidget()->width());
    EXPECT_LE(w.bannerLabel()->y() - (w.navBar()->y() + w.navBar()->height()), 3);
    EXPECT_EQ(w.pages()->y(), w.bannerLabel()->y() + w.bannerLabel()->height());
    EXPECT_EQ(w.pages()->y() + w.pages()->height(), w.centralWidget()->height());
    // The banner reaches the right edge.
    EXPECT_EQ(w.bannerLabel()->width(), w.centralWidget()->width());
    EXPECT_GE(w.bannerLabel()->pixmap().width(), w.bannerLabel()->width());
    // The title gets the room; the id column stays narrow.
    QHeaderView* header = w.listView()->horizontalHeader();
    EXPECT_GT(header->sectionSize(0), header->sectionSize(3));
    EXPECT_LE(header->sectionSize(3), 150);
    EXPECT_EQ(header->length(), w.listView()->viewport()->width());
  }
}

TEST_F(WindowTest, LogStaysInSightInASmallWindow) {
  MainWindow& w = makeWindow();
  w.show();
  w.activateNavItem(2);
  w.resize(600, 450);
  QCoreApplication::processEvents();
  EXPECT_LE(w.height(), 450);
  EXPECT_LE(w.width(), 600);
  QPlainTextEdit* log = w.logView();
  const QRect inWindow(log->mapTo(&w, QPoint(0, 0)), log->size());
  EXPECT_TRUE(w.rect().contains(inWindow)) << inWindow.y() << "+" << inWindow.height();
  EXPECT_GE(log->visibleRegion().boundingRect().height(), 3 * log->fontMetrics().lineSpacing());
  EXPECT_GE(w.listView()->visibleRegion().boundingRect().height(), 40);
  // Every button beside the list is still there: Tab reaches each and its column scrolls to it.
  QApplication::setActiveWindow(&w);
  w.listView()->setFocus(Qt::TabFocusReason);
  QCoreApplication::processEvents();
  for (const char* caption : {"删除", "清空", "导入列表", "导出列表", "生成数据包"}) {
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(QApplication::focusWidget(), &tab);
    QCoreApplication::processEvents();
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(nameOf(focused), QString::fromUtf8(caption));
    EXPECT_EQ(focused->visibleRegion().boundingRect(), focused->rect()) << caption;
  }
}

// In a window narrower than the 配置 page's widest row, the page scrolls sideways: every key
// button can be brought in sight by the scroll bars the user has.
TEST_F(WindowTest, ConfigPageScrollsSidewaysInASmallWindow) {
  MainWindow& w = makeWindow();
  w.show();
  w.resize(600, 450);
  w.activateNavItem(5);
  QCoreApplication::processEvents();
  QScrollArea* scroll = w.configPage()->scrollArea();
  for (const char* caption : {"添加密钥", "修改密钥", "删除密钥", "检查密钥"}) {
    QPushButton* button = nullptr;
    for (QPushButton* b : w.configPage()->findChildren<QPushButton*>()) {
      if (b->text() == QString::fromUtf8(caption)) button = b;
    }
    ASSERT_NE(button, nullptr) << caption;
    const QPoint at = button->mapTo(scroll->widget(), QPoint(0, 0));
    const int right = at.x() + button->width();
    const int reach = scroll->viewport()->width() +
                      (scroll->horizontalScrollBar()->isVisible() ? scroll->horizontalScrollBar()->maximum() : 0);
    EXPECT_LE(right, reach) << caption;
  }
}

// At the default size no caption is cut off, and "保存配置" is in sight without scrolling.
TEST_F(WindowTest, NoTextIsCutOffAtTheDefaultSize) {
  MainWindow& w = makeWindow();
  w.show();
  w.resize(740, 625);
  for (int item : {1, 2, 5, 6}) {
    w.activateNavItem(item);
    QCoreApplication::processEvents();
    for (QWidget* child : w.findChildren<QWidget*>()) {
      if (!child->isVisible()) continue;
      QString text;
      if (auto* label = qobject_cast<QLabel*>(child)) {
        if (label->wordWrap() || label->pixmap().isNull() == false) continue;
        text = label->text();
      } else if (auto* button = qobject_cast<QAbstractButton*>(child)) {
        text = button->text();
      } else if (auto* combo = qobject_cast<QComboBox*>(child)) {
        text = combo->currentText();
      }
      if (text.isEmpty()) continue;
      EXPECT_GE(child->width(), child->sizeHint().width())
          << "page " << item << ": " << text.toStdString();
    }
  }
  // Every item of the combo box fits its text field, in Qt's own look and under the skin the
  // program starts with (whose border once took the arrow out of the box's width).
  w.activateNavItem(5);
  const QString nativeSheet = qApp->styleSheet();
  const QPalette nativePalette = QApplication::palette();
  const SkinLoader skin(skinLibraryPath(TESSAVO_BINARY_DIR));
  ASSERT_TRUE(skin.loaded());
  for (bool skinned : {false, true}) {
    SCOPED_TRACE(skinned ? "skinned" : "plain");
    if (skinned) applyStartupSkin(skin, &w);
    QCoreApplication::processEvents();
    QComboBox* combo = w.configPage()->failureCombo();
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.frame = true;
    const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                       QStyle::SC_ComboBoxEditField, combo);
    const QRect arrow = combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                       QStyle::SC_ComboBoxArrow, combo);
    // The item is drawn a few pixels into its field; it must end before the arrow begins.
    constexpr int kTextInset = 3;
    for (int i = 0; i < combo->count(); ++i) {
      EXPECT_LE(field.x() + kTextInset + combo->fontMetrics().horizontalAdvance(combo->itemText(i)),
                arrow.x())
          << combo->itemText(i).toStdString();
    }
  }
  qApp->setStyleSheet(nativeSheet);
  QApplication::setPalette(nativePalette);
  w.activateNavItem(5);
  QCoreApplication::processEvents();
  for (int at : {0, 1}) {
    QScrollBar* scroll = w.configPage()->scrollArea()->verticalScrollBar();
    scroll->setValue(at == 0 ? 0 : scroll->maximum());
    QCoreApplication::processEvents();
    QPushButton* save = w.configPage()->saveButton();
    EXPECT_EQ(save->visibleRegion().boundingRect(), save->rect());
    EXPECT_TRUE(w.rect().contains(QRect(save->mapTo(&w, QPoint(0, 0)), save->size())));
  }
}

TEST_F(WindowTest, ListFileDialogsOpenInTheProgramFolder) {
  MainWindow& w = makeWindow();
  w.itemList().appendItem({"甲", "", "http://x/", "1"});
  w.settle();
  const QString folder = QString::fromStdString(home.path());
  struct Case {
    const char* name;
    std::function<void()> open;
  } cases[] = {
      {"导入列表", [&] { w.button(QStringLiteral("导入列表"))->click(); }},
      {"导出列表", [&] { w.button(QStringLiteral("导出列表"))->click(); }},
      {"导出宝贝列表",
       [&] {
         DialogSeam::setNextMenuChoice(QStringLiteral("导出宝贝列表"));
         w.showListMenu(QPoint());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DialogSeam::lastFileDialogFolder().clear();
    c.open();
    EXPECT_EQ(DialogSeam::lastFileDialogFolder(), folder);
  }
}

// The two caption-less buttons are for the mouse: the tooltip says what they do and Tab passes
// them by. The labels that show a changing text are read out with that text.
TEST_F(WindowTest, ControlsReadAsTheyShow) {
  MainWindow& w = makeWindow();
  w.show();
  w.activateNavItem(2);
  for (QPushButton* b : {w.completionTrigger(), w.sampleButton()}) {
    EXPECT_EQ(b->focusPolicy(), Qt::NoFocus) << nameOf(b).toStdString();
    EXPECT_FALSE(b->toolTip().isEmpty()) << nameOf(b).toStdString();
  }
  EXPECT_FALSE(w.hintLabel()->text().isEmpty());
  EXPECT_EQ(nameOf(w.hintLabel()), w.hintLabel()->text());
  w.activateNavItem(5);
  EXPECT_EQ(nameOf(w.hintLabel()), "可以对采集的一些信息进行设置");

  EXPECT_EQ(nameOf(w.countLabel()), "0");
  w.itemList().appendItems({{"甲", "", "http://x/", "1"}, {"乙", "", "http://x/", "2"}});
  w.itemList().refreshCountLabel();
  w.settle();
  EXPECT_EQ(w.countLabel()->text(), "2");
  EXPECT_EQ(nameOf(w.countLabel()), "2");

  SplashWindow splash;
  splash.setStatus(QStringLiteral("正在加载预定信息--"));
  const QList<QLabel*> labels = splash.findChildren<QLabel*>();
  EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](QLabel* l) {
    return l->text() == "正在加载预定信息--" && nameOf(l) == l->text();
  }));

  // The contact button on the 开始 page is named as its picture reads.
  w.activateNavItem(1);
  const QList<QToolButton*> tools = w.findChildren<QToolButton*>();
  EXPECT_TRUE(std::any_of(tools.begin(), tools.end(),
                          [](QToolButton* b) { return nameOf(b) == "联系我们"; }));
}

}  // namespace
}  // namespace tessavo
