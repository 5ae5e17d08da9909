// Shop reading speed: a 40-page shop on a loopback site that answers every request after 50 ms,
// read by 5 list-page readers and by 1. Prints pages per second (median of a few runs) and the
// number of requests the site saw. Then the reading alone, without the network: saved pages of
// each design (and one of no known design, which tries them all) matched by one reader.
// Run: build/<dir>/bench/bench_discovery_pages [runs]
#include <httplib.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "discovery/CollectMode.h"
#include "discovery/PageLayouts.h"
#include "discovery/PageText.h"
#include "discovery/SourceDiscovery.h"
#include "itemlist/ItemList.h"
#include "text/Codepage.h"
#include "text/FileIO.h"
#include "text/LogSink.h"
#include "web/Transport.h"

namespace {

constexpr int kPages = 40;
constexpr int kOffersPerPage = 20;
constexpr int kLatencyMs = 50;

class CountingLog : public tessavo::LogSink {
 public:
  void appendLog(const std::string&) override { lines.fetch_add(1); }
  std::atomic<int> lines{0};
};

std::string listPage(int page) {
  std::string html =
      "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\"></head>"
      "<body><span class=\"offer-count\">800</em>条 <em class=\"page-count\">40</em>页\n";
  for (int k = 0; k < kOffersPerPage; ++k) {
    const std::string id = std::to_string(30000000000LL + page * 100 + k);
    html += "<dl class=\"item\">\n<dt class=\"photo\"><a title=\"测试宝贝 " + id +
            "\"  href=\"http://item.taobao.com/item.htm?id=" + id +
            "\" target=\"_blank\"><img src=\"x.jpg\" /></a></dt>\n<dd class=\"price\"><strong>" +
            std::to_string(10 + k) + ".00 元</strong></dd>\n</dl>\n";
  }
  html += "<!-- 分页器 --><div class=\"pagination\"></div></body></html>\n";
  return tessavo::utf8ToGbk(html);
}

std::string savedPage(const std::string& name) {
  std::string bytes, error;
  if (!tessavo::readFileBytes(std::string(TESSAVO_BENCH_DATA_DIR) + "/discovery/" + name, bytes,
                              error)) {
    std::fprintf(stderr, "cannot read %s: %s\n", name.c_str(), error.c_str());
    std::exit(1);
  }
  return tessavo::decodePageText("", bytes);
}

// The calling thread's CPU time in seconds: on a shared machine, wall time mostly measures the
// neighbours.
double threadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Pages per CPU second of the layout reader alone, over the decoded text of each saved page.
void benchReading(int runs) {
  const char* names[] = {"layout_a.html",       "layout_b_five_items_three_prices.html",
                         "layout_c.html",       "layout_d.html",
                         "unknown_layout.html", "search_current_page1.html",
                         "search_2019_page1.html", "search_2025_page1.html"};
  std::printf("reading saved pages, no network (median of %d runs of 2000 pages, CPU time):\n",
              runs);
  for (const char* name : names) {
    const std::string text = savedPage(name);
    const std::string_view cut = tessavo::textBeforePager(text);
    tessavo::PageLayoutReader reader;
    std::vector<double> rates;
    size_t rows = 0;
    for (int run = 0; run < runs; ++run) {
      constexpr int kReads = 2000;
      const double start = threadCpuSeconds();
      for (int i = 0; i < kReads; ++i) rows = reader.read(cut, "item.taobao.com").rows.size();
      rates.push_back(kReads / (threadCpuSeconds() - start));
    }
    std::sort(rates.begin(), rates.end());
    std::printf("  %-40s %9.0f pages/s (%zu rows a page, %zu bytes)\n", name,
                rates[rates.size() / 2], rows, cut.size());
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  std::vector<std::string> pages(kPages + 1);
  for (int p = 1; p <= kPages; ++p) pages[static_cast<size_t>(p)] = listPage(p);

  httplib::Server server;
  std::atomic<int> requests{0};
  server.set_tcp_nodelay(true);
  server.set_keep_alive_max_count(100000);
  server.set_keep_alive_timeout(1);
  server.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
    requests.fetch_add(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(kLatencyMs));
    int page = 1;
    if (const size_t at = req.target.find("pageNum="); at != std::string::npos) {
      page = std::atoi(req.target.c_str() + at + 8);
    }
    if (page < 1 || page > kPages) page = 1;
    res.set_content(pages[static_cast<size_t>(page)], "text/html; charset=gbk");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread listener([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  tessavo::DeploySettings deploy;
  const std::string address = "http://127.0.0.1:" + std::to_string(port) + "/";
  std::printf("shop of %d pages, %d offers a page, %d ms added latency per request\n", kPages,
              kOffersPerPage, kLatencyMs);
  for (const int readers : {5, 1}) {
    std::vector<double> seconds;
    int rows = 0;
    int sent = 0;
    for (int run = 0; run < runs; ++run) {
      tessavo::ItemList list;
      CountingLog log;
      tessavo::DiscoveryOptions options;
      options.readerCount = readers;
      requests.store(0);
      const auto start = std::chrono::steady_clock::now();
      {
        tessavo::SourceDiscovery discovery(deploy, list, log, options);
        discovery.setCollectMode(std::string(tessavo::kModeShop));
        discovery.addToList(address);
        discovery.waitForReaders();
      }
      seconds.push_back(
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      rows = list.rowCount();
      sent = requests.load();
    }
    std::sort(seconds.begin(), seconds.end());
    const double median = seconds[seconds.size() / 2];
    // The press reads the first page once for its counts before the readers start.
    const double lowerBound = (1 + (kPages + readers - 1) / readers) * kLatencyMs / 1000.0;
    std::printf(
        "%d reader(s): %.3f s for the press (median of %d), %.1f pages/s, %d rows, %d requests; "
        "latency bound %.3f s\n",
        readers, median, runs, kPages / median, rows, sent, lowerBound);
  }
  tessavo::releaseThreadTransfers();
  server.stop();
  listener.join();
  benchReading(runs);
  return 0;
}
