#pragma once
// Today's Open Platform: which product interface a run asks, how a call is signed and sent, and
// how its JSON answer becomes an OfferData (and so the same offer.get answer every source hands a
// run). The calls go out as "param2" requests: a POST form to
// <platformGatewayBase>/openapi/param2/1/NAMESPACE/NAME/APPKEY, signed with HMAC-SHA1 over the
// path after "/openapi/" and the sorted name+value pairs, exactly as offer.get is signed.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "openapi/CredentialPool.h"
#include "settings/DeploySettings.h"
#include "sources/OfferData.h"

namespace tessavo {

// The setting openApi ([SOURCE] of options.ini).
enum class OpenApi {
  kOfferGet,         // cn.alibaba.open offer.get, XML, signed with the app's key alone
  kCrossProduct,     // com.alibaba.product alibaba.cross.productInfo (needs a follow relation)
  kFenxiaoProduct,   // com.alibaba.fenxiao alibaba.fenxiao.productInfo.get (dropship apps)
  kCpsMediaProduct,  // com.alibaba.product alibaba.cpsMedia.productInfo (media apps)
  kProductGet,       // com.alibaba.product alibaba.product.get (the user's own offers)
};

// Every value, in the order the 配置 page lists them.
const std::vector<OpenApi>& allOpenApis();
// "offer.get", "alibaba.cross.productInfo", ...
std::string openApiName(OpenApi api);
// The namespace of the call ("cn.alibaba.open", "com.alibaba.product", "com.alibaba.fenxiao").
std::string openApiNamespace(OpenApi api);
// False for a text that names none of the interfaces.
bool parseOpenApi(std::string_view text, OpenApi& api);
// offer.get while the deployment names a credential service; the dropship call otherwise.
OpenApi defaultOpenApi(const DeploySettings& deploy);

// The stored setting, or the default when it is missing or names no interface.
OpenApi readOpenApiSetting(const std::string& homeDir, const DeploySettings& deploy);
bool writeOpenApiSetting(const std::string& homeDir, OpenApi api, std::string& error);

using FormParams = std::vector<std::pair<std::string, std::string>>;

// "param2/1/" + namespace + "/" + name + "/" + appKey.
std::string param2Path(std::string_view nameSpace, std::string_view name, std::string_view appKey);
// HMAC-SHA1 under the secret of the path followed by every pair sorted by name (byte order),
// each name followed at once by its value: 40 upper-case hexadecimal digits.
std::string param2Signature(std::string_view path, FormParams params, std::string_view secret);
// name=value pairs joined by "&", both percent-encoded (letters, digits and "-._~" stay).
std::string formEncode(const FormParams& params);
std::string percentEncode(std::string_view text);

// One signed call: the address and the POST body.
struct PlatformCall {
  std::string url;
  std::string body;
};
// The call's own parameters plus access_token (when not empty) and _aop_timestamp, then
// _aop_signature over all of them.
PlatformCall buildPlatformCall(const std::string& gatewayBase, std::string_view nameSpace,
                               std::string_view name, const ApiCredential& credential,
                               FormParams params, const std::string& accessToken,
                               long long timestampMs);
// The parameters that ask `api` for one offer (productId, offerId or productID + webSite).
FormParams offerParams(OpenApi api, const std::string& offerId);

// What an answer says, beyond the offer itself.
enum class PlatformError {
  kNone,             // an answer with a productInfo
  kAclDecline,       // gw.APIACLDecline: the app may not call this interface
  kToken,            // 401, or the access token is missing, invalid or expired
  kSignature,        // gw.SignatureInvalid / gw.SignatureMissing: the app secret is wrong
  kFrequency,        // gw.QosAppFrequencyLimit: too many calls, wait and ask again
  kNotFound,         // "商品[…]不存在": the offer itself fails
  kRelationMissing,  // alibaba.cross.productInfo without a follow (铺货) relation
  kMalformed,        // not JSON, too large or too deep, or no productInfo
  kOther,            // any other error the gateway names
};

struct PlatformAnswer {
  PlatformError error = PlatformError::kMalformed;
  std::string code;     // the gateway's code ("gw.APIACLDecline", "401", ...)
  std::string message;  // the gateway's message, or why the answer could not be read
  OfferData offer;      // kNone: the offer
  std::string status;   // kNone: productInfo.status ("published", ...), "" when absent
};

// The largest answer read, and the deepest nesting of objects and arrays accepted.
inline constexpr std::size_t kMaxPlatformAnswerBytes = std::size_t{16} * 1024 * 1024;
inline constexpr int kMaxPlatformAnswerDepth = 64;

// Reads an answer of a product call. Errors come as a 4xx JSON {"error_code", "error_message"}
// or as a 200 with success false and errorCode/errorMsg (at the top or inside "result").
PlatformAnswer readPlatformAnswer(std::string_view body, long httpStatus,
                                  const std::string& offerId);

// Picture paths of the platform's image space are relative to this host.
inline constexpr const char* kPlatformImageBase = "https://cbu01.alicdn.com/";

// The log text of an error: the code, the message and what the user can do about it.
std::string platformErrorText(const PlatformAnswer& answer);

}  // namespace tessavo
