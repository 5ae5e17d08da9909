#pragma once
// The main window "Tessavo V2.06": the NavBar, the hint strip, the four pages (开始, 采集, 配置,
// 帮助) and the status bar. It owns the core objects of a session (the item list, the settings,
// the discovery and the generation run) and is their front end; the rules live in the core.
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "discovery/SourceDiscovery.h"
#include "itemlist/ItemList.h"
#include "itemlist/QueueFile.h"
#include "openapi/CredentialPool.h"
#include "package/GenerationRun.h"
#include "package/RunFrontEnd.h"
#include "settings/DeploySettings.h"
#include "settings/Settings.h"

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTableView;
class QTabWidget;

namespace tessavo {

class CompletionWindow;
class ConfigPage;
class GuiBridge;
class ItemListModel;
class NavBar;
class PageView;
class ThrottledCall;

inline constexpr const char* kWindowCaption = "Tessavo V2.06";
inline constexpr const char* kVersionText = "版本号：V2.06";
inline constexpr int kLogLineLimit = 100000;
inline constexpr const char* kOverwriteQuestion = "数据包文件已存在，是否覆盖？";
inline constexpr const char* kSpreadsheetFailed = "表格文件写入失败：";
inline constexpr const char* kSpreadsheetName = "temp.xls";
// A run through today's Open Platform without a pair authorized for it.
inline constexpr const char* kNoAuthorizedKeyMessage =
    "没有可用的已授权开放平台密钥：请在“配置”页的“开放平台密钥”中为密钥点“授权”，"
    "在浏览器中同意授权后再生成数据包";
// The text of the 开始 page.
extern const char* const kStartPageText;

struct MainWindowOptions {
  std::string homeDir;   // the program folder: options/, temp.xls
  std::string cacheDir;  // where temp.xls goes instead, when set
  DeploySettings deploy;
  // How generation reaches the network; the deployment's real services when empty.
  std::optional<RunServices> services;
  DiscoveryOptions discovery;
  // Ends the program with an exit code; QCoreApplication::exit when empty.
  std::function<void(int)> exit;
  // A queue file at least this long is read on a thread of its own after the window shows, so a
  // long list left from last time does not hold the window back; a shorter one is read at once.
  std::uintmax_t queueReadInBackgroundFrom = 256 * 1024;
};

// The address box "编辑框1": reports a mouse press and the loss of focus, where the prompts of
// the collection modes come and go.
class AddressBox : public QLineEdit {
  Q_OBJECT
 public:
  using QLineEdit::QLineEdit;
 signals:
  void pressed();
  void focusLost();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
};

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  MainWindow(MainWindowOptions options, const CredentialPool& pool, QWidget* parent = nullptr);
  ~MainWindow() override;

  // Start-up: the output path box and the settings page.
  void setOutputPath(const QString& path);
  bool loadSettings(std::string& error);
  // Start-up with nothing to sign with: the 配置 page, with the hint to fill in the keys.
  void askForKeys();
  // Rebuilds the credential pool from the user's stored keys (when the deployment names no
  // credential service). During a run the pool stays as it is until the next start.
  void reloadCredentials();
  const CredentialPool& credentialPool() const { return pool_; }
  // The deployment settings the next run takes (the 配置 page may change the cookie file).
  const DeploySettings& deploySettings() const { return options_.deploy; }

  // What the controls do (the event map); public so that tests and the keyboard reach them.
  void activateNavItem(int n);  // the NavBar's click actions, items 1-7
  void addToList();
  void changeOutputPath();
  void startRun();
  void pauseOrContinue();
  void stopRun();
  void showCompletionWindow();
  void fillSampleAddress();
  void requestExit();
  // A second start on this program folder asked for the window: shown, raised and activated,
  // also when it was hidden to the tray or minimised.
  void bringToFront();
  // "列表菜单" at a global position.
  void showListMenu(const QPoint& globalPos);
  void openItemAddress();
  void copyItemAddress();
  void copyItemTitle();
  void showListAsSpreadsheet();

  // The prompt that stands in the empty address box for a mode; empty for no mode.
  static QString promptFor(const QString& mode);

  // Brings the list view and the log up to date with what other threads reported (tests).
  void settle();

  ItemList& itemList() { return list_; }
  // The list kept in queue.txt of the program folder; null without a program folder.
  QueueFile* queueFile() const { return queue_.get(); }
  // The list left from last time is still being read (see queueReadInBackgroundFrom).
  bool queueRestorePending() const { return restorePending_; }
  // True while the press of "添加到列表" reads its first page (on a thread of its own).
  bool pressRunning() const { return pressing_; }
  // True while a press or the list-page readers it started may still add rows.
  bool readersRunning() const {
    return pressing_ || (discovery_ && discovery_->readersRunning());
  }
  Settings& settings() { return settings_; }
  GenerationRun& run() { return *run_; }
  GuiBridge& bridge() { return *bridge_; }
  QString collectMode() const;
  const RunControlStates& runControls() const { return runStates_; }

  NavBar* navBar() const { return navBar_; }
  QTabWidget* pages() const { return pages_; }
  QLabel* bannerLabel() const { return banner_; }
  QString bannerName() const { return bannerName_; }
  QLabel* hintLabel() const { return hint_; }
  QLabel* addressLabel() const { return addressLabel_; }
  AddressBox* addressBox() const { return address_; }
  QLineEdit* outputBox() const { return output_; }
  QTableView* listView() const { return listView_; }
  ItemListModel* listModel() const { return model_; }
  QLabel* countLabel() const { return count_; }
  QPlainTextEdit* logView() const { return log_; }
  QPlainTextEdit* startText() const { return startText_; }
  ConfigPage* configPage() const { return config_; }
  CompletionWindow* completionWindow() const { return completion_; }
  QPushButton* button(const QString& caption) const;
  QPushButton* completionTrigger() const { return completionTrigger_; }
  QPushButton* sampleButton() const { return sampleButton_; }
  QProgressBar* runProgress() const { return progress_; }
  QLabel* timeLeftLabel() const { return timeLeft_; }
  PageView* newsView() const { return news_; }
  PageView* helpView() const { return help_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class FrontEnd;
  friend class FrontEnd;

  QWidget* buildStartPage();
  QWidget* buildCollectPage();
  void applyListChanges();
  void pushSelectionToList();
  void appendLogLines(const QStringList& lines);
  void applyRunControls(const RunControlStates& states);
  void showProgress(int done, int total);
  // "列表菜单" under the list's current row (or at the top of the list): the menu key's place.
  void showListMenuAtCurrentRow();
  void setBanner(const QString& name);
  void shutDown();
  void restoreQueue();
  // The rows read from the queue file go into the list (before any added meanwhile), and the
  // queue file starts saving.
  void finishQueueRestore(QueueRestore restored);
  // The press thread has ended: its controls come back.
  void finishPress();
  // Ends the discovery: the press's request and the readers' transfers are aborted, the press
  // thread and the readers joined.
  void endDiscovery();

  MainWindowOptions options_;
  // The window's own copy: the keys page may replace it between runs.
  CredentialPool pool_;
  bool credentialsPending_ = false;
  std::unique_ptr<GuiBridge> bridge_;
  ItemList list_;
  Settings settings_;
  std::unique_ptr<FrontEnd> frontEnd_;
  std::unique_ptr<QueueFile> queue_;
  // Reads a long queue file; the list's controls stay off until its rows are in.
  std::thread restoring_;
  bool restorePending_ = false;
  // Children of the bridge: the GUI-thread updates that reports from other threads ask for.
  ThrottledCall* listUpdate_ = nullptr;
  ThrottledCall* countUpdate_ = nullptr;
  ThrottledCall* progressUpdate_ = nullptr;
  std::unique_ptr<GenerationRun> run_;
  std::unique_ptr<SourceDiscovery> discovery_;
  // The press of "添加到列表" runs here; while it runs the GUI thread leaves discovery_ alone.
  std::thread press_;
  // The collection mode the NavBar chose; handed to the discovery at each press.
  QString collectMode_;

  RunControlStates runStates_;
  RunSummary lastSummary_;
  std::chrono::steady_clock::time_point runStarted_;
  bool pushingSelection_ = false;
  bool pullingSelection_ = false;
  bool applyingList_ = false;
  bool pressing_ = false;
  bool exiting_ = false;
  // The platform turned the menu key into a context menu event already; its key press follows.
  bool menuKeyAnswered_ = false;
  QString bannerName_;

  NavBar* navBar_ = nullptr;
  QLabel* banner_ = nullptr;
  QLabel* hint_ = nullptr;
  QTabWidget* pages_ = nullptr;
  QPlainTextEdit* startText_ = nullptr;
  PageView* news_ = nullptr;
  PageView* help_ = nullptr;
  QLabel* addressLabel_ = nullptr;
  AddressBox* address_ = nullptr;
  QLineEdit* output_ = nullptr;
  QTableView* listView_ = nullptr;
  ItemListModel* model_ = nullptr;
  QLabel* count_ = nullptr;
  QPlainTextEdit* log_ = nullptr;
  ConfigPage* config_ = nullptr;
  QPushButton* add_ = nullptr;
  QPushButton* change_ = nullptr;
  QPushButton* delete_ = nullptr;
  QPushButton* clear_ = nullptr;
  QPushButton* import_ = nullptr;
  QPushButton* export_ = nullptr;
  QPushButton* start_ = nullptr;
  QPushButton* pause_ = nullptr;
  QPushButton* stop_ = nullptr;
  QPushButton* completionTrigger_ = nullptr;
  QPushButton* sampleButton_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* timeLeft_ = nullptr;
  CompletionWindow* completion_ = nullptr;
};

}  // namespace tessavo
