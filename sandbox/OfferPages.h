#pragma once
// The offer pages of the detail host and what hangs off them: every catalogue offer as a page of
// the 2018–2020 design ("A": iDetailConfig / iDetailData, GBK) or of today's design ("B":
// window.context, UTF-8), the description addresses those pages name, and the pages the site
// serves in place of an offer (a verification, a login, a removed or missing offer).
//
// A page carries what the offer's gateway answer carries, except what real pages lack: the
// category, the weight, the freight template, the delivery address id, the validity, the supply
// total, whether SKU trading is on, and (design A) the feature and property ids. See README.md.
#include <string>
#include <string_view>

#include "Catalogue.h"

namespace tessavo::sandbox {

enum class PageDesign {
  A2018,      // quoted keys, iDetailData strict JSON, GBK
  A2020,      // unquoted keys and single quotes, GBK
  A2020Loose, // re-indented, a comment, a trailing comma, quoted keys inside sku, GBK
  A2020Utf8,  // the 2020 shape in UTF-8 bytes while the page's meta still says gbk
  B,          // window.context, UTF-8
};

// The design an offer's page comes in: by a hash of its id, or forced ('A' or 'B'; 0 for none).
// A forced 'A' keeps the id's choice among the A variants.
PageDesign pageDesignFor(std::string_view offerId, char forced = 0);
bool isDesignA(PageDesign design);

// The ways a description address answers.
enum class DescriptionForm {
  OfferDetailsGbk,   // img.alicdn.com/tfscom/…: var offer_details={"content":"…"}; in GBK
  DescGbk,           // desc.alicdn.com/…: var desc='…'; in GBK
  OfferDetailsUtf8,  // itemcdn.tmall.com/1688offer/icoss…: var offer_details=…; in UTF-8
};

// The description address a page of this design names for the offer (http:// on the sandbox's
// hosts), and the form it answers in.
std::string descriptionAddress(const Offer& offer, PageDesign design);

// Text put in an HTML element or a quoted attribute (either quote) of a page the sandbox serves.
std::string htmlEscape(std::string_view text);
DescriptionForm descriptionForm(std::string_view offerId, PageDesign design);
// The second tfscom address of a design-A page's description catalogue; answers the same.
std::string catalogueContentAddress(const Offer& offer);

// Which offer a description address (host, decoded path) belongs to: its id, "" for none.
// `tokens` maps the opaque names of the tfscom and icoss addresses to offer ids.
std::string descriptionToken(std::string_view offerId, std::string_view salt);

// An answer body as text to send: the bytes and their Content-Type.
struct PageBytes {
  std::string body;
  std::string contentType;
};

// The offer's page in `design`, ready to send (GBK or UTF-8 bytes).
PageBytes renderDesignPage(const Offer& offer, PageDesign design);
// The description answer of the offer in `form`, ready to send.
PageBytes renderDescriptionAnswer(const Offer& offer, DescriptionForm form);

// The verification page served in place of `pageAddress` (UTF-8, CR LF line ends).
std::string renderVerificationPage(std::string_view pageAddress);
// The login page of login.1688.com (UTF-8).
std::string renderLoginPage(std::string_view returnAddress);
// The login address an offer page redirects to.
std::string loginAddress(std::string_view pageAddress);
// An offer that was taken down: a page without data, "商品已下架" (UTF-8 text; sent as GBK).
std::string renderRemovedOfferPage(std::string_view offerId);
// The 404 page of an offer that does not exist (UTF-8 text; sent as GBK).
std::string renderMissingOfferPage();

// The attribute name pages show for a feature id of the catalogue.
std::string featureName(std::string_view fid);
// The plain text of an answer text (its entity references decoded).
std::string plainText(std::string_view answerText);

// Hosts of the description addresses and of the login page.
inline constexpr std::string_view kTfsDescHost = "img.alicdn.com";
inline constexpr std::string_view kDescHost = "desc.alicdn.com";
inline constexpr std::string_view kItemCdnHost = "itemcdn.tmall.com";
inline constexpr std::string_view kLoginHost = "login.1688.com";

}  // namespace tessavo::sandbox
