#pragma once
// The user's price and title rules applied to the texts of one package row.
#include <string>
#include <string_view>

#include "settings/PackageRules.h"

namespace tessavo {

enum class PriceRuleResult {
  kChanged,    // `out` holds the new price
  kUnchanged,  // the rules leave prices alone, or the price is empty: `out` is the price as given
  kNotANumber  // the price does not read as a number: `out` is the price as given
};

// old × factor + addend, rounded to 2 decimals and written in the price's own form: 4 decimals
// where it had 4 (as "0.0000"), 2 otherwise.
PriceRuleResult applyPriceRule(std::string_view price, const PackageRules& rules, std::string& out);

// The prefix and suffix added, the replacements made in order, then, when asked, the cut to
// kTitleCutBytes GBK bytes. A "*" or "|" the rules bring in becomes a space, as the offer reader
// does with the offer's own title: the package writer marks cell quotes with "|*|".
std::string applyTitleRules(std::string_view title, const PackageRules& rules);

// The longest start of a UTF-8 text that fits `maxBytes` in GBK, never ending inside a character.
std::string cutToGbkBytes(std::string_view utf8, size_t maxBytes);

}  // namespace tessavo
