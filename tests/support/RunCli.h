#pragma once
// Runs the built tessavo-cli as a child process, its output captured in files.
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace tessavo::test {

struct CliResult {
  int status = -1;  // exit status, or 128 + the signal that ended it
  std::string out;
  std::string err;
};

// Runs tessavo-cli with `arguments`; stdout and stderr go to cli.out and cli.err in `folder`.
// `whileRunning`, when given, is called with the process id before the wait. `environment` holds
// "NAME=value" entries the process gets on top of the test's own environment. `stdinPath`, when
// given, is opened read-write as the process's stdin (a FIFO the test writes to while it runs).
CliResult runCli(const std::vector<std::string>& arguments, const std::string& folder,
                 const std::function<void(pid_t)>& whileRunning = {},
                 const std::vector<std::string>& environment = {},
                 const std::string& stdinPath = {});

}  // namespace tessavo::test
