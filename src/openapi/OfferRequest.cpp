#include "openapi/OfferRequest.h"

#include "text/Digest.h"

namespace tessavo {
namespace {

constexpr std::string_view kApiPath = "param2/1/cn.alibaba.open/offer.get/";

// Letters, digits and "-._~" stay; every other byte becomes %XX. Plain numeric ids and keys are
// therefore written exactly as they are.
std::string encodeAddressPart(std::string_view text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    const bool keep = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                      c == '-' || c == '.' || c == '_' || c == '~';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace

std::string offerSignatureBase(std::string_view offerId, std::string_view appKey) {
  // The path after "/openapi/", then every parameter sorted by name, each name followed at once by
  // its value; "_aop_responseFormat" has none.
  std::string base(kApiPath);
  base += appKey;
  base += "_aop_responseFormat";
  base += "offerId";
  base += offerId;
  base += "returnFields";
  base += kOfferReturnFields;
  return base;
}

std::string offerSignature(std::string_view offerId, std::string_view appKey,
                           std::string_view appSecret) {
  return hmacSha1UpperHex(appSecret, offerSignatureBase(offerId, appKey));
}

std::string BuildOfferUrl(std::string_view offerId, std::string_view appKey,
                          std::string_view appSecret, std::string_view gatewayHost) {
  std::string url = "http://";
  url += gatewayHost;
  url += "/openapi/";
  url += kApiPath;
  url += encodeAddressPart(appKey);
  url += "?offerId=";
  url += encodeAddressPart(offerId);
  url += "&returnFields=";
  url += kOfferReturnFields;
  url += "&_aop_responseFormat&_aop_signature=";
  url += offerSignature(offerId, appKey, appSecret);
  return url;
}

}  // namespace tessavo
