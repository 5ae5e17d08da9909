/*
 * Checks an offer.get request step by step and answers the offer as XML. The path must carry the
 * API prefix, the offer.get path and a non-empty key with no '/'. The raw query is then split into
 * decoded parameters, and the required ones are validated. After that the key's credential is
 * looked up, and an HMAC-SHA1 signature is computed again over the API path plus the sorted
 * name-value pairs; only then are the call quota and the offer checked. Every refusal goes through
 * error(), and percentDecode serves the key as well as every parameter name and value.
 */
#include "Gateway.h"

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

#include "Pages.h"
#include "text/Digest.h"

namespace tessavo::sandbox {

// Compared byte for byte with the decoded returnFields parameter, so the same fields in another
// order, or with spaces, are refused.
const std::string_view kReturnFields =
    "offerId,isPrivate,privateProperties,detailsUrl,type,tradeType,postCategryId,offerStatus,"
    "memberId,subject,details,qualityLevel,imageList,productFeatureList,"
    "isOfferSupportOnlineTrade,tradingType,isSupportMix,unit,priceUnit,amount,amountOnSale,"
    "saledCount,retailPrice,unitPrice,priceRanges,termOfferProcess,freightTemplateId,"
    "sendGoodsId,productUnitWeight,freightType,isSkuOffer,isSkuTradeSupported,skuArray,gmtCreate,"
    "gmtModified,gmtLastRepost,gmtApproved,gmtExpire,skuPics";

namespace {

constexpr std::string_view kApiPrefix = "/openapi/";
constexpr std::string_view kOfferGetPath = "param2/1/cn.alibaba.open/offer.get/";

// Every gateway refusal has status 400; only the code, which also fills the answer's error field,
// and the message differ.
GatewayAnswer error(std::string_view code, std::string_view msg) {
  return GatewayAnswer{400, renderErrorXml(code, msg), std::string(code)};
}

// Gives the value of one hex digit in either case, or -1, so percentDecode can tell a malformed
// %XX from a good one.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An empty text does not count as all digits, so an offerId of "" is refused.
bool allDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // i + 2 < size requires both hex digits to lie inside the text, so a '%' in the last two
    // places is copied as it is: "a%2Fb" decodes to "a/b", while "%G1" and a trailing "%4" stay
    // unchanged.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hexValue(text[i + 1]);
      const int lo = hexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // The decoded byte can be anything, '/' and '&' included, which is why the key is checked
        // for '/' only after decoding.
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

GatewayAnswer answerOpenApi(const Catalogue& catalogue, std::string_view path,
                            std::string_view rawQuery) {
  // substr clips to the path's length, so a path shorter than the prefix compares unequal instead
  // of throwing.
  if (path.substr(0, kApiPrefix.size()) != kApiPrefix) {
    return error("gw.ApiNotFound", "接口不存在 API not found");
  }
  const std::string_view apiPath = path.substr(kApiPrefix.size());
  if (apiPath.substr(0, kOfferGetPath.size()) != kOfferGetPath) {
    return error("gw.ApiNotFound", "接口不存在 API not found");
  }
  // Everything after offer.get/ is the key, decoded; "KEY/extra" and "a%2Fb" both hold a '/' and
  // are refused, as is an empty key.
  const std::string appKey = percentDecode(apiPath.substr(kOfferGetPath.size()));
  if (appKey.empty() || appKey.find('/') != std::string::npos) {
    return error("gw.AppKeyNotFound", "应用不存在 AppKey not found");
  }

  // Parameters: name=value or a bare name; every one but the signature is signed.
  std::vector<std::pair<std::string, std::string>> params;
  std::string signature;
  bool haveSignature = false;
  size_t start = 0;
  // The <= also visits the piece after a trailing '&' and an empty query; empty pieces are
  // skipped, so "a=1&&b=2" gives two parameters, and after the last piece start becomes size + 1.
  while (start <= rawQuery.size()) {
    size_t end = rawQuery.find('&', start);
    if (end == std::string_view::npos) end = rawQuery.size();
    const std::string_view piece = rawQuery.substr(start, end - start);
    start = end + 1;
    if (piece.empty()) continue;
    // Without '=', substr(0, npos) takes the whole piece as the name and the value is empty.
    const size_t eq = piece.find('=');
    std::string name = percentDecode(piece.substr(0, eq));
    std::string value = eq == std::string_view::npos ? "" : percentDecode(piece.substr(eq + 1));
    // The signature is kept out of the signed parameters, and a second one is refused.
    if (name == "_aop_signature") {
      if (haveSignature)
        return error("gw.ParameterInvalid", "参数错误 Parameter invalid: _aop_signature");
      haveSignature = true;
      signature = value;
      continue;
    }
    // Linear scan: a name sent twice is refused with that name in the message, whether or not the
    // values match.
    for (const auto& p : params) {
      if (p.first == name)
        return error("gw.ParameterInvalid", "参数错误 Parameter invalid: " + name);
    }
    params.emplace_back(std::move(name), std::move(value));
  }
  auto find = [&](std::string_view name) -> const std::string* {
    for (const auto& p : params) {
      if (p.first == name) return &p.second;
    }
    return nullptr;
  };
  const std::string* offerId = find("offerId");
  const std::string* returnFields = find("returnFields");
  const std::string* format = find("_aop_responseFormat");
  // The checks run in this order, so a request lacking several parameters reports offerId first,
  // and a missing signature is reported only once all three are valid.
  if (offerId == nullptr || !allDigits(*offerId)) {
    return error("gw.ParameterInvalid", "参数错误 Parameter invalid: offerId");
  }
  if (returnFields == nullptr || *returnFields != kReturnFields) {
    return error("gw.ParameterInvalid", "参数错误 Parameter invalid: returnFields");
  }
  // _aop_responseFormat must be sent but may be empty or "xml".
  if (format == nullptr || !(format->empty() || *format == "xml")) {
    return error("gw.ParameterInvalid", "参数错误 Parameter invalid: _aop_responseFormat");
  }
  if (!haveSignature) {
    return error("gw.SignatureMissing", "缺少签名 Signature missing");
  }

  const std::string wantedOffer = *offerId;  // the pointers above do not survive the sort
  const Credential* credential = catalogue.findCredential(appKey);
  // An unknown key is refused only here, so a malformed request with an unknown key reports the
  // bad parameter instead.
  if (credential == nullptr) return error("gw.AppKeyNotFound", "应用不存在 AppKey not found");

  // Sorting orders by name, because names are unique. The base is the API path without /openapi/,
  // then each name and value with no separators: ".../offer.get/KEY" + "_aop_responseFormatxml" +
  // "offerId123" + "returnFields…", since '_' sorts before lower-case letters.
  std::sort(params.begin(), params.end());
  std::string base(apiPath);
  for (const auto& p : params) base += p.first + p.second;
  // The strings are compared exactly, so the sent signature must match the helper's output
  // character for character.
  if (hmacSha1UpperHex(credential->appSecret, base) != signature) {
    return error("gw.SignatureInvalid", "签名验证失败 Signature invalid");
  }
  // The quota is checked only after a valid signature, so a badly signed call to a used-up key
  // reports the signature error.
  if (credential->usedUp) {
    return error("gw.QosAppFrequencyLimit", "应用调用次数已用完 App call limit exceeded");
  }
  const Offer* offer = catalogue.findOffer(wantedOffer);
  // An offer in the catalogue without apiKnown is answered as if it were absent.
  if (offer == nullptr || !offer->apiKnown) {
    return error("gw.OfferNotFound", "商品不存在 Offer not found");
  }
  // A success carries an empty error code.
  return GatewayAnswer{200, renderOfferXml(*offer), ""};
}

}  // namespace tessavo::sandbox
