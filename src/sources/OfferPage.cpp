/*
 * Reads a product offer page into an offer record. readOfferPage decodes the bytes, finds design
 * A's assigned iDetailData block or, only when that is absent, design B's window.context value,
 * and passes its offset to readDesignA or readDesignB. Each reader gathers what the page says into
 * a PageOffer from the data block, the markup and deep fallbacks, then fillOffer turns it into
 * OfferData: SKUs in property-value order, stock, price ladder and pictures. Pages without a data
 * block are classed by text markers, and readOfferDescription separately pulls the description
 * HTML from a description resource.
 */
#include "sources/OfferPage.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <vector>

#include "sources/ObjectLiteral.h"
#include "sources/PageText.h"
#include "sources/VerificationMarkers.h"
#include "text/Text.h"

namespace tessavo {
namespace {

using nlohmann::json;

// The gallery of design A lists the offer's own pictures first, then the SKU pictures; the
// design shows at most this many of its own.
constexpr std::size_t kOwnPictures = 5;
// Value name joiner of SKU combination keys, as both designs write it.
constexpr std::string_view kJoin = "&gt;";

// ---- JSON helpers ----

const json* at(const json* node, std::initializer_list<std::string_view> path) {
  // Walks the path one member at a time and stops with null as soon as a step meets null, a
  // non-object or a missing member. Callers can therefore pass the null result of one at() into
  // another. An empty path returns the node unchanged.
  for (std::string_view step : path) {
    if (node == nullptr || !node->is_object()) return nullptr;
    const auto it = node->find(std::string(step));
    if (it == node->end()) return nullptr;
    node = &*it;
  }
  return node;
}

// The shallowest member of each wanted name anywhere in a tree, found in one walk: the fallback
// when a design moves a field from where it is looked for first.
class KeyIndex {
 public:
  // Seeds one empty Hit per wanted name before the walk, so walk records only those names. A
  // wanted name that never occurs keeps a null node and looks the same to callers as a name never
  // asked for.
  KeyIndex(const json& root, std::initializer_list<std::string_view> names) {
    for (std::string_view n : names) found_.emplace(std::string(n), Hit{});
    walk(root, 0);
  }
  const json* operator()(const std::string& name) const {
    const auto it = found_.find(name);
    return it == found_.end() ? nullptr : it->second.node;
  }

 private:
  struct Hit {
    const json* node = nullptr;
    int depth = 0;
  };
  // Depth-first walk in which a hit is replaced only by a strictly shallower one, so among equal
  // depths the first member met in iteration order stays. Arrays count as a level: in
  // {"a":[{"offerId":1}]}, "a" is recorded at depth 0 and offerId at depth 2. Null members are
  // never recorded, and the cap of 40 ends recursion on deeply nested trees.
  void walk(const json& node, int depth) {
    if (depth > 40) return;
    if (node.is_object()) {
      for (auto it = node.begin(); it != node.end(); ++it) {
        if (!it->is_null()) {
          const auto hit = found_.find(it.key());
          if (hit != found_.end() && (hit->second.node == nullptr || hit->second.depth > depth)) {
            hit->second = {&*it, depth};
          }
        }
        if (it->is_structured()) walk(*it, depth + 1);
      }
    } else if (node.is_array()) {
      for (const json& child : node) {
        if (child.is_structured()) walk(child, depth + 1);
      }
    }
  }
  // Holds pointers into the tree given to the constructor, so the index must not be used after
  // that tree is gone or changed.
  std::map<std::string, Hit, std::less<>> found_;
};

// A null node, as at() returns for any missing path, reads as an empty string.
std::string text(const json* node) { return node == nullptr ? std::string() : scalarText(*node); }

// The first of the candidates that holds a non-empty scalar.
std::string firstText(std::initializer_list<const json*> candidates) {
  // Candidates are tried in the order written, which is their priority. Trimming makes a
  // whitespace-only value count as empty, so the next candidate is tried.
  for (const json* c : candidates) {
    std::string t = TrimSpaces(text(c));
    if (!t.empty()) return t;
  }
  return {};
}

// Needs the exact type and a non-empty value, so an empty array or object at a preferred path
// gives way to the next candidate instead of hiding it.
const json* firstOf(std::initializer_list<const json*> candidates, json::value_t type) {
  for (const json* c : candidates) {
    if (c != nullptr && c->type() == type && !c->empty()) return c;
  }
  return nullptr;
}

// Reads an object literal from the start of the text and discards the error message; a text that
// does not parse gives false.
bool parseJsonText(std::string_view value, json& out) {
  std::string error;
  return readObjectLiteral(value, 0, out, error);
}

// A decimal as written ("59.00") compared by value; a text that is not a number sorts last.
double priceValue(const std::string& price) {
  // Empty or non-numeric text gets the sentinel 1e300 so it never wins a minimum. strtod reads
  // only the leading number: "59.00元" gives 59, while "¥5" stops at once and gives 1e300.
  if (price.empty()) return 1e300;
  char* end = nullptr;
  const double v = std::strtod(price.c_str(), &end);
  return end == price.c_str() ? 1e300 : v;
}

std::string beforeDash(const std::string& range) {
  // "12.50-30.00" gives "12.50"; a text without a dash is kept whole, trimmed.
  const std::size_t dash = range.find('-');
  return TrimSpaces(dash == std::string::npos ? range : range.substr(0, dash));
}

// ---- what a page says, before it becomes an offer.get record ----

struct PropValue {
  std::string raw;    // the name as the page writes it (entities kept, as in combination keys)
  std::string name;   // the name as plain text
  std::string image;  // the property picture, original size; "" when none
};

struct Prop {
  std::string fid;  // numeric id, or the property's name where the design has none
  std::vector<PropValue> values;
};

// The record both designs fill before fillOffer; entries point into the parsed JSON owned by the
// reader, so fillOffer must run while that JSON is alive.
struct PageOffer {
  std::string offerId, title, unit, moq, stock, priceText, retailPrice, categoryId, unitWeight;
  bool ladder = false;
  std::vector<std::pair<std::string, std::string>> ladderSteps;  // start quantity, price
  std::vector<Prop> props;
  // Parallel to entryKeys: readEntries pushes both together, so index e of one belongs to index e
  // of the other.
  std::vector<const json*> entries;    // SKU entries as found
  std::vector<std::string> entryKeys;  // their combination keys
  std::vector<std::string> images;
  std::vector<OfferFeature> attributes;
  std::string descriptionUrl;
};

// The order of properties and of their values is kept, and fillOffer orders the SKUs by it. A
// property without a value array, or with no values, is dropped, so the level numbers used by
// matchKey count only the kept properties.
std::vector<Prop> readProps(const json* skuProps) {
  std::vector<Prop> props;
  if (skuProps == nullptr || !skuProps->is_array()) return props;
  for (const json& p : *skuProps) {
    if (!p.is_object()) continue;
    Prop prop;
    const std::string name = decodeHtmlEntities(text(at(&p, {"prop"})));
    prop.fid = text(at(&p, {"fid"}));
    // Without a fid the decoded property name serves as the id.
    if (prop.fid.empty()) prop.fid = name;
    const json* values = at(&p, {"value"});
    if (values == nullptr || !values->is_array()) continue;
    for (const json& v : *values) {
      PropValue value;
      // A value is either an object with a name member or a bare scalar; a value with an empty
      // name is still kept.
      value.raw = v.is_object() ? text(at(&v, {"name"})) : scalarText(v);
      value.name = decodeHtmlEntities(value.raw);
      const std::string image = v.is_object() ? text(at(&v, {"imageUrl"})) : std::string();
      if (!image.empty()) value.image = originalPictureAddress(image);
      prop.values.push_back(std::move(value));
    }
    if (!prop.values.empty()) props.push_back(std::move(prop));
  }
  return props;
}

// Combination entries keyed by "value&gt;value": an object keyed so, or a list whose entries say
// their key in specAttrs.
void readEntries(const json* map, PageOffer& page) {
  // Entries that are not objects are skipped, and so are list entries whose specAttrs is empty. A
  // map of any other type adds nothing.
  if (map == nullptr) return;
  if (map->is_object()) {
    for (auto it = map->begin(); it != map->end(); ++it) {
      if (!it->is_object()) continue;
      page.entryKeys.push_back(it.key());
      page.entries.push_back(&it.value());
    }
  } else if (map->is_array()) {
    for (const json& e : *map) {
      if (!e.is_object()) continue;
      const std::string key = text(at(&e, {"specAttrs"}));
      if (key.empty()) continue;
      page.entryKeys.push_back(key);
      page.entries.push_back(&e);
    }
  }
}

// The forms in which a value name may stand inside a key.
std::vector<std::string> keyForms(const PropValue& v) {
  // The raw form is tried first. Raw "5 &amp; 6" with name "5 & 6" gives {"5 &amp; 6", "5 & 6"},
  // with the plain name not repeated. Raw "A&gt;B" with name "A>B" gives {"A&gt;B", "A>B"}, since
  // re-encoding the name equals the raw form.
  std::vector<std::string> forms{v.raw};
  const std::string encoded = replaceAll(v.name, ">", "&gt;");
  if (encoded != v.raw) forms.push_back(encoded);
  if (v.name != v.raw && v.name != encoded) forms.push_back(v.name);
  return forms;
}

// Splits a combination key by matching the known value names of each property in turn (a value
// name may itself hold the joiner). Fills `indices`; false when the key fits no combination.
// `budget` bounds the trials, so names built to make the matching backtrack cannot hold a worker.
bool matchKey(std::string_view key, const std::vector<Prop>& props, std::size_t level,
              std::vector<std::size_t>& indices, int& budget) {
  // A match counts only when every level has matched and the key is used up. Props [S,M] and
  // [Red,Blue] with key "M&gt;Red" give indices {1,0}.
  if (level == props.size()) return key.empty();
  const bool last = level + 1 == props.size();
  for (std::size_t i = 0; i < props[level].values.size(); ++i) {
    for (const std::string& form : keyForms(props[level].values[i])) {
      // Each form tried costs one unit. Once the budget is spent, every pending level also returns
      // false, so the whole key fails.
      if (--budget < 0) return false;
      if (key.substr(0, form.size()) != form) continue;
      std::string_view rest = key.substr(form.size());
      if (!last) {
        // Only levels before the last need the joiner after the value; the last value must end the
        // key exactly, which the base case checks.
        if (rest.substr(0, kJoin.size()) != kJoin) continue;
        rest.remove_prefix(kJoin.size());
      }
      indices.push_back(i);
      if (matchKey(rest, props, level + 1, indices, budget)) return true;
      // Undoing the push on failure leaves indices as it was before this level, whatever way the
      // search ends.
      indices.pop_back();
    }
  }
  return false;
}

OfferSku skuFrom(const std::string& fid, const std::string& value, const json& entry) {
  OfferSku sku;
  sku.fid = fid;
  sku.value = value;
  sku.specId = text(at(&entry, {"specId"}));
  // The price falls back to discountPrice when the entry has no usable price.
  sku.price = firstText({at(&entry, {"price"}), at(&entry, {"discountPrice"})});
  sku.retailPrice = text(at(&entry, {"retailPrice"}));
  sku.canBookCount = firstText({at(&entry, {"canBookCount"})});
  sku.saleCount = firstText({at(&entry, {"saleCount"})});
  // The record reads a one-level SKU only while its sale count is set, and places the stock
  // unquoted: a count the page leaves out is 0, not a hole in the row.
  if (sku.canBookCount.empty()) sku.canBookCount = "0";
  if (sku.saleCount.empty()) sku.saleCount = "0";
  return sku;
}

// Copies the page fields, then builds the SKU tree, stock, price ranges and the trade flag. Every
// output depends on props and entries having been read first.
void fillOffer(PageOffer& page, OfferData& o) {
  o.offerId = page.offerId;
  o.subject = page.title;
  o.unit = page.unit;
  o.postCategryId = page.categoryId;
  o.productUnitWeight = page.unitWeight;
  o.retailPrice = page.retailPrice;
  o.imageList = page.images;
  o.productFeatureList = page.attributes;

  // SKUs in the order of the properties and their values, whatever order the keys come in.
  std::map<std::vector<std::size_t>, const json*> combos;
  if (!page.props.empty()) {
    for (std::size_t e = 0; e < page.entries.size(); ++e) {
      std::vector<std::size_t> indices;
      // Each key gets a fresh budget, so one key that backtracks heavily cannot starve the others.
      // A key that fits no combination is dropped without notice.
      int budget = 4096;
      if (matchKey(page.entryKeys[e], page.props, 0, indices, budget)) {
        combos.emplace(indices, page.entries[e]);
      }
    }
  }
  long long stockSum = 0;
  double minPrice = 1e300;
  std::string minPriceText;
  auto note = [&](const OfferSku& sku) {
    stockSum += readInteger(sku.canBookCount);
    // The strict comparison keeps the first of equal prices. An SKU whose price is unparsable
    // scores 1e300 and never sets minPriceText.
    if (priceValue(sku.price) < minPrice) {
      minPrice = priceValue(sku.price);
      minPriceText = sku.price;
    }
  };
  if (page.props.size() == 1) {
    // With one property the SKUs are flat, one per value that has an entry; values without an
    // entry are skipped.
    const Prop& p = page.props[0];
    for (std::size_t i = 0; i < p.values.size(); ++i) {
      const auto it = combos.find({i});
      if (it == combos.end()) continue;
      o.skuArray.push_back(skuFrom(p.fid, p.values[i].name, *it->second));
      note(o.skuArray.back());
    }
  } else if (page.props.size() > 1) {
    const Prop& first = page.props[0];
    for (std::size_t i = 0; i < first.values.size(); ++i) {
      OfferSku parent;
      parent.fid = first.fid;
      parent.value = first.values[i].name;
      // The combinations under this value, in the order of the further properties' values.
      for (auto it = combos.lower_bound({i}); it != combos.end() && it->first[0] == i; ++it) {
        std::string value;
        for (std::size_t level = 1; level < it->first.size(); ++level) {
          // Deeper values are joined with spaces under the second property's fid. Props
          // Color[Red,Blue], Size[S,M], Fit[Slim] and key "Red&gt;S&gt;Slim" give the child "S
          // Slim" under parent Red.
          if (!value.empty()) value += ' ';
          value += page.props[level].values[it->first[level]].name;
        }
        parent.children.push_back(skuFrom(page.props[1].fid, value, *it->second));
        note(parent.children.back());
      }
      // A value of the first property that has no combination adds no parent.
      if (!parent.children.empty()) o.skuArray.push_back(std::move(parent));
    }
  }
  if (!page.props.empty()) {
    // Only the first property's values carry SKU pictures into skuPics, and values without a
    // picture are left out.
    for (const PropValue& v : page.props[0].values) {
      if (!v.image.empty()) o.skuPics.push_back({v.name, v.image});
    }
  }

  // Stock: the page's total, else the sum over the SKUs.
  std::string stock = page.stock;
  // The sum is used only when the page gives no total and SKUs exist; otherwise the stock stays as
  // the page wrote it, possibly empty.
  if (stock.empty() && !o.skuArray.empty()) stock = std::to_string(stockSum);
  o.amount = stock;
  o.amountOnSale = stock;

  // The price ladder as offer.get writes it: "2-9", "10-49", "≥50" from the start quantities.
  if (page.ladder) {
    // Starts 2, 10 and 50 with prices 59, 55 and 50 give "2-9", "10-49" and "≥50". When the next
    // start minus one is not above this start, as with starts 2 and 3, the range is just "2".
    for (std::size_t i = 0; i < page.ladderSteps.size(); ++i) {
      const std::string& start = page.ladderSteps[i].first;
      std::string range;
      if (i + 1 < page.ladderSteps.size()) {
        const long long next = readInteger(page.ladderSteps[i + 1].first);
        const long long end = next - 1;
        range = end > readInteger(start) ? start + "-" + std::to_string(end) : start;
      } else {
        range = "≥" + start;
      }
      o.priceRanges.push_back({range, page.ladderSteps[i].second});
    }
  }
  if (o.priceRanges.empty() && minPriceText.empty()) {
    // An offer without SKU prices and without a ladder: its one price from the minimum
    // order up, so the row still carries a price.
    const std::string price = beforeDash(page.priceText);
    // Example: priceText "12.50-30.00" with an empty minimum order gives the range "≥1" at
    // "12.50".
    if (!price.empty()) o.priceRanges.push_back({"≥" + (page.moq.empty() ? "1" : page.moq), price});
  }
  // Written as text, "true" only when at least one SKU was built.
  o.isSkuTradeSupported = o.skuArray.empty() ? "false" : "true";
}

// ---- locating the data blocks ----

// The offset of the value assigned to `name` ("name = {"), skipping other uses of the name
// (name.member, name == …); npos when there is none.
std::size_t assignedObject(std::string_view page, std::string_view name) {
  // Returns the offset of the opening brace. "iDetailData.sku" is skipped because no '=' follows,
  // "iDetailData == x" because of the second '=', and an assignment of anything but an object lets
  // the search go on to the next occurrence.
  std::size_t from = 0;
  while (true) {
    const std::size_t at = page.find(name, from);
    if (at == std::string_view::npos) return at;
    from = at + name.size();
    std::size_t i = from;
    while (i < page.size() &&
           (page[i] == ' ' || page[i] == '\t' || page[i] == '\n' || page[i] == '\r'))
      ++i;
    if (i >= page.size() || page[i] != '=' || (i + 1 < page.size() && page[i + 1] == '=')) continue;
    ++i;
    while (i < page.size() &&
           (page[i] == ' ' || page[i] == '\t' || page[i] == '\n' || page[i] == '\r'))
      ++i;
    if (i < page.size() && page[i] == '{') return i;
  }
}

// ---- design A ----

struct MarkupA {
  // Markup values of design A, each a fallback or companion to the iDetailData block.
  std::string title, ogTitle, titleConfigSubject, ogImage, ogPrice, tfsUrl, catalogUrl;
  std::string featureJson, purchasingConfig;
  std::vector<std::string> gallery;
  std::vector<OfferFeature> table;
};

// One pass over the tags. The first h1.d-title whose text has no "{{" template marker wins, while
// the og meta values and purchasingConfig keep the last occurrence. Feature cells pair up: a
// de-feature cell holds its name until the next de-value cell, and a de-value without a pending
// name is ignored.
void readMarkupA(std::string_view page, MarkupA& m) {
  std::string pendingName;
  bool havePending = false;
  forEachTag(page, [&](const HtmlTag& tag) {
    if (tag.name == "h1" && tag.hasClass("d-title") && m.title.empty()) {
      std::string t = htmlText(innerHtml(page, tag));
      if (t.find("{{") == std::string::npos) m.title = std::move(t);
    } else if (tag.name == "meta") {
      const std::string* property = tag.attribute("property");
      const std::string* content = tag.attribute("content");
      if (property != nullptr && content != nullptr) {
        if (*property == "og:title") m.ogTitle = collapseSpaces(*content);
        if (*property == "og:image") m.ogImage = *content;
        if (*property == "og:product:price") m.ogPrice = TrimSpaces(*content);
      }
    } else if (tag.name == "li" && tag.hasClass("tab-trigger")) {
      if (const std::string* imgs = tag.attribute("data-imgs")) {
        json pictures;
        if (parseJsonText(*imgs, pictures)) {
          std::string url = firstText({at(&pictures, {"original"}), at(&pictures, {"preview"})});
          if (!url.empty()) m.gallery.push_back(originalPictureAddress(url));
        }
      }
    } else if (tag.name == "td" && tag.hasClass("de-feature")) {
      pendingName = htmlText(innerHtml(page, tag));
      havePending = true;
    } else if (tag.name == "td" && tag.hasClass("de-value") && havePending) {
      // A pair whose name is empty is dropped but still clears the pending name.
      if (!pendingName.empty()) {
        std::string value = htmlText(innerHtml(page, tag));
        m.table.push_back({pendingName, pendingName, std::move(value)});
      }
      havePending = false;
    }
    if (const std::string* tfs = tag.attribute("data-tfs-url")) {
      // The first non-blank data-tfs-url on any tag is kept.
      if (m.tfsUrl.empty() && !TrimSpaces(*tfs).empty()) m.tfsUrl = *tfs;
    }
    if (const std::string* id = tag.attribute("id")) {
      const std::string* config = tag.attribute("data-mod-config");
      if (*id == "mod-detail-attributes") {
        if (const std::string* features = tag.attribute("data-feature-json"))
          m.featureJson = *features;
      } else if (*id == "mod-detail-description" && config != nullptr && m.catalogUrl.empty()) {
        json c;
        if (parseJsonText(*config, c)) {
          const json* catalog = at(&c, {"catalog"});
          if (catalog != nullptr && catalog->is_array() && !catalog->empty()) {
            // Only the first catalog entry's contentUrl is read, and only until a catalog address
            // has been found.
            m.catalogUrl = text(at(&(*catalog)[0], {"contentUrl"}));
          }
        }
      } else if (*id == "mod-detail-title" && config != nullptr) {
        json c;
        if (parseJsonText(*config, c)) m.titleConfigSubject = text(at(&c, {"subject"}));
      }
    }
    if (tag.hasClass("mod-detail-purchasing") || tag.hasClass("mod-detail-purchasing-single") ||
        tag.hasClass("mod-detail-purchasing-multiple")) {
      if (const std::string* config = tag.attribute("data-mod-config"))
        m.purchasingConfig = *config;
    }
    return true;
  });
}

// The array form takes name and value, or joins a "values" list with commas:
// {"name":"Material","values":["Cotton","Linen"]} gives "Cotton,Linen" with "Material" also as id.
// The object form makes each member key both id and name.
std::vector<OfferFeature> featuresFromJson(const json& features) {
  std::vector<OfferFeature> out;
  if (features.is_array()) {
    for (const json& f : features) {
      if (!f.is_object()) continue;
      const std::string name = decodeHtmlEntities(text(at(&f, {"name"})));
      std::string value = text(at(&f, {"value"}));
      if (value.empty()) {
        if (const json* values = at(&f, {"values"}); values != nullptr && values->is_array()) {
          for (const json& v : *values) {
            if (!value.empty()) value += ',';
            value += scalarText(v);
          }
        }
      }
      std::string fid = text(at(&f, {"fid"}));
      if (fid.empty()) fid = name;
      // An entry with neither fid nor name is left out.
      if (fid.empty()) continue;
      out.push_back({fid, name, decodeHtmlEntities(value)});
    }
  } else if (features.is_object()) {
    for (auto it = features.begin(); it != features.end(); ++it) {
      out.push_back({it.key(), it.key(), decodeHtmlEntities(scalarText(it.value()))});
    }
  }
  return out;
}

// A money text as it stands in an attribute ("¥99.00", "99.00元"): the number alone.
std::string moneyText(const std::string& value) {
  // Takes the first run of digits and dots: "¥99.00" and "99.00元" both give "99.00", and a text
  // without digits gives "".
  const std::size_t start = value.find_first_of("0123456789");
  if (start == std::string::npos) return {};
  std::size_t end = start;
  while (end < value.size() &&
         (std::isdigit(static_cast<unsigned char>(value[end])) || value[end] == '.'))
    ++end;
  return value.substr(start, end - start);
}

// Only a failure to parse iDetailData fails the read; r.problem then holds the reason. The config
// block is optional: when it is absent or not an object it stays an empty object, so lookups in it
// just come back empty.
bool readDesignA(std::string_view page, std::size_t dataAt, OfferPageResult& r) {
  json data;
  std::string error;
  if (!readObjectLiteral(page, dataAt, data, error)) {
    r.problem = "iDetailData: " + error;
    return false;
  }
  json config = json::object();
  const std::size_t configAt = assignedObject(page, "iDetailConfig");
  if (configAt != std::string_view::npos) {
    json c;
    if (readObjectLiteral(page, configAt, c, error) && c.is_object()) config = std::move(c);
  }
  MarkupA m;
  readMarkupA(page, m);

  const json* sku = at(&data, {"sku"});
  // When there is no sku object, the data block itself is searched for the SKU fields.
  if (sku == nullptr || !sku->is_object()) sku = &data;
  PageOffer p;
  p.offerId = text(at(&config, {"offerid"}));
  // The heading text comes first, then og:title, then the title module's subject.
  p.title = !m.title.empty()     ? m.title
            : !m.ogTitle.empty() ? decodeHtmlEntities(m.ogTitle)
                                 : collapseSpaces(decodeHtmlEntities(m.titleConfigSubject));
  p.unit = decodeHtmlEntities(text(at(&config, {"unit"})));
  p.moq = text(at(&config, {"beginAmount"}));
  p.categoryId = text(at(&config, {"catid"}));
  // Price text priority: the sku price, then the config refPrice, then the og price meta.
  p.priceText = firstText({at(sku, {"price"}), at(&config, {"refPrice"})});
  if (p.priceText.empty()) p.priceText = m.ogPrice;
  p.stock = text(at(sku, {"canBookCount"}));
  json purchasing;
  // The purchasing module fills only the stock and minimum order that the data blocks left empty.
  if (!m.purchasingConfig.empty() && parseJsonText(m.purchasingConfig, purchasing)) {
    if (p.stock.empty()) p.stock = text(at(&purchasing, {"max"}));
    if (p.moq.empty()) p.moq = text(at(&purchasing, {"min"}));
  }
  const std::string rangeSku = text(at(&config, {"isRangePriceSku"}));
  const json* range = at(sku, {"priceRange"});
  if (range != nullptr && range->is_array()) {
    for (const json& step : *range) {
      if (step.is_array() && step.size() >= 2) {
        p.ladderSteps.push_back({scalarText(step[0]), scalarText(step[1])});
      }
    }
  }
  // The ladder is dropped only when isRangePriceSku is literally "false"; a missing flag keeps it.
  p.ladder = !p.ladderSteps.empty() && rangeSku != "false";
  p.props = readProps(at(sku, {"skuProps"}));
  readEntries(at(sku, {"skuMap"}), p);

  // The gallery: the offer's own pictures come first, SKU pictures after them.
  for (std::size_t i = 0; i < m.gallery.size() && i < kOwnPictures; ++i)
    p.images.push_back(m.gallery[i]);
  // The og image is used only when the gallery gave nothing.
  if (p.images.empty() && !m.ogImage.empty()) p.images.push_back(originalPictureAddress(m.ogImage));

  if (!m.featureJson.empty()) {
    json features;
    if (parseJsonText(m.featureJson, features)) p.attributes = featuresFromJson(features);
  }
  // The feature JSON wins; the markup table is used only when the JSON is absent, unparsable or
  // yields no features.
  if (p.attributes.empty()) p.attributes = m.table;
  p.retailPrice = text(at(sku, {"retailPrice"}));
  if (p.retailPrice.empty()) {
    for (const OfferFeature& f : p.attributes) {
      // When more than one feature has this name, the last one wins.
      if (f.name == "建议零售价") p.retailPrice = moneyText(f.value);
    }
  }
  // Weight appears only in the cross-border block: offerWeightInf: {weight:"0.45", …}.
  const std::size_t weightAt = page.find("offerWeightInf");
  if (weightAt != std::string_view::npos) {
    const std::size_t brace = page.find('{', weightAt);
    json weight;
    // The brace must lie within 40 characters of the name, so a brace further on, belonging to
    // other code, is not read as the weight block.
    if (brace != std::string_view::npos && brace - weightAt < 40 &&
        readObjectLiteral(page, brace, weight, error)) {
      p.unitWeight = text(at(&weight, {"weight"}));
    }
  }
  // The data-tfs-url address is preferred over the catalog's contentUrl.
  p.descriptionUrl = !m.tfsUrl.empty() ? m.tfsUrl : m.catalogUrl;

  fillOffer(p, r.offer);
  r.descriptionUrl = p.descriptionUrl.empty() ? std::string() : absoluteAddress(p.descriptionUrl);
  r.design = OfferPageDesign::kA;
  r.kind = OfferPageKind::kOffer;
  return true;
}

// ---- design B ----

std::vector<std::string> pictureList(const json* list) {
  // Object items prefer fullPathImageURI, then originalImageURI, then imageURI; bare items are
  // taken as they are, and empty ones are skipped.
  std::vector<std::string> out;
  if (list == nullptr || !list->is_array()) return out;
  for (const json& item : *list) {
    std::string url = item.is_object()
                          ? firstText({at(&item, {"fullPathImageURI"}),
                                       at(&item, {"originalImageURI"}), at(&item, {"imageURI"})})
                          : scalarText(item);
    if (!url.empty()) out.push_back(originalPictureAddress(url));
  }
  return out;
}

// Steps of a ladder list: [{"beginAmount":2,"price":"59.00"}, …].
std::vector<std::pair<std::string, std::string>> ladderList(const json* list) {
  // The start quantity may be named beginAmount or startQuantity; a step missing its start or its
  // price is dropped.
  std::vector<std::pair<std::string, std::string>> out;
  if (list == nullptr || !list->is_array()) return out;
  for (const json& step : *list) {
    if (!step.is_object()) continue;
    const std::string begin = firstText({at(&step, {"beginAmount"}), at(&step, {"startQuantity"})});
    const std::string price = text(at(&step, {"price"}));
    if (!begin.empty() && !price.empty()) out.push_back({begin, price});
  }
  return out;
}

// Reads the context object, runs resolveReferences on the whole tree before any lookup, then fills
// each field from known paths first and the KeyIndex fallback last. It returns false only when the
// context value does not parse.
bool readDesignB(std::string_view page, std::size_t valueAt, OfferPageResult& r) {
  json context;
  std::string error;
  if (!readObjectLiteral(page, valueAt, context, error)) {
    r.problem = "window.context: " + error;
    return false;
  }
  resolveReferences(context);
  const json* root = &context;
  const json* data = at(root, {"result", "data"});
  const json* model = at(root, {"result", "global", "globalData", "model"});
  const json* dataJson = at(data, {"Root", "fields", "dataJson"});
  const json* offerDetail = at(model, {"offerDetail"});
  const KeyIndex deep(context, {"offerId",
                                "offerTitle",
                                "subject",
                                "offerUnit",
                                "beginNum",
                                "offerBeginAmount",
                                "canBookedAmount",
                                "leafCategoryId",
                                "offerMinPrice",
                                "priceDisplay",
                                "skuPriceType",
                                "priceDisplayType",
                                "offerPriceRanges",
                                "skuRangePrices",
                                "skuProps",
                                "skuInfoMap",
                                "skuMap",
                                "offerImgList",
                                "mainImage",
                                "featureAttributes",
                                "productFeatureList",
                                "detailUrl"});
  const json* tradeModel = at(model, {"tradeModel"});

  // An offer the page still describes but no longer sells.
  const std::string status = asciiLower(text(at(offerDetail, {"status"})));
  const std::string forbidden = text(at(offerDetail, {"offerSign", "detailForbidden"}));
  // A removed offer still counts as a successful read: the kind is set and no offer fields are
  // filled.
  if (forbidden == "true" || status == "deleted" || status == "expired" ||
      status == "member_deleted") {
    r.design = OfferPageDesign::kB;
    r.kind = OfferPageKind::kRemoved;
    return true;
  }

  PageOffer p;
  p.offerId = firstText(
      {at(offerDetail, {"offerId"}), at(data, {"gallery", "fields", "offerId"}), deep("offerId")});
  p.title =
      firstText({at(data, {"productTitle", "fields", "title"}), at(offerDetail, {"subject"}),
                 at(data, {"gallery", "fields", "subject"}),
                 at(dataJson, {"tempModel", "offerTitle"}), deep("offerTitle"), deep("subject")});
  p.unit = firstText({at(tradeModel, {"unit"}), at(dataJson, {"tempModel", "offerUnit"}),
                      at(data, {"productTitle", "fields", "unit"}), deep("offerUnit")});
  p.moq = firstText({at(tradeModel, {"beginAmount"}),
                     at(dataJson, {"orderParamModel", "orderParam", "beginNum"}), deep("beginNum"),
                     deep("offerBeginAmount")});
  p.stock = firstText({at(tradeModel, {"canBookedAmount"}), deep("canBookedAmount")});
  p.categoryId = firstText({at(offerDetail, {"leafCategoryId"}),
                            at(dataJson, {"offerBaseInfo", "catId"}), deep("leafCategoryId")});
  p.priceText = firstText({at(tradeModel, {"minPrice"}), at(tradeModel, {"priceDisplay"}),
                           deep("offerMinPrice"), deep("priceDisplay")});
  const std::string weight = firstText({at(data, {"productPackInfo", "fields", "unitWeight"}),
                                        at(data, {"shippingServices", "fields", "unitWeight"})});
  // The weight is kept only when it reads as a positive number: "0.45" is kept, while "0", "" or
  // text are dropped.
  if (priceValue(weight) > 0 && priceValue(weight) < 1e300) p.unitWeight = weight;

  // One ladder for every SKU only with the range price model; otherwise the price lists hold
  // the lowest and highest SKU price, which are not a ladder.
  const std::string priceType =
      firstText({at(dataJson, {"orderParamModel", "orderParam", "skuParam", "skuPriceType"}),
                 at(tradeModel, {"offerPriceModel", "priceDisplayType"}),
                 at(data, {"mainPrice", "fields", "priceModel", "priceDisplayType"}),
                 deep("skuPriceType"), deep("priceDisplayType")});
  // Ladder lists are tried in order: offerPriceRanges anywhere, then tradeModel currentPrices,
  // then skuRangePrices anywhere.
  if (priceType == "rangePrice") {
    p.ladderSteps = ladderList(deep("offerPriceRanges"));
    if (p.ladderSteps.empty()) p.ladderSteps = ladderList(at(tradeModel, {"currentPrices"}));
    if (p.ladderSteps.empty()) p.ladderSteps = ladderList(deep("skuRangePrices"));
    p.ladder = !p.ladderSteps.empty();
  }

  p.props = readProps(firstOf(
      {at(dataJson, {"skuModel", "skuProps"}), at(offerDetail, {"skuProps"}), deep("skuProps")},
      json::value_t::array));
  // An object skuInfoMap is preferred, then an array tradeModel skuMap, then any skuMap found
  // deep, whatever its type; readEntries ignores types other than objects and arrays.
  const json* entries = firstOf({at(dataJson, {"skuModel", "skuInfoMap"}), deep("skuInfoMap")},
                                json::value_t::object);
  if (entries == nullptr) {
    entries = firstOf({at(tradeModel, {"skuMap"})}, json::value_t::array);
  }
  if (entries == nullptr) entries = deep("skuMap");
  readEntries(entries, p);

  p.images =
      pictureList(firstOf({at(data, {"gallery", "fields", "mainImage"}),
                           at(data, {"gallery", "fields", "offerImgList"}), deep("offerImgList"),
                           deep("mainImage"), at(offerDetail, {"imageList"})},
                          json::value_t::array));
  const json* features = firstOf({at(offerDetail, {"featureAttributes"}), deep("featureAttributes"),
                                  deep("productFeatureList")},
                                 json::value_t::array);
  // Features are left empty when no non-empty array is found.
  if (features != nullptr) p.attributes = featuresFromJson(*features);
  p.descriptionUrl = firstText({at(data, {"description", "fields", "detailUrl"}),
                                at(offerDetail, {"detailUrl"}), deep("detailUrl")});

  fillOffer(p, r.offer);
  // Design B's description address may wrap the real one in a url parameter, so it is unwrapped
  // rather than only made absolute.
  r.descriptionUrl =
      p.descriptionUrl.empty() ? std::string() : unwrapDescriptionAddress(p.descriptionUrl);
  r.design = OfferPageDesign::kB;
  r.kind = OfferPageKind::kOffer;
  return true;
}

// The offset of design B's value: `(window.contextPath,{…})`, or `window.context = {…}`.
std::size_t designBValue(std::string_view page) {
  // 20 is the length of "(window.contextPath,", so the scan starts right after the comma. Without
  // that call form, or without a brace after it, the assignment form is searched.
  const std::size_t call = page.find("(window.contextPath,");
  if (call != std::string_view::npos) {
    std::size_t i = call + 20;
    while (i < page.size() &&
           (page[i] == ' ' || page[i] == '\n' || page[i] == '\r' || page[i] == '\t'))
      ++i;
    if (i < page.size() && page[i] == '{') return i;
  }
  return assignedObject(page, "window.context");
}

// The value of a hexadecimal digit, or -1 for any other character.
int percentValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%2F" becomes '/'. A '%' not followed by two hex digits, including one too near the end, is kept
// as written, and '+' is left as it is.
std::string percentDecoded(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && percentValue(s[i + 1]) >= 0 &&
        percentValue(s[i + 2]) >= 0) {
      out += static_cast<char>(percentValue(s[i + 1]) * 16 + percentValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The string value assigned to `name` ("name = '…'" or "name={…}" read by `read`).
bool stringAfter(std::string_view text, std::size_t from, std::string& out) {
  json value;
  std::string error;
  if (!readObjectLiteral(text, from, value, error)) return false;
  if (value.is_string()) {
    out = value.get<std::string>();
    return true;
  }
  for (const char* key : {"content", "offerDesc", "desc"}) {
    const json* member = at(&value, {key});
    if (member != nullptr && member->is_string()) {
      out = member->get<std::string>();
      return true;
    }
  }
  return false;
}

}  // namespace

// Only addresses containing "/app-desc/" are unwrapped, through the first parameter that is
// exactly "url=", so a parameter such as "imgurl=" is passed over. "url=%2Fdesc%2F1.html" gives
// absoluteAddress("/desc/1.html"); without a query or a url parameter the absolute address comes
// back unchanged.
std::string unwrapDescriptionAddress(std::string_view url) {
  std::string address = absoluteAddress(url);
  if (address.find("/app-desc/") == std::string::npos) return address;
  const std::size_t query = address.find('?');
  if (query == std::string::npos) return address;
  std::size_t i = query + 1;
  while (i < address.size()) {
    std::size_t amp = address.find('&', i);
    if (amp == std::string::npos) amp = address.size();
    const std::string_view pair = std::string_view(address).substr(i, amp - i);
    if (pair.substr(0, 4) == "url=") return absoluteAddress(percentDecoded(pair.substr(4)));
    i = amp + 1;
  }
  return address;
}

// Design A wins when both blocks are present, since design B is searched only when iDetailData is
// absent. The offline check runs only when a branch needs it.
OfferPageResult readOfferPage(std::string_view bytes, std::string_view pageUrl) {
  OfferPageResult r;
  try {
    const std::string page = decodePageBytes(bytes);
    const auto offline = [&] {
      return page.find("mod-detail-offline") != std::string::npos ||
             page.find("商品已下架") != std::string::npos;
    };
    // Data blocks first.
    const std::size_t dataA = assignedObject(page, "iDetailData");
    const std::size_t dataB = dataA == std::string::npos ? designBValue(page) : std::string::npos;
    if (dataA != std::string::npos || dataB != std::string::npos) {
      const bool read =
          dataA != std::string::npos ? readDesignA(page, dataA, r) : readDesignB(page, dataB, r);
      if (!read) {
        // The reader has already set r.problem, so only the kind needs changing.
        r.kind = OfferPageKind::kNotOffer;
      } else if (r.kind == OfferPageKind::kOffer && r.offer.subject.empty() && offline()) {
        // A taken-down offer whose page still carries an empty data block.
        r.kind = OfferPageKind::kRemoved;
      }
      return r;
    }
    // No data: a login page, a removed or missing offer, a verification page, or something else.
    if (isLoginAddress(pageUrl)) {
      // The checks run in a fixed order: a login address, then the offline markers, then the
      // missing-page text, then the verification markers. A page matching several gets the first
      // class.
      r.kind = OfferPageKind::kVerification;
    } else if (offline()) {
      r.kind = OfferPageKind::kRemoved;
    } else if (page.find("您要访问的页面不存在") != std::string::npos) {
      r.kind = OfferPageKind::kMissing;
    } else if (hasVerificationMarker(page)) {
      r.kind = OfferPageKind::kVerification;
    } else {
      r.kind = OfferPageKind::kNotOffer;
      r.problem = "no offer data";
    }
  } catch (const std::exception& e) {
    // Any exception discards the partly filled result, so no half-read offer is returned, and only
    // the message is kept.
    r = OfferPageResult{};
    r.problem = e.what();
  }
  return r;
}

// Each name is tried in turn, and every occurrence of it is checked. Spaces and quotes after the
// name are skipped, so both "desc": and desc = match, and an occurrence not followed by '=' or ':'
// is passed over.
bool readOfferDescription(std::string_view bytes, std::string& html) {
  try {
    const std::string text = decodePageBytes(bytes);
    for (std::string_view name : {"offer_details", "desc", "offerDesc"}) {
      std::size_t from = 0;
      while (true) {
        const std::size_t at = text.find(name, from);
        if (at == std::string::npos) break;
        from = at + name.size();
        std::size_t i = from;
        while (i < text.size() && (text[i] == ' ' || text[i] == '"' || text[i] == '\'')) ++i;
        if (i >= text.size() || (text[i] != '=' && text[i] != ':')) continue;
        ++i;
        while (i < text.size() &&
               (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
          ++i;
        // The first occurrence whose value yields a string ends the search; otherwise the scan
        // goes on past it.
        if (stringAfter(text, i, html)) return true;
      }
    }
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    // Plain HTML, unless it is a slider or login page served in place of the description.
    if (first != std::string::npos && text[first] == '<' && !hasVerificationMarker(text)) {
      html = text.substr(first);
      return true;
    }
  } catch (const std::exception&) {
  }
  return false;
}

}  // namespace tessavo
