#include "openapi/XmlDocument.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tessavo {
namespace {

struct LoadCase {
  const char* name;
  std::string data;
  bool loads;
};

// Documents that must load (or fail) as a whole; a failed load leaves an empty document.
TEST(XmlDocumentLoad, AcceptsOrRejectsWholeDocuments) {
  const LoadCase cases[] = {
      {"plain element", "<a>x</a>", true},
      {"empty data", "", true},
      {"only blanks", " \r\n\t", true},
      {"declaration and comment", "<?xml version=\"1.0\"?><!-- c --><a>x</a>", true},
      {"self-closing", "<a/>", true},
      {"cut off inside text", "<r><a>1</a><b>2</b><c>3", true},
      {"only open elements", "<a><b><c>", true},
      {"spaces inside a closing tag", "<a>x</ a >", true},
      {"text after a closing tag", "<a><b>x</b>tail</a>", false},
      {"greater-than inside text", "<a>1 > 0</a>", false},
      {"attribute without equals", "<a b>x</a>", false},
      {"closing tag ending in />", "<a>x</a/>", false},
      {"lone />", "<a>x</>", false},
      {"closing the wrong element", "<a><b>x</a></b>", false},
      {"closing with nothing open", "</a>", false},
      {"cut off inside a tag", "<a>x</a><b", false},
      {"text before the first element", "junk<a>x</a>", false},
      {"attribute with equals", "<a b=\"1\" c = 2 d\t=\t3>x</a>", true},
      {"quoted less-than in an attribute", "<a t=\"x<y\">v</a>", true},
  };
  for (const auto& c : cases) {
    XmlDocument doc;
    EXPECT_EQ(doc.Load(c.data), c.loads) << c.name;
    if (!c.loads) {
      EXPECT_EQ(doc.root(), 0) << c.name;
      EXPECT_EQ(doc.nodeCount(), 0) << c.name;
      EXPECT_EQ(doc.GetValue("@#0"), "") << c.name;
    }
  }
}

struct ValueCase {
  const char* path;
  const char* value;  // nullptr: the path must miss
};

void expectValues(const std::string& data, std::initializer_list<ValueCase> cases) {
  XmlDocument doc;
  ASSERT_TRUE(doc.Load(data)) << data;
  for (const auto& c : cases) {
    bool found = false;
    doc.GetChildCount(c.path, found);
    EXPECT_EQ(found, c.value != nullptr) << data << " path " << c.path;
    EXPECT_EQ(doc.GetValue(c.path), c.value ? c.value : "") << data << " path " << c.path;
  }
}

TEST(XmlDocumentQuery, SinglePaths) {
  expectValues(
      "<a>x</a>",
      {{"a", "x"},       {"@1", "x"},      {"@#0", "x"},      {"@#1", "x"},     {"a/", "x"},
       {"b", nullptr},   {"@2", nullptr},  {"A", nullptr},    {"", nullptr},    {"/a", nullptr},
       {"a//", nullptr}, {"@", nullptr},   {"@0", nullptr},   {"@-1", nullptr}, {"@x", nullptr},
       {"@#", nullptr},  {"@#2", nullptr}, {"@#-1", nullptr}, {"@#x", nullptr}, {"a/b", nullptr}});
}

TEST(XmlDocumentQuery, TextRules) {
  // Only child elements, or blank text: empty. Surrounding spaces of real text stay.
  expectValues("<a>\n  <b>x</b>\n</a>", {{"a", ""}, {"a/b", "x"}});
  expectValues("<a> \r\n\t</a>", {{"a", ""}});
  expectValues("<a> x </a>", {{"a", " x "}});
  // Entities are never decoded.
  expectValues("<a>&lt;b&gt; &amp;</a>", {{"a", "&lt;b&gt; &amp;"}});
  // The text runs up to the next "<" only.
  expectValues("<a>head<b>x</b></a>", {{"a", "head"}});
  // A self-closing element has no text and no children.
  expectValues("<a><br/><c>y</c></a>", {{"a/@1", ""}, {"a/br", ""}, {"a/c", "y"}, {"a/@2", "y"}});
}

TEST(XmlDocumentQuery, CdataSections) {
  // The content comes back exactly, and its "<", "&" and quotes do not disturb segmentation.
  expectValues("<r><a><![CDATA[1 < 2 & \"q\" </a>]]></a><b>n</b></r>",
               {{"r/a", "1 < 2 & \"q\" </a>"}, {"r/b", "n"}});
  // A text holding a placeholder becomes the whole section.
  expectValues("<a>pre<![CDATA[mid]]>post</a>", {{"a", "mid"}});
  expectValues("<r><a><![CDATA[one]]></a><b><![CDATA[two]]></b><c><![CDATA[]]></c></r>",
               {{"r/a", "one"}, {"r/b", "two"}, {"r/c", ""}});
  // Each text finds its own section, whatever lies between them; a section in a tag is no text.
  expectValues(
      "<r><a x<![CDATA[in a tag]]>=\"1\">p</a><b>plain</b><c>t<![CDATA[three]]></c>"
      "<d><![CDATA[four]]>tail</d></r>",
      {{"r/a", "p"}, {"r/b", "plain"}, {"r/c", "three"}, {"r/d", "four"}});
  // Markup-like content stays literal.
  expectValues("<a><![CDATA[<img src=\"x.jpg\"/><![CDATA[]]></a>",
               {{"a", "<img src=\"x.jpg\"/><![CDATA["}});
  // No closing "]]>": the rest stays plain text (here a skipped "!" segment), nothing stalls.
  expectValues("<a><![CDATA[x</a>", {{"a", ""}});
  expectValues("<r><a>1</a><b><![CDATA[never closed", {{"@#1", "1"}, {"a", "1"}});
}

TEST(XmlDocumentQuery, CdataMarkerIsFreshAndAbsentFromTheData) {
  XmlDocument doc;
  ASSERT_TRUE(doc.Load("<a><![CDATA[x]]></a>"));
  const std::string& marker = doc.cdataMarker();
  ASSERT_EQ(marker.size(), 6u);
  EXPECT_EQ(marker[0], '@');
  for (size_t i = 1; i < marker.size(); ++i) EXPECT_TRUE(marker[i] >= 'A' && marker[i] <= 'Z');
  doc.Clear();
  EXPECT_EQ(doc.cdataMarker(), "");
}

TEST(XmlDocumentQuery, RepeatedChildrenAndDeletion) {
  XmlDocument doc;
  ASSERT_TRUE(doc.Load("<rsp><r><v>1</v><v>2</v></r></rsp>"));
  EXPECT_EQ(doc.GetValue("rsp/r/v"), "1");
  EXPECT_EQ(doc.GetValue("rsp/r/@2"), "2");
  EXPECT_EQ(doc.GetChildCount("rsp/r"), 2);
  std::vector<std::string> names;
  EXPECT_TRUE(doc.GetChildNames("rsp/r", names));
  EXPECT_EQ(names, (std::vector<std::string>{"v", "v"}));
  EXPECT_TRUE(doc.DeleteNode("rsp/r/v"));
  EXPECT_EQ(doc.GetValue("rsp/r/v"), "2");
  EXPECT_EQ(doc.GetValue("rsp/r/@1"), "2");
  EXPECT_EQ(doc.GetValue("rsp/r/@2"), "");
  EXPECT_EQ(doc.GetChildCount("rsp/r"), 1);
  EXPECT_EQ(doc.GetValue("@#1"), "") << "a deleted node misses by index too";
  EXPECT_TRUE(doc.DeleteNode("rsp/r/v"));
  EXPECT_EQ(doc.GetChildCount("rsp/r"), 0);
  EXPECT_FALSE(doc.DeleteNode("rsp/r/v"));
  EXPECT_TRUE(doc.GetChildNames("rsp/r", names));
  EXPECT_TRUE(names.empty());
  EXPECT_FALSE(doc.GetChildNames("rsp/x", names));
}

TEST(XmlDocumentQuery, DeletionTakesDescendantsAndSparesRoot) {
  XmlDocument doc;
  // Completion order: b=1, a=2, c=3, r=4.
  ASSERT_TRUE(doc.Load("<r><a><b>x</b></a><c>y</c></r>"));
  EXPECT_EQ(doc.root(), 4);
  EXPECT_EQ(doc.GetValue("@#1"), "x");
  EXPECT_TRUE(doc.DeleteNode("r/a"));
  EXPECT_EQ(doc.GetValue("@#1"), "");
  EXPECT_EQ(doc.GetValue("@#2/b"), "");
  EXPECT_EQ(doc.GetValue("r/@1"), "y");
  EXPECT_TRUE(doc.DeleteNode("r")) << "the path resolves";
  EXPECT_EQ(doc.GetChildCount("r"), 1) << "but the root stays";
  EXPECT_FALSE(doc.DeleteNode("nothing"));
}

TEST(XmlDocumentQuery, TopLevelElementsAndIndexPaths) {
  XmlDocument doc;
  ASSERT_TRUE(doc.Load("<a>1</a><b>2</b>"));
  EXPECT_EQ(doc.root(), 2);
  EXPECT_EQ(doc.GetValue("b"), "2");
  EXPECT_EQ(doc.GetValue("a"), "");
  EXPECT_EQ(doc.GetValue("@#1"), "1");
  // An element without a parent cannot be deleted, though the path resolves.
  EXPECT_TRUE(doc.DeleteNode("@#1"));
  EXPECT_EQ(doc.GetValue("@#1"), "1");
  // "@#" jumps anywhere, also after other segments.
  ASSERT_TRUE(doc.Load("<r><a>1</a><b>2</b></r>"));
  EXPECT_EQ(doc.GetValue("r/b/@#1"), "1");
  EXPECT_EQ(doc.GetValue("r/@#0/b"), "2");
}

TEST(XmlDocumentQuery, CutOffDocumentKeepsCompletedElements) {
  XmlDocument doc;
  ASSERT_TRUE(doc.Load("<r><a>1</a><b>2</b><c>3"));
  EXPECT_EQ(doc.root(), 2);
  EXPECT_EQ(doc.GetValue("b"), "2");
  EXPECT_EQ(doc.GetValue("r"), "");
  EXPECT_EQ(doc.GetValue("@#1"), "1");
}

TEST(XmlDocumentQuery, StartTagParsing) {
  XmlDocument doc;
  ASSERT_TRUE(doc.Load("<r><a x = \"1\"  y=\"2\"/><b k\t=\t\"v w\" m=n>t</b></r>"));
  EXPECT_EQ(doc.attributes(1),
            (std::vector<std::pair<std::string, std::string>>{{"x", "1"}, {"y", "2"}}));
  EXPECT_EQ(doc.attributes(2),
            (std::vector<std::pair<std::string, std::string>>{{"k", "v w"}, {"m", "n"}}));
  EXPECT_EQ(doc.GetValue("r/a"), "");
  EXPECT_EQ(doc.GetValue("r/b"), "t");
  // Tabs and line breaks are no separators: they stay in the name (and so such an element can
  // only be self-closing, as a closing tag loses its whitespace).
  ASSERT_TRUE(doc.Load("<r><a\tb/><c\nd/></r>"));
  std::vector<std::string> names;
  ASSERT_TRUE(doc.GetChildNames("r", names));
  EXPECT_EQ(names, (std::vector<std::string>{"a\tb", "c\nd"}));
  EXPECT_TRUE(doc.DeleteNode("r/c\nd"));
  EXPECT_FALSE(doc.Load("<a\tb>x</a\tb>"));
  // A quoted ">" in an attribute: the tag still ends at the last ">".
  ASSERT_TRUE(doc.Load("<a t=\"1>2\">x</a>"));
  EXPECT_EQ(doc.GetValue("a"), "x");
  EXPECT_EQ(doc.attributes(1).at(0).second, "1>2");
}

// A closing tag matches when, without its whitespace, "/" and ">", it spells the open name.
TEST(XmlDocumentLoad, ClosingTagsMatchTheNameAsOpened) {
  const LoadCase cases[] = {
      {"blanks after a closing tag", "<r><a>x</a>\r\n <b>y</b>\t</r>\n", true},
      {"closing a longer name", "<ab>x</a>", false},
      {"closing a shorter name", "<a>x</ab>", false},
      {"names beyond sixteen bytes", "<averyveryverylongname1>1</averyveryverylongname1>", true},
      {"a long name differing at its end", "<averyveryverylongname1>1</averyveryverylongname2>",
       false},
      {"an attribute past sixteen bytes", "<averyveryverylongname b=\"1\">1</averyveryverylongname>",
       true},
      {"a name holding \"/\"", "<a/b>x</a/b>", false},
      {"a name holding \">\"", "<a>b>x</a>b>", false},
      {"a name holding \"!\"", "<a!>x</a!>", true},
      {"an empty name", "<>x</>", false},
      {"whitespace inside the closing tag of a name with attributes", "<a b=\"1\">x</ a\n>", true},
  };
  for (const auto& c : cases) {
    XmlDocument doc;
    EXPECT_EQ(doc.Load(c.data), c.loads) << c.name;
  }
  expectValues("<r><averyveryverylongname b=\"1\">v</averyveryverylongname><a!>w</a!></r>",
               {{"r/averyveryverylongname", "v"}, {"r/a!", "w"}, {"r/@2", "w"}});
}

TEST(XmlDocumentQuery, QuoteStateRunsThroughTheWholeDocument) {
  const std::string data = "<r><a>say \"hi</a><b>x</b></r>";
  XmlDocument doc;
  // Quote-aware: the odd quote swallows the later split points, and the tag then fails.
  EXPECT_FALSE(doc.Load(data, true, true));
  ASSERT_TRUE(doc.Load(data, true, false));
  EXPECT_EQ(doc.GetValue("r/a"), "say \"hi");
  EXPECT_EQ(doc.GetValue("r/b"), "x");
  // And a "<" inside quotes is no split point.
  EXPECT_FALSE(doc.Load("<a t=\"x<y\">v</a>", true, false));
}

TEST(XmlDocumentQuery, NulEndsTheText) {
  XmlDocument doc;
  ASSERT_TRUE(doc.Load(std::string("<a>x</a>\0<b>y</b>", 17)));
  EXPECT_EQ(doc.GetValue("a"), "x");
  ASSERT_TRUE(doc.Load(std::string("<a>x\0</a>", 9)));
  EXPECT_EQ(doc.root(), 0);
}

TEST(XmlDocumentQuery, ReloadStartsAfresh) {
  XmlDocument doc;
  ASSERT_TRUE(doc.Load("<r><v>1</v><v>2</v></r>"));
  EXPECT_TRUE(doc.DeleteNode("r/v"));
  ASSERT_TRUE(doc.Load("<r><v>3</v></r>"));
  EXPECT_EQ(doc.GetValue("r/v"), "3");
  EXPECT_EQ(doc.GetChildCount("r"), 1);
  EXPECT_EQ(doc.GetValue("@#1"), "3");
  EXPECT_EQ(doc.nodeCount(), 2);
  EXPECT_FALSE(
      doc.Load("<r>"
               "<v>1</v></x>"));
  EXPECT_EQ(doc.GetValue("r/v"), "");
  doc.Clear();
  EXPECT_EQ(doc.GetValue("@#0"), "");
}

struct EncodingCase {
  const char* name;
  std::string data;
  bool convert;
  std::string expected;  // text of the root
};

TEST(XmlDocumentEncoding, DeclaredAndConvertedText) {
  const std::string gbkNihao = "\xC4\xE3\xBA\xC3";  // 你好 in GBK
  const std::string nihao = "你好";
  const std::string emoji = "\xF0\x9F\x98\x80";  // not in GBK
  const EncodingCase cases[] = {
      {"gb2312 is decoded from GBK",
       "<?xml version=\"1.0\" encoding=\"GB2312\"?><a>" + gbkNihao + "</a>", true, nihao},
      {"gb2312 decoded even without convert",
       "<?xml version=\"1.0\" encoding = \" gb2312 \" ?><a>" + gbkNihao + "</a>", false, nihao},
      {"utf-8 stays utf-8", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>" + nihao + "</a>", false,
       nihao},
      {"undeclared with convert", "<a>" + nihao + "</a>", true, nihao},
      {"a character outside GBK becomes ?", "<a>x" + emoji + "y</a>", true, "x?y"},
      {"an invalid byte is replaced", "<a>x\xFFy</a>", true, "x?y"},
      {"utf-8 declared converts without convert", "<?xml encoding=\"utf-8\"?><a>" + emoji + "</a>",
       false, "?"},
      {"undeclared without convert keeps the bytes", "<a>x" + emoji + "\xFF</a>", false,
       "x" + emoji + "\xFF"},
      {"single quotes are not recognised", "<?xml encoding='gb2312'?><a>" + gbkNihao + "</a>",
       false, gbkNihao},
      {"single-quoted gb2312 with convert reads as utf-8",
       "<?xml encoding='gb2312'?><a>" + gbkNihao + "</a>", true, "????"},
      {"no ?> after encoding", "<a encoding=\"gb2312\">" + gbkNihao + "</a>", false, gbkNihao},
  };
  for (const auto& c : cases) {
    XmlDocument doc;
    ASSERT_TRUE(doc.Load(c.data, c.convert)) << c.name;
    EXPECT_EQ(doc.GetValue("@#0"), c.expected) << c.name;
  }
}

TEST(XmlDocumentRobustness, DeepNestingLoadsWithoutRecursion) {
  constexpr int kDepth = 200000;
  std::string data;
  data.reserve(kDepth * 8);
  for (int i = 0; i < kDepth; ++i) data += "<e>";
  data += "x";
  for (int i = 0; i < kDepth; ++i) data += "</e>";
  XmlDocument doc;
  ASSERT_TRUE(doc.Load(data));
  EXPECT_EQ(doc.nodeCount(), kDepth);
  EXPECT_EQ(doc.root(), kDepth);
  EXPECT_EQ(doc.GetValue("@#1"), "x");  // the innermost completes first
  EXPECT_EQ(doc.GetValue("e/e/e"), "");
  EXPECT_EQ(doc.GetChildCount("e"), 1);
  // Deleting the root's child takes the whole chain below it.
  EXPECT_TRUE(doc.DeleteNode("e/e"));
  EXPECT_EQ(doc.GetChildCount("e"), 0);
  EXPECT_EQ(doc.GetValue("@#1"), "");

  // Never closed: loads, nothing completed.
  std::string open;
  for (int i = 0; i < kDepth; ++i) open += "<e a=\"1\">";
  ASSERT_TRUE(doc.Load(open));
  EXPECT_EQ(doc.root(), 0);
}

TEST(XmlDocumentRobustness, WalkOverManySiblings) {
  // Alternating names: each walk step deletes the first "v", which sits among other children.
  constexpr int kCount = 20000;
  std::string data = "<r>";
  for (int i = 0; i < kCount; ++i) {
    data += "<s>" + std::to_string(i) + "</s><v>" + std::to_string(i) + "</v>";
  }
  data += "</r>";
  XmlDocument doc;
  ASSERT_TRUE(doc.Load(data));
  for (int i = 0; i < kCount; ++i) {
    ASSERT_EQ(doc.GetValue("r/v"), std::to_string(i));
    ASSERT_EQ(doc.GetChildCount("r"), 2 * kCount - i);
    ASSERT_TRUE(doc.DeleteNode("r/v"));
    if (i % 997 == 0 && i + 1 < kCount) {
      // Positions count the remaining children only: s0..si, then s(j), v(j) pairs for j > i.
      const int count = 2 * kCount - (i + 1);
      auto expected = [&](int p) { return p <= i + 1 ? p - 1 : i + 1 + (p - i - 2) / 2; };
      for (int p : {1, i + 1, i + 2, i + 3, count}) {
        ASSERT_EQ(doc.GetValue("r/@" + std::to_string(p)), std::to_string(expected(p)))
            << i << " " << p;
      }
      ASSERT_EQ(doc.GetValue("r/@" + std::to_string(count + 1)), "");
    }
  }
  EXPECT_EQ(doc.GetValue("r/v"), "");
  EXPECT_EQ(doc.GetValue("r/s"), "0");
  // Delete the "s" ones from the front.
  for (int i = 0; i < kCount; ++i) {
    ASSERT_EQ(doc.GetValue("r/@1"), std::to_string(i));
    ASSERT_TRUE(doc.DeleteNode("r/@1"));
  }
  EXPECT_EQ(doc.GetChildCount("r"), 0);
}

TEST(XmlDocumentRobustness, HostileBytesNeverCrash) {
  const std::string inputs[] = {
      "<<<<>>>>",
      "<>",
      "</>",
      "<a/><//>",
      "\"<a>\"",
      "<![CDATA[",
      "]]><![CDATA[]]>",
      "<a>@AAAAA,1.</a>",
      "<a x=\"<![CDATA[y]]>\">z</a>",
      "<?",
      "<!",
      std::string(1000, '<'),
      std::string(1000, '"') + "<a>",
      "<a x" + std::string(10000, ' ') + "=" + std::string(10000, '\t') + "b>x</a>",
  };
  for (const auto& input : inputs) {
    XmlDocument doc;
    doc.Load(input);
    doc.GetValue("@#0");
    doc.GetChildCount("@1/@1");
    doc.DeleteNode("@#1");
  }
  XmlDocument doc;
  // Long runs of whitespace around "=" all go.
  ASSERT_TRUE(
      doc.Load("<a x" + std::string(10000, ' ') + "=" + std::string(10000, '\t') + "b>x</a>"));
  EXPECT_EQ(doc.attributes(1).at(0), (std::pair<std::string, std::string>{"x", "b"}));
  // Without an attribute name the spaces still go, and the name token swallows the "=".
  EXPECT_FALSE(doc.Load("<a  = b>x</a>"));
  ASSERT_TRUE(doc.Load("<r><a  = b/></r>"));
  std::vector<std::string> names;
  ASSERT_TRUE(doc.GetChildNames("r", names));
  EXPECT_EQ(names, (std::vector<std::string>{"a=b"}));
}

TEST(XmlDocumentThreads, DocumentsLoadInParallel) {
  // Each thread owns its documents; the marker source is shared by nothing.
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  std::vector<std::set<std::string>> markers(4);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &failures, &markers] {
      XmlDocument doc;
      for (int i = 0; i < 300; ++i) {
        const std::string v = std::to_string(t * 1000 + i);
        if (!doc.Load("<r><v><![CDATA[" + v + "]]></v></r>") || doc.GetValue("r/v") != v) {
          ++failures[t];
        }
        markers[t].insert(doc.cdataMarker());
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 4; ++t) {
    EXPECT_EQ(failures[t], 0);
    EXPECT_GT(markers[t].size(), 250u) << "markers are drawn at random";
  }
}

}  // namespace
}  // namespace tessavo
