/*
 * Loads an optional skin library with dlopen and calls its entry points by name. Each call looks
 * the symbol up afresh and does nothing when the library or symbol is absent, so the window runs
 * unskinned without it. The skin description comes from a Qt resource registered on first use.
 * applyStartupSkin calls attach, the title bar and the colour adjustment in that order.
 */
#include "app/SkinLoader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <QFile>

#include "skin/SkinEntryPoints.h"

// Q_INIT_RESOURCE must be used outside any namespace.
static void registerSkinResource() { Q_INIT_RESOURCE(skin); }

namespace tessavo {

SkinLoader::SkinLoader(const std::string& libraryPath) {
  // With an empty path, handle_ stays null and every call below does nothing.
  if (libraryPath.empty()) return;
  // RTLD_LOCAL: the engine's symbols stay out of the program's own namespace.
  handle_ = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* SkinLoader::find(const char* name) const {
  if (!handle_ || !name) return nullptr;
  return dlsym(handle_, name);
}

void SkinLoader::attach(const QByteArray& description, int hue, int saturation,
                        int brightness) const {
  if (auto fn = reinterpret_cast<TessavoSkinAttachFn>(find(skin::kAttachName))) {
    fn(description.constData(), static_cast<int>(description.size()), nullptr, hue, saturation,
       brightness);
  }
}

void SkinLoader::setTitleBar(QWidget* window, int skinned, int height, int reserved,
                             int reserved2) const {
  if (auto fn = reinterpret_cast<TessavoSkinTitleBarFn>(find(skin::kTitleBarName))) {
    fn(window, skinned, height, reserved, reserved2);
  }
}

void SkinLoader::adjustHsv(int hue, int saturation, int brightness) const {
  if (auto fn = reinterpret_cast<TessavoSkinAdjustHsvFn>(find(skin::kAdjustHsvName))) {
    fn(hue, saturation, brightness);
  }
}

void SkinLoader::detach(QWidget* widget) const {
  if (auto fn = reinterpret_cast<TessavoSkinDetachFn>(find(skin::kDetachName))) fn(widget);
}

std::string skinLibraryPath(const std::string& programDir) {
  const std::string beside = programDir + "/libtessavo-skin.so";
  // The library beside the program wins; otherwise the installed layout's path is returned
  // unchecked, and if it is missing too, dlopen leaves the handle null.
  if (access(beside.c_str(), F_OK) == 0) return beside;
  return programDir + "/../lib/tessavo/skin/libtessavo-skin.so";
}

QByteArray builtinSkinDescription() {
  // A function-local static runs the resource registration exactly once, even when called from
  // several threads.
  static const bool registered = [] {
    registerSkinResource();
    return true;
  }();
  (void)registered;
  QFile file(QStringLiteral(":/skin/tessavo.skin"));
  // A missing resource yields an empty description, which attach still receives.
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

void applyStartupSkin(const SkinLoader& skin, QWidget* mainWindow) {
  skin.attach(builtinSkinDescription(), 0, 0, 0);
  skin.setTitleBar(mainWindow, 1, 22, 0, 15);
  skin.adjustHsv(180, -14, 10);
}

}  // namespace tessavo
