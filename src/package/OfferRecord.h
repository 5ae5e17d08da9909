#pragma once
// Reading one offer out of an offer.get answer into the texts of one package row.
#include <string>
#include <string_view>
#include <vector>

#include "settings/PackageRules.h"

namespace tessavo {

class XmlDocument;

// The path of the offer inside an offer.get answer; details and imageList are read below it.
inline constexpr std::string_view kOfferReturnPath =
    "rsp/Responses/Response/Result/result/toReturn";

// The cells of the Assistant's own export layout (package type 6) that come from the offer's
// structured data (see AssistantPackage.h); "" until they are made, plain texts (the row builder
// quotes and escapes them).
struct AssistantCells {
  std::string price;           // 2 decimals, after the price rules
  std::string num;             // the stock, at most 999999
  std::string skuPictures;     // "NAME:2:0:1627207:VID|;" per colour picture downloaded
  std::string skuProps;        // "PRICE:QTY::1627207:VID;20509:VID;" per SKU
  std::string cateProps;       // "pid:vid" per value used, joined by ";"
  std::string inputPids;       // one pid per value, joined by ","
  std::string inputValues;     // the value names, aligned with inputPids
  std::string inputCustomCpv;  // "pid:vid:name;" per value
  std::string skuBarcode;      // an empty barcode per SKU, joined by ";"
  std::string weight;          // the unit weight when it reads as a number
};

// One offer; every field starts as "" for each offer. The structured texts (productFeatureList,
// skuArray, skuPics) carry every double quote twice, ready to stand inside a quoted CSV cell.
struct OfferRecord {
  std::string offerId;              // the queued id, as queued
  std::string subject;              // cleaned title; "" means the offer makes no row
  std::string amount;               // toReturn/amount
  std::string productUnitWeight;    // toReturn/productUnitWeight
  std::string retailPrice;          // toReturn/retailPrice/amount
  std::string productFeatureList;   // type 4: feature object
  std::string priceRanges;          // type 4: "start,,price;" per step of the price ladder
  std::string skuArray;             // type 4: SKU list
  std::string skuPics;              // type 4: SKU pictures
  std::string amountOnSale;         // type 4
  std::string postCategryId;        // type 4
  std::string sendGoodsId;          // type 4
  std::string freightTemplateId;    // type 4
  std::string termOfferProcess;     // type 4
  std::string isSkuTradeSupported;  // type 4: "1" or "0"
  std::string skuProps;             // type 5: "price:quantity:outer_id:properties;...;"
  std::string details;              // filled later by the description step
  std::string imageList;            // filled later by the picture step
  AssistantCells assistant;         // type 6 only, filled after the pictures
};

// Reads the offer from a loaded answer for package type 4 (商机助理) or 5 (Taobao Assistant;
// any type but 4 reads as 5). Leaves details and imageList empty. Repeated elements are walked
// by deleting them, so the document is consumed, except toReturn/details and toReturn/imageList,
// which the description and picture steps read afterwards.
//
// The price rule of `rules` is applied to every price as it is read: the retail price (type 5's
// price cell, type 4's feature 8021), each step of the price ladder, each SKU price and retail
// price. A price that does not read as a number stays as given and is added to `unreadPrices`
// (once per text) when that is given. The title rules are not applied here: pictures are named
// after the offer's own title.
OfferRecord ReadOfferRecord(XmlDocument& document, int packageType, const std::string& offerId,
                            const PackageRules& rules = PackageRules{},
                            std::vector<std::string>* unreadPrices = nullptr);

}  // namespace tessavo
