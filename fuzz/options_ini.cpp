// Fuzzes options.ini: reading a key out of arbitrary file bytes, setting one and reading it back,
// and the configuration page's load, save and load again through a real file.
//
// Input: the file bytes, then NUL-separated section, key and value for the single-key round trip.
// The first byte also picks the page's controls for the save.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "settings/OptionsIni.h"
#include "settings/Settings.h"
#include "text/Codepage.h"
#include "text/FileIO.h"

using tessavo::fuzz::check;

namespace {

struct QuietFrontEnd : tessavo::SettingsFrontEnd {
  void showMessage(const std::string&, const std::string&) override {}
};

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Text a GBK file holds as it is: valid UTF-8 of characters GBK has.
bool gbkHolds(const std::string& text) {
  return tessavo::isValidUtf8(text) && tessavo::gbkRepresentable(text) == text;
}

// A value that reads back as written: no blanks or quotes at its ends to be taken off, every
// character one GBK holds.
bool readsBackAsWritten(const std::string& value) {
  if (!gbkHolds(value)) return false;
  if (value.empty()) return true;
  if (isBlank(value.front()) || isBlank(value.back())) return false;
  if (value.front() == '"' || value.front() == '\'') return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = tessavo::fuzz::splitAtNul(tessavo::fuzz::asText(data, size), 4);
  const std::string fileBytes(parts[0]);

  tessavo::IniFile ini;
  ini.setBytes(fileBytes);
  for (const char* section : {"DL_PIC", "SAVE"}) {
    for (const char* key : {"download", "taobao_only", "fall", "type"}) ini.value(section, key);
  }
  if (parts.size() == 4) {
    const std::string section(parts[1]);
    const std::string key(parts[2]);
    const std::string value(parts[3]);
    const std::string before = ini.value(section, key);
    if (ini.setValue(section, key, value)) {
      if (gbkHolds(section) && gbkHolds(key) && readsBackAsWritten(value)) {
        check(ini.value(section, key) == value);
      }
    } else {
      check(ini.bytes() == fileBytes);
      check(ini.value(section, key) == before);
    }
  }

  // The page saved over the file loads back as it was saved.
  const std::string home = tessavo::fuzz::scratchFolder();
  std::string error;
  if (!tessavo::makeDirectories(home + "/options", error)) return 0;
  if (!tessavo::writeFileAtomic(tessavo::optionsIniPath(home), fileBytes, error)) return 0;
  tessavo::Settings settings;
  tessavo::SettingsPage page;
  tessavo::loadSettings(home, settings, page, error);
  const uint8_t flags = size > 0 ? data[0] : 0;
  page.downloadDescImages = flags & 1;
  page.taobaoImagesOnly = flags & 2;
  page.packageType = 4 + (flags >> 2) % 3;
  page.failureModeText = tessavo::failureModeText(1 + (flags >> 4) % 3);
  QuietFrontEnd frontEnd;
  if (!tessavo::saveSettings(home, settings, page, frontEnd)) return 0;
  tessavo::Settings reloaded;
  tessavo::SettingsPage again;
  check(tessavo::loadSettings(home, reloaded, again, error));
  check(again.downloadDescImages == page.downloadDescImages);
  check(again.taobaoImagesOnly == page.taobaoImagesOnly);
  check(again.packageType == page.packageType);
  check(again.failureModeText == page.failureModeText);
  check(reloaded.imageFailureMode == settings.imageFailureMode);
  check(reloaded.packageType == settings.packageType);
  return 0;
}
