#pragma once
// From a pasted address to offers in the item list: the "添加到列表" press and the list-page
// readers it starts. A front end (window, command line, test) owns one SourceDiscovery, calls it
// from one thread, and hears of results through the item list and the operation log.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "discovery/ListPageReader.h"
#include "discovery/PageText.h"
#include "discovery/ReaderJob.h"
#include "itemlist/ItemList.h"
#include "settings/DeploySettings.h"
#include "text/LogSink.h"
#include "web/CancelToken.h"
#include "web/InetClient.h"

namespace tessavo {

// What a press came to.
enum class AddOutcome {
  kIgnored,         // no collection mode, or a blank address: nothing fetched, nothing logged
  kAdded,           // single mode: one row appended
  kReadersStarted,  // shop or list mode: the address was understood and its pages are being read
  kRefused,         // the address was refused; the reason is in the log
};

struct DiscoveryOptions {
  int readerCount = 5;
  // The log time text; the current local time when empty.
  std::function<std::string()> timeText;
  // Time budget of one pattern search over a list page, in milliseconds; 0 for the default.
  int pageSearchMs = 0;
  // The page layouts and count markers; the built-in ones when null.
  std::shared_ptr<const LayoutSet> layouts;
};

class SourceDiscovery {
 public:
  SourceDiscovery(const DeploySettings& deploy, ItemList& list, LogSink& log,
                  DiscoveryOptions options = {});
  // Stops the readers: transfers in flight are aborted and every reader thread is joined.
  ~SourceDiscovery();
  SourceDiscovery(const SourceDiscovery&) = delete;
  SourceDiscovery& operator=(const SourceDiscovery&) = delete;

  // "单品", "列表", "店铺", or empty (then a press does nothing).
  void setCollectMode(std::string mode) { collectMode_ = std::move(mode); }
  const std::string& collectMode() const { return collectMode_; }

  // The "添加到列表" button with the address box's text. In single mode the offer is read and
  // appended before this returns; in shop and list mode the first page is read for its counts
  // and the readers are started, and this returns while they run.
  AddOutcome addToList(const std::string& address);

  // Starts the readers of a filled job (pageCursor 0) and returns at once. The job belongs to
  // its readers; a later job never touches it.
  void startReaders(std::shared_ptr<ReaderJob> job);

  // Aborts the press's request and the readers' transfers; the discovery is not used after it.
  // Any thread: a front end whose press runs on a thread of its own calls it before joining it.
  void cancel() { stop_.cancel(); }

  // True while a reader of any job is still running.
  bool readersRunning() const;
  // Blocks until every reader of every job has ended.
  void waitForReaders();

  // Requests so far that failed on the network, and pages that asked for a slider check or a
  // login instead (readers included once they have ended).
  int networkErrors() const { return trouble_.networkErrors.load(); }
  int verificationPages() const { return trouble_.verificationPages.load(); }

  // The wait hook of the press's own request (a GUI keeps its loop alive there). Readers never
  // call it.
  void setPressWaitHook(InetClient::WaitHook hook) { pressClient_.setWaitHook(std::move(hook)); }

 private:
  struct RunningJob {
    std::shared_ptr<ReaderJob> job;
    std::vector<std::thread> threads;
    std::shared_ptr<std::atomic<int>> readersEnded;
  };

  AddOutcome addSingle(const std::string& address);
  AddOutcome addShop(const std::string& address);
  AddOutcome addList(const std::string& address);
  void log(const std::string& text);
  // The first page of a shop or list press: the failed-request line (`emptyLine`, or the
  // network error in its place) and the verification check. False when the page asked for a
  // check or a login: that line is written and the press ends there.
  bool screenFirstPage(const FetchedPage& page, const std::string& address,
                       const std::string& emptyLine, const PageRows& rows,
                       const std::string& count, const std::string& pages);
  // The page-count line, and the ceiling line when the count is above what a job reads.
  void logPageCount(const std::string& pages);
  // Joins the threads of jobs whose readers have all ended.
  void reapFinishedJobs();

  DeploySettings deploy_;
  ItemList& list_;
  LogSink& log_;
  DiscoveryOptions options_;
  std::string collectMode_;
  CancelToken stop_;
  InetClient pressClient_;
  InetClient readerClient_;
  ReaderEnvironment environment_;
  DiscoveryTrouble trouble_;
  std::unique_ptr<PageLayoutReader> pressLayouts_;  // reads first pages for their design
  std::vector<RunningJob> jobs_;
};

}  // namespace tessavo
