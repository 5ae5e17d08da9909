/*
 * Builds a fixed-size start-up window: the bundled picture above a centred status line and
 * progress bar, placed in the middle of the primary screen's available area. The setters repaint
 * at once, so the text and bar update even while start-up work holds the event loop.
 */
#include "ui/SplashWindow.h"
#include "ui/UiResources.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

namespace tessavo {

SplashWindow::SplashWindow(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint) {
  initUiResources();
  setWindowTitle(QStringLiteral("Tessavo 正在启动"));
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(255, 248, 240));
  setPalette(pal);

  picture_ = new QLabel(this);
  picture_->setFixedSize(kPictureWidth, kPictureHeight);
  picture_->setPixmap(QPixmap(QStringLiteral(":/pictures/splash.png")));
  picture_->setAccessibleName(QStringLiteral("Tessavo"));

  status_ = new QLabel(this);
  status_->setFixedSize(320, 16);

  progress_ = new QProgressBar(this);
  progress_->setFixedSize(427, 24);
  progress_->setRange(0, 100);
  progress_->setValue(0);
  progress_->setTextVisible(false);
  progress_->setAccessibleName(QStringLiteral("启动进度"));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 12);
  layout->setSpacing(8);
  layout->addWidget(picture_);
  layout->addWidget(status_, 0, Qt::AlignHCenter);
  layout->addWidget(progress_, 0, Qt::AlignHCenter);
  // The height is the picture, then spacing, status line, spacing, bar and bottom margin: 280 + 8
  // + 16 + 8 + 24 + 12 = 348.
  setFixedSize(kPictureWidth, kPictureHeight + 12 + 16 + 8 + 24 + 8);

  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    // Centres the window; with no primary screen it stays where it was placed.
    move(area.center() - rect().center());
  }
}

void SplashWindow::setStatus(const QString& text) {
  status_->setText(text);
  // Screen readers read the name: it is the text itself.
  status_->setAccessibleName(text);
  // repaint() draws now rather than waiting for an event loop that start-up may be blocking.
  status_->repaint();
}

void SplashWindow::setProgress(int percent) {
  // For example, 120 shows as 100 and -5 as 0.
  progress_->setValue(std::clamp(percent, 0, 100));
  progress_->repaint();
}

QString SplashWindow::status() const { return status_->text(); }
int SplashWindow::progress() const { return progress_->value(); }

}  // namespace tessavo
