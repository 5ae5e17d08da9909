/*
 * Checks the navigation bar in two layers: NavBarModel, a widget-free geometry and state machine,
 * and NavBar, the widget that draws it and turns its effects into the itemActivated signal. Each
 * model input (move, leave, press, release, keyboard hover, activate, select) returns a NavEffect:
 * the item looks to repaint, in order, plus an optional activated item. The scenario tests replay
 * these inputs on a fresh seven-item model whose item 1 starts selected. The widget tests send
 * synthetic mouse, key and activation events, then read back grabbed images, the redraw counter,
 * the signal and the accessibility tree.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <utility>
#include <vector>

#include "ui/NavBar.h"
#include "ui/NavBarModel.h"

namespace tessavo {
namespace {

using L = NavLook;

// Seven items from kNavCaptions with a separator at 5, the same layout the widget's standard items
// give.
NavBarModel sevenItems() {
  NavBarModel model;
  for (const char* caption : kNavCaptions) model.addItem(caption);
  model.addSeparator(5);
  return model;
}

// ---------------------------------------------------------------------------------------------
// Geometry and hit test

TEST(NavBarModel, ItemRectanglesLeaveFivePixelGaps) {
  const NavBarModel model = sevenItems();
  // Each item is 65 wide with a 5 pixel gap, so item n starts at 5 + 70·(n−1); item 3 starts at
  // 145. Item 5 ends at 350 and item 6 starts at 355, so the separator at 352 sits in the gap
  // between them.
  const float expected[] = {5, 75, 145, 215, 285, 355, 425};
  for (int n = 1; n <= 7; ++n) {
    const NavRect r = model.itemRect(n);
    EXPECT_EQ(r.x, expected[n - 1]) << n;
    EXPECT_EQ(r.y, 0.0f);
    EXPECT_EQ(r.width, 65.0f);
    EXPECT_EQ(r.height, 58.0f);
  }
  EXPECT_EQ(model.separatorX(5), 352);
}

TEST(NavBarModel, HitTestIsStrictOnBothEdges) {
  const NavBarModel model = sevenItems();
  const struct {
    double x;
    int item;
  } cases[] = {
      {-3, 0},  {0, 0},   {5, 0},   {6, 1},           {69, 1},     {70, 0},  {72, 0},
      {75, 0},  {76, 2},  {139, 2}, {140, 0},         {140.5, 0},  {352, 0}, {356, 6},
      {489, 7}, {490, 0}, {600, 0}, {75.00000001, 0}, {75.001, 2},
  };
  for (const auto& c : cases) EXPECT_EQ(model.hitTest(c.x), c.item) << "x = " << c.x;
}

TEST(NavBarModel, EmptyBarHitsNothing) {
  NavBarModel model;
  EXPECT_EQ(model.hitTest(30), 0);
  // With no items, a release causes no repaints.
  EXPECT_TRUE(model.buttonUp(30).paints.empty());
  EXPECT_EQ(model.selectedItem(), 0);
}

// ---------------------------------------------------------------------------------------------
// State machine: each step is an event and the repaints and activation it must cause.

enum class Ev { Move, Leave, Down, Up, Hover, Activate, Select };

// arg is an x position for Move and Up, an item number for Hover, Activate and Select, and unused
// for Down and Leave. paints must match in content and order.
struct Step {
  Ev event;
  double arg;
  std::vector<NavPaint> paints;
  int activated;  // 0: none
};

struct Scenario {
  const char* name;
  std::vector<Step> steps;
  int selectedAfter;
};

// Down and Leave take no position; the model uses the item it last saw under the mouse.
NavEffect run(NavBarModel& model, const Step& step) {
  switch (step.event) {
    case Ev::Move:
      return model.mouseMove(step.arg);
    case Ev::Leave:
      return model.mouseLeave();
    case Ev::Down:
      return model.buttonDown();
    case Ev::Up:
      return model.buttonUp(step.arg);
    case Ev::Hover:
      return model.hoverTo(static_cast<int>(step.arg));
    case Ev::Activate:
      return model.activate(static_cast<int>(step.arg));
    case Ev::Select:
      return model.select(static_cast<int>(step.arg));
  }
  return {};
}

TEST(NavBarModel, StateMachineScenarios) {
  // Example from "the release position decides": press on item 2 and drag to 150 (item 3), which
  // repaints 2 Normal and 3 Hover. Release at 150 repaints the old selection 1 as Normal and 3 as
  // Selected, and activates 3. Re-activating the selected item repaints it but activates nothing,
  // and item numbers outside 1..7 (9) are ignored for activation.
  const Scenario scenarios[] = {
      {"from item 3 over the gap to item 4",
       {{Ev::Move, 150, {{3, L::Hover}}, 0},
        {Ev::Move, 212, {{3, L::Normal}}, 0},
        {Ev::Move, 220, {{4, L::Hover}}, 0}},
       1},
      {"moving inside one item repaints nothing",
       {{Ev::Move, 150, {{3, L::Hover}}, 0}, {Ev::Move, 200, {}, 0}},
       1},
      {"straight from item 3 to item 4 without a gap event",
       {{Ev::Move, 150, {{3, L::Hover}}, 0}, {Ev::Move, 220, {{3, L::Normal}, {4, L::Hover}}, 0}},
       1},
      {"the release position decides",
       {{Ev::Move, 100, {{2, L::Hover}}, 0},
        {Ev::Down, 0, {{2, L::Pressed}}, 0},
        {Ev::Move, 150, {{2, L::Normal}, {3, L::Hover}}, 0},
        {Ev::Up, 150, {{1, L::Normal}, {3, L::Selected}}, 3}},
       3},
      {"the selected item under the mouse keeps the selected look",
       {{Ev::Move, 30, {{1, L::Selected}}, 0},
        {Ev::Move, 72, {{1, L::Selected}}, 0},
        {Ev::Move, 30, {{1, L::Selected}}, 0},
        {Ev::Leave, 0, {{1, L::Selected}}, 0}},
       1},
      {"pressing the selected item shows the pressed look, releasing calls nothing",
       {{Ev::Move, 30, {{1, L::Selected}}, 0},
        {Ev::Down, 0, {{1, L::Pressed}}, 0},
        {Ev::Up, 30, {{1, L::Selected}}, 0}},
       1},
      {"a press over a gap or outside the items paints nothing",
       {{Ev::Move, 72, {}, 0}, {Ev::Down, 0, {}, 0}, {Ev::Up, 72, {}, 0}},
       1},
      {"a release right of the last item selects nothing",
       {{Ev::Move, 450, {{7, L::Hover}}, 0},
        {Ev::Down, 0, {{7, L::Pressed}}, 0},
        {Ev::Move, 700, {{7, L::Normal}}, 0},
        {Ev::Up, 700, {}, 0}},
       1},
      {"a second click on 退出系统 calls nothing until another item was selected",
       {{Ev::Up, 450, {{1, L::Normal}, {7, L::Selected}}, 7},
        {Ev::Up, 450, {{7, L::Selected}}, 0},
        {Ev::Up, 300, {{7, L::Normal}, {5, L::Selected}}, 5},
        {Ev::Up, 450, {{5, L::Normal}, {7, L::Selected}}, 7}},
       7},
      {"leaving the bar repaints the hovered item and forgets it",
       {{Ev::Move, 300, {{5, L::Hover}}, 0},
        {Ev::Leave, 0, {{5, L::Normal}}, 0},
        {Ev::Leave, 0, {}, 0},
        {Ev::Move, 300, {{5, L::Hover}}, 0}},
       1},
      {"after a click the item under the mouse shows the selected look when left",
       {{Ev::Move, 100, {{2, L::Hover}}, 0},
        {Ev::Down, 0, {{2, L::Pressed}}, 0},
        {Ev::Up, 100, {{1, L::Normal}, {2, L::Selected}}, 2},
        {Ev::Move, 150, {{2, L::Selected}, {3, L::Hover}}, 0}},
       2},
      {"select switches without an activation",
       {{Ev::Select, 4, {{1, L::Normal}, {4, L::Selected}}, 0},
        {Ev::Move, 300, {{5, L::Hover}}, 0},
        {Ev::Up, 230, {{4, L::Selected}}, 0}},
       4},
      {"keyboard hover and activation follow the same rules",
       {{Ev::Hover, 2, {{2, L::Hover}}, 0},
        {Ev::Hover, 3, {{2, L::Normal}, {3, L::Hover}}, 0},
        {Ev::Activate, 3, {{1, L::Normal}, {3, L::Selected}}, 3},
        {Ev::Activate, 3, {{3, L::Selected}}, 0},
        {Ev::Activate, 9, {}, 0},
        {Ev::Hover, 9, {{3, L::Selected}}, 0}},
       3},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    // A fresh model per scenario, so each one starts with item 1 selected and nothing hovered.
    NavBarModel model = sevenItems();
    ASSERT_EQ(model.selectedItem(), 1);
    int index = 0;
    for (const Step& step : s.steps) {
      SCOPED_TRACE("step " + std::to_string(++index));
      const NavEffect effect = run(model, step);
      EXPECT_EQ(effect.paints, step.paints);
      // No activation is compared as 0.
      EXPECT_EQ(effect.activated.value_or(0), step.activated);
    }
    EXPECT_EQ(model.selectedItem(), s.selectedAfter);
  }
}

TEST(NavBarModel, FirstItemStartsSelectedAndRestingLooksFollowSelection) {
  NavBarModel model;
  EXPECT_EQ(model.selectedItem(), 0);
  model.addItem("a");
  // The first item added becomes selected; later additions keep that selection.
  EXPECT_EQ(model.selectedItem(), 1);
  model.addItem("b");
  EXPECT_EQ(model.selectedItem(), 1);
  EXPECT_EQ(model.restingLook(1), L::Selected);
  EXPECT_EQ(model.restingLook(2), L::Normal);
  // clear removes the items and separators and resets the selection to 0.
  model.clear();
  EXPECT_EQ(model.count(), 0);
  EXPECT_EQ(model.selectedItem(), 0);
  EXPECT_TRUE(model.separators().empty());
}

// ---------------------------------------------------------------------------------------------
// The widget

QColor rgbAt(const QImage& image, int x, int y) { return QColor(image.pixel(x, y)); }

// Averages grey levels over the rectangle, both edges included. QRect's bottom and right are
// inclusive, so the pixel count is width × height.
double meanBrightness(const QImage& image, const QRect& r) {
  double sum = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) sum += qGray(image.pixel(x, y));
  return sum / (r.width() * r.height());
}

void send(QWidget* w, QEvent::Type type, QPointF pos, Qt::MouseButton button = Qt::NoButton) {
  // Buttons are held only on a press; moves and releases carry none, as after a real button
  // release.
  const Qt::MouseButtons held =
      type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::MouseButtons();
  QMouseEvent event(type, pos, w->mapToGlobal(pos), button, held, Qt::NoModifier);
  QApplication::sendEvent(w, &event);
}

void click(QWidget* w, QPointF pos) {
  // The move comes first because the model's press takes no position and uses the hovered item.
  send(w, QEvent::MouseMove, pos);
  send(w, QEvent::MouseButtonPress, pos, Qt::LeftButton);
  send(w, QEvent::MouseButtonRelease, pos, Qt::LeftButton);
}

void key(QWidget* w, int k) {
  QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
}

// Records itemActivated.
struct Activations {
  std::vector<int> items;
  explicit Activations(NavBar* bar) {
    QObject::connect(bar, &NavBar::itemActivated, [this](int n) { items.push_back(n); });
  }
  // The activations since the last call.
  std::vector<int> take() { return std::exchange(items, {}); }
};

struct Bar {
  NavBar bar;
  Bar() {
    bar.addStandardItems();
    // 736 × 64 leaves room past item 7, which ends at 490, for background checks.
    bar.resize(736, 64);
  }
  QImage grab() { return bar.grab().toImage(); }
};

TEST(NavBarWidget, StandardItemsCaptionsAndStartState) {
  Bar b;
  ASSERT_EQ(b.bar.count(), 7);
  for (int n = 1; n <= 7; ++n) EXPECT_EQ(b.bar.caption(n), QString::fromUtf8(kNavCaptions[n - 1]));
  EXPECT_EQ(b.bar.selectedItem(), 1);
  EXPECT_EQ(b.bar.model().separators(), std::vector<int>{5});
}

TEST(NavBarWidget, BackgroundSeparatorAndLooks) {
  Bar b;
  const QImage normal = b.grab();
  ASSERT_EQ(normal.size(), QSize(736, 64));
  const QColor background(179, 71, 24);
  // Background points: far right, the gap at 72, the bottom-left corner, and the separator column
  // above y = 4 and below y = 58.
  for (QPoint p : {QPoint(600, 30), QPoint(72, 10), QPoint(0, 63), QPoint(352, 2), QPoint(352, 59)})
    EXPECT_EQ(rgbAt(normal, p.x(), p.y()), background) << p.x() << "," << p.y();
  // Black at alpha 80 over the background, from y = 4 down to y = 58.
  const QColor line = rgbAt(normal, 352, 30);
  EXPECT_LT(line.red(), 179);
  // Black at alpha 80 leaves each channel at 175/255 of its value: 179 × 175 / 255 ≈ 122 red and
  // 71 × 175 / 255 ≈ 48 green, within 2 for rounding.
  EXPECT_NEAR(line.red(), 179 * 175 / 255, 2);
  EXPECT_NEAR(line.green(), 71 * 175 / 255, 2);
  EXPECT_EQ(rgbAt(normal, 352, 4), line);
  // The separator is one pixel wide: its neighbours at 351 and 353 stay background.
  EXPECT_EQ(rgbAt(normal, 351, 30), background);
  EXPECT_EQ(rgbAt(normal, 353, 30), background);

  // Hover over item 3 lights it up and leaves its neighbours as they were.
  const QRect item3 = b.bar.itemRect(3);
  send(&b.bar, QEvent::MouseMove, QPointF(150, 30));
  const QImage hover = b.grab();
  // Hover must raise item 3's average grey level by more than 5.
  EXPECT_GT(meanBrightness(hover, item3), meanBrightness(normal, item3) + 5);
  EXPECT_EQ(hover.copy(b.bar.itemRect(2)), normal.copy(b.bar.itemRect(2)));
  EXPECT_EQ(hover.copy(b.bar.itemRect(4)), normal.copy(b.bar.itemRect(4)));

  // Leaving restores the normal look exactly.
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&b.bar, &leave);
  EXPECT_EQ(b.grab(), normal);

  // The selected look: item 1 at the start, item 3 after a click.
  click(&b.bar, QPointF(150, 30));
  // Moving off to 600 shows item 3's plain selected look without hover. Item 1 has lost its
  // selected look by then, so it no longer matches the opening image.
  send(&b.bar, QEvent::MouseMove, QPointF(600, 30));
  const QImage selected = b.grab();
  EXPECT_NE(selected.copy(item3), normal.copy(item3));
  EXPECT_NE(selected.copy(item3), hover.copy(item3));
  EXPECT_NE(selected.copy(b.bar.itemRect(1)), normal.copy(b.bar.itemRect(1)));
}

TEST(NavBarWidget, MissingIconLeavesTheSquareEmptyAndKeepsTheCaption) {
  NavBar bar;
  bar.addItem(QStringLiteral("开始页面"), QImage());  // selected
  // Items 2 and 3 show the normal look: nothing behind the icon.
  bar.addItem(QStringLiteral("单个采集"), QImage(QStringLiteral(":/pictures/nav2_single.png")));
  bar.addItem(QStringLiteral("列表采集"), QImage());
  bar.resize(230, 64);
  const QImage image = bar.grab().toImage();
  const QColor background(179, 71, 24);
  auto iconPixels = [&](int n) {
    const int m = bar.itemRect(n).x();
    int count = 0;
    // The icon square spans x from m+15 to m+50 (35 wide) and y from 3 to 39 (36 high). Items 2
    // and 3 are unselected, so a missing icon leaves that area exactly background.
    for (int y = 3; y < 39; ++y)
      for (int x = m + 15; x < m + 50; ++x) count += rgbAt(image, x, y) != background;
    return count;
  };
  EXPECT_EQ(iconPixels(3), 0);
  // More than half of the 35 × 36 = 630 pixels must differ from the background.
  EXPECT_GT(iconPixels(2), 35 * 36 / 2);  // the blue disc fills most of its square
  int white = 0;
  const int m3 = bar.itemRect(3).x();
  // The caption strip below the icon must still have more than 20 near-white pixels (grey above
  // 235) without an icon.
  for (int y = 41; y < 58; ++y)
    for (int x = m3; x < m3 + 65; ++x) white += qGray(image.pixel(x, y)) > 235;
  EXPECT_GT(white, 20);
}

TEST(NavBarWidget, OnlyActivationAndResizeRebuildTheWholeImage) {
  Bar b;
  b.grab();
  // The first grab has rebuilt the whole image at least once; that count is the baseline.
  const int base = b.bar.fullRedrawCount();
  ASSERT_GE(base, 1);
  send(&b.bar, QEvent::MouseMove, QPointF(150, 30));
  click(&b.bar, QPointF(220, 30));
  b.grab();
  // Hovering and clicking only repaint items and leave the full-rebuild count unchanged.
  EXPECT_EQ(b.bar.fullRedrawCount(), base);

  QEvent activation(QEvent::ActivationChange);
  QApplication::sendEvent(&b.bar, &activation);
  b.grab();
  EXPECT_EQ(b.bar.fullRedrawCount(), base + 1);

  b.bar.resize(800, 64);
  const QImage wide = b.grab();
  EXPECT_EQ(b.bar.fullRedrawCount(), base + 2);
  // After widening to 800, the new area past the items is filled with the background.
  EXPECT_EQ(rgbAt(wide, 790, 30), QColor(179, 71, 24));
}

TEST(NavBarWidget, SignalsFollowClicksNotSelection) {
  Bar b;
  Activations spy(&b.bar);
  // Clicking the already selected item 1 emits nothing.
  click(&b.bar, QPointF(30, 30));  // already selected
  EXPECT_TRUE(spy.take().empty());
  // Press on item 2, release over item 3.
  send(&b.bar, QEvent::MouseMove, QPointF(100, 30));
  send(&b.bar, QEvent::MouseButtonPress, QPointF(100, 30), Qt::LeftButton);
  send(&b.bar, QEvent::MouseMove, QPointF(150, 30));
  send(&b.bar, QEvent::MouseButtonRelease, QPointF(150, 30), Qt::LeftButton);
  EXPECT_EQ(spy.take(), std::vector<int>{3});
  // The right button does nothing; neither does a release in a gap.
  send(&b.bar, QEvent::MouseButtonPress, QPointF(300, 30), Qt::RightButton);
  send(&b.bar, QEvent::MouseButtonRelease, QPointF(300, 30), Qt::RightButton);
  click(&b.bar, QPointF(72, 30));
  EXPECT_TRUE(spy.take().empty());
  EXPECT_EQ(b.bar.selectedItem(), 3);
  // selectItem switches without a signal; a click on the new selection then does nothing.
  b.bar.selectItem(6);
  EXPECT_EQ(b.bar.selectedItem(), 6);
  // After selectItem(6), a click at 380 (item 6 spans 355 to 420) emits nothing. A click at 450
  // (item 7) does emit.
  click(&b.bar, QPointF(380, 30));
  EXPECT_TRUE(spy.take().empty());
  click(&b.bar, QPointF(450, 30));
  EXPECT_EQ(spy.take(), std::vector<int>{7});
}

TEST(NavBarWidget, KeyboardMovesAndActivates) {
  Bar b;
  Activations spy(&b.bar);
  // Keyboard hover starts from the selected item 1, so two Right presses reach item 3.
  key(&b.bar, Qt::Key_Right);
  key(&b.bar, Qt::Key_Right);
  EXPECT_EQ(b.bar.hoverItem(), 3);
  key(&b.bar, Qt::Key_Return);
  EXPECT_EQ(spy.take(), std::vector<int>{3});
  // Enter on the item already selected emits nothing, as a repeat click would.
  key(&b.bar, Qt::Key_Enter);  // already selected
  EXPECT_TRUE(spy.take().empty());
  key(&b.bar, Qt::Key_Left);
  key(&b.bar, Qt::Key_Left);
  key(&b.bar, Qt::Key_Left);  // wraps round to the last item
  EXPECT_EQ(b.bar.hoverItem(), 7);
  // Home and End jump to the first and last item; Space activates like Return.
  key(&b.bar, Qt::Key_Home);
  EXPECT_EQ(b.bar.hoverItem(), 1);
  key(&b.bar, Qt::Key_End);
  key(&b.bar, Qt::Key_Space);
  EXPECT_EQ(spy.take(), std::vector<int>{7});
}

TEST(NavBarWidget, AccessibleItemsWithNamesStatesAndPress) {
  Bar b;
  Activations spy(&b.bar);
  // The bar is a page-tab list with one page-tab child per item. Children are numbered from 0 and
  // items from 1.
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&b.bar);
  ASSERT_NE(iface, nullptr);
  EXPECT_EQ(iface->role(), QAccessible::PageTabList);
  ASSERT_EQ(iface->childCount(), 7);
  for (int i = 0; i < 7; ++i) {
    QAccessibleInterface* item = iface->child(i);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(QAccessible::Name), QString::fromUtf8(kNavCaptions[i]));
    EXPECT_EQ(item->role(), QAccessible::PageTab);
    EXPECT_EQ(item->state().selected, i == 0) << i;
    EXPECT_EQ(item->parent(), iface);
    EXPECT_EQ(iface->indexOfChild(item), i);
    EXPECT_EQ(iface->child(i), item);  // one interface per item, kept
  }
  // Child 3 is item 4, so pressing it emits 4 and moves the selected state from child 0 to child
  // 3.
  auto* action = iface->child(3)->actionInterface();
  ASSERT_NE(action, nullptr);
  EXPECT_TRUE(action->actionNames().contains(QAccessibleActionInterface::pressAction()));
  action->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(spy.take(), std::vector<int>{4});
  EXPECT_TRUE(iface->child(3)->state().selected);
  EXPECT_FALSE(iface->child(0)->state().selected);
  // Pressing the selected item does what a release on it does: nothing more.
  action->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_TRUE(spy.take().empty());
}

}  // namespace
}  // namespace tessavo
