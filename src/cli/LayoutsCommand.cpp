// tessavo-cli layouts: checks a page-layouts file, and shows how a saved list page reads with it,
// so a user can adapt the program to a new page design without waiting for a release.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/CliCommon.h"
#include "discovery/AddressClassifier.h"
#include "discovery/LayoutSet.h"
#include "discovery/PageLayouts.h"
#include "discovery/PageText.h"
#include "text/FileIO.h"

namespace tessavo::cli {
namespace {

// A saved page is a few megabytes at most; the readers' own cap for a fetched body.
constexpr size_t kMaxPageBytes = 64 * 1024 * 1024;

// Sent to stdout for --help, which exits 0, and to stderr after arguments that match no form,
// which exits 2.
void printLayoutsUsage(std::FILE* to) {
  std::fputs(
      "usage: tessavo-cli layouts --check FILE\n"
      "       tessavo-cli [--home DIR] [--set name=value]... layouts --test FILE PAGE.html\n"
      "\n"
      "  --check FILE            checks a page-layouts file (the form of options/layouts.json)\n"
      "  --test FILE PAGE.html   reads a saved list page with the built-in layouts and FILE over\n"
      "                          them; prints the layout that matches, the page count, the\n"
      "                          layout's page address when it has its own, and the rows\n"
      "                          (title||id||price||url)\n"
      "\n"
      "Exit status: 0 the file is good (and, with --test, a layout matched), 1 it is not (or no\n"
      "layout matched), 2 bad arguments.\n",
      to);
}

// A linear scan with exact, case-sensitive name equality. Only checkFile uses it, to label each
// layout of a user file.
bool isBuiltInName(const std::string& name) {
  for (const LayoutRule& rule : builtInLayouts()->layouts) {
    if (rule.name == name) return true;
  }
  return false;
}

// Loads the file on its own, without merging it into the built-in layouts. A load failure prints
// the loader's message and returns 1. Otherwise it prints the layout and marker counts and returns
// 0.
int checkFile(const std::string& path) {
  LayoutSet user;
  std::string message;
  if (!loadLayoutFile(path, user, message)) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return 1;
  }
  std::printf("%s: ok, %zu layout(s), %zu page-count marker(s)\n", path.c_str(),
              user.layouts.size(), user.pageCounts.size());
  // The label depends only on whether the name equals a built-in one. For example, a user layout
  // with a built-in layout's exact name is reported as replacing it.
  for (const LayoutRule& rule : user.layouts) {
    std::printf("  %s: %s\n", rule.name.c_str(),
                isBuiltInName(rule.name) ? "replaces the built-in layout"
                                         : "added after the built-in layouts");
  }
  return 0;
}

// Steps run in this order: load the layout file, read the saved page, check its size, merge the
// layouts, then decode the page. Any failure before the read prints a message and returns 1.
int testPage(const CommonOptions& common, const std::string& path, const std::string& pagePath) {
  LayoutSet user;
  std::string message;
  if (!loadLayoutFile(path, user, message)) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return 1;
  }
  std::string bytes, error;
  if (!readFileBytes(pagePath, bytes, error)) {
    std::fprintf(stderr, "%s: %s\n", pagePath.c_str(), error.c_str());
    return 1;
  }
  // The whole file is read before this cap is checked.
  if (bytes.size() > kMaxPageBytes) {
    std::fprintf(stderr, "%s: larger than %zu bytes\n", pagePath.c_str(), kMaxPageBytes);
    return 1;
  }
  // The built-in set is passed first and the user set second. The one merged set then feeds both
  // the row reader and the page-count lookup.
  const auto layouts = std::make_shared<const LayoutSet>(mergeLayoutSets(*builtInLayouts(), user));
  // A saved page read as the readers read a fetched one: its declared charset, GBK without one.
  const std::string text = decodePageText("", bytes);
  // These hosts come from the deployment settings, so --set overrides given before the command
  // reach the addresses built for rows.
  LayoutHosts hosts;
  hosts.taobaoItemHost = common.deploy.taobaoItemHost;
  hosts.offerDetailHost = common.deploy.offerDetailHost;
  PageLayoutReader reader(layouts);
  // Rows are read only from the text before the pager. The page count below is taken from the
  // whole text.
  const PageRows found = reader.read(textBeforePager(text), hosts);
  const std::string pages = pageCountText(text, *layouts);
  std::printf("layout: %s\n", found.layoutName.empty() ? "(none)" : found.layoutName.c_str());
  std::printf("pages: %s\n", pages.empty() ? "(no page count)" : pages.c_str());
  if (!found.pageAddress.empty()) {
    std::printf("page address from page 2 on: %s\n", found.pageAddress.c_str());
  }
  // On a mismatch, this line replaces the plain row count. The loop below still prints whatever
  // rows the reader returned.
  if (found.idCountMismatch) {
    std::printf("rows: 0 (%d items but %d ids in the id list: no pairing)\n", found.itemCount,
                found.idCount);
  } else {
    std::printf("rows: %zu\n", found.rows.size());
  }
  if (found.cutShort) std::printf("note: the search stopped at its limit; rows found so far\n");
  for (const ItemEntry& row : found.rows) {
    std::printf("%s||%s||%s||%s\n", row.title.c_str(), row.id.c_str(), row.price.c_str(),
                row.url.c_str());
  }
  // A file that loads but gives no matching layout still exits 1. A match exits 0 even when it
  // gave no rows.
  return found.layoutName.empty() ? 1 : 0;
}

}  // namespace

// Argument counts must match exactly. For example, "--check a b" has three arguments, fits neither
// form, prints usage to stderr and returns 2.
int runLayoutsCommand(const CommonOptions& common, const std::vector<std::string>& args) {
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    printLayoutsUsage(stdout);
    return 0;
  }
  if (args.size() == 2 && args[0] == "--check") return checkFile(args[1]);
  if (args.size() == 3 && args[0] == "--test") return testPage(common, args[1], args[2]);
  printLayoutsUsage(stderr);
  return 2;
}

}  // namespace tessavo::cli
