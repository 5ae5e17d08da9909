#include "settings/DeploySettings.h"

namespace tessavo {

bool applyDeploySetting(DeploySettings&, const std::string& assignment, std::string& error) {
  error = "unknown setting: " + assignment;
  return false;
}

bool loadDeploySettings(DeploySettings& settings, const std::string&,
                        const std::vector<std::string>& assignments, std::string& error) {
  for (const auto& a : assignments) {
    if (!applyDeploySetting(settings, a, error)) return false;
  }
  return true;
}

std::vector<std::string> deploySettingNames() { return {}; }

}  // namespace tessavo
