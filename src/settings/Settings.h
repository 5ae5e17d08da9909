#pragma once
// The four options that steer generation, their home in options.ini and the logic of the
// configuration page's load and save, behind a small interface for the page itself.
#include <atomic>
#include <string>

namespace tessavo {

// Read by generation workers while the window may change the check boxes: every field is atomic,
// so a worker always sees a whole, current value.
struct Settings {
  // "下载描述图片": the check box's current state, saved or not.
  std::atomic<bool> downloadDescImages{false};
  // "只下载淘宝空间图片": the check box's current state; counts only with downloadDescImages.
  std::atomic<bool> taobaoImagesOnly{false};
  // 1 keep ("保持不变"), 2 delete ("删除图片"), 3 re-download then delete ("重新下载 仍失败删除");
  // 0 before the first load. Changed by load and save only.
  std::atomic<int> imageFailureMode{0};
  // 4 商机助理 package, 5 Taobao Assistant 5.x package, 6 Taobao Assistant 5.x package in the
  // Assistant's own export layout; 0 before the first load. Changed by load and save only.
  std::atomic<int> packageType{0};
};

// The texts of the failure-handling combo box, in its order (modes 1, 2, 3).
inline constexpr const char* kFailureModeKeep = "保持不变";
inline constexpr const char* kFailureModeDelete = "删除图片";
inline constexpr const char* kFailureModeRetry = "重新下载 仍失败删除";
// The combo text of a mode 1-3; "" for any other value.
std::string failureModeText(int mode);

// The controls of the configuration page, as load sets them and save reads them.
struct SettingsPage {
  bool downloadDescImages = false;       // "下载描述图片" checked
  bool taobaoImagesOnly = false;         // "只下载淘宝空间图片" checked
  bool taobaoImagesOnlyEnabled = false;  // "只下载淘宝空间图片" enabled (set by load only)
  std::string failureModeText;           // the combo box's text; "" when no item is shown
  // The checked package radio button: 4 "生成阿里巴巴商机助理数据包", 5 "生成淘宝助理5.X数据",
  // 6 "生成淘宝助理5.x数据（新版格式，推荐）".
  int packageType = 5;
};

// What saving shows: a message box with an OK button.
class SettingsFrontEnd {
 public:
  virtual ~SettingsFrontEnd() = default;
  virtual void showMessage(const std::string& text, const std::string& caption) = 0;
};

// <home>/options/options.ini.
std::string optionsIniPath(const std::string& homeDir);

// Reads the four keys (DL_PIC download, taobao_only, fall; SAVE type) into the record and the
// page. A missing file gives the defaults: unchecked, unchecked and disabled, mode 3, type 5; a
// stored type is 4 or 6 for exactly "4" or "6", 5 for anything else. A
// stored fall other than "", "1", "2", "3" leaves imageFailureMode and the combo text as they were.
// Returns false with a reason when the file exists but cannot be read; the defaults apply then.
bool loadSettings(const std::string& homeDir, Settings& settings, SettingsPage& page,
                  std::string& error);

// The "保存配置" button. Writes download and taobao_only ("真"/"假") from the page; with an empty
// combo text shows "请设置图片下载失败处理方式" ("信息：") and stops there; otherwise writes fall
// and type from the page, sets imageFailureMode and packageType to match, and shows "已经保存！"
// ("提示"). The folder, file, section and keys are created when missing, other content stays byte
// for byte. A failed write shows "配置保存失败：" + path + reason ("提示") instead, and changes
// neither imageFailureMode nor packageType. Returns true when "已经保存！" was shown.
bool saveSettings(const std::string& homeDir, Settings& settings, const SettingsPage& page,
                  SettingsFrontEnd& frontEnd);

}  // namespace tessavo
