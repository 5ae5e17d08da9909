#pragma once
// "退出程序？": asks before the program ends. exec() answers Accepted for "确 定" and Rejected for
// "取 消" (or the window's close button); what happens next is the caller's business.
#include <QDialog>

class QLabel;
class QPushButton;
class QToolButton;

namespace tessavo {

class ExitConfirmDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kWidth = 273;
  static constexpr int kHeight = 163;

  explicit ExitConfirmDialog(QWidget* parent = nullptr);

  QPushButton* okButton() const { return ok_; }
  QPushButton* cancelButton() const { return cancel_; }
  QToolButton* pictureButton() const { return picture_; }
  QLabel* messageLabel() const { return message_; }

 private:
  QToolButton* picture_;
  QLabel* message_;
  QPushButton* ok_;
  QPushButton* cancel_;
};

}  // namespace tessavo
