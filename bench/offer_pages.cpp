// Reading an offer from its page against reading it from an Open API answer, as a worker does for
// every offer. Pages of both designs are grown to about 500 KB with the markup and script data a
// real page carries around its offer (recommendation lists, templates, tracking modules); the
// design-A page is GBK, the design-B page UTF-8.
//   BM_ReadPage*        the page reader alone (decode, find the data, parse, map to the record)
//   BM_PageToRecord*    the whole page path: page reader, offer.get answer, Load, ReadOfferRecord
//   BM_AnswerToRecord   the Open API path: Load + ReadOfferRecord of the same offer's answer
//   BM_AnswerToRecord500K  the same with the answer's description grown to about 500 KB
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "openapi/XmlDocument.h"
#include "package/OfferRecord.h"
#include "sources/OfferPage.h"
#include "text/Codepage.h"

namespace {

constexpr size_t kPageBytes = 500 * 1024;

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(TESSAVO_BENCH_DATA_DIR) + "/pages/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  if (s.str().empty()) {
    std::fprintf(stderr, "fixture %s not found under %s/pages\n", name.c_str(),
                 TESSAVO_BENCH_DATA_DIR);
    std::abort();
  }
  return s.str();
}

// Markup of the kind that surrounds the data on a real page: offer cards, a template, a script.
const std::string& markupBlock() {
  static const std::string block =
      "<div class=\"mod-recommend\"><ul class=\"offer-list\">"
      "<li class=\"offer-item\" data-offer='{\"id\":\"600000000123\",\"price\":\"12.50\"}'>"
      "<a href=\"https://detail.1688.com/offer/600000000123.html\" title=\"推荐宝贝 新款 夏季\">"
      "<img src=\"https://cbu01.alicdn.com/img/ibank/2020/1/2/3_4.220x220.jpg\" alt=\"推荐\"></a>"
      "<span class=\"price\">&yen;12.50</span><span class=\"sale\">已售 1234 "
      "件</span></li></ul></div>\n"
      "<script type=\"text/html\" id=\"tpl-card\"><div class=\"card\">{{vars.subject}} "
      "<h1 class=\"d-title\">{{vars.subject}}</h1><em>{{vars.price}}</em></div></script>\n"
      "<script>window.track && track('exposure', {spm: 'a261y.7663282', ids: [1, 2, 3], "
      "html: '<div a=\"b\">x</div>'});</script>\n";
  return block;
}

// Design A: the fixture with markup inserted before the body's end, in GBK as the page comes.
std::string pageA() {
  std::string page = tessavo::gbkToUtf8(fixture("a-2020-gbk.html"));
  std::string padding;
  while (page.size() + padding.size() < kPageBytes) padding += markupBlock();
  page.insert(page.find("</body>"), padding);
  return tessavo::utf8ToGbk(page);
}

// Design B: the fixture's data block grown by a module of recommendation data (about 60 % of
// the padding, as the block is a large part of a real page), the rest markup.
std::string pageB() {
  std::string page = fixture("b-2024.html");
  std::string module = ",\"recommend\":{\"fields\":{\"list\":[";
  for (int i = 0; module.size() < kPageBytes * 6 / 10; ++i) {
    if (i > 0) module += ',';
    module +=
        "{\"offerId\":60000000" + std::to_string(1000 + i) +
        ",\"subject\":\"推荐宝贝 \\u65B0\\u6B3E " + std::to_string(i) +
        "\",\"price\":\"12.50\",\"image\":\"https://cbu01.alicdn.com/img/ibank/"
        "O1CN01x_!!1-0-cib.jpg\","
        "\"skuWeight\":{5000000000001:0.25},\"tags\":[\"包邮\",\"7天无理由\"],\"saleCount\":1234}";
  }
  module += "]},\"id\":\"recommend\",\"type\":\"od_recommend\"}";
  page.insert(page.find(",\"productTitle\""), module);
  std::string padding;
  while (page.size() + padding.size() < kPageBytes) padding += markupBlock();
  page.insert(page.find("</body>"), padding);
  return page;
}

const char* kUrl = "https://detail.1688.com/offer/600000000001.html";

void readPage(benchmark::State& state, const std::string& page) {
  for (auto _ : state) {
    tessavo::OfferPageResult r = tessavo::readOfferPage(page, kUrl);
    if (r.kind != tessavo::OfferPageKind::kOffer) state.SkipWithError("page not read");
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(page.size()));
  state.counters["page_bytes"] = static_cast<double>(page.size());
}

void pageToRecord(benchmark::State& state, const std::string& page) {
  tessavo::XmlDocument document;
  for (auto _ : state) {
    tessavo::OfferPageResult r = tessavo::readOfferPage(page, kUrl);
    document.Load(tessavo::renderOfferAnswer(r.offer), true, true);
    tessavo::OfferRecord record = tessavo::ReadOfferRecord(document, 4, "600000000001");
    benchmark::DoNotOptimize(record);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.counters["page_bytes"] = static_cast<double>(page.size());
}

// The same offer's answer, as the gateway would send it; `descriptionBytes` of description HTML.
std::string answerOfTheSameOffer(size_t descriptionBytes) {
  tessavo::OfferData offer = tessavo::readOfferPage(pageA(), kUrl).offer;
  static const std::string paragraph =
      "<p style=\"margin:0;\">面料：优质雪纺，手感柔软，透气舒适。<img "
      "src=\"https://cbu01.alicdn.com/img/ibank/2020/1/2/3_4.jpg\"/></p>";
  while (offer.details.size() < descriptionBytes) offer.details += paragraph;
  return tessavo::renderOfferAnswer(offer);
}

void answerToRecord(benchmark::State& state, const std::string& answer) {
  tessavo::XmlDocument document;
  for (auto _ : state) {
    document.Load(answer, true, true);
    tessavo::OfferRecord record = tessavo::ReadOfferRecord(document, 4, "600000000001");
    benchmark::DoNotOptimize(record);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.counters["answer_bytes"] = static_cast<double>(answer.size());
}

void BM_ReadPageDesignA(benchmark::State& state) { readPage(state, pageA()); }
void BM_ReadPageDesignB(benchmark::State& state) { readPage(state, pageB()); }
void BM_PageToRecordDesignA(benchmark::State& state) { pageToRecord(state, pageA()); }
void BM_PageToRecordDesignB(benchmark::State& state) { pageToRecord(state, pageB()); }
void BM_AnswerToRecord(benchmark::State& state) {
  answerToRecord(state, answerOfTheSameOffer(2000));
}
void BM_AnswerToRecord500K(benchmark::State& state) {
  answerToRecord(state, answerOfTheSameOffer(kPageBytes));
}

}  // namespace

BENCHMARK(BM_ReadPageDesignA)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadPageDesignB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PageToRecordDesignA)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PageToRecordDesignB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AnswerToRecord)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AnswerToRecord500K)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
