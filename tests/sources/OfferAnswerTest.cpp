#include "sources/OfferAnswer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "openapi/XmlDocument.h"
#include "sources/OfferData.h"
#include "support/TempDir.h"

namespace tessavo {
namespace {

using test::readTestData;

// The fields a package reads, one line each, so a difference shows where it is.
std::string describe(const OfferSku& s, const std::string& indent) {
  std::string out = indent + s.fid + "=" + s.value + " [" + s.specId + " " + s.price + " " +
                    s.retailPrice + " " + s.canBookCount + " " + s.saleCount + "]\n";
  for (const OfferSku& c : s.children) out += describe(c, indent + "  ");
  return out;
}

std::string describe(const OfferData& o) {
  std::string out = "id " + o.offerId + "\nsubject " + o.subject + "\nunit " + o.unit +
                    "\namount " + o.amount + "/" + o.amountOnSale + "\nretail " + o.retailPrice +
                    "\nweight " + o.productUnitWeight + "\ncategory " + o.postCategryId + "\n";
  for (const auto& f : o.productFeatureList) out += "feature " + f.fid + "=" + f.value + "\n";
  for (const auto& r : o.priceRanges) out += "range " + r.range + "=" + r.price + "\n";
  for (const auto& i : o.imageList) out += "image " + i + "\n";
  for (const auto& s : o.skuArray) out += describe(s, "sku ");
  for (const auto& p : o.skuPics) out += "pic " + p.key + "=" + p.url + "\n";
  return out;
}

TEST(ReadOfferData, ReadsTheGatewaysTwoLevelAnswer) {
  XmlDocument d;
  ASSERT_TRUE(d.Load(readTestData("offer/offer_two_level_sku.xml"), true, true));
  const OfferData o = readOfferData(d);
  // The title's entities are decoded; its emoji cannot be held in GBK and arrives as "?".
  EXPECT_EQ(
      describe(o),
      "id 36245123001\n"
      "subject ?韩版雪纺连衣裙*短袖 & 蕾丝|修身 女's 夏季新款?\"热卖\"\n"
      "unit 件\namount 5000/4876\nretail 89.00\nweight 0.35\ncategory 1031910\n"
      "feature 2176=其他品牌\nfeature 1398=雪纺\nfeature 287=短袖\n"
      "range 1-9=45.00\nrange 10-99=42.50\nrange ≥100=39.80\n"
      "image img/ibank/2013/301/457/901754103_1623957442.jpg\n"
      "image img/ibank/2013/302/458/901754104_1623957442.jpg\n"
      "sku 3216=红色 [    ]\n"
      "sku   450=S [5c3b8d1e9f0a4b7c2d6e8f1a3b5c7d9e 45.00 89.00 1200 31]\n"
      "sku   450=M [0a1b2c3d4e5f60718293a4b5c6d7e8f9 45.00 89.00 1180 52]\n"
      "sku 3216=黑色 [    ]\n"
      "sku   450=S [ffe1d2c3b4a5968778695a4b3c2d1e0f 46.50 92.00 0 0]\n"
      "sku   450=M [9e8d7c6b5a4f3e2d1c0b9a8f7e6d5c4b 46.50  1496 41]\n"
      "pic 红色=http://img.china.alibaba.com/img/ibank/2013/311/111/901754111_1623957442.jpg\n"
      "pic 黑色=http://img.china.alibaba.com/img/ibank/2013/312/112/901754112_1623957442.jpg\n");
}

// What every source hands a run reads back as it was given: one level, two levels, three
// levels, entities, a colour name that cannot be an element name.
TEST(ReadOfferData, ReadsBackWhatRenderOfferAnswerWrites) {
  OfferData o;
  o.offerId = "600000000001";
  o.subject = "A&B <新款> \"T恤\" it's";
  o.unit = "件";
  o.amount = "300";
  o.amountOnSale = "250";
  o.retailPrice = "59.00";
  o.productUnitWeight = "0.2";
  o.postCategryId = "1031910";
  o.productFeatureList = {{"1398", "", "纯棉"}, {"2176", "", "A&B"}};
  o.priceRanges = {{"1-9", "12.50"}, {"≥10", "11.00"}};
  o.imageList = {"https://x/a.jpg?a=1&b=2", "https://x/b.jpg"};
  o.skuArray.push_back({"3216", "红 色", "r", "10.00", "15.00", "5", "1", {}});
  OfferSku blue{"3216", "蓝&白", "", "", "", "", "", {}};
  OfferSku size{"450", "S", "", "", "", "", "", {}};
  size.children.push_back({"999", "棉", "s1", "10.50", "", "7", "0", {}});
  size.children.push_back({"999", "麻", "s2", "11.00", "16.00", "", "2", {}});
  blue.children.push_back(size);
  o.skuArray.push_back(blue);
  o.skuPics = {{"红 色", "https://x/r.jpg?a=1&b=2"}, {"蓝&白", "https://x/b.jpg"}};

  XmlDocument d;
  ASSERT_TRUE(d.Load(renderOfferAnswer(o), true, true));
  OfferData expected = o;
  // The colour names stand as element names.
  expected.skuPics = {{"红_色", "https://x/r.jpg?a=1&b=2"}, {"蓝_白", "https://x/b.jpg"}};
  EXPECT_EQ(describe(readOfferData(d)), describe(expected));
  EXPECT_EQ(readOfferData(d).subject, o.subject);
  EXPECT_EQ(skuPictureKey("蓝&白"), "蓝_白");
}

// The reading leaves the answer as it was: the steps after it walk it by deleting.
TEST(ReadOfferData, LeavesTheDocumentAsItWas) {
  const std::string t = "rsp/Responses/Response/Result/result/toReturn";
  XmlDocument d;
  ASSERT_TRUE(d.Load(readTestData("offer/offer_two_level_sku.xml"), true, true));
  const OfferData first = readOfferData(d);
  EXPECT_EQ(describe(readOfferData(d)), describe(first));
  for (const char* path : {"", "/imageList", "/skuArray", "/skuArray/children", "/skuPics",
                           "/skuPics/3216", "/priceRanges", "/productFeatureList"}) {
    EXPECT_GT(d.GetChildCount(t + path), 0) << path;
  }
  EXPECT_EQ(d.GetValue(t + "/skuArray/children/value"), "S");
}

TEST(ReadOfferData, AnErrorAnswerGivesAnEmptyOffer) {
  for (const char* answer :
       {"", "<error_response><code>1</code><msg>bad sign</msg></error_response>", "<<<>>>"}) {
    XmlDocument d;
    d.Load(answer, true, true);
    const OfferData o = readOfferData(d);
    EXPECT_EQ(describe(o), describe(OfferData{})) << answer;
  }
}

// However deep an answer nests its SKUs, the walk stops at a bounded depth.
TEST(ReadOfferData, DeepSkuNestingIsCut) {
  std::string skus;
  for (int i = 0; i < 5000; ++i) skus += "<fid>f</fid><value>v</value><children>";
  skus += "<saleCount>1</saleCount>";
  for (int i = 0; i < 5000; ++i) skus += "</children>";
  const std::string answer =
      "<rsp><Responses><Response><Result><result><toReturn><skuArray>" + skus +
      "</skuArray></toReturn></result></Result></Response></Responses></rsp>";
  XmlDocument d;
  ASSERT_TRUE(d.Load(answer, true, true));
  const OfferData o = readOfferData(d);
  ASSERT_EQ(o.skuArray.size(), 1u);
  int depth = 1;
  for (const OfferSku* s = &o.skuArray[0]; !s->children.empty(); s = &s->children[0]) ++depth;
  EXPECT_EQ(depth, kOfferSkuMaxDepth);
}

}  // namespace
}  // namespace tessavo
