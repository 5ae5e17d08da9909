/*
 * Builds the settings tab: a scrolled column of sections for the offer source and cookie import,
 * the open platform key pairs with their check and authorization, image download options, the
 * package type and the price and title rules, with the save button kept below the scroll area.
 * load() fills the widgets from the settings files and records which settings are already stored,
 * and save() validates the rules, then writes rules, offer source, interface choice and the
 * remaining settings in that order, stopping at the first failure. Every change to the key pairs
 * goes through updateUserCredentials and is followed by reloadKeys, which rebuilds the table from
 * the file. A key check and an authorization each run on their own worker thread (checkThread_,
 * authThread_); the worker posts its result through bridge_ to finishCheck or finishAuthorize on
 * the GUI thread, while checking_ and authorizing_ keep a second run from starting and the cancel
 * tokens and the destructor end any run still waiting.
 */
#include "ui/ConfigPage.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "openapi/UserCredentials.h"
#include "settings/OptionsIni.h"
#include "sources/BrowserCookies.h"
#include "sources/PlatformAuthorization.h"
#include "ui/DialogSeam.h"
#include "ui/GuiBridge.h"

namespace tessavo {
namespace {

// fromStdString reads the std::string as UTF-8, the encoding all texts in the program use.
QString q(const std::string& text) { return QString::fromStdString(text); }

// Lets saveSettings report through the page's own dialogs, with the page as the owner of each
// message box.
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

QPushButton* namedButton(const QString& caption, QWidget* parent) {
  auto* button = new QPushButton(caption, parent);
  button->setAccessibleName(caption);
  return button;
}

// The buddy makes the label's shortcut move focus to the edit; the accessible name is set
// separately because a screen reader reads the edit, not the label.
QLineEdit* namedEdit(const QString& name, QLabel* label, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setAccessibleName(name);
  label->setBuddy(edit);
  return edit;
}

// A small two-column table of whole rows: one row selected at a time.
QTableWidget* pairTable(const QString& name, const QString& first, const QString& second,
                        QWidget* parent) {
  // The fixed height fits a 24-pixel header and four 22-pixel rows (24 + 88 = 112); further rows
  // scroll inside the table.
  auto* table = new QTableWidget(0, 2, parent);
  table->setAccessibleName(name);
  table->setHorizontalHeaderLabels({first, second});
  table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  table->horizontalHeader()->setAccessibleName(name + QStringLiteral("列标题"));
  table->verticalHeader()->hide();
  table->verticalHeader()->setDefaultSectionSize(22);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setSelectionMode(QAbstractItemView::SingleSelection);
  table->setTabKeyNavigation(false);  // Tab leaves the table for the buttons beside it
  table->setFixedHeight(24 + 4 * 22);
  return table;
}

// The dialog for a new pair, or for a stored one's new secret or callback address. The secret is
// typed into a password field and leaves with the dialog; editing a pair, an empty secret keeps
// the stored one.
class KeyDialog : public QDialog {
 public:
  // A non-empty fixedKey means editing a stored pair: the key is then read-only, the secret
  // optional and focus starts in the secret field.
  KeyDialog(QWidget* parent, const QString& title, const QString& fixedKey,
            const QString& redirectUri = {})
      : QDialog(parent) {
    setWindowTitle(title);
    setAccessibleName(title);
    auto* form = new QFormLayout(this);
    key_ = new QLineEdit(fixedKey, this);
    key_->setAccessibleName(QStringLiteral("App Key"));
    key_->setReadOnly(!fixedKey.isEmpty());
    secret_ = new QLineEdit(this);
    secret_->setEchoMode(QLineEdit::Password);
    secret_->setAccessibleName(QStringLiteral("App Secret"));
    if (!fixedKey.isEmpty()) secret_->setPlaceholderText(QStringLiteral("不修改请留空"));
    redirect_ = new QLineEdit(redirectUri, this);
    redirect_->setAccessibleName(QStringLiteral("回调地址"));
    redirect_->setPlaceholderText(QStringLiteral("留空：本机 127.0.0.1 接收授权"));
    form->addRow(QStringLiteral("App Key："), key_);
    form->addRow(QStringLiteral("App Secret："), secret_);
    form->addRow(QStringLiteral("回调地址："), redirect_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    ok_->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    const bool editing = !fixedKey.isEmpty();
    // OK needs a key and, when adding, a secret. Example: editing with the secret left empty keeps
    // OK enabled; adding with only the key typed keeps it disabled.
    const auto filled = [this, editing] {
      ok_->setEnabled(!key_->text().isEmpty() && (editing || !secret_->text().isEmpty()));
    };
    connect(key_, &QLineEdit::textChanged, this, filled);
    connect(secret_, &QLineEdit::textChanged, this, filled);
    // textChanged does not fire for the text given at construction, so the initial state is set
    // here once.
    filled();
    if (!fixedKey.isEmpty()) secret_->setFocus();
    setMinimumWidth(360);
  }
  // Pasted values often carry a line end or spaces around them.
  ApiCredential credential() const {
    return {key_->text().trimmed().toStdString(), secret_->text().trimmed().toStdString(),
            redirect_->text().trimmed().toStdString()};
  }

 private:
  QLineEdit* key_;
  QLineEdit* secret_;
  QLineEdit* redirect_;
  QPushButton* ok_;
};

// An app's own callback address: a whole http(s) address, or "" for the loopback listener.
bool validRedirectUri(const std::string& uri, std::string& error) {
  if (uri.empty()) return true;
  const bool printable = std::all_of(uri.begin(), uri.end(), [](char c) {
    return static_cast<unsigned char>(c) > ' ' && static_cast<unsigned char>(c) < 0x7f;
  });
  if ((uri.starts_with("http://") || uri.starts_with("https://")) && uri.size() <= 1024 &&
      printable) {
    return true;
  }
  error = "回调地址须是以 http:// 或 https:// 开头的完整地址（留空则由本机接收授权）";
  return false;
}

// Where the user pastes the browser's last address, for an app whose callback is elsewhere.
class PasteDialog : public QDialog {
 public:
  PasteDialog(QWidget* parent, const QString& appKey, const QString& address) : QDialog(parent) {
    setWindowTitle(QStringLiteral("授权 ") + appKey);
    setAccessibleName(windowTitle());
    auto* column = new QVBoxLayout(this);
    auto* says = new QLabel(
        QStringLiteral("已在浏览器中打开授权页面（未打开时请复制下面的地址）。登录 1688 并同意授权"
                       "后，把浏览器最后停留的地址（或其中的授权码 code）粘贴到这里："),
        this);
    says->setWordWrap(true);
    column->addWidget(says);
    auto* shown = new QLineEdit(address, this);
    shown->setReadOnly(true);
    shown->setAccessibleName(QStringLiteral("授权地址"));
    column->addWidget(shown);
    pasted_ = new QLineEdit(this);
    pasted_->setAccessibleName(QStringLiteral("授权返回地址"));
    column->addWidget(pasted_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    ok->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    column->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // OK stays disabled until the pasted text is non-blank after trimming, matching what pasted()
    // returns.
    ok->setEnabled(false);
    connect(pasted_, &QLineEdit::textChanged, this,
            [this, ok] { ok->setEnabled(!pasted_->text().trimmed().isEmpty()); });
    pasted_->setFocus();
    setMinimumWidth(480);
  }
  std::string pasted() const { return pasted_->text().trimmed().toStdString(); }

 private:
  QLineEdit* pasted_;
};

}  // namespace

ConfigPage::ConfigPage(Settings& settings, std::string homeDir, QWidget* parent)
    : QWidget(parent), settings_(settings), homeDir_(std::move(homeDir)) {
  // The bridge is a child of the page; the worker threads post their results to it so they are
  // handled on the GUI thread.
  bridge_ = new GuiBridge(this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(4, 4, 4, 4);
  auto* tabs = new QTabWidget(this);
  tabs->setAccessibleName(QStringLiteral("宝贝采集设置"));
  outer->addWidget(tabs);
  // The page holds more than its fixed height shows: it scrolls rather than cut anything off,
  // sideways too in a window narrower than its widest row.
  scroll_ = new QScrollArea(tabs);
  scroll_->setAccessibleName(QStringLiteral("宝贝采集设置"));
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  tabs->addTab(scroll_, QStringLiteral("宝贝采集设置"));
  auto* inner = new QWidget(scroll_);
  auto* column = new QVBoxLayout(inner);

  // First, as they decide whether the program needs keys at all.
  buildSourceSection(inner, column);
  column->addSpacing(8);
  buildKeysSection(inner, column);
  column->addSpacing(8);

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
  // As wide as its longest item, so that none shows cut off.
  failure_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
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
  assistant_ = new QRadioButton(QStringLiteral("生成淘宝助理5.x数据（新版格式，推荐）"), inner);
  auto* group = new QButtonGroup(this);
  group->addButton(alizhuli_);
  group->addButton(taobao_);
  group->addButton(assistant_);
  // Type 5 is the default until load() checks the stored choice.
  taobao_->setChecked(true);
  radios->addWidget(alizhuli_);
  radios->addSpacing(16);
  radios->addWidget(taobao_);
  radios->addSpacing(16);
  radios->addWidget(assistant_);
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

  column->addSpacing(8);
  buildRulesSection(inner, column);

  column->addStretch();
  scroll_->setWidget(inner);

  // Below the scrolled part, so that it is in sight however far the page is scrolled.
  auto* saveRow = new QHBoxLayout;
  save_ = new QPushButton(QStringLiteral("保存配置"), this);
  saveRow->addStretch();
  saveRow->addWidget(save_);
  outer->addLayout(saveRow);

  // Every widget in this list is a QAbstractButton, so the cast is valid and the caption becomes
  // the accessible name.
  for (QWidget* w : std::initializer_list<QWidget*>{download_, taobaoOnly_, alizhuli_, taobao_,
                                                    assistant_, save_}) {
    w->setAccessibleName(static_cast<QAbstractButton*>(w)->text());
  }
  // download_ starts unticked, so the dependent box starts disabled; the toggled handler below and
  // showPage re-enable it.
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

// The cancels come before the joins, so a worker blocked on the gateway, the token service or the
// loopback wait returns early instead of holding the destructor; the joins make both threads
// finish before the members they use (the cancel tokens, bridge_ and loopback_) are destroyed.
ConfigPage::~ConfigPage() {
  // A check still waiting on the gateway, or an authorization waiting on the browser or the token
  // service, ends now; its answer is dropped with the bridge.
  checkCancel_.cancel();
  authCancel_.cancel();
  if (loopback_) loopback_->cancel();
  if (checkThread_.joinable()) checkThread_.join();
  if (authThread_.joinable()) authThread_.join();
}

void ConfigPage::buildSourceSection(QWidget* parent, QVBoxLayout* column) {
  column->addWidget(sectionTitle(QString::fromUtf8(kOfferSourceTitle), parent));
  column->addWidget(separatorLine(parent));
  auto* row = new QHBoxLayout;
  pageSource_ = new QRadioButton(QString::fromUtf8(kOfferSourcePage), parent);
  apiSource_ = new QRadioButton(QString::fromUtf8(kOfferSourceApi), parent);
  auto* group = new QButtonGroup(this);
  group->addButton(pageSource_);
  group->addButton(apiSource_);
  // The page source is the default until load() checks the stored one.
  pageSource_->setChecked(true);
  for (QRadioButton* b : {pageSource_, apiSource_}) {
    b->setAccessibleName(b->text());
    row->addWidget(b);
    row->addSpacing(16);
  }
  row->addStretch();
  column->addLayout(row);

  // The user's login, so that the offer pages load as in their browser.
  auto* cookieRow = new QHBoxLayout;
  cookie_ = namedButton(QString::fromUtf8(kImportCookiesCaption), parent);
  cookieResult_ = new QLabel(parent);
  cookieResult_->setAccessibleName(QStringLiteral("浏览器 Cookie"));
  cookieResult_->setTextFormat(Qt::PlainText);
  // A long file name must not widen the page; the whole path is in the tip.
  cookieResult_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  cookieRow->addWidget(cookie_);
  cookieRow->addWidget(cookieResult_, 1);
  column->addLayout(cookieRow);
  connect(cookie_, &QPushButton::clicked, this, [this] { importCookies(); });
}

// A count of −1 means a file known from the settings but not counted now. Example:
// ("/a/cookies.txt", 12) shows "已导入 12 条 Cookie（cookies.txt）", ("/a/cookies.txt", −1) shows
// "Cookie 文件：cookies.txt", and an empty path clears the text and the tip.
void ConfigPage::showCookieFile(const QString& path, int count) {
  const QString name = QFileInfo(path).fileName();
  const QString text =
      path.isEmpty() ? QString()
      : count >= 0   ? QStringLiteral("已导入 %1 条 Cookie（%2）").arg(count).arg(name)
                     : QStringLiteral("Cookie 文件：%1").arg(name);
  cookieResult_->setText(text);
  cookieResult_->setToolTip(path);
  cookieResult_->setAccessibleName(text.isEmpty() ? QStringLiteral("浏览器 Cookie") : text);
}

// The file dialog opens in the folder of the current cookie file, if any. The chosen file is
// counted first; only a positive count is written to the deploy settings, and only after that
// write succeeds do deploy_, the shown result and the cookieFileChanged signal change.
void ConfigPage::importCookies() {
  const QString start =
      deploy_.cookieFile.empty() ? QString() : QFileInfo(q(deploy_.cookieFile)).absolutePath();
  const QString chosen = DialogSeam::openFileName(
      this,
      QStringLiteral("浏览器 Cookie 文件(cookies.txt cookies.sqlite *.txt *.sqlite);;所有文件(*)"),
      start);
  if (chosen.isEmpty()) return;
  const std::string path = chosen.toStdString();
  std::string error;
  const int count = countBrowserCookies(path, error);
  if (count == 0) {
    // Saved, it would only send the pages out without a login, as before.
    error = path + " 中没有 1688、淘宝、天猫或阿里图片的有效 Cookie";
  }
  // A negative count reports the error countBrowserCookies filled in; the short-circuit means
  // saveDeploySetting runs only for a positive count.
  if (count <= 0 || !saveDeploySetting(homeDir_, "cookieFile", path, error)) {
    DialogSeam::message(this, QStringLiteral("导入浏览器 Cookie 失败：") + q(error),
                        QStringLiteral("提示"));
    return;
  }
  deploy_.cookieFile = path;
  showCookieFile(chosen, count);
  emit cookieFileChanged(chosen);
}

// Starts from the value last shown, so the result is that value unless parseOpenApi reads another
// one from the combo box text.
OpenApi ConfigPage::openApi() const {
  OpenApi api = shownApi_;
  parseOpenApi(openApi_->currentText().toStdString(), api);
  return api;
}

bool ConfigPage::saveOpenApi() {
  const OpenApi chosen = openApi();
  // Nothing is written while options.ini has no interface entry and the choice still equals the
  // one shown, so an untouched page adds no key; once stored, every save writes it.
  if (!apiStored_ && chosen == shownApi_) return true;
  std::string error;
  if (!writeOpenApiSetting(homeDir_, chosen, error)) {
    DialogSeam::message(
        this,
        QStringLiteral("配置保存失败：") + q(optionsIniPath(homeDir_)) + "（" + q(error) + "）",
        QStringLiteral("提示"));
    return false;
  }
  apiStored_ = true;
  shownApi_ = chosen;
  return true;
}

OfferSourceKind ConfigPage::offerSource() const {
  return apiSource_->isChecked() ? OfferSourceKind::kApi : OfferSourceKind::kPage;
}

bool ConfigPage::saveSource() {
  const OfferSourceKind chosen = offerSource();
  // The same rule as saveOpenApi; offerSourceChanged is emitted only when the written value
  // differs from the one shown before.
  if (!sourceStored_ && chosen == shownSource_) return true;
  std::string error;
  if (!saveOfferSource(homeDir_, chosen, error)) {
    DialogSeam::message(
        this,
        QStringLiteral("配置保存失败：") + q(optionsIniPath(homeDir_)) + "（" + q(error) + "）",
        QStringLiteral("提示"));
    return false;
  }
  sourceStored_ = true;
  if (chosen != shownSource_) {
    shownSource_ = chosen;
    emit offerSourceChanged();
  }
  return true;
}

void ConfigPage::buildKeysSection(QWidget* parent, QVBoxLayout* column) {
  column->addWidget(sectionTitle(QStringLiteral("开放平台密钥"), parent));
  column->addWidget(separatorLine(parent));
  keysHint_ = new QLabel(QString::fromUtf8(kKeysMissingHint), parent);
  keysHint_->setAccessibleName(keysHint_->text());
  keysHint_->setStyleSheet(QStringLiteral("color: #c00000; font-weight: bold;"));
  keysHint_->hide();
  column->addWidget(keysHint_);

  auto* apiRow = new QHBoxLayout;
  auto* apiLabel = new QLabel(QStringLiteral("接口："), parent);
  openApi_ = new QComboBox(parent);
  for (OpenApi api : allOpenApis()) openApi_->addItem(q(openApiName(api)));
  openApi_->setCurrentIndex(-1);  // nothing chosen until the settings are loaded
  openApi_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  openApi_->setAccessibleName(QStringLiteral("接口"));
  apiLabel->setBuddy(openApi_);
  apiRow->addWidget(apiLabel);
  apiRow->addWidget(openApi_);
  apiRow->addWidget(new QLabel(QStringLiteral("（offer.get 以外的接口需先为密钥授权）"), parent));
  apiRow->addStretch();
  column->addLayout(apiRow);

  auto* row = new QHBoxLayout;
  keys_ = pairTable(QStringLiteral("开放平台密钥"), QStringLiteral("App Key"),
                    QStringLiteral("App Secret"), parent);
  // Pairs are never edited in the table; every change goes through the key dialogs and the
  // credential file.
  keys_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Each pair's authorization, and its button: rows tall enough for a button.
  keys_->setColumnCount(4);
  keys_->setHorizontalHeaderLabels({QStringLiteral("App Key"), QStringLiteral("App Secret"),
                                    QStringLiteral("授权状态"), QString()});
  keys_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  keys_->horizontalHeader()->setSectionResizeMode(3, QHeaderView::ResizeToContents);
  keys_->verticalHeader()->setDefaultSectionSize(26);
  keys_->setFixedHeight(24 + 4 * 26);
  row->addWidget(keys_, 1);
  auto* buttons = new QVBoxLayout;
  addKey_ = namedButton(QStringLiteral("添加密钥"), parent);
  editKey_ = namedButton(QStringLiteral("修改密钥"), parent);
  removeKey_ = namedButton(QStringLiteral("删除密钥"), parent);
  checkKey_ = namedButton(QStringLiteral("检查密钥"), parent);
  for (QPushButton* b : {addKey_, editKey_, removeKey_, checkKey_}) buttons->addWidget(b);
  buttons->addStretch();
  row->addLayout(buttons);
  column->addLayout(row);
  checkResult_ = new QLabel(parent);
  checkResult_->setAccessibleName(QStringLiteral("密钥检查结果"));
  checkResult_->setWordWrap(true);
  checkResult_->setTextFormat(Qt::PlainText);
  column->addWidget(checkResult_);
  authAddress_ = new QLineEdit(parent);
  authAddress_->setReadOnly(true);
  authAddress_->setAccessibleName(QStringLiteral("授权地址"));
  authAddress_->hide();
  column->addWidget(authAddress_);

  connect(addKey_, &QPushButton::clicked, this, [this] { addKey(); });
  connect(editKey_, &QPushButton::clicked, this, [this] { editKey(); });
  connect(removeKey_, &QPushButton::clicked, this, [this] { removeKey(); });
  connect(checkKey_, &QPushButton::clicked, this, [this] { checkKey(); });
  // The edit, remove and check buttons follow the selection, and a double click opens the edit
  // dialog for the row.
  connect(keys_, &QTableWidget::itemSelectionChanged, this, [this] { updateKeyButtons(); });
  connect(keys_, &QTableWidget::itemDoubleClicked, this, [this] { editKey(); });
  updateKeyButtons();
}

void ConfigPage::buildRulesSection(QWidget* parent, QVBoxLayout* column) {
  column->addWidget(sectionTitle(QStringLiteral("价格与标题"), parent));
  column->addWidget(separatorLine(parent));

  auto* priceRow = new QHBoxLayout;
  auto* factorLabel = new QLabel(QStringLiteral("价格倍数："), parent);
  factor_ = namedEdit(QStringLiteral("价格倍数"), factorLabel, parent);
  factor_->setPlaceholderText(QStringLiteral("1"));
  factor_->setMaximumWidth(80);
  auto* addendLabel = new QLabel(QStringLiteral("价格加数："), parent);
  addend_ = namedEdit(QStringLiteral("价格加数"), addendLabel, parent);
  addend_->setPlaceholderText(QStringLiteral("0"));
  addend_->setMaximumWidth(80);
  priceRow->addWidget(factorLabel);
  priceRow->addWidget(factor_);
  priceRow->addSpacing(16);
  priceRow->addWidget(addendLabel);
  priceRow->addWidget(addend_);
  priceRow->addWidget(
      new QLabel(QStringLiteral("（新价格 = 原价 × 倍数 + 加数，保留两位小数）"), parent));
  priceRow->addStretch();
  column->addLayout(priceRow);

  auto* titleRow = new QHBoxLayout;
  auto* prefixLabel = new QLabel(QStringLiteral("标题前缀："), parent);
  prefix_ = namedEdit(QStringLiteral("标题前缀"), prefixLabel, parent);
  auto* suffixLabel = new QLabel(QStringLiteral("标题后缀："), parent);
  suffix_ = namedEdit(QStringLiteral("标题后缀"), suffixLabel, parent);
  titleRow->addWidget(prefixLabel);
  titleRow->addWidget(prefix_, 1);
  titleRow->addSpacing(16);
  titleRow->addWidget(suffixLabel);
  titleRow->addWidget(suffix_, 1);
  column->addLayout(titleRow);

  column->addWidget(new QLabel(QStringLiteral("标题替换（按顺序）："), parent));
  auto* row = new QHBoxLayout;
  replacements_ = pairTable(QStringLiteral("标题替换"), QStringLiteral("查找"),
                            QStringLiteral("替换为"), parent);
  // Replacement cells are edited in place, unlike the key table; currentRules reads them back on
  // save.
  replacements_->setEditTriggers(QAbstractItemView::DoubleClicked |
                                 QAbstractItemView::EditKeyPressed |
                                 QAbstractItemView::AnyKeyPressed);
  row->addWidget(replacements_, 1);
  auto* buttons = new QVBoxLayout;
  addReplacement_ = namedButton(QStringLiteral("添加替换"), parent);
  removeReplacement_ = namedButton(QStringLiteral("删除替换"), parent);
  moveUp_ = namedButton(QStringLiteral("上移"), parent);
  moveDown_ = namedButton(QStringLiteral("下移"), parent);
  for (QPushButton* b : {addReplacement_, removeReplacement_, moveUp_, moveDown_}) {
    buttons->addWidget(b);
  }
  buttons->addStretch();
  row->addLayout(buttons);
  column->addLayout(row);

  titleCut_ = new QCheckBox(QStringLiteral("标题截断到 60 字节（30 个汉字）"), parent);
  titleCut_->setAccessibleName(titleCut_->text());
  column->addWidget(titleCut_);

  connect(addReplacement_, &QPushButton::clicked, this, [this] { addReplacement(); });
  connect(removeReplacement_, &QPushButton::clicked, this, [this] { removeReplacement(); });
  connect(moveUp_, &QPushButton::clicked, this, [this] { moveReplacement(-1); });
  connect(moveDown_, &QPushButton::clicked, this, [this] { moveReplacement(1); });
}

// The combo box text, empty while nothing is chosen, seeds the page before loadSettings fills it.
// Every section is filled even when the settings or the rules fail to read, and only then is a
// failure returned, the settings error taking precedence over the rules error.
bool ConfigPage::load(std::string& error) {
  SettingsPage page;
  page.failureModeText = failure_->currentText().toStdString();
  const bool ok = loadSettings(homeDir_, settings_, page, error);
  showPage(page);
  PackageRules rules;
  std::string rulesError;
  const bool rulesOk = loadPackageRules(homeDir_, rules, rulesError);
  showRules(rules);
  // True when the rules did not read or any rule is on, so save() then writes the rules section;
  // with a readable file and all rules off, an untouched page writes none.
  rulesStored_ = !rulesOk || rules.pricesOn() || rules.titleOn();
  std::string keysError;
  reloadKeys(keysError);  // a key file that does not read is said in the keys section
  // Stored means options.ini holds an offer source text; otherwise the shown value is the default
  // from offerSourceSetting.
  sourceStored_ = !storedOfferSource(homeDir_).empty();
  shownSource_ = offerSourceSetting(homeDir_, deploy_);
  (shownSource_ == OfferSourceKind::kApi ? apiSource_ : pageSource_)->setChecked(true);
  apiStored_ = !readIniKey(optionsIniPath(homeDir_), kOfferSourceSection, "openApi").empty();
  shownApi_ = readOpenApiSetting(homeDir_, deploy_);
  // findText gives −1 for a name that is not an item, which leaves no interface chosen.
  openApi_->setCurrentIndex(openApi_->findText(q(openApiName(shownApi_))));
  // −1: the file is named as configured, not counted again.
  showCookieFile(q(deploy_.cookieFile), -1);
  if (!ok) return false;
  if (!rulesOk) {
    error = rulesError;
    return false;
  }
  return true;
}

void ConfigPage::showPage(const SettingsPage& page) {
  download_->setChecked(page.downloadDescImages);
  taobaoOnly_->setChecked(page.taobaoImagesOnly);
  taobaoOnly_->setEnabled(page.downloadDescImages);
  // A stored text that matches no item gives index −1, which current() turns back into an empty
  // text.
  failure_->setCurrentIndex(failure_->findText(QString::fromStdString(page.failureModeText)));
  (page.packageType == 4   ? alizhuli_
   : page.packageType == 6 ? assistant_
                           : taobao_)
      ->setChecked(true);
  // The boxes' signals do not fire when the state is unchanged; the record follows the page.
  settings_.downloadDescImages.store(page.downloadDescImages);
  settings_.taobaoImagesOnly.store(page.taobaoImagesOnly);
}

void ConfigPage::showRules(const PackageRules& rules) {
  // Up to ten significant digits without trailing zeros. Example: 1.5 shows "1.5" and 1 shows "1".
  factor_->setText(QString::number(rules.priceFactor, 'g', 10));
  addend_->setText(QString::number(rules.priceAddend, 'g', 10));
  prefix_->setText(q(rules.titlePrefix));
  suffix_->setText(q(rules.titleSuffix));
  // Rows are cleared and rebuilt in the file's order, which is the order the replacements apply
  // in.
  replacements_->setRowCount(0);
  for (const auto& [find, replace] : rules.titleReplacements) {
    const int row = replacements_->rowCount();
    replacements_->insertRow(row);
    replacements_->setItem(row, 0, new QTableWidgetItem(q(find)));
    replacements_->setItem(row, 1, new QTableWidgetItem(q(replace)));
  }
  titleCut_->setChecked(rules.titleCut);
}

// Fills `rules` from the widgets, leaving the struct's own values for an empty price box. A price
// that does not parse, or a replacement row whose find cell is missing or empty, stops with an
// error naming the field; rows count from 1, so an empty second row reads "第 2 行". A missing
// replace cell counts as an empty replacement.
bool ConfigPage::currentRules(PackageRules& rules, std::string& error) const {
  std::string why;
  // An empty box is the rule left off, as in the file.
  const std::string factor = factor_->text().trimmed().toStdString();
  if (!factor.empty() && !parsePriceFactor(factor, rules.priceFactor, why)) {
    error = "“价格倍数”有误：" + why;
    return false;
  }
  const std::string addend = addend_->text().trimmed().toStdString();
  if (!addend.empty() && !parsePriceAddend(addend, rules.priceAddend, why)) {
    error = "“价格加数”有误：" + why;
    return false;
  }
  rules.titlePrefix = prefix_->text().toStdString();
  rules.titleSuffix = suffix_->text().toStdString();
  for (int row = 0; row < replacements_->rowCount(); ++row) {
    const QTableWidgetItem* find = replacements_->item(row, 0);
    const QTableWidgetItem* replace = replacements_->item(row, 1);
    if (find == nullptr || find->text().isEmpty()) {
      error = "“标题替换”第 " + std::to_string(row + 1) + " 行的“查找”为空";
      return false;
    }
    rules.titleReplacements.emplace_back(find->text().toStdString(),
                                         replace ? replace->text().toStdString() : std::string());
  }
  rules.titleCut = titleCut_->isChecked();
  return true;
}

SettingsPage ConfigPage::current() const {
  SettingsPage page;
  page.downloadDescImages = download_->isChecked();
  page.taobaoImagesOnly = taobaoOnly_->isChecked();
  page.taobaoImagesOnlyEnabled = taobaoOnly_->isEnabled();
  // An empty text stands for no failure mode chosen.
  page.failureModeText =
      failure_->currentIndex() < 0 ? std::string() : failure_->currentText().toStdString();
  page.packageType = alizhuli_->isChecked() ? 4 : assistant_->isChecked() ? 6 : 5;
  return page;
}

// The rules are validated first, so a bad price stops the whole save before any file changes.
// Rules are written when already stored or when any rule is on; then the offer source and the
// interface are saved, each stopping the save on failure, and saveSettings runs last, reporting
// through SeamMessages.
void ConfigPage::save() {
  PackageRules rules;
  std::string error;
  if (!currentRules(rules, error)) {
    DialogSeam::message(this, q(error), QStringLiteral("提示"));
    return;
  }
  if (rulesStored_ || rules.pricesOn() || rules.titleOn()) {
    if (!savePackageRules(homeDir_, rules, error)) {
      DialogSeam::message(
          this,
          QStringLiteral("配置保存失败：") + q(optionsIniPath(homeDir_)) + "（" + q(error) + "）",
          QStringLiteral("提示"));
      return;
    }
    rulesStored_ = true;
  }
  // Short-circuit: the interface is not written when the source failed.
  if (!saveSource() || !saveOpenApi()) return;
  SeamMessages messages(this);
  saveSettings(homeDir_, settings_, current(), messages);
}

// Both cells get items at once, so currentRules finds non-null items and the row is reported as an
// empty find until filled.
void ConfigPage::addReplacement() {
  const int row = replacements_->rowCount();
  replacements_->insertRow(row);
  replacements_->setItem(row, 0, new QTableWidgetItem);
  replacements_->setItem(row, 1, new QTableWidgetItem);
  replacements_->setCurrentCell(row, 0);
  // The editor opens on the new find cell only while the table is on screen.
  if (replacements_->isVisible()) replacements_->editItem(replacements_->item(row, 0));
}

// The selection stays at the same index, or moves to the new last row when the last row was
// removed. Example: with rows 0–2, removing row 2 selects row 1; removing the only row selects
// nothing.
void ConfigPage::removeReplacement() {
  const int row = replacements_->currentRow();
  if (row < 0) return;
  replacements_->removeRow(row);
  if (replacements_->rowCount() > 0) {
    replacements_->setCurrentCell(std::min(row, replacements_->rowCount() - 1), 0);
  }
}

// Moves the current row by `step` (−1 up, 1 down) by swapping both cells with the neighbour; a
// move past the first or last row, or with no current row, does nothing. The current column is
// kept, or becomes 0 when there is none.
void ConfigPage::moveReplacement(int step) {
  const int row = replacements_->currentRow();
  const int to = row + step;
  if (row < 0 || to < 0 || to >= replacements_->rowCount()) return;
  const int column = replacements_->currentColumn();
  for (int c = 0; c < 2; ++c) {
    // Both items are taken out before either is set back, since setItem deletes an item already in
    // the cell.
    QTableWidgetItem* a = replacements_->takeItem(row, c);
    QTableWidgetItem* b = replacements_->takeItem(to, c);
    replacements_->setItem(row, c, b);
    replacements_->setItem(to, c, a);
  }
  replacements_->setCurrentCell(to, std::max(0, column));
}

// Rebuilds the table from the credential file, keeping the selected key selected if it is still
// there. The secret column shows only the mask, never the stored secret. The table is rebuilt from
// whatever loaded even when reading failed, and the return value is the load result.
bool ConfigPage::reloadKeys(std::string& error) {
  const QString before = selectedKey();
  std::vector<ApiCredential> pairs;
  const bool ok = loadUserCredentials(homeDir_, pairs, error);
  keys_->setRowCount(0);
  // One clock reading serves every row, so all statuses are judged at the same instant.
  const long long now = systemClockMs();
  QWidget* previous = keys_;
  for (const ApiCredential& pair : pairs) {
    const int row = keys_->rowCount();
    const QString key = q(pair.appKey);
    keys_->insertRow(row);
    keys_->setItem(row, 0, new QTableWidgetItem(key));
    keys_->setItem(row, 1, new QTableWidgetItem(QString::fromUtf8(kMaskedSecret)));
    keys_->setItem(row, 2, new QTableWidgetItem(q(grantStatusText(pair.grant, now))));
    // Created without a parent: setCellWidget hands the button to the table, and the next
    // setRowCount(0) deletes it with its row. The click handler holds the key text, not the row,
    // so it stays right when rows change.
    auto* authorize = new QPushButton(QString::fromUtf8(kAuthorizeCaption));
    connect(authorize, &QPushButton::clicked, this, [this, key] { authorizeKey(key); });
    keys_->setCellWidget(row, 3, authorize);
    // Tab goes from the table through the pairs' buttons to the buttons beside it.
    setTabOrder(previous, authorize);
    previous = authorize;
    if (key == before) keys_->selectRow(row);
  }
  updateAuthorizeButtons();
  // A result about the pairs as they were would mislead now.
  showKeysResult(ok ? QString() : QStringLiteral("密钥文件无法读取：") + q(error));
  updateKeyButtons();
  return ok;
}

// The key of the first selected item's row; empty when nothing is selected or the row has no key
// item.
QString ConfigPage::selectedKey() const {
  const QList<QTableWidgetItem*> items = keys_->selectedItems();
  if (items.isEmpty()) return {};
  const QTableWidgetItem* key = keys_->item(items.first()->row(), 0);
  return key ? key->text() : QString();
}

void ConfigPage::updateKeyButtons() {
  const bool selected = !selectedKey().isEmpty();
  editKey_->setEnabled(selected);
  removeKey_->setEnabled(selected);
  // The check button also stays disabled while a check runs, so only one check thread exists at a
  // time.
  checkKey_->setEnabled(selected && !checking_);
}

void ConfigPage::setKeysHintVisible(bool visible) { keysHint_->setVisible(visible); }

void ConfigPage::showKeysResult(const QString& text) {
  checkResult_->setText(text);
  // A screen reader reads the label's name: the result itself, once there is one.
  checkResult_->setAccessibleName(text.isEmpty() ? QStringLiteral("密钥检查结果") : text);
}

namespace {

// Runs one change of the stored pairs and says what went wrong; true when the file changed.
bool changeKeys(QWidget* parent, const std::string& homeDir,
                const std::function<bool(std::vector<ApiCredential>&, std::string&)>& change) {
  std::string error;
  if (updateUserCredentials(homeDir, change, error)) return true;
  DialogSeam::message(parent, QStringLiteral("密钥保存失败：") + q(error), QStringLiteral("提示"));
  return false;
}

}  // namespace

void ConfigPage::addKey() {
  KeyDialog dialog(this, QStringLiteral("添加密钥"), QString());
  if (DialogSeam::exec(&dialog) != QDialog::Accepted) return;
  const ApiCredential pair = dialog.credential();
  // A key stored already gets the new secret and callback: one pair per key.
  if (!changeKeys(this, homeDir_, [&pair](std::vector<ApiCredential>& pairs, std::string& error) {
        if (!validateCredential(pair, error) || !validRedirectUri(pair.redirectUri, error)) {
          return false;
        }
        // The loop sets the callback on every stored pair with this key, whatever putCredential
        // kept for an existing one.
        putCredential(pairs, pair);
        for (ApiCredential& stored : pairs) {
          if (stored.appKey == pair.appKey) stored.redirectUri = pair.redirectUri;
        }
        return true;
      })) {
    return;
  }
  // Clearing first stops reloadKeys from restoring the old selection; findItems searches every
  // column, hence the column 0 test before selecting the new pair's row.
  keys_->clearSelection();
  std::string error;
  reloadKeys(error);
  const QList<QTableWidgetItem*> found = keys_->findItems(q(pair.appKey), Qt::MatchExactly);
  for (QTableWidgetItem* item : found) {
    if (item->column() == 0) keys_->selectRow(item->row());
  }
  emit credentialsChanged();
}

void ConfigPage::editKey() {
  const QString key = selectedKey();
  if (key.isEmpty()) return;
  std::vector<ApiCredential> stored;
  std::string readError;
  // A read error is ignored here: the dialog then starts with an empty callback and the change
  // below reports any real failure.
  loadUserCredentials(homeDir_, stored, readError);
  QString redirect;
  for (const ApiCredential& p : stored) {
    if (q(p.appKey) == key) redirect = q(p.redirectUri);
  }
  KeyDialog dialog(this, QStringLiteral("修改密钥"), key, redirect);
  if (DialogSeam::exec(&dialog) != QDialog::Accepted) return;
  ApiCredential pair = dialog.credential();
  pair.appKey = key.toStdString();  // the key itself is not edited, only its secret and callback
  if (!changeKeys(this, homeDir_, [&pair](std::vector<ApiCredential>& pairs, std::string& error) {
        for (ApiCredential& c : pairs) {
          if (c.appKey != pair.appKey) continue;
          ApiCredential next = c;
          // An empty secret keeps the stored one, but the callback is always replaced, so clearing
          // the box returns the pair to the loopback listener.
          if (!pair.appSecret.empty()) next.appSecret = pair.appSecret;
          next.redirectUri = pair.redirectUri;
          if (!validateCredential(next, error) || !validRedirectUri(next.redirectUri, error)) {
            return false;
          }
          c = std::move(next);
          return true;
        }
        // Reached when the selected pair left the file between the table's last reload and this
        // change.
        error = "no stored pair has the app key " + pair.appKey;
        return false;
      })) {
    return;
  }
  std::string error;
  reloadKeys(error);
  emit credentialsChanged();
}

void ConfigPage::removeKey() {
  const QString key = selectedKey();
  if (key.isEmpty()) return;
  if (!DialogSeam::question(this, QStringLiteral("确定删除密钥 %1 吗？").arg(key),
                            QStringLiteral("提示"))) {
    return;
  }
  const std::string appKey = key.toStdString();
  if (!changeKeys(this, homeDir_, [&appKey](std::vector<ApiCredential>& pairs, std::string& error) {
        if (removeCredential(pairs, appKey)) return true;
        error = "no stored pair has the app key " + appKey;
        return false;
      })) {
    return;
  }
  std::string error;
  reloadKeys(error);
  emit credentialsChanged();
}

// Needs checkOfferId from the deploy settings. The pair is read fresh from the file rather than
// from the table, which holds only the mask. The worker gets copies of the pair, key, offer and
// deploy settings so it touches no widget, and posts the result back through bridge_.
void ConfigPage::checkKey() {
  const QString key = selectedKey();
  if (key.isEmpty() || checking_) return;
  if (deploy_.checkOfferId.empty()) {
    DialogSeam::message(
        this,
        QStringLiteral("没有用来检查密钥的宝贝编号：请在 options/deploy.ini 中设置 checkOfferId"),
        QStringLiteral("提示"));
    return;
  }
  // The secret goes no further than the signing.
  ApiCredential pair;
  if (!storedPair(key, pair)) return;
  // Assigning to a std::thread that is still joinable terminates the program, so a finished
  // earlier worker is joined first; finishCheck has normally joined it already.
  if (checkThread_.joinable()) checkThread_.join();
  checking_ = true;
  checkKey_->setText(QStringLiteral("正在检查…"));
  checkKey_->setAccessibleName(checkKey_->text());
  updateKeyButtons();
  showKeysResult(QStringLiteral("正在检查密钥 %1 …").arg(key));
  // The result is passed on as an int and turned back into KeyCheckResult in finishCheck.
  checkThread_ = std::thread([this, pair, key, offer = deploy_.checkOfferId, deploy = deploy_] {
    const KeyCheck check = checkCredential(pair, offer, deploy, &checkCancel_);
    const int result = static_cast<int>(check.result);
    const QString message = q(check.message);
    bridge_->postLater([this, key, result, message] { finishCheck(key, result, message); });
  });
}

// Runs on the GUI thread from the posted call; the worker has already posted its last step, so the
// join returns promptly. A result value outside the three cases leaves the text empty.
void ConfigPage::finishCheck(const QString& appKey, int result, const QString& message) {
  if (checkThread_.joinable()) checkThread_.join();
  checking_ = false;
  checkKey_->setText(QStringLiteral("检查密钥"));
  checkKey_->setAccessibleName(checkKey_->text());
  updateKeyButtons();
  QString text;
  switch (static_cast<KeyCheckResult>(result)) {
    case KeyCheckResult::kAccepted:
      text = QStringLiteral("网关接受了密钥 %1").arg(appKey);
      break;
    case KeyCheckResult::kRefused:
      text = QStringLiteral("网关拒绝了密钥 %1：%2").arg(appKey, message);
      break;
    case KeyCheckResult::kNoAnswer:
      text = QStringLiteral("未能检查密钥 %1：%2").arg(appKey, message);
      break;
  }
  showKeysResult(text);
  DialogSeam::message(this, text, QStringLiteral("提示"));
}

}  // namespace tessavo

namespace tessavo {

// Null when no row has this key or its cell widget is not a push button.
QPushButton* ConfigPage::authorizeButton(const QString& appKey) const {
  for (int row = 0; row < keys_->rowCount(); ++row) {
    const QTableWidgetItem* key = keys_->item(row, 0);
    if (key != nullptr && key->text() == appKey) {
      return qobject_cast<QPushButton*>(keys_->cellWidget(row, 3));
    }
  }
  return nullptr;
}

// While an authorization runs only its own row's button is enabled, showing the cancel caption;
// the others are disabled. The accessible name adds a space and the row's key to the caption, so
// each button is told apart.
void ConfigPage::updateAuthorizeButtons() {
  for (int row = 0; row < keys_->rowCount(); ++row) {
    const QTableWidgetItem* item = keys_->item(row, 0);
    auto* button = qobject_cast<QPushButton*>(keys_->cellWidget(row, 3));
    if (item == nullptr || button == nullptr) continue;
    const bool underWay = authorizing_ && item->text() == authKey_;
    button->setText(QString::fromUtf8(underWay ? kCancelAuthorizeCaption : kAuthorizeCaption));
    button->setAccessibleName(button->text() + " " + item->text());
    button->setEnabled(!authorizing_ || underWay);
  }
}

// Reads the pair afresh from the file; `pair` must come in with an empty appKey, and the last
// stored pair with the key wins. A key no longer in the file reloads the table and returns false
// without a message.
bool ConfigPage::storedPair(const QString& appKey, ApiCredential& pair) {
  std::vector<ApiCredential> pairs;
  std::string error;
  if (!loadUserCredentials(homeDir_, pairs, error)) {
    DialogSeam::message(this, QStringLiteral("密钥文件无法读取：") + q(error),
                        QStringLiteral("提示"));
    return false;
  }
  for (const ApiCredential& p : pairs) {
    if (q(p.appKey) == appKey) pair = p;
  }
  if (pair.appKey.empty()) {
    std::string ignored;
    reloadKeys(ignored);
    return false;
  }
  return true;
}

// A click during an authorization cancels it when it is the same key and is ignored otherwise.
// Without a stored callback the browser returns to a loopback listener; with one, PasteDialog
// collects the return and readAuthorizationReturn checks it against `state` before any thread
// starts. The worker then waits for the code when listening, exchanges it for a token, stores the
// grant and posts the result to finishAuthorize.
void ConfigPage::authorizeKey(const QString& appKey) {
  if (authorizing_) {
    if (appKey == authKey_) cancelAuthorization();
    return;
  }
  // The secret goes no further than the token service.
  ApiCredential pair;
  if (!storedPair(appKey, pair)) return;
  const std::string state = newAuthorizationState();
  // The program's own listener takes the browser's return, unless the app was registered with a
  // callback of its own: then the user brings the address back by hand.
  const bool listen = pair.redirectUri.empty();
  std::unique_ptr<LoopbackCallback> loopback;
  std::string redirect = pair.redirectUri;
  if (listen) {
    loopback = std::make_unique<LoopbackCallback>();
    const int port = loopback->start();
    // A port of zero or less means the listener could not start, and the authorization ends before
    // the browser opens.
    if (port <= 0) {
      DialogSeam::message(this, QStringLiteral("授权失败：无法在 127.0.0.1 上接收浏览器的返回"),
                          QStringLiteral("提示"));
      return;
    }
    redirect = loopbackRedirectUri(port);
  }
  const QString address = q(authorizeAddress(deploy_, pair.appKey, redirect, state));
  DialogSeam::openUrl(QUrl(address));
  std::string code;
  if (!listen) {
    PasteDialog dialog(this, appKey, address);
    if (DialogSeam::exec(&dialog) != QDialog::Accepted) return;
    std::string error;
    if (!readAuthorizationReturn(dialog.pasted(), state, code, error)) {
      const QString text = QStringLiteral("密钥 %1 授权失败：%2").arg(appKey, q(error));
      showKeysResult(text);
      DialogSeam::message(this, text, QStringLiteral("提示"));
      return;
    }
  }

  // Joined first because assigning to a joinable std::thread terminates the program.
  if (authThread_.joinable()) authThread_.join();
  authorizing_ = true;
  // Both are reset so a cancel of the previous authorization does not end or mislabel this one.
  authCancelled_ = false;
  authKey_ = appKey;
  authCancel_.reset();
  // The page owns the listener and the worker gets only its raw pointer; finishAuthorize releases
  // it after joining the worker, and the destructor cancels it before joining.
  loopback_ = std::move(loopback);
  updateAuthorizeButtons();
  if (listen) {
    showKeysResult(
        QStringLiteral("正在等待浏览器返回：请在浏览器中登录 1688 并同意授权（密钥 %1）。"
                       "浏览器没有打开时，请把下面的地址复制到浏览器中：")
            .arg(appKey));
    authAddress_->setText(address);
    authAddress_->setCursorPosition(0);
    authAddress_->show();
  } else {
    showKeysResult(QStringLiteral("正在获取授权（密钥 %1）…").arg(appKey));
  }
  authThread_ = std::thread([this, pair, redirect, state, code, home = homeDir_,
                             deploy = deploy_, loopback = loopback_.get()] {
    std::string returned = code;
    std::string why;
    // With the pasted return there is no listener and the code read from the dialog is used as it
    // is.
    bool ok = loopback == nullptr || loopback->wait(state, kAuthorizationWaitMs, returned, why);
    QString text;
    if (ok) {
      const long long now = systemClockMs();
      const TokenResult token =
          requestTokenByCode(deploy, pair, returned, redirect, now, &authCancel_);
      if (!token.ok) {
        ok = false;
        why = token.error;
      } else if (!storeGrant(home, pair.appKey, token.grant, why)) {
        ok = false;
      } else {
        text = q(pair.appKey + "：" + grantStatusText(token.grant, now));
      }
    }
    // On failure the text is the reason given by the wait, the token request or storeGrant.
    if (!ok) text = q(why);
    bridge_->postLater([this, key = q(pair.appKey), ok, text] { finishAuthorize(key, ok, text); });
  });
}

// The flag makes finishAuthorize report a cancellation instead of a failure; the worker still
// finishes and posts its result.
void ConfigPage::cancelAuthorization() {
  authCancelled_ = true;
  authCancel_.cancel();
  if (loopback_) loopback_->cancel();
}

// Joins the worker, drops the listener and hides the address, then reloads the table to show the
// pair's new grant. Success is checked before cancellation, so a grant stored before a late cancel
// still counts as success; a cancellation is only noted in the result label, and any other failure
// also gets a message box.
void ConfigPage::finishAuthorize(const QString& appKey, bool ok, const QString& text) {
  if (authThread_.joinable()) authThread_.join();
  loopback_.reset();
  authorizing_ = false;
  authAddress_->clear();
  authAddress_->hide();
  std::string error;
  reloadKeys(error);  // the pair's new state
  if (ok) {
    showKeysResult(text);
    DialogSeam::message(this, text, QStringLiteral("提示"));
    emit credentialsChanged();
    return;
  }
  if (authCancelled_) {
    showKeysResult(QStringLiteral("已取消密钥 %1 的授权").arg(appKey));
    return;
  }
  const QString failed = QStringLiteral("密钥 %1 授权失败：%2").arg(appKey, text);
  showKeysResult(failed);
  DialogSeam::message(this, failed, QStringLiteral("提示"));
}

}  // namespace tessavo
