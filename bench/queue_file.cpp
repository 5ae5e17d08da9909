// The list kept in queue.txt: what a change costs the thread that makes it (a GUI or reader
// thread), how long a save holds the list's lock for its copy of the rows, and one whole save
// (copy, list-file bytes, atomic write) of a full list.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "itemlist/ListFile.h"
#include "itemlist/QueueFile.h"

namespace {

using namespace tessavo;

std::vector<ItemEntry> rows(int count) {
  std::vector<ItemEntry> entries;
  for (int i = 0; i < count; ++i) {
    const std::string id = std::to_string(37831999220LL + i);
    entries.push_back({"纯棉简约女装 一件代发 " + std::to_string(i) + "款", "105.04",
                       "http://detail.1688.com/offer/" + id + ".html", id});
  }
  return entries;
}

std::string tempFolder() {
  char folder[] = "/tmp/tessavo-bench-XXXXXX";
  return mkdtemp(folder) ? std::string(folder) : std::string();
}

// A change while a save is already armed: what every row appended by a reader pays.
void BM_QueueChanged(benchmark::State& state) {
  const std::string folder = tempFolder();
  ItemList list;
  QueueFile::Options options;
  options.delay = std::chrono::hours(1);
  QueueFile queue(
      folder + "/queue.txt", [&list] { return listFileLines(list); }, options);
  queue.start();
  for (auto _ : state) queue.changed();
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_QueueChanged);

// The save's snapshot of the rows (their list-file lines), taken under the list's lock: readers
// and the GUI wait this long.
void BM_QueueSnapshot(benchmark::State& state) {
  ItemList list;
  list.appendItems(rows(static_cast<int>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(listFileLines(list));
}
BENCHMARK(BM_QueueSnapshot)->Arg(1000)->Arg(10000);

// One whole save on the writer thread: lines, GBK pieces, atomic write.
void BM_QueueSave(benchmark::State& state) {
  const std::string folder = tempFolder();
  if (folder.empty()) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  ItemList list;
  list.appendItems(rows(static_cast<int>(state.range(0))));
  QueueFile::Options options;
  options.delay = std::chrono::hours(1);
  QueueFile queue(
      folder + "/queue.txt", [&list] { return listFileLines(list); }, options);
  queue.start();
  for (auto _ : state) {
    queue.changed();
    queue.flush();
  }
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(folder + "/queue.txt"));
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_QueueSave)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
