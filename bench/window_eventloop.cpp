// How well the window's event loop keeps up while workers report into it. A 10 ms timer on the
// GUI thread measures how late each tick comes; the longest stall and the 99th percentile are
// printed for:
//   1. a generation run of 500 offers against the sandbox (no added latency), driven through
//      the window's "生成数据包";
//   2. five reader threads appending 10 000 rows page by page (40 rows and 3 log lines a page,
//      no pause between pages: a worse flood than real readers over the network);
// and then the window's resident memory with 100 000 rows and 100 000 log lines.
//
//   QT_QPA_PLATFORM=offscreen bench_window_eventloop [--offers N]
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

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
    late_.clear();
    last_ = -1;
    clock_.start();
    timer_.start(10);
  }
  void stop() { timer_.stop(); }
  void report(const char* what) {
    std::vector<double> v = late_;
    std::sort(v.begin(), v.end());
    const double p99 = v.empty() ? 0 : v[std::min(v.size() - 1, v.size() * 99 / 100)];
    const double worst = v.empty() ? 0 : v.back();
    std::printf("%-48s ticks %6zu  longest stall %7.1f ms  p99 %6.1f ms\n", what, v.size(), worst,
                p99);
  }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  double last_ = -1;
  std::vector<double> late_;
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

void settleFor(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  int offers = 500;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--offers") == 0) offers = std::atoi(argv[i + 1]);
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
  for (int i = 0; i < offers && !ids.empty(); ++i) {
    const std::string& offer = ids[static_cast<size_t>(i) % ids.size()];
    window.itemList().appendItem(
        {"宝贝 " + offer, "1.00", "http://detail.1688.com/offer/" + offer + ".html", offer});
  }
  window.setOutputPath(QString::fromStdString((home / "package.csv").string()));
  LoopProbe probe;
  probe.start();
  QElapsedTimer runClock;
  runClock.start();
  window.startRun();
  while (window.run().running()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  const double runSeconds = runClock.elapsed() / 1000.0;
  settleFor(100);
  probe.stop();
  char what[96];
  const RunSummary summary = window.run().lastSummary();
  std::snprintf(what, sizeof what, "generation run, %d offers, %d collected (%.1f s)", offers,
                summary.success, runSeconds);
  probe.report(what);
  window.run().join();
  window.itemList().clearList();
  window.settle();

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
  while (finished < 5) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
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
