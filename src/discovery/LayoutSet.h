#pragma once
// The list-page designs the readers know, as data: the item and price patterns of each layout,
// how an item becomes a row, and the markers of the offer and page counts of a first page. One
// set is compiled in (layouts.json beside this file); a user's options/layouts.json adds layouts
// or replaces one by name, so a new page design needs no new release.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tessavo {

// How a layout's item gives the offer id.
enum class IdRule {
  kWhole,            // "whole": the id group as it is
  kBeforeAmpersand,  // "beforeAmpersand": the id group up to its first "&" (all of it without one)
  kOfferPath,        // "offerPath": what stands between "offer/" and ".html" in the id group
  kPairedList,       // "pairedList": the page's id list, paired with the items by position
};

// How the title group becomes the row's title.
enum class TitleRule {
  kAsIs,  // "asIs": the group as it stands
  kText,  // "text": tags removed (highlight <font> tags), entities decoded, white space runs as one
};

// Where an item's price is taken.
enum class PriceFrom {
  kPosition,  // "position": the price match with the item's position on the page
  kItem,      // "item": the first price match between the item and the next one
};

struct LayoutRule {
  std::string name;
  std::string items;  // item pattern
  int titleGroup = 0;
  TitleRule titleRule = TitleRule::kAsIs;
  int linkGroup = 0;  // 0: none
  int idGroup = 0;    // 0 with kPairedList
  IdRule idRule = IdRule::kWhole;
  // The row's address: {id}, {link}, {taobaoItemHost} and {offerDetailHost} stand for their values.
  std::string url;
  std::string prices;  // price pattern; its group priceGroup is the price
  int priceGroup = 1;
  PriceFrom priceFrom = PriceFrom::kPosition;
  std::string priceRemove;  // pattern whose matches are cut out of the price ("<!--.*?-->")
  // kPairedList: group 1 of idList holds entries parted by idSeparator; an entry's id is the text
  // before idEnd (the whole entry without one).
  std::string idList;
  std::string idSeparator;
  std::string idEnd;
  // The address of page N (from page 2 on) of a list read by this layout: {address} is the
  // address the user gave (in shop mode the shop's offer list), {page} the page number; an "&"
  // right after {address} is a "?" when the address has no query. Empty: the usual "pageNum=N"
  // address.
  std::string pageAddress;
};

// Text between two markers, as TextBetween reads it; `lastNumber`: the last number of that text
// once its tags are removed (a pager's last page).
struct CountMarker {
  std::string start;
  std::string end;
  bool lastNumber = false;
};

struct LayoutSet {
  std::vector<CountMarker> pageCounts;  // tried in order; the first that gives text wins
  CountMarker offerCount;
  CountMarker searchCount;  // list mode's fallback for the offer count, and the empty search
  std::vector<LayoutRule> layouts;  // tried in order
};

// Where a layouts file went wrong: the field ("layouts[4].items") and why.
struct LayoutError {
  std::string field;
  std::string reason;
};

// Reads a layouts file. A user file (`builtIn` false) may leave out the markers and give only
// layouts; the compiled-in file must give everything. False with the first error found; every
// pattern is compiled and every group number checked against its pattern.
bool parseLayoutSet(std::string_view json, bool builtIn, LayoutSet& out, LayoutError& error);

// `user` over `base`: a layout with a built-in name takes that layout's place, others follow the
// built-in ones in their order; page-count markers of the user file follow the built-in ones.
LayoutSet mergeLayoutSets(const LayoutSet& base, const LayoutSet& user);

// The compiled-in set.
std::shared_ptr<const LayoutSet> builtInLayouts();
// The text of the compiled-in layouts.json.
std::string_view builtInLayoutsJson();

// <home>/options/layouts.json.
std::string userLayoutsPath(const std::string& homeDir);

// The built-in set with the user's file over it. A missing file is no error. A file that cannot be
// read or parsed gives the built-in set and a message naming the file, the field and the reason.
std::shared_ptr<const LayoutSet> loadLayouts(const std::string& homeDir, std::string& message);

// Reads and checks the layouts file at `path`; the message names the file, the field and the
// reason.
bool loadLayoutFile(const std::string& path, LayoutSet& out, std::string& message);

}  // namespace tessavo
