// The sandbox's JSON product answers read back through the program's own reader: every offer
// gives the record its offer.get answer gives, field for field, numbers with their digits.
#include <gtest/gtest.h>

#include "Catalogue.h"
#include "Pages.h"
#include "Platform.h"
#include "openapi/XmlDocument.h"
#include "sources/OfferAnswer.h"
#include "sources/OpenPlatform.h"

namespace tessavo::sandbox {
namespace {

// Compares two SKU lists entry by entry, children included; a size mismatch fails and returns from
// this helper only, so the caller goes on to the remaining fields.
void expectSameSkus(const std::vector<OfferSku>& json, const std::vector<OfferSku>& xml) {
  ASSERT_EQ(json.size(), xml.size());
  for (size_t i = 0; i < xml.size(); ++i) {
    // Names the SKU's value in any failure, so a mismatch deep in a nested list shows which entry
    // it came from.
    SCOPED_TRACE(xml[i].value);
    EXPECT_EQ(json[i].fid, xml[i].fid);
    EXPECT_EQ(json[i].value, xml[i].value);
    EXPECT_EQ(json[i].specId, xml[i].specId);
    EXPECT_EQ(json[i].price, xml[i].price);
    EXPECT_EQ(json[i].retailPrice, xml[i].retailPrice);
    EXPECT_EQ(json[i].canBookCount, xml[i].canBookCount);
    EXPECT_EQ(json[i].saleCount, xml[i].saleCount);
    // Children follow the same rules; a SKU without children ends the recursion at once.
    expectSameSkus(json[i].children, xml[i].children);
  }
}

TEST(SandboxPlatformThroughTheReader, EveryOfferGivesItsOfferGetRecord) {
  const Catalogue catalogue = Catalogue::generate(57);
  for (const Offer& o : catalogue.offers) {
    // Only offers marked as known to the API have an XML answer to compare against; the rest are
    // skipped.
    if (!o.apiKnown) continue;
    SCOPED_TRACE(o.id);
    XmlDocument document;
    ASSERT_TRUE(document.Load(renderOfferXml(o), true, true));
    // The record read from the XML answer is the reference that the JSON record must match.
    const OfferData xml = readOfferData(document);
    const std::string body = Platform::productJson(o);
    // Prices go out as numbers with their digits, as the gateway writes them.
    if (!o.priceRanges.empty()) {
      // The key must be followed directly by the price's digits, so a price written as a quoted
      // string would not be found.
      EXPECT_NE(body.find("\"price\":" + o.priceRanges.back().price), std::string::npos);
    }
    const tessavo::PlatformAnswer answer = readPlatformAnswer(body, 200, o.id);
    // An ASSERT here ends the whole test, not just this offer, and prints the reader's message.
    ASSERT_EQ(answer.error, PlatformError::kNone) << answer.message;
    const OfferData& json = answer.offer;
    EXPECT_EQ(json.offerId, xml.offerId);
    EXPECT_EQ(json.subject, xml.subject);
    EXPECT_EQ(json.details, xml.details);
    EXPECT_EQ(json.imageList, xml.imageList);
    EXPECT_EQ(json.unit, xml.unit);
    EXPECT_EQ(json.amount, xml.amount);
    EXPECT_EQ(json.amountOnSale, xml.amountOnSale);
    EXPECT_EQ(json.retailPrice, xml.retailPrice);
    EXPECT_EQ(json.productUnitWeight, xml.productUnitWeight);
    EXPECT_EQ(json.postCategryId, xml.postCategryId);
    EXPECT_EQ(json.sendGoodsId, xml.sendGoodsId);
    EXPECT_EQ(json.freightTemplateId, xml.freightTemplateId);
    EXPECT_EQ(json.termOfferProcess, xml.termOfferProcess);
    // offer.get's readers take only "true" for SKU trading; "True" is none.
    EXPECT_EQ(json.isSkuTradeSupported, xml.isSkuTradeSupported == "true" ? "true" : "false");
    ASSERT_EQ(json.productFeatureList.size(), xml.productFeatureList.size());
    for (size_t i = 0; i < xml.productFeatureList.size(); ++i) {
      EXPECT_EQ(json.productFeatureList[i].fid, xml.productFeatureList[i].fid);
      EXPECT_EQ(json.productFeatureList[i].value, xml.productFeatureList[i].value);
    }
    // A count mismatch stops the test before the loop could index past the shorter list.
    ASSERT_EQ(json.priceRanges.size(), xml.priceRanges.size());
    for (size_t i = 0; i < xml.priceRanges.size(); ++i) {
      EXPECT_EQ(json.priceRanges[i].range, xml.priceRanges[i].range);
      EXPECT_EQ(json.priceRanges[i].price, xml.priceRanges[i].price);
    }
    expectSameSkus(json.skuArray, xml.skuArray);
    ASSERT_EQ(json.skuPics.size(), xml.skuPics.size());
    for (size_t i = 0; i < xml.skuPics.size(); ++i) {
      EXPECT_EQ(json.skuPics[i].key, xml.skuPics[i].key);
      EXPECT_EQ(json.skuPics[i].url, xml.skuPics[i].url);
    }
  }
}

}  // namespace
}  // namespace tessavo::sandbox
