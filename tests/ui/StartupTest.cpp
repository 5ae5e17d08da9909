// The program's start: its command line, the default package path, a start whose credential
// service gives nothing (run as the real program in a child process), and a start that signs with
// the user's own keys or opens where they are typed in.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QLabel>
#include <QStringList>
#include <QTabWidget>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/Startup.h"
#include "openapi/UserCredentials.h"
#include "package/PackageWriter.h"
#include "sources/OfferSourceSetting.h"
#include "support/TempDir.h"
#include "ui/ConfigPage.h"
#include "ui/DialogSeam.h"
#include "ui/MainWindow.h"

namespace tessavo {
namespace {

TEST(Startup, DefaultOutputPathIsInTheProgramFolder) {
  EXPECT_EQ(defaultOutputPath("/opt/out", 1), "/opt/out/aliT1.csv");
  EXPECT_EQ(defaultOutputPath("/opt/out/", 1700000000), "/opt/out/aliT1700000000.csv");
  const OutputPathParts parts = splitOutputPath(defaultOutputPath("/opt/out", 1));
  EXPECT_EQ(parts.directory, "/opt/out/");
  EXPECT_EQ(parts.baseName, "aliT1");
}

TEST(Startup, CommandLineTable) {
  struct Case {
    QStringList args;
    bool ok;
    std::string home;
    std::vector<std::string> sets;
  } cases[] = {
      {{}, true, "", {}},
      {{"--home", "/h"}, true, "/h", {}},
      {{"--set", "a=1", "--home", "/h", "--set", "b=2"}, true, "/h", {"a=1", "b=2"}},
      {{"--home"}, false, "", {}},
      {{"--set"}, false, "", {}},
      {{"generate"}, false, "", {}},
  };
  for (const Case& c : cases) {
    AppOptions options;
    std::string error;
    EXPECT_EQ(parseAppArguments(c.args, options, error), c.ok) << c.args.join(' ').toStdString();
    if (!c.ok) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    EXPECT_EQ(options.homeDir, c.home);
    EXPECT_EQ(options.assignments, c.sets);
  }
}

struct Child {
  int status = -1;
  std::string err;
};

// Runs the built tessavo offscreen, unattended, with `args`; stderr is captured.
Child runWindowProgram(const std::vector<std::string>& args, const test::TempDir& dir) {
  const std::string program = std::string(TESSAVO_BINARY_DIR) + "/tessavo";
  const std::string errPath = dir.file("tessavo.err");
  Child child;
  const pid_t pid = fork();
  if (pid == 0) {
    std::freopen(errPath.c_str(), "w", stderr);
    std::freopen("/dev/null", "w", stdout);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("TESSAVO_UNATTENDED", "1", 1);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  child.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::ifstream in(errPath);
  std::stringstream text;
  text << in.rdbuf();
  child.err = text.str();
  return child;
}

TEST(Startup, AServiceThatGivesNoCredentialsEndsWithExitCodeOneAndItsMessage) {
  test::TempDir dir;
  // A credential service that is not there, and one whose document has no credential in it. Keys
  // of the user's own do not stand in for the deployment's service.
  std::string error;
  ASSERT_TRUE(updateUserCredentials(
      dir.path(),
      [](std::vector<ApiCredential>& pairs, std::string&) {
        pairs = {{"1234567", "abcdefghij"}};
        return true;
      },
      error))
      << error;
  std::ofstream(dir.file("logo.xml")) << "<?xml version=\"1.0\"?><root/>";
  const std::vector<std::string> services = {"file://" + dir.file("missing"),
                                             "file://" + dir.path()};
  for (const std::string& base : services) {
    SCOPED_TRACE(base);
    const Child child =
        runWindowProgram({"--home", dir.path(), "--set", "makerServiceBase=" + base}, dir);
    EXPECT_EQ(child.status, 1) << child.err;
    EXPECT_NE(child.err.find("提示：预定信息 加载失败，请重新启动--"), std::string::npos)
        << child.err;
  }
}

// Without the maker's service the pool comes from options/credentials.xml. A user who copies from
// pages (the choice of a fresh install) needs none: the window opens at its start page and the
// key file is not even read. A user of the Open API with no keys yet finds the window at the 配置
// page with the hint where the keys are typed in.
TEST(Startup, WithoutAServiceTheUsersKeysSignOrTheWindowAsksForThem) {
  struct Case {
    const char* name;
    const char* source;  // the stored offerSource; "" for none
    std::vector<ApiCredential> keys;
    bool damagedFile;
    size_t pool;
    int page;
    bool hint;
  } cases[] = {
      {"no keys file", "", {}, false, 0, 0, false},
      {"no keys file, the Open API chosen", "api", {}, false, 0, 2, true},
      {"two stored pairs",
       "",
       {{"1234567", "abcdefghij"}, {"7654321", "jihgfedcba"}},
       false,
       2,
       0,
       false},
      {"two stored pairs, pages chosen",
       "page",
       {{"1234567", "abcdefghij"}, {"7654321", "jihgfedcba"}},
       false,
       0,
       0,
       false},
      {"a damaged keys file", "", {}, true, 0, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    std::string error;
    if (!c.keys.empty()) {
      ASSERT_TRUE(updateUserCredentials(
          dir.path(),
          [&](std::vector<ApiCredential>& pairs, std::string&) {
            pairs = c.keys;
            return true;
          },
          error))
          << error;
    }
    if (c.damagedFile) {
      std::filesystem::create_directories(dir.file("options"));
      std::ofstream(userCredentialsPath(dir.path())) << "<credentials><key appkey=";
    }
    OfferSourceKind source = OfferSourceKind::kApi;
    if (parseOfferSourceKind(c.source, source)) {
      ASSERT_TRUE(saveOfferSource(dir.path(), source, error)) << error;
    }
    DialogSeam::reset();
    DialogSeam::setHeadless(true);
    AppOptions options;
    options.homeDir = dir.path();
    Session session;
    ASSERT_EQ(startSession(options, session), 0);
    ASSERT_TRUE(session.window);
    MainWindow& w = *session.window;
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(DialogSeam::shown().isEmpty()) << DialogSeam::shown().join("\n").toStdString();
    EXPECT_EQ(w.credentialPool().size(), c.pool);
    EXPECT_EQ(w.pages()->currentIndex(), c.page);
    EXPECT_EQ(w.hintLabel()->text() == QString::fromUtf8(kKeysMissingHint), c.hint);
    // The hint stands in the page as it opens, not somewhere below the fold.
    QLabel* hint = w.configPage()->keysHint();
    EXPECT_EQ(hint->isVisible(), c.hint);
    if (c.hint) {
      EXPECT_FALSE(hint->visibleRegion().isEmpty());
    }
  }
  DialogSeam::reset();
}

// With the maker's service the pool comes from it whatever the source; only the Open API cannot
// start without it.
TEST(Startup, AServiceWithoutKeysStopsOnlyTheOpenApi) {
  test::TempDir dir;
  std::string error;
  ASSERT_TRUE(saveOfferSource(dir.path(), OfferSourceKind::kPage, error)) << error;
  DialogSeam::reset();
  DialogSeam::setHeadless(true);
  AppOptions options;
  options.homeDir = dir.path();
  options.assignments = {"makerServiceBase=file://" + dir.file("missing")};
  Session session;
  ASSERT_EQ(startSession(options, session), 0);
  ASSERT_TRUE(session.window);
  EXPECT_TRUE(DialogSeam::shown().isEmpty()) << DialogSeam::shown().join("\n").toStdString();
  EXPECT_EQ(session.window->credentialPool().size(), 0u);
  DialogSeam::reset();
}

TEST(Startup, BadSettingIsRefusedBeforeAnyWindow) {
  test::TempDir dir;
  const Child child = runWindowProgram({"--home", dir.path(), "--set", "noSuchSetting=1"}, dir);
  EXPECT_EQ(child.status, 2);
  EXPECT_NE(child.err.find("noSuchSetting"), std::string::npos) << child.err;
}

}  // namespace
}  // namespace tessavo

namespace tessavo {
namespace {

// The core and the command line never load Qt: the built tessavo-cli needs no Qt library.
TEST(Startup, CommandLineProgramLinksNoQt) {
  const std::string command = "ldd '" + std::string(TESSAVO_BINARY_DIR) + "/tessavo-cli' 2>&1";
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  ASSERT_NE(out.find("libcurl"), std::string::npos) << out;
  EXPECT_EQ(out.find("libQt"), std::string::npos) << out;
}

}  // namespace
}  // namespace tessavo
