/*
 * Implements a hand-painted navigation bar widget and its accessibility tree. Every visible pixel
 * is copied from surface_, an off-screen image that fullRedraw rebuilds while needsFullRedraw_ is
 * set. Mouse, keyboard and accessibility input asks NavBarModel for a NavEffect, and the widget
 * applies it by repainting single items into that image and scheduling only their rectangles.
 * Selection changes reach assistive tools through notifySelection, and itemActivated is emitted
 * only when the effect carries an activation. A factory installed on first construction gives each
 * NavBar a page-tab-list interface whose children wrap items by 1-based number.
 */
#include "ui/NavBar.h"
#include "ui/UiResources.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>
#include <map>

namespace tessavo {

namespace {

// Seven resource paths, one per standard item in caption order; addStandardItems pairs index i
// here with kNavCaptions[i].
const char* const kStandardIcons[7] = {":/pictures/nav1_start.png",  ":/pictures/nav2_single.png",
                                       ":/pictures/nav3_list.png",   ":/pictures/nav4_shop.png",
                                       ":/pictures/nav5_config.png", ":/pictures/nav6_help.png",
                                       ":/pictures/nav7_exit.png"};

QColor white(int alpha) { return QColor(255, 255, 255, alpha); }
QColor black(int alpha) { return QColor(0, 0, 0, alpha); }

// Angles below are given clockwise from the positive x axis with y pointing down; Qt counts them
// the other way, hence the negated start and sweep.
void addArc(QPainterPath& path, const QRectF& box, qreal start, qreal sweep, bool first = false) {
  // Only the first arc of a path moves to its start without drawing; later arcs let arcTo draw a
  // straight line from the current point to the arc's start, which forms the edges between rounded
  // corners.
  if (first) path.arcMoveTo(box, -start);
  path.arcTo(box, -start, -sweep);
}

// Four arcs joined by lines, closed. The bottom-right box is one pixel larger than the others.
QPainterPath roundedRect(qreal x, qreal y, qreal w, qreal h, qreal d) {
  // Keeps the corner diameter between 1 and 100, so d = 0 becomes 1 and d = 150 becomes 100.
  d = std::clamp<qreal>(d, 1, 100);
  QPainterPath path;
  // Corners run clockwise from the top right, each sweeping a quarter: top (270) to right (0),
  // right to bottom, bottom to left, left to top, with arcTo supplying the straight edges between
  // them.
  addArc(path, QRectF(x + w - d, y, d, d), 270, 90, true);
  addArc(path, QRectF(x + w - d - 1, y + h - d - 1, d + 1, d + 1), 0, 90);
  addArc(path, QRectF(x, y + h - d, d, d), 90, 90);
  addArc(path, QRectF(x, y, d, d), 180, 90);
  path.closeSubpath();
  return path;
}

// Rounded top corners, open at the bottom; a fill closes it with the straight bottom line.
QPainterPath openBottomPath(qreal x, qreal y, qreal w, qreal h, qreal d) {
  QPainterPath path;
  // Starts at the bottom-left corner and climbs the left edge, so the path runs up, over both top
  // corners and down to the bottom-right corner.
  path.moveTo(x, y + h);
  path.lineTo(x, y + d);
  addArc(path, QRectF(x, y, d, d), 180, 90);
  path.lineTo(x + d, y);
  path.lineTo(x + w - d, y);
  addArc(path, QRectF(x + w - d, y, d, d), 270, 90);
  path.lineTo(x + w, y + d);
  path.lineTo(x + w, y + h);
  return path;
}

// A vertical gradient that repeats beyond its end points.
QBrush verticalGradient(qreal x, qreal y0, qreal y1, const QColor& c0, const QColor& c1) {
  // Both end points share x, so the colour changes only with y; with RepeatSpread a shape taller
  // than y0..y1 sees the ramp start again instead of holding the end colour.
  QLinearGradient gradient(QPointF(x, y0), QPointF(x, y1));
  gradient.setColorAt(0, c0);
  gradient.setColorAt(1, c1);
  gradient.setSpread(QGradient::RepeatSpread);
  return QBrush(gradient);
}

QPen pen(const QColor& colour) {
  QPen p(colour);
  p.setWidthF(1.0);
  return p;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Accessibility: the bar is a page-tab list whose seven items are its children.

class NavItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  // Wraps item n (1-based) of the bar; it has no QObject of its own, so it lives in the
  // accessibility registry that NavBarAccessible fills and empties.
  NavItemAccessible(NavBar* bar, int n) : bar_(bar), n_(n) {}

  // Valid while the bar exists, since the QPointer turns null when the bar is destroyed, and while
  // n_ does not exceed the item count.
  bool isValid() const override { return bar_ && n_ <= bar_->count(); }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return bar_ ? bar_->window()->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override {
    return bar_ ? QAccessible::queryAccessibleInterface(bar_) : nullptr;
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QString text(QAccessible::Text t) const override {
    if (!bar_) return {};
    if (t == QAccessible::Name) return bar_->caption(n_);
    return {};
  }
  void setText(QAccessible::Text, const QString&) override {}
  // Item rectangles are in bar coordinates, but assistive tools expect screen coordinates, so the
  // top-left corner is mapped and the size kept.
  QRect rect() const override {
    if (!bar_) return {};
    const QRect r = bar_->itemRect(n_);
    return QRect(bar_->mapToGlobal(r.topLeft()), r.size());
  }
  QAccessible::Role role() const override { return QAccessible::PageTab; }
  QAccessible::State state() const override {
    QAccessible::State s;
    if (!bar_) return s;
    s.selectable = true;
    s.focusable = true;
    s.selected = bar_->selectedItem() == n_;
    // Focus follows the keyboard hover: an item counts as focused only while the bar has focus and
    // the item is the hovered one.
    s.focused = bar_->hasFocus() && bar_->hoverItem() == n_;
    s.hotTracked = bar_->hoverItem() == n_;
    s.invisible = !bar_->isVisible();
    return s;
  }
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
    return nullptr;
  }

  QStringList actionNames() const override { return {pressAction()}; }
  // The press action does what a mouse release over the item does, including itemActivated when
  // the item was not yet selected.
  void doAction(const QString& name) override {
    if (bar_ && name == pressAction()) bar_->activateItem(n_);
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  QPointer<NavBar> bar_;
  int n_;
};

class NavBarAccessible : public QAccessibleWidget {
 public:
  explicit NavBarAccessible(NavBar* bar) : QAccessibleWidget(bar, QAccessible::PageTabList) {}
  // Deletes the item interfaces this object registered in child.
  ~NavBarAccessible() override {
    for (const auto& [n, id] : children_) QAccessible::deleteAccessibleInterface(id);
  }

  int childCount() const override { return bar()->count(); }
  // Children use 0-based indexes while items are 1-based, so child(0) wraps item 1.
  QAccessibleInterface* child(int index) const override {
    if (index < 0 || index >= bar()->count()) return nullptr;
    const int n = index + 1;
    auto found = children_.find(n);
    // Returns the cached interface so repeated queries give the same pointer; indexOfChild depends
    // on that pointer equality.
    if (found != children_.end()) return QAccessible::accessibleInterface(found->second);
    auto* item = new NavItemAccessible(bar(), n);
    // The registry takes over the item and hands back an id, which the map keeps for reuse and for
    // deletion in the destructor.
    children_[n] = QAccessible::registerAccessibleInterface(item);
    return item;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    for (int i = 0; i < bar()->count(); ++i) {
      if (this->child(i) == child) return i;
    }
    return -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    // Points above or below the bar hit nothing; otherwise only x decides the item, e.g. a local x
    // of 40 lies inside item 1 (5 to 70) and yields child(0).
    const QPoint local = bar()->mapFromGlobal(QPoint(x, y));
    if (local.y() < 0 || local.y() >= bar()->height()) return nullptr;
    const int n = bar()->model().hitTest(local.x());
    return n > 0 ? child(n - 1) : nullptr;
  }
  QString text(QAccessible::Text t) const override {
    QString s = QAccessibleWidget::text(t);
    // Falls back to a fixed name when the widget reports none.
    if (t == QAccessible::Name && s.isEmpty()) s = QStringLiteral("导航栏");
    return s;
  }

 private:
  NavBar* bar() const { return static_cast<NavBar*>(widget()); }
  // Mutable because the const child creates and caches interfaces on demand; keys are 1-based item
  // numbers.
  mutable std::map<int, QAccessible::Id> children_;
};

namespace {

// Qt passes each object's class name as the key; only a NavBar gets the custom interface, and
// nullptr leaves every other object to other factories or the default.
QAccessibleInterface* navBarAccessibleFactory(const QString& key, QObject* object) {
  if (key == QLatin1String(NavBar::staticMetaObject.className())) {
    if (auto* bar = qobject_cast<NavBar*>(object)) return new NavBarAccessible(bar);
  }
  return nullptr;
}

void installAccessibleFactoryOnce() {
  // A function-local static is initialised exactly once, so the first NavBar constructed installs
  // the factory and later ones do not.
  static const bool installed = [] {
    QAccessible::installFactory(navBarAccessibleFactory);
    return true;
  }();
  (void)installed;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

NavBar::NavBar(QWidget* parent) : QWidget(parent) {
  initUiResources();
  installAccessibleFactoryOnce();
  // Mouse tracking delivers moves without a pressed button, which the hover look needs.
  setMouseTracking(true);
  // Strong focus lets both Tab and a click give the bar the keyboard for keyPressEvent.
  setFocusPolicy(Qt::StrongFocus);
  // Every pixel comes from the off-screen image, so Qt need not clear the area first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFixedHeight(NavBarModel::kBarHeight);
  setAccessibleName(QStringLiteral("导航栏"));
}

NavBar::~NavBar() = default;

QSize NavBar::sizeHint() const { return QSize(736, NavBarModel::kBarHeight); }

// Wide enough for every item plus 5 pixels: with seven items the last ends at 425 + 65 = 490,
// giving 495; with none, item 1 is still measured, giving 75.
QSize NavBar::minimumSizeHint() const {
  const int n = std::max(1, model_.count());
  const NavRect last = model_.itemRect(n);
  return QSize(static_cast<int>(last.x + last.width) + 5, NavBarModel::kBarHeight);
}

// icons_ and iconCache_ grow together with the model's captions, so index n - 1 in each belongs to
// item n.
void NavBar::addItem(const QString& caption, const QImage& icon) {
  model_.addItem(caption.toStdString());
  icons_.push_back(icon);
  iconCache_.emplace_back();
  // The minimum size depends on the item count, so the layout is told to ask again.
  updateGeometry();
  invalidate();
}

void NavBar::addSeparator(int afterItem) {
  model_.addSeparator(afterItem);
  invalidate();
}

void NavBar::addStandardItems() {
  for (int i = 0; i < 7; ++i) {
    addItem(QString::fromUtf8(kNavCaptions[i]), QImage(QString::fromLatin1(kStandardIcons[i])));
    // The model only records the item number, so the separator after item 5 can be added while two
    // items exist; it is drawn at x 352, between item 5 (ending at 350) and item 6 (starting at
    // 355).
    if (i == 1) addSeparator(5);
  }
}

QString NavBar::caption(int n) const {
  // The model's caption uses at() and would throw for a bad number, so out-of-range numbers give
  // an empty string instead.
  if (n < 1 || n > model_.count()) return {};
  return QString::fromStdString(model_.caption(n));
}

QRect NavBar::itemRect(int n) const {
  const NavRect r = model_.itemRect(n);
  return QRectF(r.x, r.y, r.width, r.height).toAlignedRect();
}

void NavBar::selectItem(int n) {
  // The selection before the change lets notifySelection tell assistive tools which items changed.
  const int former = model_.selectedItem();
  apply(model_.select(n));
  notifySelection(former);
}

void NavBar::activateItem(int n) {
  const int former = model_.selectedItem();
  const NavEffect effect = model_.activate(n);
  apply(effect);
  notifySelection(former);
  // activated is set only when n was not already selected, so activating the selected item
  // repaints it but emits nothing.
  if (effect.activated) emit itemActivated(*effect.activated);
}

void NavBar::invalidate() {
  // Only a flag and a scheduled paint: the rebuild happens in paintEvent, so several invalidations
  // before one paint cost a single rebuild.
  needsFullRedraw_ = true;
  update();
}

void NavBar::notifySelection(int former) {
  const int now = model_.selectedItem();
  if (former == now || !QAccessible::isActive()) return;
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(this);
  if (!iface) return;
  QAccessible::State changed;
  changed.selected = true;
  // Sends one selected-state change for the item that lost the selection and one for the item that
  // gained it, addressed as 0-based children; a former value below 1 means nothing was selected
  // and is skipped.
  for (int n : {former, now}) {
    if (n < 1) continue;
    QAccessibleStateChangeEvent event(this, changed);
    event.setChild(n - 1);
    QAccessible::updateAccessibility(&event);
  }
}

void NavBar::apply(const NavEffect& effect) {
  // Paints run in the model's order, so an item listed twice ends with its last look.
  for (const NavPaint& p : effect.paints) repaintItem(p.item, p.look);
}

// ---------------------------------------------------------------------------------------------
// Painting

void NavBar::fullRedraw() {
  const qreal dpr = devicePixelRatioF();
  const QSize size(std::max(1, width()), NavBarModel::kBarHeight);
  // The image holds physical pixels, so at ratio 2 a 500 × 64 bar becomes 1000 × 128, while
  // painting keeps logical coordinates; the width of at least 1 keeps the image from being null,
  // which would trigger a rebuild on every paint.
  surface_ = QImage(size * dpr, QImage::Format_ARGB32_Premultiplied);
  surface_.setDevicePixelRatio(dpr);
  QPainter painter(&surface_);
  drawBackground(painter);
  // The item under the mouse keeps its hover look through a rebuild (the window being activated
  // with the pointer resting on the bar).
  for (int n = 1; n <= model_.count(); ++n) paintItem(painter, n, model_.currentLook(n));
  needsFullRedraw_ = false;
  ++fullRedraws_;
}

void NavBar::drawBackground(QPainter& painter) {
  painter.fillRect(QRectF(0, 0, width(), NavBarModel::kBarHeight), kBackground);
  painter.setPen(pen(black(80)));
  // Each separator is a vertical line from y 4 down to the item height, e.g. at x 352 for the
  // separator after item 5.
  for (int k : model_.separators()) {
    const qreal xs = model_.separatorX(k);
    painter.drawLine(QPointF(xs, 4), QPointF(xs, model_.itemHeight()));
  }
}

void NavBar::repaintItem(int n, NavLook look) {
  if (n < 1 || n > model_.count()) return;
  // A pending full rebuild paints every item anyway.
  if (needsFullRedraw_ || surface_.isNull()) {
    // Scheduling a paint is enough: paintEvent sees the flag or the null image and rebuilds every
    // item with its currentLook.
    update();
    return;
  }
  const NavRect r = model_.itemRect(n);
  const QRectF rect(r.x, r.y, r.width, r.height);
  QPainter painter(&surface_);
  // Looks are translucent overlays, so the item's rectangle is cleared to the background first;
  // without it the new look would blend over the old one.
  painter.fillRect(rect, kBackground);
  paintItem(painter, n, look);
  // The painter finishes on the image before only the item's rectangle is scheduled for the
  // screen.
  painter.end();
  update(rect.toAlignedRect());
}

void NavBar::paintItem(QPainter& painter, int n, NavLook look) {
  if (n < 1 || n > model_.count()) return;
  const qreal W = model_.itemWidth();
  const qreal H = model_.itemHeight();
  // With the default 65 × 58 items, item 3 gives m = 2 × 65 + 15 = 145.
  const qreal m = std::trunc(model_.itemRect(n).x);

  // Saving the state keeps the pen, brush and font set here from reaching the next item or the
  // background drawing.
  painter.save();
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::NoBrush);

  switch (look) {
    case NavLook::Hover: {
      // Top gloss, brightest at the top.
      const QPainterPath gloss = openBottomPath(m + 1, 1, W - 3, std::floor((H - 2) / 2), 5);
      // With the default height the gloss spans y 1 to 29, and its gradient runs over the same
      // range from alpha 120 to 40.
      painter.fillPath(gloss, verticalGradient(m + 1, 1, H / 2, white(120), white(40)));
      // Bottom glow: the upper half of an ellipse lit from the bar's bottom edge.
      const QRectF glowBox(m + 1, 0.65 * H, W - 3, H - 0.35 * H);
      QPainterPath glow;
      addArc(glow, glowBox, 180, 180, true);
      glow.closeSubpath();
      // The gradient is defined on a unit circle and stretched by the brush transform: centred at
      // the item's bottom centre, with radii of half the box width (31) and the distance up to the
      // box top (58 - 37.7 = 20.3), so it is fully transparent at the glow's outline.
      QRadialGradient radial(QPointF(0, 0), 1);
      radial.setColorAt(0, white(150));
      radial.setColorAt(1, white(0));
      QBrush glowBrush(radial);
      const QPointF centre(m + W / 2, H);
      glowBrush.setTransform(QTransform::fromTranslate(centre.x(), centre.y())
                                 .scale(glowBox.width() / 2, centre.y() - glowBox.top()));
      painter.fillPath(glow, glowBrush);
      // A dark outline on the item's edge and a lighter one a pixel inside it.
      painter.strokePath(roundedRect(m, 0, W - 1, H - 1, 5), pen(black(60)));
      painter.strokePath(roundedRect(m + 1, 1, W - 3, H - 3, 5), pen(white(170)));
      break;
    }
    case NavLook::Pressed:
    case NavLook::Selected: {
      painter.strokePath(roundedRect(m, 0, W - 1, H - 1, 5), pen(black(60)));
      painter.strokePath(roundedRect(m + 1, 1, W - 3, H - 3, 5), pen(white(80)));
      if (look == NavLook::Pressed) {
        // Brightest at the bottom: the item looks pushed in.
        painter.fillPath(openBottomPath(m + 1, 1, W - 3, H - 2, 5),
                         verticalGradient(m + 1, 1, H - 2, white(0), white(100)));
      } else {
        // Selected: a gloss over the top 29 pixels, fading from alpha 100 at the top to 0 at
        // mid-height.
        painter.fillPath(openBottomPath(m + 1, 1, W - 3, std::floor(H / 2), 5),
                         verticalGradient(m + 1, 1, H / 2, white(100), white(0)));
      }
      break;
    }
    case NavLook::Normal:
      break;
  }

  // Icon and caption, in every look.
  const qreal s = (H - 13) * 0.8;
  const QImage& icon = scaledIcon(n, s, painter.device()->devicePixelRatioF());
  // A null icon draws nothing and leaves the square empty.
  if (!icon.isNull()) painter.drawImage(QRectF(m + (W - s) / 2, 0.05 * H, s, s), icon);
  QFont font(QString::fromLatin1(kCaptionFont));
  font.setPixelSize(12);
  painter.setFont(font);
  painter.setPen(kCaptionColour);
  painter.drawText(QRectF(m, s + 0.05 * H + 2, W, H - s), Qt::AlignHCenter | Qt::AlignTop,
                   caption(n));
  painter.restore();
}

// The icon scaled smoothly to the square once (bilinear, as the bar has always drawn it); a hover
// then copies it instead of resampling the full-size picture on every repaint.
const QImage& NavBar::scaledIcon(int n, qreal side, qreal dpr) {
  // n is 1-based and must be in range; paintItem checks that before calling.
  IconCache& cache = iconCache_[static_cast<size_t>(n - 1)];
  const QImage& icon = icons_[static_cast<size_t>(n - 1)];
  // Size in physical pixels, rounded: side 36 at ratio 1.25 gives 45 × 45.
  const QSize pixels = QSizeF(side * dpr, side * dpr).toSize();
  // Rescales only when the target size or ratio changed, so repeated hovers reuse the cached copy;
  // a null source is never scaled and the empty cache entry is returned.
  if (!icon.isNull() && (cache.scaled.size() != pixels || cache.dpr != dpr)) {
    cache.scaled = icon.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    cache.scaled.setDevicePixelRatio(dpr);
    cache.dpr = dpr;
  }
  return cache.scaled;
}

void NavBar::paintEvent(QPaintEvent* event) {
  // Rebuilding here, not in invalidate, uses the width and ratio current at paint time.
  if (needsFullRedraw_ || surface_.isNull()) fullRedraw();
  QPainter painter(this);
  // The clip limits the copy to the dirty region, e.g. the one item scheduled by repaintItem.
  painter.setClipRegion(event->region());
  painter.drawImage(QPointF(0, 0), surface_);
}

void NavBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Qt also delivers the pending size of a hidden widget again on grabs; only a new size needs a
  // new image.
  if (surface_.isNull() || surface_.deviceIndependentSize().toSize() != event->size())
    needsFullRedraw_ = true;
}

void NavBar::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::ActivationChange) invalidate();
}

// ---------------------------------------------------------------------------------------------
// Mouse and keyboard

void NavBar::mouseMoveEvent(QMouseEvent* event) {
  // x is floored before the hit test, so 5.7 becomes 5, which lies on item 1's left edge and hits
  // nothing.
  apply(model_.mouseMove(std::floor(event->position().x())));
}

void NavBar::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  // Leaving the bar clears the hover and returns the formerly hovered item to its resting look.
  apply(model_.mouseLeave());
}

void NavBar::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  // A press arrives without a move when the pointer was already there (or in synthetic input).
  apply(model_.mouseMove(std::floor(event->position().x())));
  // Once the hover is current, the pressed look goes to the hovered item; a press over a gap
  // paints nothing.
  apply(model_.buttonDown());
}

void NavBar::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  const int former = model_.selectedItem();
  // The release activates the item under the release point, which need not be the pressed one; a
  // release over a gap changes nothing.
  const NavEffect effect = model_.buttonUp(std::floor(event->position().x()));
  apply(effect);
  notifySelection(former);
  if (effect.activated) emit itemActivated(*effect.activated);
}

void NavBar::keyPressEvent(QKeyEvent* event) {
  const int count = model_.count();
  if (count == 0) return QWidget::keyPressEvent(event);
  // Keys move from the hovered item, or from the selected one when nothing is hovered.
  int current = model_.hoverItem() > 0 ? model_.hoverItem() : model_.selectedItem();
  switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
      // Wraps around: Left on item 1 goes to the last item, and Right on item 7 of 7 goes back to
      // item 1.
      current = current <= 1 ? count : current - 1;
      break;
    case Qt::Key_Right:
    case Qt::Key_Down:
      current = current >= count ? 1 : current + 1;
      break;
    case Qt::Key_Home:
      current = 1;
      break;
    case Qt::Key_End:
      current = count;
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      // Enter and Space act on the current item as a click would, without moving the hover.
      if (current > 0) activateItem(current);
      return;
    default:
      return QWidget::keyPressEvent(event);
  }
  // The keyboard moves the hover, not the selection; on the selected item the model paints the
  // selected look, since hover never shows there.
  apply(model_.hoverTo(current));
  // Assistive tools learn of the newly hovered item as a focus change on its 0-based child.
  if (QAccessible::isActive()) {
    QAccessibleEvent focus(this, QAccessible::Focus);
    focus.setChild(current - 1);
    QAccessible::updateAccessibility(&focus);
  }
}

void NavBar::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  // The keyboard hover would otherwise stay lit while the user works elsewhere.
  if (!underMouse()) apply(model_.mouseLeave());
}

}  // namespace tessavo
