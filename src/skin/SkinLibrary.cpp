// The entry points of libtessavo-skin.so and the one skin they share.
#include <QApplication>
#include <QPointer>
#include <QWidget>
#include <vector>

#include "skin/SkinEngine.h"
#include "skin/SkinEntryPoints.h"

namespace tessavo::skin {

namespace {

// The engine's state: one skin for the one application of the process, used from the GUI thread.
struct Engine {
  bool attached = false;
  QPalette native;  // the application's palette before the skin
  SkinDescription description;
  int hue = 0, saturation = 0, brightness = 0;
  std::vector<QPointer<QWidget>> detached;

  // The native palette with every colour marked as the widget's own, so that the application's
  // skinned palette does not show through.
  QPalette fixedNative() const {
    QPalette fixed = native;
    fixed.setResolveMask(~QPalette::ResolveMask(0));
    return fixed;
  }

  void apply() {
    const QPalette palette = skinPalette(native, description, hue, saturation, brightness);
    // The sheet first: re-polishing for a new sheet puts back the palettes the widgets had
    // before it, which would undo a palette set earlier.
    qApp->setStyleSheet(adjustStyleSheet(description.styleSheet, hue, saturation, brightness));
    qApp->setPalette(palette);
    for (const QPointer<QWidget>& widget : detached) {
      if (widget) widget->setPalette(fixedNative());
    }
  }
};

Engine& engine() {
  static Engine instance;
  return instance;
}

bool haveApplication() { return qobject_cast<QApplication*>(QCoreApplication::instance()); }

}  // namespace

}  // namespace tessavo::skin

using tessavo::skin::engine;

extern "C" {

__attribute__((visibility("default"))) int tessavo_skin_attach(const char* description, int length,
                                                               const char*, int hue, int saturation,
                                                               int brightness) {
  if (!description || length <= 0 || !tessavo::skin::haveApplication()) return 0;
  auto parsed = tessavo::skin::parseSkinDescription(QByteArray(description, length));
  if (!parsed) return 0;
  auto& e = engine();
  if (!e.attached) e.native = QApplication::palette();
  e.attached = true;
  e.description = std::move(*parsed);
  e.hue = hue;
  e.saturation = saturation;
  e.brightness = brightness;
  e.apply();
  return 1;
}

__attribute__((visibility("default"))) int tessavo_skin_title_bar(void* window, int skinned,
                                                                  int height, int, int) {
  auto* widget = static_cast<QWidget*>(window);
  if (!widget || !tessavo::skin::haveApplication()) return 0;
  widget->setProperty("tessavoSkinTitleBar", skinned != 0);
  widget->setProperty("tessavoSkinTitleHeight", height);
  return 1;
}

__attribute__((visibility("default"))) int tessavo_skin_adjust_hsv(int hue, int saturation,
                                                                   int brightness) {
  auto& e = engine();
  if (!e.attached || !tessavo::skin::haveApplication()) return 0;
  e.hue = hue;
  e.saturation = saturation;
  e.brightness = brightness;
  e.apply();
  return 1;
}

__attribute__((visibility("default"))) int tessavo_skin_detach(void* widget) {
  auto* w = static_cast<QWidget*>(widget);
  auto& e = engine();
  if (!w || !tessavo::skin::haveApplication()) return 0;
  e.detached.emplace_back(w);
  if (!e.attached) e.native = QApplication::palette();
  w->setPalette(e.fixedNative());
  return 1;
}
}
