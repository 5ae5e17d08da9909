#pragma once
// Loads the skin engine library and makes its four calls. Skinning is presentation only: a
// missing library, a file that is not one, or an entry point it lacks means that call is skipped
// without a word, and the windows keep Qt's native look.
#include <QByteArray>
#include <string>

class QWidget;

namespace tessavo {

class SkinLoader {
 public:
  SkinLoader() = default;
  // The library stays loaded for the rest of the process: the style it installed lives in it.
  explicit SkinLoader(const std::string& libraryPath);

  bool loaded() const { return handle_ != nullptr; }
  // The address of an entry point by its exact name, or null.
  void* find(const char* name) const;

  void attach(const QByteArray& description, int hue, int saturation, int brightness) const;
  void setTitleBar(QWidget* window, int skinned, int height, int reserved, int reserved2) const;
  void adjustHsv(int hue, int saturation, int brightness) const;
  void detach(QWidget* widget) const;

 private:
  void* handle_ = nullptr;
};

// Where the program looks for libtessavo-skin.so: beside the executable (a build folder or a
// portable copy), else in ../lib/tessavo/skin/ (an installed copy).
std::string skinLibraryPath(const std::string& programDir);

// The skin the program ships (a Qt resource).
QByteArray builtinSkinDescription();

// The skin steps of start-up: attach the shipped skin neutral, the title-bar call, then the
// program's own colouring.
void applyStartupSkin(const SkinLoader& skin, QWidget* mainWindow);

}  // namespace tessavo
