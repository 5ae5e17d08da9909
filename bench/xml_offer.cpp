// Throughput of loading an offer.get answer and reading its offer record, as one generation
// worker does for every item. Two inputs: the two-level SKU sample with its description padded
// to the wanted size with the HTML a real description carries (Chinese text, pictures, tables),
// and every answer the sandbox's gateway sends for its catalogue (a few KB each), which is what
// a run really loads.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#ifdef TESSAVO_BENCH_PUGIXML
#include <pugixml.hpp>
#endif

#include "Catalogue.h"
#include "Pages.h"
#include "openapi/XmlDocument.h"
#include "package/OfferRecord.h"
#include "settings/PackageRules.h"

namespace {

std::string sampleAnswer() {
  std::ifstream in(std::string(TESSAVO_BENCH_DATA_DIR) + "/offer/offer_two_level_sku.xml",
                   std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The sample with its description grown to about `size` bytes in all.
std::string paddedAnswer(size_t size) {
  std::string data = sampleAnswer();
  if (data.empty()) {
    std::fprintf(stderr, "sample answer not found under %s\n", TESSAVO_BENCH_DATA_DIR);
    std::abort();
  }
  static const std::string block =
      "<p style=\"margin:0;font-size:14px;\">面料：优质雪纺，手感柔软，透气舒适。"
      "洗涤建议：30度以下水温手洗，不可漂白。</p>"
      "<table border=\"1\"><tr><td>尺码</td><td>S</td><td>M</td></tr>"
      "<tr><td>胸围</td><td>86</td><td>90</td></tr></table>"
      "<p><img "
      "src=\"http://img.china.alibaba.com/img/ibank/2013/301/457/901754103_1623957442.jpg\" "
      "alt=\"细节图\" /></p>\n";
  const size_t at = data.find("]]></details>");
  std::string padding;
  while (data.size() + padding.size() < size) padding += block;
  data.insert(at, padding);
  return data;
}

// Every offer.get answer the sandbox sends for the default catalogue, byte for byte.
const std::vector<std::string>& sandboxAnswers() {
  static const std::vector<std::string> answers = [] {
    const auto catalogue = tessavo::sandbox::Catalogue::generate(1);
    std::vector<std::string> out;
    for (const auto& offer : catalogue.offers) {
      if (offer.apiKnown) out.push_back(tessavo::sandbox::renderOfferXml(offer));
    }
    return out;
  }();
  return answers;
}

size_t corpusBytes(const std::vector<std::string>& answers) {
  size_t bytes = 0;
  for (const auto& a : answers) bytes += a.size();
  return bytes;
}

void loadAndRead(benchmark::State& state, int packageType,
                 const tessavo::PackageRules& rules = tessavo::PackageRules{}) {
  const std::string data = paddedAnswer(static_cast<size_t>(state.range(0)));
  tessavo::XmlDocument doc;  // reused, as a worker reuses its document
  std::vector<std::string> unreadPrices;
  for (auto _ : state) {
    doc.Load(data);
    unreadPrices.clear();
    tessavo::OfferRecord r =
        tessavo::ReadOfferRecord(doc, packageType, "36245123001", rules, &unreadPrices);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(data.size()));
  state.counters["answer_bytes"] = static_cast<double>(data.size());
}

void BM_LoadAndReadType4(benchmark::State& state) { loadAndRead(state, 4); }
void BM_LoadAndReadType5(benchmark::State& state) { loadAndRead(state, 5); }

// The same with the user's price rule on: every price of the offer is recomputed.
void BM_LoadAndReadType4PriceRule(benchmark::State& state) {
  tessavo::PackageRules rules;
  rules.priceFactor = 1.15;
  rules.priceAddend = 2;
  loadAndRead(state, 4, rules);
}

// Load alone over growing sizes: the time per byte should stay flat.
void BM_Load(benchmark::State& state) {
  const std::string data = paddedAnswer(static_cast<size_t>(state.range(0)));
  tessavo::XmlDocument doc;
  for (auto _ : state) benchmark::DoNotOptimize(doc.Load(data));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(data.size()));
}

// Load over the sandbox's answers, one after the other into one document.
void BM_LoadSandboxAnswers(benchmark::State& state) {
  const auto& answers = sandboxAnswers();
  tessavo::XmlDocument doc;
  for (auto _ : state) {
    for (const auto& a : answers) benchmark::DoNotOptimize(doc.Load(a));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(corpusBytes(answers)));
  state.counters["answers"] = static_cast<double>(answers.size());
  state.counters["mean_bytes"] =
      static_cast<double>(corpusBytes(answers)) / static_cast<double>(answers.size());
  long nodes = 0;
  for (const auto& a : answers) {
    doc.Load(a);
    nodes += doc.nodeCount();
  }
  state.counters["mean_nodes"] = static_cast<double>(nodes) / static_cast<double>(answers.size());
}

// Load and read the record of every sandbox answer, as the workers of a run do.
void BM_LoadAndReadSandboxAnswers(benchmark::State& state) {
  const auto& answers = sandboxAnswers();
  tessavo::XmlDocument doc;
  std::vector<std::string> unreadPrices;
  for (auto _ : state) {
    for (const auto& a : answers) {
      doc.Load(a);
      unreadPrices.clear();
      tessavo::OfferRecord r = tessavo::ReadOfferRecord(doc, 5, "36245123001",
                                                        tessavo::PackageRules{}, &unreadPrices);
      benchmark::DoNotOptimize(r);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(corpusBytes(answers)));
}

#ifdef TESSAVO_BENCH_PUGIXML
void BM_PugixmlLoadSandboxAnswers(benchmark::State& state) {
  const auto& answers = sandboxAnswers();
  pugi::xml_document doc;
  for (auto _ : state) {
    for (const auto& a : answers) {
      benchmark::DoNotOptimize(doc.load_buffer(a.data(), a.size()).status);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(corpusBytes(answers)));
}
#endif

#ifdef TESSAVO_BENCH_PUGIXML
// The same bytes through pugixml, the yardstick: a parse into its tree from a buffer it copies,
// as Load copies the answer it is given.
void BM_PugixmlLoad(benchmark::State& state) {
  const std::string data = paddedAnswer(static_cast<size_t>(state.range(0)));
  pugi::xml_document doc;
  for (auto _ : state) {
    benchmark::DoNotOptimize(doc.load_buffer(data.data(), data.size()).status);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(data.size()));
}
#endif

// Hostile shapes: deep nesting and a flood of tiny elements.
void BM_LoadDeep(benchmark::State& state) {
  const int depth = static_cast<int>(state.range(0));
  std::string data;
  for (int i = 0; i < depth; ++i) data += "<e>";
  for (int i = 0; i < depth; ++i) data += "</e>";
  tessavo::XmlDocument doc;
  for (auto _ : state) benchmark::DoNotOptimize(doc.Load(data));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(data.size()));
}

void BM_LoadManyElements(benchmark::State& state) {
  std::string data = "<r>";
  while (data.size() < static_cast<size_t>(state.range(0))) data += "<a x=\"1\"/><b>2</b>";
  data += "</r>";
  tessavo::XmlDocument doc;
  for (auto _ : state) benchmark::DoNotOptimize(doc.Load(data));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(data.size()));
}

}  // namespace

BENCHMARK(BM_LoadAndReadType4)->Arg(200 * 1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadAndReadType5)->Arg(200 * 1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadAndReadType4PriceRule)->Arg(200 * 1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Load)
    ->Arg(200 * 1024)
    ->Arg(5 * 1024 * 1024)
    ->Arg(50 * 1024 * 1024)
    ->Unit(benchmark::kMillisecond);
#ifdef TESSAVO_BENCH_PUGIXML
BENCHMARK(BM_PugixmlLoad)
    ->Arg(200 * 1024)
    ->Arg(5 * 1024 * 1024)
    ->Arg(50 * 1024 * 1024)
    ->Unit(benchmark::kMillisecond);
#endif
// Registered under the names the ratio below pairs: BM_Load/sandbox and BM_PugixmlLoad/sandbox.
const bool kSandboxRegistered = [] {
  benchmark::RegisterBenchmark("BM_Load/sandbox", BM_LoadSandboxAnswers)
      ->Unit(benchmark::kMillisecond);
#ifdef TESSAVO_BENCH_PUGIXML
  benchmark::RegisterBenchmark("BM_PugixmlLoad/sandbox", BM_PugixmlLoadSandboxAnswers)
      ->Unit(benchmark::kMillisecond);
#endif
  benchmark::RegisterBenchmark("BM_LoadAndReadType5/sandbox", BM_LoadAndReadSandboxAnswers)
      ->Unit(benchmark::kMillisecond);
  return true;
}();
BENCHMARK(BM_LoadDeep)->Arg(20000)->Arg(200000)->Arg(2000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadManyElements)
    ->Arg(5 * 1024 * 1024)
    ->Arg(50 * 1024 * 1024)
    ->Unit(benchmark::kMillisecond);

namespace {

// The console report, then the speed of Load against pugixml's at each size both ran.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const auto it = run.counters.find("bytes_per_second");
      if (it == run.counters.end()) continue;
      const std::string name = run.benchmark_name();
      const size_t slash = name.find('/');
      if (slash == std::string::npos) continue;
      speeds_[name.substr(0, slash)][name.substr(slash + 1)] = it->second.value;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
#ifdef TESSAVO_BENCH_PUGIXML
    const auto& ours = speeds_["BM_Load"];
    const auto& theirs = speeds_["BM_PugixmlLoad"];
    for (const auto& [size, speed] : ours) {
      const auto other = theirs.find(size);
      if (other == theirs.end() || other->second <= 0) continue;
      const std::string input = size == "sandbox" ? "the sandbox's answers" : size + " bytes";
      std::printf("Load/pugixml on %s: %.0f MB/s / %.0f MB/s = %.2f\n", input.c_str(),
                  speed / 1e6, other->second / 1e6, speed / other->second);
    }
#else
    std::printf("pugixml not built in: no ratio (install libpugixml-dev)\n");
#endif
  }

 private:
  std::map<std::string, std::map<std::string, double>> speeds_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
