/*
 * Checks loadSettings and saveSettings. They move the image download options and the package type
 * between options/options.ini below a program folder, the shared Settings values, and the state of
 * the SettingsPage widgets. Each test builds a fresh temporary home, may write the file in GBK
 * through writeOptions, and reads it back as UTF-8 through optionsText. saveSettings speaks to the
 * user only through the SettingsFrontEnd it is given; Messages records those calls so the text and
 * caption of each message can be checked.
 */
#include "settings/Settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "settings/OptionsIni.h"
#include "support/TempDir.h"
#include "text/Codepage.h"
#include "text/FileIO.h"

namespace tessavo {
namespace {

using test::TempDir;

// shown holds each showMessage call in order, as a pair of text and caption.
struct Messages : SettingsFrontEnd {
  std::vector<std::pair<std::string, std::string>> shown;
  void showMessage(const std::string& text, const std::string& caption) override {
    shown.emplace_back(text, caption);
  }
};

// ASSERT_TRUE sits in a void helper, so a failed write returns from the helper only. The calling
// test then goes on with whatever the file holds.
void writeOptions(const TempDir& home, const std::string& utf8Text) {
  std::filesystem::create_directories(home.file("options"));
  std::string error;
  ASSERT_TRUE(writeFileAtomic(optionsIniPath(home.path()), utf8ToGbk(utf8Text), error)) << error;
}

std::string optionsText(const TempDir& home) {
  std::string bytes, error;
  EXPECT_TRUE(readFileBytes(optionsIniPath(home.path()), bytes, error)) << error;
  return gbkToUtf8(bytes);
}

TEST(Settings, OptionsLiveBelowTheProgramFolder) {
  EXPECT_EQ(optionsIniPath("/opt/tessavo"), "/opt/tessavo/options/options.ini");
}

// Worked from the table: no file, an empty file or an empty value give mode 3 and type 5. download
// and taobao_only are true only for exactly 真; "1", "yes 真" and "真真" are all false. fall takes 1,
// 2 or 3, and any other value such as 4 leaves the mode as it was. type takes 4, 5 or 6 and falls
// back to 5 otherwise, 7 and 44 included. Each key is read only in its own section.
TEST(Settings, LoadTable) {
  struct Case {
    const char* name;
    const char* file;  // nullptr: no file
    bool download;
    bool taobaoOnly;
    int mode;  // -1: left as it was
    int type;
  } cases[] = {
      {"no file", nullptr, false, false, 3, 5},
      {"empty file", "", false, false, 3, 5},
      {"真 and 真", "[DL_PIC]\r\ndownload=真\r\ntaobao_only=真\r\n", true, true, 3, 5},
      {"假", "[DL_PIC]\r\ndownload=假\r\ntaobao_only=假\r\n", false, false, 3, 5},
      {"1 is not true", "[DL_PIC]\r\ndownload=1\r\ntaobao_only=1\r\n", false, false, 3, 5},
      {"empty is not true", "[DL_PIC]\r\ndownload=\r\n", false, false, 3, 5},
      {"garbage is not true", "[DL_PIC]\r\ndownload=yes 真\r\ntaobao_only=真真\r\n", false, false,
       3, 5},
      {"fall 1", "[DL_PIC]\r\nfall=1\r\n", false, false, 1, 5},
      {"fall 2", "[DL_PIC]\r\nfall=2\r\n", false, false, 2, 5},
      {"fall 3", "[DL_PIC]\r\nfall=3\r\n", false, false, 3, 5},
      {"fall empty", "[DL_PIC]\r\nfall=\r\n", false, false, 3, 5},
      {"fall other", "[DL_PIC]\r\nfall=4\r\n", false, false, -1, 5},
      {"fall text", "[DL_PIC]\r\nfall=删除图片\r\n", false, false, -1, 5},
      {"type 4", "[SAVE]\r\ntype=4\r\n", false, false, 3, 4},
      {"type 5", "[SAVE]\r\ntype=5\r\n", false, false, 3, 5},
      {"type 6", "[SAVE]\r\ntype=6\r\n", false, false, 3, 6},
      {"type 7", "[SAVE]\r\ntype=7\r\n", false, false, 3, 5},
      {"type empty", "[SAVE]\r\ntype=\r\n", false, false, 3, 5},
      {"type other", "[SAVE]\r\ntype=44\r\n", false, false, 3, 5},
      {"keys in the wrong section", "[SAVE]\r\ndownload=真\r\n[DL_PIC]\r\ntype=4\r\n", false, false,
       3, 5},
  };
  for (const Case& c : cases) {
    TempDir home;
    if (c.file != nullptr) writeOptions(home, c.file);
    Settings settings;
    // Preset to 2, which no case gives by default, so a "left as it was" outcome can be told apart
    // from the default 3.
    settings.imageFailureMode = 2;
    SettingsPage page;
    // Starting from text that is not the expected one shows that loading always rewrites the combo
    // text from the mode.
    page.failureModeText = "删除图片";
    std::string error;
    EXPECT_TRUE(loadSettings(home.path(), settings, page, error)) << c.name;
    EXPECT_EQ(page.downloadDescImages, c.download) << c.name;
    EXPECT_EQ(settings.downloadDescImages.load(), c.download) << c.name;
    EXPECT_EQ(page.taobaoImagesOnly, c.taobaoOnly) << c.name;
    EXPECT_EQ(settings.taobaoImagesOnly.load(), c.taobaoOnly) << c.name;
    // The Taobao-only box is enabled exactly when the download box is checked, whatever its own
    // value.
    EXPECT_EQ(page.taobaoImagesOnlyEnabled, c.download) << c.name;
    // Case -1 maps to the preset 2. For "fall other", fall=4 leaves imageFailureMode at 2 and the
    // page shows failureModeText(2).
    const int mode = c.mode < 0 ? 2 : c.mode;
    EXPECT_EQ(settings.imageFailureMode.load(), mode) << c.name;
    EXPECT_EQ(page.failureModeText, failureModeText(mode)) << c.name;
    EXPECT_EQ(settings.packageType.load(), c.type) << c.name;
    EXPECT_EQ(page.packageType, c.type) << c.name;
  }
}

TEST(Settings, TaobaoOnlyIsEnabledOnlyWhenDownloadIsChecked) {
  TempDir home;
  writeOptions(home, "[DL_PIC]\r\ndownload=假\r\ntaobao_only=真\r\n");
  Settings settings;
  SettingsPage page;
  std::string error;
  loadSettings(home.path(), settings, page, error);
  EXPECT_TRUE(page.taobaoImagesOnly);
  EXPECT_FALSE(page.taobaoImagesOnlyEnabled);
}

TEST(Settings, UnreadableFileGivesDefaultsAndSaysSo) {
  TempDir home;
  std::filesystem::create_directories(optionsIniPath(home.path()));  // a folder in the file's place
  Settings settings;
  SettingsPage page;
  std::string error;
  // A folder in the file's place makes reading fail. loadSettings returns false with an error, yet
  // Settings still get the defaults 3 and 5.
  EXPECT_FALSE(loadSettings(home.path(), settings, page, error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(settings.imageFailureMode.load(), 3);
  EXPECT_EQ(settings.packageType.load(), 5);
}

TEST(Settings, SaveKeepsForeignSectionsAndCommentsByteForByte) {
  TempDir home;
  const std::string before =
      "; Tessavo 配置\r\n"
      "[窗口]\r\n"
      "left=10\r\n"
      "\r\n"
      "[DL_PIC]\r\n"
      "# 图片\r\n"
      "download=假\r\n"
      "taobao_only=假\r\n"
      "fall=1\r\n"
      "\r\n"
      "[SAVE]\r\n"
      "type=5\r\n"
      "[other]\r\n"
      "x = \"y\"  \r\n";
  writeOptions(home, before);
  Settings settings;
  SettingsPage page;
  page.downloadDescImages = true;
  page.taobaoImagesOnly = false;
  page.failureModeText = "重新下载 仍失败删除";
  page.packageType = 4;
  Messages ui;
  EXPECT_TRUE(saveSettings(home.path(), settings, page, ui));
  // Only the four owned keys change, each in place: download becomes 真, the combo text given maps
  // to fall=3, and type becomes 4. The comment lines, blank lines, foreign sections and the
  // spaced, quoted "x" line keep their bytes.
  EXPECT_EQ(optionsText(home),
            "; Tessavo 配置\r\n"
            "[窗口]\r\n"
            "left=10\r\n"
            "\r\n"
            "[DL_PIC]\r\n"
            "# 图片\r\n"
            "download=真\r\n"
            "taobao_only=假\r\n"
            "fall=3\r\n"
            "\r\n"
            "[SAVE]\r\n"
            "type=4\r\n"
            "[other]\r\n"
            "x = \"y\"  \r\n");
  // A successful save shows exactly one message.
  ASSERT_EQ(ui.shown.size(), 1u);
  EXPECT_EQ(ui.shown[0], std::make_pair(std::string("已经保存！"), std::string("提示")));
  // Saving also copies the page's choices into Settings.
  EXPECT_EQ(settings.imageFailureMode.load(), 3);
  EXPECT_EQ(settings.packageType.load(), 4);
  EXPECT_TRUE(settings.downloadDescImages.load());
}

TEST(Settings, SaveCreatesFolderFileAndKeys) {
  TempDir home;
  Settings settings;
  SettingsPage page;
  page.failureModeText = "保持不变";
  Messages ui;
  EXPECT_TRUE(saveSettings(home.path(), settings, page, ui));
  // With no folder and no file, both are created. The keys are written in the order download,
  // taobao_only, fall, then [SAVE] type, and "保持不变" saves as fall=1.
  EXPECT_EQ(optionsText(home),
            "[DL_PIC]\r\ndownload=假\r\ntaobao_only=假\r\nfall=1\r\n[SAVE]\r\ntype=5\r\n");
  EXPECT_EQ(settings.imageFailureMode.load(), 1);
  EXPECT_EQ(settings.packageType.load(), 5);

  // What was saved loads back.
  Settings loaded;
  // Loading what was just saved gives the same combo text and type, which closes the round trip.
  SettingsPage loadedPage;
  std::string error;
  ASSERT_TRUE(loadSettings(home.path(), loaded, loadedPage, error));
  EXPECT_EQ(loadedPage.failureModeText, "保持不变");
  EXPECT_EQ(loadedPage.packageType, 5);
}

// Each radio button saves its own type, and it loads back checked; a page that holds no known
// type saves the default.
TEST(Settings, EachPackageTypeSavesAndLoadsBack) {
  // checked 0 stands for a page that holds no known type. Like the loader's fallback, it saves and
  // reloads as 5.
  for (const auto& [checked, saved] : {std::pair{4, 4}, {5, 5}, {6, 6}, {0, 5}}) {
    SCOPED_TRACE(checked);
    TempDir home;
    Settings settings;
    SettingsPage page;
    page.failureModeText = "保持不变";
    page.packageType = checked;
    Messages ui;
    EXPECT_TRUE(saveSettings(home.path(), settings, page, ui));
    EXPECT_EQ(settings.packageType.load(), saved);
    EXPECT_NE(optionsText(home).find("[SAVE]\r\ntype=" + std::to_string(saved) + "\r\n"),
              std::string::npos);
    Settings loaded;
    SettingsPage loadedPage;
    std::string error;
    ASSERT_TRUE(loadSettings(home.path(), loaded, loadedPage, error));
    EXPECT_EQ(loadedPage.packageType, saved);
    EXPECT_EQ(loaded.packageType.load(), saved);
  }
}

TEST(Settings, SaveWithAnEmptyComboWritesOnlyTheCheckBoxes) {
  TempDir home;
  Settings settings;
  settings.imageFailureMode = 2;
  settings.packageType = 5;
  SettingsPage page;
  page.downloadDescImages = true;
  page.taobaoImagesOnly = true;
  page.failureModeText = "";
  page.packageType = 4;
  Messages ui;
  // With an empty combo text, saveSettings returns false after writing the two check boxes only.
  // Neither fall nor the [SAVE] type reaches the file, and imageFailureMode and packageType keep 2
  // and 5 even though the page says type 4. One message with its own caption is shown instead of
  // the saved notice.
  EXPECT_FALSE(saveSettings(home.path(), settings, page, ui));
  EXPECT_EQ(optionsText(home), "[DL_PIC]\r\ndownload=真\r\ntaobao_only=真\r\n");
  ASSERT_EQ(ui.shown.size(), 1u);
  EXPECT_EQ(ui.shown[0],
            std::make_pair(std::string("请设置图片下载失败处理方式"), std::string("信息：")));
  EXPECT_EQ(settings.imageFailureMode.load(), 2);
  EXPECT_EQ(settings.packageType.load(), 5);
}

TEST(Settings, SaveWithAnUnknownComboTextWritesNoFall) {
  TempDir home;
  writeOptions(home, "[DL_PIC]\r\nfall=2\r\n");
  Settings settings;
  settings.imageFailureMode = 2;
  SettingsPage page;
  page.failureModeText = "别的";
  Messages ui;
  EXPECT_TRUE(saveSettings(home.path(), settings, page, ui));
  // An unrecognised combo text is no failure: the save returns true and the existing fall=2 line
  // stays untouched. The missing keys are appended after it, and imageFailureMode keeps 2.
  EXPECT_EQ(optionsText(home),
            "[DL_PIC]\r\nfall=2\r\ndownload=假\r\ntaobao_only=假\r\n[SAVE]\r\ntype=5\r\n");
  EXPECT_EQ(settings.imageFailureMode.load(), 2);
}

// A save that cannot be written says so instead of "已经保存！", and changes no setting.
TEST(Settings, FailedSaveIsReported) {
  TempDir home;
  std::string error;
  // A plain file named "options" stops the folder from being created, so the options file cannot
  // be written.
  ASSERT_TRUE(writeFileAtomic(home.file("options"), "a file where the folder should be", error));
  Settings settings;
  settings.imageFailureMode = 1;
  settings.packageType = 5;
  SettingsPage page;
  page.failureModeText = "删除图片";
  page.packageType = 4;
  Messages ui;
  EXPECT_FALSE(saveSettings(home.path(), settings, page, ui));
  ASSERT_EQ(ui.shown.size(), 1u);
  // rfind at position 0 is a starts-with test. The message must begin with the fixed prefix
  // followed by the full path, and any text after that, such as the error, is allowed.
  EXPECT_EQ(ui.shown[0].first.rfind("配置保存失败：" + optionsIniPath(home.path()), 0), 0u)
      << ui.shown[0].first;
  EXPECT_EQ(ui.shown[0].second, "提示");
  EXPECT_EQ(settings.imageFailureMode.load(), 1);
  EXPECT_EQ(settings.packageType.load(), 5);
}

}  // namespace
}  // namespace tessavo
