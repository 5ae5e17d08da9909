/*
 * Renders a sandbox offer's detail page, and the answers around it, from one catalogue Offer. A
 * PageModel gathers what every page needs: the price ladder, SKU combinations, stock, sales and
 * price bounds. The design A renderers turn it into HTML with configuration and data scripts in
 * several spacing styles, and design B embeds one JSON context object. Bits of a mixed FNV-1a hash
 * of the offer id pick the design, the description form and SKU ids, so one id always gets the
 * same choices. renderDesignPage picks the bytes' encoding and content type, and the other
 * functions give description scripts, verification, login, removed and missing pages, and escaping
 * helpers.
 */
#include "OfferPages.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "text/Codepage.h"
#include "text/Digest.h"

namespace tessavo::sandbox {

namespace {

// pageDesignFor, descriptionForm and skuId read different parts of this one value: bit 0, bits
// from 8, bits from 16, and the value modulo 10^10.
std::uint64_t fnv1a(std::string_view text) {
  std::uint64_t h = 1469598103934665603ULL;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  // The low bits of FNV-1a follow the last byte too closely for a choice by id.
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ULL;
  return h ^ (h >> 32);
}

// Only the low 16 bits are printed, as exactly four upper-case hex digits; callers pass code units
// below 0x10000.
void appendHex4(std::string& out, unsigned value) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", value & 0xFFFFu);
  out += buf;
}

// A double-quoted JSON string. `asciiOnly` writes every other character as \uXXXX (surrogate
// pairs beyond the first plane); `backslashes` is the number of backslashes before each "u", 2
// for the doubly escaped tracking strings of today's pages. "<" never appears raw, so no value
// can end the script it stands in, unless `rawAngles` (a description answer is a script itself).
std::string jsonString(std::string_view text, bool asciiOnly = false, int backslashes = 1,
                       bool rawAngles = false) {
  std::string out = "\"";
  // With backslashes 2, U+4E2D is written as two backslash characters followed by u4E2D, which one
  // JSON parse turns into the six characters of the escape itself.
  const std::string u = std::string(static_cast<size_t>(backslashes), '\\') + "u";
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    // A byte from 0x80 starts a UTF-8 sequence; decodeUtf8At gives its code point and byte length,
    // and the whole sequence is copied or escaped at once.
    if (c >= 0x80) {
      size_t length = 1;
      const char32_t cp = decodeUtf8At(text, i, length);
      if (!asciiOnly) {
        out.append(text.substr(i, length));
      } else if (cp >= 0x10000) {
        const char32_t v = cp - 0x10000;
        out += u;
        appendHex4(out, 0xD800 + static_cast<unsigned>(v >> 10));
        out += u;
        appendHex4(out, 0xDC00 + static_cast<unsigned>(v & 0x3FF));
      } else {
        out += u;
        appendHex4(out, static_cast<unsigned>(cp));
      }
      i += length;
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      // Escaping '<' keeps a value from closing the surrounding script element; rawAngles keeps
      // description HTML as written.
      case '<':
        out += rawAngles ? "<" : "\\u003c";
        break;
      default:
        if (c < 0x20) {
          out += "\\u";
          appendHex4(out, c);
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  return out + "\"";
}

// A single-quoted JavaScript string.
std::string jsSingleQuoted(std::string_view text) {
  std::string out = "'";
  // Works on bytes, so UTF-8 passes through; only quotes, backslashes and line breaks are escaped,
  // while tabs and '<' stay raw.
  for (char c : text) {
    switch (c) {
      case '\'':
        out += "\\'";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out + "'";
}

// "1-9" gives 1, "≥10" gives 10; a range without a start ("-5") starts at 1 on a page, which
// always names the minimum order.
int rangeBegin(std::string_view range) {
  // A dash at index 0 ("-5") is no start, so the text falls through to the ≥ check and then to 1;
  // atoi gives 0 for a start that is not a number, as in "x-9".
  const size_t dash = range.find('-');
  if (dash != std::string_view::npos && dash > 0)
    return std::atoi(std::string(range.substr(0, dash)).c_str());
  // ≥ is a multi-byte UTF-8 sequence, so its byte size is skipped; rfind uses the last one.
  static constexpr std::string_view kAtLeast = "≥";
  const size_t at = range.rfind(kAtLeast);
  if (at != std::string_view::npos)
    return std::atoi(std::string(range.substr(at + kAtLeast.size())).c_str());
  return 1;
}

// One ladder step: the smallest amount it applies to and its price text as the catalogue gives it.
struct Step {
  int begin = 1;
  std::string price;
};

// Keeps catalogue order: later code takes the first step as the starting amount and the reference
// price, and each next step's begin minus one as this step's end.
std::vector<Step> ladderOf(const Offer& o) {
  std::vector<Step> steps;
  for (const PriceRange& r : o.priceRanges) steps.push_back({rangeBegin(r.range), r.price});
  return steps;
}

// Prices are compared as numbers but kept as text, so the bounds keep the catalogue spelling
// ("12.50", not 12.5); atof gives 0 for text that does not parse.
double priceValue(const std::string& price) { return std::atof(price.c_str()); }

// One combination of a page: the value of each property and the catalogue SKU holding its data.
struct Combination {
  std::string first, second;  // second is "" for one-property offers
  const Sku* sku = nullptr;
  int index = 0;  // position in skuArray order
  // Joins the names with the escaped '>' entity, e.g. 红色&gt;XL, as the skuMap and skuInfoMap keys
  // read; one-property offers use the first name alone.
  std::string key() const { return second.empty() ? first : first + "&gt;" + second; }
};

// Holds a reference to the offer and pointers into its skuArray, so it must not outlive the Offer
// it was built from.
struct PageModel {
  const Offer& o;
  std::string id, title, unit, retailPrice, memberId;
  std::vector<Step> ladder;
  std::vector<Combination> combos;
  std::vector<std::string> colours, sizes;
  bool twoLevel = false;
  long long stock = 0, sales = 0;
  std::string minPrice, maxPrice;  // over the SKU prices; the list price without SKU prices
  int beginAmount = 1;

  explicit PageModel(const Offer& offer) : o(offer) {
    id = o.id;
    title = plainText(o.subject);
    unit = o.unit;
    retailPrice = o.retailPrice;
    // The member id comes from the first six characters of the offer id (all of them when
    // shorter), not from any seller data.
    memberId = "b2b-" + o.id.substr(0, 6);
    ladder = ladderOf(o);
    // Without a ladder the starting amount stays 1.
    if (!ladder.empty()) beginAmount = ladder.front().begin;
    int index = 0;
    // Colours follow skuArray order, and sizes are filled only from the children of the first
    // colour. index counts combinations across all colours in that order, and any colour with
    // children sets twoLevel.
    for (const Sku& s : o.skuArray) {
      colours.push_back(s.value);
      if (s.children.empty()) {
        combos.push_back({s.value, "", &s, index++});
        continue;
      }
      twoLevel = true;
      for (const Sku& child : s.children) {
        if (colours.size() == 1) sizes.push_back(child.value);
        combos.push_back({s.value, child.value, &child, index++});
      }
    }
    // Stock and sales add up the per-combination texts (atoll gives 0 for an empty one); a
    // combination without a price is skipped only for the bounds.
    for (const Combination& c : combos) {
      stock += std::atoll(c.sku->canBookCount.c_str());
      sales += std::atoll(c.sku->saleCount.c_str());
      const std::string& p = c.sku->price;
      if (p.empty()) continue;
      if (minPrice.empty() || priceValue(p) < priceValue(minPrice)) minPrice = p;
      if (maxPrice.empty() || priceValue(p) > priceValue(maxPrice)) maxPrice = p;
    }
    // Without combinations the stock is the offer's amountOnSale, and sales stay 0.
    if (combos.empty()) stock = std::atoll(o.amountOnSale.c_str());
    // With no SKU price at all, both bounds fall back to the list price, so priceText shows one
    // value.
    if (minPrice.empty()) minPrice = maxPrice = o.listPrice;
  }

  // 4000000000000 + (hash mod 10^10) × 10 + index; the index makes each combination's id distinct
  // within an offer, e.g. hash mod 10^10 = 123 and index 2 give 4000000001232.
  std::string skuId(const Combination& c) const {
    return std::to_string(4000000000000ULL + (fnv1a(id) % 10000000000ULL) * 10 +
                          static_cast<std::uint64_t>(c.index));
  }
  // The first skuPics entry whose key equals the colour; an empty result means no picture to every
  // caller.
  std::string picture(const std::string& colour) const {
    for (const SkuPic& p : o.skuPics) {
      if (p.key == colour) return p.url;
    }
    return {};
  }
  // The price text a page shows: "12.50-88.00" over the SKUs, or one value.
  std::string priceText() const {
    return minPrice == maxPrice ? minPrice : minPrice + "-" + maxPrice;
  }
  // The first ladder step's price, or the highest SKU or list price when there is no ladder.
  std::string refPrice() const { return ladder.empty() ? maxPrice : ladder.front().price; }
};

// "…/x.jpg" with ".400x400" before the extension.
std::string sized(const std::string& url, std::string_view size) {
  // When the last '.' comes before the last '/' or is absent, ".SIZE.jpg" is appended: "a/b" with
  // 60x60 gives "a/b.60x60.jpg", and "a/b.png" gives "a/b.60x60.png".
  const size_t slash = url.rfind('/');
  const size_t dot = url.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return url + "." + std::string(size) + ".jpg";
  return url.substr(0, dot) + "." + std::string(size) + url.substr(dot);
}

// The ladder as a JS array: [[2, 59.00], [10, 55.00]].
std::string ladderArray(const std::vector<Step>& ladder, const char* separator) {
  // The separator goes between steps and between begin and price alike; prices are inserted as
  // text, unquoted, so they must read as numbers.
  std::string out = "[";
  for (size_t i = 0; i < ladder.size(); ++i) {
    if (i) out += separator;
    out += "[" + std::to_string(ladder[i].begin) + separator + ladder[i].price + "]";
  }
  return out + "]";
}

// skuProps as JSON: [{"prop":"颜色","value":[{"imageUrl":"…","name":"红色"},…]},…]; `withFid`
// adds today's numeric property ids.
std::string skuPropsJson(const PageModel& m, bool withFid) {
  if (m.combos.empty()) return "[]";
  // Pictures are looked up only for colours; sizes carry names alone.
  auto values = [&](const std::vector<std::string>& names, bool pictures) {
    std::string out = "[";
    for (size_t i = 0; i < names.size(); ++i) {
      if (i) out += ",";
      out += "{";
      const std::string pic = pictures ? m.picture(names[i]) : std::string();
      if (!pic.empty()) out += "\"imageUrl\":" + jsonString(pic) + ",";
      out += "\"name\":" + jsonString(names[i]) + "}";
    }
    return out + "]";
  };
  std::string out = "[{";
  if (withFid) out += "\"fid\":3216,";
  out += "\"prop\":\"颜色\",\"value\":" + values(m.colours, true) + "}";
  // The size property appears only for two-level offers.
  if (m.twoLevel) {
    out += ", {";
    if (withFid) out += "\"fid\":450,";
    out += "\"prop\":\"尺码\",\"value\":" + values(m.sizes, false) + "}";
  }
  return out + "]";
}

// One combination's entry; fields the catalogue leaves empty are left out.
std::string skuEntryJson(const PageModel& m, const Combination& c, bool today) {
  const Sku& s = *c.sku;
  std::string out = "{\"specId\":\"" + s.specId + "\"";
  // today selects the design B form: specAttrs and isPromotionSku in, skuStorageInfos and
  // retailPrice out; design A passes false.
  if (today) out += ",\"specAttrs\":" + jsonString(c.key());
  if (!s.price.empty()) out += ",\"price\":\"" + s.price + "\"";
  if (!today) out += ",\"skuStorageInfos\":\"[]\"";
  // An empty saleCount becomes 0 so the number stays valid JSON, whereas an empty canBookCount is
  // left out.
  out += ",\"saleCount\":" + (s.saleCount.empty() ? std::string("0") : s.saleCount);
  if (!s.price.empty()) out += ",\"discountPrice\":\"" + s.price + "\"";
  if (!today && !s.retailPrice.empty()) out += ",\"retailPrice\":\"" + s.retailPrice + "\"";
  if (!s.canBookCount.empty()) out += ",\"canBookCount\":" + s.canBookCount;
  out += ",\"skuId\":" + m.skuId(c);
  if (today) out += ",\"isPromotionSku\":false";
  return out + "}";
}

// skuMap / skuInfoMap: keyed by the joined value names, in an order of its own (last first), as
// real pages list them.
std::string skuMapJson(const PageModel& m, bool today) {
  std::string out = "{";
  // i-- > 0 walks from the last combination to index 0, and the comma follows every entry but
  // index 0, which comes last.
  for (size_t i = m.combos.size(); i-- > 0;) {
    out += jsonString(m.combos[i].key()) + ":" + skuEntryJson(m, m.combos[i], today);
    if (i) out += ",";
  }
  return out + "}";
}

// ---------------------------------------------------------------------------------------------
// Design A

std::string galleryItem(const std::string& url, bool first, bool loose) {
  // Only the first picture is active with a direct src; the others point at a lazy-load
  // placeholder and carry the real thumbnail in data-lazy-src, and loose only adds a line break
  // before data-imgs.
  const std::string imgs =
      "{\"preview\":\"" + sized(url, "400x400") + "\",\"original\":\"" + url + "\"}";
  std::string out = std::string("<li class=\"tab-trigger") + (first ? " active" : "") + "\"";
  out += loose ? "\n                        data-imgs='" : " data-imgs='";
  out += imgs + "'>";
  out += "<div class=\"vertical-img\"><a class=\"box-img\" href=\"javascript:void(0);\">";
  if (first) {
    out += "<img src=\"" + sized(url, "60x60") + "\" alt=\"\"/>";
  } else {
    out += "<img src=\"https://img.alicdn.com/tps/lazyload.png\" data-lazy-src=\"" +
           sized(url, "60x60") + "\" alt=\"\"/>";
  }
  return out + "</a></div></li>\n";
}

std::string priceBlockA(const PageModel& m) {
  std::string out = "<div id=\"mod-detail-price\" class=\"mod-detail-price\"><table><tbody>\n";
  // One price cell and one amount cell per step; each step ends one below the next begin, and the
  // last is open: steps 2 and 10 give "2-9" and "&ge;10", with data-range ends "9" and "".
  if (!m.ladder.empty()) {
    out += "<tr class=\"price\"><td class=\"price-title\">价格</td>";
    std::string amounts = "<tr class=\"amount\"><td class=\"amount-title\">起批量</td>";
    for (size_t i = 0; i < m.ladder.size(); ++i) {
      const bool last = i + 1 == m.ladder.size();
      const std::string end = last ? "" : std::to_string(m.ladder[i + 1].begin - 1);
      const std::string begin = std::to_string(m.ladder[i].begin);
      out += "<td class=\"ladder-" + std::to_string(i + 1) + "-" +
             std::to_string(m.ladder.size()) + "\" data-range='{\"begin\":\"" + begin +
             "\",\"end\":\"" + end + "\",\"price\":\"" + m.ladder[i].price +
             "\"}'><span class=\"value price-length-5\">" + m.ladder[i].price + "</span></td>";
      amounts += "<td><span class=\"value\">" + (last ? "&ge;" + begin : begin + "-" + end) +
                 "</span><span class=\"unit\">" + m.unit + "</span></td>";
    }
    out += "</tr>\n" + amounts + "</tr>\n";
  } else {
    // Without a ladder a single cell shows the SKU price span, or one price, from beginAmount up.
    out += "<tr class=\"price\"><td class=\"ladder-1-1\"><span class=\"value\">&yen; " +
           m.minPrice + (m.minPrice == m.maxPrice ? "" : " -- &yen; " + m.maxPrice) +
           "</span></td></tr>\n<tr class=\"amount\"><td><span class=\"value\">&ge;" +
           std::to_string(m.beginAmount) + "</span><span class=\"unit\">" + m.unit +
           "</span></td></tr>\n";
  }
  return out + "</tbody></table></div>\n";
}

std::string skuBlockA(const PageModel& m) {
  // An offer without SKUs gets only the purchasing block, with the stock as max and beginAmount as
  // min.
  if (m.combos.empty()) {
    return "<div class=\"mod-detail-purchasing mod-detail-purchasing-single\" "
           "data-mod-config='{\"max\":\"" +
           std::to_string(m.stock) + "\",\"min\":\"" + std::to_string(m.beginAmount) +
           "\",\"isMix\":\"true\"}'></div>\n";
  }
  std::string out;
  // Two-level offers show colours as leading pictures and sizes as table rows; one-level offers
  // make the colours the rows, each with its picture.
  const std::vector<std::string>& rows = m.twoLevel ? m.sizes : m.colours;
  if (m.twoLevel) {
    out += "<div class=\"obj-leading\"><ul class=\"list-leading\">\n";
    for (const std::string& colour : m.colours) {
      out += "<li><div class=\"unit-detail-spec-operator\" data-unit-config='{\"name\":\"" +
             htmlEscape(colour) + "\"}'";
      const std::string pic = m.picture(colour);
      if (!pic.empty()) {
        out += " data-imgs='{\"preview\":\"" + sized(pic, "400x400") + "\",\"original\":\"" + pic +
               "\"}'";
      }
      out += "><a class=\"image\" title=\"" + htmlEscape(colour) + "\"><img src=\"" +
             (pic.empty() ? "" : sized(pic, "32x32")) + "\" alt=\"" + htmlEscape(colour) +
             "\"/></a></div></li>\n";
    }
    out += "</ul></div>\n";
  }
  out += "<div class=\"obj-sku\"><table class=\"table-sku\"><tbody>\n";
  for (const std::string& row : rows) {
    out += "<tr data-sku-config='{\"skuName\":\"" + htmlEscape(row) + "\",\"isMix\":\"true\"}'>";
    // Pictures belong to rows only when the rows are colours.
    const std::string pic = m.twoLevel ? std::string() : m.picture(row);
    out += "<td class=\"name\">";
    if (!pic.empty()) {
      out += "<span class=\"image\" data-imgs='{\"preview\":\"" + sized(pic, "400x400") +
             "\",\"original\":\"" + pic + "\"}'></span>";
    }
    out += "<span>" + htmlEscape(row) + "</span></td></tr>\n";
  }
  out += "</tbody></table></div>\n";
  out += "<div class=\"mod-detail-purchasing mod-detail-purchasing-multiple\" "
         "data-mod-config='{\"max\":\"" +
         std::to_string(m.stock) + "\",\"min\":\"" + std::to_string(m.beginAmount) +
         "\",\"isMix\":\"true\"}'></div>\n";
  return out;
}

std::string attributesA(const PageModel& m) {
  std::string out =
      "<div id=\"mod-detail-attributes\" class=\"mod-detail-attributes\"><div class=\"obj-content\">"
      "<table><tbody>\n";
  const auto& features = m.o.productFeatureList;
  // Three features per row; the first slot after the last feature gets an empty name cell, later
  // slots nothing. Seven features give rows of 3, 3 and 1 plus that cell, and a multiple of three
  // ends without it.
  for (size_t i = 0; i < features.size(); i += 3) {
    out += "<tr>";
    for (size_t k = i; k < i + 3; ++k) {
      if (k < features.size()) {
        out += "<td class=\"de-feature\">" + htmlEscape(featureName(features[k].fid)) +
               "</td><td class=\"de-value\">" + htmlEscape(plainText(features[k].value)) + "</td>";
      } else if (k == features.size()) {
        out += "<td class=\"de-feature\"></td>";
      }
    }
    out += "</tr>\n";
  }
  return out + "</tbody></table></div></div>\n";
}

std::string configBlockA(const PageModel& m, PageDesign d) {
  // Both flags are written as the quoted strings 'true' and 'false'.
  const std::string range = m.ladder.empty() ? "false" : "true";
  const std::string sku = m.combos.empty() ? "false" : "true";
  const std::string qrcode =
      "https://dcms.1688.com/open/query_qrcode.html?type=ali&amp;w=150&amp;h=150&amp;id=" + m.id;
  std::string out;
  // The 2018 form has quoted keys, tab indentation and an order of its own; the 2020 forms share
  // one order and differ in indentation and the loose form's pageType entry.
  if (d == PageDesign::A2018) {
    out += "var iDetailConfig = {\n";
    out += "\t'offerid':'" + m.id + "',\n";
    out += "\t'isRangePriceSku':'" + range + "',\n";
    out += "\t'isSKUOffer':'" + sku + "',\n";
    out += "\t'memberid':'" + m.memberId + "',\n";
    out += "\t'unit':'" + m.unit + "',\n";
    out += "\t'priceUnit':'元',\n";
    out += "\t'refPrice':'" + m.refPrice() + "',\n";
    out += "\t'beginAmount':'" + std::to_string(m.beginAmount) + "',\n";
    out += "\t'qrcode':'" + qrcode + "',\n";
    out += "\t'end':0,\n";
    out += "\t'companySiteLink':'//" + m.o.shopHost + "',\n";
    out += "\t'isTP':'true'\n";
    out += "};\n";
    return out;
  }
  const std::string in = d == PageDesign::A2020Loose ? "            " : "    ";
  const std::string close = d == PageDesign::A2020Loose ? "        " : "";
  out += close + "var iDetailConfig = {\n";
  out += in + "offerid:'" + m.id + "',\n";
  if (d == PageDesign::A2020Loose) out += in + "/* 代销商品的配置 */\n" + in + "pageType:'daixiao',\n";
  out += in + "isRangePriceSku:'" + range + "',\n";
  out += in + "isSKUOffer:'" + sku + "',\n";
  out += in + "memberid:'" + m.memberId + "',\n";
  out += in + "unit:'" + m.unit + "',\n";
  out += in + "priceUnit:'元',\n";
  out += in + "refPrice:'" + m.refPrice() + "',\n";
  out += in + "beginAmount:'" + std::to_string(m.beginAmount) + "',\n";
  out += in + "companySiteLink:'//" + m.o.shopHost + "',\n";
  out += in + "qrcode:'" + qrcode + "',\n";
  out += in + "isChtMember: \"false\",\n";
  out += in + "end:0\n";
  out += close + "};\n";
  return out;
}

std::string dataBlockA(const PageModel& m, PageDesign d) {
  // price is filled only without a ladder; with one, the ladder arrays carry the prices and price
  // stays empty.
  const std::string price = m.ladder.empty() ? m.priceText() : "";
  const std::string ladder = ladderArray(m.ladder, ", ");
  const bool skus = !m.combos.empty();
  std::string out;
  // The 2018 form is a single line with compact arrays; the other forms use ", " inside the
  // arrays.
  if (d == PageDesign::A2018) {
    out += "var iDetailData = {\"sku\":{ \"price\":\"" + price + "\",\"retailPrice\":\"" +
           m.retailPrice + "\",\"canBookCount\":\"" + std::to_string(m.stock) +
           "\",\"saleCount\":\"" + std::to_string(m.sales) + "\"";
    if (!m.ladder.empty()) {
      out += ",\"priceRange\":" + ladderArray(m.ladder, ",") +
             ",\"priceRangeOriginal\":" + ladderArray(m.ladder, ",");
    }
    if (skus) out += ",\"skuProps\":" + skuPropsJson(m, false) + ",\"skuMap\":" + skuMapJson(m, false);
    out += ",\"end\":0 }};\n";
    return out;
  }
  if (d == PageDesign::A2020Loose) {
    // Quoted keys inside sku, a trailing comma after the last member, "end" outside sku.
    const std::string in = "                ";
    out += "        var iDetailData = {\n            \"sku\": {\n";
    out += in + "\"price\":\"" + price + "\",\n";
    out += in + "\"retailPrice\":\"" + m.retailPrice + "\",\n";
    out += in + "\"canBookCount\":\"" + std::to_string(m.stock) + "\",\n";
    out += in + "\"saleCount\":\"" + std::to_string(m.sales) + "\",\n";
    if (!m.ladder.empty()) {
      out += in + "\"priceRange\":" + ladder + ",\n";
      out += in + "\"priceRangeOriginal\":" + ladder + ",\n";
    }
    if (skus) {
      out += in + "\"skuProps\":" + skuPropsJson(m, false) + ",\n";
      out += in + "\"skuMap\":" + skuMapJson(m, false) + ",\n";
    }
    out += "            },\n            \"end\": 0\n        };\n";
    return out;
  }
  // A2020 and A2020Utf8 share this form: bare keys, with end inside sku.
  out += "var iDetailData = {\n    sku: {\n";
  out += "        price:\"" + price + "\",\n";
  out += "        retailPrice:\"" + m.retailPrice + "\",\n";
  out += "        canBookCount:\"" + std::to_string(m.stock) + "\",\n";
  out += "        saleCount:\"" + std::to_string(m.sales) + "\",\n";
  if (!m.ladder.empty()) {
    out += "        priceRange:" + ladder + ",\n";
    out += "        priceRangeOriginal:" + ladder + ",\n";
  }
  if (skus) {
    out += "        skuProps:" + skuPropsJson(m, false) + ",\n";
    out += "        skuMap:" + skuMapJson(m, false) + ",\n";
  }
  out += "        end:0\n    }\n};\n";
  return out;
}

std::string renderDesignA(const Offer& o, PageDesign d) {
  const PageModel m(o);
  const bool loose = d == PageDesign::A2020Loose;
  const std::string titleHtml = htmlEscape(m.title);
  // The page is assembled as UTF-8 text; renderDesignPage converts it when the design needs GBK.
  const std::string canonical = "https://" + std::string(kOfferDetailHost) + "/offer/" + o.id + ".html";
  std::string out = "<!DOCTYPE html>\n<html>\n<head>\n";
  out += d == PageDesign::A2018
             ? "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\" />\n"
             : "<meta charset=\"gbk\"/>\n";
  // pageTitle is inserted as given, while og:title uses the escaped model title.
  out += std::string(o.titleTagWithSpace ? "<title >" : "<title>") + o.pageTitle + "</title>\n";
  out += "<meta property=\"og:title\" content=\"" + titleHtml + "\"/>\n";
  if (!o.imageList.empty()) {
    out += "<meta property=\"og:image\" content=\"" + sized(o.imageList.front(), "310x310") +
           "\"/>\n";
  }
  out += "<meta property=\"og:product:price\" content=\"" + m.refPrice() + "\"/>\n";
  out += "<meta name=\"b2c_auction\" content=\"" + o.id + "\"/>\n";
  out += "<meta name=\"location\" content=\"province=浙江省;city=杭州市\">\n";
  out += "<link rel=\"canonical\" href=\"" + canonical + "\"/>\n";
  // pageid is the first 16 characters of md5HexOfBytes of the offer id, so it is the same for
  // every render of one offer.
  out += loose ? "<script>\n    var WolfSmoke={acookieAdditional:{ offer_id: \"" + o.id +
                     "\", pageid:\"" + md5HexOfBytes(o.id).substr(0, 16) + "\"}};\n</script>\n"
               : "<script>var WolfSmoke={acookieAdditional:{offer_id:\"" + o.id +
                     "\",pageid:\"" + md5HexOfBytes(o.id).substr(0, 16) + "\"}};</script>\n";
  out += "</head>\n<body>\n";
  out += "<div id=\"header\"><a class=\"login\" data-url=\"https://login.1688.com/member/"
         "signin.htm\" href=\"#\">请登录</a><div class=\"company-name\" title=\"" +
         m.memberId + "\">" + m.memberId + "</div></div>\n";
  out += "<script type=\"text/html\" id=\"tpl-title\"><h1 class=\"d-title\">{{vars.subject}}</h1>"
         "</script>\n";
  out += "<div id=\"mod-detail-title\" class=\"mod-detail-title\">";
  out += loose ? "\n            <h1 class=\"d-title\">\n                " + titleHtml +
                     "\n            </h1>\n        "
               : "<h1 class=\"d-title\">" + titleHtml + "</h1>";
  out += "</div>\n";
  out += "<div class=\"mod-detail-gallery\" data-mod-config='{\"videoId\":\"0\"}'>\n"
         "<ul class=\"nav nav-tabs fd-clr\">\n";
  // The first image becomes the active gallery item.
  for (size_t i = 0; i < o.imageList.size(); ++i) out += galleryItem(o.imageList[i], i == 0, loose);
  // Beyond five pictures of its own the gallery goes on with the SKU pictures.
  if (o.imageList.size() >= 5) {
    for (const SkuPic& p : o.skuPics) out += galleryItem(p.url, false, loose);
  }
  out += "</ul></div>\n";
  out += priceBlockA(m);
  out += skuBlockA(m);
  out += attributesA(m);
  out += "<div id=\"mod-detail-dealrecord\" data-mod-config='{\"total\":\"" +
         std::to_string(m.sales) + "\",\"halfYearTotal\":\"" + std::to_string(m.sales) +
         "\"}'></div>\n";
  // Offers whose description form is DescGbk get the nocatalog class and no catalog config; the
  // others name the catalogue content address in the attribute.
  const bool nocatalog = descriptionForm(o.id, d) == DescriptionForm::DescGbk;
  out += std::string("<div id=\"mod-detail-description\" class=\"mod-detail-description") +
         (nocatalog ? " nocatalog" : "") + "\"";
  if (!nocatalog) {
    // Raw quotes mixed with &quot;, as the real attribute has them.
    out += " data-mod-config='{\"catalog\":[{&quot;contentUrl&quot;:&quot;" +
           catalogueContentAddress(o) + "&quot;,&quot;id&quot;:&quot;0&quot;,&quot;title&quot;:"
           "&quot;图文详情&quot;}]}'";
  }
  out += ">\n";
  out += loose ? "<div id=\"desc-lazyload-container\" class=\"desc-lazyload-container\"\n"
                 "     data-url=\"https://laputa.1688.com/offer/ajax/OfferDesc.do\"\n"
                 "     data-tfs-url=\"" +
                     descriptionAddress(o, d) + "\" data-enable=\"true\">加载中...</div>\n"
               : "<div id=\"desc-lazyload-container\" class=\"desc-lazyload-container\" "
                 "data-url=\"https://laputa.1688.com/offer/ajax/OfferDesc.do\" data-tfs-url=\"" +
                     descriptionAddress(o, d) + "\" data-enable=\"true\">加载中...</div>\n";
  out += "</div>\n";
  // The config and data scripts define iDetailData first, so the assignments after them and the
  // later registerRenderData calls, which copy each argument's keys into iDetailData, find it.
  out += "<script type=\"text/javascript\">\n";
  out += configBlockA(m, d);
  out += dataBlockA(m, d);
  out += "iDetailData.allTagIds = [];\n";
  out += "iDetailData.registerRenderData = function(data){ for (var k in data) { iDetailData[k] = "
         "data[k]; } };\n";
  out += "</script>\n";
  out += "<script type=\"text/javascript\">\niDetailData.registerRenderData({\"isSupportMix\":true,"
         "\"beginAmount\":" +
         std::to_string(m.beginAmount) +
         "});\niDetailData.registerRenderData({\n    offerWeightInf: {weight:\"\", "
         "roughWeight:\"\", netWeight:\"\"},\n});\n</script>\n";
  out += "<div id=\"footer\">阿里巴巴版权所有 1999-2020</div>\n</body>\n</html>\n";
  return out;
}

// ---------------------------------------------------------------------------------------------
// Design B

std::string numberList(const std::vector<Step>& ladder, bool quotedBegin) {
  // quotedBegin writes price first and beginAmount as a string; otherwise beginAmount comes first
  // as a number. price is a string in both.
  std::string out = "[";
  for (size_t i = 0; i < ladder.size(); ++i) {
    if (i) out += ",";
    const std::string begin = std::to_string(ladder[i].begin);
    out += quotedBegin ? "{\"price\":\"" + ladder[i].price + "\",\"beginAmount\":\"" + begin + "\"}"
                       : "{\"beginAmount\":" + begin + ",\"price\":\"" + ladder[i].price + "\"}";
  }
  return out + "]";
}

std::string contextJson(const Offer& o) {
  const PageModel m(o);
  const bool range = !m.ladder.empty();
  // With SKU prices both list steps start at beginAmount: prices from 12.50 to 88.00 with
  // beginAmount 2 give the steps (2, 12.50) and (2, 88.00).
  const std::string priceType = range ? "\"rangePrice\"" : "\"skuPrice\"";
  // With SKU prices the lists hold the lowest and the highest price, not a ladder.
  const std::vector<Step> prices =
      range ? m.ladder
            : std::vector<Step>{{m.beginAmount, m.minPrice}, {m.beginAmount, m.maxPrice}};
  const std::string title = jsonString(m.title);
  const std::string detailUrl = jsonString(descriptionAddress(o, PageDesign::B));
  const std::string stock = std::to_string(m.stock);
  const std::string sales = std::to_string(m.sales);
  const std::string begin = std::to_string(m.beginAmount);

  std::string images = "[";
  std::string imageList = "[";
  for (size_t i = 0; i < o.imageList.size(); ++i) {
    const std::string& url = o.imageList[i];
    if (i) {
      images += ",";
      imageList += ",";
    }
    images += jsonString(url);
    const size_t path = url.find("/img/");
    imageList += "{\"fullPathImageURI\":" + jsonString(url) +
                 ",\"imageURI\":" + jsonString(path == std::string::npos ? url : url.substr(path + 1)) +
                 ",\"size310x310ImageURI\":" + jsonString(sized(url, "310x310")) +
                 ",\"summImageURI\":" + jsonString(sized(url, "summ")) + "}";
  }
  images += "]";
  imageList += "]";

  std::string features = "[";
  for (size_t i = 0; i < o.productFeatureList.size(); ++i) {
    const Feature& f = o.productFeatureList[i];
    const std::string value = jsonString(plainText(f.value));
    if (i) features += ",";
    // fid is inserted raw, as a JSON number.
    features += "{\"fid\":" + f.fid + ",\"name\":" + jsonString(featureName(f.fid)) +
                ",\"value\":" + value + ",\"values\":[" + value +
                "],\"isSpecial\":false,\"itemCpvDecision\":false,\"lectotype\":false,"
                "\"outputType\":0}";
  }
  features += "]";

  std::string skuMapOriginal = "[";
  std::string skuMapRefs = "[";
  std::string skuWeight = "{";
  for (size_t i = 0; i < m.combos.size(); ++i) {
    if (i) {
      skuMapOriginal += ",";
      skuMapRefs += ",";
      skuWeight += ",";
    }
    skuMapOriginal += skuEntryJson(m, m.combos[i], true);
    // These $ref entries point into skuMapOriginal by index, so both lists must keep the same
    // combination order.
    skuMapRefs +=
        "{\"$ref\":\"$.result.data.mainPrice.fields.finalPriceModel.tradeWithoutPromotion."
        "skuMapOriginal[" +
        std::to_string(i) + "]\"}";
    // Keyed by SKU id without quotes; the weight is not given (0).
    skuWeight += m.skuId(m.combos[i]) + ":0";
  }
  skuMapOriginal += "]";
  skuMapRefs += "]";
  skuWeight += "}";

  const std::string skuProps = skuPropsJson(m, true);
  const std::string offerUnit = jsonString(m.unit, true);
  std::string out = "{\"result\":{\"data\":{";
  out += "\"gallery\":{\"fields\":{\"offerId\":" + o.id + ",\"subject\":" + title +
         ",\"mainImage\":" + images + ",\"offerImgList\":" + images +
         ",\"video\":{\"videoId\":0,\"state\":0}},\"id\":\"gallery\",\"type\":\"od_picture_gallery\"},";
  out += "\"productTitle\":{\"fields\":{\"title\":" + title + ",\"unit\":" + jsonString(m.unit) +
         ",\"saleNum\":\"" + sales + "\",\"shopInfo\":{\"companyName\":" +
         jsonString(m.memberId) + "}},\"id\":\"productTitle\",\"type\":\"od_product_title\"},";
  // With a ladder the minimum is the last step's price and the maximum the first, which fits
  // ladders whose prices fall as amounts rise.
  out += "\"mainPrice\":{\"fields\":{\"priceModel\":{\"priceDisplayType\":" + priceType +
         ",\"currentPrices\":" + numberList(prices, false) + "},\"originPriceType\":" + priceType +
         ",\"finalPriceModel\":{\"tradeWithoutPromotion\":{\"offerMinPrice\":\"" +
         (range ? m.ladder.back().price : m.minPrice) + "\",\"offerMaxPrice\":\"" +
         (range ? m.ladder.front().price : m.maxPrice) + "\",\"offerPriceDisplay\":\"" +
         m.priceText() + "\",\"offerBeginAmount\":" + begin +
         ",\"canBookedAmountOriginal\":" + stock +
         (range ? ",\"offerPriceRanges\":" + numberList(m.ladder, false) : std::string()) +
         ",\"skuMapOriginal\":" + skuMapOriginal + "}}},\"id\":\"mainPrice\",\"type\":\"od_main_price\"},";
  out += "\"description\":{\"fields\":{\"detailUrl\":" + detailUrl +
         "},\"id\":\"description\",\"type\":\"od_description\"},";
  out += "\"productPackInfo\":{\"fields\":{\"unitWeight\":0},\"id\":\"productPackInfo\"},";
  // The $ref paths name other parts of this same object, so renaming a key on either side breaks
  // the reference.
  out += "\"shippingServices\":{\"fields\":{\"unitWeight\":0,\"skuWeight\":{\"$ref\":\"$.result."
         "global.globalData.model.detailDescription.freightInfo.skuWeight\"}},\"id\":"
         "\"shippingServices\"},";
  out += "\"productAttributes\":{\"fields\":{\"uiType\":\"table\",\"label\":\"商品参数\"},\"id\":"
         "\"productAttributes\"},";
  out += "\"Root\":{\"fields\":{\"dataJson\":{";
  out += "\"skuModel\":{\"skuProps\":" + skuProps + ",\"skuInfoMap\":" + skuMapJson(m, true) +
         ",\"skuPriceScale\":\"" + m.priceText() + "\"},";
  // sellPointModel is a JSON string that holds escaped JSON.
  out += "\"tempModel\":{\"offerId\":" + o.id + ",\"offerTitle\":" + title +
         ",\"offerUnit\":" + offerUnit + ",\"saledCount\":" + sales +
         ",\"sellPointModel\":\"{\\\"id\\\":12,\\\"title\\\":\\\"\\\"}\"},";
  out += "\"offerBaseInfo\":{\"offerId\":" + o.id + ",\"sellerMemberId\":" + jsonString(m.memberId) +
         "},";
  out += "\"orderParamModel\":{\"orderParam\":{\"beginNum\":" + begin +
         ",\"canBookedAmount\":" + stock + ",\"saledCount\":" + sales +
         ",\"skuParam\":{\"skuPriceType\":" + priceType +
         ",\"skuRangePrices\":" + numberList(prices, true) + "}}},";
  out += "\"images\":" + images + "}}}";
  out += "},\"global\":{\"globalData\":{\"model\":{";
  out += "\"offerDetail\":{\"offerId\":" + o.id + ",\"subject\":" + title +
         ",\"detailUrl\":" + detailUrl + ",\"featureAttributes\":" + features +
         ",\"skuProps\":{\"$ref\":\"$.result.data.Root.fields.dataJson.skuModel.skuProps\"}"
         ",\"imageList\":" + imageList +
         ",\"status\":\"PUBLISHED\",\"offerSign\":{\"detailForbidden\":false}},";
  out += "\"tradeModel\":{\"priceDisplay\":\"" + m.priceText() + "\",\"minPrice\":\"" + m.minPrice +
         "\",\"maxPrice\":\"" + m.maxPrice + "\",\"beginAmount\":" + begin +
         ",\"unit\":" + jsonString(m.unit) + ",\"canBookedAmount\":" + stock +
         ",\"saleCount\":" + sales + ",\"offerPriceModel\":{\"priceDisplayType\":" + priceType +
         "},\"currentPrices\":" + numberList(prices, false) + ",\"skuMap\":" + skuMapRefs + "},";
  out += "\"sellerModel\":{\"companyName\":" + jsonString(m.memberId) + ",\"memberId\":" +
         jsonString(m.memberId) + ",\"winportUrl\":\"https://" + m.memberId + ".1688.com\"},";
  out += "\"detailDescription\":{\"freightInfo\":{\"location\":\"浙江省杭州市\",\"skuWeight\":" +
         skuWeight + "}}},";
  // Tracking strings are escaped twice: their text is the escape itself.
  out += "\"parametersMap\":{\"offerLoginId\":" + jsonString("杭州" + m.memberId, true, 2) + "}}}";
  out += "},\"module\":{},\"version\":\"0.0.44\"}";
  return out;
}

std::string renderDesignB(const Offer& o) {
  std::string out = "<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\">\n";
  out += "<meta name=\"od-version\" content=\"2024\">\n";
  out += std::string(o.titleTagWithSpace ? "<title >" : "<title>") + o.pageTitle + "</title>\n";
  out += "<link rel=\"canonical\" href=\"https://" + std::string(kOfferDetailHost) + "/offer/" +
         o.id + ".html\"/>\n";
  out += "<script>window.FE_GLOBALS = { offerId: " + o.id +
         ", /* 页面时间 */ timestamp: new Date(1770163200000) };</script>\n";
  out += "</head>\n<body class=\"pc od-version-2024\">\n";
  out += "<div class=\"sk\"><img src=\"https://img.alicdn.com/imgextra/i1/O1CN01sk.png\"/></div>\n";
  out += "<script>window.odVersion = \"2024\";</script>\n";
  out += "<script>\nwindow.contextPath = \"/default\";\n";
  // The context JSON is the second argument of a function that is called at once and returns it,
  // so window.context is that object.
  out += "window.context=(function(b,d){var c=d.module||{};return d})(window.contextPath," +
         contextJson(o) + ");\n</script>\n";
  out += "</body></html>\n";
  return out;
}

}  // namespace

// Every design but B is an A variant.
bool isDesignA(PageDesign design) { return design != PageDesign::B; }

// forced 'B' gives B, and forced 0 lets bit 0 of the hash pick B; any other forced value skips
// that check, and bits 8 and 9 choose the A variant.
PageDesign pageDesignFor(std::string_view offerId, char forced) {
  const std::uint64_t h = fnv1a(offerId);
  if (forced == 'B' || (forced == 0 && h % 2 == 1)) return PageDesign::B;
  switch ((h >> 8) % 4) {
    case 0:
      return PageDesign::A2018;
    case 1:
      return PageDesign::A2020;
    case 2:
      return PageDesign::A2020Loose;
    default:
      return PageDesign::A2020Utf8;
  }
}

// The first 24 characters of md5HexOfBytes over "id/salt"; each salt gives one address its own
// token for the same offer.
std::string descriptionToken(std::string_view offerId, std::string_view salt) {
  return md5HexOfBytes(std::string(offerId) + "/" + std::string(salt)).substr(0, 24);
}

// Design B always uses the UTF-8 offer_details form; for A, (hash >> 16) % 3 equal to 0 gives
// DescGbk, while 1 and 2 give OfferDetailsGbk.
DescriptionForm descriptionForm(std::string_view offerId, PageDesign design) {
  if (design == PageDesign::B) return DescriptionForm::OfferDetailsUtf8;
  return (fnv1a(offerId) >> 16) % 3 == 0 ? DescriptionForm::DescGbk
                                         : DescriptionForm::OfferDetailsGbk;
}

std::string descriptionAddress(const Offer& offer, PageDesign design) {
  switch (descriptionForm(offer.id, design)) {
    case DescriptionForm::OfferDetailsUtf8:
      return "http://" + std::string(kItemCdnHost) + "/1688offer/icoss" +
             descriptionToken(offer.id, "icoss");
    case DescriptionForm::DescGbk: {
      const std::string token = descriptionToken(offer.id, "desc");
      // The token's first 3 and next 3 characters make two directory levels, the rest follows TB1,
      // and the suffix is already percent-encoded.
      return "http://" + std::string(kDescHost) + "/i4/" + token.substr(0, 3) + "/" +
             token.substr(3, 3) + "/" + offer.id + "/TB1" + token.substr(6) +
             ".desc%7Cvar%5Edesc%3Blang%5Egbk%3Bsign%5E" + token + "%3Bt%5E1546300800";
    }
    case DescriptionForm::OfferDetailsGbk:
      // OfferDetailsGbk leaves the switch and takes the tfs address below.
      break;
  }
  return "http://" + std::string(kTfsDescHost) + "/tfscom/TB1" + descriptionToken(offer.id, "tfs");
}

std::string catalogueContentAddress(const Offer& offer) {
  return "http://" + std::string(kTfsDescHost) + "/tfscom/TB1" +
         descriptionToken(offer.id, "catalog");
}

// Design B is served as UTF-8; A2020Utf8 keeps its UTF-8 bytes, and the other A designs are
// converted to GBK to match their meta charset.
PageBytes renderDesignPage(const Offer& offer, PageDesign design) {
  if (design == PageDesign::B) return {renderDesignB(offer), "text/html; charset=utf-8"};
  const std::string text = renderDesignA(offer, design);
  // The re-saved page keeps UTF-8 bytes under its gbk meta; the server says what they are.
  if (design == PageDesign::A2020Utf8) return {text, "text/html; charset=utf-8"};
  return {utf8ToGbk(text), "text/html; charset=gbk"};
}

PageBytes renderDescriptionAnswer(const Offer& offer, DescriptionForm form) {
  switch (form) {
    case DescriptionForm::DescGbk:
      // DescGbk wraps the details in a single-quoted JS string; both offer_details forms wrap them
      // as JSON with '<' left raw and differ only in encoding and content type.
      return {utf8ToGbk("var desc=" + jsSingleQuoted(offer.details) + ";"),
              "application/x-javascript"};
    case DescriptionForm::OfferDetailsGbk:
      return {utf8ToGbk("var offer_details={\"content\":" + jsonString(offer.details, false, 1, true) + "};"),
              "application/x-javascript"};
    case DescriptionForm::OfferDetailsUtf8:
      break;
  }
  return {"var offer_details={\"content\":" + jsonString(offer.details, false, 1, true) + "};",
          "application/javascript; charset=utf-8"};
}

std::string loginAddress(std::string_view pageAddress) {
  // The return address as one query value: everything but letters, digits and "-._~" encoded.
  std::string done;
  for (char c : pageAddress) {
    const auto u = static_cast<unsigned char>(c);
    // isalnum on an unsigned char follows the C locale here, so only ASCII letters and digits
    // stay; every UTF-8 byte is encoded, and '/' becomes %2F.
    if (std::isalnum(u) || c == '-' || c == '.' || c == '_' || c == '~') {
      done += c;
    } else {
      // buf holds '%', two hex digits and the terminator.
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", u);
      done += buf;
    }
  }
  return "http://" + std::string(kLoginHost) + "/member/signin.htm?Done=" + done;
}

std::string renderVerificationPage(std::string_view pageAddress) {
  // The page address appears only inside one script URL, encoded by percentEncodeBytes.
  const std::string encoded = percentEncodeBytes(pageAddress);
  std::string out;
  // Every line ends with CRLF.
  auto line = [&out](const std::string& text) { out += text + "\r\n"; };
  line("<!DOCTYPE html>");
  line("<html>");
  line("<head>");
  line("<meta charset=\"utf-8\">");
  line("<title>Captcha Interception</title>");
  line("<script src=\"https://g.alicdn.com/sd/punish/sufei-punish/0.1.60/punishpage.min.js\"></"
       "script>");
  line("<script src=\"https://g.alicdn.com/AWSC/nc/1.80/nc.js?href=" + encoded + "\"></script>");
  line("</head>");
  line("<body>");
  line("<punish-component></punish-component>");
  line("<div id=\"baxia-punish\" class=\"baxia-punish captcha pc\">");
  line("  <div class=\"captcha-tips\"><div class=\"warnning-text\">Sorry, we have detected unusual "
       "traffic from your network.</div></div>");
  line("  <div id=\"nocaptcha\"><div id=\"nc_1_wrapper\"><span class=\"nc-lang-cnt\" "
       "data-nc-lang=\"SLIDE\">Please slide to verify</span></div></div>");
  line("  <a href=\"https://" + std::string(kOfferDetailHost) +
       "/offer/page/detail.htm/_____tmd_____/page/feedback?x5secdata=xs1&language=en\">Feedback</"
       "a>");
  line("</div>");
  line("<script>");
  line("window._config_ = {");
  line("\t\"action\": \"captcha\",");
  line("\t\"HOST\": \"detail.1688.com:443\",");
  line("\t\"PATH\": \"/offer/page/detail.htm\",");
  line("\t\"FORMACTIOIN\": \"/offer/page/detail.htm/_____tmd_____/verify/\",");
  line("\t\"SECDATA\": \"xs1\",");
  line("\t\"NCTOKENSTR\": \"nc1\"");
  line("};");
  line("</script>");
  line("</body>");
  line("</html>");
  return out;
}

std::string renderLoginPage(std::string_view returnAddress) {
  std::string out = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>阿里巴巴1688 - "
                    "登录</title></head><body>\n";
  // The return address is HTML-escaped because it sits in a double-quoted attribute.
  out += "<div id=\"login\"><h3>账户登录</h3><form action=\"/member/signin.htm\" method=\"post\">"
         "<input type=\"hidden\" name=\"Done\" value=\"" +
         htmlEscape(returnAddress) +
         "\"/><input name=\"loginId\"/><input name=\"password\" type=\"password\"/>"
         "<button>登录</button></form></div>\n</body></html>\n";
  return out;
}

std::string renderRemovedOfferPage(std::string_view offerId) {
  std::string out = "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"gbk\"/>\n"
                    "<title>阿里巴巴1688.com</title>\n<link rel=\"canonical\" href=\"https://" +
                    std::string(kOfferDetailHost) + "/offer/" + std::string(offerId) +
                    ".html\"/>\n</head>\n<body>\n";
  out += "<div class=\"mod-detail-offline\"><h3 class=\"mod-detail-offline-title\">商品已下架</h3>"
         "<p>该商品已经下架，您可以看看这家公司的其他商品。</p></div>\n</body>\n</html>\n";
  return out;
}

std::string renderMissingOfferPage() {
  return "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"gbk\"/>\n<title>404</title>\n</head>\n"
         "<body>\n<div id=\"content\"><p>您要访问的页面不存在</p></div>\n</body>\n</html>\n";
}

std::string featureName(std::string_view fid) {
  // Unknown ids get a generic name built from the id, so every fid prints something.
  if (fid == "1398") return "材质";
  if (fid == "2176") return "品牌";
  if (fid == "100000691") return "上市年份季节";
  if (fid == "346") return "厚薄";
  return "属性" + std::string(fid);
}

std::string plainText(std::string_view text) {
  static constexpr std::pair<std::string_view, std::string_view> kEntities[] = {
      {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"},
  };
  std::string out;
  // One pass over five named entities: "&amp;lt;" gives "&lt;", not "<", and any other '&' is
  // copied.
  for (size_t i = 0; i < text.size();) {
    bool replaced = false;
    if (text[i] == '&') {
      for (const auto& [entity, character] : kEntities) {
        if (text.substr(i, entity.size()) == entity) {
          out += character;
          i += entity.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

std::string htmlEscape(std::string_view text) {
  std::string out;
  // Byte-wise, so UTF-8 passes untouched; '\'' becomes &#39;, which lets the output sit inside
  // single-quoted attributes such as data-unit-config.
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace tessavo::sandbox
