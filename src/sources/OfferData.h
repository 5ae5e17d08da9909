#pragma once
// One offer as every source sees it, in the shape of an offer.get answer. The offer.get answer is
// the form all sources hand to a run: the Open API source passes the gateway's answer on as it
// came, the other sources render what they read into the same shape, and the one reading that
// follows (ReadOfferRecord, the description and picture steps) makes the package rows. So an
// offer gives the same rows whichever source it came from.
#include <string>
#include <string_view>
#include <vector>

namespace tessavo {

// A sale property value and, for a one-level offer, its combination; for a two-level offer the
// first property's value carries the combinations of the second in `children`.
struct OfferSku {
  std::string fid;    // property id ("3216" for colour on 1688); a name when a source has no id
  std::string value;  // the value's name
  std::string specId, price, retailPrice, canBookCount, saleCount;
  std::vector<OfferSku> children;
};

struct OfferFeature {
  std::string fid;    // feature id; a source without ids puts the attribute's name here
  std::string name;   // the attribute's name where the source gives one (not in offer.get)
  std::string value;
};

struct OfferPriceStep {
  std::string range;  // as offer.get writes it: "1-9", "≥10"
  std::string price;
};

struct OfferSkuPicture {
  std::string key;  // the colour value's name
  std::string url;
};

struct OfferData {
  std::string offerId;
  std::string subject;  // the offer's own title, as plain text (no entities)
  std::string unit, amount, amountOnSale, retailPrice, productUnitWeight;
  std::string postCategryId, sendGoodsId, freightTemplateId, termOfferProcess;
  std::string isSkuTradeSupported;  // "true" / "false" / ""
  std::string detailsUrl;           // the offer page's address
  std::vector<OfferFeature> productFeatureList;
  std::vector<OfferPriceStep> priceRanges;
  std::vector<OfferSku> skuArray;
  std::vector<OfferSkuPicture> skuPics;
  std::vector<std::string> imageList;  // main pictures, full addresses
  std::string details;                 // description HTML
};

// The offer.get answer (UTF-8 XML) that carries `offer`, as the gateway writes one: texts with
// "&", "<" and ">" as entity references, the description inside CDATA, an element per picture,
// feature, price step, SKU and SKU picture. Loading it into an XmlDocument and reading it gives
// what the gateway's own answer for the offer gives.
std::string renderOfferAnswer(const OfferData& offer);

// The element name that carries a colour's picture in skuPics: the colour's name with every
// character that cannot stand in an element name (space, "<", ">", "/", "=", quotes, "&", "?",
// "!", controls) made "_"; "_" for no name. A reader matches colours by this name.
std::string skuPictureKey(std::string_view colour);

}  // namespace tessavo
