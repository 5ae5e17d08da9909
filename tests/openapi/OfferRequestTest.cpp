#include "openapi/OfferRequest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace tessavo {
namespace {

const std::string kFields =
    "offerId,isPrivate,privateProperties,detailsUrl,type,tradeType,postCategryId,offerStatus,"
    "memberId,subject,details,qualityLevel,imageList,productFeatureList,isOfferSupportOnlineTrade,"
    "tradingType,isSupportMix,unit,priceUnit,amount,amountOnSale,saledCount,retailPrice,unitPrice,"
    "priceRanges,termOfferProcess,freightTemplateId,sendGoodsId,productUnitWeight,freightType,"
    "isSkuOffer,isSkuTradeSupported,skuArray,gmtCreate,gmtModified,gmtLastRepost,gmtApproved,"
    "gmtExpire,skuPics";

// Computed outside the program:
//   printf '%s' "param2/1/cn.alibaba.open/offer.get/1234567_aop_responseFormatofferId520123456789
//   returnFields<fields>" | openssl dgst -sha1 -hmac AbCdEfGh12
constexpr const char* kKnownSignature = "E3BF782494312A218AC8B56974AD1F3AFE74E69E";
// The same for the offer id "52&x=1" (a hostile list entry).
constexpr const char* kHostileSignature = "304ED16DD176B54E123BE2C61F1C85BB6A37EB50";

TEST(OfferRequest, TheAddressIsExactAndSignedWithAKnownAnswer) {
  EXPECT_EQ(BuildOfferUrl("520123456789", "1234567", "AbCdEfGh12", "gw.open.1688.com"),
            "http://gw.open.1688.com/openapi/param2/1/cn.alibaba.open/offer.get/1234567"
            "?offerId=520123456789&returnFields=" +
                kFields + "&_aop_responseFormat&_aop_signature=" + kKnownSignature);
  EXPECT_EQ(offerSignature("520123456789", "1234567", "AbCdEfGh12"), kKnownSignature);
}

TEST(OfferRequest, TheFieldListHas39NamesWithoutSpaces) {
  const std::string fields = kOfferReturnFields;
  EXPECT_EQ(fields, kFields);
  EXPECT_EQ(std::count(fields.begin(), fields.end(), ','), 38);
  EXPECT_EQ(fields.find(' '), std::string::npos);
}

TEST(OfferRequest, ResponseFormatIsABareNameInAddressAndBase) {
  const std::string url = BuildOfferUrl("1", "7654321", "s", "127.0.0.1:8080");
  size_t count = 0;
  for (size_t at = url.find("_aop_responseFormat"); at != std::string::npos;
       at = url.find("_aop_responseFormat", at + 1)) {
    ++count;
    // Followed by the next parameter, never by "=".
    EXPECT_EQ(url.substr(at + 19, 1), "&");
  }
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(url.rfind("http://127.0.0.1:8080/openapi/", 0), 0u);
  EXPECT_EQ(offerSignatureBase("1", "7654321"),
            "param2/1/cn.alibaba.open/offer.get/7654321_aop_responseFormatofferId1returnFields" +
                kFields);
}

TEST(OfferRequest, SecretChangesOnlyTheSignatureKeyChangesPathAndSignature) {
  const std::string base = BuildOfferUrl("42", "1111111", "secretA", "gw");
  const std::string otherSecret = BuildOfferUrl("42", "1111111", "secretB", "gw");
  const std::string otherKey = BuildOfferUrl("42", "2222222", "secretA", "gw");
  const size_t sig = base.find("&_aop_signature=") + 16;
  EXPECT_EQ(base.substr(0, sig), otherSecret.substr(0, sig));
  EXPECT_NE(base.substr(sig), otherSecret.substr(sig));
  EXPECT_NE(base.find("offer.get/1111111?"), std::string::npos);
  EXPECT_NE(otherKey.find("offer.get/2222222?"), std::string::npos);
  EXPECT_NE(base.substr(sig), otherKey.substr(otherKey.find("&_aop_signature=") + 16));
  // The secret itself never appears in the address.
  EXPECT_EQ(base.find("secretA"), std::string::npos);
  for (const std::string& url : {base, otherSecret, otherKey}) {
    const std::string s = url.substr(url.find("&_aop_signature=") + 16);
    ASSERT_EQ(s.size(), 40u);
    EXPECT_EQ(s.find_first_not_of("0123456789ABCDEF"), std::string::npos) << s;
  }
}

TEST(OfferRequest, AnIdThatIsNotNumericCannotAddParameters) {
  const std::string url = BuildOfferUrl("52&x=1", "1234567", "AbCdEfGh12", "gw");
  EXPECT_NE(url.find("?offerId=52%26x%3D1&returnFields="), std::string::npos) << url;
  EXPECT_EQ(url.find("&x=1"), std::string::npos);
  // The signature stays over the raw id, as the gateway decodes it before checking.
  EXPECT_EQ(url.substr(url.size() - 40), kHostileSignature);
  const std::string spaced = BuildOfferUrl("1 2\r\n#", "k/y?", "s", "gw");
  EXPECT_NE(spaced.find("offer.get/k%2Fy%3F?offerId=1%202%0D%0A%23&"), std::string::npos) << spaced;
}

}  // namespace
}  // namespace tessavo
