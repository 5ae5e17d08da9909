/*
 * Tests the package rules: the price rule multiplies by a factor, adds an addend and keeps the
 * price's shape; the title rules add a prefix and suffix, apply replacements and can cut to 60 GBK
 * bytes. Rules also round-trip through savePackageRules and loadPackageRules, and loading with no
 * saved file leaves every rule off.
 */
#include "package/PriceTitleRules.h"

#include <gtest/gtest.h>

#include <string>

#include "settings/PackageRules.h"
#include "support/TempDir.h"

namespace tessavo {
namespace {

TEST(PriceTitleRules, PriceFormsKeepTheirShape) {
  PackageRules rules;
  rules.priceFactor = 1.5;
  rules.priceAddend = 2;
  struct Case {
    const char* in;
    PriceRuleResult result;
    const char* out;
  };
  // 12.50 × 1.5 + 2 = 20.75. 3.1234 gives 6.6851, rounded to cents and padded back to four places
  // as 6.6900; "10" gives 17, written with two places. Empty input is left as is, while a negative
  // or malformed price is reported and kept.
  const Case cases[] = {
      {"12.50", PriceRuleResult::kChanged, "20.75"},
      {"0.0000", PriceRuleResult::kChanged, "2.0000"},
      {"3.1234", PriceRuleResult::kChanged, "6.6900"},
      {"10", PriceRuleResult::kChanged, "17.00"},
      {"", PriceRuleResult::kUnchanged, ""},
      {"abc", PriceRuleResult::kNotANumber, "abc"},
      {"-1", PriceRuleResult::kNotANumber, "-1"},
      {"1.2.3", PriceRuleResult::kNotANumber, "1.2.3"},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(applyPriceRule(c.in, rules, out), c.result) << c.in;
    EXPECT_EQ(out, c.out) << c.in;
  }
  // Rules off: a price is never rewritten, not even reformatted.
  std::string out;
  EXPECT_EQ(applyPriceRule("12.5", PackageRules{}, out), PriceRuleResult::kUnchanged);
  EXPECT_EQ(out, "12.5");
}

TEST(PriceTitleRules, TitleRulesAndTheCut) {
  PackageRules rules;
  rules.titlePrefix = "包邮";
  rules.titleReplacements = {{"A", "|"}, {"B", "*"}, {"C", "\""}};
  // The replacements A→| and B→* come out as spaces, while C→" keeps its quote; the prefix goes in
  // front.
  EXPECT_EQ(applyTitleRules("xAyBzC", rules), "包邮x y z\"");
  EXPECT_EQ(applyTitleRules("t", PackageRules{}), "t");

  // 59 ASCII bytes then a two-byte character: the character does not fit and goes whole.
  const std::string ascii(59, 'a');
  // 59 bytes plus 中 (2 GBK bytes) would be 61, so the character is dropped whole; with 58 bytes it
  // fits at exactly 60.
  EXPECT_EQ(cutToGbkBytes(ascii + "中文", 60), ascii);
  EXPECT_EQ(cutToGbkBytes(std::string(58, 'a') + "中文", 60), std::string(58, 'a') + "中");
  PackageRules cut;
  cut.titleCut = true;
  cut.titleSuffix = "尾";
  // Adding the 2-byte suffix would pass 60 bytes, so the cut title comes back without it.
  EXPECT_EQ(applyTitleRules(ascii, cut), ascii);
}

TEST(PriceTitleRules, RulesSurviveOptionsIni) {
  test::TempDir home;
  PackageRules rules;
  rules.priceFactor = 1.25;
  rules.priceAddend = -0.5;
  rules.titlePrefix = "【包邮】 ";
  rules.titleSuffix = " 尾";
  rules.titleReplacements = {{"旧", "新"}, {"\"", "'"}};
  rules.titleCut = true;
  std::string error;
  ASSERT_TRUE(savePackageRules(home.path(), rules, error)) << error;
  PackageRules loaded;
  ASSERT_TRUE(loadPackageRules(home.path(), loaded, error)) << error;
  EXPECT_EQ(loaded.priceFactor, 1.25);
  EXPECT_EQ(loaded.priceAddend, -0.5);
  EXPECT_EQ(loaded.titlePrefix, rules.titlePrefix);
  EXPECT_EQ(loaded.titleSuffix, rules.titleSuffix);
  EXPECT_EQ(loaded.titleReplacements, rules.titleReplacements);
  EXPECT_TRUE(loaded.titleCut);

  // No file: every rule off.
  test::TempDir empty;
  // Loading into the same struct with no saved file still succeeds and switches every rule off.
  ASSERT_TRUE(loadPackageRules(empty.path(), loaded, error));
  EXPECT_FALSE(loaded.pricesOn());
  EXPECT_FALSE(loaded.titleOn());
}

}  // namespace
}  // namespace tessavo
