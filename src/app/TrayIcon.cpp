#include "app/TrayIcon.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QMenu>
#include <QWidget>

#include "ui/UiResources.h"

namespace tessavo {

QString trayTipText(const QString& caption) {
  QString tip;
  qsizetype bytes = 0;
  for (qsizetype i = 0; i < caption.size();) {
    // A character outside the BMP is a surrogate pair: both halves or neither.
    const qsizetype units =
        (caption[i].isHighSurrogate() && i + 1 < caption.size() && caption[i + 1].isLowSurrogate())
            ? 2
            : 1;
    const qsizetype size = caption.mid(i, units).toUtf8().size();
    if (bytes + size > kTrayTipMaxBytes) break;
    tip += caption.mid(i, units);
    bytes += size;
    i += units;
  }
  return tip;
}

TrayIcon::TrayIcon(QWidget* window, std::function<void()> requestExit,
                   std::function<bool()> trayAvailable)
    : QObject(window),
      window_(window),
      requestExit_(std::move(requestExit)),
      trayAvailable_(trayAvailable ? std::move(trayAvailable)
                                   : std::function<bool()>(QSystemTrayIcon::isSystemTrayAvailable)),
      icon_(new QSystemTrayIcon(this)),
      menu_(new QMenu(QStringLiteral("系统菜单"), window)) {
  initUiResources();
  QIcon picture = window->windowIcon();
  if (picture.isNull()) picture = QIcon(QStringLiteral(":/pictures/app_icon.png"));
  icon_->setIcon(picture);
  // Fixed now: a later change of the caption does not reach the tip.
  icon_->setToolTip(trayTipText(window->windowTitle()));
  QAction* exit = menu_->addAction(QStringLiteral("退出程序"));
  connect(exit, &QAction::triggered, this, [this] {
    if (requestExit_) requestExit_();
  });
  connect(icon_, &QSystemTrayIcon::activated, this, &TrayIcon::activated);
  // The program may end without the window being destroyed first.
  connect(qApp, &QCoreApplication::aboutToQuit, this, &TrayIcon::remove);
  window->installEventFilter(this);
  icon_->show();
}

TrayIcon::~TrayIcon() { remove(); }

bool TrayIcon::closeHidesWindow() const { return icon_->isVisible() && trayAvailable_(); }

void TrayIcon::remove() { icon_->hide(); }

void TrayIcon::activated(QSystemTrayIcon::ActivationReason reason) {
  switch (reason) {
    case QSystemTrayIcon::DoubleClick:
      window_->setWindowState(window_->windowState() &
                              ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
      window_->show();
      window_->raise();
      window_->activateWindow();
      break;
    case QSystemTrayIcon::Context:
      menu_->popup(QCursor::pos());
      break;
    default:
      // A single click (also the first half of every double click), the middle button: nothing.
      break;
  }
}

bool TrayIcon::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_ && event->type() == QEvent::Close && closeHidesWindow()) {
    window_->hide();
    event->ignore();
    return true;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace tessavo
