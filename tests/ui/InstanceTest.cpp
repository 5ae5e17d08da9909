// One window per program folder, and what a start says when it cannot go on: the folder's lock
// and the hand-over to the window that holds it, the package name a start offers, the missing
// display, a bad deployment setting, and Qt's own texts in Chinese.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "Catalogue.h"
#include "app/InstanceGuard.h"
#include "app/Startup.h"
#include "itemlist/ListFile.h"
#include "support/Sandbox.h"
#include "support/TempDir.h"
#include "ui/DialogSeam.h"
#include "ui/MainWindow.h"

namespace tessavo {
namespace {

using namespace std::chrono_literals;
using Outcome = InstanceGuard::Outcome;

// Runs `acquire` of a second guard on a thread of its own while this thread's event loop lets
// the first guard answer, as two processes would.
Outcome acquireBeside(const std::string& folder, int waitMs = 5000) {
  std::atomic<bool> done{false};
  Outcome outcome = Outcome::kNoLock;
  std::thread second([&] {
    InstanceGuard guard(folder);
    outcome = guard.acquire(waitMs);
    done = true;
  });
  while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  second.join();
  return outcome;
}

TEST(InstanceGuard, SecondStartOnTheSameFolderAsksTheFirstToShowItself) {
  test::TempDir home;
  InstanceGuard first(home.path());
  int shown = 0;
  QObject::connect(&first, &InstanceGuard::showRequested, [&shown] { ++shown; });
  ASSERT_EQ(first.acquire(), Outcome::kFirst);
  // The same folder however it is spelled.
  EXPECT_EQ(acquireBeside(home.path()), Outcome::kHandedOver);
  EXPECT_EQ(acquireBeside(home.path() + "/./"), Outcome::kHandedOver);
  QElapsedTimer t;
  t.start();
  while (shown < 2 && t.elapsed() < 5000) QCoreApplication::processEvents();
  EXPECT_EQ(shown, 2);

  // Another folder is another window's.
  test::TempDir other;
  InstanceGuard beside(other.path());
  EXPECT_EQ(beside.acquire(), Outcome::kFirst);
  EXPECT_NE(InstanceGuard::serverName(home.path()), InstanceGuard::serverName(other.path()));
}

TEST(InstanceGuard, LockIsLetGoWithTheWindowAndALeftOverSocketIsNoObstacle) {
  test::TempDir home;
  {
    InstanceGuard first(home.path());
    ASSERT_EQ(first.acquire(), Outcome::kFirst);
  }
  // A window that crashed leaves its socket behind; its lock went with the process.
  QLocalServer leftOver;
  QLocalServer::removeServer(InstanceGuard::serverName(home.path()));
  ASSERT_TRUE(leftOver.listen(InstanceGuard::serverName(home.path())));
  InstanceGuard next(home.path());
  EXPECT_EQ(next.acquire(), Outcome::kFirst);
  EXPECT_EQ(acquireBeside(home.path()), Outcome::kHandedOver);
  EXPECT_TRUE(std::filesystem::exists(home.file(kInstanceLockName)));
}

TEST(InstanceGuard, HolderThatDoesNotAnswerIsReportedAsUnreachable) {
  test::TempDir home;
  // Another process holds the lock but listens nowhere (stuck, or a foreign holder).
  const int fd = ::open(home.file(kInstanceLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  const pid_t holder = fork();
  if (holder == 0) {
    ::flock(fd, LOCK_EX);
    pause();
    _exit(0);
  }
  ::close(fd);
  // Until the child has it.
  for (int i = 0; i < 200; ++i) {
    const int probe = ::open(home.file(kInstanceLockName).c_str(), O_RDWR | O_CLOEXEC);
    const bool taken = ::flock(probe, LOCK_EX | LOCK_NB) != 0;
    ::close(probe);
    if (taken) break;
    std::this_thread::sleep_for(10ms);
  }
  InstanceGuard second(home.path());
  EXPECT_EQ(second.acquire(300), Outcome::kUnreachable);
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  // The holder is gone, and with it the lock.
  InstanceGuard third(home.path());
  EXPECT_EQ(third.acquire(300), Outcome::kFirst);
}

TEST(Startup, OfferedPackageNameIsFreeInItsFolder) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::vector<std::string> folders;
    const char* expected;
  } cases[] = {
      {"an empty folder", {}, {}, "aliT100.csv"},
      {"a package of that name", {"aliT100.csv"}, {}, "aliT101.csv"},
      {"a picture folder of that name", {}, {"aliT100"}, "aliT101.csv"},
      {"two seconds taken", {"aliT100.csv"}, {"aliT101"}, "aliT102.csv"},
      {"an unrelated file", {"aliT100.txt"}, {}, "aliT100.csv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    for (const std::string& f : c.files) std::ofstream(dir.file(f)) << "x";
    for (const std::string& f : c.folders) std::filesystem::create_directory(dir.file(f));
    EXPECT_EQ(freeOutputPath(dir.path(), 100), dir.file(c.expected));
  }
}

TEST(Startup, DisplayTable) {
  struct Case {
    const char* platform;
    const char* display;
    const char* wayland;
    bool available;
  } cases[] = {
      {nullptr, nullptr, nullptr, false},
      {nullptr, "", "", false},
      {nullptr, ":0", nullptr, true},
      {nullptr, nullptr, "wayland-0", true},
      {"", ":0", nullptr, true},
      {"offscreen", nullptr, nullptr, true},
      {"minimal", nullptr, nullptr, true},
      {"vnc:size=800x600", nullptr, nullptr, true},
      {"xcb", nullptr, nullptr, false},
      {"xcb", nullptr, "wayland-0", false},
      {"xcb", ":1", nullptr, true},
      {"wayland", ":0", nullptr, false},
      {"wayland-egl", nullptr, "wayland-0", true},
      {"wayland;xcb", ":0", nullptr, true},
      {"wayland;xcb", nullptr, nullptr, false},
      {"xcb;offscreen", nullptr, nullptr, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(displayAvailable(c.platform, c.display, c.wayland), c.available)
        << (c.platform ? c.platform : "(unset)") << " " << (c.display ? c.display : "(unset)")
        << " " << (c.wayland ? c.wayland : "(unset)");
  }
}

TEST(Startup, QtOwnTextsAreChinese) {
  QTranslator* translator = installQtTranslations();
  ASSERT_NE(translator, nullptr) << "qt6-translations-l10n is not installed";
  QMessageBox box(QMessageBox::Information, "提示", "已经保存！", QMessageBox::Ok);
  EXPECT_EQ(box.button(QMessageBox::Ok)->text(), "确定");
  QDialogButtonBox buttons(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
  EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), "取消");
  QCoreApplication::removeTranslator(translator);
  delete translator;
}

// A bad deployment setting stops the start with a box that names the file, the setting and why.
TEST(Startup, BadDeploySettingIsShownInAMessageBox) {
  struct Case {
    const char* name;
    std::string ini;  // options/deploy.ini; none when empty
    std::vector<std::string> sets;
    std::vector<std::string> said;  // parts of the box's text
  } cases[] = {
      {"a value in deploy.ini",
       "[deploy]\ntimeoutSeconds=soon\n",
       {},
       {"options/deploy.ini line 2", "timeoutSeconds", "from 1 to 86400", "soon"}},
      {"an unknown name in deploy.ini", "[deploy]\nnoSuchSetting=1\n", {}, {"noSuchSetting"}},
      {"a --set", "", {"rotation=12"}, {"--set rotation", "from 1 to 9"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    if (!c.ini.empty()) {
      std::filesystem::create_directories(dir.file("options"));
      std::ofstream(dir.file("options/deploy.ini")) << c.ini;
    }
    DialogSeam::reset();
    DialogSeam::setHeadless(true);
    AppOptions options;
    options.homeDir = dir.path();
    options.assignments = c.sets;
    Session session;
    EXPECT_EQ(startSession(options, session), 2);
    EXPECT_FALSE(session.window);
    ASSERT_EQ(DialogSeam::shown().size(), 1);
    const QString shown = DialogSeam::shown().front();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("提示|") + QString::fromUtf8(kBadDeployMessage)))
        << shown.toStdString();
    for (const std::string& part : c.said) {
      EXPECT_TRUE(shown.contains(QString::fromStdString(part))) << shown.toStdString();
    }
  }
  DialogSeam::reset();
}

// ---------------------------------------------------------------------------------------------
// The real program

struct Started {
  pid_t pid = -1;
  std::string errPath;
};

std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Starts the built tessavo with `args` and the environment changes `env` (a null value unsets).
Started startProgram(const std::vector<std::string>& args,
                     const std::vector<std::pair<const char*, const char*>>& env,
                     const std::string& errPath) {
  const std::string program = std::string(TESSAVO_BINARY_DIR) + "/tessavo";
  Started s;
  s.errPath = errPath;
  s.pid = fork();
  if (s.pid == 0) {
    std::freopen(errPath.c_str(), "w", stderr);
    std::freopen("/dev/null", "w", stdout);
    for (const auto& [name, value] : env) {
      if (value) {
        setenv(name, value, 1);
      } else {
        unsetenv(name);
      }
    }
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  return s;
}

// The exit status (128 + signal), or -1 when it has not ended within `ms`.
int waitExit(pid_t pid, int ms) {
  for (int i = 0; i < ms / 20; ++i) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(20ms);
  }
  return -1;
}

TEST(Startup, WithoutADisplayTheProgramSaysSoAndEndsWithTwo) {
  test::TempDir dir;
  const Started s = startProgram(
      {"--home", dir.path()},
      {{"DISPLAY", nullptr}, {"WAYLAND_DISPLAY", nullptr}, {"QT_QPA_PLATFORM", nullptr}},
      dir.file("err"));
  EXPECT_EQ(waitExit(s.pid, 30000), 2);
  EXPECT_EQ(fileText(s.errPath), std::string(kNoDisplayMessage) + "\n");
}

// An X server of its own for the test, on a free display number.
class Xvfb {
 public:
  Xvfb() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      const int null = ::open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
             "-nolisten", "tcp", static_cast<char*>(nullptr));
      _exit(127);
    }
    ::close(fds[1]);
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~Xvfb() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

std::string run(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

bool waitForText(const std::string& path, const std::string& text, int ms) {
  for (int i = 0; i < ms / 50; ++i) {
    if (fileText(path).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// Two windows on one program folder under a real X server: the second start brings the first to
// the front and ends, and the rows the first one added are kept through both ends.
TEST(Startup, SecondWindowOnTheSameFolderRaisesTheFirstAndLosesNoRow) {
  if (run("command -v Xvfb").empty()) GTEST_SKIP() << "no Xvfb (scripts/setup.sh installs it)";
  Xvfb x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  test::Sandbox sandbox({"--seed", "7"});
  ASSERT_TRUE(sandbox.ok()) << sandbox.error();
  test::TempDir home;
  test::TempDir logs;
  const std::vector<std::string> args = {
      "--home", home.path(), "--set", "proxy=" + sandbox.proxy(), "--set",
      "makerServiceBase=http://service.tessavo.example", "--set", "rotation=3"};
  const std::string offer = sandbox::Catalogue::generate(7).offers.front().pageAddress();
  const std::string add = "single " + offer;
  const std::vector<std::pair<const char*, const char*>> env = {
      {"DISPLAY", x.display().c_str()},
      {"WAYLAND_DISPLAY", nullptr},
      {"QT_QPA_PLATFORM", nullptr},
      {"TESSAVO_UNATTENDED", "1"},
      {"TESSAVO_TEST_ADD", add.c_str()}};

  const Started first = startProgram(args, env, logs.file("first.err"));
  ASSERT_TRUE(waitForText(first.errPath, "tessavo: test add ended, 1 rows", 60000))
      << fileText(first.errPath);
  // The row is in queue.txt once the list's save has come round.
  std::vector<ItemEntry> saved;
  for (int i = 0; i < 200 && saved.empty(); ++i) {
    std::string error;
    saved.clear();
    if (std::filesystem::exists(home.file("queue.txt"))) {
      readListFile(home.file("queue.txt"), saved, error);
    }
    if (saved.empty()) std::this_thread::sleep_for(50ms);
  }
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved.front().url, offer);

  // The desktop pairs the window with its entry by the class of WM_CLASS.
  const std::string entry =
      fileText(std::string(TESSAVO_TESTDATA_DIR) + "/../../dist/org.tessavo.Tessavo.desktop");
  const size_t at = entry.find("\nStartupWMClass=");
  ASSERT_NE(at, std::string::npos) << entry;
  const std::string wmClass = entry.substr(at + 16, entry.find('\n', at + 1) - at - 16);
  const std::string props =
      run("xprop -display " + x.display() + " -name 'Tessavo V2.06' WM_CLASS 2>&1");
  EXPECT_NE(props.find(", \"" + wmClass + "\"\n"), std::string::npos) << props;

  const Started second = startProgram(args, env, logs.file("second.err"));
  EXPECT_EQ(waitExit(second.pid, 30000), 0) << fileText(second.errPath);
  EXPECT_TRUE(waitForText(first.errPath, "tessavo: brought to the front by a second start", 10000))
      << fileText(first.errPath);
  // The second start added nothing and wrote nothing.
  EXPECT_EQ(fileText(second.errPath).find("test add ended"), std::string::npos)
      << fileText(second.errPath);

  kill(first.pid, SIGTERM);
  EXPECT_NE(waitExit(first.pid, 30000), -1);
  std::vector<ItemEntry> after;
  std::string error;
  ASSERT_TRUE(readListFile(home.file("queue.txt"), after, error)) << error;
  EXPECT_EQ(after, saved);
}

}  // namespace
}  // namespace tessavo
