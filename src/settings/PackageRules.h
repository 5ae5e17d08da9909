#pragma once
// The user's price and title rules for the package, kept in options.ini section RULES. With the
// defaults every rule is off and the package is exactly what the offers give.
#include <string>
#include <utility>
#include <vector>

namespace tessavo {

struct PackageRules {
  // New price = old × factor + addend, rounded to 2 decimals.
  double priceFactor = 1.0;
  double priceAddend = 0.0;
  std::string titlePrefix;  // UTF-8
  std::string titleSuffix;
  std::vector<std::pair<std::string, std::string>> titleReplacements;  // find → replace, in order
  bool titleCut = false;  // cut the title to kTitleCutBytes GBK bytes after the other rules

  bool pricesOn() const { return priceFactor != 1.0 || priceAddend != 0.0; }
  bool titleOn() const {
    return !titlePrefix.empty() || !titleSuffix.empty() || !titleReplacements.empty() || titleCut;
  }
};

// The marketplace's title limit: 60 GBK bytes, 30 Chinese characters.
inline constexpr size_t kTitleCutBytes = 60;

// A factor or addend as the user writes it: a decimal number such as "1.2", "-3" or "0.5";
// the factor must be above 0. False with a message otherwise.
bool parsePriceFactor(const std::string& text, double& out, std::string& error);
bool parsePriceAddend(const std::string& text, double& out, std::string& error);

// Reads section RULES of <home>/options/options.ini over the defaults. A missing file or section
// gives the defaults. A value that does not parse leaves that rule off and is named in `error`
// (false); the other rules still load.
bool loadPackageRules(const std::string& homeDir, PackageRules& rules, std::string& error);

// Writes section RULES (every key, in one atomic write); the rest of the file stays as it is.
bool savePackageRules(const std::string& homeDir, const PackageRules& rules, std::string& error);

}  // namespace tessavo
