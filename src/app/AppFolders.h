#pragma once
// Where the program keeps its files. A portable copy (its program folder is writable) keeps
// everything in that folder; an installed copy follows the user's XDG folders; --home puts
// everything in the folder given.
#include <string>

namespace tessavo {

struct AppFolders {
  std::string home;      // holds options/options.ini and options/deploy.ini
  std::string cache;     // holds temp.xls
  std::string packages;  // where new import packages go by default
  bool portable = false;
};

// The user's folders as the desktop names them (all without a trailing slash).
struct UserFolders {
  std::string config;     // e.g. ~/.config/tessavo
  std::string cache;      // e.g. ~/.cache/tessavo
  std::string documents;  // e.g. ~/Documents
};

// The decision alone: no file system access beyond what the caller found out.
// portableCopy: the program folder is writable and not part of an installation.
AppFolders chooseAppFolders(const std::string& homeOverride, const std::string& programDir,
                            bool portableCopy, const UserFolders& user);

// Whether the program folder is the bin folder of an installation (cmake --install, the .deb).
bool isInstalledLayout(const std::string& programDir);

// The decision for this process: the executable's folder, its writability and QStandardPaths.
// Needs a QCoreApplication with the application name set.
AppFolders appFolders(const std::string& homeOverride);

// Creates the folders that do not exist yet. False when one cannot be made.
bool makeAppFolders(const AppFolders& folders, std::string& error);

}  // namespace tessavo
