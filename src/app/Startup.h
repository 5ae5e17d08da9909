#pragma once
// The life of the window program: its command line, the start-up behind the splash and the main
// window it leaves running.
#include <QString>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

#include "app/AppFolders.h"
#include "app/InstanceGuard.h"
#include "app/MemoryTrim.h"
#include "app/SkinLoader.h"
#include "openapi/CredentialPool.h"
#include "settings/DeploySettings.h"

class QTranslator;

namespace tessavo {

class MainWindow;

inline constexpr const char* kStartFailedMessage = "预定信息 加载失败，请重新启动--";
inline constexpr const char* kNoDisplayMessage = "没有图形显示：请在桌面中运行，或使用 tessavo-cli";
inline constexpr const char* kBadDeployMessage = "部署设置有误，程序无法启动：";
// The name of the desktop entry (dist/org.tessavo.Tessavo.desktop) without its ".desktop".
inline constexpr const char* kDesktopFileName = "org.tessavo.Tessavo";

// tessavo [--home DIR] [--set name=value]...
struct AppOptions {
  std::string homeDir;  // empty: the default program folder
  std::vector<std::string> assignments;
  bool help = false;
};
// Reads the arguments after the program name. False with a message for anything else.
bool parseAppArguments(const QStringList& arguments, AppOptions& options, std::string& error);
QString appUsage();

// The package path offered at start: <folder>/aliT<seconds since the local epoch>.csv.
std::string defaultOutputPath(const std::string& programFolder, long long secondsSinceEpoch);
// The same, moved on a second at a time while the folder already holds a file or folder of that
// package's name or of its picture folder, so a start never offers to overwrite a package.
std::string freeOutputPath(const std::string& programFolder, long long secondsSinceEpoch);

// Whether Qt will find a screen, from the environment: QT_QPA_PLATFORM (a platform, or a list
// separated by ";"), DISPLAY and WAYLAND_DISPLAY; null for unset. A platform other than xcb and
// wayland (offscreen, vnc, ...) needs neither variable.
bool displayAvailable(const char* qpaPlatform, const char* display, const char* waylandDisplay);

// Qt's own texts (the buttons of message boxes and file dialogs) in Chinese, as the rest of the
// window is. The translator installed (owned by the application), or null when the translation
// is not installed.
QTranslator* installQtTranslations();

// What start-up leaves behind: the credentials and, when they arrived, the shown main window.
struct Session {
  // Held first and let go last: the folder is this window's for the whole session.
  std::unique_ptr<InstanceGuard> instance;
  DeploySettings deploy;
  std::string homeDir;
  AppFolders folders;
  SkinLoader skin;
  CredentialPool pool;
  std::unique_ptr<MainWindow> window;  // owns the tray icon
  // Declared last, so it stops first when the session ends.
  std::unique_ptr<MemoryTrim> trim;
  ~Session();
};

// The start-up sequence behind the splash. Returns 0 with the main window shown, 0 without a
// window when another window of the same program folder was brought to the front instead, or
// the exit code of a start that failed (1: no credentials, or the folder's window did not
// answer; 2: bad settings), after telling the user.
int startSession(const AppOptions& options, Session& session);

// The whole program after QApplication exists: start-up, then the event loop. The exit code.
int runApplication(const QStringList& arguments);

}  // namespace tessavo
