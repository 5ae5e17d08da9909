#include "settings/OptionsIni.h"

namespace tessavo {

bool IniFile::load(const std::string&, std::string&) { return true; }
void IniFile::setBytes(std::string bytes) { bytes_ = std::move(bytes); }
std::string IniFile::value(const std::string&, const std::string&) const { return {}; }
bool IniFile::setValue(const std::string&, const std::string&, const std::string&) { return false; }
bool IniFile::save(const std::string&, std::string&) const { return false; }
std::string readIniKey(const std::string&, const std::string&, const std::string&) { return {}; }
bool writeIniKey(const std::string&, const std::string&, const std::string&, const std::string&,
                 std::string&) {
  return false;
}
bool writeIniKeys(const std::string&, const std::vector<IniAssignment>&, std::string&) {
  return false;
}

}  // namespace tessavo
