#include <cstdio>

#include "cli/CliCommon.h"

namespace tessavo::cli {

int runGenerateCommand(const CommonOptions&, const std::vector<std::string>&) {
  std::fputs("tessavo-cli: this command is not available yet\n", stderr);
  return 2;
}

}  // namespace tessavo::cli
