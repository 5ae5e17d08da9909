/*
 * Tests the tray helper on a plain QWidget. trayTipText cuts a caption to at most kTrayTipMaxBytes
 * of UTF-8 without splitting a character, and TrayIcon gives the window an icon whose tip is cut
 * from its title, plus a one-entry menu. Clicks are faked by emitting the icon's activated signal:
 * only a double click brings the window back in its normal state, and the context click opens the
 * menu whose entry calls the exit callback. Closing hides the window to the tray only while the
 * tray callback says yes and the icon has not been removed.
 */
#include "app/TrayIcon.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QWidget>

namespace tessavo {
namespace {

// A surrogate pair is four UTF-8 bytes: 124 'a' plus the emoji would be 128, so both it and the
// 'b' go; 123 'a' plus the emoji make exactly 127, and the 'b' after it is cut.
TEST(TrayIconTest, TipIsTheCaptionCutTo127BytesAtACharacterBoundary) {
  const struct {
    const char* what;
    QString caption;
    QString tip;
  } cases[] = {
      {"short caption whole", "Tessavo V2.06", "Tessavo V2.06"},
      {"exactly 127 bytes kept", QString(127, 'a'), QString(127, 'a')},
      {"128 bytes lose the last", QString(128, 'a'), QString(127, 'a')},
      // 42 three-byte characters make 126 bytes; a 43rd would make 129.
      {"Chinese is not split", QString(50, QChar(0x4E2D)), QString(42, QChar(0x4E2D))},
      {"a two-byte character at the edge goes whole", QString(126, 'a') + QChar(0xE9),
       QString(126, 'a')},
      {"a surrogate pair is not split", QString(124, 'a') + QString::fromUtf8("😀b"),
       QString(124, 'a')},
      {"a pair that fits stays", QString(123, 'a') + QString::fromUtf8("😀b"),
       QString(123, 'a') + QString::fromUtf8("😀")},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString tip = trayTipText(c.caption);
    EXPECT_EQ(tip.toStdString(), c.tip.toStdString());
    // The byte bound is checked in every case, not only the exact text.
    EXPECT_LE(tip.toUtf8().size(), kTrayTipMaxBytes);
  }
}

// A 200-character title makes the cut visible; exitRequests counts calls to the exit callback, and
// trayThere is what the tray-present callback returns.
struct TrayFixture {
  QWidget window;
  int exitRequests = 0;
  bool trayThere = true;
  TrayIcon* tray;

  TrayFixture() {
    window.setWindowTitle(QString(200, 'T'));
    tray = new TrayIcon(
        &window, [this] { ++exitRequests; }, [this] { return trayThere; });
  }
  // Emitting activated directly feeds the tray a click without any real system tray being
  // involved.
  void click(QSystemTrayIcon::ActivationReason reason) { emit tray->icon()->activated(reason); }
};

TEST(TrayIconTest, IconTipAndMenu) {
  TrayFixture f;
  EXPECT_FALSE(f.tray->icon()->icon().isNull());
  EXPECT_TRUE(f.tray->icon()->isVisible());
  EXPECT_EQ(f.tray->icon()->toolTip(), QString(127, 'T'));
  f.window.setWindowTitle("later");
  EXPECT_EQ(f.tray->icon()->toolTip(), QString(127, 'T')) << "fixed at creation";

  EXPECT_EQ(f.tray->menu()->title(), "系统菜单");
  ASSERT_EQ(f.tray->menu()->actions().size(), 1);
  EXPECT_EQ(f.tray->menu()->actions()[0]->text(), "退出程序");
}

TEST(TrayIconTest, OnlyADoubleClickShowsTheWindowInItsNormalState) {
  TrayFixture f;
  f.window.setWindowState(Qt::WindowMinimized);
  f.window.hide();
  for (auto reason :
       {QSystemTrayIcon::Trigger, QSystemTrayIcon::MiddleClick, QSystemTrayIcon::Unknown}) {
    f.click(reason);
    EXPECT_FALSE(f.window.isVisible()) << reason;
    EXPECT_FALSE(f.tray->menu()->isVisible()) << reason;
  }
  EXPECT_EQ(f.exitRequests, 0);

  // A double click arrives as a single click and then the double click.
  f.click(QSystemTrayIcon::Trigger);
  f.click(QSystemTrayIcon::DoubleClick);
  EXPECT_TRUE(f.window.isVisible());
  EXPECT_FALSE(f.window.windowState() & (Qt::WindowMinimized | Qt::WindowMaximized));

  f.window.hide();
  // A window hidden while maximized also comes back in its normal state, not maximized.
  f.window.setWindowState(Qt::WindowMaximized);
  f.click(QSystemTrayIcon::DoubleClick);
  EXPECT_TRUE(f.window.isVisible());
  EXPECT_FALSE(f.window.windowState() & (Qt::WindowMinimized | Qt::WindowMaximized));
}

TEST(TrayIconTest, RightClickOpensTheMenuWhoseEntryAsksToExit) {
  TrayFixture f;
  f.click(QSystemTrayIcon::Context);
  EXPECT_TRUE(f.tray->menu()->isVisible());
  EXPECT_EQ(f.exitRequests, 0) << "opening the menu is not yet the exit";
  f.tray->menu()->actions()[0]->trigger();
  EXPECT_EQ(f.exitRequests, 1);
  // The menu is hidden so it does not stay open beyond the test.
  f.tray->menu()->hide();
}

// Counts the close events that reach the window itself (where it would ask to exit).
class ClosingWindow : public QWidget {
 public:
  int closeEvents = 0;

 protected:
  // Ignoring the event keeps the window open, so a close that reaches here is told apart from one
  // hidden to the tray.
  void closeEvent(QCloseEvent* event) override {
    ++closeEvents;
    event->ignore();
  }
};

TEST(TrayIconTest, CloseHidesToTheTrayOnlyWhileThereIsOne) {
  ClosingWindow window;
  bool trayThere = true;
  // No exit callback is given; these closes never ask to exit.
  TrayIcon tray(&window, {}, [&] { return trayThere; });
  window.show();

  EXPECT_FALSE(window.close());
  EXPECT_FALSE(window.isVisible()) << "hidden to the tray";
  EXPECT_EQ(window.closeEvents, 0);

  window.show();
  trayThere = false;
  EXPECT_FALSE(window.close());
  EXPECT_TRUE(window.isVisible()) << "no tray: the window itself decides";
  EXPECT_EQ(window.closeEvents, 1);

  trayThere = true;
  // After remove, closes reach the window itself even though trayThere is true again.
  tray.remove();
  EXPECT_FALSE(tray.icon()->isVisible());
  EXPECT_FALSE(window.close());
  EXPECT_EQ(window.closeEvents, 2) << "without the icon there is no way back from a hidden window";
}

TEST(TrayIconTest, TheIconLeavesTheTrayWhenTheProgramEnds) {
  TrayFixture f;
  ASSERT_TRUE(f.tray->icon()->isVisible());
  // Emitting aboutToQuit directly acts as the program ending without running the event loop's
  // quit.
  QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection);
  EXPECT_FALSE(f.tray->icon()->isVisible());
}

}  // namespace
}  // namespace tessavo
