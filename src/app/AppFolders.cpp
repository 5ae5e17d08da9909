#include "app/AppFolders.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace tessavo {

namespace {

std::string withoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

AppFolders chooseAppFolders(const std::string& homeOverride, const std::string& programDir,
                            bool programDirWritable, const UserFolders& user) {
  AppFolders folders;
  if (!homeOverride.empty()) {
    const std::string home = withoutTrailingSlash(homeOverride);
    folders.home = folders.cache = folders.packages = home;
    folders.portable = true;
    return folders;
  }
  if (programDirWritable && !programDir.empty()) {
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

AppFolders appFolders(const std::string& homeOverride) {
  const QString dir = QCoreApplication::applicationDirPath();
  const bool writable = !dir.isEmpty() && access(QFile::encodeName(dir).constData(), W_OK) == 0;
  UserFolders user;
  user.config = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation).toStdString();
  user.cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation).toStdString();
  user.documents =
      QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString();
  if (user.documents.empty()) user.documents = QDir::homePath().toStdString();
  return chooseAppFolders(homeOverride, dir.toStdString(), writable, user);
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
