/*
 * Maps the configuration page's options to options.ini keys and keeps the shared Settings record
 * in step with them. loadSettings fills both the record and the page from the file, falling back
 * to a default key by key. saveSettings copies the check boxes into the record at once and writes
 * the keys in one writeIniKeys call. Only after that does it update mode and type, and it reports
 * the outcome through SettingsFrontEnd.
 */
#include "settings/Settings.h"

#include <vector>

#include "settings/OptionsIni.h"

namespace tessavo {

namespace {

constexpr const char* kTrue = "真";
constexpr const char* kFalse = "假";

// The mode of a combo text; 0 for a text that is none of the three.
int failureModeOfText(const std::string& text) {
  // Compares against the same texts that failureModeText returns, so a combo text maps back to
  // exactly 1 to 3; "" and any unknown text give 0.
  for (int mode = 1; mode <= 3; ++mode) {
    if (text == failureModeText(mode)) return mode;
  }
  return 0;
}

}  // namespace

std::string failureModeText(int mode) {
  switch (mode) {
    case 1:
      return kFailureModeKeep;
    case 2:
      return kFailureModeDelete;
    case 3:
      return kFailureModeRetry;
    default:
      return {};
  }
}

std::string optionsIniPath(const std::string& homeDir) { return homeDir + "/options/options.ini"; }

bool loadSettings(const std::string& homeDir, Settings& settings, SettingsPage& page,
                  std::string& error) {
  IniFile file;
  // An unreadable file loads as an empty one, so every option takes its default.
  const bool read = file.load(optionsIniPath(homeDir), error);

  page.downloadDescImages = file.value("DL_PIC", "download") == kTrue;
  page.taobaoImagesOnly = file.value("DL_PIC", "taobao_only") == kTrue;
  // The taobao_only box is enabled only when download is checked.
  page.taobaoImagesOnlyEnabled = page.downloadDescImages;
  settings.downloadDescImages = page.downloadDescImages;
  settings.taobaoImagesOnly = page.taobaoImagesOnly;

  const std::string fall = file.value("DL_PIC", "fall");
  // Trace: "" gives 3 and "2" gives 2. "7" gives 0, which skips the block and leaves the record's
  // mode and the page's combo text untouched.
  const int mode = fall.empty() ? 3 : fall == "1" ? 1 : fall == "2" ? 2 : fall == "3" ? 3 : 0;
  if (mode != 0) {
    settings.imageFailureMode = mode;
    page.failureModeText = failureModeText(mode);
  }

  const std::string type = file.value("SAVE", "type");
  // Anything but exactly "4" or "6", including "" or "5.0", gives 5.
  page.packageType = type == "4" ? 4 : type == "6" ? 6 : 5;
  settings.packageType = page.packageType;
  return read;
}

bool saveSettings(const std::string& homeDir, Settings& settings, const SettingsPage& page,
                  SettingsFrontEnd& frontEnd) {
  // The check boxes count the moment they change, saved or not.
  settings.downloadDescImages = page.downloadDescImages;
  settings.taobaoImagesOnly = page.taobaoImagesOnly;

  // download and taobao_only are always written, even when the combo is empty and the save is then
  // reported as not done.
  std::vector<IniAssignment> keys = {
      {"DL_PIC", "download", page.downloadDescImages ? kTrue : kFalse},
      {"DL_PIC", "taobao_only", page.taobaoImagesOnly ? kTrue : kFalse},
  };
  const bool comboEmpty = page.failureModeText.empty();
  const int mode = failureModeOfText(page.failureModeText);
  // A type other than 4 or 6, such as 0 or 7, is saved as 5.
  const int type = page.packageType == 4 || page.packageType == 6 ? page.packageType : 5;
  if (!comboEmpty) {
    // A combo text matching none of the three modes writes no fall key, yet type is still written.
    if (mode != 0) keys.push_back({"DL_PIC", "fall", std::to_string(mode)});
    keys.push_back({"SAVE", "type", std::to_string(type)});
  }

  const std::string path = optionsIniPath(homeDir);
  std::string error;
  if (!writeIniKeys(path, keys, error)) {
    frontEnd.showMessage("配置保存失败：" + path + "（" + error + "）", "提示");
    return false;
  }
  // The empty-combo message comes after the write, so the check box keys are already on disk when
  // it is shown.
  if (comboEmpty) {
    frontEnd.showMessage("请设置图片下载失败处理方式", "信息：");
    return false;
  }
  // Mode and type change in the record only after a successful write with a non-empty combo.
  if (mode != 0) settings.imageFailureMode = mode;
  settings.packageType = type;
  frontEnd.showMessage("已经保存！", "提示");
  return true;
}

}  // namespace tessavo
