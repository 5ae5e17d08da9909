#pragma once
// Reading an offer from its own page. Two page designs carry the offer's record in script data:
//  - the older one (A) in `var iDetailConfig = {…}` and `var iDetailData = {…}` plus markup
//    around them (the title, the gallery, the attributes table, the description address);
//  - today's (B) in the object handed to `window.context=(function…)(window.contextPath,{…})`.
// The reader looks for these data blocks first: a genuine offer page can carry the strings of a
// captcha overlay. Only a page without data is judged a verification page, a removed offer or
// something else.
#include <string>
#include <string_view>

#include "sources/OfferData.h"

namespace tessavo {

enum class OfferPageKind {
  kOffer,         // the data was read into `offer`
  kVerification,  // a slider, captcha or login page in place of the offer
  kRemoved,       // the offer was taken off sale (商品已下架)
  kMissing,       // the site says there is no such page (您要访问的页面不存在)
  kNotOffer,      // no offer data (or data that cannot be read: see `problem`)
};

enum class OfferPageDesign { kNone, kA, kB };

struct OfferPageResult {
  OfferPageKind kind = OfferPageKind::kNotOffer;
  OfferPageDesign design = OfferPageDesign::kNone;
  // In the shape of an offer.get answer; `details` stays empty (it comes from descriptionUrl),
  // `offerId` is the page's own id where it names one.
  OfferData offer;
  std::string descriptionUrl;  // "" when the page names none
  std::string problem;         // kNotOffer: why, in a few words
};

// Reads a page. `bytes` as they came (UTF-8 or GBK, whatever the page declares); `pageUrl` the
// address the page finally came from (after redirects): a login address marks a login page.
OfferPageResult readOfferPage(std::string_view bytes, std::string_view pageUrl);

// Reads the answer of a description address: `var offer_details={"content":"…"};`,
// `var desc='…';`, a `callback({…"offerDesc":"…"})` answer, or plain HTML (but not a verification
// page). UTF-8 or GBK. False when the answer is none of these.
bool readOfferDescription(std::string_view bytes, std::string& html);

// The description address inside a wrapper page's address (…/app-desc/…?url=<address>&…), or
// the address itself.
std::string unwrapDescriptionAddress(std::string_view url);

}  // namespace tessavo
