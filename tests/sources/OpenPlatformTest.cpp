/*
 * Checks the layer under the Open Platform source: signing and building a param2 call, each
 * interface's name, namespace and parameters, and the persisted interface setting. It also covers
 * turning a JSON product answer into offer.get's data and XML, and classifying gateway and
 * business errors. The authorization helpers are tested too: the authorize address, reading a
 * pasted return, reading a token answer, parsing gateway times, and the per-pair status text. A
 * local form decoder reads a built body back, so a signature can be recomputed over exactly the
 * fields that were sent. Every test is pure computation except the setting test, which uses a
 * temporary home directory.
 */
#include "sources/OpenPlatform.h"

#include <gtest/gtest.h>

#include "openapi/OfferRequest.h"
#include "openapi/XmlDocument.h"
#include "sources/PlatformAuthorization.h"
#include "support/TempDir.h"

namespace tessavo {
namespace {

// Reads a form body back into pairs (percent-decoded).
FormParams decodeForm(const std::string& body) {
  // Splits the body on '&' and each piece on its first '='. Both halves are percent-decoded and
  // the field order is kept, so tests can compare fields by position.
  FormParams out;
  size_t start = 0;
  auto decode = [](std::string_view t) {
    std::string s;
    for (size_t i = 0; i < t.size(); ++i) {
      // A '%' decodes only when two more characters follow. "tok%2Fen%2B1" gives "tok/en+1"; '+'
      // is left as it is, not turned into a space.
      if (t[i] == '%' && i + 2 < t.size()) {
        s += static_cast<char>(std::stoi(std::string(t.substr(i + 1, 2)), nullptr, 16));
        i += 2;
      } else {
        s += t[i];
      }
    }
    return s;
  };
  while (start < body.size()) {
    size_t end = body.find('&', start);
    if (end == std::string::npos) end = body.size();
    const std::string piece = body.substr(start, end - start);
    const size_t eq = piece.find('=');
    out.emplace_back(decode(piece.substr(0, eq)), decode(piece.substr(eq + 1)));
    start = end + 1;
  }
  return out;
}

// offerSignature for offer.get must equal the generic param2Signature over the same path, the
// return fields, the offer id and an empty _aop_responseFormat.
TEST(OpenPlatform, SignsAsOfferGetIsSigned) {
  // The same signer: offer.get's own parameters through the generic one give its signature.
  const FormParams params = {{"returnFields", kOfferReturnFields},
                             {"offerId", "600000000001"},
                             {"_aop_responseFormat", ""}};
  EXPECT_EQ(param2Signature("param2/1/cn.alibaba.open/offer.get/1234567", params, "SECRETabcd"),
            offerSignature("600000000001", "1234567", "SECRETabcd"));
}

TEST(OpenPlatform, CallCarriesTokenTimestampAndASignatureOverThem) {
  const ApiCredential pair{"7654321", "s3cr3t&x"};
  // The arguments are gateway base, namespace, API name, pair, interface parameters, access token,
  // and timestamp in ms.
  const PlatformCall call = buildPlatformCall(
      "http://127.0.0.1:9", "com.alibaba.fenxiao", "alibaba.fenxiao.productInfo.get", pair,
      offerParams(OpenApi::kFenxiaoProduct, "600000000002"), "tok/en+1", 1700000000123);
  EXPECT_EQ(call.url,
            "http://127.0.0.1:9/openapi/param2/1/com.alibaba.fenxiao/"
            "alibaba.fenxiao.productInfo.get/7654321");
  FormParams sent = decodeForm(call.body);
  // The fields come in order: the interface's own parameters, access_token, _aop_timestamp, and
  // the signature last.
  ASSERT_EQ(sent.size(), 4u) << call.body;
  EXPECT_EQ(sent[0], (std::pair<std::string, std::string>{"offerId", "600000000002"}));
  EXPECT_EQ(sent[1], (std::pair<std::string, std::string>{"access_token", "tok/en+1"}));
  EXPECT_EQ(sent[2], (std::pair<std::string, std::string>{"_aop_timestamp", "1700000000123"}));
  EXPECT_EQ(sent[3].first, "_aop_signature");
  const std::string signature = sent[3].second;
  // With the signature removed, the remaining three fields are signed over the path without host
  // or /openapi prefix; the result must match what was sent.
  sent.pop_back();
  EXPECT_EQ(signature,
            param2Signature("param2/1/com.alibaba.fenxiao/alibaba.fenxiao.productInfo.get/7654321",
                            sent, "s3cr3t&x"));
  EXPECT_EQ(call.body.find("s3cr3t"), std::string::npos);
}

TEST(OpenPlatform, EachInterfaceAsksWithItsOwnParameters) {
  struct Case {
    OpenApi api;
    const char* name;
    const char* nameSpace;
    FormParams params;
  } cases[] = {
      {OpenApi::kCrossProduct,
       "alibaba.cross.productInfo",
       "com.alibaba.product",
       {{"productId", "9"}}},
      {OpenApi::kFenxiaoProduct,
       "alibaba.fenxiao.productInfo.get",
       "com.alibaba.fenxiao",
       {{"offerId", "9"}}},
      {OpenApi::kCpsMediaProduct,
       "alibaba.cpsMedia.productInfo",
       "com.alibaba.product",
       {{"offerId", "9"}}},
      {OpenApi::kProductGet,
       "alibaba.product.get",
       "com.alibaba.product",
       {{"productID", "9"}, {"webSite", "1688"}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(openApiName(c.api), c.name);
    EXPECT_EQ(openApiNamespace(c.api), c.nameSpace);
    EXPECT_EQ(offerParams(c.api, "9"), c.params) << c.name;
    // Seeded with a value outside the table, so a successful parse has to overwrite it.
    OpenApi parsed = OpenApi::kOfferGet;
    EXPECT_TRUE(parseOpenApi(c.name, parsed));
    EXPECT_EQ(parsed, c.api);
  }
  OpenApi api = OpenApi::kCrossProduct;
  // A name that differs from a known one only in letter case is refused.
  EXPECT_FALSE(parseOpenApi("offer.GET", api));
}

TEST(OpenPlatform, SettingDefaultsByDeploymentAndSurvivesASave) {
  test::TempDir home;
  DeploySettings maker;
  maker.makerServiceBase = "http://service.example";
  const DeploySettings own;
  // With nothing saved, the default depends on the deployment: a makerServiceBase gives kOfferGet,
  // and a default DeploySettings gives kFenxiaoProduct.
  EXPECT_EQ(readOpenApiSetting(home.path(), maker), OpenApi::kOfferGet);
  EXPECT_EQ(readOpenApiSetting(home.path(), own), OpenApi::kFenxiaoProduct);
  std::string error;
  ASSERT_TRUE(writeOpenApiSetting(home.path(), OpenApi::kCrossProduct, error)) << error;
  // Once saved, the written interface wins even for the deployment that defaults to another.
  EXPECT_EQ(readOpenApiSetting(home.path(), maker), OpenApi::kCrossProduct);
}

// Prefix of the result element in offer.get's XML answer; at() appends a field path to it.
constexpr const char* T = "rsp/Responses/Response/Result/result/toReturn";
std::string at(const std::string& path) { return std::string(T) + "/" + path; }

// One product in either spelling of the field names.
std::string productJson(bool prefixed, const std::string& status = "published") {
  const std::string p = prefixed ? "product" : "";
  // Returns the quoted key in plain or product-prefixed spelling, so one template serves both
  // forms of the answer.
  auto name = [&](const char* plain, const char* withPrefix) {
    return std::string("\"") + (prefixed ? withPrefix : plain) + "\"";
  };
  (void)p;
  // Three image URL forms (relative, full https, protocol-relative), price steps with a numeric
  // and a string price, and one attribute without an id. Three SKUs over two colours, one without
  // specId, and two sharing the same red image.
  return R"({"success":true,"productInfo":{"productID":600000000007,"subject":"新款 T恤 A&B",
    "description":"<p>说明</p>","categoryID":1031910,"status":")" +
         status + R"(",)" + name("image", "productImage") +
         R"(:{"images":["img/ibank/a.jpg","https://cbu01.alicdn.com/img/b.jpg","//x.alicdn.com/c.jpg"]},)" +
         name("saleInfo", "productSaleInfo") +
         R"(:{"unit":"件","minOrderQuantity":2,"amountOnSale":500,"retailprice":59.5,
      "priceRanges":[{"startQuantity":1,"price":12.5},{"startQuantity":10,"price":"11.00"}]},)" +
         name("shippingInfo", "productShippingInfo") +
         R"(:{"unitWeight":0.35,"freightTemplateID":7654321,"sendGoodsAddressId":88},
      "periodOfValidity":3650,)" +
         name("attributes", "productAttribute") +
         R"(:[{"attributeID":2176,"attributeName":"品牌","value":"其他"},
                {"attributeName":"货号","value":"A-1"}],)" +
         name("skuInfos", "productSkuInfos") +
         R"(:[
      {"attributes":[{"attributeID":3216,"attributeValue":"红色","skuImageUrl":"img/r.jpg"},
                     {"attributeID":450,"attributeValue":"S"}],
       "price":10,"retailPrice":15,"amountOnSale":5,"skuId":111,"specId":"s1"},
      {"attributes":[{"attributeID":3216,"attributeValue":"红色","skuImageUrl":"img/r.jpg"},
                     {"attributeID":450,"attributeValue":"M"}],
       "price":11,"amountOnSale":6,"skuId":112,"specId":"s2"},
      {"attributes":[{"attributeID":3216,"attributeValue":"蓝色"},
                     {"attributeID":450,"attributeValue":"S"}],
       "price":10,"amountOnSale":0,"skuId":113}]}})";
}

TEST(OpenPlatformAnswer, ProductFillsTheOfferGetAnswerInBothSpellings) {
  for (bool prefixed : {false, true}) {
    SCOPED_TRACE(prefixed ? "product-prefixed names" : "plain names");
    const PlatformAnswer a = readPlatformAnswer(productJson(prefixed), 200, "600000000007");
    ASSERT_EQ(a.error, PlatformError::kNone) << a.message;
    EXPECT_EQ(a.status, "published");
    const OfferData& o = a.offer;
    EXPECT_EQ(o.offerId, "600000000007");
    EXPECT_EQ(o.subject, "新款 T恤 A&B");
    EXPECT_EQ(o.postCategryId, "1031910");
    // A relative path gets the image host, a full https URL is kept, and a "//" URL gets "https:".
    EXPECT_EQ(o.imageList, (std::vector<std::string>{"https://cbu01.alicdn.com/img/ibank/a.jpg",
                                                     "https://cbu01.alicdn.com/img/b.jpg",
                                                     "https://x.alicdn.com/c.jpg"}));
    EXPECT_EQ(o.unit, "件");
    EXPECT_EQ(o.amountOnSale, "500");
    EXPECT_EQ(o.retailPrice, "59.5");
    EXPECT_EQ(o.productUnitWeight, "0.35");
    EXPECT_EQ(o.freightTemplateId, "7654321");
    EXPECT_EQ(o.sendGoodsId, "88");
    EXPECT_EQ(o.termOfferProcess, "3650");
    ASSERT_EQ(o.priceRanges.size(), 2u);
    // A step ends one before the next start: start 10 makes the first range "1-9", and the last
    // step becomes "≥10".
    EXPECT_EQ(o.priceRanges[0].range, "1-9");
    EXPECT_EQ(o.priceRanges[0].price, "12.5");
    EXPECT_EQ(o.priceRanges[1].range, "≥10");
    ASSERT_EQ(o.productFeatureList.size(), 2u);
    EXPECT_EQ(o.productFeatureList[0].fid, "2176");
    EXPECT_EQ(o.productFeatureList[1].fid, "货号");  // no id: the name stands in
    // Flat combinations grouped by the first property, as offer.get's two-level skuArray.
    ASSERT_EQ(o.skuArray.size(), 2u);
    EXPECT_EQ(o.skuArray[0].value, "红色");
    ASSERT_EQ(o.skuArray[0].children.size(), 2u);
    EXPECT_EQ(o.skuArray[0].children[1].value, "M");
    EXPECT_EQ(o.skuArray[0].children[1].specId, "s2");
    // canBookCount is the SKU's amountOnSale.
    EXPECT_EQ(o.skuArray[0].children[0].canBookCount, "5");
    EXPECT_EQ(o.skuArray[1].children[0].specId, "113");  // no specId: the skuId
    // Two red SKUs carry the same image but yield one picture entry, keyed by the colour value.
    ASSERT_EQ(o.skuPics.size(), 1u);
    EXPECT_EQ(o.skuPics[0].key, "红色");
    EXPECT_EQ(o.skuPics[0].url, "https://cbu01.alicdn.com/img/r.jpg");

    XmlDocument d;
    ASSERT_TRUE(d.Load(renderOfferAnswer(o), true, true));
    // GetValue returns the text as it is escaped in the XML, so '&' reads back as "&amp;".
    EXPECT_EQ(d.GetValue(at("subject")), "新款 T恤 A&amp;B");
    EXPECT_EQ(d.GetValue(at("skuArray/children/price")), "10");
    // With SKUs and no quoteType the answer is per-SKU trading, matching the quoteType table
    // below.
    EXPECT_EQ(d.GetValue(at("isSkuTradeSupported")), "true");
  }
}

TEST(OpenPlatformAnswer, NumbersKeepTheDigitsTheGatewayWrote) {
  // As an XML answer's texts do: a price's trailing zero, every digit of a long id, an exponent.
  const PlatformAnswer a = readPlatformAnswer(
      R"({"productInfo":{"productID":12345678901234567890,"subject":"价 \"12.30\"",
          "saleInfo":{"amountOnSale":29900.0,"retailprice":1e2,
                      "priceRanges":[{"startQuantity":-0,"price":12.30}]},
          "shippingInfo":{"unitWeight":0.050,"freightTemplateID":-1}}})",
      200, "");
  ASSERT_EQ(a.error, PlatformError::kNone) << a.message;
  // An id beyond 64-bit range keeps every digit; the numbers below likewise keep the source text
  // rather than being reformatted.
  EXPECT_EQ(a.offer.offerId, "12345678901234567890");
  EXPECT_EQ(a.offer.subject, "价 \"12.30\"");
  EXPECT_EQ(a.offer.amountOnSale, "29900.0");
  EXPECT_EQ(a.offer.retailPrice, "1e2");
  ASSERT_EQ(a.offer.priceRanges.size(), 1u);
  EXPECT_EQ(a.offer.priceRanges[0].price, "12.30");
  EXPECT_EQ(a.offer.productUnitWeight, "0.050");
  EXPECT_EQ(a.offer.freightTemplateId, "-1");
}

TEST(OpenPlatformAnswer, PriceStepsAreWrittenAsOfferGetWritesThem) {
  struct Case {
    const char* ranges;
    std::vector<std::string> written;
  } cases[] = {
      {R"([{"startQuantity":1,"price":3},{"startQuantity":10,"price":2}])", {"1-9", "≥10"}},
      // No start: up to the next one, "-5"; a last step without one is "≥".
      {R"([{"price":3},{"startQuantity":6,"price":2}])", {"-5", "≥6"}},
      {R"([{"startQuantity":2,"price":3}])", {"≥2"}},
      {R"([{"price":3}])", {"≥"}},
      // A next start that is no later: no end can be told.
      {R"([{"startQuantity":5,"price":3},{"startQuantity":5,"price":2}])", {"≥5", "≥5"}},
      {R"([{"startQuantity":"x","price":3},{"startQuantity":9,"price":2}])", {"≥x", "≥9"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ranges);
    // Each case wraps its steps into a minimal productInfo.saleInfo.
    const PlatformAnswer a = readPlatformAnswer(
        std::string(R"({"productInfo":{"saleInfo":{"priceRanges":)") + c.ranges + "}}}", 200, "1");
    ASSERT_EQ(a.error, PlatformError::kNone) << a.message;
    std::vector<std::string> written;
    for (const OfferPriceStep& s : a.offer.priceRanges) written.push_back(s.range);
    EXPECT_EQ(written, c.written);
  }
}

// A quoteType of 1, numeric or quoted, means per-SKU pricing even without SKUs, and any other
// given value means not. With no quoteType the answer depends only on whether SKUs are present.
TEST(OpenPlatformAnswer, QuoteTypeOneIsPricingPerSku) {
  struct Case {
    const char* quoteType;  // "" for none
    bool skus;
    const char* supported;
  } cases[] = {
      {"1", true, "true"},    {"2", true, "false"},  {"0", false, "false"},
      {"\"1\"", true, "true"}, {"1", false, "true"}, {"", true, "true"},
      {"", false, "false"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.quoteType) + (c.skus ? " with SKUs" : " without SKUs"));
    std::string sale = R"("saleInfo":{"unit":"件")";
    // An empty quoteType means the field is left out entirely.
    if (*c.quoteType != 0) sale += std::string(R"(,"quoteType":)") + c.quoteType;
    sale += "}";
    const std::string skus =
        c.skus ? R"(,"skuInfos":[{"attributes":[{"attributeID":3216,"attributeValue":"红"}],
                                  "price":1,"saleCount":1}])"
               : "";
    const PlatformAnswer a = readPlatformAnswer(
        R"({"productInfo":{"subject":"x",)" + sale + skus + "}}", 200, "1");
    ASSERT_EQ(a.error, PlatformError::kNone) << a.message;
    EXPECT_EQ(a.offer.isSkuTradeSupported, c.supported);
  }
}

TEST(OpenPlatformAnswer, OneLevelSkusKeepASaleCountSoTheyAreRead) {
  // The product sits under a result object here. Single-attribute SKUs become top-level entries
  // with no children, and a missing saleCount reads as "0".
  const PlatformAnswer a = readPlatformAnswer(
      R"({"result":{"success":true,"productInfo":{"subject":"x","skuInfos":[
        {"attributes":[{"attributeID":3216,"attributeValue":"红"}],"price":"1.00"},
        {"attributes":[{"attributeID":3216,"attributeValue":"绿"}],"price":"2.00","saleCount":4}]}}})",
      200, "1");
  ASSERT_EQ(a.error, PlatformError::kNone) << a.message;
  ASSERT_EQ(a.offer.skuArray.size(), 2u);
  EXPECT_TRUE(a.offer.skuArray[0].children.empty());
  EXPECT_EQ(a.offer.skuArray[0].saleCount, "0");
  EXPECT_EQ(a.offer.skuArray[1].saleCount, "4");
  // The answer has no status field, so status stays empty.
  EXPECT_TRUE(a.status.empty());
}

// Errors arrive in the gateway's error_code/error_message form, the business errorCode/errorMsg
// form, or a result.code/message form. A non-JSON 401 is still a token error, with the HTTP status
// as its code, and an empty 502 body counts as malformed.
TEST(OpenPlatformAnswer, ErrorsInBothFormsAreTold) {
  struct Case {
    const char* body;
    long status;
    PlatformError error;
    const char* code;
    const char* textHas;
  } cases[] = {
      {R"({"error_code":"gw.APIACLDecline","error_message":"No permission"})", 403,
       PlatformError::kAclDecline, "gw.APIACLDecline",
       "该应用没有调用此接口的权限，请在开放平台为应用申请该接口，或在配置中换一个接口"},
      {R"({"error_code":"gw.SignatureInvalid","error_message":"bad"})", 400,
       PlatformError::kSignature, "gw.SignatureInvalid", "App Secret 不正确"},
      {R"({"error_code":"gw.SignatureMissing","error_message":"none"})", 400,
       PlatformError::kSignature, "gw.SignatureMissing", "App Secret 不正确"},
      {R"({"error_code":"gw.QosAppFrequencyLimit","error_message":"slow down"})", 429,
       PlatformError::kFrequency, "gw.QosAppFrequencyLimit", "slow down"},
      {R"({"error_code":"401","error_message":"Request need user authorized"})", 401,
       PlatformError::kToken, "401", "需要重新授权"},
      {R"({"error_code":"gw.InvalidAccessToken","error_message":"expired"})", 400,
       PlatformError::kToken, "gw.InvalidAccessToken", "expired"},
      {"<html>unauthorized</html>", 401, PlatformError::kToken, "401", ""},
      {R"({"success":false,"errorCode":"500_003","errorMsg":"商品[600000000009]不存在"})", 200,
       PlatformError::kNotFound, "500_003", "商品[600000000009]不存在"},
      {R"({"result":{"success":"false","code":"RELATION_NOT_EXIST","message":"未建立铺货关系"}})",
       200, PlatformError::kRelationMissing, "RELATION_NOT_EXIST", "未建立铺货关系"},
      {R"({"success":false,"errorCode":"ISV.X","errorMsg":"其他错误"})", 200, PlatformError::kOther,
       "ISV.X", "其他错误"},
      {R"({"success":true})", 200, PlatformError::kMalformed, "", "productInfo"},
      {"not json", 200, PlatformError::kMalformed, "", "不是 JSON"},
      {"", 502, PlatformError::kMalformed, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const PlatformAnswer a = readPlatformAnswer(c.body, c.status, "1");
    EXPECT_EQ(a.error, c.error);
    EXPECT_EQ(a.code, c.code);
    const std::string text = platformErrorText(a);
    EXPECT_NE(text.find(c.textHas), std::string::npos) << text;
    // The shown text must contain the error code, except for not-found, which is not required to.
    if (*c.code != 0 && c.error != PlatformError::kNotFound) {
      EXPECT_NE(text.find(c.code), std::string::npos) << text;
    }
  }
}

TEST(OpenPlatformAnswer, DeepOrHugeAnswersAreRefusedNotParsed) {
  // Nesting 100000 deep is refused with a message about nesting instead of being parsed.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  PlatformAnswer a = readPlatformAnswer(deep, 200, "1");
  EXPECT_EQ(a.error, PlatformError::kMalformed);
  EXPECT_NE(a.message.find("嵌套"), std::string::npos);
  // Brackets inside strings do not count.
  a = readPlatformAnswer(R"({"productInfo":{"subject":")" + std::string(1000, '[') + R"("}})", 200,
                         "1");
  EXPECT_EQ(a.error, PlatformError::kNone);
  // One byte over kMaxPlatformAnswerBytes is refused, even when it is only whitespace.
  a = readPlatformAnswer(std::string(kMaxPlatformAnswerBytes + 1, ' '), 200, "1");
  EXPECT_EQ(a.error, PlatformError::kMalformed);
}

TEST(OpenPlatformAnswer, StatusOtherThanPublishedIsReported) {
  const PlatformAnswer a = readPlatformAnswer(productJson(false, "member expired"), 200, "1");
  ASSERT_EQ(a.error, PlatformError::kNone);
  EXPECT_EQ(a.status, "member expired");
}

TEST(PlatformAuthorization, AuthorizeAddressAndWhatComesBack) {
  DeploySettings deploy;
  // With default deploy settings, the address carries client_id, site=1688, the percent-encoded
  // redirect_uri and the state.
  EXPECT_EQ(authorizeAddress(deploy, "1234567", "http://127.0.0.1:5000/callback", "ab12"),
            "https://auth.1688.com/oauth/authorize?client_id=1234567&site=1688&redirect_uri="
            "http%3A%2F%2F127.0.0.1%3A5000%2Fcallback&state=ab12");
  const std::string s1 = newAuthorizationState();
  // A state is 32 characters, and two calls give different values.
  EXPECT_EQ(s1.size(), 32u);
  EXPECT_NE(s1, newAuthorizationState());

  struct Case {
    const char* pasted;
    bool ok;
    const char* code;
  } cases[] = {
      {"https://app.example.com/cb?code=abc-123&state=ST", true, "abc-123"},
      {"  https://app.example.com/cb?state=ST&code=a%2Bb  \n", true, "a+b"},
      {"abc-123", true, "abc-123"},
      {"https://app.example.com/cb?code=abc&state=OTHER", false, ""},
      {"https://app.example.com/cb?code=abc", false, ""},
      {"https://app.example.com/cb?error=access_denied&state=ST", false, ""},
      {"https://app.example.com/cb?state=ST", false, ""},
      {"", false, ""},
  };
  // A pasted return may be a full URL or a bare code; surrounding whitespace is trimmed and %2B
  // decodes to '+'. A URL must carry a state equal to the expected one and must carry a code; an
  // error parameter, a missing state, or empty input fails with a non-empty error.
  for (const Case& c : cases) {
    std::string code, error;
    EXPECT_EQ(readAuthorizationReturn(c.pasted, "ST", code, error), c.ok) << c.pasted;
    EXPECT_EQ(code, c.code) << c.pasted;
    if (!c.ok) {
      EXPECT_FALSE(error.empty()) << c.pasted;
    }
  }
}

TEST(PlatformAuthorization, TokenAnswerAndItsTimes) {
  // 2027-06-15 12:00:00 +08:00 is 04:00:00 UTC.
  EXPECT_EQ(parsePlatformTime("20270615120000000+0800"), 1813032000000LL);
  // The layout is year through milliseconds followed by a zone offset. The same instant written in
  // UTC with 500 ms gives 500 more. Another layout or month 13 gives 0.
  EXPECT_EQ(parsePlatformTime("20270615040000500+0000"), 1813032000500LL);
  EXPECT_EQ(parsePlatformTime("2027-06-15"), 0);
  EXPECT_EQ(parsePlatformTime("20271315120000000+0800"), 0);

  const long long now = 1800000000000LL;
  // expires_in may be a string: "36000" seconds becomes now + 36000000 ms. refresh_token_timeout
  // is read with parsePlatformTime.
  TokenResult r = readTokenAnswer(
      R"({"aliId":"8888","resource_owner":"buyer1","memberId":"b2b-1","expires_in":"36000",
          "access_token":"AT1","refresh_token":"RT1","refresh_token_timeout":"20270615120000000+0800"})",
      200, now, {});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.grant.accessToken, "AT1");
  EXPECT_EQ(r.grant.accessTokenExpiresMs, now + 36000000);
  EXPECT_EQ(r.grant.refreshTokenExpiresMs, 1813032000000LL);
  EXPECT_EQ(r.grant.memberId, "b2b-1");
  EXPECT_EQ(r.grant.aliId, "8888");
  EXPECT_EQ(r.grant.resourceOwner, "buyer1");

  // A refresh answer without a new refresh token keeps the old one.
  TokenResult refreshed =
      readTokenAnswer(R"({"access_token":"AT2","expires_in":36000})", 200, now + 5, r.grant);
  ASSERT_TRUE(refreshed.ok);
  EXPECT_EQ(refreshed.grant.refreshToken, "RT1");
  EXPECT_EQ(refreshed.grant.memberId, "b2b-1");

  // A 400 invalid_grant answer is not ok and is marked refused, and the error text names the code.
  TokenResult refused = readTokenAnswer(
      R"({"error":"invalid_grant","error_description":"refresh token expired"})", 400, now, {});
  EXPECT_FALSE(refused.ok);
  EXPECT_TRUE(refused.refused);
  EXPECT_NE(refused.error.find("invalid_grant"), std::string::npos);
}

TEST(PlatformAuthorization, StatusTextPerPair) {
  const long long now = 1800000000000LL;
  PlatformGrant g;
  // An empty grant is shown as unauthorized.
  EXPECT_EQ(grantStatusText(g, now), "未授权");
  g.accessToken = "a";
  g.accessTokenExpiresMs = now + 3600000;
  g.refreshToken = "r";
  g.refreshTokenExpiresMs = 1813032000000LL;  // 2027-06-15 12:00 in China
  const std::string shown = grantStatusText(g, now);
  // A usable grant is shown as authorized, with the refresh token's expiry date.
  EXPECT_TRUE(shown.starts_with("已授权（到期 2027-06-1")) << shown;
  EXPECT_TRUE(grantUsable(g, now));
  g.refreshTokenExpiresMs = now - 1;
  g.accessTokenExpiresMs = now - 1;
  EXPECT_EQ(grantStatusText(g, now), "需要重新授权");
  // The flag alone marks the pair for reauthorization even with no refresh expiry set, and such a
  // grant is not usable.
  g.refreshTokenExpiresMs = 0;
  g.needsReauthorization = true;
  EXPECT_EQ(grantStatusText(g, now), "需要重新授权");
  EXPECT_FALSE(grantUsable(g, now));
}

}  // namespace
}  // namespace tessavo
