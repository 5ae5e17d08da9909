#include "package/AssistantPackage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>

#include "package/OfferRecord.h"
#include "package/PriceTitleRules.h"
#include "text/Text.h"

namespace tessavo {
namespace {

// A value name as the cells can carry it: "," parts inputValues, ";" and ":" part the entries of
// input_custom_cpv, so they take their full-width forms; TABs and line breaks become spaces.
std::string valueName(std::string_view value) {
  std::string name;
  name.reserve(value.size());
  for (char c : value) {
    switch (c) {
      case ',':
        name += "，";
        break;
      case ';':
        name += "；";
        break;
      case ':':
        name += "：";
        break;
      case '\t':
      case '\r':
      case '\n':
        name += ' ';
        break;
      default:
        name += c;
    }
  }
  return TrimSpaces(name);
}

// A quantity: the leading digits of the text (nothing else counts), at most the cell's limit.
long long quantity(std::string_view text) {
  const std::string t = TrimSpaces(text);
  long long n = 0;
  for (char c : t) {
    if (c < '0' || c > '9') break;
    n = n * 10 + (c - '0');
    if (n > kAssistantMaxQuantity) return kAssistantMaxQuantity;
  }
  return n;
}

bool allDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Digits with at most one point: a price or a weight as the cells write them.
bool plainNumber(std::string_view text) {
  bool digits = false;
  bool point = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      digits = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digits && text.size() <= 32;
}

struct Leaf {
  std::vector<const OfferSku*> path;  // from the first level down
};

void collectLeaves(const std::vector<OfferSku>& level, std::vector<const OfferSku*>& path,
                   std::vector<Leaf>& leaves) {
  for (const OfferSku& sku : level) {
    path.push_back(&sku);
    if (sku.children.empty()) {
      leaves.push_back({path});
    } else {
      collectLeaves(sku.children, path, leaves);
    }
    path.pop_back();
  }
}

// The prices of one offer: the user's rule applied, written with 2 decimals; a price that is no
// positive number counts as missing, and one that is no number at all is kept for the log.
class Prices {
 public:
  Prices(const PackageRules& rules, std::vector<std::string>* unread)
      : rules_(rules), unread_(unread) {}

  bool read(const std::string& text, double& value) const {
    const std::string price = TrimSpaces(text);
    if (price.empty()) return false;
    std::string ruled;
    const PriceRuleResult result = applyPriceRule(price, rules_, ruled);
    if (result == PriceRuleResult::kNotANumber || !plainNumber(ruled)) {
      // Only a rule left undone is worth a line; without rules the price is simply missing.
      if (unread_ != nullptr && rules_.pricesOn()) {
        bool seen = false;
        for (const std::string& p : *unread_) seen = seen || p == text;
        if (!seen) unread_->push_back(text);
      }
      return false;
    }
    value = std::strtod(ruled.c_str(), nullptr);
    return value > 0;
  }

  static std::string text(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", std::round(value * 100.0) / 100.0 + 0.0);
    return buffer;
  }

 private:
  const PackageRules& rules_;
  std::vector<std::string>* unread_;
};

}  // namespace

AssistantSale buildAssistantSale(const OfferData& offer) {
  AssistantSale sale;
  std::vector<Leaf> leaves;
  std::vector<const OfferSku*> path;
  collectLeaves(offer.skuArray, path, leaves);
  if (leaves.empty()) return sale;

  size_t depth = 0;
  for (const Leaf& leaf : leaves) depth = std::max(depth, leaf.path.size());
  for (size_t level = 0; level < depth; ++level) {
    std::string fid;
    for (const Leaf& leaf : leaves) {
      if (level < leaf.path.size()) {
        fid = leaf.path[level]->fid;
        break;
      }
    }
    sale.offerProperties.push_back(fid);
  }

  const size_t kept = std::min<size_t>(depth, 2);
  for (size_t level = 0; level < kept; ++level) {
    sale.properties.push_back({std::string(level == 0 ? kColourPid : kSizePid), {}});
  }
  std::vector<std::map<std::string, size_t>> valueIndex(kept);
  std::map<std::vector<size_t>, size_t> combinationIndex;
  for (const Leaf& leaf : leaves) {
    std::vector<size_t> values;
    for (size_t level = 0; level < kept && level < leaf.path.size(); ++level) {
      const std::string name = valueName(leaf.path[level]->value);
      auto [at, added] = valueIndex[level].try_emplace(name, sale.properties[level].values.size());
      if (added) {
        sale.properties[level].values.push_back(
            {name, std::to_string(-1001 - static_cast<long long>(at->second))});
      }
      values.push_back(at->second);
    }
    const OfferSku& sku = *leaf.path.back();
    const long long stock = quantity(sku.canBookCount);
    auto [at, added] = combinationIndex.try_emplace(values, sale.combinations.size());
    if (added) {
      sale.combinations.push_back({values, sku.price, sku.retailPrice, stock});
    } else {
      SaleCombination& same = sale.combinations[at->second];
      same.stock = std::min(same.stock + stock, kAssistantMaxQuantity);
    }
  }

  // A colour's picture is found by the name its skuPics element carries.
  for (size_t v = 0; v < sale.properties[0].values.size(); ++v) {
    const std::string& name = sale.properties[0].values[v].name;
    for (const OfferSkuPicture& picture : offer.skuPics) {
      if (picture.url.empty()) continue;
      if (picture.key == name || picture.key == skuPictureKey(name)) {
        sale.colourPictures.push_back({v, picture.url});
        break;
      }
    }
  }
  return sale;
}

void fillAssistantCells(OfferRecord& record, const OfferData& offer, const AssistantSale& sale,
                        const std::vector<std::string>& pictureNames, const PackageRules& rules,
                        std::vector<std::string>* unreadPrices) {
  AssistantCells& cells = record.assistant;
  cells = AssistantCells{};
  const Prices prices(rules, unreadPrices);

  // The item's price: the retail price, else the first step of the ladder, else the lowest SKU
  // price. A SKU's price stands on the same footing as the item's: its retail price when the
  // item's is one, its wholesale price otherwise.
  double itemPrice = 0;
  bool haveItemPrice = prices.read(offer.retailPrice, itemPrice);
  const bool retailBasis = haveItemPrice;
  if (!haveItemPrice && !offer.priceRanges.empty()) {
    haveItemPrice = prices.read(offer.priceRanges.front().price, itemPrice);
  }
  const auto skuPrice = [&](const SaleCombination& c, double& value) {
    const std::string& first = retailBasis ? c.retailPrice : c.price;
    const std::string& second = retailBasis ? c.price : c.retailPrice;
    return prices.read(first, value) || prices.read(second, value);
  };
  if (!haveItemPrice) {
    for (const SaleCombination& c : sale.combinations) {
      double value = 0;
      if (skuPrice(c, value) && (!haveItemPrice || value < itemPrice)) {
        itemPrice = value;
        haveItemPrice = true;
      }
    }
  }
  if (haveItemPrice) cells.price = Prices::text(itemPrice);

  long long num = 0;
  if (sale.combinations.empty()) {
    const std::string onSale = TrimSpaces(offer.amountOnSale);
    num = quantity(allDigits(onSale) ? onSale : offer.amount);
  }
  for (const SaleCombination& c : sale.combinations) {
    num = std::min(num + c.stock, kAssistantMaxQuantity);
    double value = 0;
    const std::string price = skuPrice(c, value) ? Prices::text(value) : cells.price;
    // Price, quantity and an empty merchant code, then a "pid:vid;" per property.
    cells.skuProps += price + ":" + std::to_string(c.stock) + "::";
    for (size_t level = 0; level < c.values.size(); ++level) {
      const SaleProperty& p = sale.properties[level];
      cells.skuProps += p.pid + ":" + p.values[c.values[level]].vid + ";";
    }
  }
  cells.num = std::to_string(num);
  if (!sale.combinations.empty()) cells.skuBarcode.assign(sale.combinations.size() - 1, ';');

  for (const SaleProperty& p : sale.properties) {
    for (const SaleValue& v : p.values) {
      const std::string pair = p.pid + ":" + v.vid;
      if (!cells.cateProps.empty()) {
        cells.cateProps += ';';
        cells.inputPids += ',';
        cells.inputValues += ',';
      }
      cells.cateProps += pair;
      cells.inputPids += p.pid;
      cells.inputValues += v.name;
      cells.inputCustomCpv += pair + ":" + v.name + ";";
    }
  }

  for (size_t i = 0; i < sale.colourPictures.size() && i < pictureNames.size(); ++i) {
    if (pictureNames[i].empty()) continue;
    const SaleValue& colour = sale.properties[0].values[sale.colourPictures[i].value];
    cells.skuPictures +=
        pictureNames[i] + ":2:0:" + std::string(kColourPid) + ":" + colour.vid + "|;";
  }

  const std::string weight = TrimSpaces(record.productUnitWeight);
  if (plainNumber(weight)) cells.weight = weight;
}

MainImagesOutcome PrepareAssistantRow(const ItemContext& context, OfferRecord& record,
                                      const OfferData& offer, const PackageRules& rules) {
  const std::string where = " 线程：" + std::to_string(context.workerNumber) + " 第：" +
                            std::to_string(context.itemNumber) + "/" +
                            std::to_string(context.total) + " 个宝贝 ";
  const AssistantSale sale = buildAssistantSale(offer);
  if (sale.offerProperties.size() > 2) {
    std::string names;
    for (const std::string& fid : sale.offerProperties) {
      if (!names.empty()) names += "、";
      names += fid.empty() ? std::string("?") : fid;
    }
    // The names come from the answer: a line break would split the log line.
    names = replaceAll(replaceAll(names, "\r", " "), "\n", " ");
    context.log(logTimeNow() + where + record.offerId + " 有" +
                std::to_string(sale.offerProperties.size()) + "个销售属性（" + names +
                "），淘宝助理数据只写前两个，合并后相同的SKU库存相加！\r\n");
  }
  std::vector<std::string> urls;
  for (const AssistantSale::ColourPicture& p : sale.colourPictures) urls.push_back(p.url);
  std::vector<std::string> names;
  const MainImagesOutcome outcome = FetchSkuPictures(context, record, urls, names);
  if (outcome != MainImagesOutcome::kComplete) return outcome;

  std::vector<std::string> unread;
  fillAssistantCells(record, offer, sale, names, rules, &unread);
  // The retail price was named already when the record was read.
  std::erase(unread, offer.retailPrice);
  if (!unread.empty()) {
    std::string list;
    for (const std::string& price : unread) {
      if (!list.empty()) list += "、";
      list += "【" + replaceAll(replaceAll(price, "\r", " "), "\n", " ") + "】";
    }
    context.log(logTimeNow() + where + "价格不是数字，未按规则改价：" + list + "\r\n");
  }
  return outcome;
}

}  // namespace tessavo
