#include "ui/MainWindow.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <utility>

#include "itemlist/ListFile.h"
#include "openapi/CredentialPool.h"
#include "openapi/UserCredentials.h"
#include "package/PackageWriter.h"
#include "settings/PackageRules.h"
#include "sources/OfferSourceSetting.h"
#include "sources/OpenPlatformSource.h"
#include "sources/PageOfferSource.h"
#include "text/Text.h"
#include "ui/CompletionWindow.h"
#include "ui/ConfigPage.h"
#include "ui/DialogSeam.h"
#include "ui/ExitConfirmDialog.h"
#include "ui/GuiBridge.h"
#include "ui/ItemListModel.h"
#include "ui/ListSpreadsheet.h"
#include "ui/NavBar.h"
#include "ui/PageView.h"
#include "ui/ThrottledCall.h"
#include "ui/UiResources.h"
#include "ui/WheelGuard.h"

namespace tessavo {

const char* const kStartPageText =
    "1、Tessavo能批量复制(备份)阿里巴巴网站宝贝，让广大店主快速开店，每秒钟复制1-"
    "5个宝贝，快速稳定，让您把更多的时间放在如何发展店铺上。\r\n\r\n2、阿里巴巴宝贝复制，操作简便："
    "地址栏中输入被下载宝贝或店铺或分类的地址，点击“添加到列表”，再点击“生成数据包”便可下载完整宝贝"
    "信息,"
    "支持将图片下载到本地电脑。具体使用帮助请点软件开始页右边链接或点软件上方菜单中的帮助。\r\n\r\n"
    "3、使用协议：一旦使用本软件产品，即表示同意接受协议，包括：复制下来的宝贝仅能用于研究学习之用"
    "，不得存在侵权行为，需遵守阿里、淘宝网相关规定等，具体使用协议见使用帮助。";

namespace {

const char* const kModeSingle = "单品";
const char* const kModeList = "列表";
const char* const kModeShop = "店铺";

QString q(const std::string& text) { return QString::fromStdString(text); }

// A label's text, also as its accessible name: screen readers read the name, and a fixed name
// would hide what the label says now.
void showText(QLabel* label, const QString& text) {
  label->setText(text);
  label->setAccessibleName(text);
}

// The hint strip: the banner picture as drawn, and as wide as the window. Its right end, a
// plain strip of colour, is drawn on to the right edge; the tab with the page name at its left
// keeps its shape.
class BannerStrip : public QLabel {
 public:
  using QLabel::QLabel;
  void setPicture(const QPixmap& picture) {
    picture_ = picture;
    compose();
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    compose();
  }

 private:
  void compose() {
    if (picture_.isNull()) {
      setPixmap(picture_);
      return;
    }
    const int w = std::max(width(), picture_.width());
    QPixmap strip(w, picture_.height());
    strip.fill(Qt::transparent);
    QPainter painter(&strip);
    painter.drawPixmap(0, 0, picture_);
    if (w > picture_.width()) {
      const QRect lastColumn(picture_.width() - 1, 0, 1, picture_.height());
      painter.drawPixmap(QRect(picture_.width(), 0, w - picture_.width(), picture_.height()),
                         picture_, lastColumn);
    }
    painter.end();
    setPixmap(strip);
  }

  QPixmap picture_;
};

bool isWebAddress(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
         !url.host().isEmpty();
}

}  // namespace

void AddressBox::mousePressEvent(QMouseEvent* event) {
  emit pressed();
  QLineEdit::mousePressEvent(event);
}

void AddressBox::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  emit focusLost();
}

// The window's side of the core's front-end interfaces. Its calls come from the GUI thread and
// from discovery readers and generation workers alike; everything that touches a widget goes
// through the bridge.
class MainWindow::FrontEnd : public ItemListFrontEnd, public RunFrontEnd {
 public:
  explicit FrontEnd(MainWindow& window) : w_(window) {}

  // ItemListFrontEnd
  // What the user does shows at once; what workers and readers report shows at most once per
  // ThrottledCall interval, however fast they report.
  void rowsChanged(const ItemListChange& change) override {
    if (w_.queue_ && change.kind != ItemListChange::kSelection) w_.queue_->changed();
    w_.model_->queueChange(change);
    if (w_.bridge_->onGuiThread()) {
      w_.listUpdate_->runNow();
    } else {
      w_.listUpdate_->request();
    }
  }
  void setCountLabel(const std::string& text) override {
    {
      std::lock_guard lock(countLock_);
      countText_ = q(text);
    }
    if (w_.bridge_->onGuiThread()) {
      w_.countUpdate_->runNow();
    } else {
      w_.countUpdate_->request();
    }
  }
  // GUI thread: the latest count label text.
  QString countText() {
    std::lock_guard lock(countLock_);
    return countText_;
  }
  bool chooseListFile(bool forSaving, std::string& path) override {
    const QString filter = QStringLiteral("宝贝列表文件(*.txt)");
    // List files live with the program's other files, whatever folder it was started from.
    const QString folder = q(w_.options_.homeDir);
    const QString chosen = forSaving
                               ? DialogSeam::saveFileName(&w_, filter, QStringLiteral("txt"), folder)
                               : DialogSeam::openFileName(&w_, filter, folder);
    if (chosen.isEmpty()) return false;
    path = chosen.toStdString();
    return true;
  }

  // Both interfaces: a message box. Shown from the event loop, never inside the core call that
  // asked for it.
  void showMessage(const std::string& text, const std::string& caption) override {
    const QString t = q(text), c = q(caption);
    w_.bridge_->postLater([this, t, c] { DialogSeam::message(&w_, t, c); });
  }

  // RunFrontEnd
  void appendLog(const std::string& text) override { w_.bridge_->appendLog(text); }
  void setRunControls(const RunControlStates& states) override {
    w_.bridge_->post([this, states] { w_.applyRunControls(states); });
  }
  void setPauseCaption(const std::string& caption) override {
    const QString c = q(caption);
    w_.bridge_->post([this, c] {
      w_.pause_->setText(c);
      w_.pause_->setAccessibleName(c);
    });
  }
  void itemDone(int done, int total) override {
    // Five workers may finish items faster than the window repaints: keep the latest figures.
    done_.store(done);
    total_.store(total);
    w_.progressUpdate_->request();
  }
  void resetProgress(int total) {
    done_.store(0);
    total_.store(total);
  }
  void showLatestProgress() { w_.showProgress(done_.load(), total_.load()); }
  // The run has paused itself: the user passes the check in a browser (or imports its cookies)
  // and presses "继续", or stops the run.
  void verificationRequired(const std::string& guidance) override {
    showMessage(guidance, kRunMessageCaption);
  }
  void showCompletion(const RunSummary& summary) override {
    w_.bridge_->post([this, summary] {
      w_.lastSummary_ = summary;
      w_.completion_->showSummary(summary);
    });
  }

 private:
  MainWindow& w_;
  std::atomic<int> done_{0};
  std::atomic<int> total_{0};
  std::mutex countLock_;
  QString countText_ = QStringLiteral("0");
};

MainWindow::MainWindow(MainWindowOptions options, const CredentialPool& pool, QWidget* parent)
    : QMainWindow(parent), options_(std::move(options)), pool_(pool) {
  initUiResources();
  setWindowTitle(QString::fromUtf8(kWindowCaption));
  setAccessibleName(windowTitle());
  setWindowIcon(QIcon(QStringLiteral(":/pictures/app_icon.png")));
  bridge_ = std::make_unique<GuiBridge>();
  frontEnd_ = std::make_unique<FrontEnd>(*this);
  listUpdate_ = new ThrottledCall(*bridge_, [this] { applyListChanges(); });
  countUpdate_ =
      new ThrottledCall(*bridge_, [this] { showText(count_, frontEnd_->countText()); });
  progressUpdate_ = new ThrottledCall(*bridge_, [this] { frontEnd_->showLatestProgress(); });

  auto* central = new QWidget(this);
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  navBar_ = new NavBar(central);
  navBar_->addStandardItems();
  navBar_->setAccessibleName(QStringLiteral("导航栏"));
  column->addWidget(navBar_);
  auto* navLine = new QFrame(central);
  navLine->setFrameShape(QFrame::HLine);
  navLine->setFrameShadow(QFrame::Sunken);
  column->addWidget(navLine);

  // The hint strip: the banner of the chosen item with its hint text on it.
  banner_ = new BannerStrip(central);
  banner_->setFixedHeight(38);
  banner_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  banner_->setAccessibleName(QStringLiteral("页面标题"));
  auto* bannerLayout = new QHBoxLayout(banner_);
  bannerLayout->setContentsMargins(135, 0, 8, 0);
  hint_ = new QLabel(banner_);
  hint_->setStyleSheet(QStringLiteral("color: white;"));
  // A long hint must not widen the window; the whole text stays its tooltip and its name.
  hint_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  bannerLayout->addWidget(hint_);
  column->addWidget(banner_);

  pages_ = new QTabWidget(central);
  pages_->setAccessibleName(QStringLiteral("高级选择夹1"));
  // The NavBar switches the pages; the page control's own tabs would be a second way that
  // bypasses the NavBar's modes and banners.
  pages_->tabBar()->hide();
  // Nor may Tab stop on them: the hidden tab bar, as the focus proxy of the page control, would
  // take the focus and keep it there.
  pages_->setFocusPolicy(Qt::NoFocus);
  pages_->tabBar()->setFocusPolicy(Qt::NoFocus);
  pages_->addTab(buildStartPage(), QStringLiteral("开始"));
  pages_->addTab(buildCollectPage(), QStringLiteral("采集"));
  config_ = new ConfigPage(settings_, options_.homeDir, pages_);
  config_->setDeploy(options_.deploy);
  pages_->addTab(config_, QStringLiteral("配置"));
  help_ = new PageView(options_.deploy, pages_);
  help_->setAccessibleName(QStringLiteral("帮助"));
  help_->setHome(q(options_.deploy.helpPage), QStringLiteral(":/pages/help.html"));
  pages_->addTab(help_, QStringLiteral("帮助"));
  // The pages take whatever height the window has beyond the bar and the strip.
  column->addWidget(pages_, 1);
  setCentralWidget(central);

  auto* version = new QLabel(QString::fromUtf8(kVersionText), this);
  version->setAccessibleName(version->text());
  statusBar()->addWidget(version);
  progress_ = new QProgressBar(this);
  progress_->setFormat(QStringLiteral("%v/%m"));
  progress_->setAccessibleName(QStringLiteral("生成进度"));
  progress_->setMaximumWidth(220);
  timeLeft_ = new QLabel(this);
  timeLeft_->setAccessibleName(QStringLiteral("剩余时间"));
  statusBar()->addPermanentWidget(progress_);
  statusBar()->addPermanentWidget(timeLeft_);
  progress_->hide();
  timeLeft_->hide();

  completion_ = new CompletionWindow(this);
  completion_->setWindowFlag(Qt::Window);

  list_.setFrontEnd(frontEnd_.get());
  restoreQueue();
  run_ = std::make_unique<GenerationRun>(
      list_, pool_, settings_, *frontEnd_,
      options_.services ? *options_.services : defaultRunServices(options_.deploy));
  discovery_ =
      std::make_unique<SourceDiscovery>(options_.deploy, list_, *bridge_, options_.discovery);

  connect(bridge_.get(), &GuiBridge::logLines, this, &MainWindow::appendLogLines);
  connect(navBar_, &NavBar::itemActivated, this, &MainWindow::activateNavItem);
  connect(config_, &ConfigPage::credentialsChanged, this, &MainWindow::reloadCredentials);
  // A user who turns to the Open API signs with the keys stored so far.
  connect(config_, &ConfigPage::offerSourceChanged, this, &MainWindow::reloadCredentials);
  // The next run's offer pages go out with the cookies just imported.
  connect(config_, &ConfigPage::cookieFileChanged, this,
          [this](const QString& path) { options_.deploy.cookieFile = path.toStdString(); });

  setBanner(QStringLiteral("start"));
  applyRunControls(RunControlStates::idle());
  takeWheelOnlyWhenFocused(this);
  resize(740, 625);
}

MainWindow::~MainWindow() {
  // The reader of the queue file uses the queue file: it ends first. Its rows are not wanted any
  // more, and the file was never written over while they were being read.
  if (restoring_.joinable()) restoring_.join();
  // Workers report into this window: end them before any of it goes.
  endDiscovery();
  run_.reset();
  // Writes what is still pending.
  queue_.reset();
  list_.setFrontEnd(nullptr);
  listView_->setModel(nullptr);
}

QWidget* MainWindow::buildStartPage() {
  auto* page = new QWidget;
  auto* row = new QHBoxLayout(page);
  auto* left = new QVBoxLayout;
  startText_ = new QPlainTextEdit(page);
  startText_->setReadOnly(true);
  startText_->setPlainText(
      QString::fromUtf8(kStartPageText).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  startText_->setAccessibleName(QStringLiteral("开始"));
  left->addWidget(startText_);
  auto* contact = new QToolButton(page);
  contact->setIcon(QIcon(QStringLiteral(":/pictures/contact.png")));
  contact->setIconSize(QSize(90, 22));
  contact->setAutoRaise(true);
  // Named as the picture reads.
  contact->setAccessibleName(QStringLiteral("联系我们"));
  contact->setToolTip(contact->accessibleName());
  connect(contact, &QToolButton::clicked, this, [this] {
    const QUrl url(q(options_.deploy.contactPage));
    if (isWebAddress(url)) DialogSeam::openUrl(url);
  });
  left->addWidget(contact, 0, Qt::AlignLeft);
  row->addLayout(left, 1);
  news_ = new PageView(options_.deploy, page);
  news_->setAccessibleName(QStringLiteral("新闻"));
  news_->setHome(q(options_.deploy.newsPage), QStringLiteral(":/pages/news.html"));
  row->addWidget(news_, 1);
  return page;
}

QWidget* MainWindow::buildCollectPage() {
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(6, 6, 6, 6);

  auto* grid = new QGridLayout;
  addressLabel_ = new QLabel(QStringLiteral("商品地址："), page);
  address_ = new AddressBox(QStringLiteral("请输入宝贝地址"), page);
  address_->setAccessibleName(QStringLiteral("商品地址"));
  addressLabel_->setBuddy(address_);
  add_ = new QPushButton(QStringLiteral("添加到列表"), page);
  grid->addWidget(addressLabel_, 0, 0);
  grid->addWidget(address_, 0, 1);
  grid->addWidget(add_, 0, 2);
  auto* outputLabel = new QLabel(QStringLiteral("保存路径："), page);
  output_ = new QLineEdit(page);
  output_->setAccessibleName(QStringLiteral("保存路径"));
  outputLabel->setBuddy(output_);
  change_ = new QPushButton(QStringLiteral("更改"), page);
  grid->addWidget(outputLabel, 1, 0);
  grid->addWidget(output_, 1, 1);
  grid->addWidget(change_, 1, 2);
  column->addLayout(grid);

  auto* listRow = new QHBoxLayout;
  listView_ = new QTableView(page);
  listView_->setAccessibleName(QStringLiteral("宝贝列表"));
  model_ = new ItemListModel(list_, this);
  listView_->setModel(model_);
  listView_->setSelectionBehavior(QAbstractItemView::SelectRows);
  listView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  listView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  listView_->setContextMenuPolicy(Qt::CustomContextMenu);
  listView_->installEventFilter(this);
  listView_->verticalHeader()->hide();
  listView_->horizontalHeader()->setAccessibleName(QStringLiteral("宝贝列表列标题"));
  listView_->verticalHeader()->setDefaultSectionSize(20);
  // The title takes the width the window gains; price, address and id keep theirs.
  listView_->horizontalHeader()->setStretchLastSection(false);
  listView_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  listView_->horizontalHeader()->setMinimumSectionSize(40);
  listView_->setColumnWidth(1, 60);
  listView_->setColumnWidth(2, 160);
  listView_->setColumnWidth(3, 110);
  listView_->setWordWrap(false);
  // Tab leaves the list for the buttons beside it; the arrows move within it.
  listView_->setTabKeyNavigation(false);
  listView_->setMinimumHeight(60);
  listRow->addWidget(listView_, 1);

  // The buttons beside the list scroll when the window is too low for all of them, so that the
  // list and the log keep their room.
  auto* sideScroll = new QScrollArea(page);
  sideScroll->setFrameShape(QFrame::NoFrame);
  sideScroll->setWidgetResizable(true);
  sideScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  sideScroll->setFocusPolicy(Qt::NoFocus);
  auto* sidePanel = new QWidget(sideScroll);
  auto* side = new QVBoxLayout(sidePanel);
  side->setContentsMargins(0, 0, 0, 0);
  auto* countRow = new QHBoxLayout;
  auto* countCaption = new QLabel(QStringLiteral("宝贝数："), sidePanel);
  count_ = new QLabel(sidePanel);
  showText(count_, QStringLiteral("0"));
  countRow->addWidget(countCaption);
  countRow->addWidget(count_, 1);
  side->addLayout(countRow);
  delete_ = new QPushButton(QStringLiteral("删除"), sidePanel);
  clear_ = new QPushButton(QStringLiteral("清空"), sidePanel);
  import_ = new QPushButton(QStringLiteral("导入列表"), sidePanel);
  export_ = new QPushButton(QStringLiteral("导出列表"), sidePanel);
  for (QPushButton* b : {delete_, clear_, import_, export_}) side->addWidget(b);
  auto* line = new QFrame(sidePanel);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  side->addWidget(line);
  start_ = new QPushButton(QStringLiteral("生成数据包"), sidePanel);
  pause_ = new QPushButton(QStringLiteral("暂停"), sidePanel);
  stop_ = new QPushButton(QStringLiteral("停止"), sidePanel);
  for (QPushButton* b : {start_, pause_, stop_}) side->addWidget(b);
  // The two caption-less buttons are shortcuts for the mouse: what they do is in their tooltips,
  // and Tab passes them by (the completion window and the sample address have other ways in).
  completionTrigger_ = new QPushButton(sidePanel);
  completionTrigger_->setFixedSize(12, 12);
  completionTrigger_->setAccessibleName(QStringLiteral("复制完成"));
  completionTrigger_->setToolTip(QStringLiteral("打开“复制完成！”窗口，查看上次生成的结果"));
  completionTrigger_->setFocusPolicy(Qt::NoFocus);
  side->addWidget(completionTrigger_);
  side->addStretch();
  sideScroll->setWidget(sidePanel);
  // The column shows the page behind it, as the buttons did before they could scroll.
  sideScroll->viewport()->setAutoFillBackground(false);
  sidePanel->setAutoFillBackground(false);
  sideScroll->setMinimumWidth(sidePanel->sizeHint().width() +
                              sideScroll->verticalScrollBar()->sizeHint().width());
  sideScroll->setMinimumHeight(60);
  listRow->addWidget(sideScroll);
  sampleButton_ = new QPushButton(page);
  sampleButton_->setFixedWidth(10);
  sampleButton_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  sampleButton_->setAccessibleName(QStringLiteral("示例店铺地址"));
  sampleButton_->setToolTip(QStringLiteral("在地址框中填入示例店铺地址"));
  sampleButton_->setFocusPolicy(Qt::NoFocus);
  listRow->addWidget(sampleButton_);
  column->addLayout(listRow, 3);

  auto* logTabs = new QTabWidget(page);
  log_ = new QPlainTextEdit(logTabs);
  log_->setReadOnly(true);
  log_->setMaximumBlockCount(kLogLineLimit);  // the oldest lines go first
  log_->setAccessibleName(QStringLiteral("操作记录"));
  log_->setLineWrapMode(QPlainTextEdit::NoWrap);
  logTabs->addTab(log_, QStringLiteral("操作记录"));
  // One tab: nothing to switch to, so no stop for Tab.
  logTabs->setFocusPolicy(Qt::NoFocus);
  logTabs->tabBar()->setFocusPolicy(Qt::NoFocus);
  // However low the window, a few lines of the log stay in sight.
  log_->setMinimumHeight(3 * log_->fontMetrics().lineSpacing() + 12);
  column->addWidget(logTabs, 2);

  for (QPushButton* b : {add_, change_, delete_, clear_, import_, export_, start_, pause_, stop_})
    b->setAccessibleName(b->text());

  connect(address_, &AddressBox::pressed, this, [this] {
    const QString text = address_->text();
    for (const char* mode : {kModeSingle, kModeList, kModeShop}) {
      if (text == promptFor(QString::fromUtf8(mode))) {
        address_->clear();
        break;
      }
    }
  });
  connect(address_, &AddressBox::focusLost, this, [this] {
    if (address_->text().isEmpty()) address_->setText(promptFor(collectMode()));
  });
  connect(add_, &QPushButton::clicked, this, &MainWindow::addToList);
  connect(change_, &QPushButton::clicked, this, &MainWindow::changeOutputPath);
  connect(delete_, &QPushButton::clicked, this, [this] { list_.deleteSelected(); });
  connect(clear_, &QPushButton::clicked, this, [this] {
    list_.clearList();
    if (queue_) queue_->cleared();
  });
  connect(import_, &QPushButton::clicked, this, [this] { importListFile(list_); });
  connect(export_, &QPushButton::clicked, this, [this] { exportListFile(list_); });
  connect(start_, &QPushButton::clicked, this, &MainWindow::startRun);
  connect(pause_, &QPushButton::clicked, this, &MainWindow::pauseOrContinue);
  connect(stop_, &QPushButton::clicked, this, &MainWindow::stopRun);
  connect(completionTrigger_, &QPushButton::clicked, this, &MainWindow::showCompletionWindow);
  connect(sampleButton_, &QPushButton::clicked, this, &MainWindow::fillSampleAddress);
  connect(listView_, &QTableView::customContextMenuRequested, this,
          [this](const QPoint& pos) { showListMenu(listView_->viewport()->mapToGlobal(pos)); });
  connect(listView_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { pushSelectionToList(); });
  connect(listView_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { pushSelectionToList(); });
  return page;
}

QString MainWindow::promptFor(const QString& mode) {
  if (mode == QString::fromUtf8(kModeSingle)) return QStringLiteral("请输入宝贝地址");
  if (mode == QString::fromUtf8(kModeList)) return QStringLiteral("请输入列表地址");
  if (mode == QString::fromUtf8(kModeShop)) return QStringLiteral("请输入店铺地址");
  return {};
}

QString MainWindow::collectMode() const { return collectMode_; }

QPushButton* MainWindow::button(const QString& caption) const {
  for (QPushButton* b : findChildren<QPushButton*>()) {
    if (b->accessibleName() == caption || b->text() == caption) return b;
  }
  return nullptr;
}

void MainWindow::setBanner(const QString& name) {
  bannerName_ = name;
  static_cast<BannerStrip*>(banner_)->setPicture(
      QPixmap(QStringLiteral(":/pictures/banner_%1.jpg").arg(name)));
}

void MainWindow::activateNavItem(int n) {
  struct Item {
    const char* banner;
    const char* hint;
    int page;
    const char* addressLabel;  // collection items only
    const char* mode;
  };
  static const Item kItems[6] = {
      {"start", "", 0, nullptr, nullptr},
      {"single", "【单个模式】 就是指定采集一个点宝贝 输入该宝贝地址即可进行采集 可以添加多个", 1,
       "宝贝地址：", kModeSingle},
      {"list", "【列表模式】 就是仅仅采集某个店铺的一个分类 输入分类的网页地址即可进行采集", 1,
       "列表地址：", kModeList},
      {"shop", "【店铺模式】 就是采集整个店铺的所有宝贝 只需输入店铺的首页地址即可进行采集", 1,
       "店铺地址：", kModeShop},
      {"config", "可以对采集的一些信息进行设置", 2, nullptr, nullptr},
      {"help", "", 3, nullptr, nullptr},
  };
  if (n == 7) {
    requestExit();
    return;
  }
  if (n < 1 || n > 6) return;
  const Item& item = kItems[n - 1];
  setBanner(QString::fromUtf8(item.banner));
  showText(hint_, QString::fromUtf8(item.hint));
  hint_->setToolTip(hint_->text());
  pages_->setCurrentIndex(item.page);
  if (navBar_->selectedItem() != n) navBar_->selectItem(n);
  if (item.mode) {
    addressLabel_->setText(QString::fromUtf8(item.addressLabel));
    const QString mode = QString::fromUtf8(item.mode);
    if (collectMode() != mode) address_->setText(promptFor(mode));
    collectMode_ = mode;
  }
}

void MainWindow::addToList() {
  if (pressing_ || !discovery_ || exiting_) return;
  // The first page may take the whole time-out: it is read on a thread of its own, as the
  // readers read theirs, and the window goes on meanwhile. The address box and the button wait
  // for the press to end, so no second press starts inside the first.
  if (press_.joinable()) press_.join();
  pressing_ = true;
  add_->setEnabled(false);
  address_->setEnabled(false);
  discovery_->setCollectMode(collectMode_.toStdString());
  press_ = std::thread([this, address = address_->text().toStdString()] {
    discovery_->addToList(address);
    bridge_->post([this] { finishPress(); });
  });
}

void MainWindow::finishPress() {
  if (!pressing_) return;
  if (press_.joinable()) press_.join();
  pressing_ = false;
  address_->setEnabled(true);
  add_->setEnabled(runStates_.addToList && !restorePending_);
}

void MainWindow::endDiscovery() {
  if (!discovery_) return;
  discovery_->cancel();
  if (press_.joinable()) press_.join();
  pressing_ = false;
  discovery_.reset();
}

void MainWindow::bringToFront() {
  setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  show();
  raise();
  activateWindow();
}

void MainWindow::setOutputPath(const QString& path) { output_->setText(path); }

bool MainWindow::loadSettings(std::string& error) { return config_->load(error); }

void MainWindow::askForKeys() {
  activateNavItem(5);
  showText(hint_, QString::fromUtf8(kKeysMissingHint));
  config_->setKeysHintVisible(true);
}

void MainWindow::reloadCredentials() {
  // A deployment with the maker's credential service signs with that one only.
  if (!options_.deploy.makerServiceBase.empty()) return;
  // Workers read the pool without a lock: it changes only while none is out.
  if (run_->running()) {
    credentialsPending_ = true;
    return;
  }
  run_->join();  // the workers of a stopped run may still be on their way out
  pool_ = loadStartupCredentialPool(options_.deploy, options_.homeDir, bridge_.get());
  credentialsPending_ = false;
  // Pages need no keys: the hint is for a user of the Open API without any.
  config_->setKeysHintVisible(pool_.empty() && offerSourceSetting(options_.homeDir, options_.deploy) ==
                                                   OfferSourceKind::kApi);
}

void MainWindow::changeOutputPath() {
  const QString chosen = DialogSeam::saveFileName(this, QStringLiteral("逗号分隔符文件(*.csv)"),
                                                  QStringLiteral("csv"), output_->text());
  if (chosen.isEmpty()) return;
  const SavePathChoice choice = checkChosenSavePath(chosen.toStdString());
  output_->setText(q(choice.path));
  if (!choice.accepted) DialogSeam::message(this, q(choice.message), QStringLiteral("提示"));
}

void MainWindow::startRun() {
  // A run takes the list as it stands: not while last time's rows are still being read.
  if (run_->running() || restorePending_) return;
  if (credentialsPending_) reloadCredentials();
  const QString path = output_->text();
  // Replacing a package loses the offers it holds, which left the list with that run: ask first.
  if (list_.rowCount() > 0 && !path.trimmed().isEmpty() && QFileInfo(path).isFile() &&
      !DialogSeam::question(this, QString::fromUtf8(kOverwriteQuestion), QStringLiteral("提示"))) {
    return;
  }
  // The offer source as the 配置 page saved it last; pages need no keys, today's Open Platform
  // needs a pair the user has authorized.
  std::shared_ptr<OfferSource> source;
  const bool pages =
      offerSourceSetting(options_.homeDir, options_.deploy) == OfferSourceKind::kPage;
  if (!pages && list_.rowCount() > 0 &&
      readOpenApiSetting(options_.homeDir, options_.deploy) != OpenApi::kOfferGet) {
    std::string error;
    std::shared_ptr<OpenPlatformSource> platform =
        makeOpenPlatformSource(options_.deploy, options_.homeDir, error);
    if (platform == nullptr) {
      DialogSeam::message(this, QStringLiteral("开放平台接口无法使用：") + q(error),
                          QStringLiteral("提示"));
      return;
    }
    if (platform->usablePairs() == 0) {
      DialogSeam::message(this, QString::fromUtf8(kNoAuthorizedKeyMessage),
                          QStringLiteral("提示"));
      activateNavItem(5);
      return;
    }
    source = std::move(platform);
  }
  runStarted_ = std::chrono::steady_clock::now();
  frontEnd_->resetProgress(list_.rowCount());
  progress_->setRange(0, std::max(1, list_.rowCount()));
  progress_->setValue(0);
  timeLeft_->clear();
  // The price and title rules as the 配置 page saved them last; a rule that does not read stays
  // off and the log says which.
  PackageRules rules;
  std::string rulesError;
  if (!loadPackageRules(options_.homeDir, rules, rulesError) && list_.rowCount() > 0) {
    frontEnd_->appendLog(logTimeNow() + " 价格与标题规则有误，该规则不用：" + rulesError + "\r\n");
  }
  run_->setPackageRules(rules);
  if (pages) {
    auto pageSource = std::make_shared<PageOfferSource>(options_.deploy);
    std::string cookieError;
    if (!pageSource->prepare(cookieError) && list_.rowCount() > 0) {
      frontEnd_->appendLog(logTimeNow() + " " + cookieError + "\r\n");
    }
    source = std::move(pageSource);
  }
  run_->setOfferSource(std::move(source));
  run_->StartRun(path.toStdString());
}

void MainWindow::pauseOrContinue() { run_->PauseOrContinue(); }

void MainWindow::stopRun() { run_->StopRun(); }

void MainWindow::showCompletionWindow() { completion_->showSummary(lastSummary_); }

void MainWindow::fillSampleAddress() { address_->setText(q(options_.deploy.sampleShop)); }

void MainWindow::applyRunControls(const RunControlStates& states) {
  runStates_ = states;
  // While last time's list is read, nothing may start from or change a list that is not whole.
  const bool listWhole = !restorePending_;
  start_->setEnabled(states.start && listWhole);
  pause_->setEnabled(states.pause);
  stop_->setEnabled(states.stop);
  add_->setEnabled(states.addToList && !pressing_ && listWhole);
  import_->setEnabled(states.importList && listWhole);
  change_->setEnabled(states.change && listWhole);
  listView_->setEnabled(states.itemList && listWhole);
  delete_->setEnabled(states.deleteRows && listWhole);
  clear_->setEnabled(states.clearList && listWhole);
  // The progress shows while workers are out: from the start until the end or the stop.
  const bool running = states.stop;
  progress_->setVisible(running);
  timeLeft_->setVisible(running);
}

void MainWindow::showProgress(int done, int total) {
  progress_->setRange(0, std::max(1, total));
  progress_->setValue(std::min(done, std::max(1, total)));
  if (done <= 0 || total <= 0) {
    timeLeft_->clear();
    return;
  }
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - runStarted_).count();
  const long long left = static_cast<long long>(elapsed / done * (total - done) + 0.5);
  timeLeft_->setText(
      QStringLiteral("剩余时间：%1:%2").arg(left / 60).arg(left % 60, 2, 10, QLatin1Char('0')));
}

void MainWindow::restoreQueue() {
  if (options_.homeDir.empty()) return;
  QueueFile::Options queueOptions;
  queueOptions.log = bridge_.get();
  queue_ = std::make_unique<QueueFile>(
      options_.homeDir + "/" + kQueueFileName, [this] { return listFileLines(list_); },
      queueOptions);
  std::error_code sizeError;
  const std::uintmax_t size = std::filesystem::file_size(queue_->path(), sizeError);
  if (sizeError || size < options_.queueReadInBackgroundFrom) {
    finishQueueRestore(queue_->restore());
    return;
  }
  // Converting and parsing 100 000 rows takes about a second: the window shows first.
  restorePending_ = true;
  statusBar()->showMessage(QStringLiteral("正在读取上次的宝贝列表……"));
  QueueFile* queue = queue_.get();
  restoring_ = std::thread([this, queue] {
    auto restored = std::make_shared<QueueRestore>(queue->restore());
    QMetaObject::invokeMethod(
        this, [this, restored] { finishQueueRestore(std::move(*restored)); },
        Qt::QueuedConnection);
  });
}

void MainWindow::finishQueueRestore(QueueRestore restored) {
  if (restoring_.joinable()) restoring_.join();
  const std::string line = queueRestoreLogText(restored, queue_->path(), logTimeNow());
  // Rows a test driver or a reader put in meanwhile stay, after the ones from last time.
  const bool addedMeanwhile = list_.rowCount() > 0;
  if (!restored.entries.empty()) {
    if (addedMeanwhile) {
      std::vector<ItemEntry> added = list_.entries();
      restored.entries.insert(restored.entries.end(), std::make_move_iterator(added.begin()),
                              std::make_move_iterator(added.end()));
    }
    list_.replaceAll(std::move(restored.entries));
    list_.refreshCountLabel();
  }
  if (!line.empty()) bridge_->appendLog(line);
  // Started after the restore: the rows just read need not be written back.
  queue_->start();
  if (addedMeanwhile) queue_->changed();
  if (restorePending_) {
    restorePending_ = false;
    statusBar()->clearMessage();
    applyRunControls(runStates_);
  }
}

void MainWindow::applyListChanges() {
  // Telling the view about rows makes it adjust its selection, which is pushed to the list, which
  // reports a change again: the outer call picks such changes up in its loop.
  if (applyingList_) return;
  applyingList_ = true;
  const bool wasPulling = pullingSelection_;
  pullingSelection_ = true;
  // A few rounds at most: readers appending without pause must not hold the GUI thread here;
  // what they report later comes through its own queued call.
  bool changed = false;
  int rounds = 0;
  do {
    changed = model_->apply() || changed;
  } while (model_->hasPending() && ++rounds < 4);
  // The list's own selection (the user's, and the rows collected by a run) is the one that
  // counts; the view shows it.
  if (changed && !pushingSelection_) {
    QItemSelectionModel* selection = listView_->selectionModel();
    selection->select(model_->listSelection(), QItemSelectionModel::ClearAndSelect);
    // A reset of the model loses the view's current row; the list still has it.
    const int current = list_.currentRow();
    if (current >= 0 && current < model_->rowCount() && selection->currentIndex().row() != current)
      selection->setCurrentIndex(model_->index(current, 0), QItemSelectionModel::NoUpdate);
  }
  pullingSelection_ = wasPulling;
  applyingList_ = false;
}

void MainWindow::pushSelectionToList() {
  if (pullingSelection_) return;
  std::vector<int> rows;
  for (const QItemSelectionRange& range : listView_->selectionModel()->selection()) {
    for (int r = range.top(); r <= range.bottom(); ++r) rows.push_back(r);
  }
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  pushingSelection_ = true;
  list_.setSelection(rows);
  const QModelIndex current = listView_->selectionModel()->currentIndex();
  list_.setCurrentRow(current.isValid() ? current.row() : -1);
  pushingSelection_ = false;
}

void MainWindow::appendLogLines(const QStringList& lines) {
  // One append for the whole batch; the view drops the oldest lines beyond its limit.
  log_->appendPlainText(lines.join(QLatin1Char('\n')));
}

void MainWindow::settle() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  bridge_->flushAllLog();
  applyListChanges();
  for (ThrottledCall* update : {listUpdate_, countUpdate_, progressUpdate_}) update->flush();
}

void MainWindow::showListMenu(const QPoint& globalPos) {
  QMenu menu(QStringLiteral("列表菜单"), this);
  menu.setTitle(QStringLiteral("列表菜单"));
  menu.setAccessibleName(menu.title());
  // "导出宝贝列表" stands first in the menu, so it does what "导出列表" does.
  menu.addAction(QStringLiteral("导出宝贝列表"), this, [this] { exportListFile(list_); });
  menu.addAction(QStringLiteral("用IE打开宝贝链接"), this, [this] { openItemAddress(); });
  menu.addAction(QStringLiteral("用EXCEL打开宝贝列表"), this, [this] { showListAsSpreadsheet(); });
  menu.addSeparator();
  menu.addAction(QStringLiteral("复制宝贝地址"), this, [this] { copyItemAddress(); });
  menu.addAction(QStringLiteral("复制宝贝名称"), this, [this] { copyItemTitle(); });
  menu.addAction(QStringLiteral("删除选中宝贝"), this, [this] { list_.deleteSelected(); });
  menu.addSeparator();
  DialogSeam::popupMenu(&menu, globalPos);
}

void MainWindow::showListMenuAtCurrentRow() {
  const QModelIndex current = listView_->currentIndex();
  const QPoint at = current.isValid() ? listView_->visualRect(current).bottomLeft() : QPoint();
  showListMenu(listView_->viewport()->mapToGlobal(at));
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched != listView_) return QMainWindow::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::ContextMenu:
      // The mouse's menu comes through customContextMenuRequested at the pointer; the keyboard's
      // opens under the current row, where the user's attention is.
      if (static_cast<QContextMenuEvent*>(event)->reason() != QContextMenuEvent::Keyboard) break;
      menuKeyAnswered_ = true;
      showListMenuAtCurrentRow();
      return true;
    case QEvent::KeyPress: {
      const auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() != Qt::Key_Menu) {
        menuKeyAnswered_ = false;
        break;
      }
      // X11 sends a context menu event just before the key press; elsewhere the key
      // press is all there is. One menu either way.
      if (!std::exchange(menuKeyAnswered_, false)) showListMenuAtCurrentRow();
      return true;
    }
    case QEvent::FocusOut:
      menuKeyAnswered_ = false;
      break;
    default:
      break;
  }
  return QMainWindow::eventFilter(watched, event);
}

void MainWindow::openItemAddress() {
  const int row = list_.currentRow();
  if (row < 0) return;
  const QUrl url(q(list_.field(row, kUrlColumn)), QUrl::StrictMode);
  if (isWebAddress(url)) DialogSeam::openUrl(url);
}

void MainWindow::copyItemAddress() {
  const int row = list_.currentRow();
  if (row < 0) return;
  QGuiApplication::clipboard()->setText(q(list_.field(row, kUrlColumn)));
}

void MainWindow::copyItemTitle() {
  const int row = list_.currentRow();
  if (row < 0) return;
  QGuiApplication::clipboard()->setText(q(list_.field(row, kTitleColumn)));
}

void MainWindow::showListAsSpreadsheet() {
  const std::string path =
      (options_.cacheDir.empty() ? options_.homeDir : options_.cacheDir) + "/" + kSpreadsheetName;
  std::string error;
  int written = 0;
  const bool ok = writeListSpreadsheet(path, list_.entries(), error, [&written] {
    // Keep painting during a long export; clicks wait until it is done.
    if (++written % 500 == 0) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  });
  if (!ok) {
    // A stale temp.xls would show old rows as if they were the list: open nothing.
    DialogSeam::message(this,
                        QString::fromUtf8(kSpreadsheetFailed) + q(path) + "（" + q(error) + "）",
                        QStringLiteral("提示"));
    return;
  }
  DialogSeam::openUrl(QUrl::fromLocalFile(q(path)));
}

void MainWindow::requestExit() {
  if (exiting_) return;
  ExitConfirmDialog dialog(this);
  if (DialogSeam::exec(&dialog) != QDialog::Accepted) return;
  shutDown();
}

void MainWindow::shutDown() {
  exiting_ = true;
  // Stop the run and the readers before the process goes, so that no package is half written by
  // a worker that outlives the window.
  run_->StopRun();
  endDiscovery();
  if (queue_) queue_->flush();
  bridge_->flushAllLog();
  if (options_.exit) {
    options_.exit(0);
  } else {
    QCoreApplication::exit(0);
  }
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // While there is a tray, the tray icon takes the close first and hides the window; without one
  // there would be no way back to a hidden window, so closing asks whether to exit instead.
  event->ignore();
  requestExit();
}

}  // namespace tessavo
