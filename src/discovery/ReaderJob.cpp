/*
 * Hands out a job's page numbers to reader threads and builds each page's address. takeNextPage
 * advances the shared pageCursor atomically, so readers calling it together never get the same
 * page. pageAddress builds page 1 in the fixed shop or list form; from page 2 on it uses the
 * layout's template when the job has one.
 */
#include "discovery/ReaderJob.h"

#include "discovery/CollectMode.h"

namespace tessavo {

// compare_exchange_weak reloads `current` when it fails, spuriously or because another reader
// moved the cursor, so the loop retries until it wins or the cursor reaches pageCount. With
// pageCount 3 and the cursor at 2, this returns 3 and leaves the cursor at 3; every later call
// returns 0.
int ReaderJob::takeNextPage() {
  int current = pageCursor.load();
  while (current < pageCount) {
    if (pageCursor.compare_exchange_weak(current, current + 1)) return current + 1;
  }
  return 0;
}

std::string pageAddress(const ReaderJob& job, int page) {
  const std::string number = std::to_string(page);
  // Page 1 never takes the template, because the user's own address already is page 1.
  if (page >= 2 && !job.pageTemplate.empty()) {
    std::string out;
    const std::string& t = job.pageTemplate;
    for (size_t at = 0; at < t.size();) {
      // Near the end of the template, compare clamps its length and fails, so a short tail is
      // copied as literal text, as is any unknown brace.
      if (t.compare(at, 6, "{page}") == 0) {
        out += number;
        at += 6;
      } else if (t.compare(at, 9, "{address}") == 0) {
        out += job.listAddress;
        at += 9;
        // "{address}&name=" on an address without a query starts the query.
        if (at < t.size() && t[at] == '&' && job.listAddress.find('?') == std::string::npos) {
          out += '?';
          ++at;
        }
      } else {
        out += t[at++];
      }
    }
    return out;
  }
  const std::string site = job.scheme + "://" + job.host;
  // Shop mode ignores listKind. A list job of kind kListKindNone falls to the default case and
  // gets an empty address.
  if (job.mode == kModeShop) return site + "/page/offerlist.htm?&pageNum=" + number;
  switch (job.listKind) {
    case kListKindShopCategory:
      return site + "/search.htm?&search=y&scid=" + job.listKey +
             "&viewType=grid&orderType=_hotsell&pageNum=" + number;
    case kListKindCategory:
      return site + "/search.htm?&search=y&catId=" + job.listKey +
             "&viewType=grid&orderType=_hotsell&pageNum=" + number;
    case kListKindSearch:
      // Appended unchanged, even when the address already holds a query string.
      return job.listKey + "?&pageNum=" + number;
    default:
      return {};
  }
}

}  // namespace tessavo
