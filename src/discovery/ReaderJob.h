#pragma once
// One shop or list job handed from the "添加到列表" press to the page readers. Every press that
// reaches the readers builds a fresh job; the readers of an earlier job keep theirs, so a second
// press never changes a job that is being read.
#include <atomic>
#include <string>

namespace tessavo {

// The list kinds of list mode.
enum ListKind : int {
  kListKindNone = 0,
  kListKindShopCategory = 1,  // "scid="
  kListKindCategory = 2,      // "catId=" or "category-"
  kListKindSearch = 3,        // "offerlist_" or "keywords=": the whole address is the key
};

struct ReaderJob {
  std::string mode;  // "店铺" or "列表"
  int listKind = kListKindNone;
  std::string listKey;
  std::string host;
  std::string scheme = "http";  // of the address the user gave; the page addresses keep it
  int pageCount = 0;
  // The page-address template of the layout the first page was read as ({address}, {page});
  // empty for the usual "pageNum=N" addresses. Used from page 2 on.
  std::string pageTemplate;
  // What {address} stands for: the address the user gave, in shop mode the shop's offer list.
  std::string listAddress;
  // Pages handed out to readers; a reader takes the next page with one atomic step.
  std::atomic<int> pageCursor{0};
  // Pages whose rows have been appended; the reader that completes the last page writes the
  // job's one completion line.
  std::atomic<int> pagesDone{0};

  // Takes the next page number (1-based), or 0 when every page has been handed out.
  int takeNextPage();
};

// The address of list page `page` of the job, page numbers in decimal. From page 2 on, a job
// with a page template builds it from that.
std::string pageAddress(const ReaderJob& job, int page);

}  // namespace tessavo
