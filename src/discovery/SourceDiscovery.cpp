/*
 * Handles the add-to-list press. In single mode it reads one offer page and appends its row. In
 * shop and list mode it fetches the first page with the press client and reads its design, offer
 * count and page count. It screens that page for network errors and verification pages, then fills
 * a ReaderJob and starts readerCount threads on it. The threads share the reader client, cancel
 * token, log and trouble counters through environment_. Finished jobs in jobs_ are joined at the
 * next start; waitForReaders and the destructor join the rest.
 */
#include "discovery/SourceDiscovery.h"

#include <algorithm>
#include <climits>
#include <exception>

#include "discovery/AddressClassifier.h"
#include "discovery/CollectMode.h"
#include "discovery/PageText.h"
#include "sources/VerificationMarkers.h"
#include "text/Text.h"

namespace tessavo {
namespace {

// The pages a job reads: the page count, at most kMaxJobPages.
int pagesToRead(const std::string& pages) {
  // The INT_MIN floor only keeps the narrowing to int in range. A count of zero or below stays as
  // it is, and startReaders treats it as a job with no pages.
  return static_cast<int>(std::clamp<long long>(pageCountWhole(pages), INT_MIN, kMaxJobPages));
}

// A short pager "P/N" is logged as the N pages the readers go through, not as "P/N".
std::string pagesLogText(const std::string& pages) {
  // A count without '/' is logged exactly as the page gave it.
  const std::string n =
      pages.find('/') == std::string::npos ? pages : std::to_string(pageCountWhole(pages));
  return "  宝贝页码从第 1 页到第  " + n + "  页下载，总页码数是 " + n + " 页！";
}

}  // namespace

// Both clients hold the same stop_, so one cancel aborts the press's request and every reader's
// transfer.
SourceDiscovery::SourceDiscovery(const DeploySettings& deploy, ItemList& list, LogSink& log,
                                 DiscoveryOptions options)
    : deploy_(deploy),
      list_(list),
      log_(log),
      options_(std::move(options)),
      pressClient_(TransportOptions::fromDeploy(deploy), &stop_),
      readerClient_(TransportOptions::fromDeploy(deploy), &stop_) {
  if (!options_.timeText) options_.timeText = [] { return logTimeNow(); };
  if (options_.readerCount < 1) options_.readerCount = 1;
  // The environment points at members of this object, so every reader must be joined before it is
  // destroyed, which the destructor does.
  environment_.client = &readerClient_;
  environment_.list = &list_;
  environment_.log = &log_;
  environment_.stop = &stop_;
  // Filled in before environment_ and pressLayouts_ take it, so the press and the readers read
  // pages with the same layout set.
  if (!options_.layouts) options_.layouts = builtInLayouts();
  environment_.hosts.taobaoItemHost = deploy_.taobaoItemHost;
  environment_.hosts.offerDetailHost = deploy_.offerDetailHost;
  environment_.layouts = options_.layouts;
  environment_.timeText = options_.timeText;
  environment_.pageSearchMs = options_.pageSearchMs;
  environment_.trouble = &trouble_;
  // Used only on the press thread, since a PageLayoutReader belongs to one thread.
  pressLayouts_ = std::make_unique<PageLayoutReader>(options_.layouts);
  // A pageSearchMs of 0 keeps the reader's default time limit.
  if (options_.pageSearchMs > 0) pressLayouts_->setTimeLimitMs(options_.pageSearchMs);
}

SourceDiscovery::~SourceDiscovery() {
  // Cancelling first makes blocked transfers return. Without it, the join could wait while the
  // readers go through their remaining pages.
  stop_.cancel();
  waitForReaders();
}

void SourceDiscovery::log(const std::string& text) {
  log_.appendLog(options_.timeText() + text + "\r\n");
}

void SourceDiscovery::logPageCount(const std::string& pages) {
  log(pagesLogText(pages));
  if (pageCountWhole(pages) > kMaxJobPages) {
    log("  页码数超过 " + std::to_string(kMaxJobPages) + " 页，只读取前 " +
        std::to_string(kMaxJobPages) + " 页！");
  }
}

AddOutcome SourceDiscovery::addToList(const std::string& address) {
  if (TrimSpaces(address).empty()) return AddOutcome::kIgnored;
  // The address as typed (untrimmed) is what the branches read.
  if (collectMode_ == kModeSingle) return addSingle(address);
  if (collectMode_ == kModeShop) return addShop(address);
  if (collectMode_ == kModeList) return addList(address);
  return AddOutcome::kIgnored;
}

// After a network error this logs and counts it, then returns true. The press then goes on to its
// count checks, which refuse a page with no counts.
bool SourceDiscovery::screenFirstPage(const FetchedPage& page, const std::string& address,
                                      const std::string& emptyLine, const PageRows& rows,
                                      const std::string& count, const std::string& pages) {
  if (!page.networkError.empty()) {
    log(networkErrorLogText(page.networkError, address));
    trouble_.networkErrors.fetch_add(1);
    return true;
  }
  // A page counts as real when it has an offer count, a page count or a matched layout. Only a
  // page with none of these is judged by the verification markers.
  const bool ownMarkers = !count.empty() || !pages.empty() || rows.layout != PageLayout::kNone;
  if (!ownMarkers && isVerificationPage(page)) {
    log(verificationLogText(address));
    trouble_.verificationPages.fetch_add(1);
    return false;
  }
  // An empty text only adds the caller's line here. The caller's count checks decide whether the
  // press goes on.
  if (page.text.empty()) log(emptyLine);
  return true;
}

AddOutcome SourceDiscovery::addSingle(const std::string& address) {
  const FetchedPage page = fetchPage(pressClient_, address);
  if (!page.networkError.empty()) {
    log(networkErrorLogText(page.networkError, address));
    trouble_.networkErrors.fetch_add(1);
    return AddOutcome::kRefused;
  }
  // The page's own offer markers come first; only a page without them is judged by the
  // verification markers, since a real offer page may carry a captcha overlay.
  if (!hasOfferMarkers(page.text) && isVerificationPage(page)) {
    log(verificationLogText(address));
    trouble_.verificationPages.fetch_add(1);
    return AddOutcome::kRefused;
  }
  const auto offer = readSingleOffer(page.text, address);
  // A title that carries a verification marker means the offer was read off a check page, not an
  // offer.
  if (offer && hasVerificationMarker(offer->title)) {
    log(verificationLogText(address));
    trouble_.verificationPages.fetch_add(1);
    return AddOutcome::kRefused;
  }
  if (!offer || isSiteErrorTitle(offer->title)) {
    log("  地址输入不正确，未识别到宝贝！");
    return AddOutcome::kRefused;
  }
  ItemEntry row;
  row.title = offer->title;
  row.url = address;
  row.id = offer->id;
  // The row is appended first, so the refreshed label includes it.
  list_.appendItem(row);
  list_.refreshCountLabel();
  return AddOutcome::kAdded;
}

AddOutcome SourceDiscovery::addShop(const std::string& address) {
  auto job = std::make_shared<ReaderJob>();
  const AddressHost site = splitAddressHost(address);
  job->host = site.host;
  job->scheme = site.scheme;
  // An offer-detail or mall-detail host is refused in shop mode, as is an address with no host.
  if (job->host.empty() || job->host == deploy_.offerDetailHost ||
      job->host == deploy_.mallDetailHost) {
    log("  店铺地址输入不正确，未识别到宝贝！");
    return AddOutcome::kRefused;
  }
  // Only the scheme and host of the typed address are kept. The list is always read from the
  // shop's offer-list page.
  const std::string listAddress = job->scheme + "://" + job->host + "/page/offerlist.htm";
  const FetchedPage fetched = fetchPage(pressClient_, listAddress);
  const std::string& page = fetched.text;
  // The text is cut at the pager so suggestions below it do not choose the design. The rows are
  // used only for their layout and page-address template.
  const PageRows firstRows = pressLayouts_->read(textBeforePager(page), environment_.hosts);
  const std::string count = offerCountText(page, false, *options_.layouts);
  const std::string pages = pageCountText(page, *options_.layouts);
  if (!screenFirstPage(fetched, listAddress, "  店铺地址输入不正确，未识别到宝贝！", firstRows,
                       count, pages)) {
    return AddOutcome::kRefused;
  }
  log("  共搜索到：" + count + " 个商品");
  // In shop mode a zero page count always refuses. List mode refuses only when the page also reads
  // as an empty search.
  if (pageCountReal(pages) == 0) {
    log("  该分类未识别到宝贝！");
    return AddOutcome::kRefused;
  }
  logPageCount(pages);
  job->mode = std::string(kModeShop);
  job->pageCount = pagesToRead(pages);
  job->pageTemplate = firstRows.pageAddress;
  job->listAddress = listAddress;
  startReaders(std::move(job));
  return AddOutcome::kReadersStarted;
}

AddOutcome SourceDiscovery::addList(const std::string& address) {
  // An address of no known list kind is refused before anything is fetched.
  const ListAddress kind = classifyListAddress(address);
  if (kind.key.empty()) {
    log("  分类地址输入不正确，未识别到宝贝！");
    return AddOutcome::kRefused;
  }
  const FetchedPage fetched = fetchPage(pressClient_, address);
  const std::string& page = fetched.text;
  const PageRows firstRows = pressLayouts_->read(textBeforePager(page), environment_.hosts);
  const std::string count = offerCountText(page, true, *options_.layouts);
  const std::string counted = pageCountText(page, *options_.layouts);
  if (!screenFirstPage(fetched, address, "  店铺地址输入不正确，未识别到宝贝！1", firstRows, count,
                       counted)) {
    return AddOutcome::kRefused;
  }
  auto job = std::make_shared<ReaderJob>();
  job->listKind = kind.kind;
  job->listKey = kind.key;
  const AddressHost site = splitAddressHost(address);
  job->host = site.host;
  job->scheme = site.scheme;
  log("  共搜索到：" + count + " 个商品");
  if (pageCountReal(counted) == 0 && isEmptySearchPage(page, *options_.layouts)) {
    log("  该分类未识别到宝贝！");
    return AddOutcome::kRefused;
  }
  // A list without a page count is one page.
  const std::string pages = pageCountReal(counted) == 0 ? std::string(1, '1') : counted;
  logPageCount(pages);
  job->mode = std::string(kModeList);
  job->pageCount = pagesToRead(pages);
  job->pageTemplate = firstRows.pageAddress;
  // Trimmed, because it is what {address} expands to in the page template.
  job->listAddress = TrimSpaces(address);
  startReaders(std::move(job));
  return AddOutcome::kReadersStarted;
}

void SourceDiscovery::startReaders(std::shared_ptr<ReaderJob> job) {
  // Joins earlier jobs whose readers have all ended, so jobs_ does not keep dead threads.
  reapFinishedJobs();
  if (job->pageCount <= 0) {
    // A count such as "0.5" names no whole page: the job is complete before it starts, and
    // still reports its end.
    log(completionLogText(list_.rowCount()));
    return;
  }
  RunningJob running;
  running.job = job;
  running.readersEnded = std::make_shared<std::atomic<int>>(0);
  for (int n = 1; n <= options_.readerCount; ++n) {
    // Each thread owns a copy of the job pointer and of the environment, so the job outlives this
    // call. `n` numbers the thread from 1 for its log lines.
    running.threads.emplace_back([job, n, env = environment_, ended = running.readersEnded]() {
      try {
        runListPageReader(job, n, env);
      } catch (const std::exception& e) {
        env.log->appendLog(env.timeText() + "  线程：" + std::to_string(n) + "  读取中断：" +
                           e.what() + "\r\n");
      }
      // Runs after a normal return and after a caught exception alike, so readersRunning and
      // reapFinishedJobs always see the thread end.
      ended->fetch_add(1);
    });
  }
  jobs_.push_back(std::move(running));
}

bool SourceDiscovery::readersRunning() const {
  for (const RunningJob& running : jobs_) {
    // A job is running while fewer of its readers have ended than it started.
    if (running.readersEnded->load() < static_cast<int>(running.threads.size())) return true;
  }
  return false;
}

void SourceDiscovery::reapFinishedJobs() {
  std::erase_if(jobs_, [](RunningJob& running) {
    if (running.readersEnded->load() < static_cast<int>(running.threads.size())) return false;
    // The counter is the last thing each thread does, so these joins wait only for threads that
    // are already exiting.
    for (std::thread& t : running.threads) t.join();
    return true;
  });
}

void SourceDiscovery::waitForReaders() {
  // Unlike reapFinishedJobs, this also joins readers still at work and blocks until they finish or
  // are cancelled.
  for (RunningJob& running : jobs_) {
    for (std::thread& t : running.threads) {
      if (t.joinable()) t.join();
    }
  }
  jobs_.clear();
}

}  // namespace tessavo
