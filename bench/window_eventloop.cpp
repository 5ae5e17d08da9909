// How well the window's event loop keeps up while workers report into it. A 10 ms timer on the
// GUI thread measures how late each tick comes; the longest stall and the 99th percentile are
// printed for:
//   1. a generation run of 500 offers against the sandbox (no added latency), driven through
//      the window's "生成数据包";
//   2. five reader threads appending 10 000 rows page by page (40 rows and 3 log lines a page,
//      no pause between pages: a worse flood than real readers over the network);
// and then the window's resident memory with 100 000 rows and 100 000 log lines.
//
// Lateness is wall time, so on a busy machine it also counts the time the GUI thread waited for a
// processor. The GUI thread's own processor time in each phase, and the longest single event it
// handled (wall and processor time), tell the two apart.
//
//   QT_QPA_PLATFORM=offscreen bench_window_eventloop [--offers N] [--runs N] [--trim] [--run-only]
//                                                    [--trace]
//   --runs N    N generation runs one after the other (the list refilled each time)
//   --trim      the window's memory trim thread (malloc_trim every 3000 ms) runs meanwhile
//   --run-only  the generation runs only, no readers and no memory figures
//   --trace     print every event that took the GUI thread over 5 ms, with its receiver
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/MemoryTrim.h"
#include "openapi/CredentialPool.h"
#include "ui/DialogSeam.h"
#include "ui/GuiBridge.h"
#include "ui/MainWindow.h"

namespace {

using namespace tessavo;

long residentKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The application, timing each event it hands to a receiver on the GUI thread.
class TimedApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool trace = false;
  double longestWallMs = 0;
  double longestCpuMs = 0;
  std::string longestWhat;

  // The GUI thread's processor time by receiver and event type, for --trace.
  std::map<std::string, std::pair<int, double>> busyBy;

  void resetLongest() {
    longestWallMs = longestCpuMs = 0;
    longestWhat.clear();
    busyBy.clear();
  }
  void printBusiest() const {
    std::vector<std::pair<double, std::string>> rows;
    for (const auto& [what, figures] : busyBy) {
      rows.push_back({figures.second, what + " x" + std::to_string(figures.first)});
    }
    std::sort(rows.rbegin(), rows.rend());
    for (size_t i = 0; i < rows.size() && i < 8; ++i) {
      std::printf("    %-50s busy %6.1f ms\n", rows[i].second.c_str(), rows[i].first);
    }
  }
  bool notify(QObject* receiver, QEvent* event) override {
    // Nested events (a repaint inside a slot) are counted within the outer one.
    if (depth_++ > 0) {
      const bool handled = QApplication::notify(receiver, event);
      --depth_;
      return handled;
    }
    const int type = event->type();
    const char* name = receiver->metaObject()->className();
    QElapsedTimer wall;
    wall.start();
    const double cpu0 = threadCpuMs();
    const bool handled = QApplication::notify(receiver, event);
    const double cpu = threadCpuMs() - cpu0;
    const double ms = wall.nsecsElapsed() / 1e6;
    --depth_;
    if (ms > longestWallMs) {
      longestWallMs = ms;
      longestCpuMs = cpu;
      longestWhat = std::string(name) + " event " + std::to_string(type);
    }
    if (trace) {
      auto& figures = busyBy[std::string(name) + " event " + std::to_string(type)];
      ++figures.first;
      figures.second += cpu;
    }
    if (trace && ms > 5) {
      std::fprintf(stderr, "  event %3d to %-28s %6.1f ms (GUI thread busy %5.1f ms)\n", type, name,
                   ms, cpu);
    }
    return handled;
  }

 private:
  int depth_ = 0;
};

// Ticks of a 10 ms timer; the lateness of each tick in milliseconds.
class LoopProbe {
 public:
  LoopProbe() {
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const double now = clock_.nsecsElapsed() / 1e6;
      if (last_ >= 0) late_.push_back(std::max(0.0, now - last_ - 10.0));
      last_ = now;
    });
  }
  void start() {
    if (!late_.empty()) {
      pooled_.insert(pooled_.end(), late_.begin(), late_.end());
      longestPerPhase_.push_back(*std::max_element(late_.begin(), late_.end()));
    }
    late_.clear();
    last_ = -1;
    clock_.start();
    cpu_ = threadCpuMs();
    app().resetLongest();
    timer_.start(10);
  }
  void stop() {
    timer_.stop();
    cpu_ = threadCpuMs() - cpu_;
  }
  void report(const char* what) {
    std::vector<double> v = late_;
    std::sort(v.begin(), v.end());
    const double p99 = v.empty() ? 0 : v[std::min(v.size() - 1, v.size() * 99 / 100)];
    const double worst = v.empty() ? 0 : v.back();
    std::printf(
        "%-48s ticks %6zu  longest stall %7.1f ms  p99 %6.1f ms  GUI thread %6.0f ms of %6.0f ms"
        "  longest event %.1f ms (busy %.1f ms, %s)\n",
        what, v.size(), worst, p99, cpu_, clock_.elapsed() * 1.0, app().longestWallMs,
        app().longestCpuMs, app().longestWhat.c_str());
    if (app().trace) app().printBusiest();
    std::fflush(stdout);
  }

  // Every tick of the phases so far together: one 0.5 s run gives few ticks, so its p99 is its
  // longest tick.
  void reportPooled(const char* what) {
    std::vector<double> v = pooled_;
    v.insert(v.end(), late_.begin(), late_.end());
    std::vector<double> longest = longestPerPhase_;
    if (!late_.empty()) longest.push_back(*std::max_element(late_.begin(), late_.end()));
    if (v.empty()) return;
    std::sort(v.begin(), v.end());
    std::sort(longest.begin(), longest.end());
    std::printf(
        "%-48s ticks %6zu  longest stall %7.1f ms  p99 %6.1f ms  median of the longest %.1f ms\n",
        what, v.size(), v.back(), v[std::min(v.size() - 1, v.size() * 99 / 100)],
        longest[longest.size() / 2]);
    pooled_.clear();
    longestPerPhase_.clear();
    late_.clear();
  }

 private:
  QTimer timer_;
  QElapsedTimer clock_;

  static TimedApplication& app() {
    return *static_cast<TimedApplication*>(QApplication::instance());
  }

  double last_ = -1;
  double cpu_ = 0;
  std::vector<double> late_;
  std::vector<double> pooled_;
  std::vector<double> longestPerPhase_;
};

struct Sandbox {
  pid_t pid = -1;
  int port = 0;
  std::string catalogue;
  ~Sandbox() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

bool startSandbox(Sandbox& s) {
  const std::string program = std::string(TESSAVO_BINARY_DIR) + "/tessavo-sandbox";
  int fds[2];
  if (pipe(fds) != 0) return false;
  s.pid = fork();
  if (s.pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    execl(program.c_str(), program.c_str(), "--seed", "1", "--port", "0", "--request-log",
          "/dev/null", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  char buffer[64] = {};
  const ssize_t n = read(fds[0], buffer, sizeof buffer - 1);
  close(fds[0]);
  if (n <= 0) return false;
  s.port = std::atoi(buffer);
  const std::string command = program + " --seed 1 --catalogue";
  if (FILE* p = popen(command.c_str(), "r")) {
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, p)) > 0) s.catalogue.append(chunk, got);
    pclose(p);
  }
  return s.port > 0;
}

// The loops below wait for events as the window's own event loop does; a loop that spun would
// make the GUI thread a busy thread that the scheduler serves last.
void settleFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  TimedApplication app(argc, argv);
  int offers = 500;
  int runs = 1;
  bool trim = false;
  bool runOnly = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--offers") == 0 && i + 1 < argc) offers = std::atoi(argv[++i]);
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) runs = std::atoi(argv[++i]);
    if (std::strcmp(argv[i], "--trim") == 0) trim = true;
    if (std::strcmp(argv[i], "--run-only") == 0) runOnly = true;
    if (std::strcmp(argv[i], "--trace") == 0) app.trace = true;
  }
  DialogSeam::setHeadless(true);
  Sandbox sandbox;
  if (!startSandbox(sandbox)) {
    std::fprintf(stderr, "bench: the sandbox did not start (%s/tessavo-sandbox)\n",
                 TESSAVO_BINARY_DIR);
    return 1;
  }
  const std::filesystem::path home =
      std::filesystem::temp_directory_path() / ("tessavo-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(home);

  MainWindowOptions options;
  options.homeDir = home.string();
  options.deploy.proxy = "http://127.0.0.1:" + std::to_string(sandbox.port);
  options.deploy.makerServiceBase = "http://service.tessavo.example";
  options.deploy.rotation = 3;
  options.exit = [](int) {};
  const CredentialPool pool = loadCredentialPool(options.deploy);
  if (pool.empty()) {
    std::fprintf(stderr, "bench: no credentials from the sandbox\n");
    return 1;
  }
  const long before = residentKb();
  MainWindow window(options, pool);
  window.show();
  window.activateNavItem(2);
  settleFor(200);
  const long shown = residentKb();

  // 1. A generation run of `offers` offers (the catalogue's ids, repeated as needed).
  std::vector<std::string> ids;
  const std::regex id("\"([0-9]{11})\"");
  for (std::sregex_iterator it(sandbox.catalogue.begin(), sandbox.catalogue.end(), id), end;
       it != end; ++it) {
    ids.push_back((*it)[1]);
  }
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  window.setOutputPath(QString::fromStdString((home / "package.csv").string()));
  // The window's trim thread, each call timed.
  std::atomic<int> trims{0};
  std::atomic<long> longestTrimUs{0};
  MemoryTrim trimmer(MemoryTrim::kInterval, [&] {
    QElapsedTimer t;
    t.start();
    trimHeapNow();
    const long us = static_cast<long>(t.nsecsElapsed() / 1000);
    if (us > longestTrimUs) longestTrimUs = us;
    ++trims;
  });
  if (trim) trimmer.start();
  LoopProbe probe;
  char what[96];
  for (int run = 1; run <= runs; ++run) {
    window.itemList().clearList();
    for (int i = 0; i < offers && !ids.empty(); ++i) {
      const std::string& offer = ids[static_cast<size_t>(i) % ids.size()];
      window.itemList().appendItem(
          {"宝贝 " + offer, "1.00", "http://detail.1688.com/offer/" + offer + ".html", offer});
    }
    std::filesystem::remove(home / "package.csv");
    window.settle();
    probe.start();
    QElapsedTimer runClock;
    runClock.start();
    window.startRun();
    while (window.run().running()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double runSeconds = runClock.elapsed() / 1000.0;
    settleFor(100);
    probe.stop();
    const RunSummary summary = window.run().lastSummary();
    std::snprintf(what, sizeof what, "generation run, %d offers, %d collected (%.1f s)", offers,
                  summary.success, runSeconds);
    probe.report(what);
    window.run().join();
  }
  if (runs > 1) {
    std::snprintf(what, sizeof what, "all %d runs", runs);
    probe.reportPooled(what);
  }
  if (trim) {
    trimmer.stop();
    std::printf("memory trim: %d calls, the longest %.1f ms\n", trims.load(),
                longestTrimUs.load() / 1000.0);
  }
  window.itemList().clearList();
  window.settle();
  if (runOnly) {
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    return 0;
  }

  // 2. Five readers flooding the list and the log.
  probe.start();
  std::atomic<int> finished{0};
  std::vector<std::thread> readers;
  for (int r = 1; r <= 5; ++r) {
    readers.emplace_back([&window, &finished, r] {
      for (int page = 1; page <= 50; ++page) {
        std::vector<ItemEntry> rows;
        for (int i = 0; i < 40; ++i) {
          const std::string n =
              std::to_string(r) + "-" + std::to_string(page) + "-" + std::to_string(i);
          rows.push_back({"宝贝 " + n, "9.90", "http://detail.1688.com/offer/" + n + ".html", n});
        }
        window.bridge().appendLog("线程：" + std::to_string(r) + " 正在读取宝贝列表 第：" +
                                  std::to_string(page) + " 页\r\n");
        window.itemList().appendItems(rows);
        window.bridge().appendLog("线程：" + std::to_string(r) +
                                  " 读取成功，成功提取了：40 个宝贝\r\n");
        window.itemList().refreshCountLabel();
        window.bridge().appendLog("线程：" + std::to_string(r) + " 第 " + std::to_string(page) +
                                  " 页完成\r\n");
      }
      ++finished;
    });
  }
  QElapsedTimer readClock;
  readClock.start();
  while (finished < 5) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  for (std::thread& t : readers) t.join();
  settleFor(100);
  probe.stop();
  std::snprintf(what, sizeof what, "5 readers, %d rows (%.2f s)", window.itemList().rowCount(),
                readClock.elapsed() / 1000.0);
  probe.report(what);

  // 3. Memory with 100 000 rows and 100 000 log lines.
  std::vector<ItemEntry> more;
  const int have = window.itemList().rowCount();
  for (int i = have; i < 100000; ++i) {
    const std::string n = std::to_string(i);
    more.push_back(
        {"内存测试宝贝标题 " + n, "12.50", "http://detail.1688.com/offer/" + n + ".html", n});
  }
  window.itemList().appendItems(more);
  more.clear();
  more.shrink_to_fit();
  for (int i = 0; i < 100000; ++i) {
    window.bridge().appendLog("2026年12月15日11时30分1秒 线程：3 第：" + std::to_string(i) +
                              "/100000 个宝贝 下载完成！\r\n");
  }
  window.settle();
  settleFor(200);
  const long full = residentKb();
  std::printf(
      "resident memory: before the window %ld KiB, window shown %ld KiB, with %d rows "
      "and %d log lines %ld KiB (+%ld KiB)\n",
      before, shown, window.itemList().rowCount(), kLogLineLimit, full, full - shown);
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  return 0;
}
