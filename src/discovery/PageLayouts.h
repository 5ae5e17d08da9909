#pragma once
// Reading offers off a shop or list page. Each page design is a layout of the layout set: its
// item and price patterns, tried in the set's order; the first layout whose item pattern matches
// is the one the page is read as.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "discovery/LayoutSet.h"
#include "itemlist/ItemList.h"
#include "web/RegexMatcher.h"

namespace tessavo {

enum class PageLayout {
  kNone,        // no design matched
  kPlain,       // "普通"
  kWangpu,      // "旺铺"
  kShopStreet,  // "店铺街"
  kNewTmall,    // "新天猫"
  kOther,       // any other layout of the set; its name is in PageRows::layoutName
};

// The offers of one page, in the order of their matches.
struct PageRows {
  PageLayout layout = PageLayout::kNone;
  std::string layoutName;  // empty when no layout matched
  std::string pageAddress;  // the matching layout's page-address template ("" for the usual)
  std::vector<ItemEntry> rows;
  // A pattern search stopped at its step or time limit: the rows are those found before it.
  bool cutShort = false;
  // A layout that pairs items with the page's id list found the two counts unequal, and so gave
  // no rows: a wrong pairing would queue the wrong offers.
  bool idCountMismatch = false;
  int itemCount = 0;
  int idCount = 0;
};

// The part of a page before its pager ("分页器"): offers below it are suggestions, not the list.
// A page without a pager keeps its whole text, so a shop whose offers fit on one page still
// yields them.
std::string_view textBeforePager(std::string_view page);

// The text of a piece of markup: tags removed, character references decoded ("&amp;", "&#39;",
// "&#x4E2D;"; an unknown one stays as written), white space runs as one space, none at the ends.
std::string markupText(std::string_view markup);

// Host names the row addresses are built with.
struct LayoutHosts {
  std::string taobaoItemHost = "item.taobao.com";
  std::string offerDetailHost = "detail.1688.com";
};

// Compiled patterns of a layout set. One object belongs to one reader thread.
class PageLayoutReader {
 public:
  // The built-in layouts.
  PageLayoutReader();
  explicit PageLayoutReader(std::shared_ptr<const LayoutSet> layouts);
  PageLayoutReader(const PageLayoutReader&) = delete;
  PageLayoutReader& operator=(const PageLayoutReader&) = delete;

  // The rows of a page text (already cut at the pager). Items without an id are skipped.
  PageRows read(std::string_view text, const LayoutHosts& hosts);
  // The same with the default offer-detail host.
  PageRows read(std::string_view text, std::string_view taobaoItemHost);

  // The time budget of each pattern search over a page, in milliseconds.
  void setTimeLimitMs(int ms);

 private:
  // A piece of a row address: literal text, or the value a placeholder stands for.
  enum class UrlPart { kText, kId, kLink, kTaobaoItemHost, kOfferDetailHost };
  struct UrlPiece {
    UrlPart part = UrlPart::kText;
    std::string text;
  };
  struct Design {
    const LayoutRule* rule = nullptr;
    std::vector<UrlPiece> url;  // the url template, taken apart once
    PageLayout layout = PageLayout::kOther;
    RegexMatcher items;
    RegexMatcher prices;
    RegexMatcher priceRemove;
    RegexMatcher idList;
  };
  void readRows(Design& design, std::string_view text, int itemCount, const LayoutHosts& hosts,
                PageRows& out);
  std::string priceInItem(Design& design, std::string_view region, PageRows& out);
  static std::vector<UrlPiece> splitUrl(const std::string& url);
  static std::string expandUrl(const std::vector<UrlPiece>& url, const std::string& id,
                               const std::string& link, const LayoutHosts& hosts);

  std::shared_ptr<const LayoutSet> layouts_;
  std::vector<Design> designs_;
};

}  // namespace tessavo
