#pragma once
// The navigation bar across the top of the main window: seven icon-and-caption items on an orange
// band, painted by hand into an off-screen image. Hover, press and release repaint only the items
// they touch; the whole image is rebuilt only after a resize or a change of window activation.
// Geometry and state live in NavBarModel; this widget paints and routes events.
#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>
#include <vector>

#include "ui/NavBarModel.h"

namespace tessavo {

// The captions of the program's seven items, in order.
inline constexpr const char* kNavCaptions[7] = {"开始页面", "单个采集", "列表采集", "店铺采集",
                                                "下载配置", "使用帮助", "退出系统"};

class NavBar : public QWidget {
  Q_OBJECT

 public:
  static inline const QColor kBackground{179, 71, 24};
  static inline const QColor kCaptionColour{255, 255, 255};
  static constexpr const char* kCaptionFont = "WenQuanYi Micro Hei";

  explicit NavBar(QWidget* parent = nullptr);
  ~NavBar() override;

  // Appends an item; the first one starts selected without itemActivated. A null icon leaves the
  // icon square empty.
  void addItem(const QString& caption, const QImage& icon);
  void addSeparator(int afterItem);
  // The program's seven items with their pictures and the separator after item 5.
  void addStandardItems();

  int count() const { return model_.count(); }
  QString caption(int n) const;
  int selectedItem() const { return model_.selectedItem(); }
  int hoverItem() const { return model_.hoverItem(); }
  // Selects item n without itemActivated (a page switched by other means).
  void selectItem(int n);
  // Does exactly what a mouse release over item n does (keyboard Enter, accessibility press).
  void activateItem(int n);
  // Rebuilds the whole image at the next paint.
  void invalidate();

  QRect itemRect(int n) const;
  const NavBarModel& model() const { return model_; }
  // How many times the whole image was rebuilt (a diagnostic for tests).
  int fullRedrawCount() const { return fullRedraws_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 signals:
  // Item n (1-based) became selected by a click, Enter or an accessibility press.
  void itemActivated(int n);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void apply(const NavEffect& effect);
  void fullRedraw();
  void drawBackground(QPainter& painter);
  void paintItem(QPainter& painter, int n, NavLook look);
  void repaintItem(int n, NavLook look);
  void notifySelection(int former);

  NavBarModel model_;
  struct IconCache {
    QImage scaled;
    qreal dpr = 0;
  };
  const QImage& scaledIcon(int n, qreal side, qreal dpr);

  std::vector<QImage> icons_;
  std::vector<IconCache> iconCache_;
  QImage surface_;
  bool needsFullRedraw_ = true;
  int fullRedraws_ = 0;
};

}  // namespace tessavo
