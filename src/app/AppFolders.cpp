#include "app/AppFolders.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace tessavo {

namespace {

std::string withoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

AppFolders chooseAppFolders(const std::string& homeOverride, const std::string& programDir,
                            bool portableCopy, const UserFolders& user) {
  AppFolders folders;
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

bool isInstalledLayout(const std::string& programDir) {
  // An installed copy has its skin library in ../lib/tessavo; a build folder or an unpacked
  // portable copy has it beside the program.
  return access((programDir + "/../lib/tessavo/libtessavo-skin.so").c_str(), F_OK) == 0 &&
         access((programDir + "/libtessavo-skin.so").c_str(), F_OK) != 0;
}

AppFolders appFolders(const std::string& homeOverride) {
  const std::string dir = QCoreApplication::applicationDirPath().toStdString();
  // Writable alone does not tell: root may write to /usr/bin.
  const bool portable = !dir.empty() && access(dir.c_str(), W_OK) == 0 && !isInstalledLayout(dir);
  UserFolders user;
  user.config = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation).toStdString();
  user.cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation).toStdString();
  user.documents =
      QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString();
  if (user.documents.empty()) user.documents = QDir::homePath().toStdString();
  return chooseAppFolders(homeOverride, dir, portable, user);
}

bool makeAppFolders(const AppFolders& folders, std::string& error) {
  for (const std::string* path : {&folders.home, &folders.cache, &folders.packages}) {
    if (!QDir().mkpath(QString::fromStdString(*path))) {
      error = "cannot create the folder " + *path;
      return false;
    }
  }
  return true;
}

}  // namespace tessavo
