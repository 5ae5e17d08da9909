// The description step of one offer, as a generation worker runs it: the picture pass and the
// background pass over a cleaned description with six pictures, downloads answered at once from
// memory and nothing written to disk, so the figure is the step's own CPU time.
#include <benchmark/benchmark.h>

#include <string>

#include "package/Description.h"
#include "package/ImageFetch.h"
#include "settings/Settings.h"
#include "web/DownloadBytes.h"
#include "web/RegexMatcher.h"

namespace {

std::string sampleDescription() {
  std::string d;
  for (int i = 0; i < 6; ++i) {
    d += "<p style=\"margin:0;font-size:14px;\">面料：优质雪纺，手感柔软，透气舒适。</p>";
    d += "<p><IMG src=\"http://img.china.alibaba.com/img/ibank/2013/301/457/90175410" +
         std::to_string(i) + ".jpg\" alt=\"细节图\"></p>";
  }
  d += "<table background=\"\"http://img.taobao.com/bg.gif\"\"><tr><td>尺码</td></tr></table>";
  return tessavo::cleanDescription(d);
}

void BM_DescriptionPasses(benchmark::State& state) {
  const std::string description = sampleDescription();
  const std::string picture = std::string("\xFF\xD8\xFF\xE0", 4) + std::string(2000, 'j');
  tessavo::Settings settings;
  settings.downloadDescImages = true;
  settings.imageFailureMode = 1;
  tessavo::ItemContext context;
  context.workerNumber = 1;
  context.itemNumber = 1;
  context.total = 1;
  context.imageFolder = "/pkg/images";
  context.download = [&](const std::string&) {
    return tessavo::DownloadResult{picture, tessavo::DownloadOutcome::kOk, 200};
  };
  context.log = [](const std::string&) {};
  context.writeFile = [](const std::string&, std::string_view, std::string&) { return true; };
  context.makeFolder = [](const std::string&) { return true; };
  context.proceed = [] { return true; };
  tessavo::RegexMatcher matcher;  // one per worker, as the generation run keeps it
  for (auto _ : state) {
    std::string d = description;
    tessavo::runDescriptionPass(context, settings, "连衣裙", matcher,
                                tessavo::kDescriptionImagePattern, false, d);
    tessavo::runDescriptionPass(context, settings, "连衣裙", matcher,
                                tessavo::kDescriptionBackgroundPattern, true, d);
    benchmark::DoNotOptimize(d);
  }
  state.SetItemsProcessed(state.iterations());
}

// Compiling a page reader's patterns, as each list-page reader does when it starts.
void BM_PageReaderPatterns(benchmark::State& state) {
  for (auto _ : state) {
    tessavo::RegexMatcher items;
    tessavo::RegexMatcher prices;
    benchmark::DoNotOptimize(items.CompileForPages(
        "<div class=\"image\">\n\t<a href=\"(.*?)\" title=\"(.*?)\" target=\"_blank\">\n\t\t<"));
    benchmark::DoNotOptimize(prices.CompileForPages("<span class=\"c-price\">(.*?)</span>"));
  }
}

}  // namespace

BENCHMARK(BM_DescriptionPasses)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PageReaderPatterns)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
