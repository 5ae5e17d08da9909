#pragma once
// A scrolled page passes under the mouse pointer: a combo box or spin box there must not take the
// wheel step and change a setting nobody meant to touch. Such a control takes the wheel only once
// it has the focus; otherwise the step scrolls whatever holds it.
class QWidget;

namespace tessavo {

// Every combo box and spin box below `root` (as it is now) takes the wheel only while focused,
// and no longer takes the focus from the wheel.
void takeWheelOnlyWhenFocused(QWidget* root);

}  // namespace tessavo
