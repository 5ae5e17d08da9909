#include "sources/OfferPage.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "openapi/XmlDocument.h"
#include "package/OfferRecord.h"
#include "sources/PageText.h"
#include "support/TempDir.h"
#include "text/Codepage.h"
#include "text/Text.h"

namespace tessavo {
namespace {

// ---- small design A pages: the blocks and markup of the older design, one part replaceable ----

struct PartsA {
  std::string head = "<meta charset=\"gbk\"/><title>连衣裙_SEO标题 - 阿里巴巴</title>";
  std::string title = "<h1 class=\"d-title\">示例连衣裙</h1>";
  std::string gallery =
      "<ul class=\"nav-tabs\"><li class=\"tab-trigger active\" "
      "data-imgs='{\"preview\":\"https://cbu01.alicdn.com/img/ibank/p1.400x400.jpg\","
      "\"original\":\"https://cbu01.alicdn.com/img/ibank/p1.jpg\"}'></li></ul>";
  std::string markup;
  std::string config =
      "{offerid:'600000000001', unit:'件', beginAmount:'2', isRangePriceSku:'true', end:0}";
  std::string data =
      "{sku:{price:\"\", canBookCount:\"30\", saleCount:\"3\", priceRange:[[2, 59.00]],"
      " skuProps:[{\"prop\":\"颜色\",\"value\":[{\"name\":\"红色\"},{\"name\":\"蓝色\"}]}],"
      " skuMap:{\"红色\":{\"specId\":\"s1\",\"saleCount\":1,\"canBookCount\":10},"
      "\"蓝色\":{\"specId\":\"s2\",\"saleCount\":2,\"canBookCount\":20}}, end:0}}";
};

std::string pageA(const PartsA& p) {
  return "<html><head>" + p.head + "</head><body>" + p.title + p.gallery + p.markup +
         "<script type=\"text/javascript\">\nvar iDetailConfig = " + p.config +
         ";\nvar iDetailData = " + p.data + ";\n</script></body></html>";
}

// ---- small design B pages: the context object with a chosen part ----

std::string pageB(const std::string& dataModules, const std::string& model,
                  const std::string& head = "") {
  return "<html><head>" + head +
         "</head><body><script>\nwindow.contextPath = \"/default\";\n"
         "window.context=(function(b,d){return d})(window.contextPath,{\"result\":{\"data\":{" +
         dataModules + "},\"global\":{\"globalData\":{\"model\":{" + model +
         "}}}},\"version\":\"0.0.44\"});\n</script></body></html>";
}

const std::string kPropsB =
    "\"Root\":{\"fields\":{\"dataJson\":{\"skuModel\":{\"skuProps\":[{\"fid\":3216,\"prop\":"
    "\"颜色\","
    "\"value\":[{\"name\":\"红色\",\"imageUrl\":\"https://cbu01.alicdn.com/img/ibank/r.jpg\"},"
    "{\"name\":\"蓝色\"}]},{\"fid\":450,\"prop\":\"尺码\",\"value\":[{\"name\":\"M\"},{\"name\":"
    "\"XL\"}]}]}}}}";

const std::string kTradeB =
    "\"offerDetail\":{\"offerId\":600000000002,\"subject\":\"示例收纳盒\"},"
    "\"tradeModel\":{\"unit\":\"个\",\"beginAmount\":2,\"canBookedAmount\":40,"
    "\"minPrice\":\"3.50\",\"offerPriceModel\":{\"priceDisplayType\":\"skuPrice\"},"
    "\"skuMap\":[{\"specAttrs\":\"蓝色&gt;XL\",\"specId\":\"b4\",\"price\":\"4.00\","
    "\"canBookCount\":4,\"saleCount\":0},"
    "{\"specAttrs\":\"红色&gt;M\",\"specId\":\"b1\",\"price\":\"3.50\",\"canBookCount\":1,"
    "\"saleCount\":1},"
    "{\"specAttrs\":\"红色&gt;XL\",\"specId\":\"b2\",\"price\":\"3.60\",\"canBookCount\":2,"
    "\"saleCount\":2},"
    "{\"specAttrs\":\"蓝色&gt;M\",\"specId\":\"b3\",\"price\":\"3.90\",\"canBookCount\":3,"
    "\"saleCount\":3}]}";

std::string skuLine(const OfferSku& s) {
  std::string line = s.fid + ":" + s.value;
  if (s.children.empty()) {
    return line + "[" + s.specId + "," + s.price + "," + s.canBookCount + "," + s.saleCount + "]";
  }
  line += "{";
  for (const OfferSku& c : s.children) line += skuLine(c) + ";";
  return line + "}";
}

std::string skuText(const OfferData& o) {
  std::string text;
  for (const OfferSku& s : o.skuArray) text += skuLine(s) + " ";
  return text;
}

std::string rangeText(const OfferData& o) {
  std::string text;
  for (const OfferPriceStep& r : o.priceRanges) text += r.range + "=" + r.price + " ";
  return text;
}

std::string join(const std::vector<std::string>& list) {
  std::string text;
  for (const std::string& s : list) text += s + " ";
  return text;
}

// One row: a page, and what the reader must take from it.
struct Row {
  const char* quirk;
  std::string page;
  std::function<void(const OfferPageResult&)> check;
  std::string url = "https://detail.1688.com/offer/600000000001.html";
};

void runRows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.quirk);
    const OfferPageResult r = readOfferPage(row.page, row.url);
    row.check(r);
  }
}

TEST(OfferPageDesignA, EachQuirkOfThePages) {
  std::vector<Row> rows;
  {
    PartsA p;
    rows.push_back(
        {"unquoted keys and single quotes (2020)", pageA(p), [](const OfferPageResult& r) {
           EXPECT_EQ(r.kind, OfferPageKind::kOffer);
           EXPECT_EQ(r.design, OfferPageDesign::kA);
           EXPECT_EQ(r.offer.offerId, "600000000001");
           EXPECT_EQ(r.offer.unit, "件");
           EXPECT_EQ(skuText(r.offer), "颜色:红色[s1,,10,1] 颜色:蓝色[s2,,20,2] ");
         }});
  }
  {
    PartsA p;
    p.config =
        "{'offerid':'600000000001','unit':'个','end':0,'beginAmount':'3','isRangePriceSku':'true'}";
    p.data =
        "{\"sku\":{\"price\":\"\",\"canBookCount\":\"7\",\"priceRange\":[[3,10.50]],"
        "\"skuProps\":[{\"prop\":\"规格\",\"value\":[{\"name\":\"大\"}]}],"
        "\"skuMap\":{\"大\":{\"specId\":\"x\",\"saleCount\":0,\"canBookCount\":7}},\"end\":0}}";
    rows.push_back({"quoted keys, 'end' not last, strict JSON data (2018)", pageA(p),
                    [](const OfferPageResult& r) {
                      EXPECT_EQ(r.offer.unit, "个");
                      EXPECT_EQ(rangeText(r.offer), "≥3=10.50 ");
                      EXPECT_EQ(r.offer.amountOnSale, "7");
                    }});
  }
  {
    PartsA p;
    p.data =
        "{sku:{canBookCount:\"10\", priceRange:[[2, 59.00], [10, 55.00], [50, 49.00]],"
        " skuProps:[{\"prop\":\"颜色\",\"value\":[{\"name\":\"红色\"},{\"name\":\"蓝色\"}]},"
        "{\"prop\":\"尺码\",\"value\":[{\"name\":\"M\"},{\"name\":\"XL\"}]}],"
        " skuMap:{\"蓝色&gt;XL\":{\"specId\":\"d\",\"saleCount\":0,\"canBookCount\":0},"
        "\"红色&gt;XL\":{\"specId\":\"b\",\"saleCount\":2,\"canBookCount\":2},"
        "\"红色&gt;M\":{\"specId\":\"a\",\"saleCount\":1,\"canBookCount\":1},"
        "\"蓝色&gt;M\":{\"specId\":\"c\",\"saleCount\":3,\"canBookCount\":7}}}}";
    rows.push_back({"entities in keys, keys in random order, a zero-stock SKU", pageA(p),
                    [](const OfferPageResult& r) {
                      EXPECT_EQ(skuText(r.offer),
                                "颜色:红色{尺码:M[a,,1,1];尺码:XL[b,,2,2];} "
                                "颜色:蓝色{尺码:M[c,,7,3];尺码:XL[d,,0,0];} ");
                      EXPECT_EQ(rangeText(r.offer), "2-9=59.00 10-49=55.00 ≥50=49.00 ");
                    }});
  }
  {
    PartsA p;
    p.data =
        "{sku:{skuProps:[{\"prop\":\"款式\",\"value\":[{\"name\":\"A&gt;B\"},{\"name\":\"A\"}]},"
        "{\"prop\":\"尺码\",\"value\":[{\"name\":\"B&gt;C\"},{\"name\":\"C\"}]}],"
        " skuMap:{\"A&gt;B&gt;C\":{\"specId\":\"1\"},\"A&gt;B&gt;B&gt;C\":{\"specId\":\"2\"},"
        "\"A&gt;C\":{\"specId\":\"3\"}}}}";
    rows.push_back(
        {"a value name holding the joiner itself", pageA(p), [](const OfferPageResult& r) {
           EXPECT_EQ(skuText(r.offer),
                     "款式:A>B{尺码:B>C[2,,0,0];尺码:C[1,,0,0];} 款式:A{尺码:C[3,,0,0];} ");
         }});
  }
  {
    PartsA p;
    p.config =
        "{offerid:'600000000001', /* dropship */ unit:'件', pageType:'daixiao', "
        "isRangePriceSku:'false', end:0,}";
    p.data =
        "{\"sku\":{\"price\":\"19.00\",\"discount\":\"0.95\", // per SKU\n"
        "\"skuProps\":[{\"prop\":\"颜色\",\"value\":[{\"name\":\"红色\"}]}],"
        "\"skuMap\":{\"红色\":{\"price\":\"20.00\",\"discountPrice\":\"19.00\",\"canBookCount\":5,"
        "\"saleCount\":1}},},\n"
        "\"end\": 0}";
    rows.push_back(
        {"trailing commas and comments (dropship)", pageA(p), [](const OfferPageResult& r) {
           EXPECT_EQ(r.kind, OfferPageKind::kOffer);
           EXPECT_EQ(skuText(r.offer), "颜色:红色[,20.00,5,1] ");
           EXPECT_EQ(rangeText(r.offer), "");  // per-SKU prices: no ladder
         }});
  }
  {
    PartsA p;
    p.title =
        "\n      <h1\n        class=\"d-title\">\n        示例\n        连衣裙  2020款\n      "
        "</h1>";
    p.gallery =
        "<ul>\n  <li\n    class=\"tab-trigger\"\n    "
        "data-imgs='{\"preview\":\"https://cbu01.alicdn.com/img/ibank/p1.400x400.jpg\","
        "\"original\":\"https://cbu01.alicdn.com/img/ibank/p1.jpg\"}'\n  >\n  </li>\n</ul>";
    rows.push_back({"re-indented tags", pageA(p), [](const OfferPageResult& r) {
                      EXPECT_EQ(r.offer.subject, "示例 连衣裙 2020款");
                      EXPECT_EQ(join(r.offer.imageList),
                                "https://cbu01.alicdn.com/img/ibank/p1.jpg ");
                    }});
  }
  {
    PartsA p;
    p.title =
        "<h1 class=\"d-title\">{{vars.subject}}</h1><script type=\"text/html\"><h1 "
        "class=\"d-title\">"
        "模板标题</h1></script><h1 class=\"title-main d-title\">真标题 &amp; 更多</h1>";
    rows.push_back({"template copies of the title", pageA(p),
                    [](const OfferPageResult& r) { EXPECT_EQ(r.offer.subject, "真标题 & 更多"); }});
  }
  {
    PartsA p;  // meta says gbk, the bytes are UTF-8
    rows.push_back({"a UTF-8 page declared GBK", pageA(p), [](const OfferPageResult& r) {
                      EXPECT_EQ(r.offer.subject, "示例连衣裙");
                      EXPECT_EQ(r.offer.skuArray.at(0).value, "红色");
                    }});
    rows.push_back({"a GBK page", utf8ToGbk(pageA(p)), [](const OfferPageResult& r) {
                      EXPECT_EQ(r.offer.subject, "示例连衣裙");
                      EXPECT_EQ(r.offer.skuArray.at(1).value, "蓝色");
                    }});
  }
  {
    PartsA p;
    p.gallery = "<ul>";
    for (int i = 1; i <= 7; ++i) {
      p.gallery +=
          "<li class=\"tab-trigger\" "
          "data-imgs=\"{&quot;preview&quot;:&quot;https://c.alicdn.com/p" +
          std::to_string(i) + ".400x400.jpg&quot;}\"></li>";
    }
    p.gallery += "</ul>";
    rows.push_back({"gallery with SKU pictures, written as a browser saves it", pageA(p),
                    [](const OfferPageResult& r) {
                      EXPECT_EQ(join(r.offer.imageList),
                                "https://c.alicdn.com/p1.jpg https://c.alicdn.com/p2.jpg "
                                "https://c.alicdn.com/p3.jpg https://c.alicdn.com/p4.jpg "
                                "https://c.alicdn.com/p5.jpg ");
                    }});
  }
  {
    PartsA p;
    p.data =
        "{sku:{skuProps:[{'prop':'颜色','value':[{'name':'红\\u8272','imageUrl':'//c.alicdn.com/"
        "r.jpg'},"
        "{'name':'it\\'s'}]}], skuMap:{'红色':{specId:'1',canBookCount:1,saleCount:1},"
        "'it\\'s':{specId:'2',canBookCount:2,saleCount:2}}}}";
    rows.push_back({"\\u and \\' escapes in single quotes; a property picture", pageA(p),
                    [](const OfferPageResult& r) {
                      EXPECT_EQ(skuText(r.offer), "颜色:红色[1,,1,1] 颜色:it's[2,,2,2] ");
                      ASSERT_EQ(r.offer.skuPics.size(), 1u);
                      EXPECT_EQ(r.offer.skuPics[0].key, "红色");
                      EXPECT_EQ(r.offer.skuPics[0].url, "https://c.alicdn.com/r.jpg");
                    }});
  }
  {
    PartsA p;
    p.markup =
        "<div id=\"mod-detail-attributes\"><table><tr><td class=\"de-feature\">货号</td>"
        "<td class=\"de-value\">A-1 </td><td class=\"de-feature\">建议零售价</td>"
        "<td class=\"de-value\">&yen;99.00</td><td class=\"de-feature\"></td></tr></table></div>";
    rows.push_back({"attributes table with entities and an empty cell", pageA(p),
                    [](const OfferPageResult& r) {
                      ASSERT_EQ(r.offer.productFeatureList.size(), 2u);
                      EXPECT_EQ(r.offer.productFeatureList[0].fid, "货号");
                      EXPECT_EQ(r.offer.productFeatureList[0].value, "A-1");
                      EXPECT_EQ(r.offer.productFeatureList[1].value, "¥99.00");
                      EXPECT_EQ(r.offer.retailPrice, "99.00");
                    }});
  }
  {
    PartsA p;
    p.markup =
        "<div id=\"mod-detail-attributes\" "
        "data-feature-json='[{\"name\":\"材质\",\"value\":\"棉\"},"
        "{\"fid\":346,\"name\":\"风格\",\"value\":\"&lt;简约&gt;\"}]'></div>";
    rows.push_back({"attributes as data-feature-json", pageA(p), [](const OfferPageResult& r) {
                      ASSERT_EQ(r.offer.productFeatureList.size(), 2u);
                      EXPECT_EQ(r.offer.productFeatureList[0].fid, "材质");
                      EXPECT_EQ(r.offer.productFeatureList[1].fid, "346");
                      EXPECT_EQ(r.offer.productFeatureList[1].value, "<简约>");
                    }});
  }
  {
    PartsA p;
    p.config = "{offerid:'1', unit:'件', beginAmount:'2', isRangePriceSku:'false'}";
    p.data = "{sku:{price:\"45.00\", canBookCount:\"8\"}}";
    p.markup =
        "<div class=\"mod-detail-purchasing mod-detail-purchasing-single\" "
        "data-mod-config='{\"max\":\"9\",\"min\":\"2\"}'></div>";
    rows.push_back({"an offer without SKUs: one price from the minimum order", pageA(p),
                    [](const OfferPageResult& r) {
                      EXPECT_TRUE(r.offer.skuArray.empty());
                      EXPECT_EQ(rangeText(r.offer), "≥2=45.00 ");
                      EXPECT_EQ(r.offer.amountOnSale, "8");
                      EXPECT_EQ(r.offer.isSkuTradeSupported, "false");
                    }});
  }
  {
    PartsA p;
    p.markup =
        "<div data-url=\"https://login.1688.com/member/signin.htm\"></div>"
        "<iframe src=\"https://x.1688.com/_____tmd_____/punish?x5secdata=1\"></iframe>";
    rows.push_back({"login links and a captcha overlay beside the data", pageA(p),
                    [](const OfferPageResult& r) { EXPECT_EQ(r.kind, OfferPageKind::kOffer); }});
  }
  {
    PartsA p;
    p.markup =
        "<div id=\"desc-lazyload-container\" "
        "data-url=\"https://laputa.1688.com/offer/ajax/OfferDesc.do\"\n"
        "     data-tfs-url=\"//img.alicdn.com/tfscom/TB1x\">加载中...</div>";
    rows.push_back({"the description address", pageA(p), [](const OfferPageResult& r) {
                      EXPECT_EQ(r.descriptionUrl, "https://img.alicdn.com/tfscom/TB1x");
                    }});
  }
  {
    // Ten properties of twenty empty names each, and keys that fail only at their end: matching
    // them by trial would take 20^10 steps.
    PartsA p;
    std::string props, keys;
    for (int level = 0; level < 10; ++level) {
      props += std::string(level ? "," : "") + "{\"prop\":\"p\",\"value\":[";
      for (int v = 0; v < 20; ++v) props += std::string(v ? "," : "") + "{\"name\":\"\"}";
      props += "]}";
    }
    for (int k = 0; k < 5; ++k) {
      keys += std::string(k ? "," : "") + "\"&gt;&gt;&gt;&gt;&gt;&gt;&gt;&gt;&gt;x" +
              std::to_string(k) + "\":{}";
    }
    p.data = "{sku:{skuProps:[" + props + "], skuMap:{" + keys + "}}}";
    p.title = std::string("<h1 class=\"d-title\">A\0B</h1>", 28);
    rows.push_back({"keys built to make the matching backtrack; a NUL in the page", pageA(p),
                    [](const OfferPageResult& r) {
                      EXPECT_EQ(r.kind, OfferPageKind::kOffer);
                      EXPECT_TRUE(r.offer.skuArray.empty());
                      EXPECT_EQ(r.offer.subject, "AB");
                    }});
  }
  {
    PartsA p;
    p.title =
        "<div class=\"mod-detail-offline\"><h3 "
        "class=\"mod-detail-offline-title\">商品已下架</h3></div>";
    p.data = "{sku:{}}";
    rows.push_back({"an empty data block on a removed offer's page", pageA(p),
                    [](const OfferPageResult& r) { EXPECT_EQ(r.kind, OfferPageKind::kRemoved); }});
  }
  {
    PartsA p;
    p.data =
        "{sku:{skuProps:[{\"prop\":\"颜色\",\"value\":[{\"name\":\"红色\"}]}], "
        "skuMap:{\"红色\":{specId:'1'}";
    rows.push_back({"a data block cut short", pageA(p).substr(0, pageA(p).find("</script>")),
                    [](const OfferPageResult& r) {
                      EXPECT_EQ(r.kind, OfferPageKind::kNotOffer);
                      EXPECT_NE(r.problem.find("iDetailData"), std::string::npos) << r.problem;
                    }});
  }
  runRows(rows);
}

TEST(OfferPageDesignB, EachQuirkOfThePages) {
  std::vector<Row> rows;
  rows.push_back({"two properties, combinations in a list, keys with entities",
                  pageB(kPropsB, kTradeB), [](const OfferPageResult& r) {
                    EXPECT_EQ(r.kind, OfferPageKind::kOffer);
                    EXPECT_EQ(r.design, OfferPageDesign::kB);
                    EXPECT_EQ(r.offer.subject, "示例收纳盒");
                    EXPECT_EQ(r.offer.offerId, "600000000002");
                    EXPECT_EQ(skuText(r.offer),
                              "3216:红色{450:M[b1,3.50,1,1];450:XL[b2,3.60,2,2];} "
                              "3216:蓝色{450:M[b3,3.90,3,3];450:XL[b4,4.00,4,0];} ");
                    ASSERT_EQ(r.offer.skuPics.size(), 1u);
                    EXPECT_EQ(r.offer.skuPics[0].url, "https://cbu01.alicdn.com/img/ibank/r.jpg");
                    // With SKU prices the price lists are not a ladder.
                    EXPECT_EQ(rangeText(r.offer), "");
                    EXPECT_EQ(r.offer.amountOnSale, "40");
                    EXPECT_EQ(r.offer.unit, "个");
                  }});
  rows.push_back({"unquoted numeric keys",
                  pageB("\"shippingServices\":{\"fields\":{\"skuWeight\":{5000000000001:0.2500,"
                        "5000000000002:0.3}}}," +
                            kPropsB,
                        kTradeB),
                  [](const OfferPageResult& r) { EXPECT_EQ(r.offer.skuArray.size(), 2u); }});
  rows.push_back({"$ref nodes naming the data elsewhere",
                  pageB(kPropsB + ",\"mainPrice\":{\"fields\":{\"original\":[{\"specAttrs\":\"红色&"
                                  "gt;M\",\"specId\":\"r1\","
                                  "\"price\":\"1.00\",\"canBookCount\":9,\"saleCount\":9}]}}",
                        "\"offerDetail\":{\"subject\":\"t\"},\"tradeModel\":{\"skuMap\":[{\"$ref\":"
                        "\"$.result.data.mainPrice.fields.original[0]\"}]}"),
                  [](const OfferPageResult& r) {
                    EXPECT_EQ(skuText(r.offer), "3216:红色{450:M[r1,1.00,9,9];} ");
                  }});
  rows.push_back({"\\u escapes and doubly escaped text",
                  pageB("\"productTitle\":{\"fields\":{\"title\":\"\\u6536\\u7EB3\\u76D2\","
                        "\"unit\":\"\\u4EF6\"}}",
                        "\"parametersMap\":{\"offerLoginId\":\"\\\\u4E00\"}"),
                  [](const OfferPageResult& r) {
                    EXPECT_EQ(r.offer.subject, "收纳盒");
                    EXPECT_EQ(r.offer.unit, "件");
                  }});
  rows.push_back(
      {"one ladder with the range price model",
       pageB(
           "\"mainPrice\":{\"fields\":{\"finalPriceModel\":{\"tradeWithoutPromotion\":{"
           "\"offerPriceRanges\":"
           "[{\"beginAmount\":2,\"price\":\"9.00\"},{\"beginAmount\":100,\"price\":\"8.00\"}]}}}}",
           "\"offerDetail\":{\"subject\":\"t\"},\"tradeModel\":{\"offerPriceModel\":{"
           "\"priceDisplayType\":\"rangePrice\"}}"),
       [](const OfferPageResult& r) { EXPECT_EQ(rangeText(r.offer), "2-99=9.00 ≥100=8.00 "); }});
  rows.push_back({"pictures with size suffixes after and before the extension",
                  pageB("\"gallery\":{\"fields\":{\"mainImage\":[\"//c.alicdn.com/img/ibank/"
                        "O1_!!1-0-cib.jpg_.webp\","
                        "\"https://c.alicdn.com/img/ibank/O2_!!1-0-cib.220x220.jpg\",\"https://"
                        "c.alicdn.com/img/ibank/O3_!!1-0-cib.jpg_b.jpg\"]}}",
                        "\"offerDetail\":{\"subject\":\"t\"}"),
                  [](const OfferPageResult& r) {
                    EXPECT_EQ(join(r.offer.imageList),
                              "https://c.alicdn.com/img/ibank/O1_!!1-0-cib.jpg "
                              "https://c.alicdn.com/img/ibank/O2_!!1-0-cib.jpg "
                              "https://c.alicdn.com/img/ibank/O3_!!1-0-cib.jpg ");
                  }});
  rows.push_back({"a wrapped description address",
                  pageB("\"description\":{\"fields\":{\"detailUrl\":\"https://air.1688.com/pages/"
                        "od/app-desc/x/index.html?"
                        "url=https%3A%2F%2Fitemcdn.tmall.com%2F1688offer%2Ficoss01&offerId=1\"}}",
                        "\"offerDetail\":{\"subject\":\"t\"}"),
                  [](const OfferPageResult& r) {
                    EXPECT_EQ(r.descriptionUrl, "https://itemcdn.tmall.com/1688offer/icoss01");
                  }});
  rows.push_back({"features with ids",
                  pageB("",
                        "\"offerDetail\":{\"subject\":\"t\",\"featureAttributes\":[{\"fid\":1000,"
                        "\"name\":\"净含量\","
                        "\"value\":\"500\",\"unit\":\"g\"},{\"fid\":2000,\"name\":\"颜色\","
                        "\"values\":[\"红\",\"蓝\"]}]}"),
                  [](const OfferPageResult& r) {
                    ASSERT_EQ(r.offer.productFeatureList.size(), 2u);
                    EXPECT_EQ(r.offer.productFeatureList[0].fid, "1000");
                    EXPECT_EQ(r.offer.productFeatureList[0].value, "500");
                    EXPECT_EQ(r.offer.productFeatureList[1].value, "红,蓝");
                  }});
  rows.push_back(
      {"a captcha overlay beside the data",
       pageB(kPropsB, kTradeB,
             "<title>x</title><iframe "
             "src=\"https://h5api.m.1688.com//_____tmd_____/punish?action=captcha\">"
             "</iframe><div class=\"baxia-dialog\">Please slide to verify 滑动验证</div>"),
       [](const OfferPageResult& r) { EXPECT_EQ(r.kind, OfferPageKind::kOffer); }});
  rows.push_back(
      {"an offer the page says is forbidden",
       pageB("", "\"offerDetail\":{\"subject\":\"t\",\"offerSign\":{\"detailForbidden\":true}}"),
       [](const OfferPageResult& r) { EXPECT_EQ(r.kind, OfferPageKind::kRemoved); }});
  rows.push_back({"a data block that does not parse",
                  pageB("\"gallery\":{fields:{a:new Map()}}", ""), [](const OfferPageResult& r) {
                    EXPECT_EQ(r.kind, OfferPageKind::kNotOffer);
                    EXPECT_NE(r.problem.find("window.context"), std::string::npos) << r.problem;
                  }});
  runRows(rows);
}

TEST(OfferPage, PagesThatAreNoOffer) {
  const std::string captcha =
      "<!DOCTYPE html>\r\n<html><head><title>Captcha Interception</title></head>\r\n<body>"
      "<punish-component></punish-component><div id=\"baxia-punish\" class=\"baxia-punish captcha "
      "pc\">"
      "<div class=\"captcha-tips\"><div class=\"warnning-text\">Sorry, we have detected unusual "
      "traffic "
      "from your network.</div></div><div id=\"nocaptcha\"></div></div><script>window._config_ = "
      "{\r\n"
      "\t\"action\": \"captcha\", \"HOST\": \"detail.1688.com:443\", \"FORMACTIOIN\": "
      "\"/offer/page/detail.htm/_____tmd_____/verify/\"};</script></body></html>\r\n";
  struct Case {
    const char* what;
    std::string page;
    std::string url;
    OfferPageKind kind;
  } cases[] = {
      {"the captcha page", captcha, "https://detail.1688.com/offer/1.html",
       OfferPageKind::kVerification},
      {"the captcha page in GBK with Chinese wording only",
       utf8ToGbk("<html><body><div>请拖动滑块完成安全验证</div></body></html>"),
       "https://detail.1688.com/offer/1.html", OfferPageKind::kVerification},
      {"a login page reached by a redirect", "<html><body><form>账号 密码</form></body></html>",
       "https://login.1688.com/member/"
       "signin.htm?Done=https%3A%2F%2Fdetail.1688.com%2Foffer%2F1.html",
       OfferPageKind::kVerification},
      {"a removed offer (with a captcha script on it)",
       "<div class=\"mod-detail-offline\"><h3 "
       "class=\"mod-detail-offline-title\">商品已下架</h3></div>"
       "<script src=\"https://g.alicdn.com/punish?x=1\"></script>",
       "https://detail.1688.com/offer/1.html", OfferPageKind::kRemoved},
      {"a removed offer in GBK", utf8ToGbk("<h3>该商品已下架</h3>"),
       "https://detail.1688.com/offer/1.html", OfferPageKind::kRemoved},
      {"a missing offer", "<div id=\"content\">您要访问的页面不存在</div>",
       "https://detail.1688.com/offer/1.html", OfferPageKind::kMissing},
      {"a keyword landing page",
       "<body data-spm=\"2018_new_sem\"><script>var pageConfig = "
       "{\"listOffer\":[{\"attr\":{\"id\":\"1\"}}]};"
       "</script></body>",
       "https://detail.1688.com/offer/1.html", OfferPageKind::kNotOffer},
      {"an empty answer", "", "https://detail.1688.com/offer/1.html", OfferPageKind::kNotOffer},
      {"binary bytes", std::string("\x00\xFF\xFE<\x01", 5), "", OfferPageKind::kNotOffer},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(readOfferPage(c.page, c.url).kind, c.kind) << c.what;
  }
}

// The whole record of a page of each design, read back through the answer path the run uses.
TEST(OfferPage, FullPageOfDesignAGivesTheRecord) {
  const std::string bytes = test::readTestData("pages/a-2020-gbk.html");
  ASSERT_FALSE(bytes.empty());
  ASSERT_FALSE(isValidUtf8(bytes));
  const OfferPageResult r = readOfferPage(bytes, "https://detail.1688.com/offer/600000000001.html");
  ASSERT_EQ(r.kind, OfferPageKind::kOffer) << r.problem;
  const OfferData& o = r.offer;
  EXPECT_EQ(o.subject, "示例 雪纺连衣裙 2020夏季新款");
  EXPECT_EQ(o.unit, "件");
  EXPECT_EQ(o.amountOnSale, "300");
  EXPECT_EQ(o.postCategryId, "1234567");
  EXPECT_EQ(o.productUnitWeight, "0.45");
  EXPECT_EQ(o.retailPrice, "99.00");
  EXPECT_EQ(rangeText(o), "2-9=59.00 10-49=55.00 ≥50=49.00 ");
  EXPECT_EQ(skuText(o),
            "颜色:红色{尺码:M[0123456789abcdef0123456789abcd01,,125,5];尺码:XL["
            "0123456789abcdef0123456789abcd02,,75,3];} "
            "颜色:蓝色{尺码:M[0123456789abcdef0123456789abcd03,,100,4];尺码:XL["
            "0123456789abcdef0123456789abcd04,,0,0];} ");
  ASSERT_EQ(o.imageList.size(), 5u);  // the sixth gallery entry is a SKU picture
  EXPECT_EQ(o.imageList[0],
            "https://cbu01.alicdn.com/img/ibank/2020/111/222/1111111101_2222222222.jpg");
  ASSERT_EQ(o.skuPics.size(), 2u);
  EXPECT_EQ(o.skuPics[0].key, "红色");
  EXPECT_EQ(o.skuPics[0].url,
            "https://cbu01.alicdn.com/img/ibank/2020/111/222/3333333331_2222222222.jpg");
  ASSERT_EQ(o.productFeatureList.size(), 4u);
  EXPECT_EQ(o.productFeatureList[2].name, "颜色");
  EXPECT_EQ(o.productFeatureList[2].value, "红色,蓝色");
  EXPECT_EQ(r.descriptionUrl, "https://img.alicdn.com/tfscom/TB1descxxxxxxxxxxxxxxxxXXa");

  // Through the answer and the record reader, as a run reads it (type 4).
  OfferData withDetails = o;
  withDetails.details = "<p>说明</p>";
  XmlDocument document;
  ASSERT_TRUE(document.Load(renderOfferAnswer(withDetails), true, true));
  const OfferRecord record = ReadOfferRecord(document, 4, "600000000001");
  EXPECT_EQ(record.subject, "示例 雪纺连衣裙 2020夏季新款");
  EXPECT_EQ(record.priceRanges, "2,,59.00;10,,55.00;50,,49.00;");
  EXPECT_NE(record.skuArray.find("\"\"specId\"\":\"\"0123456789abcdef0123456789abcd01\"\""),
            std::string::npos)
      << record.skuArray;
  EXPECT_NE(record.skuPics.find("\"\"红色\"\""), std::string::npos) << record.skuPics;
  EXPECT_EQ(record.isSkuTradeSupported, "1");
}

TEST(OfferPage, FullPageOfDesignBGivesTheRecord) {
  const std::string bytes = test::readTestData("pages/b-2024.html");
  ASSERT_FALSE(bytes.empty());
  const OfferPageResult r = readOfferPage(bytes, "https://detail.1688.com/offer/600000000002.html");
  ASSERT_EQ(r.kind, OfferPageKind::kOffer) << r.problem;
  const OfferData& o = r.offer;
  EXPECT_EQ(o.offerId, "600000000002");
  EXPECT_EQ(o.subject, "示例收纳盒 加厚");
  EXPECT_EQ(o.unit, "个");
  EXPECT_EQ(o.amountOnSale, "500");
  EXPECT_EQ(o.postCategryId, "1234568");
  EXPECT_EQ(o.productUnitWeight, "");  // 0 means not set
  EXPECT_EQ(rangeText(o), "");
  EXPECT_EQ(skuText(o),
            "1234567:小号[aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa01,3.50,480,0] "
            "1234567:中号[aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa02,5.60,0,7] "
            "1234567:大号[aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa03,9.20,20,2] ");
  EXPECT_EQ(join(o.imageList),
            "https://cbu01.alicdn.com/img/ibank/O1CN01AbCdEf1x2y3z4_!!1234567890-0-cib.jpg "
            "https://cbu01.alicdn.com/img/ibank/O1CN01AbCdEf1x2y3z5_!!1234567890-0-cib.jpg "
            "https://cbu01.alicdn.com/img/ibank/O1CN01AbCdEf1x2y3z6_!!1234567890-0-cib.jpg ");
  ASSERT_EQ(o.productFeatureList.size(), 2u);
  EXPECT_EQ(o.productFeatureList[0].fid, "1000");
  EXPECT_EQ(r.descriptionUrl,
            "https://itemcdn.tmall.com/1688offer/icoss0123456789abcdef0123456789");
}

TEST(OfferDescription, ReadsEveryAnswerForm) {
  struct Case {
    const char* what;
    std::string bytes;
    bool ok;
    std::string html;
  } cases[] = {
      {"offer_details, UTF-8",
       "var offer_details={\"content\":\"<div style=\\\"a\\\"><img "
       "src=\\\"https://cbu01.alicdn.com/a.jpg\\\"/>说明</div>\"};",
       true, "<div style=\"a\"><img src=\"https://cbu01.alicdn.com/a.jpg\"/>说明</div>"},
      {"offer_details, GBK", utf8ToGbk("var offer_details={\"content\":\"<p>面料：雪纺</p>\"};"),
       true, "<p>面料：雪纺</p>"},
      {"offer_details with more members and \\u escapes",
       "var offer_details={\"content\":\"<p>\\u5c3a\\u7801</p>\",\"version\":2};\n", true,
       "<p>尺码</p>"},
      {"var desc in single quotes", utf8ToGbk("var desc='<p>it\\'s 好</p>';"), true,
       "<p>it's 好</p>"},
      {"a callback answer", "jsonp12({\"success\":true,\"offerDesc\":\"<p>x</p>\"})", true,
       "<p>x</p>"},
      {"plain HTML", "\n<div>描述</div>", true, "<div>描述</div>"},
      {"something else", "{\"error\":\"not found\"}", false, ""},
      {"cut short", "var offer_details={\"content\":\"<p>x", false, ""},
      {"empty", "", false, ""},
  };
  for (const Case& c : cases) {
    std::string html;
    EXPECT_EQ(readOfferDescription(c.bytes, html), c.ok) << c.what;
    if (c.ok) {
      EXPECT_EQ(html, c.html) << c.what;
    }
  }
}

TEST(PageText, PictureAddressesAtOriginalSize) {
  struct Case {
    const char* url;
    const char* original;
  } cases[] = {
      {"https://cbu01.alicdn.com/img/ibank/2019/1_2.400x400.jpg",
       "https://cbu01.alicdn.com/img/ibank/2019/1_2.jpg"},
      {"https://cbu01.alicdn.com/img/ibank/2019/1_2.60x60.jpg",
       "https://cbu01.alicdn.com/img/ibank/2019/1_2.jpg"},
      {"https://cbu01.alicdn.com/img/ibank/2019/1_2.summ.jpg",
       "https://cbu01.alicdn.com/img/ibank/2019/1_2.jpg"},
      {"https://cbu01.alicdn.com/img/ibank/2019/1_2.search.jpg",
       "https://cbu01.alicdn.com/img/ibank/2019/1_2.jpg"},
      {"//cbu01.alicdn.com/img/ibank/O1_!!1-0-cib.jpg_250x250.jpg",
       "https://cbu01.alicdn.com/img/ibank/O1_!!1-0-cib.jpg"},
      {"https://cbu01.alicdn.com/img/ibank/O1_!!1-0-cib.JPG_.webp",
       "https://cbu01.alicdn.com/img/ibank/O1_!!1-0-cib.JPG"},
      {"https://cbu01.alicdn.com/img/ibank/1_2.jpg", "https://cbu01.alicdn.com/img/ibank/1_2.jpg"},
      {"https://a.com/v1.2/photo.jpg", "https://a.com/v1.2/photo.jpg"},
      {"https://a.com/p.x400.jpg?x=1.400x400.jpg", "https://a.com/p.x400.jpg?x=1.400x400.jpg"},
      {"  https://a.com/p.310x310.png  ", "https://a.com/p.png"},
  };
  for (const Case& c : cases) EXPECT_EQ(originalPictureAddress(c.url), c.original) << c.url;
}

TEST(PageText, EntitiesAndTags) {
  EXPECT_EQ(decodeHtmlEntities("a&amp;b &lt;c&gt; &#20320;&#x597D; &yen;1 &unknown; & x &#xZZ;"),
            "a&b <c> 你好 ¥1 &unknown; & x &#xZZ;");
  EXPECT_EQ(htmlText("<p>\n a&nbsp;&nbsp;b <b>c</b></p>"), "a b c");
  std::vector<std::string> seen;
  forEachTag(
      "<!-- <li a=1> --><li\n class='x y' data-a=\"1 &amp; 2\" b=c><script>if(a<b){}</script>"
      "<style>p<q{}</style><IMG SRC=z.jpg/><p",
      [&](const HtmlTag& t) {
        std::string line = t.name;
        for (const auto& a : t.attributes) line += " " + a.first + "=" + a.second;
        if (t.hasClass("y")) line += " [y]";
        seen.push_back(line);
        return true;
      });
  EXPECT_EQ(seen, (std::vector<std::string>{"li class=x y data-a=1 & 2 b=c [y]", "script", "style",
                                            "img src=z.jpg/"}));
}

}  // namespace
}  // namespace tessavo
