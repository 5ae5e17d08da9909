// tessavo-cli generate: a list file in, an import package out, through the same generation run
// as the window's "生成数据包".
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/CliCommon.h"
#include "itemlist/ItemList.h"
#include "itemlist/ListFile.h"
#include "openapi/CredentialPool.h"
#include "openapi/UserCredentials.h"
#include "package/GenerationRun.h"
#include "package/PackageWriter.h"
#include "package/RunFrontEnd.h"
#include "settings/PackageRules.h"
#include "settings/Settings.h"
#include "sources/OfferSourceSetting.h"
#include "sources/OpenPlatformSource.h"
#include "sources/PageOfferSource.h"
#include "text/LogBuffer.h"

namespace tessavo::cli {
namespace {

// Set only by onInterrupt and read by the wait loop in runGenerateCommand, which polls it every
// 100 ms. A volatile sig_atomic_t is the type a signal handler may portably write. The command
// clears it before installing the handler, so a flag left by an earlier call cannot stop this run.
volatile std::sig_atomic_t interruptRequested = 0;

// The handler only records the request. StopRun is called later from the main thread's wait loop,
// because a signal handler may do very little.
extern "C" void onInterrupt(int) { interruptRequested = 1; }

// Called with stdout for --help, which exits 0. badArguments points the user here on stderr
// instead.
void printGenerateUsage(std::FILE* to) {
  std::fputs(
      "usage: tessavo-cli [--home DIR] [--set name=value]... generate --list LIST.txt\n"
      "                   --out PACKAGE.csv [--type 4|5|6] [--desc-images | --no-desc-images]\n"
      "                   [--taobao-only | --no-taobao-only] [--fall 1|2|3] [--keep-list]\n"
      "                   [--overwrite] [--no-rules] [--price-factor X] [--price-add Y]\n"
      "                   [--title-prefix TEXT] [--title-suffix TEXT]\n"
      "                   [--title-replace FIND=>REPLACE]... [--title-cut | --no-title-cut]\n"
      "                   [--source page|api]\n"
      "\n"
      "Fetches every offer of the list with five workers, from the offer's own page or through\n"
      "the Open API, and writes the import package, its pictures in the folder beside it named\n"
      "after the package. One run takes at most 1000 offers,\n"
      "not counting duplicates and rows without an id; a longer list is refused before anything\n"
      "is fetched: split it and run once for each part.\n"
      "\n"
      "  --list LIST.txt     the list file (title||id||price||url per line, GBK; a list saved\n"
      "                      as UTF-8 is read as UTF-8)\n"
      "  --out PACKAGE.csv   the package file; its picture folder is the path up to the first "
      "\".\"\n"
      "                      of the file name\n"
      "  --type 4|5|6        4: 商机助理 package (UTF-16LE, .ali pictures);\n"
      "                      5: Taobao Assistant 5.x package (GBK CSV, .tbi pictures);\n"
      "                      6: Taobao Assistant 5.x package in the Assistant's own export\n"
      "                      layout (UTF-16LE, 67 tab-separated columns, .tbi main and\n"
      "                      colour pictures)\n"
      "  --desc-images       download the description pictures and point the description at them\n"
      "  --no-desc-images    leave the description pictures where they are\n"
      "  --taobao-only       download only description pictures on the Taobao image space\n"
      "  --no-taobao-only    download description pictures from every host\n"
      "  --fall 1|2|3        a description picture that fails: 1 keep its address, 2 remove it,\n"
      "                      3 download once more and remove it if that fails too\n"
      "  --keep-list         leave the list file alone (by default it is rewritten with the\n"
      "                      offers that yielded no package row, keeping its mode; a list you\n"
      "                      made read-only is left as it is)\n"
      "  --overwrite         replace an existing package file (without it an existing --out\n"
      "                      file is refused before anything is fetched)\n"
      "  --source page|api   where the offers come from, for this run: page reads each offer's\n"
      "                      own 1688 page (no keys needed), api asks the Open API (offer.get)\n"
      "                      with the credentials; without it, options.ini section SOURCE key\n"
      "                      offerSource decides, and when that is not set: api if the\n"
      "                      deployment names a credential service (makerServiceBase) or keys\n"
      "                      are stored (tessavo-cli keys), page otherwise\n"
      "  --help              this text\n"
      "\n"
      "Price and title rules (all off unless options.ini section RULES or these set them):\n"
      "  --no-rules          ignore the rules of options.ini; only the flags below apply\n"
      "  --price-factor X    every price of the package becomes price × X + Y, rounded to\n"
      "  --price-add Y       2 decimals (4 where the price had 4); X above 0, Y may be below 0\n"
      "  --title-prefix TEXT    put TEXT before the package's title\n"
      "  --title-suffix TEXT    put TEXT after it\n"
      "  --title-replace FIND=>REPLACE\n"
      "                      replace every FIND by REPLACE, after prefix and suffix; repeatable,\n"
      "                      applied in the order given; the text is split at its first \"=>\",\n"
      "                      REPLACE may be empty; given once, these replace those of options.ini\n"
      "  --title-cut         cut the title to 60 GBK bytes (30 Chinese characters) after the\n"
      "                      other title rules, never inside a character\n"
      "  --no-title-cut      leave the title's length alone\n"
      "The title rules change the package's title cell only: picture names and folders follow\n"
      "the offer's own title. A price that is not a number is left as it is, with a log line.\n"
      "\n"
      "Options not given here come from options/options.ini under --home (as the window saved\n"
      "them). With the api source, credentials come from the maker's service (deployment setting\n"
      "makerServiceBase), or, when that is empty, from your own keys (tessavo-cli keys); the page\n"
      "source needs none.\n"
      "Log lines go to stderr; on a terminal a progress line shows done/total and an estimate.\n"
      "At the end stdout shows \"下载总数： N\", \"成功下载： S\" and \"下载失败： F\".\n"
      "\n"
      "A stop (Ctrl-C) writes no package and leaves the list as it was; the pictures downloaded\n"
      "so far stay in the picture folder.\n"
      "\n"
      "exit status: 0 the package was written and at least one offer was collected;\n"
      "1 an empty list (no row with an id), more than 1000 offers, the package could not be\n"
      "written, no offer of the list was collected, the package file exists already (without\n"
      "--overwrite), there were no credentials, or the run was stopped; 2 bad arguments\n"
      "(--out a folder, a list that cannot be read or is above 64 MiB); 3 1688 asked for a\n"
      "verification (a slider or a login) three times in a row: the run stopped early, wrote\n"
      "what it had collected, and the other offers stay in the list (pass the check in a\n"
      "browser, or import its cookies, then run again).\n",
      to);
}

// A run's log to a file or a pipe is gathered and written in batches (see CliRunFrontEnd); if
// the process dies of a fatal signal, what is gathered is written out first, then the signal
// takes its course as it would have (a sanitizer's handler included).
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// The buffer that onFatalSignal writes out. It is atomic so the handler reads the whole pointer.
// It is null when no buffering front end exists, and then the handler only re-raises.
std::atomic<LogBuffer*> crashLog{nullptr};
// Each slot holds the disposition that was in force before this file's handler, at the same index
// as its signal in kFatalSignals.
struct sigaction previousFatal[std::size(kFatalSignals)];

// Puts back the previous disposition for this one signal before raising it again. Without that
// step, std::raise would re-enter this handler instead of reaching the earlier handler or the
// default action.
extern "C" void onFatalSignal(int signal) {
  if (const LogBuffer* log = crashLog.load()) log->flushFromSignal();
  for (size_t i = 0; i < std::size(kFatalSignals); ++i) {
    if (kFatalSignals[i] == signal) sigaction(signal, &previousFatal[i], nullptr);
  }
  std::raise(signal);
}

// The pointer is stored before any handler is installed, so a fault that arrives between two
// sigaction calls already finds the buffer.
void flushLogOnFatalSignals(LogBuffer* log) {
  crashLog.store(log);
  // Empty mask and no flags: while the handler runs, no other signals are blocked beyond the one
  // being handled.
  struct sigaction action {};
  action.sa_handler = onFatalSignal;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < std::size(kFatalSignals); ++i) {
    sigaction(kFatalSignals[i], &action, &previousFatal[i]);
  }
}

// Clears the pointer after the old handlers are back. From then on no handler can reach a
// LogBuffer that is about to be destroyed.
void restoreFatalSignals() {
  for (size_t i = 0; i < std::size(kFatalSignals); ++i) {
    sigaction(kFatalSignals[i], &previousFatal[i], nullptr);
  }
  crashLog.store(nullptr);
}

// Prints the run on stderr. On a terminal, log lines go out as they come, with a progress line
// kept below them. To a file or a pipe they are gathered and written at least every 100 ms (the
// command's wait loop calls flushLog) and at the end: one write per batch instead of one per line.
class CliRunFrontEnd : public RunFrontEnd {
 public:
  // progress_ starts out equal to terminal and is switched off by finish. Only the non-terminal
  // case gets a buffer and the fatal-signal handlers.
  explicit CliRunFrontEnd(bool terminal) : terminal_(terminal), progress_(terminal) {
    if (!terminal_) {
      buffered_ = std::make_unique<LogBuffer>(STDERR_FILENO);
      flushLogOnFatalSignals(buffered_.get());
    }
  }
  // Handlers are restored before the last flush. After this body, unique_ptr frees the buffer, and
  // by then no signal handler points at it.
  ~CliRunFrontEnd() override {
    if (buffered_) {
      restoreFatalSignals();
      buffered_->flush();
    }
  }
  // Not copyable: the buffer's address is registered with the signal handler, and a copy would
  // share it.
  CliRunFrontEnd(const CliRunFrontEnd&) = delete;
  CliRunFrontEnd& operator=(const CliRunFrontEnd&) = delete;

  // Off a terminal there is no progress line, so the text only joins the batch. On a terminal the
  // lock makes "clear progress, write text, redraw progress" one unit. This keeps a log line from
  // landing in the middle of the progress line.
  void appendLog(const std::string& text) override {
    if (buffered_) {
      // The lines before the matching one are flushed before stopping, so a stopped process shows
      // what an unbuffered one would. The matching line itself is appended only after SIGCONT.
      if (testAsksStop(text)) {
        buffered_->flush();  // the lines before the stop are out, as they would be unbuffered
        std::raise(SIGSTOP);
      }
      buffered_->append(text);
      return;
    }
    if (testAsksStop(text)) std::raise(SIGSTOP);
    std::lock_guard lock(lock_);
    clearProgressLocked();
    std::fwrite(text.data(), 1, text.size(), stderr);
    drawProgressLocked();
    std::fflush(stderr);
  }
  // A message box becomes one log line of the form "caption：text" followed by a newline.
  void showMessage(const std::string& text, const std::string& caption) override {
    appendLog(caption + "：" + text + "\n");
  }
  // Off a terminal nothing is drawn, so the counts are not even stored.
  void itemDone(int done, int total) override {
    if (!terminal_) return;  // no progress line to redraw
    std::lock_guard lock(lock_);
    done_ = done;
    total_ = total;
    clearProgressLocked();
    drawProgressLocked();
    std::fflush(stderr);
  }
  // The flag is read by the command's wait loop, which answers it with FinishEarly. It is atomic
  // because it is set and read from different calls that the loop does not hold the lock around.
  void verificationRequired(const std::string& guidance) override {
    appendLog(guidance + "\n");
    verificationAsked_.store(true);
  }
  bool verificationAsked() const { return verificationAsked_.load(); }
  // Called twice: once with the listed rows before StartRun and again with list.rowCount() after
  // it. The second call restarts the estimate's clock at the run's real start.
  void start(int total) {
    std::lock_guard lock(lock_);
    total_ = total;
    started_ = std::chrono::steady_clock::now();
  }
  // The command's wait loop calls this every 100 ms, so buffered log lines wait at most about that
  // long.
  void flushLog() {
    if (buffered_) buffered_->flush();
  }
  // Switching progress_ off means later redraws draw nothing, so the summary lines on stdout do
  // not share a line with a stale progress line.
  void finish() {
    flushLog();
    std::lock_guard lock(lock_);
    clearProgressLocked();
    progress_ = false;
    std::fflush(stderr);
  }

 private:
  // The crash tests kill the process at the moment the package file is about to be written; with
  // TESSAVO_TEST_STOP_BEFORE_PACKAGE_WRITE set, the process stops itself (SIGSTOP) there, at the
  // run's last log line before the write, so that moment is hit every time. Unset, nothing
  // happens; a stopped process goes on when it is sent SIGCONT.
  static bool testAsksStop(const std::string& text) {
    // Read once per process; the environment is not consulted again on later lines.
    static const bool asked = std::getenv("TESSAVO_TEST_STOP_BEFORE_PACKAGE_WRITE") != nullptr;
    return asked && text.find("正在写文件...") != std::string::npos;
  }
  // "\r\033[K" returns to the line start and erases to its end. shown_ guards it, so a line that
  // holds a log text rather than the progress line is never erased.
  void clearProgressLocked() {
    if (progress_ && shown_) std::fputs("\r\033[K", stderr);
    shown_ = false;
  }
  // No newline is written, so the progress line stays the current line for the next clear.
  // Example: 25 of 100 done after 50 s gives 50/25×75 = 150 s, +0.5 truncates to 150, and the line
  // reads "[25/100] ETA 2:30". No estimate appears at 0 done, where there is no rate, or at total.
  void drawProgressLocked() {
    if (!progress_ || total_ <= 0) return;
    // "[%d/%d]" with two ints plus " ETA m:ss" fits in 96 bytes. The n check makes sure the first
    // part fit before anything is appended after it.
    char line[96];
    int n = std::snprintf(line, sizeof line, "[%d/%d]", done_, total_);
    if (done_ > 0 && done_ < total_ && n > 0 && n < static_cast<int>(sizeof line)) {
      const double elapsed =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
      const long long left = static_cast<long long>(elapsed / done_ * (total_ - done_) + 0.5);
      std::snprintf(line + n, sizeof line - static_cast<size_t>(n), " ETA %lld:%02lld", left / 60,
                    left % 60);
    }
    std::fputs(line, stderr);
    shown_ = true;
  }

  // Fixed at construction from isatty on stderr; it picks the buffered or the line-by-line path.
  const bool terminal_;
  // Owned here, and its raw pointer is lent to crashLog until the destructor restores the
  // handlers.
  std::unique_ptr<LogBuffer> buffered_;  // set when stderr is no terminal
  // Guards done_, total_, started_, shown_ and the terminal writes, which must not interleave.
  std::mutex lock_;
  std::atomic<bool> verificationAsked_{false};
  // True while a progress line may be drawn: on a terminal, until finish.
  bool progress_;
  // Whether a progress line is on screen right now and must be cleared before the next write.
  bool shown_ = false;
  int done_ = 0;
  int total_ = 0;
  // Starts at construction and is replaced by each start call.
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

// Writes straight to stderr, unbuffered and unlocked. It is used for credential loading, which
// logs before the front end exists.
class StderrLog : public LogSink {
 public:
  void appendLog(const std::string& text) override {
    std::fwrite(text.data(), 1, text.size(), stderr);
  }
};

// Falls back to the given path when absolute fails. lexically_normal drops "." and "..":
// "/home/u/./out/../pkg.csv" becomes "/home/u/pkg.csv". Used only to name the picture folder in
// the stop message.
std::string absoluteOutPath(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  return ec ? path : absolute.lexically_normal().string();
}

// "FIND=>REPLACE": split at the first "=>"; FIND may not be empty.
bool parseTitleReplacement(const std::string& text, std::pair<std::string, std::string>& out) {
  // Examples: "a=>b=>c" gives FIND "a" and REPLACE "b=>c"; "abc=>" gives an empty REPLACE; "=>x"
  // is refused because the arrow is at 0.
  const size_t arrow = text.find("=>");
  if (arrow == std::string::npos || arrow == 0) return false;
  out = {text.substr(0, arrow), text.substr(arrow + 2)};
  return true;
}

// Exit status 2 is the one the usage text gives for bad arguments.
int badArguments(const std::string& message) {
  std::fprintf(stderr, "tessavo-cli generate: %s\n", message.c_str());
  std::fputs("try: tessavo-cli generate --help\n", stderr);
  return 2;
}

}  // namespace

// Order: parse the flags; refuse a bad --out before anything is loaded; load options.ini and put
// the flags over it; scan the list; pick the source and credentials; build the run; catch
// SIGINT/SIGTERM; poll until idle; restore the handlers; report; rewrite the list.
int runGenerateCommand(const CommonOptions& common, const std::vector<std::string>& args) {
  std::string listPath;
  std::string outPath;
  // 0 means the flag was not given and options.ini decides, as for fall.
  int type = 0;
  int fall = 0;
  // Tri-state: -1 keeps options.ini, 0 or 1 come from the --no- and plain forms. When both forms
  // are given, the last one wins.
  int descImages = -1;  // -1: from options.ini
  int taobaoOnly = -1;
  bool keepList = false;
  bool overwrite = false;
  // The rule flags, applied over options.ini RULES once that is loaded.
  bool noRules = false;
  std::optional<double> priceFactor;
  std::optional<double> priceAddend;
  std::optional<std::string> titlePrefix;
  std::optional<std::string> titleSuffix;
  std::optional<std::vector<std::pair<std::string, std::string>>> titleReplacements;
  std::optional<bool> titleCut;
  // Used for this call only; nothing here writes it back to options.ini.
  std::optional<OfferSourceKind> sourceFlag;  // --source: this run only
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Takes the next argument as the value and moves i past it. It returns false when the option
    // is last. A value that begins with "--" is still taken as the value.
    const auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    // Scratch value shared by the options whose value is checked before it is stored.
    std::string v;
    if (arg == "--help" || arg == "-h") {
      printGenerateUsage(stdout);
      return 0;
    } else if (arg == "--list") {
      if (!value(listPath) || listPath.empty()) return badArguments("--list needs a file");
    } else if (arg == "--out") {
      if (!value(outPath) || outPath.empty()) return badArguments("--out needs a file");
    } else if (arg == "--type") {
      if (!value(v) || (v != "4" && v != "5" && v != "6")) {
        return badArguments("--type takes 4, 5 or 6");
      }
      // v was checked to be one digit, so v[0]-'0' gives 4, 5 or 6.
      type = v[0] - '0';
    } else if (arg == "--fall") {
      if (!value(v) || (v != "1" && v != "2" && v != "3")) {
        return badArguments("--fall takes 1, 2 or 3");
      }
      fall = v[0] - '0';
    } else if (arg == "--desc-images") {
      descImages = 1;
    } else if (arg == "--no-desc-images") {
      descImages = 0;
    } else if (arg == "--taobao-only") {
      taobaoOnly = 1;
    } else if (arg == "--no-taobao-only") {
      taobaoOnly = 0;
    } else if (arg == "--keep-list") {
      keepList = true;
    } else if (arg == "--overwrite") {
      overwrite = true;
    } else if (arg == "--no-rules") {
      noRules = true;
    } else if (arg == "--price-factor" || arg == "--price-add") {
      // The parse helpers decide whether the number is valid. The reason they give becomes the
      // message after the option's name.
      if (!value(v)) return badArguments(arg + " needs a number");
      double number = 0;
      std::string why;
      const bool factor = arg == "--price-factor";
      if (!(factor ? parsePriceFactor(v, number, why) : parsePriceAddend(v, number, why))) {
        return badArguments(arg + ": " + why);
      }
      (factor ? priceFactor : priceAddend) = number;
    } else if (arg == "--title-prefix" || arg == "--title-suffix") {
      if (!value(v)) return badArguments(arg + " needs a text");
      (arg == "--title-prefix" ? titlePrefix : titleSuffix) = v;
    } else if (arg == "--title-replace") {
      std::pair<std::string, std::string> pair;
      if (!value(v) || !parseTitleReplacement(v, pair)) {
        return badArguments("--title-replace takes FIND=>REPLACE with a FIND that is not empty");
      }
      // The first --title-replace creates the list. The whole list later replaces the options.ini
      // list rather than extending it, and each later flag appends in the order given.
      if (!titleReplacements) titleReplacements.emplace();
      titleReplacements->push_back(std::move(pair));
    } else if (arg == "--source") {
      // Only the out-parameter's starting value; a failed parse returns before it is used.
      OfferSourceKind kind = OfferSourceKind::kApi;
      if (!value(v) || !parseOfferSourceKind(v, kind)) {
        return badArguments("--source takes page or api");
      }
      sourceFlag = kind;
    } else if (arg == "--title-cut") {
      titleCut = true;
    } else if (arg == "--no-title-cut") {
      titleCut = false;
    } else {
      // Any word not matched above is refused, including values meant for options that take none.
      return badArguments("unknown option " + arg);
    }
  }
  // Checked after the loop, so the flags may come in any order.
  if (listPath.empty()) return badArguments("--list is required");
  if (outPath.empty()) return badArguments("--out is required");
  // Said before anything is fetched: a folder can never take the package.
  std::error_code folderError;
  // With an error_code, a path that does not exist gives false instead of throwing.
  if (std::filesystem::is_directory(outPath, folderError)) {
    return badArguments("--out 是一个文件夹：" + outPath);
  }
  // The picture folder is named after the part of the file name before its first "."; a name such
  // as ".csv" leaves none.
  if (splitOutputPath(outPath).baseName.empty()) {
    return badArguments("请检查文件名是否正确！ (" + outPath +
                        ": the file name needs a part before its first \".\")");
  }
  std::string pathError;
  // Known before anything is fetched: a package that could not be written at the end.
  if (!checkSavePathLength(outPath, pathError)) {
    return badArguments("保存路径过长：" + outPath + " (" + pathError + ")");
  }
  // A retry into the same path must not replace a finished package by a smaller one.
  std::error_code existsError;
  // symlink_status does not follow links, so a dangling link also counts as existing. When the
  // status itself fails, existsError is set and the refusal is passed over.
  if (!overwrite &&
      std::filesystem::symlink_status(outPath, existsError).type() !=
          std::filesystem::file_type::not_found &&
      !existsError) {
    std::fprintf(stderr, "数据包已存在：%s, use --overwrite\n", outPath.c_str());
    // Exit 1, not 2: the usage counts an existing package as a failure of the work.
    return 1;
  }

  Settings settings;
  SettingsPage page;
  std::string error;
  // A failed load is not fatal: the run goes on with default settings and names options.ini in the
  // warning.
  if (!loadSettings(common.homeDir, settings, page, error)) {
    std::fprintf(stderr, "tessavo-cli generate: %s: %s; using the defaults\n",
                 optionsIniPath(common.homeDir).c_str(), error.c_str());
  }
  // Each settings flag overrides options.ini only when it was given.
  if (type != 0) settings.packageType = type;
  if (fall != 0) settings.imageFailureMode = fall;
  if (descImages >= 0) settings.downloadDescImages = descImages == 1;
  if (taobaoOnly >= 0) settings.taobaoImagesOnly = taobaoOnly == 1;

  PackageRules rules;
  std::string rulesError;
  // With --no-rules the rules stay at PackageRules defaults, and only the flags below change them.
  if (!noRules && !loadPackageRules(common.homeDir, rules, rulesError)) {
    // As in the window: the rules that read well apply, the bad one stays off.
    std::fprintf(stderr, "tessavo-cli generate: %s: %s; that rule stays off\n",
                 optionsIniPath(common.homeDir).c_str(), rulesError.c_str());
  }
  // Applied after loading, so each given flag beats options.ini for that one rule and leaves the
  // others as loaded.
  if (priceFactor) rules.priceFactor = *priceFactor;
  if (priceAddend) rules.priceAddend = *priceAddend;
  if (titlePrefix) rules.titlePrefix = *titlePrefix;
  if (titleSuffix) rules.titleSuffix = *titleSuffix;
  if (titleReplacements) rules.titleReplacements = *titleReplacements;
  if (titleCut) rules.titleCut = *titleCut;

  // The rows keep the bytes of their lines: at the end exactly the lines of the rows the run took
  // out leave the file, whatever else it holds by then. A list of more offers than a run takes
  // is refused while it is read, before it is held whole.
  ListFileScan scan;
  // Four outcomes: kTooLarge and kFailed are argument errors (2), more than kRunMaxItems offers is
  // a work failure (1), and kRead goes on.
  switch (scanListFile(listPath, kRunMaxItems, scan, error)) {
    case ListScanStatus::kRead:
      break;
    case ListScanStatus::kTooLarge:
      return badArguments(listFileTooLargeText(listPath));
    case ListScanStatus::kFailed:
      return badArguments("cannot read the list " + listPath + ": " + error);
    case ListScanStatus::kTooManyOffers:
      std::fprintf(stderr, "%s：%s\n", kRunMessageCaption, kRunTooManyItemsMessage);
      std::fprintf(stderr,
                   "tessavo-cli generate: the list %s names more than %d offers (counted without "
                   "duplicates and rows without an id)\n",
                   listPath.c_str(), kRunMaxItems);
      return 1;
  }
  // offers counts the distinct rows that have an id. The two messages separate a list with no
  // usable line from one whose rows all lack an id.
  if (scan.offers == 0) {
    if (scan.rows.empty()) {
      std::fprintf(stderr,
                   "tessavo-cli generate: the list %s holds no offer (no line of the form "
                   "title||id||price||url)\n",
                   listPath.c_str());
    } else {
      std::fprintf(stderr,
                   "tessavo-cli generate: the list %s holds no offer: its %zu rows have no id\n",
                   listPath.c_str(), scan.rows.size());
    }
    return 1;
  }
  // The rows are kept until the end: takenOutLines compares them with the entries left in the list
  // to choose which lines leave the file.
  std::vector<ListFileRow> listRows = std::move(scan.rows);
  std::vector<ItemEntry> entries;
  entries.reserve(listRows.size());
  for (const ListFileRow& row : listRows) entries.push_back(row.entry);

  // Pages need no credentials: neither the service nor the key file is asked then.
  const OfferSourceKind source =
      sourceFlag ? *sourceFlag : offerSourceSetting(common.homeDir, common.deploy);
  // Stands in for the front end while credentials load, since the front end is built later.
  StderrLog startLog;
  // The page source gets an empty pool, so neither the credential service nor the key file is
  // read.
  const CredentialPool pool =
      source == OfferSourceKind::kApi
          ? loadStartupCredentialPool(common.deploy, common.homeDir, &startLog)
          : CredentialPool();
  // With the api source an empty pool ends the call. The "keys add" hint appears only when no
  // credential service is configured, because keys are the only other supply.
  if (source == OfferSourceKind::kApi && pool.empty()) {
    std::fputs(kRunNoCredentialsMessage, stderr);
    std::fputs("\n", stderr);
    if (common.deploy.makerServiceBase.empty()) {
      std::fputs("tessavo-cli generate: no Open API keys; store yours with: tessavo-cli keys add\n",
                 stderr);
    }
    return 1;
  }

  // Taken before entries is moved into the list.
  const int listedRows = static_cast<int>(entries.size());
  ItemList list;
  list.replaceAll(std::move(entries));
  // isatty must return exactly 1 for the terminal path; otherwise the log is buffered.
  CliRunFrontEnd frontEnd(isatty(STDERR_FILENO) == 1);
  // Declared after every object it is given, so it is destroyed before any of them.
  GenerationRun run(list, pool, settings, frontEnd, defaultRunServices(common.deploy));
  run.setPackageRules(rules);
  // With the page source a cookie failure only warns. With offer.get no offer source is set here.
  // Any other interface uses the Open Platform source, which needs at least one usable pair.
  if (source == OfferSourceKind::kPage) {
    auto pages = std::make_shared<PageOfferSource>(common.deploy);
    // A cookie file that does not read is said; the pages are then asked for without cookies.
    if (!pages->prepare(error)) std::fprintf(stderr, "tessavo-cli generate: %s\n", error.c_str());
    run.setOfferSource(std::move(pages));
  } else if (readOpenApiSetting(common.homeDir, common.deploy) != OpenApi::kOfferGet) {
    // Today's Open Platform: the user's own pairs, with their authorization.
    std::shared_ptr<OpenPlatformSource> platform =
        makeOpenPlatformSource(common.deploy, common.homeDir, error);
    if (platform == nullptr) {
      std::fprintf(stderr, "tessavo-cli generate: %s\n", error.c_str());
      return 1;
    }
    if (platform->usablePairs() == 0) {
      std::fprintf(stderr,
                   "tessavo-cli generate: no authorized Open Platform key; authorize one with: "
                   "tessavo-cli keys auth APPKEY\n");
      return 1;
    }
    run.setOfferSource(std::move(platform));
  }

  // Reset before the handler is installed, so only a signal from this run can stop it.
  interruptRequested = 0;
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  struct sigaction oldInt {};
  struct sigaction oldTerm {};
  // Installed only after every early return above. The old handlers are kept so both exit paths
  // below put them back.
  sigaction(SIGINT, &action, &oldInt);
  sigaction(SIGTERM, &action, &oldTerm);

  // Gives the progress line a total before StartRun, which may already report items.
  frontEnd.start(listedRows);
  const GenerationRun::StartResult started = run.StartRun(outPath);
  // Any outcome other than kStarted restores everything and exits 1. Only kEmptyList gets its own
  // message here.
  if (started != GenerationRun::StartResult::kStarted) {
    frontEnd.finish();
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);
    if (started == GenerationRun::StartResult::kEmptyList) {
      std::fprintf(stderr, "tessavo-cli generate: the list %s holds no offer\n", listPath.c_str());
    }
    return 1;
  }
  // Restarts the estimate's clock now that the run is going, with the list's own row count as
  // total.
  frontEnd.start(list.rowCount());
  bool stopped = false;
  bool finishing = false;
  // waitIdle returns false after 100 ms while the run is busy. Each turn flushes the buffered log
  // and checks both requests. The two flags make StopRun and FinishEarly happen at most once each,
  // and a stopped run is never asked to finish early.
  while (!run.waitIdle(std::chrono::milliseconds(100))) {
    frontEnd.flushLog();
    if (interruptRequested && !stopped) {
      run.StopRun();
      stopped = true;
    }
    // Nobody is there to pass a verification: the run ends as a finished one, with what it has.
    if (frontEnd.verificationAsked() && !finishing && !stopped) {
      // Ends the run as a finished one, so what was collected is written.
      run.FinishEarly();
      finishing = true;
    }
  }
  // join follows idle. The front end is finished before the handlers go back, so a late Ctrl-C is
  // still caught while output is tidied.
  run.join();
  frontEnd.finish();
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGTERM, &oldTerm, nullptr);

  // A stopped run wrote no package and leaves the list alone, so the call exits 1 before any
  // summary.
  if (run.lastRunStopped()) {
    std::fprintf(stderr,
                 "tessavo-cli generate: stopped; no package was written and the list %s is "
                 "unchanged; the pictures downloaded so far stay in %s/\n",
                 listPath.c_str(), imageFolderPath(absoluteOutPath(outPath)).c_str());
    return 1;
  }
  const RunSummary summary = run.lastSummary();
  // The three completion lines go to stdout, apart from the stderr log, and are flushed before any
  // exit path below.
  std::printf("%s\n%s\n%s\n", completionTotalText(summary).c_str(),
              completionSuccessText(summary).c_str(), completionFailureText(summary).c_str());
  std::fflush(stdout);
  if (summary.verificationStop) {
    std::fprintf(stderr,
                 "tessavo-cli generate: 1688 asked for a verification; the offers not collected "
                 "stay in the list %s\n",
                 listPath.c_str());
  }
  // Zero successes without a verification stop means no package, so the call exits 1. With a
  // verification stop the call goes on to the packageWritten check instead.
  if (summary.success == 0 && !summary.verificationStop) {
    // Every offer failed: no package was written, which is no success.
    std::fputs("tessavo-cli generate: no offer of the list was collected; no package was written\n",
               stderr);
    return 1;
  }
  // Without a package the list is not rewritten: 3 after a verification stop, 1 otherwise.
  if (!summary.packageWritten) return summary.verificationStop ? 3 : 1;
  // A failed rewrite only warns; the exit status still follows the summary.
  if (!keepList) {
    // The list keeps the offers that yielded no row, ready for another try, and whatever was
    // added to the file while the run went on.
    const std::vector<ItemEntry> remaining = list.entries();
    // Only the lines of rows that left the list are removed, so lines added to the file during the
    // run stay.
    if (!removeLinesFromListFile(listPath, takenOutLines(listRows, remaining), remaining, error)) {
      std::fprintf(stderr, "tessavo-cli generate: the list %s was not rewritten: %s\n",
                   listPath.c_str(), error.c_str());
    }
  }
  // A verification stop that still wrote a package ends with 3, so the caller knows some offers
  // are still in the list.
  return summary.verificationStop ? 3 : 0;
}

}  // namespace tessavo::cli
