/*
 * Checks ReadOfferRecord, which reads a loaded offer answer into an OfferRecord of text fields for
 * package type 4 or 5. It optionally takes PackageRules and a vector that collects the prices it
 * cannot read. Type 4 builds the title, the price ladder, a feature object, the SKU array, the SKU
 * pictures and the trade flag as object texts in which every quote is doubled, and it removes the
 * elements it walks from the document. Type 5 keeps the shared values and the retail price, and
 * builds a colon-and-semicolon SKU text from an item_get_response. Realistic cases compare whole
 * records read from test data files; edge cases feed small answers built by answer or taobaoSkus.
 */
#include "package/OfferRecord.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "openapi/XmlDocument.h"
#include "support/TempDir.h"
#include "text/Text.h"

namespace tessavo {
namespace {

// The toReturn element of an offer answer, as a slash path for the XmlDocument lookups below.
const std::string T = "rsp/Responses/Response/Result/result/toReturn";

// Wraps toReturn content in the envelope of an offer.get answer.
std::string answer(const std::string& toReturn) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rsp><Responses><Response><Result><result>"
         "<toReturn>" +
         toReturn + "</toReturn></result></Result></Response></Responses></rsp>";
}

// The result of Load is not checked, so answers that fail to parse still reach ReadOfferRecord.
// The offer id defaults to "1".
OfferRecord read(const std::string& data, int type, const std::string& id = "1") {
  XmlDocument doc;
  doc.Load(data);
  return ReadOfferRecord(doc, type, id);
}

// Every field, so a comparison failure names the field.
void expectRecord(const OfferRecord& got, const OfferRecord& want, const std::string& what) {
  EXPECT_EQ(got.offerId, want.offerId) << what;
  EXPECT_EQ(got.subject, want.subject) << what;
  EXPECT_EQ(got.amount, want.amount) << what;
  EXPECT_EQ(got.productUnitWeight, want.productUnitWeight) << what;
  EXPECT_EQ(got.retailPrice, want.retailPrice) << what;
  EXPECT_EQ(got.productFeatureList, want.productFeatureList) << what;
  EXPECT_EQ(got.priceRanges, want.priceRanges) << what;
  EXPECT_EQ(got.skuArray, want.skuArray) << what;
  EXPECT_EQ(got.skuPics, want.skuPics) << what;
  EXPECT_EQ(got.amountOnSale, want.amountOnSale) << what;
  EXPECT_EQ(got.postCategryId, want.postCategryId) << what;
  EXPECT_EQ(got.sendGoodsId, want.sendGoodsId) << what;
  EXPECT_EQ(got.freightTemplateId, want.freightTemplateId) << what;
  EXPECT_EQ(got.termOfferProcess, want.termOfferProcess) << what;
  EXPECT_EQ(got.isSkuTradeSupported, want.isSkuTradeSupported) << what;
  EXPECT_EQ(got.skuProps, want.skuProps) << what;
  EXPECT_EQ(got.details, want.details) << what;
  EXPECT_EQ(got.imageList, want.imageList) << what;
}

// Expected type-4 record for the two-level test file. The title keeps its leading space and the
// "&quot;" escapes as written. Every SKU entry ends with a comma, the last one included, before
// the closing ']'.
OfferRecord twoLevelType4() {
  OfferRecord r;
  r.offerId = "36245123001";
  // The dress emoji is outside GBK: "?" on loading, then a space by the title rule.
  r.subject = " 韩版雪纺连衣裙 短袖   蕾丝 修身 女's 夏季新款 &quot;热卖&quot;";
  r.amount = "5000";
  r.productUnitWeight = "0.35";
  r.retailPrice = "89.00";
  r.productFeatureList =
      R"({""2176"":""其他品牌"",""1398"":""雪纺"",""287"":""短袖"",)"
      R"(""4341"":""1,,45.00;10,,42.50;100,,39.80;"",""1459"":""件"",""8021"":""89.00""})";
  r.priceRanges = "1,,45.00;10,,42.50;100,,39.80;";
  r.skuArray =
      R"([{""specAttributes"":{""3216"":""红色"",""450"":""S""},)"
      R"(""specId"":""5c3b8d1e9f0a4b7c2d6e8f1a3b5c7d9e"",""price"":45.00,""retailPrice"":89.00,)"
      R"(""amountOnSale"":1200,""saleCount"":31},)"
      R"({""specAttributes"":{""3216"":""红色"",""450"":""M""},)"
      R"(""specId"":""0a1b2c3d4e5f60718293a4b5c6d7e8f9"",""price"":45.00,""retailPrice"":89.00,)"
      R"(""amountOnSale"":1180,""saleCount"":52},)"
      R"({""specAttributes"":{""3216"":""黑色"",""450"":""S""},)"
      R"(""specId"":""ffe1d2c3b4a5968778695a4b3c2d1e0f"",""price"":46.50,""retailPrice"":92.00,)"
      R"(""amountOnSale"":0,""saleCount"":0},)"
      R"({""specAttributes"":{""3216"":""黑色"",""450"":""M""},)"
      R"(""specId"":""9e8d7c6b5a4f3e2d1c0b9a8f7e6d5c4b"",""price"":46.50,""retailPrice"":0.0000,)"
      R"(""amountOnSale"":1496,""saleCount"":41},])";
  r.skuPics =
      R"({""3216"":[)"
      R"({""红色"":""http://img.china.alibaba.com/img/ibank/2013/311/111/901754111_1623957442.jpg""},)"
      R"({""黑色"":""http://img.china.alibaba.com/img/ibank/2013/312/112/901754112_1623957442.jpg""},)"
      R"(]})";
  r.amountOnSale = "4876";
  r.postCategryId = "1031910";
  r.sendGoodsId = "1623957442";
  r.freightTemplateId = "4401327";
  r.termOfferProcess = "-1";
  r.isSkuTradeSupported = "1";
  return r;
}

// Expected type-4 record for the one-level test file. The title keeps its trailing spaces. The
// feature value keeps its "&quot;" escapes. The second SKU has a price of 0.0000 and an
// amountOnSale with no value after the colon.
OfferRecord oneLevelType4() {
  OfferRecord r;
  r.offerId = "1187342206";
  r.subject = "笔记本电脑包 15.6寸 双肩包 男女通用 防水   ";
  r.amount = "800";
  r.productUnitWeight = "1.2";
  r.retailPrice = "128.00";
  r.productFeatureList =
      R"({""2176"":""深港"",""1141"":""15.6&quot;, 14&quot;"",)"
      R"(""4341"":""2,,58.00;50,,55.00;200,,52.00;"",""1459"":""个"",""8021"":""128.00""})";
  r.priceRanges = "2,,58.00;50,,55.00;200,,52.00;";
  r.skuArray =
      R"([{""specAttributes"":{""3216"":""黑色""},""specId"":""a1b2c3d4e5f60718293a4b5c6d7e8f90"",)"
      R"(""price"":58.00,""retailPrice"":128.00,""amountOnSale"":300,""saleCount"":12},)"
      R"({""specAttributes"":{""3216"":""灰色""},""specId"":""b2c3d4e5f60718293a4b5c6d7e8f90a1"",)"
      R"(""price"":0.0000,""retailPrice"":128.00,""amountOnSale"":,""saleCount"":20},)"
      R"({""specAttributes"":{""3216"":""蓝色""},""specId"":""c3d4e5f60718293a4b5c6d7e8f90a1b2"",)"
      R"(""price"":59.00,""retailPrice"":0.0000,""amountOnSale"":168,""saleCount"":0},])";
  r.skuPics =
      R"({""3216"":[)"
      R"({""黑色"":""http://img.china.alibaba.com/img/ibank/2012/111/222/613203201_1287014337.jpg""},)"
      R"({""灰色"":""http://img.china.alibaba.com/img/ibank/2012/111/223/613203202_1287014337.jpg""},)"
      R"(]})";
  r.amountOnSale = "768";
  r.postCategryId = "122704002";
  r.sendGoodsId = "2";
  r.freightTemplateId = "0";
  r.termOfferProcess = "0";
  r.isSkuTradeSupported = "0";
  return r;
}

// Type 5 reads the shared values, the retail price and the Taobao SKU text; an offer.get answer
// has no item_get_response, so its SKU text is the lone ";".
OfferRecord asType5(const OfferRecord& type4) {
  OfferRecord r;
  r.offerId = type4.offerId;
  r.subject = type4.subject;
  r.amount = type4.amount;
  r.productUnitWeight = type4.productUnitWeight;
  r.retailPrice = type4.retailPrice;
  r.skuProps = ";";
  return r;
}

struct RealisticCase {
  const char* file;
  OfferRecord type4;
  std::string details;  // the CDATA content, untouched by the reading
  // How many imageList elements the file holds; the reading must leave all of them in the
  // document.
  int images;
};

std::vector<RealisticCase> realisticCases() {
  return {
      {"offer/offer_two_level_sku.xml", twoLevelType4(),
       "<p style=\"text-align:center;\"><img "
       "src=\"http://img.china.alibaba.com/img/ibank/2013/301/457/901754103_1623957442.jpg\" "
       "alt=\"\" /></p>\n<p>面料：雪纺 &amp; 蕾丝，<b>\"优质\"</b> 3 < 5</p>\n<p><img "
       "src=\"http://img.china.alibaba.com/img/ibank/2013/302/458/901754104_1623957442.jpg\" "
       "/></p>",
       2},
      {"offer/offer_one_level_sku.xml", oneLevelType4(),
       "<div><img "
       "src=\"http://img.china.alibaba.com/img/ibank/2012/871/302/613203178_1287014337.jpg\"><br/"
       ">尺寸：45*30*15cm &nbsp; 重量：0.9kg</div><script>var a = \"1\" < \"2\";</script>",
       1},
  };
}

TEST(OfferRecordRealistic, BothPackageTypesFieldByField) {
  for (const auto& c : realisticCases()) {
    // Both package types read the same file text, each into a fresh document.
    const std::string data = test::readTestData(c.file);
    expectRecord(read(data, 4, c.type4.offerId), c.type4, std::string(c.file) + " type 4");
    expectRecord(read(data, 5, c.type4.offerId), asType5(c.type4), std::string(c.file) + " type 5");
  }
}

TEST(OfferRecordRealistic, ConsumesWalkedElementsAndLeavesDescriptionAndPictures) {
  for (const auto& c : realisticCases()) {
    XmlDocument doc;
    ASSERT_TRUE(doc.Load(test::readTestData(c.file))) << c.file;
    ReadOfferRecord(doc, 4, c.type4.offerId);
    // Each walked path must be gone: GetChildCount returns 0 and clears found, which starts out
    // true so that a left-over element would show.
    for (const char* walked : {"productFeatureList", "priceRanges", "skuArray", "skuPics/3216"}) {
      bool found = true;
      EXPECT_EQ(doc.GetChildCount(T + "/" + walked, found), 0) << c.file << " " << walked;
      EXPECT_FALSE(found) << c.file << " " << walked;
    }
    // The description text comes back byte for byte, raw '<' and "&amp;" included.
    EXPECT_EQ(doc.GetValue(T + "/details"), c.details) << c.file;
    std::vector<std::string> names;
    ASSERT_TRUE(doc.GetChildNames(T, names));
    int images = 0;
    for (const auto& n : names) images += n == "imageList" ? 1 : 0;
    EXPECT_EQ(images, c.images) << c.file;
    // The first picture address can still be read, for the picture step that runs after the
    // reading.
    EXPECT_NE(doc.GetValue(T + "/imageList/originalImageURI"), "") << c.file;
  }
}

TEST(OfferRecordRealistic, OneDocumentReusedForConsecutiveOffers) {
  // The worker's document and the record texts carry nothing from one offer to the next.
  const auto cases = realisticCases();
  XmlDocument doc;
  // Two rounds over both files with one document. Anything a Load left behind from the previous
  // offer would show as a wrong field in a later read.
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : cases) {
      ASSERT_TRUE(doc.Load(test::readTestData(c.file)));
      expectRecord(ReadOfferRecord(doc, 4, c.type4.offerId), c.type4, c.file);
    }
  }
}

TEST(OfferRecordEdges, AnswersWithoutAnOffer) {
  // None of these answers holds a toReturn: an empty text, a gateway error, an answer holding only
  // an item_get_response, and text that is not XML.
  const std::string answers[] = {
      "",
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<error_response><code>gw.SignatureInvalid</code>"
      "<msg>签名验证失败</msg></error_response>\n",
      "<item_get_response><item><title>x</title></item></item_get_response>",
      "not xml at all",
  };
  OfferRecord type4;
  type4.offerId = "42";
  // Type 4 still writes the skeleton: the feature object keeps its three fixed keys with empty
  // values, the SKU array is empty, the picture object holds an empty list, and the trade flag is
  // "0".
  type4.productFeatureList = R"({""4341"":"""",""1459"":"""",""8021"":""""})";
  type4.skuArray = "[]";
  type4.skuPics = R"({""3216"":[]})";
  type4.isSkuTradeSupported = "0";
  OfferRecord type5;
  type5.offerId = "42";
  // Type 5 leaves everything empty except the lone ";" of the SKU text.
  type5.skuProps = ";";
  for (const auto& a : answers) {
    expectRecord(read(a, 4, "42"), type4, "type 4: " + a);
    expectRecord(read(a, 5, "42"), type5, "type 5: " + a);
  }
}

TEST(OfferRecordEdges, TitleCleaning) {
  // "&amp;" becomes a space and each "amp;" left over is dropped. "&apos;" becomes an apostrophe,
  // and '*', '?', '|' and the '<' and '>' inside CDATA become spaces. "&lt;", "&gt;" and "&quot;"
  // stay as written, and padding is kept. Both package types apply the same rule.
  const struct {
    std::string subject;  // as it stands in the answer
    std::string expected;
  } cases[] = {
      {"A&amp;B*C?", "A B C "},
      {"x&amp;amp;y", "x y"},  // "&amp;" then the leftover "amp;"
      {"amp;amp;", ""},
      {"It&apos;s", "It's"},
      {"a|b", "a b"},
      {"&lt;b&gt; &quot;q&quot;", "&lt;b&gt; &quot;q&quot;"},
      {"<![CDATA[a<b>c]]>", "a b c"},
      {"  padded  ", "  padded  "},
      {"emoji\xF0\x9F\x98\x80!", "emoji !"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read(answer("<subject>" + c.subject + "</subject>"), 4).subject, c.expected)
        << c.subject;
    EXPECT_EQ(read(answer("<subject>" + c.subject + "</subject>"), 5).subject, c.expected)
        << c.subject;
  }
}

// The start of a ladder step is the text after the last '≥' when there is one; otherwise it is the
// text before the first '-'. A range with neither gives an empty start. For example, "-≥7" gives
// 7, and "5" gives an empty start.
TEST(OfferRecordEdges, PriceLadderStarts) {
  const struct {
    const char* range;
    const char* entry;
  } cases[] = {
      {"1-9", "1,,12.50;"},  {"≥100", "100,,12.50;"}, {"-5", ",,12.50;"},
      {"5", ",,12.50;"},     {"10-", "10,,12.50;"},   {"1-2-3", "1,,12.50;"},
      {"≥1≥2", "2,,12.50;"}, {"", ",,12.50;"},        {"-≥7", "7,,12.50;"},
  };
  for (const auto& c : cases) {
    const auto r = read(answer(std::string("<priceRanges><range>") + c.range +
                               "</range><price>12.50</price></priceRanges>"),
                        4);
    EXPECT_EQ(r.priceRanges, c.entry) << c.range;
  }
  // The ladder goes into the feature object too.
  const auto r = read(answer("<priceRanges><range>1-9</range><price>12.50</price></priceRanges>"
                             "<priceRanges><range>≥10</range><price>11.00</price></priceRanges>"
                             "<unit>件</unit><retailPrice><amount>20</amount></retailPrice>"),
                      4);
  EXPECT_EQ(r.priceRanges, "1,,12.50;10,,11.00;");
  EXPECT_EQ(r.productFeatureList,
            R"({""4341"":""1,,12.50;10,,11.00;"",""1459"":""件"",""8021"":""20""})");
}

TEST(OfferRecordEdges, SkuShapes) {
  // A missing price or retail price reads as 0.0000, and an empty count leaves amountOnSale
  // without a value. A one-level SKU needs a saleCount to make an entry. A two-level SKU writes
  // its child entry, carrying both attributes, before its own entry.
  const struct {
    const char* name;
    std::string skuArrays;
    std::string expected;
  } cases[] = {
      {"missing price and retail, empty count",
       "<skuArray><fid>1</fid><value>v</value><specId>s</specId><canBookCount/>"
       "<saleCount>0</saleCount></skuArray>",
       R"([{""specAttributes"":{""1"":""v""},""specId"":""s"",""price"":0.0000,)"
       R"(""retailPrice"":0.0000,""amountOnSale"":,""saleCount"":0},])"},
      {"one-level SKU without a sale count makes no entry",
       "<skuArray><fid>1</fid><value>v</value><price>1</price></skuArray>", "[]"},
      {"two-level children after a one-level part",
       "<skuArray><fid>1</fid><value>a</value><saleCount>5</saleCount>"
       "<children><fid>2</fid><value>b</value><saleCount>6</saleCount></children></skuArray>",
       R"([{""specAttributes"":{""1"":""a"",""2"":""b""},""specId"":"""",""price"":0.0000,)"
       R"(""retailPrice"":0.0000,""amountOnSale"":,""saleCount"":6},)"
       R"({""specAttributes"":{""1"":""a""},""specId"":"""",""price"":0.0000,)"
       R"(""retailPrice"":0.0000,""amountOnSale"":,""saleCount"":5},])"},
      {"a quote in a value is doubled like the object's own",
       "<skuArray><fid>1</fid><value><![CDATA[a,\"b]]></value>"
       "<saleCount>1</saleCount></skuArray>",
       "[{\"\"specAttributes\"\":{\"\"1\"\":\"\"a,\"\"b\"\"},\"\"specId\"\":\"\"\"\",\"\"price\"\":"
       "0.0000,\"\"retailPrice\"\":0.0000,\"\"amountOnSale\"\":,\"\"saleCount\"\":1},]"},
      {"an empty skuArray element", "<skuArray></skuArray><skuArray/>", "[]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read(answer(c.skuArrays), 4).skuArray, c.expected) << c.name;
  }
}

TEST(OfferRecordEdges, QuotesFromTheAnswerAreDoubledInEveryObject) {
  // CDATA lets raw quote characters reach the reader unescaped.
  const auto cdata = [](const std::string& text) { return "<![CDATA[" + text + "]]>"; };
  const auto r = read(
      answer("<productFeatureList><fid>" + cdata("1\"") + "</fid><value>" + cdata("5\" 屏") +
             "</value></productFeatureList><unit>" + cdata("\"件") +
             "</unit><retailPrice><amount>" + cdata("9\"") +
             "</amount></retailPrice><skuArray><fid>2</fid><value>v</value><children><fid>3</fid>"
             "<value>" +
             cdata("c\"") + "</value><specId>" + cdata("s\"") +
             "</specId><saleCount>1</saleCount></children></skuArray>"
             "<skuPics><y><k>" +
             cdata("u\"") + "</k></y><3216><a>u</a></3216></skuPics>"),
      4);
  // A quote from the answer is doubled like the object's own quotes, so "1\"" as a key becomes
  // four quote characters before the colon.
  EXPECT_EQ(r.productFeatureList,
            R"({""1"""":""5"" 屏"",""4341"":"""",""1459"":""""件"",""8021"":""9""""})");
  EXPECT_NE(r.skuArray.find(R"(""3"":""c"""")"), std::string::npos) << r.skuArray;
  EXPECT_NE(r.skuArray.find(R"(""specId"":""s"""")"), std::string::npos) << r.skuArray;
  // The picture values come from the first child's first child, here y/k, not from the 3216
  // element.
  EXPECT_EQ(r.skuPics, R"({""3216"":[{""k"":""u""""},]})");
  // Every quote stands in a doubled pair: the cell cannot end early.
  for (const std::string& text : {r.productFeatureList, r.skuArray, r.skuPics}) {
    // Removing every doubled pair must leave no lone quote in any of the three texts.
    EXPECT_EQ(replaceAll(text, "\"\"", "").find('"'), std::string::npos) << text;
  }
}

TEST(OfferRecordEdges, SkuPicturesReadByPosition) {
  // Each 3216 child of skuPics adds one entry, whose key and value are always taken from the first
  // child of skuPics. The walk ends at a 3216 without children. A first child with no child of its
  // own gives an empty key and value.
  const struct {
    const char* name;
    std::string skuPics;
    std::string expected;
  } cases[] = {
      {"first child without a child of its own",
       "<skuPics><x/><3216><红色>u</红色></3216></skuPics>", R"({""3216"":[{"""":""""},]})"},
      {"a 3216 without children ends the walk", "<skuPics><3216/><3216><a>u</a></3216></skuPics>",
       R"({""3216"":[]})"},
      {"values come from the first child, whatever its name",
       "<skuPics><y><k>first</k></y><3216><a>u</a></3216><3216><b>v</b></3216></skuPics>",
       R"({""3216"":[{""k"":""first""},{""k"":""first""},]})"},
      {"no skuPics", "", R"({""3216"":[]})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read(answer(c.skuPics), 4).skuPics, c.expected) << c.name;
  }
}

TEST(OfferRecordEdges, SkuTradeFlagIsExact) {
  const struct {
    const char* value;
    const char* flag;
  } cases[] = {{"true", "1"}, {"True", "0"}, {"TRUE", "0"}, {" true", "0"}, {"false", "0"}};
  for (const auto& c : cases) {
    const auto r =
        read(answer(std::string("<isSkuTradeSupported>") + c.value + "</isSkuTradeSupported>"), 4);
    EXPECT_EQ(r.isSkuTradeSupported, c.flag) << c.value;
  }
}

// Each inner vector must hold four texts: price, quantity, outer_id and properties, in that order.
std::string taobaoSkus(const std::vector<std::vector<std::string>>& skus) {
  std::string out = "<item_get_response><item><skus>";
  for (const auto& s : skus) {
    out += "<sku><price>" + s[0] + "</price><quantity>" + s[1] + "</quantity><outer_id>" + s[2] +
           "</outer_id><properties>" + s[3] + "</properties></sku>";
  }
  return out + "</skus></item></item_get_response>";
}

TEST(OfferRecordEdges, TaobaoSkuText) {
  const struct {
    const char* name;
    std::string data;
    std::string expected;
  } cases[] = {
      {"three SKUs in document order",
       taobaoSkus({{"p1", "q1", "o1", "a"}, {"p2", "q2", "o2", "b"}, {"p3", "q3", "o3", "c"}}),
       "p1:q1:o1:a;p2:q2:o2:b;p3:q3:o3:c;;"},
      {"spaces trimmed at the front of every step",
       taobaoSkus({{"1", "q1", "o1", "a"}, {" 2 ", "q2", "o2", "b"}}), "1:q1:o1:a;2 :q2:o2:b;;"},
      {"full-width spaces too", taobaoSkus({{"　1", "q", "", "p　"}}), "1:q::p　;;"},
      {"no skus element", "<item_get_response><item/></item_get_response>", ";"},
      {"empty skus", taobaoSkus({}), ";"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read(c.data, 5).skuProps, c.expected) << c.name;
    EXPECT_EQ(read(c.data, 4).skuProps, "") << c.name;
  }
}

// Every price form in every place an offer carries a price: the retail price, a ladder of three
// and one-level and two-level SKUs, read with the rules off and on.
TEST(OfferRecordRules, EveryPriceOfTheRowFollowsThePriceRule) {
  const std::string type4 = answer(
      "<priceRanges><range>1-9</range><price>12.50</price></priceRanges>"
      "<priceRanges><range>10-99</range><price>0.0000</price></priceRanges>"
      "<priceRanges><range>≥100</range><price>abc</price></priceRanges>"
      "<unit>件</unit><retailPrice><amount>12.50</amount></retailPrice>"
      "<skuArray><fid>1</fid><value>a</value><specId>s1</specId><price>12.50</price>"
      "<retailPrice></retailPrice><saleCount>1</saleCount></skuArray>"
      "<skuArray><fid>1</fid><value>b</value><specId>s2</specId><price>abc</price>"
      "<retailPrice>0.0000</retailPrice><saleCount>2</saleCount></skuArray>"
      "<skuArray><fid>1</fid><value>c</value><children><fid>2</fid><value>d</value>"
      "<specId>s3</specId><price>3</price><retailPrice>1.005</retailPrice>"
      "<saleCount>3</saleCount></children></skuArray>");
  const std::string type5Retail = answer("<retailPrice><amount>12.50</amount></retailPrice>");
  // The first price is padded with spaces and the second is not a number, so the rules must trim
  // the first and report the second.
  const std::string type5Skus = taobaoSkus({{" 2 ", "1", "", "p"}, {"面议", "2", "", "q"}});
  // Rules off leave every price as written; 1.005 × 2 + 1 = 3.01 rounds up, not down.
  const auto sku = [](const char* attrs, const char* skuId, const char* price, const char* retail,
                      const char* sale) {
    // Builds one SKU entry with its trailing comma. amountOnSale is left without a value because
    // none of these SKUs carries a count.
    return std::string(R"({""specAttributes"":{)") + attrs + R"(},""specId"":"")" + skuId +
           R"("",""price"":)" + price + R"(,""retailPrice"":)" + retail +
           R"(,""amountOnSale"":,""saleCount"":)" + sale + "},";
  };
  struct Case {
    const char* name;
    PackageRules rules;
    std::string ladder, retail, skus, skuProps, type5Retail;
    // unread4 and unread5 are the prices the type-4 and type-5 reads report as unreadable.
    std::vector<std::string> unread4, unread5;
  };
  PackageRules on;
  // The price rule maps a price p to p × 2 + 1. For example, 12.50 gives 26.00, 0.0000 gives
  // 1.0000 with its four decimals kept, 3 gives 7.00, and " 2 " is trimmed and gives 5.00.
  on.priceFactor = 2;
  on.priceAddend = 1;
  PackageRules titleOnly;
  // A title prefix alone must leave every price untouched.
  titleOnly.titlePrefix = "新";
  // Prices exactly as the answer writes them, with an empty retail price shown as 0.0000.
  const std::string offSkus = "[" + sku(R"(""1"":""a"")", "s1", "12.50", "0.0000", "1") +
                              sku(R"(""1"":""b"")", "s2", "abc", "0.0000", "2") +
                              sku(R"(""1"":""c"",""2"":""d"")", "s3", "3", "1.005", "3") + "]";
  const Case cases[] = {
      {"rules off",
       PackageRules{},
       "1,,12.50;10,,0.0000;100,,abc;",
       "12.50",
       offSkus,
       "2 :1::p;面议:2::q;;",
       "12.50",
       {},
       {}},
      {"title rules only",
       titleOnly,
       "1,,12.50;10,,0.0000;100,,abc;",
       "12.50",
       offSkus,
       "2 :1::p;面议:2::q;;",
       "12.50",
       {},
       {}},
      {"× 2 + 1",
       on,
       "1,,26.00;10,,1.0000;100,,abc;",
       "26.00",
       // An empty price stays empty (the row writes 0.0000 for it), a real 0.0000 changes.
       "[" + sku(R"(""1"":""a"")", "s1", "26.00", "0.0000", "1") +
           sku(R"(""1"":""b"")", "s2", "abc", "1.0000", "2") +
           sku(R"(""1"":""c"",""2"":""d"")", "s3", "7.00", "3.01", "3") + "]",
       "5.00:1::p;面议:2::q;;",
       "26.00",
       {"abc"},
       {"面议"}},
  };
  for (const Case& c : cases) {
    XmlDocument doc;
    doc.Load(type4);
    std::vector<std::string> unread;
    // The unread names are collected in the vector passed in; the type-5 retail read below passes
    // none.
    const OfferRecord r4 = ReadOfferRecord(doc, 4, "1", c.rules, &unread);
    EXPECT_EQ(r4.priceRanges, c.ladder) << c.name;
    EXPECT_EQ(r4.productFeatureList, R"({""4341"":"")" + c.ladder +
                                         R"("",""1459"":""件"",""8021"":"")" + c.retail + R"(""})")
        << c.name;
    EXPECT_EQ(r4.skuArray, c.skus) << c.name;
    // "abc" stands twice in the offer and is named once.
    EXPECT_EQ(unread, c.unread4) << c.name;

    // The same document is reloaded for the type-5 answers, replacing the type-4 content.
    doc.Load(type5Retail);
    EXPECT_EQ(ReadOfferRecord(doc, 5, "1", c.rules).retailPrice, c.type5Retail) << c.name;
    doc.Load(type5Skus);
    // Cleared so the check sees only the names reported by the type-5 SKU read.
    unread.clear();
    EXPECT_EQ(ReadOfferRecord(doc, 5, "1", c.rules, &unread).skuProps, c.skuProps) << c.name;
    EXPECT_EQ(unread, c.unread5) << c.name;
  }
}

}  // namespace
}  // namespace tessavo
