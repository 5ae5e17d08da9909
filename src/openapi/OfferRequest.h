#pragma once
// The signed address of one Open API offer.get call (cn.alibaba.open, param2, version 1).
#include <string>
#include <string_view>

namespace tessavo {

// The 39 fields asked for, comma-separated, no spaces.
inline constexpr const char* kOfferReturnFields =
    "offerId,isPrivate,privateProperties,detailsUrl,type,tradeType,postCategryId,offerStatus,"
    "memberId,subject,details,qualityLevel,imageList,productFeatureList,isOfferSupportOnlineTrade,"
    "tradingType,isSupportMix,unit,priceUnit,amount,amountOnSale,saledCount,retailPrice,unitPrice,"
    "priceRanges,termOfferProcess,freightTemplateId,sendGoodsId,productUnitWeight,freightType,"
    "isSkuOffer,isSkuTradeSupported,skuArray,gmtCreate,gmtModified,gmtLastRepost,gmtApproved,"
    "gmtExpire,skuPics";

// The text the signature is computed over.
std::string offerSignatureBase(std::string_view offerId, std::string_view appKey);

// HMAC-SHA1 of the base under the app secret: 40 upper-case hexadecimal digits.
std::string offerSignature(std::string_view offerId, std::string_view appKey,
                           std::string_view appSecret);

// "http://" + gatewayHost + "/openapi/param2/1/cn.alibaba.open/offer.get/" + appKey + "?offerId=…
// &returnFields=…&_aop_responseFormat&_aop_signature=…". The secret only keys the signature. An
// offer id or app key holding anything but letters, digits and "-._~" is percent-encoded in the
// address (the signature stays over the raw text), so list content cannot add parameters.
std::string BuildOfferUrl(std::string_view offerId, std::string_view appKey,
                          std::string_view appSecret, std::string_view gatewayHost);

}  // namespace tessavo
