/*
 * Loads and saves the user's price and title rules in the RULES section of options.ini through
 * IniFile, and checks the factor and addend texts the user types. Loading starts from the
 * defaults, reads each key, and keeps going past a bad value, gathering every complaint into
 * error. Saving builds one list of assignments, fixed keys first and then a numbered
 * titleFindN/titleReplaceN pair per replacement, and hands the whole list to writeIniKeys. Text
 * values are quoted on write, and the reader strips the quotes again.
 */
#include "settings/PackageRules.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "settings/OptionsIni.h"
#include "settings/Settings.h"

namespace tessavo {
namespace {

constexpr const char* kSection = "RULES";
constexpr const char* kTrue = "真";
constexpr const char* kFalse = "假";
// More pairs than anyone types by hand; a bound keeps a damaged count from running long.
constexpr int kMaxReplacements = 100;

// "-12.5", "3", ".5": an optional sign, digits with at most one point, nothing else.
bool parseDecimal(const std::string& text, double& out) {
  // The sign is skipped first; after that each character must be a digit or the first point. "+.5"
  // passes, while ".", "-" and "1.2.3" fail, the first two because they hold no digit.
  size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  bool digits = false;
  bool point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      digits = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  // The length bound is checked only after the scan; the scan has already accepted the text as a
  // plain decimal, so strtod reads all of it and no end pointer is needed.
  if (!digits || text.size() > 32) return false;
  out = std::strtod(text.c_str(), nullptr);
  return std::isfinite(out);
}

// Text values are written quoted, so spaces at their ends survive the read (which strips spaces
// and one pair of enclosing quotes).
std::string quoted(const std::string& text) { return "\"" + text + "\""; }

std::string numberText(double value) {
  char buffer[64];
  // %.10g keeps ten significant digits: 1.2 is written "1.2" and 1.0 is written "1".
  std::snprintf(buffer, sizeof buffer, "%.10g", value);
  return buffer;
}

}  // namespace

bool parsePriceFactor(const std::string& text, double& out, std::string& error) {
  double value = 0;
  // Zero and negative factors are refused as well, and out is left as it was.
  if (!parseDecimal(text, value) || value <= 0) {
    error = "a price factor is a decimal number above 0, not \"" + text + "\"";
    return false;
  }
  out = value;
  return true;
}

bool parsePriceAddend(const std::string& text, double& out, std::string& error) {
  double value = 0;
  if (!parseDecimal(text, value)) {
    error = "a price addend is a decimal number, not \"" + text + "\"";
    return false;
  }
  out = value;
  return true;
}

bool loadPackageRules(const std::string& homeDir, PackageRules& rules, std::string& error) {
  // The reset comes first, so a rule missing from the file takes its default rather than whatever
  // the caller passed in.
  rules = PackageRules{};
  IniFile file;
  if (!file.load(optionsIniPath(homeDir), error)) return false;
  bool ok = true;
  // Each failure appends its message to error, separated by "; ", and makes the result false, but
  // loading carries on so the other rules still apply.
  const auto note = [&](const std::string& message) {
    if (!error.empty()) error += "; ";
    error += message;
    ok = false;
  };
  std::string why;
  // An empty value counts as absent. On a parse failure the field keeps its default, because the
  // parse functions write out only on success: a bad factor leaves prices at ×1.
  if (const std::string v = file.value(kSection, "priceFactor"); !v.empty()) {
    if (!parsePriceFactor(v, rules.priceFactor, why)) note("RULES priceFactor: " + why);
  }
  if (const std::string v = file.value(kSection, "priceAdd"); !v.empty()) {
    if (!parsePriceAddend(v, rules.priceAddend, why)) note("RULES priceAdd: " + why);
  }
  rules.titlePrefix = file.value(kSection, "titlePrefix");
  rules.titleSuffix = file.value(kSection, "titleSuffix");
  // Only the exact kTrue text turns the cut on; a missing key or any other text leaves it off.
  rules.titleCut = file.value(kSection, "titleCut") == kTrue;
  const std::string count = file.value(kSection, "titleReplaceCount");
  if (!count.empty()) {
    char* end = nullptr;
    // strtol must use up the whole text: "3x" leaves end at "x" and is refused, as are negatives
    // and counts above 100. A refused count loads no replacements at all.
    const long n = std::strtol(count.c_str(), &end, 10);
    if (end == nullptr || *end != '\0' || n < 0 || n > kMaxReplacements) {
      note("RULES titleReplaceCount: not a count from 0 to 100: \"" + count + "\"");
    } else {
      // Pairs are numbered from 1. An empty titleFindN is skipped without shifting the later
      // numbers, and a missing titleReplaceN gives an empty replacement.
      for (long i = 1; i <= n; ++i) {
        const std::string find = file.value(kSection, "titleFind" + std::to_string(i));
        if (find.empty()) continue;  // nothing to look for
        rules.titleReplacements.emplace_back(
            find, file.value(kSection, "titleReplace" + std::to_string(i)));
      }
    }
  }
  return ok;
}

bool savePackageRules(const std::string& homeDir, const PackageRules& rules, std::string& error) {
  // Every key is written on each save. Keys numbered above the new count, left from a longer
  // earlier list, stay in the file, but load never reads past the count.
  std::vector<IniAssignment> keys = {
      {kSection, "priceFactor", numberText(rules.priceFactor)},
      {kSection, "priceAdd", numberText(rules.priceAddend)},
      {kSection, "titlePrefix", quoted(rules.titlePrefix)},
      {kSection, "titleSuffix", quoted(rules.titleSuffix)},
      {kSection, "titleCut", rules.titleCut ? kTrue : kFalse},
      {kSection, "titleReplaceCount", std::to_string(rules.titleReplacements.size())},
  };
  for (size_t i = 0; i < rules.titleReplacements.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    keys.push_back({kSection, "titleFind" + n, quoted(rules.titleReplacements[i].first)});
    keys.push_back({kSection, "titleReplace" + n, quoted(rules.titleReplacements[i].second)});
  }
  // A text holding a line break is refused by setValue; writeIniKeys then returns false before
  // saving, and the file keeps its old content.
  return writeIniKeys(optionsIniPath(homeDir), keys, error);
}

}  // namespace tessavo
