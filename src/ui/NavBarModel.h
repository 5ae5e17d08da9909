#pragma once
// The navigation bar without a screen: item geometry, the hit test and the hover / press /
// select state machine. Every event answers with the item repaints it needs, in order, and with
// the item to activate when a release selects a new one; the widget only executes them.
#include <optional>
#include <string>
#include <vector>

namespace tessavo {

// How one item is drawn.
enum class NavLook { Normal, Hover, Pressed, Selected };

struct NavRect {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
};

// One repaint of a single item (outside a full redraw).
struct NavPaint {
  int item = 0;  // 1-based
  NavLook look = NavLook::Normal;
  bool operator==(const NavPaint&) const = default;
};

// What an event asks of the widget: repaint these items in this order, then report `activated`.
struct NavEffect {
  std::vector<NavPaint> paints;
  std::optional<int> activated;
};

class NavBarModel {
 public:
  static constexpr int kItemWidth = 65;
  static constexpr int kItemHeight = 58;
  static constexpr int kBarHeight = 64;

  explicit NavBarModel(int itemWidth = kItemWidth, int itemHeight = kItemHeight);

  int itemWidth() const { return w_; }
  int itemHeight() const { return h_; }

  // Appends an item; the first one is selected at once (no activation is reported for it).
  void addItem(const std::string& caption);
  // A separator line is drawn after item `afterItem`, wherever that item stands.
  void addSeparator(int afterItem);
  // Forgets items, separators and every index.
  void clear();

  int count() const { return static_cast<int>(captions_.size()); }
  const std::string& caption(int n) const { return captions_.at(n - 1); }
  bool isSelected(int n) const { return n == selected_; }
  int selectedItem() const { return selected_; }
  int hoverItem() const { return hover_; }
  const std::vector<int>& separators() const { return separators_; }

  // Item n (1-based): x = (n - 1)·W + 5·n, y = 0, W × H.
  NavRect itemRect(int n) const;
  // The x of the separator after item k.
  int separatorX(int afterItem) const;
  // The first item whose rectangle holds x strictly inside its left and right edges; 0 for none.
  // y plays no part.
  int hitTest(double x) const;

  // Selected or normal: the look an item returns to.
  NavLook restingLook(int n) const;
  // The look item n shows now: the hover look stays on the item under the mouse.
  NavLook currentLook(int n) const;

  // Mouse events; x in bar coordinates.
  NavEffect mouseMove(double x);
  NavEffect mouseLeave();
  NavEffect buttonDown();
  NavEffect buttonUp(double x);

  // Keyboard and accessibility: move the hover to item n (0 for none), and activate item n as a
  // release over it would.
  NavEffect hoverTo(int n);
  NavEffect activate(int n);

  // Selects item n with no activation; repaints what changes.
  NavEffect select(int n);

 private:
  NavLook lookFor(int n, bool hover, bool pressed) const;
  void changeHover(int newHover, NavEffect& effect);

  int w_;
  int h_;
  std::vector<std::string> captions_;
  std::vector<int> separators_;
  int hover_ = 0;
  int previousHover_ = 0;
  int selected_ = 0;
};

}  // namespace tessavo
