#pragma once
// What every tessavo-cli command shares: the program folder and the deployment settings.
#include <string>
#include <vector>

#include "settings/DeploySettings.h"

namespace tessavo::cli {

struct CommonOptions {
  std::string homeDir;    // --home DIR, or the program folder
  DeploySettings deploy;  // defaults < options/deploy.ini < --set
};

// Each command gets the options that follow its name and returns the exit status:
// 0 done, 1 the work failed, 2 bad arguments.
int runAddCommand(const CommonOptions& common, const std::vector<std::string>& args);
int runGenerateCommand(const CommonOptions& common, const std::vector<std::string>& args);
int runLayoutsCommand(const CommonOptions& common, const std::vector<std::string>& args);
int runKeysCommand(const CommonOptions& common, const std::vector<std::string>& args);

}  // namespace tessavo::cli
