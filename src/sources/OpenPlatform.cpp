/*
 * Builds signed param2 calls to the Open Platform and turns their JSON answers into OfferData. The
 * name and namespace come from the interface table, and the offer's parameters from offerParams.
 * buildPlatformCall adds the token and the timestamp, signs everything, then form-encodes it.
 * readPlatformAnswer checks size and nesting first, then rewrites each bare number as a string so
 * no digit is lost, and parses without exceptions. It then looks for a gateway error in several
 * places and classifies it. Failing that, it finds productInfo and maps its fields and SKU
 * combinations into offer.get's shape. platformErrorText turns the classified answer into a log
 * line.
 */
#include "sources/OpenPlatform.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "settings/OptionsIni.h"
#include "settings/Settings.h"
#include "text/Digest.h"
#include "text/Text.h"

namespace tessavo {
namespace {

using nlohmann::json;

// One row of the interface table: the enum value, plus the name and namespace that form its param2
// path.
struct ApiEntry {
  OpenApi api;
  const char* name;
  const char* nameSpace;
};

// parseOpenApi matches these names exactly and case-sensitively, so "Offer.Get" names no
// interface.
constexpr ApiEntry kApis[] = {
    {OpenApi::kOfferGet, "offer.get", "cn.alibaba.open"},
    {OpenApi::kCrossProduct, "alibaba.cross.productInfo", "com.alibaba.product"},
    {OpenApi::kFenxiaoProduct, "alibaba.fenxiao.productInfo.get", "com.alibaba.fenxiao"},
    {OpenApi::kCpsMediaProduct, "alibaba.cpsMedia.productInfo", "com.alibaba.product"},
    {OpenApi::kProductGet, "alibaba.product.get", "com.alibaba.product"},
};

// A linear search over the table. A value missing from the table falls back to the first row,
// offer.get.
const ApiEntry& entryOf(OpenApi api) {
  for (const ApiEntry& e : kApis) {
    if (e.api == api) return e;
  }
  return kApis[0];
}

// A value as text: strings as they are, numbers as JSON writes them, booleans as true/false;
// null, objects and arrays as "".
std::string text(const json* v) {
  // An absent member gives null here, so absent and unreadable values both come out as "".
  if (v == nullptr) return {};
  if (v->is_string()) return v->get<std::string>();
  if (v->is_number_integer()) return std::to_string(v->get<long long>());
  if (v->is_number_unsigned()) return std::to_string(v->get<unsigned long long>());
  if (v->is_number_float()) return v->dump();
  if (v->is_boolean()) return v->get<bool>() ? "true" : "false";
  return {};
}

const json* member(const json* object, std::string_view name) {
  // A null or non-object parent gives nullptr, so lookups can chain through absent levels. For
  // example, text(sale, {"unit"}) is "" when saleInfo is missing.
  if (object == nullptr || !object->is_object()) return nullptr;
  const auto it = object->find(name);
  return it == object->end() ? nullptr : &*it;
}

// The first of several spellings that the object carries.
const json* member(const json* object, std::initializer_list<std::string_view> names) {
  // Spellings are tried in list order, so when an object carries two, the first listed wins
  // (attributeID over attributeId).
  for (std::string_view name : names) {
    if (const json* v = member(object, name)) return v;
  }
  return nullptr;
}

std::string text(const json* object, std::initializer_list<std::string_view> names) {
  return text(member(object, names));
}

const json* array(const json* object, std::initializer_list<std::string_view> names) {
  const json* v = member(object, names);
  // A member that is present but is not an array counts as absent, so callers can iterate the
  // result without further checks.
  return v != nullptr && v->is_array() ? v : nullptr;
}

std::string absolutePicture(std::string path) {
  if (path.empty()) return path;
  if (path.starts_with("http://") || path.starts_with("https://")) return path;
  if (path.starts_with("//")) return "https:" + path;
  while (!path.empty() && path.front() == '/') path.erase(0, 1);
  return kPlatformImageBase + path;
}

// Nesting of objects and arrays outside strings; the parser's own recursion stays bounded.
bool withinDepth(std::string_view body, int limit) {
  // Only brackets outside strings count, and escapes are tracked so that \" does not end a string.
  // It returns false as soon as the depth passes the limit, before the parser recurses that deep.
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (char c : body) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      if (++depth > limit) return false;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return true;
}

// The answer with every number outside strings made a string of the digits the gateway wrote:
// a price "12.30" stays "12.30" and a long id keeps every digit, as the XML answer's texts do.
std::string numbersAsWritten(std::string_view body) {
  std::string out;
  out.reserve(body.size() + body.size() / 8);
  bool inString = false;
  bool escaped = false;
  for (size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      out += c;
      continue;
    }
    if (c == '"') {
      inString = true;
      out += c;
      continue;
    }
    // Outside strings, a run of number characters is copied between quotes:
    // {"price":12.30,"id":-5} becomes {"price":"12.30","id":"-5"}. Neither a float conversion nor
    // a 64-bit overflow can then alter the digits. true, false and null are left as they are.
    if (c == '-' || (c >= '0' && c <= '9')) {
      size_t end = i;
      while (end < body.size() && std::string_view("0123456789+-.eE").find(body[end]) !=
                                      std::string_view::npos) {
        ++end;
      }
      out += '"';
      out.append(body.substr(i, end - i));
      out += '"';
      // One step back, because the loop's ++i then lands on the first character after the number.
      i = end - 1;
      continue;
    }
    out += c;
  }
  return out;
}

bool isFalse(const json* v) {
  // success may be a boolean or the string "false". An absent member is not false.
  return v != nullptr && ((v->is_boolean() && !v->get<bool>()) ||
                          (v->is_string() && v->get<std::string>() == "false"));
}

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

// Codes are compared lower-cased, and Chinese phrases are matched against the original message.
// The order of the tests settles overlaps. For example, a message naming both access_token and 铺货
// is kToken, because the token test runs first.
PlatformError classify(const std::string& code, const std::string& message, long httpStatus) {
  const std::string c = asciiLower(code);
  const std::string m = asciiLower(message);
  if (c == "gw.apiacldecline") return PlatformError::kAclDecline;
  if (c == "gw.signatureinvalid" || c == "gw.signaturemissing") return PlatformError::kSignature;
  if (contains(c, "frequencylimit")) return PlatformError::kFrequency;
  if (httpStatus == 401 || c == "401" || contains(c, "token") || contains(m, "access_token") ||
      contains(m, "accesstoken"))
    return PlatformError::kToken;
  if (contains(c, "relation") || contains(m, "relation") || contains(message, "铺货"))
    return PlatformError::kRelationMissing;
  if (contains(message, "商品") && contains(message, "不存在")) return PlatformError::kNotFound;
  return PlatformError::kOther;
}

const json* findProductInfo(const json& root) {
  const json* at = &root;
  // The product sits at the top or inside one or two "result" wrappers.
  for (int level = 0; level < 3 && at != nullptr; ++level) {
    if (const json* info = member(at, "productInfo"); info != nullptr && info->is_object())
      return info;
    // result is preferred to data when both exist. A missing wrapper makes `at` null, which ends
    // the loop after at most the root and two levels.
    at = member(at, {"result", "data"});
  }
  return nullptr;
}

// Price steps as offer.get writes them: "start-end" up to the next step's start, "≥start" last;
// a step without a start before one that has it is "-end", as offer.get writes "-5".
std::vector<OfferPriceStep> priceSteps(const json* ranges) {
  // All steps are collected first, because each range needs the start of the step after it.
  struct Step {
    std::string start;
    std::string price;
  };
  std::vector<Step> steps;
  if (ranges == nullptr) return {};
  for (const json& r : *ranges) {
    steps.push_back({text(&r, {"startQuantity"}), text(&r, {"price"})});
  }
  std::vector<OfferPriceStep> out;
  // A start counts only when it is all digits and shorter than 12 characters, so std::stoll cannot
  // overflow on it.
  const auto count = [](const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos && s.size() < 12;
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    std::string range;
    const bool numeric = count(steps[i].start);
    // Starts 1, 10, 50 give "1-9", "10-49", "≥50". Starts "", 6 give "-5" (an empty start compares
    // as 1), then "≥6". When the next start is not larger, as in 10 then 10, the step becomes
    // "≥10".
    if (i + 1 < steps.size() && (numeric || steps[i].start.empty()) &&
        count(steps[i + 1].start) &&
        std::stoll(steps[i + 1].start) > (numeric ? std::stoll(steps[i].start) : 1)) {
      range = steps[i].start + "-" + std::to_string(std::stoll(steps[i + 1].start) - 1);
    } else {
      range = "≥" + steps[i].start;
    }
    out.push_back({std::move(range), std::move(steps[i].price)});
  }
  return out;
}

struct SkuAttribute {
  std::string fid, value, picture;
};

std::vector<SkuAttribute> skuAttributes(const json& combination) {
  std::vector<SkuAttribute> out;
  const json* attrs = array(&combination, {"attributes", "skuAttributes"});
  if (attrs == nullptr) return out;
  for (const json& a : *attrs) {
    SkuAttribute s;
    s.fid = text(&a, {"attributeID", "attributeId"});
    // The attribute name stands in for a missing id, so grouping still has a key to match on.
    if (s.fid.empty()) s.fid = text(&a, {"attributeName"});
    s.value = text(&a, {"attributeValue", "value"});
    s.picture = text(&a, {"skuImageUrl"});
    out.push_back(std::move(s));
  }
  return out;
}

void fillCombination(OfferSku& sku, const json& c) {
  // specId falls back to skuId, and price falls back to consignPrice.
  sku.specId = text(&c, {"specId"});
  if (sku.specId.empty()) sku.specId = text(&c, {"skuId"});
  sku.price = text(&c, {"price", "consignPrice"});
  sku.retailPrice = text(&c, {"retailPrice"});
  sku.canBookCount = text(&c, {"amountOnSale"});
  // offer.get reads a one-level SKU only while its saleCount has a value.
  sku.saleCount = text(&c, {"saleCount"});
  if (sku.saleCount.empty()) sku.saleCount = "0";
}

// The flat list of combinations, grouped as offer.get gives them: one level when every
// combination has one attribute, else grouped by the first attribute's value with the rest as
// the second level.
void readSkus(const json* skus, OfferData& o) {
  if (skus == nullptr) return;
  // This is decided over all combinations before any is placed. One combination with two
  // attributes makes the whole list grouped. In that case a one-attribute combination becomes a
  // child with an empty fid and value under its own group.
  bool twoLevel = false;
  for (const json& c : *skus) {
    if (skuAttributes(c).size() > 1) twoLevel = true;
  }
  for (const json& c : *skus) {
    const std::vector<SkuAttribute> attrs = skuAttributes(c);
    if (attrs.empty()) continue;
    // Pictures are keyed by attribute value alone, and the first picture for a value wins. A
    // combination without attributes was already skipped, so it adds neither a picture nor a SKU.
    for (const SkuAttribute& a : attrs) {
      if (a.picture.empty()) continue;
      const bool known = std::any_of(o.skuPics.begin(), o.skuPics.end(),
                                     [&](const OfferSkuPicture& p) { return p.key == a.value; });
      if (!known) o.skuPics.push_back({a.value, absolutePicture(a.picture)});
    }
    if (!twoLevel) {
      OfferSku sku;
      sku.fid = attrs[0].fid;
      sku.value = attrs[0].value;
      fillCombination(sku, c);
      o.skuArray.push_back(std::move(sku));
      continue;
    }
    // Groups match on the first attribute's id and value. (红,S), (红,M), (蓝,S) give group 红 with
    // children S and M, and group 蓝 with child S.
    auto group = std::find_if(o.skuArray.begin(), o.skuArray.end(), [&](const OfferSku& s) {
      return s.fid == attrs[0].fid && s.value == attrs[0].value;
    });
    if (group == o.skuArray.end()) {
      OfferSku first;
      first.fid = attrs[0].fid;
      first.value = attrs[0].value;
      o.skuArray.push_back(std::move(first));
      // The new group is the last element, so prev(end) points at it right after the push_back.
      group = std::prev(o.skuArray.end());
    }
    OfferSku child;
    if (attrs.size() > 1) {
      child.fid = attrs[1].fid;
      child.value = attrs[1].value;
      // A third property has no place of its own in offer.get: it joins the second's value.
      for (size_t i = 2; i < attrs.size(); ++i) child.value += ";" + attrs[i].value;
    }
    fillCombination(child, c);
    group->children.push_back(std::move(child));
  }
}

void readProduct(const json& info, const std::string& offerId, OfferData& o, std::string& status) {
  // An offerId passed by the caller wins over any id in the answer. status goes back separately
  // instead of into OfferData.
  o.offerId = offerId;
  if (o.offerId.empty()) o.offerId = text(&info, {"productID", "productId", "offerId"});
  o.subject = text(&info, {"subject"});
  o.details = text(&info, {"description"});
  o.postCategryId = text(&info, {"categoryID", "categoryId"});
  status = text(&info, {"status"});
  // The validity in days, which offer.get calls termOfferProcess.
  o.termOfferProcess = text(&info, {"periodOfValidity"});
  const json* image = member(&info, {"image", "productImage"});
  if (const json* images = array(image, {"images"})) {
    for (const json& path : *images) {
      std::string address = absolutePicture(text(&path));
      if (!address.empty()) o.imageList.push_back(std::move(address));
    }
  }
  const json* sale = member(&info, {"saleInfo", "productSaleInfo"});
  o.unit = text(sale, {"unit"});
  o.amountOnSale = text(sale, {"amountOnSale"});
  // amount is a copy of amountOnSale; the answer has no separate value for it.
  o.amount = o.amountOnSale;
  o.retailPrice = text(sale, {"retailprice", "retailPrice"});
  o.priceRanges = priceSteps(array(sale, {"priceRanges", "priceRange"}));
  const json* shipping = member(&info, {"shippingInfo", "productShippingInfo"});
  o.productUnitWeight = text(shipping, {"unitWeight"});
  o.freightTemplateId = text(shipping, {"freightTemplateID", "freightTemplateId"});
  o.sendGoodsId = text(shipping, {"sendGoodsAddressId", "sendGoodsAddressID"});
  if (const json* attrs = array(&info, {"attributes", "productAttribute"})) {
    for (const json& a : *attrs) {
      OfferFeature f;
      f.fid = text(&a, {"attributeID", "attributeId"});
      f.name = text(&a, {"attributeName"});
      f.value = text(&a, {"value", "attributeValue"});
      // A feature without an id takes its name as fid, as SKU attributes do.
      if (f.fid.empty()) f.fid = f.name;
      o.productFeatureList.push_back(std::move(f));
    }
  }
  readSkus(array(&info, {"skuInfos", "productSkuInfos"}), o);
  // quoteType 1 is pricing per SKU (offer.get's isSkuTradeSupported); 0 and 2 price by quantity.
  // An answer without it prices per SKU when it has SKUs.
  const std::string quoteType = text(sale, {"quoteType"});
  // quoteType "1" gives "true", and "0" or "2" give "false". With no quoteType, only a product
  // with at least one SKU group gives "true".
  if (quoteType.empty()) {
    o.isSkuTradeSupported = o.skuArray.empty() ? "false" : "true";
  } else {
    o.isSkuTradeSupported = quoteType == "1" ? "true" : "false";
  }
}

}  // namespace

const std::vector<OpenApi>& allOpenApis() {
  // Built once on first use, in the same order as the kApis table.
  static const std::vector<OpenApi> all = {OpenApi::kOfferGet, OpenApi::kCrossProduct,
                                           OpenApi::kFenxiaoProduct, OpenApi::kCpsMediaProduct,
                                           OpenApi::kProductGet};
  return all;
}

std::string openApiName(OpenApi api) { return entryOf(api).name; }
std::string openApiNamespace(OpenApi api) { return entryOf(api).nameSpace; }

bool parseOpenApi(std::string_view text, OpenApi& api) {
  for (const ApiEntry& e : kApis) {
    if (text == e.name) {
      api = e.api;
      return true;
    }
  }
  return false;
}

OpenApi defaultOpenApi(const DeploySettings& deploy) {
  // An empty makerServiceBase means the deployment names no credential service.
  return deploy.makerServiceBase.empty() ? OpenApi::kFenxiaoProduct : OpenApi::kOfferGet;
}

OpenApi readOpenApiSetting(const std::string& homeDir, const DeploySettings& deploy) {
  OpenApi api = defaultOpenApi(deploy);
  const std::string stored = readIniKey(optionsIniPath(homeDir), "SOURCE", "openApi");
  // A missing or unknown stored name gives the deployment's default.
  if (!parseOpenApi(stored, api)) api = defaultOpenApi(deploy);
  return api;
}

bool writeOpenApiSetting(const std::string& homeDir, OpenApi api, std::string& error) {
  return writeIniKey(optionsIniPath(homeDir), "SOURCE", "openApi", openApiName(api), error);
}

std::string param2Path(std::string_view nameSpace, std::string_view name, std::string_view appKey) {
  std::string path = "param2/1/";
  path += nameSpace;
  path += '/';
  path += name;
  path += '/';
  path += appKey;
  return path;
}

std::string param2Signature(std::string_view path, FormParams params, std::string_view secret) {
  // The params arrive by value, so sorting leaves the caller's list as it was. Pairs sort by name,
  // then by value, in byte order. With offerId=1 and _aop_timestamp=9, base is path +
  // "_aop_timestamp9offerId1", because '_' sorts before letters.
  std::sort(params.begin(), params.end());
  std::string base(path);
  for (const auto& [name, value] : params) {
    base += name;
    base += value;
  }
  return hmacSha1UpperHex(secret, base);
}

std::string percentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    // Every other byte becomes %XX in upper-case hex, one per UTF-8 byte: a three-byte character
    // becomes nine characters, and a space becomes %20, never "+".
    const bool keep = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                      c == '-' || c == '.' || c == '_' || c == '~';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string formEncode(const FormParams& params) {
  std::string out;
  for (const auto& [name, value] : params) {
    if (!out.empty()) out += '&';
    out += percentEncode(name);
    out += '=';
    out += percentEncode(value);
  }
  return out;
}

PlatformCall buildPlatformCall(const std::string& gatewayBase, std::string_view nameSpace,
                               std::string_view name, const ApiCredential& credential,
                               FormParams params, const std::string& accessToken,
                               long long timestampMs) {
  // The signature covers the path with the raw appKey and every parameter, token and timestamp
  // included. It is appended only afterwards, so it never signs itself. The URL uses the
  // percent-encoded appKey. The body keeps list order, unsorted.
  if (!accessToken.empty()) params.emplace_back("access_token", accessToken);
  params.emplace_back("_aop_timestamp", std::to_string(timestampMs));
  const std::string path = param2Path(nameSpace, name, credential.appKey);
  const std::string signature = param2Signature(path, params, credential.appSecret);
  params.emplace_back("_aop_signature", signature);
  PlatformCall call;
  call.url =
      gatewayBase + "/openapi/" + param2Path(nameSpace, name, percentEncode(credential.appKey));
  call.body = formEncode(params);
  return call;
}

FormParams offerParams(OpenApi api, const std::string& offerId) {
  // The switch names every value without a default. offer.get, fenxiao and cpsMedia share the
  // offerId parameter below.
  switch (api) {
    case OpenApi::kCrossProduct:
      return {{"productId", offerId}};
    case OpenApi::kProductGet:
      return {{"productID", offerId}, {"webSite", "1688"}};
    case OpenApi::kOfferGet:
    case OpenApi::kFenxiaoProduct:
    case OpenApi::kCpsMediaProduct:
      break;
  }
  return {{"offerId", offerId}};
}

PlatformAnswer readPlatformAnswer(std::string_view body, long httpStatus,
                                  const std::string& offerId) {
  // error starts as kMalformed, so every early return below reports an answer that could not be
  // read.
  PlatformAnswer answer;
  if (body.size() > kMaxPlatformAnswerBytes) {
    answer.message = "答案超过 " + std::to_string(kMaxPlatformAnswerBytes / (1024 * 1024)) + " MB";
    return answer;
  }
  if (!withinDepth(body, kMaxPlatformAnswerDepth)) {
    answer.message = "答案嵌套过深";
    return answer;
  }
  // Parsing runs with no callback and exceptions off: text that is not JSON yields a discarded
  // value instead of throwing.
  const json root = json::parse(numbersAsWritten(body), nullptr, false);
  if (root.is_discarded() || !root.is_object()) {
    answer.message = httpStatus >= 400 ? "HTTP " + std::to_string(httpStatus) + "，答案不是 JSON"
                                       : "答案不是 JSON";
    // A 401 whose body is not JSON is still reported as a token problem.
    if (httpStatus == 401) {
      answer.error = PlatformError::kToken;
      answer.code = "401";
    }
    return answer;
  }
  std::string code = text(&root, {"error_code"});
  std::string message = text(&root, {"error_message"});
  if (code.empty() && message.empty()) {
    // The root is checked, then result. The first one with success false or a non-empty errorCode
    // decides. Its code may then come from error_code or code instead.
    for (const json* at : {&root, member(&root, "result")}) {
      if (at == nullptr || !at->is_object()) continue;
      const std::string c = text(at, {"errorCode", "error_code", "code"});
      if (isFalse(member(at, "success")) || !text(at, {"errorCode"}).empty()) {
        code = c;
        message = text(at, {"errorMsg", "errorMessage", "error_message", "message", "msg"});
        if (code.empty() && message.empty()) message = "success:false";
        break;
      }
    }
  }
  // An HTTP error whose body names no error is reported by its status. 500 gives code "500" and
  // message "HTTP 500".
  if (code.empty() && message.empty() && httpStatus >= 400) {
    code = std::to_string(httpStatus);
    message = "HTTP " + code;
  }
  if (!code.empty() || !message.empty()) {
    answer.error = classify(code, message, httpStatus);
    answer.code = std::move(code);
    answer.message = std::move(message);
    return answer;
  }
  // Reached only when no error was found in the answer.
  const json* info = findProductInfo(root);
  if (info == nullptr) {
    answer.message = "答案中没有 productInfo";
    return answer;
  }
  answer.error = PlatformError::kNone;
  readProduct(*info, offerId, answer.offer, answer.status);
  return answer;
}

std::string platformErrorText(const PlatformAnswer& answer) {
  std::string said = answer.code;
  // said is the code with the message in full-width parentheses, for example
  // "gw.APIACLDecline（…）". When only one of them is set, said is that one alone.
  if (!answer.message.empty()) said += said.empty() ? answer.message : "（" + answer.message + "）";
  switch (answer.error) {
    case PlatformError::kAclDecline:
      return said +
             "：该应用没有调用此接口的权限，请在开放平台为应用申请该接口，或在配置中换一个接口";
    case PlatformError::kSignature:
      return said + "：App Secret 不正确";
    case PlatformError::kToken:
      return said + "：访问令牌无效或已过期，需要重新授权";
    case PlatformError::kFrequency:
      return said + "：调用太频繁，稍后再试";
    case PlatformError::kNotFound:
      // For a missing offer, the gateway's message is shown alone, because it already names the
      // offer.
      return answer.message.empty() ? said : answer.message;
    case PlatformError::kRelationMissing:
      return said + "：没有铺货关系";
    case PlatformError::kMalformed:
      // The code is left out here, since a malformed answer carries only the reason it could not
      // be read.
      return "开放平台的答案无法读取：" + answer.message;
    case PlatformError::kNone:
    case PlatformError::kOther:
      break;
  }
  return said;
}

}  // namespace tessavo
