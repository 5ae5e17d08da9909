#include "ui/ConfigPage.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "ui/DialogSeam.h"

namespace tessavo {
namespace {

class SeamMessages : public SettingsFrontEnd {
 public:
  explicit SeamMessages(QWidget* parent) : parent_(parent) {}
  void showMessage(const std::string& text, const std::string& caption) override {
    DialogSeam::message(parent_, QString::fromStdString(text), QString::fromStdString(caption));
  }

 private:
  QWidget* parent_;
};

QLabel* sectionTitle(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  return label;
}

QFrame* separatorLine(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}

}  // namespace

ConfigPage::ConfigPage(Settings& settings, std::string homeDir, QWidget* parent)
    : QWidget(parent), settings_(settings), homeDir_(std::move(homeDir)) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(4, 4, 4, 4);
  auto* tabs = new QTabWidget(this);
  tabs->setAccessibleName(QStringLiteral("宝贝采集设置"));
  outer->addWidget(tabs);
  auto* inner = new QWidget(tabs);
  tabs->addTab(inner, QStringLiteral("宝贝采集设置"));
  auto* column = new QVBoxLayout(inner);

  column->addWidget(sectionTitle(QStringLiteral("宝贝图片选项"), inner));
  column->addWidget(separatorLine(inner));

  auto* boxes = new QHBoxLayout;
  download_ = new QCheckBox(QStringLiteral("下载描述图片"), inner);
  taobaoOnly_ = new QCheckBox(QStringLiteral("只下载淘宝空间图片"), inner);
  auto* onlyNote = new QLabel(QStringLiteral("（只有“下载描述图片”选择时才有效）"), inner);
  boxes->addWidget(download_);
  boxes->addSpacing(16);
  boxes->addWidget(taobaoOnly_);
  boxes->addWidget(onlyNote);
  boxes->addStretch();
  column->addLayout(boxes);

  auto* failureRow = new QHBoxLayout;
  auto* failureLabel = new QLabel(QStringLiteral("描述图片下载失败处理方式："), inner);
  failure_ = new QComboBox(inner);
  failure_->addItems({QString::fromUtf8(kFailureModeKeep), QString::fromUtf8(kFailureModeDelete),
                      QString::fromUtf8(kFailureModeRetry)});
  failure_->setCurrentIndex(-1);  // nothing chosen until the settings are loaded
  failure_->setAccessibleName(failureLabel->text());
  failureLabel->setBuddy(failure_);
  auto* failureNote = new QLabel(QStringLiteral("（建议选择带删除的选项）"), inner);
  failureRow->addWidget(failureLabel);
  failureRow->addWidget(failure_);
  failureRow->addWidget(failureNote);
  failureRow->addStretch();
  column->addLayout(failureRow);

  column->addSpacing(8);
  column->addWidget(sectionTitle(QStringLiteral("生成选项"), inner));
  column->addWidget(separatorLine(inner));

  auto* radios = new QHBoxLayout;
  alizhuli_ = new QRadioButton(QStringLiteral("生成阿里巴巴商机助理数据包"), inner);
  taobao_ = new QRadioButton(QStringLiteral("生成淘宝助理5.X数据"), inner);
  auto* group = new QButtonGroup(this);
  group->addButton(alizhuli_);
  group->addButton(taobao_);
  taobao_->setChecked(true);
  radios->addWidget(alizhuli_);
  radios->addSpacing(16);
  radios->addWidget(taobao_);
  radios->addStretch();
  column->addLayout(radios);

  auto* noteBox = new QGroupBox(inner);
  noteBox->setAccessibleName(QStringLiteral("说明"));
  auto* noteLayout = new QVBoxLayout(noteBox);
  // The label shows the line break as a plain new line; the runs of spaces stay as they are.
  note_ = new QLabel(
      QString::fromUtf8(kConfigNoteText).replace(QStringLiteral("\r\n"), QStringLiteral("\n")),
      noteBox);
  note_->setTextFormat(Qt::PlainText);
  note_->setWordWrap(true);
  note_->setAccessibleName(QStringLiteral("说明"));
  noteLayout->addWidget(note_);
  column->addWidget(noteBox);

  auto* saveRow = new QHBoxLayout;
  save_ = new QPushButton(QStringLiteral("保存配置"), inner);
  saveRow->addStretch();
  saveRow->addWidget(save_);
  column->addLayout(saveRow);
  column->addStretch();

  for (QWidget* w :
       std::initializer_list<QWidget*>{download_, taobaoOnly_, alizhuli_, taobao_, save_}) {
    w->setAccessibleName(static_cast<QAbstractButton*>(w)->text());
  }
  taobaoOnly_->setEnabled(false);

  // The check boxes steer the next description step at once, saved or not. The second one only
  // means something with the first, so it is usable exactly while the first is ticked.
  connect(download_, &QCheckBox::toggled, this, [this](bool on) {
    settings_.downloadDescImages.store(on);
    taobaoOnly_->setEnabled(on);
  });
  connect(taobaoOnly_, &QCheckBox::toggled, this,
          [this](bool on) { settings_.taobaoImagesOnly.store(on); });
  connect(save_, &QPushButton::clicked, this, [this] { save(); });
}

bool ConfigPage::load(std::string& error) {
  SettingsPage page;
  page.failureModeText = failure_->currentText().toStdString();
  const bool ok = loadSettings(homeDir_, settings_, page, error);
  show(page);
  return ok;
}

void ConfigPage::show(const SettingsPage& page) {
  download_->setChecked(page.downloadDescImages);
  taobaoOnly_->setChecked(page.taobaoImagesOnly);
  taobaoOnly_->setEnabled(page.downloadDescImages);
  failure_->setCurrentIndex(failure_->findText(QString::fromStdString(page.failureModeText)));
  (page.alizhuliPackage ? alizhuli_ : taobao_)->setChecked(true);
  // The boxes' signals do not fire when the state is unchanged; the record follows the page.
  settings_.downloadDescImages.store(page.downloadDescImages);
  settings_.taobaoImagesOnly.store(page.taobaoImagesOnly);
}

SettingsPage ConfigPage::current() const {
  SettingsPage page;
  page.downloadDescImages = download_->isChecked();
  page.taobaoImagesOnly = taobaoOnly_->isChecked();
  page.taobaoImagesOnlyEnabled = taobaoOnly_->isEnabled();
  page.failureModeText =
      failure_->currentIndex() < 0 ? std::string() : failure_->currentText().toStdString();
  page.alizhuliPackage = alizhuli_->isChecked();
  return page;
}

void ConfigPage::save() {
  SeamMessages messages(this);
  saveSettings(homeDir_, settings_, current(), messages);
}

}  // namespace tessavo
