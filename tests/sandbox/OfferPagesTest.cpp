// The sandbox's offer pages: every offer in every design carries what its gateway answer carries,
// the description addresses answer in their forms, and the server's page modes (a forced design,
// verification after N pages, login required, removed and missing offers).
#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "Catalogue.h"
#include "OfferPages.h"
#include "Server.h"
#include "support/Sandbox.h"
#include "support/TimeScale.h"
#include "text/Codepage.h"
#include "text/Text.h"

namespace tessavo::sandbox {
namespace {

using nlohmann::json;
using test::Sandbox;

// The same seed is passed to the sandbox server with --seed, so the in-process catalogue and the
// served pages describe the same offers.
constexpr std::uint64_t kSeed = 31;

const Catalogue& catalogue() {
  static const Catalogue c = Catalogue::generate(kSeed);
  return c;
}

// All five designs. The design-by-id test expects pageDesignFor to choose each of them for some
// offer.
constexpr PageDesign kDesigns[] = {PageDesign::A2018, PageDesign::A2020, PageDesign::A2020Loose,
                                   PageDesign::A2020Utf8, PageDesign::B};

// Names a design for SCOPED_TRACE output; the final return is reached only for a value outside the
// listed designs.
std::string designName(PageDesign d) {
  switch (d) {
    case PageDesign::A2018:
      return "A2018";
    case PageDesign::A2020:
      return "A2020";
    case PageDesign::A2020Loose:
      return "A2020Loose";
    case PageDesign::A2020Utf8:
      return "A2020Utf8";
    case PageDesign::B:
      return "B";
  }
  return "";
}

std::string textOf(const PageBytes& page) {
  return page.contentType.find("gbk") != std::string::npos ? gbkToUtf8(page.body) : page.body;
}

// The value passed to window.context, made strict: its unquoted numeric keys quoted.
json designBContext(const std::string& page) {
  const std::string start = "(window.contextPath,";
  const size_t at = page.find(start);
  const size_t end = page.find(");\n</script>", at);
  if (at == std::string::npos || end == std::string::npos) return json();
  const std::string value = page.substr(at + start.size(), end - at - start.size());
  static const std::regex numericKey("([{,])([0-9]+):");
  return json::parse(std::regex_replace(value, numericKey, "$1\"$2\":"), nullptr, false);
}

// The combinations of an offer in skuArray order: key ("红色&gt;S" or "红色") and the SKU.
std::vector<std::pair<std::string, const Sku*>> combinations(const Offer& o) {
  std::vector<std::pair<std::string, const Sku*>> out;
  for (const Sku& s : o.skuArray) {
    if (s.children.empty()) out.emplace_back(s.value, &s);
    for (const Sku& c : s.children) out.emplace_back(s.value + "&gt;" + c.value, &c);
  }
  return out;
}

// "1-9" gives 1. "-5" has its dash at position 0, so it falls through; since it has no "≥", it
// also gives 1. "≥10" gives 10, read 3 bytes after the sign because "≥" is 3 bytes in UTF-8.
int rangeStart(const std::string& range) {
  const size_t dash = range.find('-');
  if (dash != std::string::npos && dash > 0) return std::stoi(range.substr(0, dash));
  const size_t at = range.find("≥");
  return at == std::string::npos ? 1 : std::stoi(range.substr(at + 3));
}

// A number or a numeric string of the data, as text.
std::string numberText(const json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_integer()) return std::to_string(v.get<long long>());
  return v.dump();
}

void checkDesignB(const Offer& o, const std::string& page) {
  const json ctx = designBContext(page);
  ASSERT_TRUE(ctx.is_object()) << o.id;
  const json& data = ctx["result"]["data"];
  const json& model = ctx["result"]["global"]["globalData"]["model"];
  const json& dataJson = data["Root"]["fields"]["dataJson"];
  EXPECT_EQ(dataJson["tempModel"]["offerTitle"], plainText(o.subject));
  EXPECT_EQ(data["productTitle"]["fields"]["title"], plainText(o.subject));
  EXPECT_EQ(dataJson["tempModel"]["offerUnit"], o.unit);
  EXPECT_EQ(model["tradeModel"]["unit"], o.unit);
  EXPECT_EQ(data["gallery"]["fields"]["offerImgList"], json(o.imageList));
  EXPECT_EQ(data["description"]["fields"]["detailUrl"], descriptionAddress(o, PageDesign::B));
  // canBookedAmount may be a number or a string, so it is compared as text.
  EXPECT_EQ(numberText(model["tradeModel"]["canBookedAmount"]), o.amountOnSale);
  // Ladder: only with rangePrice.
  const json& trade = data["mainPrice"]["fields"]["finalPriceModel"]["tradeWithoutPromotion"];
  if (o.priceRanges.empty()) {
    EXPECT_EQ(model["tradeModel"]["offerPriceModel"]["priceDisplayType"], "skuPrice");
    EXPECT_FALSE(trade.contains("offerPriceRanges"));
  } else {
    EXPECT_EQ(model["tradeModel"]["offerPriceModel"]["priceDisplayType"], "rangePrice");
    ASSERT_EQ(trade["offerPriceRanges"].size(), o.priceRanges.size());
    for (size_t i = 0; i < o.priceRanges.size(); ++i) {
      EXPECT_EQ(trade["offerPriceRanges"][i]["beginAmount"], rangeStart(o.priceRanges[i].range));
      EXPECT_EQ(trade["offerPriceRanges"][i]["price"], o.priceRanges[i].price);
    }
  }
  // Features with their ids.
  const json& features = model["offerDetail"]["featureAttributes"];
  ASSERT_EQ(features.size(), o.productFeatureList.size());
  for (size_t i = 0; i < features.size(); ++i) {
    // The page stores fid as an integer, while the catalogue holds it as text.
    EXPECT_EQ(std::to_string(features[i]["fid"].get<long long>()), o.productFeatureList[i].fid);
    EXPECT_EQ(features[i]["value"], o.productFeatureList[i].value);
  }
  // SKUs: every combination under its key, and the tradeModel copy refers to the full list.
  const json& info = dataJson["skuModel"]["skuInfoMap"];
  const auto combos = combinations(o);
  ASSERT_EQ(info.size(), combos.size()) << o.id;
  for (size_t i = 0; i < combos.size(); ++i) {
    const auto& [key, sku] = combos[i];
    ASSERT_TRUE(info.contains(key)) << key;
    const json& e = info[key];
    EXPECT_EQ(e["specId"], sku->specId);
    EXPECT_EQ(e.value("price", ""), sku->price);
    // canBookCount is left out when the SKU has none, which must match an empty value in the
    // catalogue.
    EXPECT_EQ(e.contains("canBookCount") ? numberText(e["canBookCount"]) : "", sku->canBookCount);
    EXPECT_EQ(numberText(e["saleCount"]), sku->saleCount);
    // skuMapOriginal follows the combinations' order, and each tradeModel skuMap entry is a $ref
    // to the entry at the same index.
    EXPECT_EQ(trade["skuMapOriginal"][i]["specAttrs"], key);
    EXPECT_EQ(model["tradeModel"]["skuMap"][i]["$ref"],
              "$.result.data.mainPrice.fields.finalPriceModel.tradeWithoutPromotion."
              "skuMapOriginal[" + std::to_string(i) + "]");
  }
  // SKU picture properties are present only when the offer has SKU combinations.
  if (!combos.empty()) {
    const json& props = dataJson["skuModel"]["skuProps"];
    EXPECT_EQ(props[0]["fid"], 3216);
    ASSERT_EQ(props[0]["value"].size(), o.skuPics.size());
    for (size_t i = 0; i < o.skuPics.size(); ++i) {
      EXPECT_EQ(props[0]["value"][i]["name"], o.skuPics[i].key);
      EXPECT_EQ(props[0]["value"][i]["imageUrl"], o.skuPics[i].url);
    }
    EXPECT_EQ(model["offerDetail"]["skuProps"]["$ref"],
              "$.result.data.Root.fields.dataJson.skuModel.skuProps");
  }
  // Doubly escaped tracking text: after one decoding it still reads \uXXXX.
  EXPECT_EQ(ctx["result"]["global"]["globalData"]["parametersMap"]["offerLoginId"]
                .get<std::string>()
                .rfind("\\u676D", 0),
            0u);
}

void checkDesignA(const Offer& o, PageDesign d, const std::string& page) {
  // The title: the first h1.d-title without a template, whitespace collapsed.
  size_t at = 0;
  std::string h1;
  // Skips any h1.d-title whose content holds "{{" (a template) and stops at the first without one.
  // The 20 skipped bytes are the length of the opening tag. If every match is a template, h1 keeps
  // the last one.
  while ((at = page.find("<h1 class=\"d-title\">", at)) != std::string::npos) {
    at += 20;
    h1 = page.substr(at, page.find("</h1>", at) - at);
    if (h1.find("{{") == std::string::npos) break;
  }
  std::string collapsed;
  // Turns newlines into spaces, trims, then keeps one space from each run. For example, "a\n   b"
  // becomes "a b".
  for (char c : TrimSpaces(replaceAll(h1, "\n", " "))) {
    if (c == ' ' && !collapsed.empty() && collapsed.back() == ' ') continue;
    collapsed += c;
  }
  // The subject is HTML-escaped the way the page writes it. '&' is escaped first, so the entities
  // added for quotes are not escaped a second time.
  std::string expected = replaceAll(plainText(o.subject), "&", "&amp;");
  expected = replaceAll(replaceAll(expected, "\"", "&quot;"), "'", "&#39;");
  EXPECT_EQ(collapsed, expected) << o.id;
  for (const std::string& url : o.imageList) {
    EXPECT_NE(page.find("\"original\":\"" + url + "\""), std::string::npos) << url;
  }
  for (const Feature& f : o.productFeatureList) {
    EXPECT_NE(page.find("<td class=\"de-feature\">" + featureName(f.fid) +
                        "</td><td class=\"de-value\">" + f.value + "</td>"),
              std::string::npos);
  }
  EXPECT_NE(page.find("data-tfs-url=\"" + descriptionAddress(o, d) + "\""), std::string::npos);
  EXPECT_NE(page.find("var iDetailData = {"), std::string::npos);
  for (const auto& [key, sku] : combinations(o)) {
    EXPECT_NE(page.find("\"" + key + "\":{\"specId\":\"" + sku->specId + "\""), std::string::npos)
        << key;
  }
  if (!o.priceRanges.empty()) {
    // The 2018 design quotes the property name and later designs do not, so a reader needs both
    // forms.
    const std::string marker =
        d == PageDesign::A2018 ? "'isRangePriceSku':'true'" : "isRangePriceSku:'true'";
    EXPECT_NE(page.find(marker), std::string::npos) << o.id;
  }
  if (d != PageDesign::A2018) return;
  // The 2018 data block is strict JSON.
  const size_t start = page.find("var iDetailData = ") + 18;
  const json data = json::parse(page.substr(start, page.find("};\n", start) + 1 - start), nullptr,
                                false);
  ASSERT_TRUE(data.is_object()) << o.id;
  const json& sku = data["sku"];
  EXPECT_EQ(sku["canBookCount"], o.amountOnSale);
  EXPECT_EQ(sku["retailPrice"], o.retailPrice);
  if (!o.priceRanges.empty()) {
    ASSERT_EQ(sku["priceRange"].size(), o.priceRanges.size());
    for (size_t i = 0; i < o.priceRanges.size(); ++i) {
      EXPECT_EQ(sku["priceRange"][i][0], rangeStart(o.priceRanges[i].range));
    }
  }
  for (const auto& [key, s] : combinations(o)) {
    const json& e = sku["skuMap"][key];
    EXPECT_EQ(e["specId"], s->specId);
    EXPECT_EQ(e.value("price", ""), s->price);
    EXPECT_EQ(e.value("retailPrice", ""), s->retailPrice);
    EXPECT_EQ(e.contains("canBookCount") ? numberText(e["canBookCount"]) : "", s->canBookCount);
    EXPECT_EQ(numberText(e["saleCount"]), s->saleCount);
  }
}

TEST(SandboxOfferPages, EveryOfferInEveryDesignCarriesItsGatewayData) {
  for (const Offer& o : catalogue().offers) {
    for (PageDesign d : kDesigns) {
      SCOPED_TRACE(o.id + " " + designName(d));
      const PageBytes page = renderDesignPage(o, d);
      const std::string text = textOf(page);
      switch (d) {
        case PageDesign::B:
          EXPECT_EQ(page.contentType, "text/html; charset=utf-8");
          EXPECT_TRUE(isValidUtf8(page.body));
          checkDesignB(o, text);
          break;
        case PageDesign::A2020Utf8:
          // UTF-8 bytes under a gbk meta: the declared charset lies, as on re-saved pages.
          EXPECT_TRUE(isValidUtf8(page.body));
          EXPECT_NE(page.body.find("<meta charset=\"gbk\"/>"), std::string::npos);
          checkDesignA(o, d, text);
          break;
        default:
          // GBK pages must contain non-ASCII text, or they would also pass as UTF-8 and the check
          // would not tell the encodings apart.
          EXPECT_FALSE(isValidUtf8(page.body));
          EXPECT_EQ(page.contentType, "text/html; charset=gbk");
          checkDesignA(o, d, text);
      }
    }
  }
}

TEST(SandboxOfferPages, DesignsByIdCoverEveryShapeOfOffer) {
  // Each design gets offers without SKUs, with one and with two properties, with and without a
  // ladder; a forced design keeps to it.
  std::set<std::string> seen;
  std::set<PageDesign> designs;
  for (const Offer& o : catalogue().offers) {
    const PageDesign d = pageDesignFor(o.id);
    designs.insert(d);
    const bool twoLevel = !o.skuArray.empty() && !o.skuArray.front().children.empty();
    // The first SKU decides the shape: it is two-level if it has children.
    const std::string shape = o.skuArray.empty() ? "none" : (twoLevel ? "two" : "one");
    seen.insert(std::string(isDesignA(d) ? "A" : "B") + shape +
                (o.priceRanges.empty() ? "" : "+ladder"));
    // Forcing 'A' always gives an A design, the offer's own one when that is already A; forcing
    // 'B' always gives B.
    EXPECT_TRUE(isDesignA(pageDesignFor(o.id, 'A')));
    EXPECT_EQ(pageDesignFor(o.id, 'B'), PageDesign::B);
    if (isDesignA(d)) {
      EXPECT_EQ(pageDesignFor(o.id, 'A'), d);
    }
  }
  EXPECT_EQ(designs.size(), std::size(kDesigns));
  for (const char* shape : {"Anone", "Aone", "Atwo", "Bnone", "Bone", "Btwo", "Aone+ladder",
                            "Atwo+ladder", "Bone+ladder", "Btwo+ladder"}) {
    EXPECT_TRUE(seen.count(shape)) << shape;
  }
}

// The description HTML of an answer in either form, as a reader gets it back.
std::string descriptionOf(const PageBytes& answer) {
  // Two answer forms are read. "var offer_details=" is followed by JSON and one trailing byte, and
  // the content field is returned. "var desc='" is followed by backslash-escaped text and two
  // trailing bytes; \n and \r become control characters, any other escaped character is kept as
  // itself, and a final lone backslash is kept. Anything else gives "<bad>", which never equals a
  // description.
  const std::string text = isValidUtf8(answer.body) ? answer.body : gbkToUtf8(answer.body);
  if (text.rfind("var offer_details=", 0) == 0) {
    const json j = json::parse(text.substr(18, text.size() - 19), nullptr, false);
    return j.is_object() ? j.value("content", "<bad>") : "<bad>";
  }
  if (text.rfind("var desc='", 0) != 0 || text.size() < 12) return "<bad>";
  std::string out;
  const std::string body = text.substr(10, text.size() - 12);
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i] != '\\' || i + 1 == body.size()) {
      out += body[i];
      continue;
    }
    const char c = body[++i];
    out += c == 'n' ? '\n' : c == 'r' ? '\r' : c;
  }
  return out;
}

TEST(SandboxOfferPages, DescriptionAnswersGiveTheDescriptionBack) {
  std::set<DescriptionForm> forms;
  for (const Offer& o : catalogue().offers) {
    for (PageDesign d : {pageDesignFor(o.id, 'A'), PageDesign::B}) {
      const DescriptionForm form = descriptionForm(o.id, d);
      forms.insert(form);
      const PageBytes answer = renderDescriptionAnswer(o, form);
      // Only the OfferDetailsUtf8 form is sent as UTF-8; the other forms must carry GBK bytes.
      EXPECT_EQ(isValidUtf8(answer.body), form == DescriptionForm::OfferDetailsUtf8) << o.id;
      EXPECT_EQ(descriptionOf(answer), o.details) << o.id;
    }
  }
  // Across all offers and both design families, all three description forms occur.
  EXPECT_EQ(forms.size(), 3u);
}

// A client that reaches the sandbox as its proxy, with an optional cookie.
httplib::Result get(const Sandbox& s, const std::string& address, const std::string& cookie = "") {
  const size_t slash = address.find('/', 7);
  httplib::Client client(address.substr(7, slash - 7));
  client.set_proxy("127.0.0.1", s.port());
  client.set_read_timeout(5 * test::kTimeScale, 0);
  httplib::Headers headers;
  if (!cookie.empty()) headers.emplace("Cookie", cookie);
  return client.Get(address.substr(slash), headers);
}

bool isVerification(const std::string& body) {
  // A verification page has the captcha title and marker and carries the page data of neither
  // design.
  return body.find("<title>Captcha Interception</title>") != std::string::npos &&
         body.find("_____tmd_____") != std::string::npos &&
         body.find("var iDetailData") == std::string::npos &&
         body.find("window.context") == std::string::npos;
}

TEST(SandboxOfferPagesServer, PagesAndTheirDescriptionsAreServed) {
  Sandbox sandbox({"--seed", std::to_string(kSeed)});
  ASSERT_TRUE(sandbox.ok()) << sandbox.error();
  std::set<std::string> contentTypes;
  // Besides comparing each served page byte for byte with the in-process rendering, this checks
  // that each description address answers with the body of the form chosen for that design.
  for (size_t i = 0; i < 12; ++i) {
    const Offer& o = catalogue().offers[i];
    const PageDesign d = pageDesignFor(o.id);
    auto page = get(sandbox, o.pageAddress());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->body, renderDesignPage(o, d).body);
    contentTypes.insert(page->get_header_value("Content-Type"));
    auto desc = get(sandbox, descriptionAddress(o, d));
    ASSERT_TRUE(desc) << descriptionAddress(o, d);
    EXPECT_EQ(desc->status, 200) << descriptionAddress(o, d);
    EXPECT_EQ(descriptionOf(renderDescriptionAnswer(o, descriptionForm(o.id, d))), o.details);
    EXPECT_EQ(desc->body, renderDescriptionAnswer(o, descriptionForm(o.id, d)).body);
    // For A designs whose form is not DescGbk, the catalogue's content address must serve the same
    // body as the description address.
    if (isDesignA(d) && descriptionForm(o.id, d) != DescriptionForm::DescGbk) {
      auto second = get(sandbox, catalogueContentAddress(o));
      ASSERT_TRUE(second);
      EXPECT_EQ(second->body, desc->body);
    }
  }
  // Among the first 12 offers, both content types must appear.
  EXPECT_EQ(contentTypes.size(), 2u);
  // An address of a description host that names no offer.
  auto unknown = get(sandbox, "http://img.alicdn.com/tfscom/TB1000000000000000000000000");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 404);

  // Taken-down and unknown offers.
  for (const std::string& id : catalogue().removedOfferIds) {
    auto r = get(sandbox, "http://detail.1688.com/offer/" + id + ".html");
    ASSERT_TRUE(r);
    // A taken-down offer still answers 200, with an offline page rather than a 404.
    EXPECT_EQ(r->status, 200);
    const std::string text = gbkToUtf8(r->body);
    EXPECT_NE(text.find("商品已下架"), std::string::npos);
    EXPECT_NE(text.find("mod-detail-offline"), std::string::npos);
  }
  for (const std::string& id : catalogue().missingOfferIds) {
    auto r = get(sandbox, "http://detail.1688.com/offer/" + id + ".html");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 404);
    EXPECT_NE(gbkToUtf8(r->body).find("您要访问的页面不存在"), std::string::npos);
  }
}

TEST(SandboxOfferPagesServer, ForcedDesign) {
  for (const char* design : {"A", "B"}) {
    Sandbox sandbox({"--seed", std::to_string(kSeed), "--page-design", design});
    ASSERT_TRUE(sandbox.ok()) << sandbox.error();
    for (size_t i = 0; i < 6; ++i) {
      const Offer& o = catalogue().offers[i];
      auto page = get(sandbox, o.pageAddress());
      ASSERT_TRUE(page);
      EXPECT_EQ(page->body, renderDesignPage(o, pageDesignFor(o.id, design[0])).body);
    }
  }
  // An unknown design letter must make the sandbox fail to start.
  Sandbox bad({"--seed", "1", "--page-design", "C"});
  EXPECT_FALSE(bad.ok());
}

TEST(SandboxOfferPagesServer, VerificationAfterNPagesWithoutTheCookie) {
  Sandbox sandbox({"--seed", std::to_string(kSeed), "--verify-after", "3"});
  ASSERT_TRUE(sandbox.ok()) << sandbox.error();
  const auto& offers = catalogue().offers;
  // Pages asked for with the cookie neither count nor get verified.
  for (size_t i = 0; i < 5; ++i) {
    auto r = get(sandbox, offers[i].pageAddress(), "cna=x; sandbox_ok=1; other=2");
    ASSERT_TRUE(r);
    // Requests carrying sandbox_ok=1 among other cookies are neither counted nor verified, so the
    // three unverified requests are still available below.
    EXPECT_FALSE(isVerification(r->body)) << i;
  }
  for (size_t i = 0; i < 6; ++i) {
    // The first three plain requests pass and the next three are verified. The sixth sends
    // sandbox_ok=0, which does not count as the cookie.
    auto r = get(sandbox, offers[i].pageAddress(), i == 5 ? "sandbox_ok=0" : "");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(isVerification(r->body), i >= 3) << i;
    if (i >= 3) {
      // The verification page uses CRLF line ends and carries the requested page address
      // percent-encoded.
      EXPECT_NE(r->body.find("\r\n"), std::string::npos);
      EXPECT_NE(r->body.find(percentEncodeBytes(offers[i].pageAddress())), std::string::npos);
    }
  }
  // The cookie still gets a page through after the limit has been reached.
  auto trusted = get(sandbox, offers[7].pageAddress(), "sandbox_ok=1");
  ASSERT_TRUE(trusted);
  EXPECT_FALSE(isVerification(trusted->body));
  // Descriptions are not held back.
  const Offer& o = offers[0];
  auto desc = get(sandbox, descriptionAddress(o, pageDesignFor(o.id)));
  ASSERT_TRUE(desc);
  EXPECT_EQ(desc->status, 200);
}

TEST(SandboxOfferPagesServer, LoginRequiredRedirectsUnlessTheCookieIsSent) {
  Sandbox sandbox({"--seed", std::to_string(kSeed), "--login-required"});
  ASSERT_TRUE(sandbox.ok()) << sandbox.error();
  const Offer& o = catalogue().offers[1];
  auto r = get(sandbox, o.pageAddress());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 302);
  const std::string location = r->get_header_value("Location");
  // The HTTP library hands the Location header over percent-decoded.
  EXPECT_EQ(location, "http://login.1688.com/member/signin.htm?Done=" + o.pageAddress());
  // loginAddress percent-encodes the Done value that the HTTP library hands back decoded.
  EXPECT_EQ(loginAddress(o.pageAddress()),
            "http://login.1688.com/member/signin.htm?Done=http%3A%2F%2Fdetail.1688.com%2Foffer%2F" +
                o.id + ".html");
  // Following the redirect reaches a login page that carries no offer data but does mention the
  // page address.
  auto login = get(sandbox, location);
  ASSERT_TRUE(login);
  EXPECT_EQ(login->status, 200);
  EXPECT_EQ(login->body.find("window.context"), std::string::npos);
  EXPECT_NE(login->body.find(o.pageAddress()), std::string::npos);
  auto signedIn = get(sandbox, o.pageAddress(), "sandbox_ok=1");
  ASSERT_TRUE(signedIn);
  EXPECT_EQ(signedIn->status, 200);
  EXPECT_EQ(signedIn->body, renderDesignPage(o, pageDesignFor(o.id)).body);
}

TEST(SandboxOfferPages, CookieHeaderParsing) {
  struct Case {
    const char* header;
    bool carries;
  };
  for (const Case& c : {Case{"sandbox_ok=1", true}, Case{"a=1; sandbox_ok=1", true},
                        Case{"sandbox_ok=1;b=2", true}, Case{"sandbox_ok=10", false},
                        Case{"xsandbox_ok=1", false}, Case{"", false},
                        Case{"a=sandbox_ok=1", false}}) {
    // The cookie must be named exactly sandbox_ok with the value exactly 1, at the start or after
    // a ';' with optional spaces. "a=sandbox_ok=1" does not count, because there sandbox_ok=1 is
    // only part of another cookie's value.
    EXPECT_EQ(carriesSandboxCookie(c.header), c.carries) << c.header;
  }
}

}  // namespace
}  // namespace tessavo::sandbox
