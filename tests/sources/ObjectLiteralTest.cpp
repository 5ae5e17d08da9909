#include "sources/ObjectLiteral.h"

#include <gtest/gtest.h>

#include <functional>

#include <string>

namespace tessavo {
namespace {

using nlohmann::json;

// Reads `literal` and gives its JSON text, or "error: …".
std::string read(const std::string& literal, ObjectLiteralLimits limits = {}) {
  json value;
  std::string error;
  if (!readObjectLiteral(literal, 0, value, error, nullptr, limits)) return "error: " + error;
  return value.dump();
}

TEST(ObjectLiteral, ReadsTheQuirksOfPageData) {
  struct Case {
    const char* what;
    std::string literal;
    std::string json;
  } cases[] = {
      {"unquoted keys, single-quoted values", "{offerid:'600000000001', unit:'件'}",
       R"({"offerid":"600000000001","unit":"件"})"},
      {"single-quoted keys, a number not last", "{'offerid':'1','end':0,'a':'b'}",
       R"({"a":"b","end":"0","offerid":"1"})"},
      {"unquoted numeric keys", "{5000000000001:0.2500,5000000000002:{a:1}}",
       R"({"5000000000001":"0.2500","5000000000002":{"a":"1"}})"},
      {"prices keep their decimals", "{priceRange:[[2, 59.00], [10, 55.00]]}",
       R"({"priceRange":[["2","59.00"],["10","55.00"]]})"},
      {"trailing commas", "{a:[1,2,],b:{c:1,},}", R"({"a":["1","2"],"b":{"c":"1"}})"},
      {"comments", "{/* block */ a:1, // line\n b:2 /* end */}", R"({"a":"1","b":"2"})"},
      {"entities stay in keys", R"({"红色&gt;XL":{"specId":"x"}})",
       R"({"红色&gt;XL":{"specId":"x"}})"},
      {"\\u escapes", R"({"offerUnit":"\u4EF6"})", R"({"offerUnit":"件"})"},
      {"a doubly escaped \\u stays literal", R"({"offerLoginId":"\\u4E00"})",
       R"({"offerLoginId":"\\u4E00"})"},
      {"surrogate pair", R"({"e":"\uD83D\uDE00"})", R"({"e":"😀"})"},
      {"a lone surrogate becomes U+FFFD", R"({"e":"\uD800x"})", R"({"e":"�x"})"},
      {"escaped quotes of both kinds", R"({a:'it\'s', b:"say \"hi\"", c:'a"b'})",
       R"({"a":"it's","b":"say \"hi\"","c":"a\"b"})"},
      {"\\x and control escapes", R"({a:'\x41\t\n'})", R"({"a":"A\t\n"})"},
      {"JSON inside a string", R"({"m":"{\"id\":12}"})", R"({"m":"{\"id\":12}"})"},
      {"true, false, null, undefined", "{a:true,b:false,c:null,d:undefined}",
       R"({"a":true,"b":false,"c":null,"d":null})"},
      {"negative, exponent, hex", "[-1.5, 2e3, 0x1F, .5]", R"(["-1.5","2e3","0x1F",".5"])"},
      {"a hole in an array", "[1,,2]", R"(["1",null,"2"])"},
      {"dollar and underscore names", "{$ref:'$.a', _x:1}", R"({"$ref":"$.a","_x":"1"})"},
      {"a repeated name keeps the last", "{a:1,a:2}", R"({"a":"2"})"},
      {"white space of every kind", "\xEF\xBB\xBF {\r\n\ta\xC2\xA0:\t1 }", R"({"a":"1"})"},
      {"a backtick string", "{a:`x'y\"z`}", R"({"a":"x'y\"z"})"},
      {"a line continuation", "{a:'x\\\ny'}", R"({"a":"xy"})"},
      // What it refuses.
      {"unterminated object", "{a:1", "error: text ends inside the literal at offset 4"},
      {"unterminated string", "{a:'x}", "error: text ends inside the literal at offset 6"},
      {"unterminated comment", "{a:1 /* x", "error: unterminated comment at offset 5"},
      {"a call is no value", "{d:new Date(1)}", "error: unexpected word \"new\" at offset 3"},
      {"missing colon", "{a 1}", "error: expected ':' at offset 3"},
      {"missing comma", "{a:1 b:2}", "error: expected ',' or '}' at offset 5"},
      {"bad \\u", R"({a:"\u12G4"})", "error: malformed \\u escape at offset 8"},
      {"a stray character", "{a:#}", "error: unexpected character '#' at offset 3"},
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.literal), c.json) << c.what;
}

TEST(ObjectLiteral, NumbersCanBeJsonNumbers) {
  ObjectLiteralLimits limits;
  limits.numbersAsText = false;
  EXPECT_EQ(read("{a:12,b:-3,c:1.5,d:0x10,e:4000000000001}", limits),
            R"({"a":12,"b":-3,"c":1.5,"d":16.0,"e":4000000000001})");
}

TEST(ObjectLiteral, BoundsDepthAndSize) {
  std::string deep;
  for (int i = 0; i < 65; ++i) deep += "[";
  for (int i = 0; i < 65; ++i) deep += "]";
  EXPECT_EQ(read(deep), "error: nested deeper than 64 at offset 64");
  EXPECT_EQ(read(deep.substr(1, 128)).substr(0, 5), "[[[[[");

  // Depth far past the bound fails without exhausting the stack.
  EXPECT_EQ(read(std::string(200000, '[')).substr(0, 24), "error: nested deeper tha");

  ObjectLiteralLimits small;
  small.maxBytes = 16;
  EXPECT_EQ(read("{a:'0123456789abcdef'}", small),
            "error: literal longer than 16 bytes at offset 16");
  EXPECT_EQ(read("{a:'0123456789'}", small), R"({"a":"0123456789"})");
}

TEST(ObjectLiteral, ReportsWhereTheValueEnds) {
  const std::string text = "var iDetailData = {sku:{a:'};'}};\nnext();";
  json value;
  std::string error;
  size_t end = 0;
  ASSERT_TRUE(readObjectLiteral(text, text.find('{'), value, error, &end));
  EXPECT_EQ(text.substr(end, 2), ";\n");
  EXPECT_EQ(value["sku"]["a"], "};");
  EXPECT_FALSE(readObjectLiteral(text, text.size() + 1, value, error));
}

TEST(ObjectLiteral, MatchingBracketSkipsStringsAndComments) {
  struct Case {
    std::string text;
    size_t close;  // npos when it does not close
  } cases[] = {
      {"{a:'}'}", 6},
      {"{a:\"}\\\"}\"}", 9},
      {"{a:[1,{b:2}]} tail", 12},
      {"{/* } */a:1}", 11},
      {"{// }\na:1}", 9},
      {"{a:'x'", std::string::npos},
      {"{/* }", std::string::npos},
      {"x", std::string::npos},
  };
  for (const Case& c : cases) EXPECT_EQ(matchingBracket(c.text, 0), c.close) << c.text;
  EXPECT_EQ(matchingBracket("{aaaaaaaa}", 0, 5), std::string::npos);
}

TEST(ObjectLiteral, ResolvesReferences) {
  json root;
  std::string error;
  ASSERT_TRUE(readObjectLiteral(
      R"({"result":{"model":{"skuMap":[{"$ref":"$.result.original[1]"},{"$ref":"$.result.original[0]"}],
          "weight":{"$ref":"$.result.freight['sku.weight']"},
          "chain":{"$ref":"$.result.model.weight"},
          "self":{"$ref":"$.result.model"},
          "here":{"$ref":"@"}, "up":{"$ref":".."},
          "nowhere":{"$ref":"$.result.none[3]"}, "bad":{"$ref":"$..x"}},
          "original":[{"specId":"a"},{"specId":"b"}],
          "freight":{"sku.weight":{"5000000000001":"0.25"}}}})",
      0, root, error))
      << error;
  EXPECT_EQ(resolveReferences(root), 4u);
  const json& model = root["result"]["model"];
  EXPECT_EQ(model["skuMap"][0]["specId"], "b");
  EXPECT_EQ(model["skuMap"][1]["specId"], "a");
  EXPECT_EQ(model["weight"]["5000000000001"], "0.25");
  EXPECT_EQ(model["chain"]["5000000000001"], "0.25");
  // A node that would contain itself, and paths that name nothing, stay references.
  EXPECT_EQ(model["self"]["$ref"], "$.result.model");
  EXPECT_EQ(model["here"]["$ref"], "@");
  EXPECT_EQ(model["up"]["$ref"], "..");
  EXPECT_EQ(model["nowhere"]["$ref"], "$.result.none[3]");
  EXPECT_EQ(model["bad"]["$ref"], "$..x");
}

TEST(ObjectLiteral, ReferencesCannotBlowUp) {
  // Each level names the one above twice: copying all of it would double at every level.
  std::string literal = R"({"l0":{"v":[1,2,3,4,5,6,7,8]})";
  for (int i = 1; i < 40; ++i) {
    literal += ",\"l" + std::to_string(i) + "\":{\"a\":{\"$ref\":\"$.l" + std::to_string(i - 1) +
               "\"},\"b\":{\"$ref\":\"$.l" + std::to_string(i - 1) + "\"}}";
  }
  literal += "}";
  json root;
  std::string error;
  ASSERT_TRUE(readObjectLiteral(literal, 0, root, error));
  resolveReferences(root, 10000);
  size_t nodes = 0;
  std::function<void(const json&)> count = [&](const json& n) {
    ++nodes;
    if (n.is_structured()) {
      for (const json& c : n) count(c);
    }
  };
  count(root);
  EXPECT_LT(nodes, 10000u + 1000u);
  // Two references that name each other end as references.
  ASSERT_TRUE(readObjectLiteral(R"({"a":{"$ref":"$.b"},"b":{"$ref":"$.a"}})", 0, root, error));
  resolveReferences(root);
  EXPECT_TRUE(root["a"].contains("$ref"));
}

TEST(ObjectLiteral, ScalarText) {
  EXPECT_EQ(scalarText(json("59.00")), "59.00");
  EXPECT_EQ(scalarText(json(12)), "12");
  EXPECT_EQ(scalarText(json(true)), "true");
  EXPECT_EQ(scalarText(json(nullptr)), "");
  EXPECT_EQ(scalarText(json::array()), "");
}

}  // namespace
}  // namespace tessavo
