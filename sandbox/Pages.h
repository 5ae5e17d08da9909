#pragma once
// What the sandbox sends for each kind of address, as UTF-8 text (the server converts pages to
// GBK on the way out; Open API answers stay UTF-8).
#include <string>
#include <string_view>

#include "Catalogue.h"

namespace tessavo::sandbox {

// Page P (1-based) of a shop, category or search list, in the list's layout. A page number
// beyond the last page gives the same frame without offers.
std::string renderListPage(const Catalogue& catalogue, const OfferList& list, int page);
// A Tmall-like item page: a title, no offer id.
std::string renderMallPage(const MallItem& item);
// The offer.get answer for one offer.
std::string renderOfferXml(const Offer& offer);
// An Open API error answer carrying `msg`.
std::string renderErrorXml(std::string_view code, std::string_view msg);
// The maker's news page: what the catalogue holds, with the shop addresses to try.
std::string renderNewsPage(const Catalogue& catalogue);
// The maker's help page: a short guide with the sandbox's addresses for each collection mode.
std::string renderHelpPage(const Catalogue& catalogue);
// The maker's contact page.
std::string renderContactPage();
// A small HTML page for a 404 answer.
std::string renderNotFoundPage(std::string_view path);

}  // namespace tessavo::sandbox
