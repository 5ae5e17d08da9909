// tessavo-cli: the command-line front end over the core.
#include <curl/curl.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "cli/CliCommon.h"
#include "settings/ProgramFolders.h"
#include "web/Transport.h"

namespace {

// After the fixed text, each deployment setting name is printed on the same line, preceded by a
// space.
void printUsage(std::FILE* to) {
  std::fputs(
      "usage: tessavo-cli [--home DIR] [--set name=value]... COMMAND [options]\n"
      "\n"
      "commands:\n"
      "  add       read an offer, shop or list address and append its offers to a list file\n"
      "  generate  turn a list file into an import package, with your price and title rules\n"
      "  layouts   check a page-layouts file, or read a saved list page with it\n"
      "  keys      your own Open API keys: add, list, remove, check\n"
      "\n"
      "  --home DIR         program folder (options/options.ini, options/deploy.ini)\n"
      "  --set name=value   override a deployment setting; may be repeated\n"
      "  COMMAND --help     the options of one command\n"
      "\n"
      "deployment settings:",
      to);
  for (const std::string& name : tessavo::deploySettingNames())
    std::fprintf(to, " %s", name.c_str());
  std::fputs("\n", to);
}

// The program folder, decided as the window decides it: the executable's folder for a portable
// copy, otherwise the user's config folder ($XDG_CONFIG_HOME/tessavo or ~/.config/tessavo).
std::string defaultHome() {
  // readlink does not write a terminating NUL, so one byte is kept free for it.
  char buffer[PATH_MAX];
  std::string dir;
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  // If readlink fails it returns -1, and dir stays empty; the portable check and folder choice
  // then get an empty executable folder.
  if (n > 0) {
    buffer[n] = '\0';
    dir = std::filesystem::path(buffer).parent_path().string();
  }
  const tessavo::AppFolders folders = tessavo::chooseAppFolders(
      "", dir, tessavo::isPortableCopy(dir), tessavo::userFoldersFromEnvironment("tessavo"));
  // When no folder could be chosen, the current directory is used.
  return folders.home.empty() ? std::string(".") : folders.home;
}

}  // namespace

// Global options are read only up to the first word that is not an option, which becomes the
// command. Every later argument goes to the command unread. So "layouts --help" reaches the
// layouts command, while "--help layouts" prints this usage.
int main(int argc, char** argv) {
  // Past a file-size limit a write then fails with EFBIG, which the command reports, instead of
  // the process dying without a word.
  std::signal(SIGXFSZ, SIG_IGN);
  // Initialised once before any command runs, and paired with the cleanup at the end.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  tessavo::cli::CommonOptions common;
  std::vector<std::string> sets;
  std::string command;
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (!command.empty()) {
      rest.push_back(arg);
    } else if (arg == "--help" || arg == "-h") {
      printUsage(stdout);
      return 0;
    } else if (arg == "--home" || arg == "--set") {
      // For example, "tessavo-cli --set" with nothing after it exits 2 here.
      if (i + 1 >= argc) {
        std::fprintf(stderr, "tessavo-cli: %s needs a value\n", arg.c_str());
        return 2;
      }
      (arg == "--home" ? common.homeDir : sets.emplace_back()) = argv[++i];
    } else if (!arg.empty() && arg[0] == '-') {
      std::fprintf(stderr, "tessavo-cli: unknown option %s\n", arg.c_str());
      printUsage(stderr);
      return 2;
    } else {
      command = arg;
    }
  }
  if (command.empty()) {
    printUsage(stderr);
    return 2;
  }
  // An explicitly empty --home value also falls back to the default folder.
  if (common.homeDir.empty()) common.homeDir = defaultHome();
  std::string error;
  // Settings load before dispatch, so a bad --set exits 2 even when the command was only asked for
  // --help.
  if (!tessavo::loadDeploySettings(common.deploy, common.homeDir, sets, error)) {
    std::fprintf(stderr, "tessavo-cli: %s\n", error.c_str());
    return 2;
  }
  // This stays 2 only for an unknown command; every known command sets its own status.
  int status = 2;
  if (command == "add") {
    status = tessavo::cli::runAddCommand(common, rest);
  } else if (command == "generate") {
    status = tessavo::cli::runGenerateCommand(common, rest);
  } else if (command == "layouts") {
    status = tessavo::cli::runLayoutsCommand(common, rest);
  } else if (command == "keys") {
    status = tessavo::cli::runKeysCommand(common, rest);
  } else {
    std::fprintf(stderr, "tessavo-cli: unknown command %s\n", command.c_str());
    printUsage(stderr);
  }
  // The main thread's reused transfer handles must go before libcurl itself.
  tessavo::releaseThreadTransfers();
  curl_global_cleanup();
  return status;
}
