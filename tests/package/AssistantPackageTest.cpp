// The Taobao Assistant's own export layout (package type 6): the file read back by a strict reader
// of our own and by Python's csv module, one table of cases for the cell formats, and the step
// that fetches the colour pictures.
#include "package/AssistantPackage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "openapi/XmlDocument.h"
#include "package/FakeItem.h"
#include "package/ImageFetch.h"
#include "package/OfferRecord.h"
#include "package/PackageWriter.h"
#include "sources/OfferAnswer.h"
#include "support/AssistantFile.h"
#include "support/TempDir.h"
#include "text/Codepage.h"
#include "text/FileIO.h"

namespace tessavo {
namespace {

using test::readTestData;

// The columns the Assistant's export always quotes, even when empty; no other column is quoted.
const std::set<std::string> kAlwaysQuoted = {
    "title",           "seller_cids",       "location_state",
    "location_city",   "auction_increment", "list_time",
    "description",     "cateProps",         "modified",
    "upload_fail_msg", "picture_status",    "picture",
    "video",           "skuProps",          "inputPids",
    "inputValues",     "outer_id",          "propAlias",
    "foodparame",      "wireless_desc",     "subtitle",
    "cpv_memo",        "input_custom_cpv",  "qualification"};

// One test input: the gateway data, the record the cells are written into, the names of the colour
// pictures that arrived, and the price rules. baseOffer fills it and each case's change edits it.
struct Offer {
  OfferData data;
  OfferRecord record;
  std::vector<std::string> pictureNames;  // the colour pictures that arrived, in order
  PackageRules rules;
};

// A plain offer without SKUs. The "no SKU" case shows num taken from amountOnSale (250) rather
// than amount (300), and price from the retail price 59.00.
Offer baseOffer() {
  Offer o;
  o.record.offerId = "600001";
  o.record.subject = "纯棉T恤";
  o.record.details = "<p>说明</p>";
  o.record.imageList = "n1:1:0:|;n2:1:1:|;";
  o.record.productUnitWeight = "0.35";
  o.data.retailPrice = "59.00";
  o.data.amount = "300";
  o.data.amountOnSale = "250";
  o.data.priceRanges = {{"1-9", "45.00"}};
  return o;
}

// Builds a leaf SKU with fixed "sp-1" and "1" fields and no children. The cases treat price as the
// wholesale price and retail as the retail price; an empty string means the value is missing.
OfferSku sku(const char* fid, const char* value, const char* price, const char* retail,
             const char* stock) {
  return OfferSku{fid, value, "sp-1", price, retail, stock, "1", {}};
}

// Builds a non-leaf level: only the property id and value name are set, and the next level becomes
// its children. Two nested groups give an offer three sale properties.
OfferSku group(const char* fid, const char* value, std::vector<OfferSku> children) {
  return OfferSku{fid, value, "", "", "", "", "", std::move(children)};
}

using Cells = std::vector<std::pair<std::string, std::string>>;

// Only the columns listed in cells are checked for a case; every other column is left unchecked.
struct CellCase {
  const char* name;
  std::function<void(Offer&)> change;
  Cells cells;  // column name → the cell's text as read back
};

// Built once. The cell test reads case k back as record 3 + k, so the order of this list is also
// the order of the rows in the file.
const std::vector<CellCase>& cellCases() {
  static const std::vector<CellCase> cases = {
      {"no SKU", [](Offer&) {}, {{"title", "纯棉T恤"},       {"cid", "0"},
                                 {"price", "59.00"},         {"num", "250"},
                                 {"skuProps", ""},           {"cateProps", ""},
                                 {"inputPids", ""},          {"inputValues", ""},
                                 {"input_custom_cpv", ""},   {"propAlias", ""},
                                 {"sku_barcode", ""},        {"picture", "n1:1:0:|;n2:1:1:|;"},
                                 {"picture_status", "2;2;"}, {"description", "<p>说明</p>"},
                                 {"outer_id", "600001"},     {"num_id", "0"},
                                 {"item_weight", "0.35"},    {"stuff_status", "1"},
                                 {"item_type", "1"},         {"auction_increment", "0.00"},
                                 {"valid_thru", "7"},        {"freight_payer", "2"},
                                 {"post_fee", "0"},          {"approve_status", "1"},
                                 {"has_showcase", "0"},      {"list_time", ""},
                                 {"upload_fail_msg", "200"}, {"navigation_type", "2"},
                                 {"user_name", ""},          {"is_lighting_consigment", "0"},
                                 {"is_xinpin", "0"},         {"global_stock_type", "-1"},
                                 {"sub_stock_type", "1"},    {"sell_promise", "1"},
                                 {"newprepay", "1"},         {"qualification", "%7B%7D"},
                                 {"add_qualification", "1"}, {"wireless_desc", ""}}},
      {"one property: retail prices, a SKU without any price takes the item's",
       [](Offer& o) {
         // Property 3216 is written as 1627207 and the values are numbered -1001, -1002, -1003 in
         // order. Blue has no retail price and takes its wholesale 11.00. Green has no price at
         // all and takes the item's 59.00 with stock 0, so num is 5 + 7 + 0 = 12.
         o.data.skuArray = {sku("3216", "红色", "10.00", "15.00", "5"),
                            sku("3216", "蓝色", "11.00", "", "7"), sku("3216", "绿色", "", "", "")};
       },
       {{"price", "59.00"},
        {"num", "12"},
        {"skuProps", "15.00:5::1627207:-1001;11.00:7::1627207:-1002;59.00:0::1627207:-1003;"},
        {"cateProps", "1627207:-1001;1627207:-1002;1627207:-1003"},
        {"inputPids", "1627207,1627207,1627207"},
        {"inputValues", "红色,蓝色,绿色"},
        {"input_custom_cpv", "1627207:-1001:红色;1627207:-1002:蓝色;1627207:-1003:绿色;"},
        {"sku_barcode", ";;"},
        {"picture", "n1:1:0:|;n2:1:1:|;"},
        {"propAlias", ""}}},
      {"two properties with colour pictures; no retail price or ladder: the lowest SKU price",
       [](Offer& o) {
         // With no retail price and no ladder, the item price is the lowest SKU price: 20.5
         // becomes "20.50". Sizes S, M and XL are numbered by first appearance under 20509. Num is
         // 1 + 2 + 3 + 4 = 10, and red S, which lacks a retail price, takes its wholesale 22.
         o.data.retailPrice = "";
         o.data.priceRanges.clear();
         o.data.skuArray = {
             group("3216", "白 色",
                   {sku("450", "S", "21", "30", "1"), sku("450", "M", "20.5", "31", "2")}),
             group("3216", "红色",
                   {sku("450", "S", "22", "", "3"), sku("450", "XL", "23", "33", "4")})};
         // The expected picture cell attaches the picture named "白_色" to the value "白 色", which is
         // -1001.
         o.data.skuPics = {{"白_色", "http://x/w.jpg"}, {"红色", "http://x/r.jpg"}};
         o.pictureNames = {"pw", "pr"};
       },
       {{"price", "20.50"},
        {"num", "10"},
        {"skuProps",
         "21.00:1::1627207:-1001;20509:-1001;20.50:2::1627207:-1001;20509:-1002;"
         "22.00:3::1627207:-1002;20509:-1001;23.00:4::1627207:-1002;20509:-1003;"},
        {"cateProps", "1627207:-1001;1627207:-1002;20509:-1001;20509:-1002;20509:-1003"},
        {"inputPids", "1627207,1627207,20509,20509,20509"},
        {"inputValues", "白 色,红色,S,M,XL"},
        {"input_custom_cpv",
         "1627207:-1001:白 色;1627207:-1002:红色;20509:-1001:S;20509:-1002:M;20509:-1003:XL;"},
        {"picture", "n1:1:0:|;n2:1:1:|;pw:2:0:1627207:-1001|;pr:2:0:1627207:-1002|;"},
        {"picture_status", "2;2;2;2;"},
        {"sku_barcode", ";;;"}}},
      {"a colour picture that did not arrive is left out",
       [](Offer& o) {
         // The pictures are listed blue first, but pictureNames follows the order of the colours.
         // The empty name for red means its picture did not arrive, so only pb appears, and
         // picture_status gets one "2;" per written picture: two main pictures plus one.
         o.data.skuArray = {sku("3216", "红色", "1", "2", "1"), sku("3216", "蓝色", "1", "2", "1")};
         o.data.skuPics = {{"蓝色", "http://x/b.jpg"}, {"红色", "http://x/r.jpg"}};
         o.pictureNames = {"", "pb"};  // in the order of the colours
       },
       {{"picture", "n1:1:0:|;n2:1:1:|;pb:2:0:1627207:-1002|;"}, {"picture_status", "2;2;2;"}}},
      {"a title with quotes and a tab",
       [](Offer& o) { o.record.subject = "A \"B\"\tC"; },
       {{"title", "A \"B\" C"}}},
      {"a description with line breaks, its quotes doubled already, and the writer's marker",
       [](Offer& o) {
         // The expected text shows CR LF and a lone CR turned into LF, doubled quotes reduced to
         // one, the tab turned into a space, and "|*|" kept.
         o.record.details = "<p>a</p>\n<p>b</p>\r\n<img src=\"\"x.jpg\"\">\r|*|\tend";
       },
       {{"description", "<p>a</p>\n<p>b</p>\n<img src=\"x.jpg\">\n|*| end"}}},
      {"three properties: the first two kept, coinciding stocks added",
       [](Offer& o) {
         // Only the first two properties are written. Red S's cotton and linen stocks merge to 3 +
         // 4 = 7 at 19.00, red M keeps 1 and blue S keeps 2, so num is 10. The three merged SKUs
         // give ";;", one separator fewer than the SKU count.
         o.data.skuArray = {
             group("3216", "红",
                   {group("450", "S",
                          {sku("999", "棉", "9", "19", "3"), sku("999", "麻", "8", "18", "4")}),
                    group("450", "M", {sku("999", "棉", "9", "19", "1")})}),
             group("3216", "蓝", {group("450", "S", {sku("999", "棉", "9", "17", "2")})})};
       },
       {{"num", "10"},
        {"skuProps",
         "19.00:7::1627207:-1001;20509:-1001;19.00:1::1627207:-1001;20509:-1002;"
         "17.00:2::1627207:-1002;20509:-1001;"},
        {"inputValues", "红,蓝,S,M"},
        {"sku_barcode", ";;"}}},
      {"no retail price: the ladder's first price, SKUs at their wholesale prices",
       [](Offer& o) {
         // A retail price of "0.00" counts as none. The item price is then the ladder's first
         // price, 12.5 written as "12.50", and the SKU uses its wholesale 10.0000 even though it
         // has a retail 30.
         o.data.retailPrice = "0.00";
         o.data.priceRanges = {{"1-9", "12.5"}, {"≥10", "11"}};
         o.data.skuArray = {sku("3216", "红", "10.0000", "30", "1")};
       },
       {{"price", "12.50"}, {"skuProps", "10.00:1::1627207:-1001;"}}},
      {"price rules on every price",
       [](Offer& o) {
         // Each price becomes price × 2 + 1. The item's 10 gives 21.00 and red's retail 5 gives
         // 11.00. Blue's retail "面议" is not a number, so its wholesale 3 is used and gives 7.00.
         o.rules.priceFactor = 2;
         o.rules.priceAddend = 1;
         o.data.retailPrice = "10.0000";
         o.data.skuArray = {sku("3216", "红", "3", "5", "1"), sku("3216", "蓝", "3", "面议", "1")};
       },
       {{"price", "21.00"}, {"skuProps", "11.00:1::1627207:-1001;7.00:1::1627207:-1002;"}}},
      {"value names lose the cells' separators; stocks are capped",
       [](Offer& o) {
         // The separators "," ";" and ":" become their full-width forms and the tab becomes a
         // space. A stock of 1234567 is capped to 999999, "abc" reads as 0, and the total num is
         // capped as well.
         o.data.skuArray = {sku("3216", "a,b;c:d\te", "1", "", "600000"),
                            sku("3216", "x", "1", "", "1234567"), sku("3216", "y", "1", "", "abc")};
       },
       {{"num", "999999"},
        {"inputValues", "a，b；c：d e,x,y"},
        {"skuProps",
         "1.00:600000::1627207:-1001;1.00:999999::1627207:-1002;1.00:0::1627207:-1003;"}}},
      {"the offer's stock when it has no SKU, capped; no weight that is not a number",
       [](Offer& o) {
         // An empty amountOnSale falls back to amount, and 1234567 is capped to 999999. A weight
         // that is not a plain number leaves item_weight empty.
         o.data.amountOnSale = "";
         o.data.amount = "1234567";
         o.record.productUnitWeight = "约0.5kg";
       },
       {{"num", "999999"}, {"item_weight", ""}}},
      {"at most five main pictures",
       [](Offer& o) {
         // Seven main pictures are listed; only the first five reach the picture cell, with five
         // "2;" statuses.
         o.record.imageList.clear();
         for (int i = 0; i < 7; ++i) {
           o.record.imageList += "m" + std::to_string(i) + ":1:" + std::to_string(i) + ":|;";
         }
       },
       {{"picture", "m0:1:0:|;m1:1:1:|;m2:1:2:|;m3:1:3:|;m4:1:4:|;"},
        {"picture_status", "2;2;2;2;2;"}}},
  };
  return cases;
}

// Skips the header file's first line and splits its second line at tabs. The text after the last
// tab is the last name, giving the 67 column names.
std::vector<std::string> headerNames() {
  const std::string header = readTestData("package/assistant_header.txt");
  const size_t from = header.find('\n') + 1;
  const std::string line = header.substr(from, header.find('\n', from) - from);
  std::vector<std::string> names;
  size_t start = 0;
  for (size_t tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', start)) {
    names.push_back(line.substr(start, tab - start));
    start = tab + 1;
  }
  names.push_back(line.substr(start));
  return names;
}

// The header must equal the data file byte for byte. A package with no rows is the UTF-16LE byte
// order mark followed by the header converted to UTF-16LE.
TEST(AssistantPackage, HeaderIsTheExportsOwn) {
  EXPECT_EQ(packageHeader(kPackageTypeAssistant), readTestData("package/assistant_header.txt"));
  EXPECT_EQ(headerNames().size(), 67u);
  // No rows: the mark and the three header lines, nothing after them.
  EXPECT_EQ(packageFileBytes("", kPackageTypeAssistant),
            "\xFF\xFE" + utf8ToUtf16le(readTestData("package/assistant_header.txt")));
}

// Every case in one package, read back by both readers: the same records, 67 cells each, the 24
// columns quoted and no other, and the cells of each case.
TEST(AssistantPackage, CellFormatsReadBackByTwoReaders) {
  // Each case starts from a fresh baseOffer, so no change leaks into the next row.
  const std::vector<std::string> names = headerNames();
  std::string rows;
  for (const CellCase& c : cellCases()) {
    Offer o = baseOffer();
    c.change(o);
    const AssistantSale sale = buildAssistantSale(o.data);
    // The sale is built from the offer data before the cells are filled, and the row is built only
    // after that.
    fillAssistantCells(o.record, o.data, sale, o.pictureNames, o.rules, nullptr);
    const std::string row = buildPackageRow(o.record, kPackageTypeAssistant);
    // Rows end with LF alone; the strict reader refuses CR LF.
    EXPECT_TRUE(row.ends_with("\n") && !row.ends_with("\r\n")) << c.name;
    rows += row;
  }
  test::TempDir dir;
  const std::string path = dir.file("package.csv");
  // The full file is the byte order mark, the header and then the rows.
  const std::string bytes = packageFileBytes(rows, kPackageTypeAssistant);
  std::string error;
  ASSERT_TRUE(writeFileAtomic(path, bytes, error)) << error;

  std::vector<test::AssistantRecord> strict;
  ASSERT_TRUE(test::readAssistantFileStrictly(bytes, strict, error)) << error;
  std::vector<std::vector<std::string>> python;
  // The Python reader works on the file on disk, the strict reader on the bytes in memory, and
  // both must agree record by record.
  ASSERT_TRUE(test::readAssistantFileWithPython(path, python, error)) << error;

  const size_t count = cellCases().size();
  // Three header records come first, then one record per case.
  ASSERT_EQ(strict.size(), 3 + count);
  ASSERT_EQ(python.size(), strict.size());
  ASSERT_EQ(strict[0].size(), 1u);
  // The version line is a single unquoted cell.
  EXPECT_EQ(strict[0][0].text, "version 1.00");
  EXPECT_FALSE(strict[0][0].quoted);
  for (size_t r = 0; r < strict.size(); ++r) {
    std::vector<std::string> texts;
    for (const auto& cell : strict[r]) texts.push_back(cell.text);
    EXPECT_EQ(texts, python[r]) << "record " << r + 1;
  }
  // Record 0, the version line, is skipped: it holds one cell, not 67.
  for (size_t r = 1; r < strict.size(); ++r) {
    ASSERT_EQ(strict[r].size(), 67u) << "record " << r + 1;
  }
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(strict[1][i].text, names[i]);

  for (size_t k = 0; k < count; ++k) {
    const CellCase& c = cellCases()[k];
    SCOPED_TRACE(c.name);
    const test::AssistantRecord& record = strict[3 + k];
    for (size_t i = 0; i < names.size(); ++i) {
      // A cell must be quoted exactly when its column is one of the 24 in kAlwaysQuoted, empty
      // cells included.
      EXPECT_EQ(record[i].quoted, kAlwaysQuoted.contains(names[i])) << names[i];
    }
    for (const auto& [column, text] : c.cells) {
      const auto at = std::find(names.begin(), names.end(), column);
      ASSERT_NE(at, names.end()) << column;
      EXPECT_EQ(record[static_cast<size_t>(at - names.begin())].text, text) << column;
    }
  }
}

// The strict reader refuses what the Assistant's export never holds.
TEST(AssistantPackage, StrictReaderRefusesFaults) {
  // Each fault case below carries a byte order mark, so the refusal comes from the fault itself.
  const struct {
    const char* label;
    std::string text;
  } cases[] = {
      {"CR LF line end", "a\tb\r\n"},
      {"no LF at the end", "a\tb"},
      {"quote in a plain cell", "a\"b\tc\n"},
      {"quote never closed", "\"a\tb\n"},
      {"text after a closing quote", "\"a\"b\tc\n"},
  };
  for (const auto& c : cases) {
    std::vector<test::AssistantRecord> records;
    std::string error;
    EXPECT_FALSE(
        test::readAssistantFileStrictly("\xFF\xFE" + utf8ToUtf16le(c.text), records, error))
        << c.label;
  }
  std::vector<test::AssistantRecord> records;
  std::string error;
  // Without the byte order mark even a well-formed line is refused.
  EXPECT_FALSE(test::readAssistantFileStrictly(utf8ToUtf16le("a\n"), records, error));
  // A quoted cell may hold a line break and a doubled quote. An empty cell between two tabs is
  // read as unquoted.
  ASSERT_TRUE(test::readAssistantFileStrictly("\xFF\xFE" + utf8ToUtf16le("\"a\nb\"\"c\"\t\tx\n"),
                                              records, error))
      << error;
  ASSERT_EQ(records.size(), 1u);
  ASSERT_EQ(records[0].size(), 3u);
  EXPECT_EQ(records[0][0].text, "a\nb\"c");
  EXPECT_TRUE(records[0][0].quoted);
  EXPECT_EQ(records[0][1].text, "");
  EXPECT_FALSE(records[0][1].quoted);
}

// The sale read from the gateway's own answer, as type 6 reads it: the first level colour, the
// second size, the colour pictures found by name.
TEST(AssistantPackage, SaleOfTheGatewaysAnswer) {
  // Loads the recorded gateway answer with both flags on, the same way the other offer tests in
  // this file load it.
  XmlDocument d;
  ASSERT_TRUE(d.Load(readTestData("offer/offer_two_level_sku.xml"), true, true));
  const OfferData data = readOfferData(d);
  const AssistantSale sale = buildAssistantSale(data);
  // Offer properties 3216 and 450 are written as 1627207 and 20509.
  EXPECT_EQ(sale.offerProperties, (std::vector<std::string>{"3216", "450"}));
  ASSERT_EQ(sale.properties.size(), 2u);
  EXPECT_EQ(sale.properties[0].pid, "1627207");
  EXPECT_EQ(sale.properties[1].pid, "20509");
  ASSERT_EQ(sale.colourPictures.size(), 2u);
  // The second colour picture belongs to the value at index 1, the second colour.
  EXPECT_EQ(sale.colourPictures[1].value, 1u);
  EXPECT_EQ(sale.colourPictures[1].url,
            "http://img.china.alibaba.com/img/ibank/2013/312/112/901754112_1623957442.jpg");
  OfferRecord record;
  // The names "a" and "b" are given in colour order and become the two skuPictures entries.
  fillAssistantCells(record, data, sale, {"a", "b"}, PackageRules{}, nullptr);
  // Retail prices throughout: the item's 89.00; a SKU without one takes its wholesale price.
  EXPECT_EQ(record.assistant.price, "89.00");
  // Num is the sum of the SKU stocks: 1200 + 1180 + 0 + 1496 = 3876.
  EXPECT_EQ(record.assistant.num, "3876");
  EXPECT_EQ(record.assistant.skuProps,
            "89.00:1200::1627207:-1001;20509:-1001;89.00:1180::1627207:-1001;20509:-1002;"
            "92.00:0::1627207:-1002;20509:-1001;46.50:1496::1627207:-1002;20509:-1002;");
  EXPECT_EQ(record.assistant.skuPictures, "a:2:0:1627207:-1001|;b:2:0:1627207:-1002|;");
}

// Reading the structure first leaves the answer to the record reader as it was.
TEST(AssistantPackage, OfferDataIsReadWithoutConsumingTheAnswer) {
  // Each file is loaded twice, and only one copy is read by readOfferData first. Equal records
  // from both copies show that this read removed nothing the record reader needs.
  for (const char* file : {"offer/offer_two_level_sku.xml", "offer/offer_one_level_sku.xml"}) {
    SCOPED_TRACE(file);
    XmlDocument fresh;
    XmlDocument read;
    ASSERT_TRUE(fresh.Load(readTestData(file), true, true));
    ASSERT_TRUE(read.Load(readTestData(file), true, true));
    EXPECT_FALSE(readOfferData(read).skuArray.empty());
    const OfferRecord a = ReadOfferRecord(fresh, 4, "1");
    const OfferRecord b = ReadOfferRecord(read, 4, "1");
    EXPECT_EQ(b.skuArray, a.skuArray);
    EXPECT_EQ(b.skuPics, a.skuPics);
    EXPECT_EQ(b.productFeatureList, a.productFeatureList);
    EXPECT_EQ(b.priceRanges, a.priceRanges);
    // The imageList children must also be left in place for the picture step.
    EXPECT_EQ(read.GetChildCount(std::string(kOfferReturnPath) + "/imageList"),
              fresh.GetChildCount(std::string(kOfferReturnPath) + "/imageList"));
  }
}

// Drops the leading time from a log line by cutting at whichever comes first: a double space or
// the worker marker.
std::string afterTime(const std::string& line) {
  const size_t at = line.find("  ");
  const size_t worker = line.find(" 线程：");
  return line.substr(std::min(at, worker));
}

// The step after the main pictures: colour pictures into the folder, a line for an offer with
// more than two properties, a line for prices the rules could not change.
TEST(AssistantPackage, PrepareFetchesColourPicturesAndLogs) {
  test::TempDir dir;
  test::FakeItem item(dir.path());
  // Only the red picture is served, so the blue request fails.
  item.served = {{"http://x/r.jpg", {"\xFF\xD8red"}}};  // the blue picture answers 404
  Offer o = baseOffer();
  // With a factor of 2, red's retail "面议" cannot be repriced, which produces the last expected log
  // line.
  o.rules.priceFactor = 2;
  o.data.skuArray = {group("3216", "红", {group("450", "S", {sku("999", "棉", "9", "面议", "3")})}),
                     group("3216", "蓝", {group("450", "S", {sku("999", "棉", "9", "17", "2")})})};
  o.data.skuPics = {{"红", "http://x/r.jpg"}, {"蓝", "http://x/b.jpg"}};
  // The outcome is kComplete even though blue failed: that failure does not keep the offer queued,
  // unlike the passing failure in the next test.
  EXPECT_EQ(PrepareAssistantRow(item.context, o.record, o.data, o.rules),
            MainImagesOutcome::kComplete);
  EXPECT_EQ(item.requested, (std::vector<std::string>{"http://x/r.jpg", "http://x/b.jpg"}));
  ASSERT_EQ(item.written.size(), 1u);
  // Only the red picture is written to the folder.
  const auto& [path, bytes] = *item.written.begin();
  EXPECT_EQ(bytes, "\xFF\xD8red");
  ASSERT_TRUE(path.ends_with(".tbi"));
  // The picture's 32-character name, taken after the folder path and its separator, is what
  // skuPictures refers to, for red (-1001) only.
  const std::string name = path.substr(dir.path().size() + 1, 32);
  EXPECT_EQ(o.record.assistant.skuPictures, name + ":2:0:1627207:-1001|;");
  std::vector<std::string> lines;
  for (const std::string& line : item.log) lines.push_back(afterTime(line));
  EXPECT_EQ(lines, (std::vector<std::string>{
                       " 线程：2 第：3/7 个宝贝 600001 有3个销售属性（3216、450、999），"
                       "淘宝助理数据只写前两个，合并后相同的SKU库存相加！\r\n",
                       "  开始下载 第：3/7  个宝贝   SKU图片！\r\n",
                       "  正在下载 第：1  张 SKU图片... \r\n",
                       "  正在下载 第：2  张 SKU图片... \r\n",
                       "  第：2  张 SKU图片下载失败！\r\n",
                       "  下载完毕 第：3/7  个宝贝   SKU图片！\r\n",
                       " 线程：2 第：3/7 个宝贝 价格不是数字，未按规则改价：【面议】\r\n",
                   }));
}

// A failure marked as passing leaves the offer kIncomplete and writes nothing.
TEST(AssistantPackage, APassingFailureOfAColourPictureKeepsTheOfferQueued) {
  test::TempDir dir;
  test::FakeItem item(dir.path());
  item.passing.insert("http://x/r.jpg");
  Offer o = baseOffer();
  o.data.skuArray = {sku("3216", "红", "1", "2", "1")};
  o.data.skuPics = {{"红", "http://x/r.jpg"}};
  EXPECT_EQ(PrepareAssistantRow(item.context, o.record, o.data, o.rules),
            MainImagesOutcome::kIncomplete);
  EXPECT_TRUE(item.written.empty());
  // An offer without colour pictures fetches nothing and logs nothing.
  test::FakeItem quiet(dir.path());
  // Without colour pictures nothing is fetched or logged, yet skuProps is still filled: retail
  // 2.00 with stock 1.
  o.data.skuPics.clear();
  EXPECT_EQ(PrepareAssistantRow(quiet.context, o.record, o.data, o.rules),
            MainImagesOutcome::kComplete);
  EXPECT_TRUE(quiet.log.empty());
  EXPECT_EQ(o.record.assistant.skuProps, "2.00:1::1627207:-1001;");
}

// The item holds five main pictures: in a type-6 run no more are fetched, and a picture that
// never comes leaves its place to the next.
TEST(AssistantPackage, MainPicturesStopAtFive) {
  test::TempDir dir;
  test::FakeItem item(dir.path());
  std::string xml = "<rsp><Responses><Response><Result><result><toReturn><subject>S</subject>";
  for (int i = 1; i <= 8; ++i) {
    const std::string url = "http://p/" + std::to_string(i) + ".jpg";
    // Picture 2 is not served, so its request fails.
    if (i != 2) item.served[url] = {"\xFF\xD8" + std::to_string(i)};
    xml += "<imageList><originalImageURI>" + url + "</originalImageURI></imageList>";
  }
  xml += "</toReturn></result></Result></Response></Responses></rsp>";
  // The same answer is fetched once as a type-5 run and once as a type-6 run.
  for (int type : {5, 6}) {
    SCOPED_TRACE(type);
    item.requested.clear();
    XmlDocument document;
    ASSERT_TRUE(document.Load(xml, true, true));
    OfferRecord record;
    EXPECT_EQ(FetchMainImages(item.context, record, document, type), MainImagesOutcome::kComplete);
    // Type 6 stops after five pictures have arrived: pictures 1 to 6 are requested because picture
    // 2 fails. Type 5 requests all eight.
    EXPECT_EQ(item.requested.size(), type == 6 ? 6u : 8u);
    // Each picture kept in imageList ends with ";": five for type 6, and seven for type 5 (all
    // eight but the missing one).
    EXPECT_EQ(std::count(record.imageList.begin(), record.imageList.end(), ';'), type == 6 ? 5 : 7);
  }
}

}  // namespace
}  // namespace tessavo
