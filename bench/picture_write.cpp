// Saving pictures: the replacement write the run uses (an unnamed file given its name when
// complete, no sync) against a plain fopen/fwrite/fclose, which a killed process or a full disk
// leaves half written, and against the synced document write. Each new picture is removed again
// inside the loop, the same for every variant, so the folder does not grow with the iterations.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "text/FileIO.h"

namespace {

using namespace tessavo;

class Folder {
 public:
  Folder() : ok_(mkdtemp(path_) != nullptr) {}
  ~Folder() {
    std::error_code ec;
    if (ok_) std::filesystem::remove_all(path_, ec);
  }
  bool ok() const { return ok_; }
  std::string file(const std::string& name) const { return std::string(path_) + "/" + name; }

 private:
  char path_[32] = "/tmp/tessavo-bench-XXXXXX";
  bool ok_;
};

bool plainWrite(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool wrote = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && wrote;
}

enum Variant { kPlain, kReplacing, kAtomic };

// A new picture each time, as the main pictures are (their names never repeat).
void BM_NewPicture(benchmark::State& state) {
  Folder folder;
  if (!folder.ok()) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  const auto variant = static_cast<Variant>(state.range(0));
  const std::string bytes(static_cast<size_t>(state.range(1)), 'x');
  const std::string path = folder.file("3c59dc048e8850243be8079a5c74d079.tbi");
  std::string error;
  for (auto _ : state) {
    bool ok = false;
    switch (variant) {
      case kPlain:
        ok = plainWrite(path, bytes);
        break;
      case kReplacing:
        ok = writeFileReplacing(path, bytes, error);
        break;
      case kAtomic:
        ok = writeFileAtomic(path, bytes, error);
        break;
    }
    if (!ok) state.SkipWithError("write failed");
    ::unlink(path.c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_NewPicture)
    ->ArgNames({"variant", "bytes"})
    ->ArgsProduct({{kPlain, kReplacing, kAtomic}, {8 << 10, 120 << 10}});

// The same picture written again, as a description picture is by the next run into the same
// package: the replacement goes through a temporary name and a rename.
void BM_RewrittenPicture(benchmark::State& state) {
  Folder folder;
  if (!folder.ok()) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  const bool replacing = state.range(0) == kReplacing;
  const std::string bytes(static_cast<size_t>(state.range(1)), 'x');
  const std::string path = folder.file("f5dc11986c76c0f4.jpg");
  std::string error;
  for (int i = 0; i < 20; ++i) plainWrite(folder.file(std::to_string(i) + ".jpg"), bytes);
  plainWrite(path, bytes);
  for (auto _ : state) {
    if (!(replacing ? writeFileReplacing(path, bytes, error) : plainWrite(path, bytes))) {
      state.SkipWithError("write failed");
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_RewrittenPicture)
    ->ArgNames({"variant", "bytes"})
    ->ArgsProduct({{kPlain, kReplacing}, {8 << 10, 120 << 10}});

}  // namespace

BENCHMARK_MAIN();
