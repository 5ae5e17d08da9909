/*
 * Checks the small windows one by one: where the completion window sits and what its counts say,
 * the exit dialog's texts, size and answers, how the splash clamps its progress, the size, format
 * and transparency of each bundled picture, and which addresses the contact picture opens and
 * whether it animates. Each test builds its own widget and needs no window shown before it. Only
 * the picture test depends on a call order: initUiResources must run before any ":/pictures/" path
 * is read.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <vector>

#include "ui/CompletionWindow.h"
#include "ui/ContactPicture.h"
#include "ui/ExitConfirmDialog.h"
#include "ui/SplashWindow.h"
#include "ui/UiResources.h"

namespace tessavo {
namespace {

// The corner is the available area's right and bottom edges, minus the 212 × 148 window, minus a
// 10 px gap at the right and 30 px at the bottom. For 1280 × 800 that gives x = 1280 − 222 = 1058
// and y = 800 − 178 = 622.
TEST(CompletionWindow, PositionIsBottomRightOfTheAvailableArea) {
  const struct {
    QRect available;
    QPoint topLeft;
  } cases[] = {
      {QRect(0, 0, 1280, 800), QPoint(1280 - 212 - 10, 800 - 148 - 30)},
      {QRect(0, 0, 1920, 1040), QPoint(1698, 862)},
      // A panel on the left or top edge moves the area's origin; the corner moves with it.
      {QRect(64, 0, 1216, 800), QPoint(64 + 1216 - 222, 622)},
      {QRect(0, 28, 1280, 772), QPoint(1058, 28 + 772 - 178)},
      // A second screen to the right of the first.
      {QRect(1280, 0, 1024, 768), QPoint(1280 + 1024 - 222, 768 - 178)},
  };
  // On failure the message prints the area as "x,y wxh", so the failing case can be told apart.
  for (const auto& c : cases) {
    EXPECT_EQ(CompletionWindow::positionFor(c.available), c.topLeft)
        << c.available.x() << "," << c.available.y() << " " << c.available.width() << "x"
        << c.available.height();
  }
}

// The window is built once and refilled, so a second summary must overwrite the first run's labels
// rather than open another window.
TEST(CompletionWindow, ShowsTheCountsWithoutBlocking) {
  CompletionWindow window;
  EXPECT_EQ(window.windowTitle(), QStringLiteral("复制完成！"));
  EXPECT_EQ(window.size(), QSize(212, 148));
  EXPECT_EQ(window.headingText(), QStringLiteral("复制已经完成："));
  RunSummary summary;
  summary.total = 206;
  summary.success = 200;
  summary.failure = 6;
  // Because the window is not modal, the test goes on at once and reads the labels while the
  // window is still shown.
  window.showSummary(summary);  // returns at once: the window is not modal
  EXPECT_TRUE(window.isVisible());
  EXPECT_FALSE(window.isModal());
  EXPECT_EQ(window.totalText(), QStringLiteral("下载总数： 206"));
  EXPECT_EQ(window.successText(), QStringLiteral("成功下载： 200"));
  EXPECT_EQ(window.failureText(), QStringLiteral("下载失败： 6"));
  // The expected position is worked out from whatever screen the window lands on, so the test
  // holds on any display size.
  const QRect area = window.screen()->availableGeometry();
  EXPECT_EQ(window.pos(), CompletionWindow::positionFor(area));
  // A second run's figures replace the first's in the same window.
  summary = RunSummary{3, 3, 0, true};
  window.showSummary(summary);
  EXPECT_EQ(window.totalText(), QStringLiteral("下载总数： 3"));
  EXPECT_EQ(window.failureText(), QStringLiteral("下载失败： 0"));
  // Every label fits: nothing is cut off at 212 × 148.
  for (QLabel* label : window.findChildren<QLabel*>()) {
    EXPECT_LE(label->geometry().right(), 212) << label->text().toStdString();
    EXPECT_LE(label->geometry().bottom(), 148) << label->text().toStdString();
    EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
  }
}

// A fresh dialog is built for each answer, so one answer's result cannot carry into the next.
TEST(ExitConfirmDialog, TextsSizeAndBothAnswers) {
  const struct {
    const char* button;
    int result;
  } answers[] = {{"确 定", QDialog::Accepted}, {"取 消", QDialog::Rejected}};
  for (const auto& a : answers) {
    SCOPED_TRACE(a.button);
    ExitConfirmDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("退出程序？"));
    EXPECT_EQ(dialog.size(), QSize(273, 163));
    EXPECT_EQ(dialog.messageLabel()->text(), QStringLiteral("你是否确定退出程序！"));
    EXPECT_EQ(dialog.okButton()->text(), QStringLiteral("确 定"));
    EXPECT_EQ(dialog.cancelButton()->text(), QStringLiteral("取 消"));
    EXPECT_EQ(dialog.pictureButton()->size(), QSize(40, 40));
    EXPECT_FALSE(dialog.pictureButton()->icon().isNull());
    dialog.open();  // modal, but open() does not block the test
    EXPECT_TRUE(dialog.isModal());
    // The button is picked by comparing the case's text with the OK button's text, so each case
    // clicks exactly one of the two buttons.
    QPushButton* button = QString::fromUtf8(a.button) == dialog.okButton()->text()
                              ? dialog.okButton()
                              : dialog.cancelButton();
    button->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), a.result);
  }
}

// reject() is called directly because Esc and the title-bar close both end in it, and both must
// count as cancel.
TEST(ExitConfirmDialog, EscapeAndCloseMeanCancel) {
  ExitConfirmDialog dialog;
  dialog.open();
  dialog.reject();  // what Esc and the close button do
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

// Values outside 0..100 are clamped: 140 shows as 100 and −5 as 0, while values in range are shown
// unchanged.
TEST(SplashWindow, StatusAndProgress) {
  SplashWindow splash;
  EXPECT_EQ(splash.findChild<QLabel*>()->size(), QSize(460, 280));
  splash.setStatus(QStringLiteral("正在连接服务器--"));
  EXPECT_EQ(splash.status(), QStringLiteral("正在连接服务器--"));
  const struct {
    int set;
    int shown;
  } steps[] = {{25, 25}, {35, 35}, {50, 50}, {65, 65}, {85, 85}, {100, 100}, {140, 100}, {-5, 0}};
  for (const auto& s : steps) {
    splash.setProgress(s.set);
    EXPECT_EQ(splash.progress(), s.shown) << s.set;
  }
  auto* bar = splash.findChild<QProgressBar*>();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->size(), QSize(427, 24));
}

// initUiResources registers the bundle; without it every reader below fails to open its path.
TEST(Pictures, EveryPictureIsInTheResourcesWithItsSizeAndKind) {
  initUiResources();
  const struct {
    const char* name;
    QSize size;
    const char* format;
    bool alpha;
  } pictures[] = {
      {"nav1_start.png", {256, 256}, "png", true},
      {"nav2_single.png", {128, 128}, "png", true},
      {"nav3_list.png", {128, 128}, "png", true},
      {"nav4_shop.png", {128, 128}, "png", true},
      {"nav5_config.png", {128, 128}, "png", true},
      {"nav6_help.png", {128, 128}, "png", true},
      {"nav7_exit.png", {128, 128}, "png", true},
      {"banner_start.jpg", {695, 38}, "jpeg", false},
      {"banner_single.jpg", {695, 38}, "jpeg", false},
      {"banner_list.jpg", {695, 38}, "jpeg", false},
      {"banner_shop.jpg", {695, 38}, "jpeg", false},
      {"banner_config.jpg", {695, 38}, "jpeg", false},
      {"banner_help.jpg", {695, 38}, "jpeg", false},
      {"splash.png", {460, 280}, "png", false},
      {"contact.png", {90, 22}, "png", true},
      {"contact_lit.png", {90, 22}, "png", true},
      {"exit_question.png", {80, 80}, "png", true},
      {"app_icon.png", {256, 256}, "png", true},
  };
  for (const auto& p : pictures) {
    SCOPED_TRACE(p.name);
    QImageReader reader(QStringLiteral(":/pictures/") + QString::fromLatin1(p.name));
    // The format is checked before read() so that a file with the wrong extension is caught from
    // its contents.
    EXPECT_EQ(reader.format(), QByteArray(p.format));
    const QImage image = reader.read();
    ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
    EXPECT_EQ(image.size(), p.size);
    EXPECT_EQ(image.hasAlphaChannel(), p.alpha);
    if (p.alpha) {
      // Transparent corners: the icons sit on the bar's colour, not on a white square.
      EXPECT_EQ(qAlpha(image.pixel(0, image.height() - 1)), 0);
    }
  }
}

// Only http and https addresses open, after surrounding spaces are trimmed. Empty, file,
// javascript and mailto addresses, and any address without a scheme, are ignored.
TEST(ContactPicture, OpensOnlyWebAddressesAndAnimates) {
  const struct {
    const char* address;
    bool opens;
  } cases[] = {
      {"http://www.tessavo.example/contact", true},
      {"  https://im.tessavo.example/chat?id=1  ", true},
      {"", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"mailto:help@tessavo.example", false},
      {"www.tessavo.example", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    ContactPicture picture;
    std::vector<QUrl> opened;
    // The opener is replaced so that a click only records the URL and no browser is launched.
    picture.setLinkOpener([&](const QUrl& url) { opened.push_back(url); });
    picture.setAddress(QString::fromUtf8(c.address));
    // The point (45, 11) is the centre of the 90 × 22 picture, and a release there alone counts as
    // a click.
    const QPointF inside(45, 11);
    QMouseEvent release(QEvent::MouseButtonRelease, inside, picture.mapToGlobal(inside),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&picture, &release);
    ASSERT_EQ(opened.size(), c.opens ? 1u : 0u);
    if (c.opens) {
      EXPECT_EQ(opened.front(), QUrl(QString::fromUtf8(c.address).trimmed()));
    }
  }
  ContactPicture picture;
  EXPECT_EQ(picture.size(), QSize(90, 22));
  const int first = picture.frame();
  QElapsedTimer timer;
  timer.start();
  // Events are pumped for up to 10 s, so the check passes as soon as the animation timer moves on
  // by one frame.
  while (picture.frame() == first && timer.elapsed() < 10000)
    QApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_NE(picture.frame(), first);
}

}  // namespace
}  // namespace tessavo
