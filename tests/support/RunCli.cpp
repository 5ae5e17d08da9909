/*
 * Starts tessavo-cli from the build folder with the given arguments, and puts the extra
 * environment entries ahead of the inherited ones. Stdout and stderr are redirected into files in
 * `folder`, and a stdin file can be added. The optional callback runs between the spawn and the
 * blocking wait. Both output files are read into the result afterwards.
 */
#include "support/RunCli.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include "text/FileIO.h"

extern char** environ;

namespace tessavo::test {

CliResult runCli(const std::vector<std::string>& arguments, const std::string& folder,
                 const std::function<void(pid_t)>& whileRunning,
                 const std::vector<std::string>& environment, const std::string& stdinPath) {
  const std::string binary = std::string(TESSAVO_BINARY_DIR) + "/tessavo-cli";
  std::vector<std::string> argvText{binary};
  argvText.insert(argvText.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envText = environment;
  std::vector<char*> envp;
  for (auto& e : envText) envp.push_back(e.data());
  // The test's own entries come first in envp, and the process's inherited environment follows
  // them.
  for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
  envp.push_back(nullptr);
  const std::string outPath = folder + "/cli.out";
  const std::string errPath = folder + "/cli.err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  // Read-write, so that opening a FIFO does not wait for its writer.
  if (!stdinPath.empty())
    posix_spawn_file_actions_addopen(&actions, 0, stdinPath.c_str(), O_RDWR, 0);
  CliResult result;
  pid_t pid = -1;
  // When the spawn fails, the status stays -1, but the output files are still read.
  if (posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
    if (whileRunning) whileRunning(pid);
    int status = 0;
    waitpid(pid, &status, 0);
    // For example, a run ended by SIGTERM (15) reports 143.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  std::string error;
  // Read errors are ignored, so a file that is missing leaves `out` or `err` empty.
  readFileBytes(outPath, result.out, error);
  readFileBytes(errPath, result.err, error);
  return result;
}

}  // namespace tessavo::test
