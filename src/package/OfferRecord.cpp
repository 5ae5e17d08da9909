/*
 * Turns an Open API offer answer into an OfferRecord. For package type 4 it builds object texts
 * for features, the price ladder, SKUs and SKU pictures, with every quote doubled so the texts can
 * sit inside a quoted cell. For any other type it reads only the item's SKU list and retail price.
 * Repeated elements are read by taking the first one and then deleting it, so the document is
 * consumed as it is read, and each loop stops if a delete fails. Every price passes through one
 * PriceRule, which applies the user's rules and collects texts that are not numbers.
 */
#include "package/OfferRecord.h"

#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

#include "openapi/XmlDocument.h"
#include "package/PriceTitleRules.h"
#include "text/Text.h"

namespace tessavo {

namespace {

// Paths below toReturn.
class OfferPaths {
 public:
  explicit OfferPaths(const XmlDocument& doc) : doc_(doc) {}
  // Prefixes kOfferReturnPath, so value("subject") reads the subject below the offer's return
  // element.
  std::string path(std::string_view rest) const {
    std::string p(kOfferReturnPath);
    p += '/';
    p += rest;
    return p;
  }
  std::string value(std::string_view rest) const { return doc_.GetValue(path(rest)); }
  int childCount(std::string_view rest) const { return doc_.GetChildCount(path(rest)); }

 private:
  const XmlDocument& doc_;
};

// Joins the pieces into one text (one allocation, and no chain of temporaries).
std::string concat(std::initializer_list<std::string_view> pieces) {
  size_t size = 0;
  for (std::string_view p : pieces) size += p.size();
  std::string out;
  out.reserve(size);
  for (std::string_view p : pieces) out.append(p);
  return out;
}

// A text from the answer placed inside the quoted objects: its quotes doubled like the objects'
// own, so it cannot close the cell.
std::string q(std::string_view text) { return replaceAll(text, "\"", "\"\""); }

// Order matters: "&amp;" becomes a space first, then any leftover "amp;" is dropped, so "A&amp;B"
// gives "A B".
std::string cleanTitle(std::string title) {
  static constexpr std::pair<std::string_view, std::string_view> kReplacements[] = {
      {"&amp;", " "}, {"amp;", ""}, {"&apos;", "'"}, {"*", " "},
      {"|", " "},     {"<", " "},   {">", " "},      {"?", " "},
  };
  for (const auto& [from, to] : kReplacements) title = replaceAll(title, from, to);
  return title;
}

// The price rule for one offer: each price read goes through it, and the texts that are no
// number are kept for the run's log line.
class PriceRule {
 public:
  PriceRule(const PackageRules& rules, std::vector<std::string>* unread)
      : rules_(rules), unread_(unread) {}

  std::string operator()(const std::string& price) const {
    // Rules off: not even the spaces around a price are touched.
    if (!rules_.pricesOn()) return price;
    std::string out;
    const std::string trimmed = TrimSpaces(price);
    if (applyPriceRule(trimmed, rules_, out) != PriceRuleResult::kNotANumber) {
      // An empty or all-space price passes the rule but is returned exactly as it came, spaces
      // included; any other price that parses is returned as the rule's output.
      return trimmed.empty() ? price : out;
    }
    // Each unreadable text is recorded once, found by a linear scan of the list; with a null list
    // nothing is recorded.
    if (unread_ != nullptr) {
      bool seen = false;
      for (const std::string& p : *unread_) seen = seen || p == price;
      if (!seen) unread_->push_back(price);
    }
    return price;
  }

 private:
  const PackageRules& rules_;
  std::vector<std::string>* unread_;
};

// Used only for SKU prices, which are written unquoted and so need a number even when the answer
// has none.
std::string priceOrZero(std::string price) { return price.empty() ? std::string("0.0000") : price; }

// The start of a price-ladder step: "1-9" gives "1", "≥10" gives "10".
std::string rangeStart(std::string_view range) {
  // A dash at position 0 is not taken as a range, so "-5" falls through to the "≥" search; with
  // neither marker the start is empty.
  const size_t dash = range.find('-');
  if (dash != std::string_view::npos && dash > 0) return std::string(range.substr(0, dash));
  static constexpr std::string_view kAtLeast = "≥";
  const size_t at = range.rfind(kAtLeast);
  if (at == std::string_view::npos) return {};
  // The marker's full byte size is skipped, so "≥10" gives "10" however many bytes the marker
  // takes.
  return std::string(range.substr(at + kAtLeast.size()));
}

void readFeaturesAndPrices(XmlDocument& doc, const OfferPaths& t, const PriceRule& price,
                           OfferRecord& r) {
  std::string features;
  // Each feature becomes a doubled-quote "fid":"value" pair with a trailing comma; the break
  // prevents an endless loop when the first child cannot be removed.
  while (t.childCount("productFeatureList") > 0) {
    features += concat({"\"\"", q(t.value("productFeatureList/fid")), "\"\":\"\"",
                        q(t.value("productFeatureList/value")), "\"\","});
    if (!doc.DeleteNode(t.path("productFeatureList"))) break;
  }
  std::string ladder;
  while (t.childCount("priceRanges") > 0) {
    const std::string start = rangeStart(t.value("priceRanges/range"));
    // One ladder step per range: range "1-9" at price 2.50, with the rules off, gives "1,,2.50;".
    ladder += concat({start, ",,", price(t.value("priceRanges/price")), ";"});
    if (!doc.DeleteNode(t.path("priceRanges"))) break;
  }
  r.priceRanges = ladder;

  const std::string unit = t.value("unit");
  r.retailPrice = price(t.value("retailPrice/amount"));
  // The ladder, unit and retail price are appended after the features under fixed keys; the ladder
  // is quoted again because it is nested as a text value.
  r.productFeatureList =
      concat({"{", features, "\"\"4341\"\":\"\"", q(ladder), "\"\",\"\"1459\"\":\"\"", q(unit),
              "\"\",\"\"8021\"\":\"\"", q(r.retailPrice), "\"\"}"});
}

std::string skuTail(const std::string& specId, const std::string& price, const std::string& retail,
                    const std::string& canBook, const std::string& sale) {
  // Price, retail price, stock and sales are written without quotes around their values, unlike
  // the spec id.
  return concat({"},\"\"specId\"\":\"\"", q(specId), "\"\",\"\"price\"\":", q(price),
                 ",\"\"retailPrice\"\":", q(retail), ",\"\"amountOnSale\"\":", q(canBook),
                 ",\"\"saleCount\"\":", q(sale), "},"});
}

void readSkuArray(XmlDocument& doc, const OfferPaths& t, const PriceRule& priceRule,
                  OfferRecord& r) {
  std::string skus;
  while (t.childCount("skuArray") > 0) {
    // Two-level SKUs: one entry per child, each carrying the first-level pair.
    while (t.childCount("skuArray/children") > 0) {
      const std::string fid1 = t.value("skuArray/fid");
      const std::string value1 = t.value("skuArray/value");
      const std::string fid2 = t.value("skuArray/children/fid");
      const std::string value2 = t.value("skuArray/children/value");
      const std::string specId = t.value("skuArray/children/specId");
      const std::string price = priceOrZero(priceRule(t.value("skuArray/children/price")));
      const std::string retail = priceOrZero(priceRule(t.value("skuArray/children/retailPrice")));
      const std::string canBook = t.value("skuArray/children/canBookCount");
      const std::string sale = t.value("skuArray/children/saleCount");
      skus += concat({"{\"\"specAttributes\"\":{\"\"", q(fid1), "\"\":\"\"", q(value1), "\"\",\"\"",
                      q(fid2), "\"\":\"\"", q(value2), "\"\"",
                      skuTail(specId, price, retail, canBook, sale)});
      if (!doc.DeleteNode(t.path("skuArray/children"))) break;
    }
    // One-level SKU.
    while (!t.value("skuArray/saleCount").empty()) {
      const std::string fid = t.value("skuArray/fid");
      const std::string value = t.value("skuArray/value");
      const std::string specId = t.value("skuArray/specId");
      const std::string price = priceOrZero(priceRule(t.value("skuArray/price")));
      const std::string retail = priceOrZero(priceRule(t.value("skuArray/retailPrice")));
      const std::string canBook = t.value("skuArray/canBookCount");
      const std::string sale = t.value("skuArray/saleCount");
      skus += concat({"{\"\"specAttributes\"\":{\"\"", q(fid), "\"\":\"\"", q(value), "\"\"",
                      skuTail(specId, price, retail, canBook, sale)});
      if (!doc.DeleteNode(t.path("skuArray/saleCount"))) break;
    }
    if (!doc.DeleteNode(t.path("skuArray"))) break;
  }
  // An offer without SKUs yields "[]"; otherwise every entry keeps its trailing comma.
  r.skuArray = concat({"[", skus, "]"});
}

void readSkuPictures(XmlDocument& doc, const OfferPaths& t, OfferRecord& r) {
  // The loop asks for the element by name while the values are read by position.
  std::string pictures;
  std::vector<std::string> names;
  // The key is the name of the first element inside the first skuPics child, and the address is
  // that element's value.
  while (t.childCount("skuPics/3216") > 0) {
    doc.GetChildNames(t.path("skuPics/@1"), names);
    const std::string key = names.empty() ? std::string() : names.front();
    const std::string url = t.value("skuPics/@1/@1");
    pictures += concat({"{\"\"", q(key), "\"\":\"\"", q(url), "\"\"},"});
    if (!doc.DeleteNode(t.path("skuPics/3216"))) break;
  }
  // The entries are wrapped under the fixed key "3216"; with no pictures the array is empty.
  r.skuPics = concat({"{\"\"3216\"\":[", pictures, "]}"});
}

void readTaobaoSkus(const XmlDocument& doc, const OfferPaths& t, const PriceRule& price,
                    OfferRecord& r) {
  // An absolute path, not below the offer's return element, so it is read through `doc` instead of
  // `t`.
  static constexpr std::string_view kSkus = "item_get_response/item/skus";
  const int n = doc.GetChildCount(kSkus);
  // Read from the last SKU to the first, each trimmed and put in front. The text always ends in
  // ";", so each trim only ever takes spaces from the front of the SKU just added: the pieces
  // are trimmed one by one and joined once, which keeps a long SKU list linear.
  std::vector<std::string> pieces(static_cast<size_t>(n));
  for (int i = 1; i <= n; ++i) {
    const int j = n + 1 - i;
    const std::string sku = concat({kSkus, "/@", std::to_string(j)});
    pieces[static_cast<size_t>(j - 1)] = TrimSpaces(
        concat({price(doc.GetValue(sku + "/price")), ":", doc.GetValue(sku + "/quantity"), ":",
                doc.GetValue(sku + "/outer_id"), ":", doc.GetValue(sku + "/properties"), ";"}));
  }
  std::string k;
  for (const auto& piece : pieces) k += piece;
  // The extra ";" makes the text end in ";;": with the rules off, two SKUs give
  // "10:5:A:p;12:3:B:q;;", and no SKU gives ";".
  r.skuProps = k + ";";
  r.retailPrice = price(t.value("retailPrice/amount"));
}

}  // namespace

OfferRecord ReadOfferRecord(XmlDocument& document, int packageType, const std::string& offerId,
                            const PackageRules& rules, std::vector<std::string>* unreadPrices) {
  OfferRecord r;
  const OfferPaths t(document);
  const PriceRule price(rules, unreadPrices);
  r.offerId = offerId;
  r.subject = cleanTitle(t.value("subject"));
  r.amount = t.value("amount");
  r.productUnitWeight = t.value("productUnitWeight");
  // Any type other than 4 stops after the SKU list and retail price, leaving the type-4 fields
  // empty.
  if (packageType != 4) {
    readTaobaoSkus(document, t, price, r);
    return r;
  }
  // Reading the features sets retailPrice first, because productFeatureList embeds it.
  readFeaturesAndPrices(document, t, price, r);
  readSkuArray(document, t, price, r);
  readSkuPictures(document, t, r);
  r.amountOnSale = t.value("amountOnSale");
  r.postCategryId = t.value("postCategryId");
  r.sendGoodsId = t.value("sendGoodsId");
  r.freightTemplateId = t.value("freightTemplateId");
  r.termOfferProcess = t.value("termOfferProcess");
  const bool skuTrade = t.value("isSkuTradeSupported") == "true";
  // Only the exact text "true" gives "1"; anything else, an empty value included, gives "0".
  r.isSkuTradeSupported.assign(1, skuTrade ? '1' : '0');
  return r;
}

}  // namespace tessavo
