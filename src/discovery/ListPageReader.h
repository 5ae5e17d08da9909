#pragma once
// One list-page reader: takes page numbers from its job's cursor, fetches and reads each page,
// appends the offers to the item list and reports each step in the operation log.
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "discovery/LayoutSet.h"
#include "discovery/PageLayouts.h"
#include "discovery/ReaderJob.h"
#include "itemlist/ItemList.h"
#include "text/LogSink.h"
#include "web/CancelToken.h"
#include "web/InetClient.h"

namespace tessavo {

// Requests that did not bring what was asked for, counted over the life of a discovery object:
// a front end that must say whether everything went well (the command line's exit status)
// reads them.
struct DiscoveryTrouble {
  std::atomic<int> networkErrors{0};      // the request itself failed
  std::atomic<int> verificationPages{0};  // a slider check or a login came instead of the page
};

// What every reader of a job shares; all of it outlives the readers.
struct ReaderEnvironment {
  const InetClient* client = nullptr;  // no wait hook: readers are not the window thread
  ItemList* list = nullptr;
  LogSink* log = nullptr;
  const CancelToken* stop = nullptr;  // set when the owner shuts down; readers then end quietly
  LayoutHosts hosts;                  // the hosts row addresses are built with
  std::shared_ptr<const LayoutSet> layouts;  // null: the built-in layouts
  std::function<std::string()> timeText;     // the log time text
  int pageSearchMs = 0;  // time budget of one pattern search over a page; 0 for the default
  DiscoveryTrouble* trouble = nullptr;  // counts what went wrong; may be null
};

// Runs reader `readerNumber` (1-based, written in its log lines) until no page of the job is left.
void runListPageReader(const std::shared_ptr<ReaderJob>& job, int readerNumber,
                       const ReaderEnvironment& environment);

// The completion line of a job whose rows now number `rowCount`, without the time text.
std::string completionLogText(int rowCount);

}  // namespace tessavo
