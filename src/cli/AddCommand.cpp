// tessavo-cli add: the "添加到列表" press from the command line. Reads an offer, shop or list
// address with the same core as the window, waits for the list-page readers and appends the rows
// found to a list file.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cli/CliCommon.h"
#include "discovery/CollectMode.h"
#include "discovery/LayoutSet.h"
#include "discovery/SourceDiscovery.h"
#include "itemlist/ItemList.h"
#include "itemlist/ListFile.h"
#include "text/Codepage.h"
#include "text/FileIO.h"
#include "text/LogSink.h"
#include "text/Text.h"

namespace tessavo::cli {
namespace {

void printAddUsage(std::FILE* to) {
  std::fputs(
      "usage: tessavo-cli [--home DIR] [--set name=value]... add --mode single|list|shop ADDRESS\n"
      "                   --list LIST.txt\n"
      "\n"
      "Reads the address as the window's \"添加到列表\" does and appends the offers found to the\n"
      "list file (title||id||price||url, GBK, CR LF), creating it when it is missing. A list an\n"
      "editor saved as UTF-8 (with or without a byte-order mark) is added to in UTF-8. A list is\n"
      "never grown past 64 MiB, and one you made read-only (chmod a-w) is left as it is.\n"
      "\n"
      "  --mode single   ADDRESS is one offer page\n"
      "  --mode list     ADDRESS is a category or search list of a shop (all its pages are read)\n"
      "  --mode shop     ADDRESS is any address of a shop (all its list pages are read)\n"
      "  --list FILE     the list file to append to\n"
      "\n"
      "The operation log goes to stderr, the number of rows added to stdout.\n"
      "Exit status: 0 the address was understood (even with 0 rows), 1 it was refused, a\n"
      "request failed on the network, a page asked for a slider check or a login (the rows\n"
      "found are still added), or the list file could not be written; 2 bad arguments.\n",
      to);
}

// The operation log of the command line: each line as the core writes it, whole.
class StderrLog : public LogSink {
 public:
  void appendLog(const std::string& text) override {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  }
};

bool modeFromOption(const std::string& option, std::string& mode) {
  if (option == "single") {
    mode = std::string(kModeSingle);
  } else if (option == "list") {
    mode = std::string(kModeList);
  } else if (option == "shop") {
    mode = std::string(kModeShop);
  } else {
    return false;
  }
  return true;
}

// Appends the rows to the list file, keeping every byte already in it. The file is locked from
// the read to the write, so a generation run or another add finishing at the same moment loses
// nothing; it is replaced in one step, so a failed write leaves the old file whole.
bool appendToListFile(const std::string& path, const std::vector<ItemEntry>& rows,
                      std::string& error) {
  FileLock lock;
  if (!lock.lock(path, true, error)) return false;
  std::string bytes;
  bool written = readListFileBytes(path, bytes, error);
  if (written && !rows.empty()) {
    // The file then reads as if the whole list had been exported at once: only the file's first
    // title is trimmed, never the first title of an appended batch.
    const std::string addition = listFileAddition(bytes, rows);
    if (addition.size() > kMaxListFileBytes - bytes.size()) {
      // Past the bound no command could read the list again.
      error = listFileWouldGrowTooLargeText(path);
      written = false;
    } else {
      bytes += addition;
      written = rewriteListFile(path, bytes, error);
    }
  }
  // The empty file made to hold the lock is no list.
  if (!written && lock.createdFile()) ::unlink(path.c_str());
  return written;
}

// The list file's own messages stand alone; others are said with the path.
void printListFileError(const std::string& path, const std::string& error) {
  if (error.starts_with("宝贝列表文件")) {
    std::fprintf(stderr, "tessavo-cli add: %s\n", error.c_str());
  } else {
    std::fprintf(stderr, "tessavo-cli add: 无法写入宝贝列表文件：%s %s\n", path.c_str(),
                 error.c_str());
  }
}

// White space around a pasted address (a copied line end, a tab, half-width and full-width
// spaces) is not part of it.
std::string trimAddress(std::string_view address) {
  static constexpr std::string_view kFullWidthSpace = "\u3000";
  for (bool trimmed = true; trimmed;) {
    trimmed = false;
    for (const std::string_view blank :
         {std::string_view(" "), std::string_view("\t"), std::string_view("\r"),
          std::string_view("\n"), kFullWidthSpace}) {
      if (address.starts_with(blank)) {
        address.remove_prefix(blank.size());
        trimmed = true;
      }
      if (address.ends_with(blank)) {
        address.remove_suffix(blank.size());
        trimmed = true;
      }
    }
  }
  return std::string(address);
}

}  // namespace

int runAddCommand(const CommonOptions& common, const std::vector<std::string>& args) {
  std::string modeOption, listPath, address;
  bool haveAddress = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      printAddUsage(stdout);
      return 0;
    }
    if (arg == "--mode" || arg == "--list") {
      if (i + 1 >= args.size()) {
        std::fprintf(stderr, "tessavo-cli add: %s needs a value\n", arg.c_str());
        return 2;
      }
      (arg == "--mode" ? modeOption : listPath) = args[++i];
    } else if (arg.rfind("--", 0) == 0) {
      std::fprintf(stderr, "tessavo-cli add: unknown option %s\n", arg.c_str());
      printAddUsage(stderr);
      return 2;
    } else if (haveAddress) {
      std::fprintf(stderr, "tessavo-cli add: more than one address given\n");
      return 2;
    } else {
      address = trimAddress(arg);
      haveAddress = true;
    }
  }
  std::string mode;
  if (modeOption.empty() || !modeFromOption(modeOption, mode)) {
    std::fputs("tessavo-cli add: --mode must be single, list or shop\n", stderr);
    printAddUsage(stderr);
    return 2;
  }
  if (listPath.empty()) {
    std::fputs("tessavo-cli add: --list LIST.txt is required\n", stderr);
    return 2;
  }
  if (!haveAddress || address.empty()) {
    // A blank address fetches nothing and logs nothing, as in the window.
    std::fputs("tessavo-cli add: no address given\n", stderr);
    return 2;
  }

  // A list the user protected is said before anything is fetched.
  unsigned listMode = 0;
  std::string modeError;
  if (!listFileWriteMode(listPath, listMode, modeError)) {
    printListFileError(listPath, modeError);
    return 1;
  }

  ItemList list;
  StderrLog log;
  // A broken options/layouts.json is said and set aside: the built-in layouts still read pages.
  DiscoveryOptions options;
  std::string layoutsMessage;
  options.layouts = loadLayouts(common.homeDir, layoutsMessage);
  if (!layoutsMessage.empty()) {
    log.appendLog(logTimeNow() + "  页面布局文件有误，已改用内置布局：" + layoutsMessage + "\r\n");
  }
  AddOutcome outcome;
  bool troubled = false;
  {
    SourceDiscovery discovery(common.deploy, list, log, options);
    discovery.setCollectMode(mode);
    outcome = discovery.addToList(address);
    discovery.waitForReaders();
    troubled = discovery.networkErrors() > 0 || discovery.verificationPages() > 0;
  }
  if (outcome == AddOutcome::kRefused) return 1;
  if (outcome == AddOutcome::kIgnored) return 2;

  const std::vector<ItemEntry> rows = list.entries();
  // A run that failed and found nothing leaves the list file as it was (not even created).
  if (troubled && rows.empty()) {
    std::printf("0\n");
    return 1;
  }
  std::string error;
  if (!appendToListFile(listPath, rows, error)) {
    printListFileError(listPath, error);
    return 1;
  }
  std::printf("%zu\n", rows.size());
  // The rows found are kept; a page lost to the network or to a verification check still fails
  // the run, so a script does not take a partial list for the whole.
  return troubled ? 1 : 0;
}

}  // namespace tessavo::cli
