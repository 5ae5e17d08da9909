#include "settings/Settings.h"

namespace tessavo {

std::string failureModeText(int) { return {}; }
std::string optionsIniPath(const std::string& homeDir) { return homeDir + "/options/options.ini"; }
bool loadSettings(const std::string&, Settings&, SettingsPage&, std::string&) { return true; }
bool saveSettings(const std::string&, Settings&, const SettingsPage&, SettingsFrontEnd&) {
  return false;
}

}  // namespace tessavo
