#pragma once
// The 配置 page: where the offers come from (with the browser's cookies for the offer pages), the
// user's Open API keys with the interface they call and their authorization, the four generation
// options (three package types) and the price and title rules. The two check boxes act on the
// settings the moment they change; the combo boxes, the radio buttons and the rules only through
// load and "保存配置". The keys are stored the moment they are added, changed, removed or
// authorized, and an imported cookie file the moment it is chosen. A secret or a token is never
// shown: the table masks the secret, the edit field is a password field that starts empty, and
// the authorization shows only its state.
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "settings/DeploySettings.h"
#include "settings/PackageRules.h"
#include "settings/Settings.h"
#include "sources/OfferSourceSetting.h"
#include "sources/OpenPlatform.h"
#include "web/CancelToken.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QTableWidget;
class QVBoxLayout;

namespace tessavo {

class GuiBridge;
class LoopbackCallback;
struct ApiCredential;

// The note in the page's group box, with its line break (CR LF) and its runs of spaces.
inline constexpr const char* kConfigNoteText =
    "说明： 1、生成商机助理数据包时,建议不选下载描述图片,因为现在商助理机暂不           "
    "支持本地图片！\r\n       2、生成的淘宝助理数据包导入淘宝助理后,要补齐属性、销售属性、邮费     "
    "       设置后才能上传。这是因为复制源——阿里巴巴的宝贝数据结构，和淘           宝不同引起。";

// The offer source section and its two choices.
inline constexpr const char* kOfferSourceTitle = "宝贝数据来源";
inline constexpr const char* kOfferSourcePage = "宝贝页面（无需密钥）";
inline constexpr const char* kOfferSourceApi = "开放平台接口";

// Shown when the program has no credential to sign with.
inline constexpr const char* kKeysMissingHint = "请先填写开放平台密钥";
// What the table shows in place of every secret: the same for all, so not even the length shows.
inline constexpr const char* kMaskedSecret = "********";
// The caption of each pair's authorization button, and of the one whose authorization is under way.
inline constexpr const char* kAuthorizeCaption = "授权";
inline constexpr const char* kCancelAuthorizeCaption = "取消授权";
inline constexpr const char* kImportCookiesCaption = "导入浏览器 Cookie…";
// How long the window waits for the browser's return to the loopback listener.
inline constexpr int kAuthorizationWaitMs = 10 * 60 * 1000;

class ConfigPage : public QWidget {
  Q_OBJECT

 public:
  ConfigPage(Settings& settings, std::string homeDir, QWidget* parent = nullptr);
  ~ConfigPage() override;

  // The gateway, proxy and time-out the key check uses, and its offer id (checkOfferId).
  void setDeploy(const DeploySettings& deploy) { deploy_ = deploy; }

  // Reads options.ini into the controls and the settings, and the stored keys into their table.
  // Returns false with a reason when the file exists but could not be read, or holds a rule that
  // does not read (the defaults are shown for what failed).
  bool load(std::string& error);
  // The "保存配置" button: writes the controls to options.ini and says so in a message box. Rules
  // that do not read are named in a message and nothing is saved.
  void save();

  // Reads the stored keys into the table. False with a reason when the file cannot be read.
  bool reloadKeys(std::string& error);
  // The key buttons: a dialog for a new pair, a dialog for the selected pair's new secret, a
  // question before removing it, and a signed offer.get with it on a thread of its own.
  void addKey();
  void editKey();
  void removeKey();
  void checkKey();
  bool checkingKey() const { return checking_; }
  // The pair's "授权" button: the authorize page in the browser, the code from the loopback
  // listener (or from the address the user pastes, for an app with a callback of its own), then
  // the token, stored with the pair. The wait and the token service run on a thread of their
  // own. Pressed again while under way, it cancels.
  void authorizeKey(const QString& appKey);
  bool authorizing() const { return authorizing_; }
  // The "导入浏览器 Cookie…" button: a file chooser, the file read to count its cookies, then the
  // setting saved. A file that does not read, or holds none of the site's cookies, is named in a
  // message and the setting stays as it was.
  void importCookies();
  // The hint over the keys table, for a program that has nothing to sign with.
  void setKeysHintVisible(bool visible);

  // The replacement list's buttons.
  void addReplacement();
  void removeReplacement();
  void moveReplacement(int step);  // -1 up, +1 down

  QCheckBox* downloadBox() const { return download_; }
  QCheckBox* taobaoOnlyBox() const { return taobaoOnly_; }
  QComboBox* failureCombo() const { return failure_; }
  QRadioButton* alizhuliRadio() const { return alizhuli_; }
  QRadioButton* taobaoRadio() const { return taobao_; }
  QRadioButton* pageSourceRadio() const { return pageSource_; }
  QRadioButton* apiSourceRadio() const { return apiSource_; }
  // The source the radio buttons show (saved or not).
  OfferSourceKind offerSource() const;
  QRadioButton* assistantRadio() const { return assistant_; }
  QPushButton* saveButton() const { return save_; }
  QLabel* noteLabel() const { return note_; }
  QScrollArea* scrollArea() const { return scroll_; }

  QLabel* keysHint() const { return keysHint_; }
  QTableWidget* keysTable() const { return keys_; }
  QPushButton* addKeyButton() const { return addKey_; }
  QPushButton* editKeyButton() const { return editKey_; }
  QPushButton* removeKeyButton() const { return removeKey_; }
  QPushButton* checkKeyButton() const { return checkKey_; }
  QLabel* keyCheckLabel() const { return checkResult_; }
  QComboBox* openApiCombo() const { return openApi_; }
  // The interface the combo box shows (saved or not).
  OpenApi openApi() const;
  // The pair's "授权" button; null when the table has no such pair.
  QPushButton* authorizeButton(const QString& appKey) const;
  // The authorize page's address while an authorization waits for the browser (to copy it into
  // a browser by hand).
  QLineEdit* authorizeAddressEdit() const { return authAddress_; }
  QPushButton* cookieButton() const { return cookie_; }
  QLabel* cookieLabel() const { return cookieResult_; }

  QLineEdit* priceFactorEdit() const { return factor_; }
  QLineEdit* priceAddendEdit() const { return addend_; }
  QLineEdit* titlePrefixEdit() const { return prefix_; }
  QLineEdit* titleSuffixEdit() const { return suffix_; }
  QTableWidget* replacementsTable() const { return replacements_; }
  QPushButton* addReplacementButton() const { return addReplacement_; }
  QPushButton* removeReplacementButton() const { return removeReplacement_; }
  QPushButton* moveUpButton() const { return moveUp_; }
  QPushButton* moveDownButton() const { return moveDown_; }
  QCheckBox* titleCutBox() const { return titleCut_; }

 signals:
  // The stored keys were added to, changed or removed.
  void credentialsChanged();
  // "保存配置" stored another offer source than the page showed before.
  void offerSourceChanged();
  // An imported cookie file was saved as the deployment's cookieFile.
  void cookieFileChanged(const QString& path);

 private:
  void buildSourceSection(QWidget* parent, QVBoxLayout* column);
  void buildKeysSection(QWidget* parent, QVBoxLayout* column);
  // Writes the offer source when it is stored already or the user changed it; false after
  // telling the user why it could not be written.
  bool saveSource();
  // The same for the interface of the combo box.
  bool saveOpenApi();
  void showCookieFile(const QString& path, int count);
  // The stored pair of `appKey`, read from the key file here (its secret goes no further than the
  // caller's request). False when there is none: a file that does not read has been told to the
  // user, and a pair gone meanwhile has left the table.
  bool storedPair(const QString& appKey, ApiCredential& pair);
  void buildRulesSection(QWidget* parent, QVBoxLayout* column);
  void showPage(const SettingsPage& page);
  void showRules(const PackageRules& rules);
  // The rules as the controls hold them; false with a message naming the field.
  bool currentRules(PackageRules& rules, std::string& error) const;
  SettingsPage current() const;
  QString selectedKey() const;
  void updateKeyButtons();
  void showKeysResult(const QString& text);
  void finishCheck(const QString& appKey, int result, const QString& message);
  void cancelAuthorization();
  void finishAuthorize(const QString& appKey, bool ok, const QString& text);
  void updateAuthorizeButtons();

  Settings& settings_;
  std::string homeDir_;
  DeploySettings deploy_;
  // The rules were on, or did not read, when the page was loaded: saving must write them even
  // when they are all off now. Otherwise an options.ini that never had rules stays as it was.
  bool rulesStored_ = false;

  QScrollArea* scroll_ = nullptr;
  QCheckBox* download_ = nullptr;
  QCheckBox* taobaoOnly_ = nullptr;
  QComboBox* failure_ = nullptr;
  QRadioButton* alizhuli_ = nullptr;
  QRadioButton* taobao_ = nullptr;
  QRadioButton* pageSource_ = nullptr;
  QRadioButton* apiSource_ = nullptr;
  // The source load showed, and whether options.ini holds it: a source the user never chose is
  // not written, so it can still follow the keys they store later.
  OfferSourceKind shownSource_ = OfferSourceKind::kPage;
  bool sourceStored_ = false;
  QPushButton* cookie_ = nullptr;
  QLabel* cookieResult_ = nullptr;
  QRadioButton* assistant_ = nullptr;
  QPushButton* save_ = nullptr;
  QLabel* note_ = nullptr;

  QLabel* keysHint_ = nullptr;
  QTableWidget* keys_ = nullptr;
  QPushButton* addKey_ = nullptr;
  QPushButton* editKey_ = nullptr;
  QPushButton* removeKey_ = nullptr;
  QPushButton* checkKey_ = nullptr;
  QLabel* checkResult_ = nullptr;
  QComboBox* openApi_ = nullptr;
  // As for the source: an interface the user never chose is not written, so it can still follow
  // the deployment.
  OpenApi shownApi_ = OpenApi::kOfferGet;
  bool apiStored_ = false;
  QLineEdit* authAddress_ = nullptr;

  QLineEdit* factor_ = nullptr;
  QLineEdit* addend_ = nullptr;
  QLineEdit* prefix_ = nullptr;
  QLineEdit* suffix_ = nullptr;
  QTableWidget* replacements_ = nullptr;
  QPushButton* addReplacement_ = nullptr;
  QPushButton* removeReplacement_ = nullptr;
  QPushButton* moveUp_ = nullptr;
  QPushButton* moveDown_ = nullptr;
  QCheckBox* titleCut_ = nullptr;

  // The key check: one at a time, on its own thread; its answer comes back through the bridge.
  GuiBridge* bridge_ = nullptr;
  CancelToken checkCancel_;
  std::thread checkThread_;
  bool checking_ = false;

  // The authorization: one at a time, on its own thread, back through the bridge.
  CancelToken authCancel_;
  std::unique_ptr<LoopbackCallback> loopback_;
  std::thread authThread_;
  bool authorizing_ = false;
  bool authCancelled_ = false;
  QString authKey_;
};

}  // namespace tessavo
