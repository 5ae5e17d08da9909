#pragma once
// The life of the window program: its command line, the start-up behind the splash and the main
// window it leaves running.
#include <QString>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

#include "app/AppFolders.h"
#include "app/MemoryTrim.h"
#include "app/SkinLoader.h"
#include "openapi/CredentialPool.h"
#include "settings/DeploySettings.h"

namespace tessavo {

class MainWindow;

inline constexpr const char* kStartFailedMessage = "预定信息 加载失败，请重新启动--";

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

// What start-up leaves behind: the credentials and, when they arrived, the shown main window.
struct Session {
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

// The start-up sequence behind the splash. Returns 0 with the main window shown, or the exit
// code of a start that failed (1: no credentials; 2: bad settings), after telling the user.
int startSession(const AppOptions& options, Session& session);

// The whole program after QApplication exists: start-up, then the event loop. The exit code.
int runApplication(const QStringList& arguments);

}  // namespace tessavo
