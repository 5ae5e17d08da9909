#pragma once
// The window shown while the program starts: a 460 × 280 picture, a status line and a progress bar.
#include <QWidget>

class QLabel;
class QProgressBar;

namespace tessavo {

class SplashWindow : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kPictureWidth = 460;
  static constexpr int kPictureHeight = 280;

  explicit SplashWindow(QWidget* parent = nullptr);

  void setStatus(const QString& text);
  // 0..100; values outside are clamped.
  void setProgress(int percent);

  QString status() const;
  int progress() const;

 private:
  QLabel* picture_;
  QLabel* status_;
  QProgressBar* progress_;
};

}  // namespace tessavo
