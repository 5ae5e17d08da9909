#pragma once
// Reading a pasted address and the first page behind it: which list an address names, the
// offer of a single-offer page, and the offer and page counts of a list page.
#include <optional>
#include <string>
#include <string_view>

#include "discovery/LayoutSet.h"

namespace tessavo {

// The kind and key of a list-mode address. Every fragment found replaces what an earlier one
// set, even when its own key comes out empty; kind 0 and an empty key when none is found.
struct ListAddress {
  int kind = 0;
  std::string key;
};
ListAddress classifyListAddress(std::string_view address);

// The scheme and host name of an address: the trimmed text between the first "http://" or
// "https://" (any letter case) and the next "/". The scheme is "http" or "https", "http" when the
// address holds neither.
struct AddressHost {
  std::string scheme;
  std::string host;
};
AddressHost splitAddressHost(std::string_view address);
// The host alone.
std::string addressHost(std::string_view address);

// The id and title of a single-offer page, as extracted (untrimmed); nullopt when either one
// is blank. The page's offer_id:"…", marker gives the id, its <title> the title. Pages of the
// current design carry neither marker: then the id is the number of "/offer/NNN.html" in
// `address`, else in the page's canonical link, else the number after "offerId:"; and the title
// is the page's og:title.
struct SingleOffer {
  std::string id;
  std::string title;
};
std::optional<SingleOffer> readSingleOffer(std::string_view page, std::string_view address = {});

// True when the page itself says it is an offer page: an id and a title read from the page alone
// (not from its address), or one of the offer designs' data blocks.
bool hasOfferMarkers(std::string_view page);

// True when a page title is the site's or the server's error text ("404 Not Found",
// "502 Bad Gateway", "页面不存在") rather than an offer's title.
bool isSiteErrorTitle(std::string_view title);

// NNN of the first "/offer/NNN.html" (any letter case) in the text; empty when there is none.
std::string offerPathNumber(std::string_view text);

// The offer count of a list page, trimmed; in list mode the search-result marker is the
// fallback. The markers are those of `layouts`.
std::string offerCountText(std::string_view page, bool listMode,
                           const LayoutSet& layouts = *builtInLayouts());

// The page-count text of a list page ("12", or "1/14" from the short pager), as extracted: the
// first of the page-count markers that gives any text.
std::string pageCountText(std::string_view page, const LayoutSet& layouts = *builtInLayouts());

// The number of pages a page-count text names, as a real and as a whole number. The short pager
// "P/N" (page P of N) names N pages; any other text is read as its leading number.
double pageCountReal(std::string_view pages);
long long pageCountWhole(std::string_view pages);

// The most pages one job reads: a broken or hostile page must not start a job without end.
inline constexpr int kMaxJobPages = 1000;

// True when the search-result count of the page is exactly "0".
bool isEmptySearchPage(std::string_view page, const LayoutSet& layouts = *builtInLayouts());

}  // namespace tessavo
