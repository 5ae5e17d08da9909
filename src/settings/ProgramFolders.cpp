/*
 * Decides where the program's home, cache and package folders lie. The choice itself sits in
 * chooseAppFolders, free of file system access, while the probing is done in separate functions.
 * Callers ask isPortableCopy about the program folder, build UserFolders from the XDG variables
 * and $HOME with userFoldersFromEnvironment, and pass both in. An explicit home folder wins over
 * either.
 */
#include "settings/ProgramFolders.h"

#include <unistd.h>

#include <cstdlib>

namespace tessavo {

namespace {

// Strips every trailing slash but keeps a lone "/": "/home/u//" becomes "/home/u", and "/" stays
// "/".
std::string withoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

// An XDG base folder: the variable when it holds an absolute path (relative ones are to be
// ignored), otherwise $HOME/fallback.
std::string xdgBase(const char* variable, const char* fallback) {
  const std::string value = environment(variable);
  // A relative value such as "cfg" is ignored. With no absolute value and no $HOME, the result is
  // empty.
  if (!value.empty() && value.front() == '/') return withoutTrailingSlash(value);
  const std::string home = environment("HOME");
  if (home.empty()) return {};
  return withoutTrailingSlash(home) + "/" + fallback;
}

}  // namespace

AppFolders chooseAppFolders(const std::string& homeOverride, const std::string& programDir,
                            bool portableCopy, const UserFolders& user) {
  AppFolders folders;
  // Precedence is the override, then a portable copy, then the user's folders. The first two put
  // home, cache and packages in one folder and mark it portable.
  if (!homeOverride.empty()) {
    const std::string home = withoutTrailingSlash(homeOverride);
    folders.home = folders.cache = folders.packages = home;
    folders.portable = true;
    return folders;
  }
  if (portableCopy && !programDir.empty()) {
    const std::string home = withoutTrailingSlash(programDir);
    folders.home = folders.cache = folders.packages = home;
    folders.portable = true;
    return folders;
  }
  folders.home = withoutTrailingSlash(user.config);
  folders.cache = withoutTrailingSlash(user.cache);
  folders.packages = withoutTrailingSlash(user.documents) + "/Tessavo";
  return folders;
}

// Both tests must hold: the library must exist at the installed path, and no copy of it may sit
// beside the program.
bool isInstalledLayout(const std::string& programDir) {
  // An installed copy has its skin library in ../lib/tessavo/skin; a build folder or an unpacked
  // portable copy has it beside the program.
  return access((programDir + "/../lib/tessavo/skin/libtessavo-skin.so").c_str(), F_OK) == 0 &&
         access((programDir + "/libtessavo-skin.so").c_str(), F_OK) != 0;
}

bool isPortableCopy(const std::string& programDir) {
  // access with W_OK reports whether this process may write to the folder. An empty programDir is
  // never portable.
  return !programDir.empty() && access(programDir.c_str(), W_OK) == 0 &&
         !isInstalledLayout(programDir);
}

UserFolders userFoldersFromEnvironment(const std::string& appName) {
  UserFolders user;
  const std::string config = xdgBase("XDG_CONFIG_HOME", ".config");
  const std::string cache = xdgBase("XDG_CACHE_HOME", ".cache");
  // An empty base leaves the field empty instead of producing "/" + appName.
  if (!config.empty()) user.config = config + "/" + appName;
  if (!cache.empty()) user.cache = cache + "/" + appName;
  user.documents = withoutTrailingSlash(environment("HOME"));
  return user;
}

}  // namespace tessavo
