// tessavo-screenshots: opens the window against a running sandbox and saves a picture of every
// screen (splash, the four pages, the 采集 page also under the skin, a run, the completion window,
// the exit dialog, the list menu, the NavBar with an item under the mouse, the 配置 page's keys
// on a first start and after an authorization, a cookie import and a check, its price and title
// rules, and the window at 1100×850 and 600×450). scripts/screenshots.sh runs it under Xvfb.
//
//   tessavo-screenshots --out DIR --home DIR [--check-key APPKEY:APPSECRET] [--set name=value]...
//
// --check-key is a pair of the sandbox's gateway: it is stored in the home folder's keys,
// authorized on the sandbox's authorization page (the settings platformAuthBase and
// platformGatewayBase name the sandbox) and checked with the offer of the setting checkOfferId.
#include <httplib.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <cstdio>
#include <fstream>

#include "app/Startup.h"
#include "openapi/CredentialPool.h"
#include "openapi/UserCredentials.h"
#include "ui/CompletionWindow.h"
#include "ui/ConfigPage.h"
#include "ui/DialogSeam.h"
#include "ui/ExitConfirmDialog.h"
#include "ui/MainWindow.h"
#include "ui/NavBar.h"
#include "ui/SplashWindow.h"

using namespace tessavo;

namespace {

QString outDir;

void settle(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

void save(QWidget* w, const QString& name) {
  settle(150);
  const QString path = outDir + "/" + name + ".png";
  if (!w->grab().save(path)) std::fprintf(stderr, "cannot save %s\n", qPrintable(path));
  std::printf("%s\n", qPrintable(path));
}

// The browser's part of an authorization: agrees on the authorization page at `address` and
// brings the answer back to the program's loopback listener.
void agreeInTheBrowser(const QUrl& address) {
  httplib::Client site(address.host().toStdString(), address.port(80));
  const std::string query = address.query(QUrl::FullyEncoded).toStdString();
  const auto agreed = site.Post(address.path().toStdString(), query + "&agree=1",
                                "application/x-www-form-urlencoded");
  if (!agreed || agreed->status != 302) {
    std::fputs("the authorization page did not agree\n", stderr);
    return;
  }
  const QUrl back(QString::fromStdString(agreed->get_header_value("Location")));
  httplib::Client listener(back.host().toStdString(), back.port(80));
  if (!listener.Get(back.path(QUrl::FullyEncoded).toStdString() + "?" +
                    back.query(QUrl::FullyEncoded).toStdString())) {
    std::fputs("the loopback listener did not answer\n", stderr);
  }
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QStringList args = QApplication::arguments().mid(1);
  const int outAt = args.indexOf("--out");
  if (outAt < 0 || outAt + 1 >= args.size()) {
    std::fputs("usage: tessavo-screenshots --out DIR --home DIR [--set name=value]...\n", stderr);
    return 2;
  }
  outDir = args[outAt + 1];
  args.remove(outAt, 2);
  ApiCredential checkPair;
  if (const int keyAt = args.indexOf("--check-key"); keyAt >= 0 && keyAt + 1 < args.size()) {
    const QString pair = args[keyAt + 1];
    checkPair = {pair.section(':', 0, 0).toStdString(), pair.section(':', 1).toStdString()};
    args.remove(keyAt, 2);
  }
  QDir().mkpath(outDir);
  AppOptions options;
  std::string error;
  if (!parseAppArguments(args, options, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  MainWindowOptions windowOptions;
  windowOptions.homeDir = options.homeDir;
  if (!loadDeploySettings(windowOptions.deploy, options.homeDir, options.assignments, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  windowOptions.exit = [](int) {};
  DialogSeam::setHeadless(true);

  {
    SplashWindow splash;
    splash.show();
    splash.setStatus(QStringLiteral("正在加载预定信息--"));
    splash.setProgress(65);
    save(&splash, "01-splash");
  }

  const CredentialPool pool = loadCredentialPool(windowOptions.deploy);
  MainWindow window(windowOptions, pool);
  window.setOutputPath(QString::fromStdString(defaultOutputPath(options.homeDir, 1700000000)));
  window.loadSettings(error);
  window.show();
  settle(1500);  // the news page arrives
  save(&window, "02-start-page");
  window.activateNavItem(4);
  window.fillSampleAddress();
  window.addToList();
  QElapsedTimer wait;
  wait.start();
  while (window.itemList().rowCount() < 40 && wait.elapsed() < 15000) settle(100);
  window.itemList().refreshCountLabel();
  save(&window, "03-collect-page");
  // The same page under the skin the program starts with (from the library beside this program),
  // then back to Qt's own look for the other pictures.
  {
    const QPalette nativePalette = QApplication::palette();
    const QString nativeSheet = qApp->styleSheet();
    const SkinLoader skin(skinLibraryPath(QCoreApplication::applicationDirPath().toStdString()));
    if (!skin.loaded()) std::fputs("no skin library beside the program\n", stderr);
    applyStartupSkin(skin, &window);
    skin.detach(window.navBar());
    save(&window, "03-collect-page-skin");
    window.activateNavItem(5);
    save(&window, "04-config-page-skin");
    window.activateNavItem(4);
    qApp->setStyleSheet(nativeSheet);
    QApplication::setPalette(nativePalette);
  }
  window.activateNavItem(5);
  save(&window, "04-config-page");
  // The third package type chosen (not saved: the run below still writes the loaded type).
  window.configPage()->assistantRadio()->setChecked(true);
  save(&window, "14-config-package-types");
  window.configPage()->taobaoRadio()->setChecked(true);
  window.activateNavItem(6);
  settle(1000);
  save(&window, "05-help-page");

  // The list menu, caught while it is up.
  window.activateNavItem(4);
  QTimer::singleShot(600, [] {
    if (QWidget* popup = QApplication::activePopupWidget()) {
      save(popup, "08-list-menu");
      popup->close();
    }
  });
  DialogSeam::setHeadless(false);
  window.showListMenu(window.listView()->mapToGlobal(QPoint(120, 60)));
  DialogSeam::setHeadless(true);

  // A run: the log fills and the progress bar moves.
  window.startRun();
  settle(800);
  save(&window, "06-collect-during-run");
  wait.restart();
  while (window.run().running() && wait.elapsed() < 120000) settle(200);
  settle(300);
  save(window.completionWindow(), "07-completion-window");

  ExitConfirmDialog exitDialog(&window);
  exitDialog.show();
  save(&exitDialog, "09-exit-dialog");
  exitDialog.hide();

  NavBar* bar = window.navBar();
  const QPointF at = bar->itemRect(3).center();
  QMouseEvent move(QEvent::MouseMove, at, bar->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(bar, &move);
  save(bar, "10-navbar-hover");
  QEvent leave(QEvent::Leave);  // the mouse goes: the other pictures show no hovered item
  QApplication::sendEvent(bar, &leave);

  // The 配置 page as a first start without keys shows it: the hint in the strip and over the table.
  ConfigPage* config = window.configPage();
  window.askForKeys();
  save(&window, "11-config-keys-first-start");

  // Two pairs stored, the first one checked against the sandbox's gateway.
  if (!checkPair.appKey.empty()) {
    const std::vector<ApiCredential> pairs = {checkPair, {"7654321", "not-the-secret"}};
    if (!updateUserCredentials(
            options.homeDir,
            [&pairs](std::vector<ApiCredential>& stored, std::string&) {
              stored = pairs;
              return true;
            },
            error)) {
      std::fprintf(stderr, "cannot store the keys: %s\n", error.c_str());
    }
    config->reloadKeys(error);
    config->setKeysHintVisible(false);
    window.activateNavItem(5);
    // The first pair authorized, as a user does it in the browser.
    QUrl authorizePage;
    DialogSeam::setUrlOpener([&authorizePage](const QUrl& url) { authorizePage = url; });
    if (QPushButton* authorize =
            config->authorizeButton(QString::fromStdString(checkPair.appKey))) {
      authorize->click();
      if (authorizePage.isValid()) agreeInTheBrowser(authorizePage);
      wait.restart();
      while (config->authorizing() && wait.elapsed() < 20000) settle(100);
    }
    DialogSeam::setUrlOpener(nullptr);
    // The browser's cookies imported.
    const std::string cookies = options.homeDir + "/cookies.txt";
    std::ofstream(cookies) << "# Netscape HTTP Cookie File\n"
                              ".1688.com\tTRUE\t/\tFALSE\t4102444800\tcna\tsample\n"
                              ".taobao.com\tTRUE\t/\tTRUE\t4102444800\tt\tsample\n";
    DialogSeam::setNextFileName(QString::fromStdString(cookies));
    config->cookieButton()->click();
    config->keysTable()->selectRow(0);
    config->checkKeyButton()->click();
    wait.restart();
    while (config->checkingKey() && wait.elapsed() < 20000) settle(100);
    save(&window, "12-config-keys-checked");
  }

  // The price and title rules, filled in, with the page scrolled down to them.
  config->priceFactorEdit()->setText(QStringLiteral("1.2"));
  config->priceAddendEdit()->setText(QStringLiteral("5"));
  config->titlePrefixEdit()->setText(QStringLiteral("【包邮】"));
  config->titleSuffixEdit()->setText(QStringLiteral(" 现货"));
  const std::pair<const char*, const char*> replacements[] = {
      {"批发", "零售"}, {"厂家直销", ""}, {"2013新款", "新款"}};
  for (const auto& [find, replace] : replacements) {
    config->addReplacement();
    QTableWidget* table = config->replacementsTable();
    table->item(table->rowCount() - 1, 0)->setText(QString::fromUtf8(find));
    table->item(table->rowCount() - 1, 1)->setText(QString::fromUtf8(replace));
  }
  config->titleCutBox()->setChecked(true);
  QScrollBar* scroll = config->scrollArea()->verticalScrollBar();
  scroll->setValue(scroll->maximum());
  save(&window, "13-config-rules");
  scroll->setValue(0);

  // The window larger and smaller than it opens: the pages stretch, the log stays.
  const std::pair<QSize, const char*> sizes[] = {{QSize(1100, 850), "1100x850"},
                                                  {QSize(600, 450), "600x450"}};
  int number = 14;
  for (const auto& [size, tag] : sizes) {
    window.resize(size);
    for (const auto& [item, page] : {std::pair{1, "start"}, {4, "collect"}, {5, "config"}}) {
      window.activateNavItem(item);
      save(&window, QString::asprintf("%02d-%s-page-%s", number++, page, tag));
    }
  }
  return 0;
}
