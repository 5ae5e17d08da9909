/*
 * Fills the shared folder decision from Qt. It passes the executable's folder, whether that folder
 * is a portable copy, and the QStandardPaths config, cache and documents locations to
 * chooseAppFolders. makeAppFolders then creates the chosen home, cache and packages folders,
 * stopping at the first that fails.
 */
#include "app/AppFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace tessavo {

AppFolders appFolders(const std::string& homeOverride) {
  const std::string dir = QCoreApplication::applicationDirPath().toStdString();
  UserFolders user;
  user.config = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation).toStdString();
  user.cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation).toStdString();
  user.documents =
      QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString();
  // writableLocation returns an empty string when the platform has no documents location, so the
  // home directory takes its place.
  if (user.documents.empty()) user.documents = QDir::homePath().toStdString();
  return chooseAppFolders(homeOverride, dir, isPortableCopy(dir), user);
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
