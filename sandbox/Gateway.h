#pragma once
// The Open API gateway: checks an offer.get request (address, parameters, HMAC-SHA1 signature
// over the key's secret) and answers the offer as XML, or an error answer carrying a msg.
#include <string>
#include <string_view>

#include "Catalogue.h"

namespace tessavo::sandbox {

struct GatewayAnswer {
  int status = 200;
  std::string body;   // UTF-8 XML
  std::string error;  // the error code, empty for an offer answer
};

// The field list every offer.get request must ask for.
extern const std::string_view kReturnFields;

// `path` is the request path ("/openapi/param2/1/cn.alibaba.open/offer.get/KEY"), `rawQuery`
// the query as sent (after "?", not decoded).
GatewayAnswer answerOpenApi(const Catalogue& catalogue, std::string_view path,
                            std::string_view rawQuery);

// Percent-decodes %XX sequences ("+" stays as it is). Malformed sequences stay unchanged.
std::string percentDecode(std::string_view text);

}  // namespace tessavo::sandbox
