#pragma once
// Reading offers off a shop or list page. The site has four list-page designs; each is matched by
// its own item and price patterns, tried in a fixed order, and the first design whose item
// pattern matches is the one the page is read as.
#include <string>
#include <string_view>
#include <vector>

#include "itemlist/ItemList.h"
#include "web/RegexMatcher.h"

namespace tessavo {

enum class PageLayout {
  kNone,        // no design matched
  kPlain,       // "普通"
  kWangpu,      // "旺铺"
  kShopStreet,  // "店铺街"
  kNewTmall,    // "新天猫"
};

// The offers of one page, in the order of their matches.
struct PageRows {
  PageLayout layout = PageLayout::kNone;
  std::vector<ItemEntry> rows;
  // A pattern search stopped at its step or time limit: the rows are those found before it.
  bool cutShort = false;
};

// The part of a page before its pager ("分页器"): offers below it are suggestions, not the list.
// A page without a pager keeps its whole text, so a shop whose offers fit on one page still
// yields them.
std::string_view textBeforePager(std::string_view page);

// Compiled patterns of the four designs. One object belongs to one reader thread.
class PageLayoutReader {
 public:
  PageLayoutReader();
  PageLayoutReader(const PageLayoutReader&) = delete;
  PageLayoutReader& operator=(const PageLayoutReader&) = delete;

  // The rows of a page text (already cut at the pager). Items without an id are skipped; the
  // price of an item is the price match at the same position, empty when there are fewer.
  // `taobaoItemHost` builds the addresses of the designs that link by item id.
  PageRows read(std::string_view text, std::string_view taobaoItemHost);

  // The time budget of each pattern search over a page, in milliseconds.
  void setTimeLimitMs(int ms);

 private:
  struct Design {
    PageLayout layout;
    RegexMatcher items;
    RegexMatcher prices;
  };
  std::vector<Design> designs_;
};

}  // namespace tessavo
