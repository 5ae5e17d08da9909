#pragma once
// "复制完成！": the non-modal summary at the end of a generation run, placed at the bottom right
// of the screen's available area.
#include <QPoint>
#include <QRect>
#include <QWidget>

#include "package/RunFrontEnd.h"

class QLabel;

namespace tessavo {

class CompletionWindow : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 212;
  static constexpr int kHeight = 148;

  explicit CompletionWindow(QWidget* parent = nullptr);

  // Fills the three counts, moves the window to its corner of the current screen and shows it
  // without blocking (and raises it when it was already open).
  void showSummary(const RunSummary& summary);
  // Only fills the labels.
  void setSummary(const RunSummary& summary);

  // The top-left corner for a window of kWidth × kHeight: 10 pixels from the right edge and 30
  // from the bottom edge of `available`.
  static QPoint positionFor(const QRect& available);

  QString headingText() const;
  QString totalText() const;
  QString successText() const;
  QString failureText() const;

 private:
  QLabel* heading_;
  QLabel* total_;
  QLabel* success_;
  QLabel* failure_;
};

}  // namespace tessavo
