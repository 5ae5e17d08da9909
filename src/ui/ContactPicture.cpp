/*
 * Shows a fixed-size label that swaps between two pictures on a timer and hands its stored address
 * to a link opener when clicked or activated from the keyboard.
 */
#include "ui/ContactPicture.h"

#include <QDesktopServices>
#include <QKeyEvent>
#include <QMouseEvent>

#include "ui/UiResources.h"

namespace tessavo {

ContactPicture::ContactPicture(QWidget* parent) : QLabel(parent) {
  initUiResources();
  // frames_[0] is the plain picture and is shown first; nextFrame flips the index between 0 and 1
  // every kFrameMs.
  frames_[0] = QPixmap(QStringLiteral(":/pictures/contact.png"));
  frames_[1] = QPixmap(QStringLiteral(":/pictures/contact_lit.png"));
  setPixmap(frames_[0]);
  setFixedSize(90, 22);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  setAccessibleName(QStringLiteral("联系我们"));
  setToolTip(QStringLiteral("联系我们"));
  // The default opener; setLinkOpener replaces it, and open calls whichever is set.
  openLink_ = [](const QUrl& url) { QDesktopServices::openUrl(url); };
  connect(&timer_, &QTimer::timeout, this, &ContactPicture::nextFrame);
  timer_.start(kFrameMs);
}

void ContactPicture::setAddress(const QString& address) {
  // The address is trimmed first; a blank setting gives an empty QUrl, so the tooltip falls back
  // to the caption.
  address_ = QUrl(address.trimmed());
  setToolTip(address_.isEmpty() ? QStringLiteral("联系我们") : address_.toString());
}

bool ContactPicture::open() {
  const QString scheme = address_.scheme().toLower();
  if (!address_.isValid() || address_.host().isEmpty() || (scheme != "http" && scheme != "https"))
    return false;
  openLink_(address_);
  return true;
}

void ContactPicture::nextFrame() {
  frame_ = 1 - frame_;
  setPixmap(frames_[frame_]);
}

void ContactPicture::mouseReleaseEvent(QMouseEvent* event) {
  // Only a left release still inside the label opens, so pressing and then dragging off cancels.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) open();
  QLabel::mouseReleaseEvent(event);
}

void ContactPicture::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
      event->key() == Qt::Key_Space) {
    open();
    // Returning without the base call keeps these keys from being handled a second time.
    return;
  }
  QLabel::keyPressEvent(event);
}

}  // namespace tessavo
