/*
 * Builds the small top-level window that reports a run's totals: a bold heading over three
 * indented labels whose texts come from the completionTotalText, completionSuccessText and
 * completionFailureText helpers for a RunSummary. showSummary refills the labels, picks a screen,
 * moves the window to the bottom-right corner of that screen's available area and shows it without
 * blocking.
 */
#include "ui/CompletionWindow.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace tessavo {

CompletionWindow::CompletionWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setWindowTitle(QStringLiteral("复制完成！"));
  setFixedSize(kWidth, kHeight);
  setWindowModality(Qt::NonModal);

  heading_ = new QLabel(QStringLiteral("复制已经完成："), this);
  total_ = new QLabel(this);
  success_ = new QLabel(this);
  failure_ = new QLabel(this);
  QFont bold = heading_->font();
  bold.setBold(true);
  heading_->setFont(bold);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 16, 16, 16);
  layout->setSpacing(8);
  layout->addWidget(heading_);
  for (QLabel* label : {total_, success_, failure_}) {
    label->setIndent(16);
    layout->addWidget(label);
  }
  layout->addStretch(1);
  // Fills the three labels from a default-constructed summary, so they hold text before the first
  // run is reported.
  setSummary(RunSummary{});
}

void CompletionWindow::setSummary(const RunSummary& summary) {
  total_->setText(QString::fromStdString(completionTotalText(summary)));
  success_->setText(QString::fromStdString(completionSuccessText(summary)));
  failure_->setText(QString::fromStdString(completionFailureText(summary)));
}

void CompletionWindow::showSummary(const RunSummary& summary) {
  setSummary(summary);
  QScreen* screen = this->screen();
  // The parent's screen wins over the window's own, and the primary screen is the last resort;
  // with no screen at all the window shows wherever it already is.
  if (parentWidget() && parentWidget()->screen()) screen = parentWidget()->screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (screen) move(positionFor(screen->availableGeometry()));
  show();
  raise();
}

// Example: an available area at (0, 0) of 1920 × 1040 gives x = 1920 − 212 − 10 = 1698 and y =
// 1040 − 148 − 30 = 862.
QPoint CompletionWindow::positionFor(const QRect& available) {
  // Measured from the area's own origin, so a panel on the left or top edge is respected.
  return QPoint(available.x() + available.width() - kWidth - 10,
                available.y() + available.height() - kHeight - 30);
}

QString CompletionWindow::headingText() const { return heading_->text(); }
QString CompletionWindow::totalText() const { return total_->text(); }
QString CompletionWindow::successText() const { return success_->text(); }
QString CompletionWindow::failureText() const { return failure_->text(); }

}  // namespace tessavo
