// Fuzzes the list-page readers: the page text cut at its pager, then read by the patterns of
// every design, each search under a short time budget.
//
// Input: the page text (UTF-8, as decoded pages are).
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "discovery/PageLayouts.h"

using tessavo::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One reader for the whole run, as one reader thread keeps its compiled patterns.
  static tessavo::PageLayoutReader* reader = [] {
    auto* r = new tessavo::PageLayoutReader;
    r->setTimeLimitMs(200);
    return r;
  }();
  const std::string_view page = tessavo::fuzz::asText(data, size);
  const std::string_view text = tessavo::textBeforePager(page);
  check(text.size() <= page.size());
  check(page.substr(0, text.size()) == text);

  const tessavo::PageRows rows = reader->read(text, "item.taobao.com");
  check(rows.layout != tessavo::PageLayout::kNone || rows.rows.empty());
  for (const tessavo::ItemEntry& row : rows.rows) check(!row.id.empty());
  return 0;
}
