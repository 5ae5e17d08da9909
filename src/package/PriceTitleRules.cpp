/*
 * Applies the user's price and title rules to one package row's texts. applyPriceRule first runs
 * readsAsPrice, which also counts the decimals, then computes old × factor + addend, rounds to
 * cents and prints in the counted form. applyTitleRules wraps and rewrites the title. When asked,
 * it cuts the result with cutToGbkBytes, which walks UTF-8 characters and sums their GBK length
 * until the budget would be passed.
 */
#include "package/PriceTitleRules.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "text/Codepage.h"
#include "text/Text.h"

namespace tessavo {
namespace {

// Digits with at most one point: "12", "12.5", ".5", "0.0000". A sign, spaces or anything else
// is no price we recompute.
bool readsAsPrice(std::string_view text, size_t& decimals) {
  bool digits = false;
  bool point = false;
  decimals = 0;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      digits = true;
      if (point) ++decimals;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  // At least one digit is needed, so "" and "." fail while "12." passes; texts over 32 characters
  // are refused.
  return digits && text.size() <= 32;
}

}  // namespace

PriceRuleResult applyPriceRule(std::string_view price, const PackageRules& rules,
                               std::string& out) {
  out.assign(price);
  if (!rules.pricesOn() || price.empty()) return PriceRuleResult::kUnchanged;
  size_t decimals = 0;
  if (!readsAsPrice(price, decimals)) return PriceRuleResult::kNotANumber;
  const double old = std::strtod(std::string(price).c_str(), nullptr);
  const double value = old * rules.priceFactor + rules.priceAddend;
  // In cents, with a nudge so that a product such as 1.005 × 100 = 100.49999… still rounds up.
  const double cents = std::round(value * 100.0 + (value >= 0 ? 1e-6 : -1e-6));
  char buffer[64];
  // Only exactly 4 decimals keep 4, so "1.500" comes out with 2. Adding 0.0 turns a rounded −0.0
  // into 0.0. Example: "10.00" with factor 1.2 and addend 0.5 gives 12.5, then 1250 cents, then
  // "12.50".
  std::snprintf(buffer, sizeof buffer, decimals == 4 ? "%.4f" : "%.2f", cents / 100.0 + 0.0);
  out = buffer;
  return PriceRuleResult::kChanged;
}

std::string cutToGbkBytes(std::string_view utf8, size_t maxBytes) {
  size_t used = 0;
  size_t i = 0;
  while (i < utf8.size()) {
    size_t length = 1;
    decodeUtf8At(utf8, i, length);
    // A character GBK cannot hold goes out as one "?".
    const size_t bytes = length == 1 ? 1 : utf8ToGbk(utf8.substr(i, length)).size();
    if (used + bytes > maxBytes) break;
    used += bytes;
    i += length;
  }
  return std::string(utf8.substr(0, i));
}

std::string applyTitleRules(std::string_view title, const PackageRules& rules) {
  if (!rules.titleOn()) return std::string(title);
  std::string out = rules.titlePrefix + std::string(title) + rules.titleSuffix;
  for (const auto& [find, replace] : rules.titleReplacements) {
    if (!find.empty()) out = replaceAll(out, find, replace);
  }
  // This runs after the replacements, so no replacement can bring "*" or "|" back.
  out = replaceAll(replaceAll(out, "*", " "), "|", " ");
  if (rules.titleCut) out = cutToGbkBytes(out, kTitleCutBytes);
  return out;
}

}  // namespace tessavo
