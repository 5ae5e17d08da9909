// The program's start: its command line, the default package path, and a start without
// credentials, run as the real program in a child process.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QStringList>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "app/Startup.h"
#include "package/PackageWriter.h"
#include "support/TempDir.h"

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

TEST(Startup, NoCredentialsEndsWithExitCodeOneAndItsMessage) {
  test::TempDir dir;
  // A credential service that is not there, and one whose document has no credential in it.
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
