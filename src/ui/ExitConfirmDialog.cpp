/*
 * Builds the fixed-size modal exit question: a 40-pixel picture beside a wrapping message on the
 * top row, and the two buttons centred below. 确 定 accepts and 取 消 rejects, so exec() returns the
 * answer for the caller to act on.
 */
#include "ui/ExitConfirmDialog.h"
#include "ui/UiResources.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tessavo {

ExitConfirmDialog::ExitConfirmDialog(QWidget* parent) : QDialog(parent) {
  initUiResources();
  setWindowTitle(QStringLiteral("退出程序？"));
  setFixedSize(kWidth, kHeight);
  setModal(true);

  picture_ = new QToolButton(this);
  picture_->setIcon(QIcon(QStringLiteral(":/pictures/exit_question.png")));
  picture_->setIconSize(QSize(40, 40));
  picture_->setFixedSize(40, 40);
  picture_->setAutoRaise(true);
  // The picture is decoration only: Tab never stops on it.
  picture_->setFocusPolicy(Qt::NoFocus);
  picture_->setAccessibleName(QStringLiteral("退出"));

  message_ = new QLabel(QStringLiteral("你是否确定退出程序！"), this);
  message_->setWordWrap(true);

  ok_ = new QPushButton(QStringLiteral("确 定"), this);
  cancel_ = new QPushButton(QStringLiteral("取 消"), this);
  // Enter presses 确 定 whichever widget has the focus.
  ok_->setDefault(true);
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

  auto* top = new QHBoxLayout;
  top->addWidget(picture_, 0, Qt::AlignVCenter);
  top->addSpacing(8);
  top->addWidget(message_, 1, Qt::AlignVCenter);

  auto* buttons = new QHBoxLayout;
  // Equal stretches on both sides keep the pair centred in the fixed width.
  buttons->addStretch(1);
  buttons->addWidget(ok_);
  buttons->addSpacing(12);
  buttons->addWidget(cancel_);
  buttons->addStretch(1);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(18, 18, 18, 14);
  layout->addLayout(top, 1);
  layout->addLayout(buttons);
}

}  // namespace tessavo
