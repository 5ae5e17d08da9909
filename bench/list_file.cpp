// The list file between runs: parsing a full list with its line bytes, finding and taking out the
// rows a run removed, the atomic write, and what refusing an endless file costs.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "itemlist/ListFile.h"
#include "text/Codepage.h"
#include "text/FileIO.h"

namespace {

using namespace tessavo;

// A list of `rows` offers as add writes it: Chinese titles, prices, 1688 addresses.
std::string listBytes(int rows) {
  std::vector<ItemEntry> entries;
  for (int i = 0; i < rows; ++i) {
    const std::string id = std::to_string(37831999220LL + i);
    entries.push_back({"纯棉简约女装 一件代发 " + std::to_string(i) + "款", "105.04",
                       "http://detail.1688.com/offer/" + id + ".html", id});
  }
  return utf8ToGbk(formatListText(entries));
}

void BM_ParseListFileBytes(benchmark::State& state) {
  const std::string bytes = listBytes(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(parseListFileBytes(bytes));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ParseListFileBytes)->Arg(1000)->Arg(10000);

// A run that collected every other row: match the rows left, then take the lines out.
void BM_TakeOutCollectedRows(benchmark::State& state) {
  const std::string bytes = listBytes(static_cast<int>(state.range(0)));
  const std::vector<ListFileRow> rows = parseListFileBytes(bytes);
  std::vector<ItemEntry> remaining;
  for (size_t i = 0; i < rows.size(); i += 2) remaining.push_back(rows[i].entry);
  for (auto _ : state) {
    const std::vector<std::string> lines = takenOutLines(rows, remaining);
    benchmark::DoNotOptimize(removeListLines(bytes, lines));
  }
}
BENCHMARK(BM_TakeOutCollectedRows)->Arg(1000)->Arg(10000);

void BM_WriteFileAtomic(benchmark::State& state) {
  char folder[] = "/tmp/tessavo-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  const std::string path = std::string(folder) + "/list.txt";
  const std::string bytes(static_cast<size_t>(state.range(0)), 'x');
  std::string error;
  for (auto _ : state) {
    if (!writeFileAtomic(path, bytes, error)) state.SkipWithError(error.c_str());
  }
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}
BENCHMARK(BM_WriteFileAtomic)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// Refusing /dev/zero reads up to the bound once.
void BM_RefuseEndlessList(benchmark::State& state) {
  std::vector<ListFileRow> rows;
  std::string error;
  for (auto _ : state) {
    if (readListFileRows("/dev/zero", rows, error) != ReadStatus::kTooLarge) {
      state.SkipWithError("not refused");
    }
  }
}
BENCHMARK(BM_RefuseEndlessList)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
