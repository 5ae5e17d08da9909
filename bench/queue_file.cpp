// The list kept in queue.txt: what a change costs the thread that makes it (a GUI or reader
// thread), how long a save holds the list's lock for its copy of the rows, and one whole save
// (copy, list-file bytes, atomic write) of a full list, and the most memory a save of a long
// list takes beside the list itself.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "itemlist/ListFile.h"
#include "itemlist/QueueFile.h"

// Heap bytes in use and their high-water mark, counted over every operator new of the process:
// what a save holds at its peak beside the list, whatever thread makes it.
namespace heap {
std::atomic<size_t> live{0};
std::atomic<size_t> peak{0};
constexpr size_t kHeader = alignof(std::max_align_t);

void* take(size_t n) {
  void* block = std::malloc(n + kHeader);
  if (block == nullptr) throw std::bad_alloc();
  *static_cast<size_t*>(block) = n;
  const size_t now = live.fetch_add(n) + n;
  size_t seen = peak.load();
  while (now > seen && !peak.compare_exchange_weak(seen, now)) {
  }
  return static_cast<char*>(block) + kHeader;
}

void give(void* p) {
  if (p == nullptr) return;
  void* block = static_cast<char*>(p) - kHeader;
  live.fetch_sub(*static_cast<size_t*>(block));
  std::free(block);
}
}  // namespace heap

void* operator new(size_t n) { return heap::take(n); }
void* operator new[](size_t n) { return heap::take(n); }
void operator delete(void* p) noexcept { heap::give(p); }
void operator delete[](void* p) noexcept { heap::give(p); }
void operator delete(void* p, size_t) noexcept { heap::give(p); }
void operator delete[](void* p, size_t) noexcept { heap::give(p); }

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

// The most heap a save of a long list holds beside the list, as a multiple of the file it writes:
// the queue's save (its lines, written in GBK pieces) against one built as a whole (a copy of
// every row, the whole text, its GBK bytes), as the queue saved before.
void BM_QueueSavePeakHeap(benchmark::State& state) {
  const std::string folder = tempFolder();
  if (folder.empty()) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  ItemList list;
  for (const ItemEntry& e : rows(100000)) list.appendItem(e);
  QueueFile::Options options;
  options.delay = std::chrono::hours(1);
  QueueFile queue(
      folder + "/queue.txt", [&list] { return listFileLines(list); }, options);
  queue.start();
  const bool whole = state.range(0) == 1;
  double worst = 0;
  for (auto _ : state) {
    const size_t before = heap::live.load();
    heap::peak.store(before);
    if (whole) {
      std::string error;
      writeFileAtomic(folder + "/queue.txt", listFileBytes(list.entries()), error);
    } else {
      queue.changed();
      queue.flush();
    }
    const double file = static_cast<double>(std::filesystem::file_size(folder + "/queue.txt"));
    worst = std::max(worst, static_cast<double>(heap::peak.load() - before) / file);
  }
  state.SetLabel(whole ? "built whole" : "queue save");
  state.counters["peak_over_file"] = worst;
  state.counters["file_bytes"] =
      static_cast<double>(std::filesystem::file_size(folder + "/queue.txt"));
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_QueueSavePeakHeap)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
