#pragma once
// The 配置 page: the four generation options. The two check boxes act on the settings the moment
// they change; the combo box and the radio buttons only through load and "保存配置".
#include <QWidget>
#include <string>

#include "settings/Settings.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace tessavo {

// The note in the page's group box, with its line break (CR LF) and its runs of spaces.
inline constexpr const char* kConfigNoteText =
    "说明： 1、生成商机助理数据包时,建议不选下载描述图片,因为现在商助理机暂不           "
    "支持本地图片！\r\n       2、生成的淘宝助理数据包导入淘宝助理后,要补齐属性、销售属性、邮费     "
    "       设置后才能上传。这是因为复制源——阿里巴巴的宝贝数据结构，和淘           宝不同引起。";

class ConfigPage : public QWidget {
  Q_OBJECT

 public:
  ConfigPage(Settings& settings, std::string homeDir, QWidget* parent = nullptr);

  // Reads options.ini into the controls and the settings. Returns false with a reason when the
  // file exists but could not be read (the defaults are shown then).
  bool load(std::string& error);
  // The "保存配置" button: writes the controls to options.ini and says so in a message box.
  void save();

  QCheckBox* downloadBox() const { return download_; }
  QCheckBox* taobaoOnlyBox() const { return taobaoOnly_; }
  QComboBox* failureCombo() const { return failure_; }
  QRadioButton* alizhuliRadio() const { return alizhuli_; }
  QRadioButton* taobaoRadio() const { return taobao_; }
  QPushButton* saveButton() const { return save_; }
  QLabel* noteLabel() const { return note_; }

 private:
  void show(const SettingsPage& page);
  SettingsPage current() const;

  Settings& settings_;
  std::string homeDir_;
  QCheckBox* download_;
  QCheckBox* taobaoOnly_;
  QComboBox* failure_;
  QRadioButton* alizhuli_;
  QRadioButton* taobao_;
  QPushButton* save_;
  QLabel* note_;
};

}  // namespace tessavo
