// How long the window takes to show with a long list left from last time, against an empty
// program folder. Each round builds the window on a fresh folder, shows it and lets the first
// events through; the figure is the wall time of that, and, for the long list, the time until its
// rows are all in the list. Rounds alternate between the two folders; medians are printed.
//
//   QT_QPA_PLATFORM=offscreen bench_window_start [--rows N] [--rounds N] [--at-once]
//   --rows N     rows in the queue file (100 000)
//   --rounds N   rounds per folder (5)
//   --at-once    read the queue file before the window shows, however long (the old way)
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "itemlist/ListFile.h"
#include "openapi/CredentialPool.h"
#include "ui/DialogSeam.h"
#include "ui/MainWindow.h"

namespace {

using namespace tessavo;

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Round {
  double shownMs = 0;
  double rowsInMs = 0;
  int rows = 0;
};

Round startWindow(const std::filesystem::path& home, const std::string& queueText, bool atOnce) {
  std::filesystem::remove_all(home);
  std::filesystem::create_directories(home);
  if (!queueText.empty()) {
    std::string error;
    if (!writeListFileFromLines((home / "queue.txt").string(), queueText, error)) {
      std::fprintf(stderr, "bench: %s\n", error.c_str());
      std::exit(1);
    }
  }
  MainWindowOptions options;
  options.homeDir = home.string();
  options.exit = [](int) {};
  if (atOnce) options.queueReadInBackgroundFrom = std::numeric_limits<std::uintmax_t>::max();
  const CredentialPool pool;
  Round r;
  QElapsedTimer clock;
  clock.start();
  {
    MainWindow window(options, pool);
    window.show();
    QCoreApplication::processEvents();
    r.shownMs = clock.nsecsElapsed() / 1e6;
    while (window.queueRestorePending()) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
    QCoreApplication::processEvents();
    r.rowsInMs = clock.nsecsElapsed() / 1e6;
    r.rows = window.itemList().rowCount();
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  int rows = 100000;
  int rounds = 5;
  bool atOnce = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rows") == 0 && i + 1 < argc) rows = std::atoi(argv[++i]);
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) rounds = std::atoi(argv[++i]);
    if (std::strcmp(argv[i], "--at-once") == 0) atOnce = true;
  }
  DialogSeam::setHeadless(true);

  std::vector<ItemEntry> entries;
  entries.reserve(rows);
  for (int i = 0; i < rows; ++i) {
    const std::string id = std::to_string(520000000000LL + i);
    entries.push_back({"批发 夏季新款 纯棉短袖T恤 男士 " + std::to_string(i), "12.50",
                       "http://detail.1688.com/offer/" + id + ".html", id});
  }
  ItemList list;
  list.replaceAll(entries);
  const std::string queueText = listFileLines(list);

  const std::filesystem::path base =
      std::filesystem::temp_directory_path() / ("tessavo-bench-start-" + std::to_string(getpid()));
  std::vector<double> emptyShown, longShown, longRowsIn;
  int rowsIn = 0;
  // One start first, unmeasured: fonts, styles and the platform plugin load once per process.
  startWindow(base / "warm", "", atOnce);
  for (int i = 0; i < rounds; ++i) {
    emptyShown.push_back(startWindow(base / "empty", "", atOnce).shownMs);
    const Round r = startWindow(base / "long", queueText, atOnce);
    longShown.push_back(r.shownMs);
    longRowsIn.push_back(r.rowsInMs);
    rowsIn = r.rows;
  }
  std::filesystem::remove_all(base);
  std::printf("window start (%s), medians of %d rounds\n",
              atOnce ? "queue read before the window shows" : "long queue read after", rounds);
  std::printf("  empty folder: shown in %.0f ms\n", median(emptyShown));
  std::printf("  %d-row queue: shown in %.0f ms (+%.0f ms), all %d rows in after %.0f ms\n", rows,
              median(longShown), median(longShown) - median(emptyShown), rowsIn,
              median(longRowsIn));
  return 0;
}
