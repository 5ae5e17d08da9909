// The 配置 page: what loading shows, what saving writes and says, and which controls act at once.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <filesystem>

#include "support/TempDir.h"
#include "text/Codepage.h"
#include "text/FileIO.h"
#include "ui/ConfigPage.h"
#include "ui/DialogSeam.h"

namespace tessavo {
namespace {

using test::TempDir;

// Every test resets the dialog seam and makes it headless, so message boxes are recorded rather
// than shown. Each test also gets its own temporary home and Settings.
class ConfigPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DialogSeam::reset();
    DialogSeam::setHeadless(true);
  }
  // Creates the options folder and writes the text there as GBK bytes, the encoding the page
  // reads.
  void writeOptions(const std::string& utf8Text) {
    std::filesystem::create_directories(home.file("options"));
    std::string error;
    ASSERT_TRUE(writeFileAtomic(optionsIniPath(home.path()), utf8ToGbk(utf8Text), error)) << error;
  }
  // Decodes the GBK file back to UTF-8, so tests can compare it with plain literals.
  std::string optionsText() {
    std::string bytes, error;
    EXPECT_TRUE(readFileBytes(optionsIniPath(home.path()), bytes, error)) << error;
    return gbkToUtf8(bytes);
  }
  TempDir home;
  Settings settings;
};

TEST_F(ConfigPageTest, ControlsCarryTheirTextsByteForByte) {
  ConfigPage page(settings, home.path());
  QStringList labels;
  for (QLabel* l : page.findChildren<QLabel*>()) labels << l->text();
  for (const char* text : {"宝贝图片选项", "生成选项", "（只有“下载描述图片”选择时才有效）",
                           "描述图片下载失败处理方式：", "（建议选择带删除的选项）"}) {
    EXPECT_TRUE(labels.contains(QString::fromUtf8(text))) << text;
  }
  EXPECT_EQ(page.downloadBox()->text(), "下载描述图片");
  EXPECT_EQ(page.taobaoOnlyBox()->text(), "只下载淘宝空间图片");
  EXPECT_EQ(page.alizhuliRadio()->text(), "生成阿里巴巴商机助理数据包");
  EXPECT_EQ(page.taobaoRadio()->text(), "生成淘宝助理5.X数据");
  EXPECT_EQ(page.assistantRadio()->text(), "生成淘宝助理5.x数据（新版格式，推荐）");
  EXPECT_EQ(page.saveButton()->text(), "保存配置");
  ASSERT_EQ(page.failureCombo()->count(), 3);
  EXPECT_EQ(page.failureCombo()->itemText(0), "保持不变");
  EXPECT_EQ(page.failureCombo()->itemText(1), "删除图片");
  EXPECT_EQ(page.failureCombo()->itemText(2), "重新下载 仍失败删除");
  EXPECT_EQ(page.findChild<QTabWidget*>()->tabText(0), "宝贝采集设置");
  // The note keeps its runs of spaces; its CR LF shows as one line break.
  EXPECT_EQ(page.noteLabel()->text().toStdString(),
            "说明： 1、生成商机助理数据包时,建议不选下载描述图片,因为现在商助理机暂不           "
            "支持本地图片！\n       2、生成的淘宝助理数据包导入淘宝助理后,要补齐属性、销售属性、"
            "邮费            设置后才能上传。这是因为复制源——阿里巴巴的宝贝数据结构，和淘      "
            "     宝不同引起。");
}

// Each case uses a fresh directory and a fresh Settings, so no value carries over between cases.
// With no file, the defaults are mode 3 (combo index 2) and type 5. fall=n selects combo item n-1,
// so fall=1 shows "保持不变". An unknown fall leaves the combo empty with mode 0, and type=x falls
// back to 5. Only "真" ticks a box, so download=1 leaves it clear.
TEST_F(ConfigPageTest, LoadTable) {
  struct Case {
    const char* name;
    const char* file;  // nullptr: no file
    bool download, taobaoOnly, taobaoEnabled;
    const char* combo;
    int mode, type;  // type: also the radio button checked
  } cases[] = {
      {"no file", nullptr, false, false, false, "重新下载 仍失败删除", 3, 5},
      {"all set", "[DL_PIC]\r\ndownload=真\r\ntaobao_only=真\r\nfall=1\r\n[SAVE]\r\ntype=4\r\n",
       true, true, true, "保持不变", 1, 4},
      {"only taobao_only", "[DL_PIC]\r\ntaobao_only=真\r\nfall=2\r\n", false, true, false,
       "删除图片", 2, 5},
      {"1 is not true, 5 is Taobao", "[DL_PIC]\r\ndownload=1\r\n[SAVE]\r\ntype=5\r\n", false, false,
       false, "重新下载 仍失败删除", 3, 5},
      {"the Assistant's own layout", "[SAVE]\r\ntype=6\r\n", false, false, false,
       "重新下载 仍失败删除", 3, 6},
      {"unknown fall leaves the combo empty", "[DL_PIC]\r\nfall=9\r\n[SAVE]\r\ntype=x\r\n", false,
       false, false, "", 0, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir fresh;
    if (c.file) {
      std::filesystem::create_directories(fresh.file("options"));
      std::string error;
      ASSERT_TRUE(writeFileAtomic(optionsIniPath(fresh.path()), utf8ToGbk(c.file), error));
    }
    Settings s;
    ConfigPage page(s, fresh.path());
    std::string error;
    ASSERT_TRUE(page.load(error)) << error;
    EXPECT_EQ(page.downloadBox()->isChecked(), c.download);
    EXPECT_EQ(page.taobaoOnlyBox()->isChecked(), c.taobaoOnly);
    // The Taobao-only box is enabled only when the download box is ticked. The "only taobao_only"
    // case is therefore checked but disabled.
    EXPECT_EQ(page.taobaoOnlyBox()->isEnabled(), c.taobaoEnabled);
    EXPECT_EQ(page.failureCombo()->currentText(), QString::fromUtf8(c.combo));
    EXPECT_EQ(page.alizhuliRadio()->isChecked(), c.type == 4);
    EXPECT_EQ(page.taobaoRadio()->isChecked(), c.type == 5);
    EXPECT_EQ(page.assistantRadio()->isChecked(), c.type == 6);
    EXPECT_EQ(s.downloadDescImages.load(), c.download);
    EXPECT_EQ(s.taobaoImagesOnly.load(), c.taobaoOnly);
    EXPECT_EQ(s.imageFailureMode.load(), c.mode);
    EXPECT_EQ(s.packageType.load(), c.type);
  }
}

// Combo index i is saved as fall=i+1; index 2, for example, writes fall=3. With index -1 the page
// shows a warning and the file holds only the two DL_PIC lines, with no fall and no SAVE section.
// Mode and type in Settings then stay 0.
TEST_F(ConfigPageTest, SaveTable) {
  struct Case {
    const char* name;
    bool download, taobaoOnly;
    int comboIndex;  // -1: no item shown
    int radio;       // the package type whose radio button is checked
    const char* message;
    const char* file;
    int mode, type;  // after the save
  } cases[] = {
      {"everything", true, true, 0, 4, "提示|已经保存！",
       "[DL_PIC]\r\ndownload=真\r\ntaobao_only=真\r\nfall=1\r\n[SAVE]\r\ntype=4\r\n", 1, 4},
      {"nothing ticked", false, false, 2, 5, "提示|已经保存！",
       "[DL_PIC]\r\ndownload=假\r\ntaobao_only=假\r\nfall=3\r\n[SAVE]\r\ntype=5\r\n", 3, 5},
      {"the Assistant's own layout", false, false, 1, 6, "提示|已经保存！",
       "[DL_PIC]\r\ndownload=假\r\ntaobao_only=假\r\nfall=2\r\n[SAVE]\r\ntype=6\r\n", 2, 6},
      {"no failure handling chosen", true, false, -1, 4, "信息：|请设置图片下载失败处理方式",
       "[DL_PIC]\r\ndownload=真\r\ntaobao_only=假\r\n", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir fresh;
    std::filesystem::create_directories(fresh.file("options"));
    // Resetting the seam per case makes shown() count only this case's single dialog.
    DialogSeam::reset();
    Settings s;
    ConfigPage page(s, fresh.path());
    page.downloadBox()->setChecked(c.download);
    page.taobaoOnlyBox()->setChecked(c.taobaoOnly);
    // Index -1 leaves the combo with no current item.
    page.failureCombo()->setCurrentIndex(c.comboIndex);
    (c.radio == 4   ? page.alizhuliRadio()
     : c.radio == 6 ? page.assistantRadio()
                    : page.taobaoRadio())
        ->setChecked(true);
    page.saveButton()->click();
    ASSERT_EQ(DialogSeam::shown().size(), 1);
    // Each dialog is recorded as its title and text joined by "|".
    EXPECT_EQ(DialogSeam::shown().first().toStdString(), c.message);
    std::string bytes, error;
    ASSERT_TRUE(readFileBytes(optionsIniPath(fresh.path()), bytes, error)) << error;
    EXPECT_EQ(gbkToUtf8(bytes), c.file);
    EXPECT_EQ(s.imageFailureMode.load(), c.mode);
    EXPECT_EQ(s.packageType.load(), c.type);
  }
}

// A load with fall=2 and type=5 leaves download unticked, so the second box starts disabled.
TEST_F(ConfigPageTest, CheckBoxesActAtOnceComboAndRadiosOnlyWhenSaved) {
  writeOptions("[DL_PIC]\r\nfall=2\r\n[SAVE]\r\ntype=5\r\n");
  ConfigPage page(settings, home.path());
  std::string error;
  ASSERT_TRUE(page.load(error));
  ASSERT_FALSE(page.taobaoOnlyBox()->isEnabled());

  // Ticking "下载描述图片" after the load makes the second box usable at once, and both steer
  // the next description step without a save.
  page.downloadBox()->setChecked(true);
  EXPECT_TRUE(page.taobaoOnlyBox()->isEnabled());
  EXPECT_TRUE(settings.downloadDescImages.load());
  page.taobaoOnlyBox()->setChecked(true);
  EXPECT_TRUE(settings.taobaoImagesOnly.load());
  page.downloadBox()->setChecked(false);
  EXPECT_FALSE(page.taobaoOnlyBox()->isEnabled());
  EXPECT_FALSE(settings.downloadDescImages.load());

  // The radio and combo changes stay on the page only: Settings keeps the loaded 5 and 2 until the
  // save.
  page.alizhuliRadio()->setChecked(true);
  page.failureCombo()->setCurrentIndex(0);
  EXPECT_EQ(settings.packageType.load(), 5);
  EXPECT_EQ(settings.imageFailureMode.load(), 2);
  // The file is also unchanged by everything above, check-box changes included, until save runs.
  EXPECT_EQ(optionsText(), "[DL_PIC]\r\nfall=2\r\n[SAVE]\r\ntype=5\r\n");
  // Saving applies the radio (type 4) and combo index 0 (mode 1) to Settings.
  page.save();
  EXPECT_EQ(settings.packageType.load(), 4);
  EXPECT_EQ(settings.imageFailureMode.load(), 1);
}

}  // namespace
}  // namespace tessavo
