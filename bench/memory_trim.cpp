// What one malloc_trim(0) costs and what it gives back. The window calls it every three seconds
// on a thread of its own; these figures say why it must not run on the GUI thread.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Resident set size in KiB, from /proc/self/statm.
long residentKiB() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return -1;
  long size = 0, resident = 0;
  const int n = std::fscanf(f, "%ld %ld", &size, &resident);
  std::fclose(f);
  return n == 2 ? resident * 4 : -1;
}

// About `megabytes` of small blocks, the shape of a large generation run (descriptions, XML
// nodes, strings), each touched so that it is resident.
std::vector<std::unique_ptr<char[]>> allocateSmallBlocks(int megabytes) {
  std::vector<std::unique_ptr<char[]>> blocks;
  const std::size_t total = std::size_t(megabytes) << 20;
  for (std::size_t used = 0; used < total;) {
    const std::size_t size = 64 + (blocks.size() * 37) % 900;
    blocks.emplace_back(new char[size]);
    std::memset(blocks.back().get(), 1, size);
    used += size;
  }
  return blocks;
}

// After a large run everything is freed: one trim, RSS before and after.
void BM_TrimAfterLargeRun(benchmark::State& state) {
  const int megabytes = static_cast<int>(state.range(0));
  std::vector<std::unique_ptr<char[]>> keep;
  double before = 0, after = 0, n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      auto blocks = allocateSmallBlocks(megabytes);
      // A block still in use above the run's blocks keeps the heap from shrinking at its top by
      // itself, as the window's own later allocations do.
      keep.emplace_back(new char[512]);
    }
    const long rssBefore = residentKiB();
    state.ResumeTiming();
    malloc_trim(0);
    state.PauseTiming();
    const long rssAfter = residentKiB();
    before += double(rssBefore);
    after += double(rssAfter);
    ++n;
    state.ResumeTiming();
  }
  state.counters["rss_before_MiB"] = before / n / 1024;
  state.counters["rss_after_MiB"] = after / n / 1024;
}
BENCHMARK(BM_TrimAfterLargeRun)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(5);

// During a run: one block in sixteen is still live, scattered through the heap; the rest is
// freed but was written to.
void BM_TrimDuringRun(benchmark::State& state) {
  const int megabytes = static_cast<int>(state.range(0));
  auto blocks = allocateSmallBlocks(megabytes);
  for (std::size_t i = 0; i < blocks.size(); ++i)
    if (i % 16 != 0) blocks[i].reset();
  double before = 0, after = 0, n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Dirty the freed holes again, as a run allocating and freeing would.
    {
      std::vector<std::unique_ptr<char[]>> churn;
      for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (i % 16 == 0) continue;
        churn.emplace_back(new char[256]);
        std::memset(churn.back().get(), 2, 256);
      }
    }
    const long rssBefore = residentKiB();
    state.ResumeTiming();
    malloc_trim(0);
    state.PauseTiming();
    before += double(rssBefore);
    after += double(residentKiB());
    ++n;
    state.ResumeTiming();
  }
  state.counters["rss_before_MiB"] = before / n / 1024;
  state.counters["rss_after_MiB"] = after / n / 1024;
}
BENCHMARK(BM_TrimDuringRun)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(5);

// The usual case of the idle window: little to give back.
void BM_TrimIdle(benchmark::State& state) {
  std::vector<std::string> live(1000, std::string(100, 'x'));
  for (auto _ : state) malloc_trim(0);
  benchmark::DoNotOptimize(live);
}
BENCHMARK(BM_TrimIdle)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
