/*
 * Installs one shared event filter, owned by the root, on each combo box and spin box found below
 * the root when the call is made. For a control without focus, the filter stops the wheel event
 * and marks it ignored, so it goes on to the parents instead. Controls added later are not
 * covered.
 */
#include "ui/WheelGuard.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QEvent>
#include <QObject>
#include <QWidget>

namespace tessavo {
namespace {

class WheelFilter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Wheel) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // A focused control keeps its normal wheel handling.
    if (widget == nullptr || widget->hasFocus()) return false;
    // Ignored, the step goes on to the parents: the scroll area around the control scrolls.
    event->ignore();
    return true;
  }
};

}  // namespace

void takeWheelOnlyWhenFocused(QWidget* root) {
  auto* filter = new WheelFilter(root);
  const auto guard = [filter](QWidget* control) {
    // WheelFocus would let a wheel step give the control focus; StrongFocus leaves only tab and
    // click.
    if (control->focusPolicy() == Qt::WheelFocus) control->setFocusPolicy(Qt::StrongFocus);
    control->installEventFilter(filter);
  };
  for (QComboBox* combo : root->findChildren<QComboBox*>()) guard(combo);
  for (QAbstractSpinBox* spin : root->findChildren<QAbstractSpinBox*>()) guard(spin);
}

}  // namespace tessavo
