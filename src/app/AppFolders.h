#pragma once
// The window's folders: the shared decision (settings/ProgramFolders.h) fed from Qt.
#include <string>

#include "settings/ProgramFolders.h"

namespace tessavo {

// The decision for this process: the executable's folder, its layout and QStandardPaths.
// Needs a QCoreApplication with the application name set.
AppFolders appFolders(const std::string& homeOverride);

// Creates the folders that do not exist yet. False when one cannot be made.
bool makeAppFolders(const AppFolders& folders, std::string& error);

}  // namespace tessavo
