#include "app/Startup.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QLayout>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <thread>

#include "app/TestDriver.h"
#include "app/TrayIcon.h"
#include "discovery/LayoutSet.h"
#include "openapi/UserCredentials.h"
#include "settings/Settings.h"
#include "sources/OfferSourceSetting.h"
#include "text/Text.h"
#include "ui/ConfigPage.h"
#include "ui/DialogSeam.h"
#include "ui/GuiBridge.h"
#include "ui/MainWindow.h"
#include "ui/NavBar.h"
#include "ui/SkinSliders.h"
#include "ui/SplashWindow.h"

namespace tessavo {
namespace {

class StderrLog : public LogSink {
 public:
  void appendLog(const std::string& text) override {
    std::fwrite(text.data(), 1, text.size(), stderr);
  }
};

// Lets the event loop run for `ms` milliseconds (the splash stays painted meanwhile).
void pause(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace

Session::~Session() = default;

QString appUsage() {
  QString text = QStringLiteral(
      "usage: tessavo [--home DIR] [--set name=value]...\n"
      "\n"
      "  --home DIR         program folder (options/options.ini, options/deploy.ini, temp.xls)\n"
      "  --set name=value   override a deployment setting; may be repeated\n"
      "\n"
      "deployment settings:");
  for (const std::string& name : deploySettingNames()) text += " " + QString::fromStdString(name);
  return text + "\n";
}

bool parseAppArguments(const QStringList& arguments, AppOptions& options, std::string& error) {
  for (int i = 0; i < arguments.size(); ++i) {
    const QString& arg = arguments[i];
    if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
      options.help = true;
    } else if (arg == QLatin1String("--home") || arg == QLatin1String("--set")) {
      if (i + 1 >= arguments.size()) {
        error = arg.toStdString() + " needs a value";
        return false;
      }
      const std::string value = arguments[++i].toStdString();
      if (arg == QLatin1String("--home")) {
        options.homeDir = value;
      } else {
        options.assignments.push_back(value);
      }
    } else {
      error = "unknown argument " + arg.toStdString();
      return false;
    }
  }
  return true;
}

std::string defaultOutputPath(const std::string& programFolder, long long secondsSinceEpoch) {
  std::string folder = programFolder;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder + "/aliT" + std::to_string(secondsSinceEpoch) + ".csv";
}

std::string freeOutputPath(const std::string& programFolder, long long secondsSinceEpoch) {
  namespace fs = std::filesystem;
  std::string path = defaultOutputPath(programFolder, secondsSinceEpoch);
  // Bounded: a folder holding a thousand packages of consecutive seconds is left to the user.
  for (int tries = 0; tries < 1000; ++tries) {
    std::error_code ec;
    const std::string pictures = path.substr(0, path.size() - 4);  // without ".csv"
    if (!fs::exists(fs::symlink_status(path, ec)) && !fs::exists(fs::symlink_status(pictures, ec)))
      break;
    path = defaultOutputPath(programFolder, ++secondsSinceEpoch);
  }
  return path;
}

bool displayAvailable(const char* qpaPlatform, const char* display, const char* waylandDisplay) {
  const bool x11 = display != nullptr && *display != '\0';
  const bool wayland = waylandDisplay != nullptr && *waylandDisplay != '\0';
  const std::string_view platforms = qpaPlatform != nullptr ? qpaPlatform : "";
  if (platforms.empty()) return x11 || wayland;
  // Qt tries the platforms of a list in turn; one that can start is enough.
  size_t start = 0;
  while (start <= platforms.size()) {
    size_t end = platforms.find(';', start);
    if (end == std::string_view::npos) end = platforms.size();
    std::string_view name = platforms.substr(start, end - start);
    name = name.substr(0, name.find(':'));  // "xcb:option" -> "xcb"
    if (name == "xcb") {
      if (x11) return true;
    } else if (name.substr(0, 7) == "wayland") {
      if (wayland) return true;
    } else if (!name.empty()) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

QTranslator* installQtTranslations() {
  auto* translator = new QTranslator(QCoreApplication::instance());
  if (!translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qt"),
                        QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return nullptr;
  }
  QCoreApplication::installTranslator(translator);
  return translator;
}

int startSession(const AppOptions& options, Session& session) {
  session.folders = appFolders(options.homeDir);
  session.homeDir = session.folders.home;
  std::string error;
  // What stops the start is said where the user looks, not only on a terminal nobody sees.
  const auto refuse = [](const QString& text) {
    // A box without anyone to answer it writes its text on stderr by itself.
    if (!DialogSeam::headless()) {
      std::fprintf(stderr, "tessavo: %s\n", text.toLocal8Bit().constData());
    }
    DialogSeam::message(nullptr, text, QStringLiteral("提示"));
  };
  if (!makeAppFolders(session.folders, error)) {
    refuse(QString::fromStdString(error));
    return 2;
  }
  session.instance = std::make_unique<InstanceGuard>(session.homeDir);
  switch (session.instance->acquire()) {
    case InstanceGuard::Outcome::kHandedOver:
      return 0;
    case InstanceGuard::Outcome::kUnreachable:
      refuse(QString::fromUtf8(kAlreadyRunningMessage));
      return 1;
    case InstanceGuard::Outcome::kNoLock:
      std::fprintf(stderr, "tessavo: no lock on the program folder: %s\n",
                   session.instance->error().c_str());
      break;
    case InstanceGuard::Outcome::kFirst:
      break;
  }
  if (!loadDeploySettings(session.deploy, session.homeDir, options.assignments, error)) {
    refuse(QString::fromUtf8(kBadDeployMessage) + "\n" + QString::fromStdString(error));
    return 2;
  }

  // Loaded only; nothing is skinned before the main window exists.
  session.skin = SkinLoader(skinLibraryPath(QCoreApplication::applicationDirPath().toStdString()));

  SplashWindow splash;
  splash.setAccessibleName(QStringLiteral("Tessavo"));
  splash.show();
  splash.setStatus(QStringLiteral("正在连接服务器--"));
  QCoreApplication::processEvents();
  for (int step : {25, 35, 50}) {
    splash.setProgress(step);
    QCoreApplication::processEvents();
  }
  splash.setStatus(QStringLiteral("正在加载预定信息--"));
  splash.setProgress(65);

  // Offers from their pages need no keys: without the maker's service nothing is fetched then
  // (not even the user's own key file), and a missing key file is nothing to say.
  const bool ownKeys = session.deploy.makerServiceBase.empty();
  const bool pages = offerSourceSetting(session.homeDir, session.deploy) == OfferSourceKind::kPage;
  // The credential document comes over the network (or, without the maker's service, from the
  // user's own keys file): fetch it on a thread of its own so the splash keeps painting, and come
  // back here when it is in.
  if (!(pages && ownKeys)) {
    GuiBridge bridge;
    QEventLoop loop;
    StderrLog log;
    bool done = false;
    std::thread fetch([&] {
      CredentialPool pool = loadStartupCredentialPool(session.deploy, session.homeDir, &log);
      bridge.postLater([&, pool = std::move(pool)]() mutable {
        session.pool = std::move(pool);
        done = true;
        loop.quit();
      });
    });
    if (!done) loop.exec();
    fetch.join();
    QCoreApplication::sendPostedEvents(&bridge);
  }

  // Without the maker's service the user brings their own keys: a first start has none yet and
  // opens where they are typed in, rather than ending with nowhere to type them. Pages need none.
  if (session.pool.empty() && !ownKeys && !pages) {
    const QString text = QString::fromUtf8(kStartFailedMessage);
    splash.setStatus(text);
    QCoreApplication::processEvents();
    DialogSeam::message(&splash, text, QStringLiteral("提示"));
    // A start that failed must not look like a success to whoever started the program.
    return 1;
  }

  MainWindowOptions windowOptions;
  windowOptions.homeDir = session.homeDir;
  windowOptions.cacheDir = session.folders.cache;
  windowOptions.deploy = session.deploy;
  // A broken options/layouts.json is said in the log and set aside; the built-in layouts read.
  std::string layoutsMessage;
  windowOptions.discovery.layouts = loadLayouts(session.homeDir, layoutsMessage);
  session.window = std::make_unique<MainWindow>(windowOptions, session.pool);
  MainWindow& window = *session.window;
  applyStartupSkin(session.skin, &window);
  if (!layoutsMessage.empty()) {
    window.logView()->appendPlainText(QString::fromStdString(
        logTimeNow() + "  页面布局文件有误，已改用内置布局：" + layoutsMessage));
  }
  window.setOutputPath(QString::fromStdString(
      freeOutputPath(session.folders.packages, secondsSinceLocalEpoch())));
  // The bar paints its own colours; the skin stays off it.
  session.skin.detach(window.navBar());
  splash.setProgress(85);
  QCoreApplication::processEvents();
  if (!window.loadSettings(error)) {
    DialogSeam::message(&splash,
                        QStringLiteral("配置文件读取失败：") +
                            QString::fromStdString(optionsIniPath(session.homeDir)) + "（" +
                            QString::fromStdString(error) + "）",
                        QStringLiteral("提示"));
  }
  // The skin's colour sliders on the 配置 page; positions saved earlier re-colour the skin now.
  const SkinLoader& skin = session.skin;
  auto* sliders = new SkinSliders(
      optionsIniPath(session.homeDir),
      [&skin](int hue, int saturation, int brightness) {
        skin.adjustHsv(hue, saturation, brightness);
      },
      window.configPage());
  // In the scrolled part, before its closing stretch: "保存配置" stays pinned below it.
  QWidget* scrolled = window.configPage()->scrollArea()->widget();
  if (auto* column = qobject_cast<QVBoxLayout*>(scrolled ? scrolled->layout() : nullptr)) {
    column->insertWidget(column->count() - 1, sliders);
  } else if (auto* layout = window.configPage()->layout()) {
    layout->addWidget(sliders);
  }
  if (sliders->restored()) {
    skin.adjustHsv(sliders->last().hue, sliders->last().saturation, sliders->last().brightness);
  }
  new TrayIcon(&window, [&window] { window.requestExit(); });
  splash.setProgress(100);
  pause(300);
  splash.close();
  window.show();
  QObject::connect(session.instance.get(), &InstanceGuard::showRequested, &window,
                   [&window] {
                     window.bringToFront();
                     reportForTest("brought to the front by a second start");
                   });
  if (session.pool.empty() && !pages) window.askForKeys();
  startTestAddIfAsked(window);
  session.trim = std::make_unique<MemoryTrim>();
  session.trim->start();
  return 0;
}

int runApplication(const QStringList& arguments) {
  AppOptions options;
  std::string error;
  if (!parseAppArguments(arguments.mid(1), options, error)) {
    std::fprintf(stderr, "tessavo: %s\n%s", error.c_str(), appUsage().toLocal8Bit().constData());
    return 2;
  }
  if (options.help) {
    std::fputs(appUsage().toLocal8Bit().constData(), stdout);
    return 0;
  }
  QGuiApplication::setDesktopFileName(QString::fromUtf8(kDesktopFileName));
  if (!installQtTranslations()) {
    std::fputs("tessavo: Qt's Chinese translation (qt6-translations-l10n) is not installed\n",
               stderr);
  }
  Session session;
  const int started = startSession(options, session);
  if (started != 0 || !session.window) return started;
  return QApplication::exec();
}

}  // namespace tessavo
