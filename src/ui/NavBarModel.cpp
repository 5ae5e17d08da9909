/*
 * Implements the bar's geometry, hit test and hover, press and selection state, all with 1-based
 * item numbers and 0 for none. Each event method returns a NavEffect listing item repaints in
 * order and, when an unselected item is activated, the item to report. hover_ follows the pointer
 * or keyboard, while previousHover_ is the item last painted with the hover look.
 */
#include "ui/NavBarModel.h"

#include <cmath>

namespace tessavo {

namespace {
// Edges closer than this count as touching, so a float edge never hits by rounding.
constexpr double kEdgeTolerance = 1e-7;
// Item n starts after n gaps and n - 1 item widths.
constexpr int kGap = 5;
}  // namespace

NavBarModel::NavBarModel(int itemWidth, int itemHeight) : w_(itemWidth), h_(itemHeight) {}

void NavBarModel::addItem(const std::string& caption) {
  captions_.push_back(caption);
  if (captions_.size() == 1) selected_ = 1;
}

void NavBarModel::addSeparator(int afterItem) { separators_.push_back(afterItem); }

void NavBarModel::clear() {
  captions_.clear();
  separators_.clear();
  hover_ = previousHover_ = selected_ = 0;
}

NavRect NavBarModel::itemRect(int n) const {
  // With the defaults, item 1 spans x 5 to 70, item 2 75 to 140 and item 7 425 to 490.
  return {static_cast<float>((n - 1) * w_ + kGap * n), 0.0f, static_cast<float>(w_),
          static_cast<float>(h_)};
}

int NavBarModel::separatorX(int afterItem) const {
  // Two pixels into the 5-pixel gap after item k: after item 5, 350 + 2 = 352.
  return static_cast<int>(afterItem * w_ + kGap * afterItem + 2);
}

int NavBarModel::hitTest(double x) const {
  for (int n = 1; n <= count(); ++n) {
    const NavRect r = itemRect(n);
    // Both edges are exclusive: x 5 misses item 1 but 5.5 hits it, and x 72 in the gap before item
    // 2 hits nothing.
    if (x - r.x > kEdgeTolerance && (r.x + r.width) - x > kEdgeTolerance) return n;
  }
  return 0;
}

NavLook NavBarModel::restingLook(int n) const {
  return isSelected(n) ? NavLook::Selected : NavLook::Normal;
}

NavLook NavBarModel::currentLook(int n) const {
  return n == previousHover_ ? lookFor(n, true, false) : restingLook(n);
}

// The hover look never shows on the selected item; a press shows whatever the item's state.
NavLook NavBarModel::lookFor(int n, bool hover, bool pressed) const {
  if (hover && !isSelected(n)) return NavLook::Hover;
  if (pressed) return NavLook::Pressed;
  return restingLook(n);
}

void NavBarModel::changeHover(int newHover, NavEffect& effect) {
  // The previously hovered item returns to its resting look; previousHover_ is cleared only when
  // nothing is newly hovered, otherwise it is overwritten below.
  if (previousHover_ > 0) {
    effect.paints.push_back({previousHover_, restingLook(previousHover_)});
    if (newHover == 0) previousHover_ = 0;
  }
  if (newHover >= 1 && newHover <= count()) {
    effect.paints.push_back({newHover, lookFor(newHover, true, false)});
    previousHover_ = newHover;
  }
}

NavEffect NavBarModel::mouseMove(double x) { return hoverTo(hitTest(x)); }

NavEffect NavBarModel::hoverTo(int n) {
  NavEffect effect;
  if (n < 0 || n > count()) n = 0;
  hover_ = n;
  // Staying on the same item produces no repaints.
  if (hover_ != previousHover_) changeHover(hover_, effect);
  return effect;
}

NavEffect NavBarModel::mouseLeave() {
  NavEffect effect;
  hover_ = 0;
  changeHover(0, effect);
  return effect;
}

NavEffect NavBarModel::buttonDown() {
  NavEffect effect;
  // The pressed look shows even on the selected item.
  if (hover_ >= 1) effect.paints.push_back({hover_, lookFor(hover_, false, true)});
  return effect;
}

NavEffect NavBarModel::buttonUp(double x) { return activate(hitTest(x)); }

NavEffect NavBarModel::activate(int n) {
  NavEffect effect;
  if (n < 1 || n > count()) return effect;
  const bool wasSelected = isSelected(n);
  const int former = selected_;
  selected_ = n;
  // The former selection is repainted before the new one; activating the selected item again
  // repaints only that item, which clears a pressed look.
  if (former > 0 && former != n) effect.paints.push_back({former, restingLook(former)});
  effect.paints.push_back({n, restingLook(n)});
  if (!wasSelected) effect.activated = n;
  return effect;
}

NavEffect NavBarModel::select(int n) {
  NavEffect effect = activate(n);
  // Same repaints as activate, with the report dropped.
  effect.activated.reset();
  return effect;
}

}  // namespace tessavo
