// The sandbox's offer pages read back through the program's own page reader: every offer in every
// design gives the record its gateway answer gives, apart from what pages do not carry.
#include <gtest/gtest.h>

#include "Catalogue.h"
#include "OfferPages.h"
#include "sources/OfferPage.h"

namespace tessavo::sandbox {
namespace {

const Catalogue& catalogue() {
  static const Catalogue c = Catalogue::generate(57);
  return c;
}

// What the reader must give for an offer: the gateway answer's data, property and feature ids
// as the design carries them (names on design-A pages), retail prices only where the design has
// them.
OfferData expectedRecord(const Offer& o, PageDesign d) {
  const bool a = isDesignA(d);
  OfferData e;
  e.offerId = o.id;
  e.subject = plainText(o.subject);
  e.unit = o.unit;
  e.amountOnSale = o.amountOnSale;
  if (a) e.retailPrice = o.retailPrice;
  for (const Feature& f : o.productFeatureList) {
    e.productFeatureList.push_back({a ? featureName(f.fid) : f.fid, featureName(f.fid), f.value});
  }
  for (size_t i = 0; i < o.priceRanges.size(); ++i) {
    std::string range = o.priceRanges[i].range;
    if (range.rfind('-', 0) == 0) range = "1" + range;  // a page names the first start
    e.priceRanges.push_back({range, o.priceRanges[i].price});
  }
  // An offer with neither a ladder nor SKU prices shows one price on its page: the reader keeps
  // it as a step from the minimum order up, where the gateway answer has no ladder at all.
  if (o.priceRanges.empty() && o.skuArray.empty()) e.priceRanges.push_back({"≥1", o.listPrice});
  // A SKU without a stock count has none on the page: the reader says 0.
  auto stock = [](const std::string& count) { return count.empty() ? std::string("0") : count; };
  auto fidOf = [a](const std::string& fid) {
    return a ? std::string(fid == "3216" ? "颜色" : "尺码") : fid;
  };
  for (const Sku& s : o.skuArray) {
    OfferSku sku{fidOf(s.fid), s.value, s.specId, s.price, a ? s.retailPrice : "",
                 s.children.empty() ? stock(s.canBookCount) : "", s.saleCount, {}};
    for (const Sku& c : s.children) {
      sku.children.push_back(
          {fidOf(c.fid), c.value, c.specId, c.price, a ? c.retailPrice : "", stock(c.canBookCount),
           c.saleCount, {}});
    }
    e.skuArray.push_back(sku);
  }
  for (const SkuPic& p : o.skuPics) e.skuPics.push_back({p.key, p.url});
  e.imageList = o.imageList;
  return e;
}

std::string skuText(const std::vector<OfferSku>& skus) {
  std::string out;
  for (const OfferSku& s : skus) {
    out += "[" + s.fid + ":" + s.value + " " + s.specId + " p=" + s.price + " r=" + s.retailPrice +
           " c=" + s.canBookCount + " s=" + s.saleCount + skuText(s.children) + "]";
  }
  return out;
}

TEST(SandboxPagesThroughTheReader, EveryOfferInEveryDesign) {
  for (const Offer& o : catalogue().offers) {
    for (PageDesign d : {PageDesign::A2018, PageDesign::A2020, PageDesign::A2020Loose,
                         PageDesign::A2020Utf8, PageDesign::B}) {
      SCOPED_TRACE(o.id + " design " + std::to_string(static_cast<int>(d)));
      const OfferPageResult r = readOfferPage(renderDesignPage(o, d).body, o.pageAddress());
      ASSERT_EQ(r.kind, OfferPageKind::kOffer) << r.problem;
      EXPECT_EQ(r.design, isDesignA(d) ? OfferPageDesign::kA : OfferPageDesign::kB);
      EXPECT_EQ(r.descriptionUrl, descriptionAddress(o, d));
      const OfferData e = expectedRecord(o, d);
      const OfferData& g = r.offer;
      EXPECT_EQ(g.offerId, e.offerId);
      EXPECT_EQ(g.subject, e.subject);
      EXPECT_EQ(g.unit, e.unit);
      EXPECT_EQ(g.amountOnSale, e.amountOnSale);
      EXPECT_EQ(g.retailPrice, e.retailPrice);
      EXPECT_EQ(g.imageList, e.imageList);
      EXPECT_EQ(g.priceRanges.size(), e.priceRanges.size());
      for (size_t i = 0; i < e.priceRanges.size() && i < g.priceRanges.size(); ++i) {
        EXPECT_EQ(g.priceRanges[i].range, e.priceRanges[i].range) << i;
        EXPECT_EQ(g.priceRanges[i].price, e.priceRanges[i].price) << i;
      }
      ASSERT_EQ(g.productFeatureList.size(), e.productFeatureList.size());
      for (size_t i = 0; i < e.productFeatureList.size(); ++i) {
        EXPECT_EQ(g.productFeatureList[i].fid, e.productFeatureList[i].fid);
        EXPECT_EQ(g.productFeatureList[i].value, e.productFeatureList[i].value);
      }
      EXPECT_EQ(skuText(g.skuArray), skuText(e.skuArray));
      ASSERT_EQ(g.skuPics.size(), e.skuPics.size());
      for (size_t i = 0; i < e.skuPics.size(); ++i) {
        EXPECT_EQ(g.skuPics[i].key, e.skuPics[i].key);
        EXPECT_EQ(g.skuPics[i].url, e.skuPics[i].url);
      }
      // What no page carries stays as a missing field of an answer leaves it.
      EXPECT_EQ(g.postCategryId, "");
      EXPECT_EQ(g.freightTemplateId, "");
      EXPECT_EQ(g.sendGoodsId, "");
      EXPECT_EQ(g.termOfferProcess, "");
      // The supply total is not on a page either: the reader takes the stock for it.
      EXPECT_EQ(g.amount, e.amountOnSale);
      // The description comes back from its address in every form.
      std::string html;
      ASSERT_TRUE(readOfferDescription(
          renderDescriptionAnswer(o, descriptionForm(o.id, d)).body, html));
      EXPECT_EQ(html, o.details);
    }
  }
}

TEST(SandboxPagesThroughTheReader, PagesThatAreNoOffer) {
  const Offer& o = catalogue().offers.front();
  EXPECT_EQ(readOfferPage(renderVerificationPage(o.pageAddress()), o.pageAddress()).kind,
            OfferPageKind::kVerification);
  EXPECT_EQ(readOfferPage(renderLoginPage(o.pageAddress()), loginAddress(o.pageAddress())).kind,
            OfferPageKind::kVerification);
  EXPECT_EQ(readOfferPage(renderRemovedOfferPage(o.id), o.pageAddress()).kind,
            OfferPageKind::kRemoved);
  EXPECT_EQ(readOfferPage(renderMissingOfferPage(), o.pageAddress()).kind,
            OfferPageKind::kMissing);
}

}  // namespace
}  // namespace tessavo::sandbox
