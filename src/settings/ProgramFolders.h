#pragma once
// Where the programs keep their files. A portable copy (its program folder is writable and not
// part of an installation) keeps everything in that folder; an installed copy follows the user's
// XDG folders; --home puts everything in the folder given. The window and tessavo-cli decide
// alike, so both read and write the same options.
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

// Whether a copy run from programDir is portable: writable alone does not tell, as root may
// write to /usr/bin.
bool isPortableCopy(const std::string& programDir);

// The XDG config and cache folders of the application `appName` from the environment
// ($XDG_CONFIG_HOME, $XDG_CACHE_HOME, else under $HOME), for a program without Qt. The
// documents folder is $HOME; empty fields where $HOME is unset too.
UserFolders userFoldersFromEnvironment(const std::string& appName);

}  // namespace tessavo
