/*
 * Imitates the Open API gateway for the sandbox. It provides an OAuth consent page that hands out
 * codes, a token endpoint that trades codes and refresh tokens for access tokens, and signed
 * param2 calls that answer product lookups from the catalogue as JSON. The answer method is the
 * single entry point and holds a mutex, so the code, token, follow and call-count state that
 * authorize, token and call share changes for one request at a time. A client must authorize,
 * exchange the code, then sign each call with its app secret, and product.follow must come before
 * cross.productInfo for the same app and offer. Two test paths move the clock and drop refresh
 * tokens.
 */
#include "Platform.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <nlohmann/json.hpp>
#include <regex>
#include <utility>

#include "Gateway.h"
#include "OfferPages.h"
#include "text/Digest.h"
#include "text/Text.h"

namespace tessavo::sandbox {
namespace {

using nlohmann::json;

constexpr std::string_view kParam2 = "/openapi/param2/1/";
constexpr std::string_view kGetToken = "/openapi/http/1/system.oauth2/getToken/";
constexpr long long kAccessLifeMs = 36000LL * 1000;         // 10 hours
constexpr long long kRefreshLifeMs = 180LL * 86400 * 1000;  // about half a year

using Form = std::vector<std::pair<std::string, std::string>>;

// Splits form or query text on '&' into name/value pairs in order, percent-decoding both; empty
// pieces are skipped and a piece with no '=' gets an empty value, so "a=1&&b" gives (a, 1) and (b,
// "").
Form parseForm(std::string_view text) {
  Form out;
  size_t start = 0;
  // The <= lets the piece after the last '&' be read; start then moves past the end and the loop
  // stops.
  while (start <= text.size()) {
    size_t end = text.find('&', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view piece = text.substr(start, end - start);
    start = end + 1;
    if (piece.empty()) continue;
    const size_t eq = piece.find('=');
    out.emplace_back(percentDecode(piece.substr(0, eq)),
                     eq == std::string_view::npos ? "" : percentDecode(piece.substr(eq + 1)));
  }
  return out;
}

// Returns the first pair with that name, so a repeated name keeps its first value; a missing name
// gives an empty text.
std::string value(const Form& form, std::string_view name) {
  for (const auto& [n, v] : form) {
    if (n == name) return v;
  }
  return {};
}

PlatformAnswer jsonAnswer(int status, const json& body) {
  PlatformAnswer a;
  a.status = status;
  a.body = body.dump();
  return a;
}

// Gateway refusals carry error_code and error_message with the given HTTP status, whereas
// callError answers 200 with success false, as a call that reached the API does.
PlatformAnswer gatewayError(int status, const std::string& code, const std::string& message) {
  return jsonAnswer(status, json{{"error_code", code}, {"error_message", message}});
}

PlatformAnswer callError(const std::string& code, const std::string& message) {
  return jsonAnswer(200, json{{"success", false}, {"errorCode", code}, {"errorMsg", message}});
}

// The XML texts of the catalogue carry the five XML entity references as written; JSON carries
// the characters ("&amp;" last, so "&amp;lt;" stays the text "&lt;").
std::string plain(std::string_view xmlText) {
  std::string text(xmlText);
  for (const auto& [entity, character] : {std::pair<std::string_view, std::string_view>{"&lt;", "<"},
                                          {"&gt;", ">"},
                                          {"&quot;", "\""},
                                          {"&apos;", "'"},
                                          {"&amp;", "&"}}) {
    text = replaceAll(text, entity, character);
  }
  return text;
}

// The start of an offer.get price range: "1-9" -> 1, "≥10" -> 10.
std::string rangeStart(const std::string& range) {
  // A dash after the first character marks "start-end"; a leading dash as in "-5" falls through to
  // the ≥ search, finds none and gives an empty text.
  const size_t dash = range.find('-');
  if (dash != std::string::npos && dash > 0) return range.substr(0, dash);
  const size_t ge = range.rfind("≥");
  return ge == std::string::npos ? "" : range.substr(ge + std::string_view("≥").size());
}

std::string platformTime(long long ms) {
  // China time, as the platform writes it.
  const std::time_t t = static_cast<std::time_t>(ms / 1000 + 8 * 3600);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d%02d%02d%02d%02d%02d%03d+0800", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(ms % 1000));
  return buffer;
}

// Keeps letters, digits and - . _ ~ and writes every other byte as %XX in upper-case hex, so a
// space becomes "%20" and each byte of a multi-byte character is encoded separately.
std::string percentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// The product calls write their ids, counts and prices as JSON numbers, as the gateway does. A
// catalogue text goes out as the number it reads, with the digits it has ("12.30" stays
// 12.30): marked in the document, unmarked in the text once it is written.
constexpr std::string_view kNumberMark = "\x01#";

// Matches the JSON number grammar whole, so "012" and "1." stay text while "12.30" and "-1e5"
// count as numbers.
bool isJsonNumber(const std::string& text) {
  static const std::regex number("-?(0|[1-9][0-9]*)(\\.[0-9]+)?([eE][-+]?[0-9]+)?");
  return std::regex_match(text, number);
}

// Sets object[key] to the number `text`; an empty text leaves the field out, a text that is no
// number goes out as text.
void setNumber(json& object, const char* key, const std::string& text) {
  if (text.empty()) return;
  object[key] = isJsonNumber(text) ? std::string(kNumberMark) + text : text;
}

std::string writeWithNumbers(const json& document) {
  const std::string marked = document.dump();
  const std::string mark = "\"\\u0001#";
  std::string out;
  size_t from = 0;
  for (size_t at = marked.find(mark); at != std::string::npos; at = marked.find(mark, from)) {
    out.append(marked, from, at - from);
    const size_t start = at + mark.size();
    const size_t end = marked.find('"', start);
    out.append(marked, start, end - start);
    from = end + 1;
  }
  out.append(marked, from, std::string::npos);
  return out;
}

const char* const kProductCalls[] = {"com.alibaba.product/alibaba.cross.productInfo",
                                     "com.alibaba.fenxiao/alibaba.fenxiao.productInfo.get",
                                     "com.alibaba.product/alibaba.cpsMedia.productInfo",
                                     "com.alibaba.product/alibaba.product.get"};

}  // namespace

Platform::Platform(const Catalogue& catalogue, PlatformOptions options)
    : catalogue_(catalogue), options_(std::move(options)) {}

// Claims the token endpoint, the authorize page and the /_sandbox/ test paths outright.
bool Platform::handles(std::string_view path) {
  if (path.starts_with(kGetToken) || path == "/oauth/authorize" || path.starts_with("/_sandbox/"))
    return true;
  // Every param2 call but the Part's offer.get, which the XML gateway answers.
  return path.starts_with(kParam2) && !path.starts_with("/openapi/param2/1/cn.alibaba.open/");
}

// Real time plus the offset moved by /_sandbox/clock, so tokens can be made to expire without
// waiting.
long long Platform::nowMs() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count() +
         clockOffsetMs_;
}

// Builds the answer shared by all four product calls. Catalogue texts are XML-escaped, so the
// subject, unit and attribute values go through plain first; ids, counts and prices go through
// setNumber, which leaves out empty fields.
std::string Platform::productJson(const Offer& o) {
  json info;
  setNumber(info, "productID", o.id);
  info["subject"] = plain(o.subject);
  info["description"] = o.details;
  setNumber(info, "categoryID", o.postCategryId);
  info["status"] = "published";
  setNumber(info, "periodOfValidity", o.termOfferProcess);
  info["image"]["images"] = o.imageList;
  json sale;
  sale["unit"] = plain(o.unit);
  setNumber(sale, "amountOnSale", o.amountOnSale);
  setNumber(sale, "retailprice", o.retailPrice);
  // 1: priced per SKU, what offer.get calls isSkuTradeSupported "true" (its readers take no
  // other spelling); 2: SKUs priced by quantity; 0: no SKUs.
  sale["quoteType"] = o.isSkuTradeSupported == "true" ? 1 : o.skuArray.empty() ? 0 : 2;
  sale["priceRanges"] = json::array();
  for (const PriceRange& r : o.priceRanges) {
    // A step with no start ("-5") has no startQuantity.
    json step;
    setNumber(step, "startQuantity", rangeStart(r.range));
    setNumber(step, "price", r.price);
    sale["priceRanges"].push_back(std::move(step));
  }
  info["saleInfo"] = sale;
  json shipping;
  setNumber(shipping, "unitWeight", o.productUnitWeight);
  setNumber(shipping, "freightTemplateID", o.freightTemplateId);
  setNumber(shipping, "sendGoodsAddressId", o.sendGoodsId);
  info["shippingInfo"] = shipping;
  info["attributes"] = json::array();
  for (const Feature& f : o.productFeatureList) {
    json a{{"value", plain(f.value)}};
    setNumber(a, "attributeID", f.fid);
    info["attributes"].push_back(std::move(a));
  }
  // An attribute picks up a skuImageUrl when a SKU picture's key equals its value; if several
  // pictures match, the last one wins.
  auto attribute = [&](const std::string& fid, const std::string& v) {
    json a{{"attributeValue", plain(v)}};
    setNumber(a, "attributeID", fid);
    for (const SkuPic& p : o.skuPics) {
      if (p.key == v) a["skuImageUrl"] = p.url;
    }
    return a;
  };
  // specId stays text; price, retail price, stock and sales become numbers, with canBookCount sent
  // as amountOnSale.
  auto combination = [&](const Sku& s, json attributes) {
    json c{{"attributes", std::move(attributes)}, {"specId", s.specId}};
    setNumber(c, "price", s.price);
    setNumber(c, "retailPrice", s.retailPrice);
    setNumber(c, "amountOnSale", s.canBookCount);
    setNumber(c, "saleCount", s.saleCount);
    return c;
  };
  info["skuInfos"] = json::array();
  // A SKU without children is one combination of its own attribute; a SKU with children adds one
  // combination per child, pairing the parent's attribute with the child's and priced from the
  // child, so red with children S and M gives red/S and red/M.
  for (const Sku& s : o.skuArray) {
    if (s.children.empty()) {
      info["skuInfos"].push_back(combination(s, json::array({attribute(s.fid, s.value)})));
    }
    for (const Sku& c : s.children) {
      info["skuInfos"].push_back(
          combination(c, json::array({attribute(s.fid, s.value), attribute(c.fid, c.value)})));
    }
  }
  return writeWithNumbers(json{{"success", true}, {"productInfo", info}});
}

PlatformAnswer Platform::answer(const std::string& method, std::string_view path,
                                std::string_view form) {
  // One lock covers the whole request, since the clock offset, codes, tokens, follows and call
  // count are shared between requests.
  std::lock_guard lock(mutex_);
  if (path == "/_sandbox/clock") {
    // Moves the platform's clock: ?advance=SECONDS.
    const std::string seconds = value(parseForm(form), "advance");
    // atoll turns a missing or non-numeric value into 0, and a negative one moves the clock back;
    // the offset adds up over calls.
    clockOffsetMs_ += std::atoll(seconds.c_str()) * 1000;
    return jsonAnswer(200, json{{"offsetMs", clockOffsetMs_}});
  }
  if (path == "/_sandbox/revoke") {
    // Drops refresh tokens only; access tokens already issued keep working until they expire.
    refreshTokens_.clear();
    return jsonAnswer(200, json{{"revoked", true}});
  }
  if (path == "/oauth/authorize") return authorize(method, form);
  if (path.starts_with(kGetToken)) return token(path, form);
  return call(path, form);
}

PlatformAnswer Platform::authorize(const std::string& method, std::string_view query) {
  const Form form = parseForm(query);
  const std::string appKey = value(form, "client_id");
  const std::string redirect = value(form, "redirect_uri");
  const std::string state = value(form, "state");
  PlatformAnswer a;
  a.contentType = "text/html; charset=utf-8";
  // The app key must belong to a catalogue credential, a redirect address must be given and site
  // must be 1688; otherwise a plain 400 page is sent.
  if (catalogue_.findCredential(appKey) == nullptr || redirect.empty() ||
      value(form, "site") != "1688") {
    a.status = 400;
    a.body = "<html><body><p>授权参数错误</p></body></html>";
    return a;
  }
  // Anything but a POST with agree=1 shows the consent page, whose hidden fields send the same
  // parameters back so the button's POST passes the checks above.
  if (method != "POST" || value(form, "agree") != "1") {
    // The page a user sees: the app asks for access, one button grants it.
    a.status = 200;
    a.body =
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>授权</title></head><body>"
        "<p>应用 " +
        htmlEscape(appKey) +
        " 请求访问你的 1688 账号</p>"
        "<form method=\"post\" action=\"/oauth/authorize\">"
        "<input type=\"hidden\" name=\"client_id\" value=\"" +
        htmlEscape(appKey) +
        "\">"
        "<input type=\"hidden\" name=\"site\" value=\"1688\">"
        "<input type=\"hidden\" name=\"redirect_uri\" value=\"" +
        htmlEscape(redirect) +
        "\">"
        "<input type=\"hidden\" name=\"state\" value=\"" +
        htmlEscape(state) +
        "\">"
        "<button type=\"submit\" name=\"agree\" value=\"1\">同意</button></form></body></html>";
    return a;
  }
  // issued_ numbers codes, refresh tokens and access tokens from one counter, so no two texts
  // handed out are alike; a code remembers the app and redirect address that the token request
  // must repeat.
  const std::string code = "code" + std::to_string(++issued_) + "x" + appKey;
  codes_[code] = Code{appKey, redirect};
  a.status = 302;
  // The code and state are joined with '&' when the redirect already has a query, else with '?'.
  a.location = redirect + (redirect.find('?') == std::string::npos ? "?" : "&") +
               "code=" + percentEncode(code) + "&state=" + percentEncode(state);
  a.body = "<html><body>redirect</body></html>";
  return a;
}

PlatformAnswer Platform::token(std::string_view path, std::string_view body) {
  // The app key is whatever follows the token path; client_id in the body must repeat it and
  // client_secret must match the credential.
  const std::string appKey = std::string(path.substr(kGetToken.size()));
  const Form form = parseForm(body);
  const Credential* credential = catalogue_.findCredential(appKey);
  if (credential == nullptr || value(form, "client_id") != appKey ||
      value(form, "client_secret") != credential->appSecret) {
    return jsonAnswer(401, json{{"error", "invalid_client"},
                                {"error_description", "client_id or client_secret is wrong"}});
  }
  const std::string grant = value(form, "grant_type");
  const long long now = nowMs();
  json answer;
  if (grant == "authorization_code") {
    const auto it = codes_.find(value(form, "code"));
    if (it == codes_.end() || it->second.appKey != appKey ||
        it->second.redirectUri != value(form, "redirect_uri")) {
      return jsonAnswer(400,
                        json{{"error", "invalid_grant"}, {"error_description", "code is invalid"}});
    }
    codes_.erase(it);  // a code is good once
    const std::string refresh = "RT" + std::to_string(++issued_) + "x" + appKey;
    refreshTokens_[refresh] = Token{appKey, now + kRefreshLifeMs};
    answer["refresh_token"] = refresh;
    answer["refresh_token_timeout"] = platformTime(now + kRefreshLifeMs);
  } else if (grant == "refresh_token") {
    const auto it = refreshTokens_.find(value(form, "refresh_token"));
    if (it == refreshTokens_.end() || it->second.appKey != appKey || it->second.expiresMs <= now) {
      return jsonAnswer(400, json{{"error", "invalid_grant"},
                                  {"error_description", "refresh token is invalid or expired"}});
    }
  } else {
    return jsonAnswer(400, json{{"error", "unsupported_grant_type"}});
  }
  // Both grants end here with a new access token valid for ten hours; expires_in is sent as the
  // text "36000".
  const std::string access = "AT" + std::to_string(++issued_) + "x" + appKey;
  accessTokens_[access] = Token{appKey, now + kAccessLifeMs};
  answer["access_token"] = access;
  answer["expires_in"] = std::to_string(kAccessLifeMs / 1000);
  answer["memberId"] = "b2b-sandbox" + appKey;
  answer["aliId"] = "8" + appKey;
  answer["resource_owner"] = "sandbox-buyer";
  return jsonAnswer(200, answer);
}

PlatformAnswer Platform::call(std::string_view path, std::string_view body) {
  // For ".../param2/1/ns/name/KEY", api is "ns/name" and the app key is the percent-decoded text
  // after the last slash.
  const std::string_view rest = path.substr(kParam2.size());  // NAMESPACE/NAME/APPKEY
  const size_t lastSlash = rest.rfind('/');
  if (lastSlash == std::string_view::npos)
    return gatewayError(404, "gw.ApiNotFound", "API not found");
  const std::string api(rest.substr(0, lastSlash));
  const std::string appKey = percentDecode(rest.substr(lastSlash + 1));
  const Credential* credential = catalogue_.findCredential(appKey);
  if (credential == nullptr) return gatewayError(400, "gw.AppKeyNotFound", "AppKey not found");
  Form form = parseForm(body);
  std::string signature;
  Form signedParams;
  for (auto& p : form) {
    if (p.first == "_aop_signature") {
      signature = p.second;
    } else {
      signedParams.push_back(p);
    }
  }
  if (signature.empty()) return gatewayError(400, "gw.SignatureMissing", "Signature missing");
  // Pairs sort by name, then by value for repeated names; the signed text is "param2/1/" plus the
  // raw path rest, then each name followed by its value, with the signature itself left out.
  std::sort(signedParams.begin(), signedParams.end());
  std::string base = "param2/1/" + std::string(rest);
  for (const auto& [n, v] : signedParams) base += n + v;
  if (hmacSha1UpperHex(credential->appSecret, base) != signature) {
    return gatewayError(400, "gw.SignatureInvalid", "Signature invalid");
  }
  const std::string token = value(form, "access_token");
  const long long now = nowMs();
  // system/currentTime may be called without a token; any other call, or currentTime with a token,
  // needs a known unexpired access token issued to this app.
  if (!token.empty() || api != "system/currentTime") {
    const auto it = accessTokens_.find(token);
    if (it == accessTokens_.end() || it->second.appKey != appKey || it->second.expiresMs <= now) {
      return gatewayError(401, "401", "Request need user authorized");
    }
  }
  if (api == "system/currentTime") return jsonAnswer(200, json{{"result", platformTime(now)}});

  const bool product = std::any_of(std::begin(kProductCalls), std::end(kProductCalls),
                                   [&](const char* c) { return api == c; });
  const bool follow = api == "com.alibaba.product/alibaba.product.follow";
  if (!product && !follow) return gatewayError(404, "gw.ApiNotFound", "API not found");
  // position is the app's 1-based place among the catalogue credentials, which is how the denied
  // options name apps; a denied entry of "*" refuses every product and follow call of that app.
  size_t position = 0;
  for (size_t i = 0; i < catalogue_.credentials.size(); ++i) {
    if (catalogue_.credentials[i].appKey == appKey) position = i + 1;
  }
  const std::string name = api.substr(api.find('/') + 1);
  for (const auto& [pos, deniedApi] : options_.denied) {
    if (static_cast<size_t>(pos) == position && (deniedApi == "*" || deniedApi == name)) {
      return gatewayError(403, "gw.APIACLDecline", "App has no permission for " + name);
    }
  }
  // The first frequencyLimited product calls, counted across all apps, are refused: with a limit
  // of 2, calls one and two get 429 and the third is answered. Follow calls are neither counted
  // nor limited.
  if (product && productCalls_++ < options_.frequencyLimited) {
    return gatewayError(429, "gw.QosAppFrequencyLimit", "App call frequency limit");
  }
  // cross.productInfo and follow read productId, product.get reads productID, and the remaining
  // calls read offerId.
  const std::string offerId =
      value(form, name == "alibaba.cross.productInfo" || follow ? "productId"
                  : name == "alibaba.product.get"               ? "productID"
                                                                : "offerId");
  const Offer* offer = catalogue_.findOffer(offerId);
  // An offer not marked apiKnown is answered as missing, the same as an unknown id.
  if (offer == nullptr || !offer->apiKnown) {
    return callError("500_004", "商品[" + offerId + "]不存在");
  }
  if (follow) {
    // Follows are kept per app and offer; revoke leaves them in place.
    follows_.insert(appKey + "/" + offerId);
    return jsonAnswer(200, json{{"success", true}});
  }
  // cross.productInfo answers the relation error until this same app has followed the offer.
  if (name == "alibaba.cross.productInfo" && follows_.count(appKey + "/" + offerId) == 0) {
    return jsonAnswer(200, json{{"result",
                                 {{"success", false},
                                  {"code", "RELATION_NOT_EXIST"},
                                  {"message", "商品未铺货，请先建立铺货关系"}}}});
  }
  PlatformAnswer a;
  a.status = 200;
  a.body = productJson(*offer);
  return a;
}

}  // namespace tessavo::sandbox
