// tessavo-cli generate against the sandbox: the package rows are computed from the sandbox's own
// catalogue and compared byte for byte; the pictures on disk are checked against the catalogue's
// bytes; a run with faults switched on must still account for every offer exactly once.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Catalogue.h"
#include "itemlist/ListFile.h"
#include "package/Description.h"
#include "package/ImageFetch.h"
#include "package/OfferRecord.h"
#include "package/PackageWriter.h"
#include "package/PriceTitleRules.h"
#include "support/AssistantFile.h"
#include "support/RunCli.h"
#include "support/Sandbox.h"
#include "support/TempDir.h"
#include "support/TimeScale.h"
#include "text/Codepage.h"
#include "text/Digest.h"
#include "text/FileIO.h"
#include "text/Text.h"

namespace tessavo {
namespace {

// The seed given to every sandbox started here and to each fixture's Catalogue::generate, so the
// rows and bytes the tests expect are computed from the same seed the sandbox runs with.
constexpr std::uint64_t kSeed = 7;

using test::CliResult;
using test::runCli;

// The title as the offer reader cleans it.
std::string cleanTitle(std::string s) {
  // Applied in this order, each to the result of the previous one, so "&amp;" turns into a space
  // before the bare "amp;" rule can strip its tail: "A&amp;B" gives "A B", while "Aamp;B" gives
  // "AB". "&quot;" is not in the table and stays as written.
  const std::pair<const char*, const char*> rules[] = {
      {"&amp;", " "}, {"amp;", ""}, {"&apos;", "'"}, {"*", " "},
      {"|", " "},     {"<", " "},   {">", " "},      {"?", " "}};
  for (const auto& [from, to] : rules) s = replaceAll(s, from, to);
  return s;
}

// Empty SKU prices are written as "0.0000". The price rules run first and leave an empty price
// empty, so this still applies when rules are on.
std::string orZero(const std::string& s) { return s.empty() ? "0.0000" : s; }

// The file extension of a local picture name. Missing yields an empty text, but expectedDetails
// deals with missing pictures before it asks for an extension.
const char* kindText(sandbox::PictureKind kind) {
  switch (kind) {
    case sandbox::PictureKind::Jpeg:
      return "jpg";
    case sandbox::PictureKind::Png:
      return "png";
    case sandbox::PictureKind::Gif:
      return "gif";
    case sandbox::PictureKind::Bmp:
      return "bmp";
    case sandbox::PictureKind::Missing:
      break;
  }
  return "";
}

// What the user's rules make of the catalogue's prices and titles; identity when rules are off.
struct ExpectedRules {
  // Both defaults return their input unchanged, so a default ExpectedRules describes a run with no
  // price or title rules.
  std::function<std::string(const std::string&)> price = [](const std::string& p) { return p; };
  std::function<std::string(const std::string&)> title = [](const std::string& t) { return t; };
};

// The record of an offer as the package must carry it, from the catalogue alone. imageList is
// left as a placeholder: picture names carry a timestamp.
OfferRecord expectedRecord(const sandbox::Offer& o, int type,
                           const ExpectedRules& rules = ExpectedRules{}) {
  // The same price rule is applied to every price the record carries: retail, ladder steps and SKU
  // prices.
  const auto& price = rules.price;
  OfferRecord r;
  r.offerId = o.id;
  // The reader's cleaning runs before the user's title rule, so a rule sees "A B" where the
  // catalogue had "A&amp;B".
  r.subject = rules.title(cleanTitle(o.subject));
  r.amount = o.amount;
  r.productUnitWeight = o.productUnitWeight;
  r.retailPrice = price(o.retailPrice);
  // Type 5 carries only the id, title, amount, unit weight and retail price, plus ";" as its SKU
  // properties. Everything below is type 4 only.
  if (type == 5) {
    r.skuProps = ";";
    return r;
  }
  std::string features;
  // Each feature becomes ""fid"":""value"", with its quotes already doubled as the package file
  // escapes them. The trailing comma is kept because fixed keys follow.
  for (const auto& f : o.productFeatureList) {
    features += "\"\"" + f.fid + "\"\":\"\"" + f.value + "\"\",";
  }
  std::string ladder;
  // One ladder step per price range, written as start,,price;. For example "1-9" at 5.00 gives
  // "1,,5.00;" and "≥10" at 4.50 gives "10,,4.50;". A range with neither a dash nor "≥" gives an
  // empty start.
  for (const auto& p : o.priceRanges) {
    const size_t dash = p.range.find('-');
    std::string start = dash == std::string::npos ? "" : p.range.substr(0, dash);
    if (start.empty()) {
      // "≥" is several bytes in UTF-8, so the skip uses the byte size of the literal rather than
      // 1.
      const size_t ge = p.range.rfind("≥");
      start = ge == std::string::npos ? "" : p.range.substr(ge + std::string("≥").size());
    }
    ladder += start + ",," + price(p.price) + ";";
  }
  r.priceRanges = ladder;
  // The feature list ends with three fixed keys, "4341", "1459" and "8021". They carry the ladder,
  // the unit and the retail price after the price rule.
  r.productFeatureList = "{" + features + "\"\"4341\"\":\"\"" + ladder + "\"\",\"\"1459\"\":\"\"" +
                         o.unit + "\"\",\"\"8021\"\":\"\"" + price(o.retailPrice) + "\"\"}";
  std::string skus;
  // One SKU object with doubled quotes. Both prices pass through the rule and then orZero.
  // amountOnSale is taken from canBookCount. Each object ends in a comma, including the last one.
  const auto entry = [&](const std::string& attributes, const sandbox::Sku& s) {
    return "{\"\"specAttributes\"\":{" + attributes + "},\"\"specId\"\":\"\"" + s.specId +
           "\"\",\"\"price\"\":" + orZero(price(s.price)) +
           ",\"\"retailPrice\"\":" + orZero(price(s.retailPrice)) +
           ",\"\"amountOnSale\"\":" + s.canBookCount + ",\"\"saleCount\"\":" + s.saleCount + "},";
  };
  // A SKU with children gives one entry per child, combining the parent's attribute with the
  // child's. A childless SKU gives its own entry only when its saleCount is not empty.
  for (const auto& sku : o.skuArray) {
    const std::string first = "\"\"" + sku.fid + "\"\":\"\"" + sku.value + "\"\"";
    for (const auto& child : sku.children) {
      skus += entry(first + ",\"\"" + child.fid + "\"\":\"\"" + child.value + "\"\"", child);
    }
    if (sku.children.empty() && !sku.saleCount.empty()) skus += entry(first, sku);
  }
  r.skuArray = "[" + skus + "]";
  std::string pics;
  // Every SKU picture is listed as a one-key object under the single key "3216".
  for (const auto& p : o.skuPics) pics += "{\"\"" + p.key + "\"\":\"\"" + p.url + "\"\"},";
  r.skuPics = "{\"\"3216\"\":[" + pics + "]}";
  r.amountOnSale = o.amountOnSale;
  r.postCategryId = o.postCategryId;
  r.sendGoodsId = o.sendGoodsId;
  r.freightTemplateId = o.freightTemplateId;
  r.termOfferProcess = o.termOfferProcess;
  // Only the exact text "true" maps to "1". An empty or any other value gives "0".
  r.isSkuTradeSupported = o.isSkuTradeSupported == "true" ? "1" : "0";
  return r;
}

// A description picture: where it must land and what it must hold.
struct ExpectedPicture {
  // The absolute path where the run must have saved the picture.
  std::string path;
  // The catalogue's bytes for that picture, compared byte for byte with the saved file.
  std::string bytes;
};

// The description with every picture made local (failure mode 3: a missing picture's address is
// removed), and the files that must exist for it.
std::string expectedDetails(const sandbox::Catalogue& catalogue, const sandbox::Offer& o,
                            const std::string& imageFolder, std::vector<ExpectedPicture>& files) {
  // The picture folder is named from the cleaned catalogue title, never from the rule-rewritten
  // title, so title rules do not move the pictures.
  std::string d = cleanDescription(o.details);
  const std::string folder = imageFolder + "/" + descriptionFolderName(cleanTitle(o.subject));
  for (const sandbox::Picture& p : catalogue.pictures) {
    // The reference as the description writes it.
    const std::string ref = replaceAll(p.address().substr(7), "&", "&amp;");
    const std::string remote = "http://" + ref;
    // Only references followed by a doubled quote count, that is, an address that ends a quoted
    // attribute. Pictures that the description does not reference add nothing.
    if (d.find(remote + "\"\"") == std::string::npos) continue;
    // A missing picture leaves an empty attribute and no file.
    if (p.kind == sandbox::PictureKind::Missing) {
      d = replaceAll(d, remote, "");
      continue;
    }
    // The kind is sniffed from the address as written; Chinese characters in it go out as GBK,
    // so the sniff finds the picture too.
    const std::string name = md5ShortText(ref) + "." + kindText(p.kind);
    // Every occurrence of the remote address becomes the local file URL, so a picture used twice
    // maps to one file that is listed twice.
    d = replaceAll(d, remote, "file://" + folder + "/" + name);
    files.push_back({folder + "/" + name, p.bytes});
  }
  return d;
}

// A package split into its header text and its data rows.
struct PackageRows {
  std::string header;
  // Each row is the text between the end of the previous row and its CR LF.
  std::vector<std::string> rows;  // without their CR LF
};

// Type 4 must start with the FF FE byte-order mark and end with two zero bytes. Both are stripped
// before the UTF-16LE text is converted. Any other type is read as GBK. A type 4 file shorter than
// four bytes returns an empty result after the expectations fail.
PackageRows readPackage(const std::string& path, int type) {
  std::string bytes, error;
  EXPECT_TRUE(readFileBytes(path, bytes, error)) << error;
  PackageRows out;
  std::string text;
  if (type == 4) {
    EXPECT_TRUE(bytes.starts_with("\xFF\xFE"));
    EXPECT_TRUE(bytes.ends_with(std::string("\0\0", 2)));
    if (bytes.size() < 4) return out;
    text = utf16leToUtf8(bytes.substr(2, bytes.size() - 4));
  } else {
    text = gbkToUtf8(bytes);
  }
  // Three header lines (LF for type 4, CR LF for type 5), then rows ending with CR LF.
  size_t pos = 0;
  // The header is everything up to and including the third LF. This works for both types because
  // CR LF also ends in LF.
  for (int i = 0; i < 3; ++i) pos = text.find('\n', pos) + 1;
  out.header = text.substr(0, pos);
  // Data rows must each end in CR LF. Trailing text without it fails the test, and the rows read
  // so far are kept.
  while (pos < text.size()) {
    const size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) {
      ADD_FAILURE() << "a row without CR LF at the end";
      break;
    }
    out.rows.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  return out;
}

// The pointers point into c.pictures and stay valid only while that catalogue lives. If two
// pictures share an address, the later one wins.
std::map<std::string, const sandbox::Picture*> picturesByAddress(const sandbox::Catalogue& c) {
  std::map<std::string, const sandbox::Picture*> out;
  for (const auto& p : c.pictures) out[p.address()] = &p;
  return out;
}

// Members are initialised in declaration order, so dir exists before listPath asks it for a file
// name. Each fixture gets its own temporary home, list and output folder.
struct E2eFixture {
  test::TempDir dir;
  sandbox::Catalogue catalogue = sandbox::Catalogue::generate(kSeed);
  // Filled by writeList: 51 ids, with the unknown offer at index 10. The row without an id is not
  // in it.
  std::vector<std::string> ids;  // in list order
  std::string listPath = dir.file("list.txt");

  // 50 offers the gateway knows, one it does not, and one row without id.
  void writeList() {
    // The first 50 offers the gateway knows are taken in catalogue order. unknown ends up as the
    // last unknown offer, because each one overwrites it.
    std::vector<ItemEntry> entries;
    const sandbox::Offer* unknown = nullptr;
    for (const auto& o : catalogue.offers) {
      if (!o.apiKnown) {
        unknown = &o;
        continue;
      }
      if (entries.size() < 50) {
        entries.push_back({o.listTitle, o.listPrice, o.pageAddress(), o.id});
        ids.push_back(o.id);
      }
    }
    ASSERT_NE(unknown, nullptr);
    // Inserted at index 10 of both vectors, so ids keeps matching the list order for every offer
    // that has an id.
    entries.insert(entries.begin() + 10, ItemEntry{unknown->listTitle, unknown->listPrice,
                                                   unknown->pageAddress(), unknown->id});
    ids.insert(ids.begin() + 10, unknown->id);
    // Inserted after the unknown offer, so it lands at index 20 of a list of 52. The run is
    // expected to drop it, which is why the expected total is 51.
    entries.insert(entries.begin() + 20, ItemEntry{"无ID的宝贝", "1.00", "http://x/", ""});
    std::string error;
    ASSERT_TRUE(writeListFile(listPath, entries, error)) << error;
  }

  // Global options that go before the subcommand. makerServiceBase's value sits third from the
  // end; AnExistingPackageIsReplacedOnlyWhenAsked overwrites it by that position, so reordering
  // these entries breaks that test.
  std::vector<std::string> common(const test::Sandbox& sandbox) const {
    return {"--home", dir.path(),
            "--set",  "proxy=" + sandbox.proxy(),
            "--set",  "makerServiceBase=http://" + std::string(sandbox::kMakerHost),
            "--set",  "rotation=3"};
  }
};

// Every row of a package made from the fixture's list (50 offers collected) against the
// catalogue: the cells, the main pictures in their order and bytes, the description pictures.
// The picture folders follow the offer's own title whatever the title rules.
void expectPackageMatchesCatalogue(const E2eFixture& f, const std::string& out, int type,
                                   const ExpectedRules& rules = ExpectedRules{}) {
  // The pictures are expected in a folder named after the --out name up to its first dot:
  // "pack.v1.csv" and "pack.csv" both give "pack".
  const std::string imageFolder = f.dir.file("pack");
  const PackageRows package = readPackage(out, type);
  EXPECT_EQ(package.header, packageHeader(type));
  ASSERT_EQ(package.rows.size(), 50u);
  const auto pictures = picturesByAddress(f.catalogue);
  // Type 4 saves main pictures with the ".ali" extension and the other types with ".tbi".
  const std::string ext = type == 4 ? ".ali" : ".tbi";
  std::set<size_t> matched;
  // Goes through the 51 listed ids and skips the unknown one. Each of the 50 known offers must
  // find exactly one row.
  for (const std::string& id : f.ids) {
    const sandbox::Offer* o = f.catalogue.findOffer(id);
    ASSERT_NE(o, nullptr);
    if (!o->apiKnown) continue;
    SCOPED_TRACE(id);
    OfferRecord record = expectedRecord(*o, type, rules);
    std::vector<ExpectedPicture> files;
    record.details = expectedDetails(f.catalogue, *o, imageFolder, files);
    // A placeholder for the picture cell, whose names carry a timestamp. The row is compared on
    // the text before and after it.
    record.imageList = "@@PICTURES@@";
    std::string row = buildPackageRow(record, type);
    // buildPackageRow writes "|*|" where the file holds a quote, and it ends the row with the CR
    // LF that readPackage has already removed.
    row = replaceAll(row, "|*|", "\"");
    row = row.substr(0, row.size() - 2);
    const size_t slot = row.find("@@PICTURES@@");
    const std::string prefix = row.substr(0, slot);
    // 12 is the length of "@@PICTURES@@", so suffix starts right after the placeholder.
    const std::string suffix = row.substr(slot + 12);
    // Using rows.size() as the value means "no row found".
    size_t found = package.rows.size();
    for (size_t i = 0; i < package.rows.size(); ++i) {
      const std::string& actual = package.rows[i];
      // The size check stops the prefix and the suffix from overlapping in a row that is too short
      // to hold both.
      if (actual.size() >= prefix.size() + suffix.size() && actual.starts_with(prefix) &&
          actual.ends_with(suffix)) {
        EXPECT_EQ(found, package.rows.size()) << "two rows for one offer";
        found = i;
      }
    }
    // With no match, every row that mentions the id is printed so the mismatch can be compared
    // with the expected row.
    if (found == package.rows.size()) {
      for (const std::string& actual : package.rows) {
        if (actual.find(id) != std::string::npos) ADD_FAILURE() << "actual:   " << actual;
      }
    }
    ASSERT_NE(found, package.rows.size()) << "no row matches\nexpected: " << row;
    matched.insert(found);
    const std::string& actual = package.rows[found];
    // The picture cell is whatever the row holds between the expected prefix and the expected
    // suffix.
    const std::string list =
        actual.substr(prefix.size(), actual.size() - prefix.size() - suffix.size());

    // The main pictures that exist, in order, each in its file with its bytes.
    std::vector<const sandbox::Picture*> mains;
    // at() throws if an offer lists an address the catalogue does not have. Missing pictures are
    // skipped, so the remaining pictures close up their indices.
    for (const std::string& uri : o->imageList) {
      const sandbox::Picture* p = pictures.at(uri);
      if (p->kind != sandbox::PictureKind::Missing) mains.push_back(p);
    }
    // One entry is a 32-hex-digit name, ":1:", an index and ":|;". For example, two pictures give
    // "<hash>:1:0:|;<hash>:1:1:|;".
    static const std::regex entry("([0-9a-f]{32}):1:(\\d+):\\|;");
    size_t k = 0;
    size_t consumed = 0;
    for (auto it = std::sregex_iterator(list.begin(), list.end(), entry);
         it != std::sregex_iterator(); ++it, ++k) {
      // Each entry must begin where the previous one ended, so the cell has no text between or
      // before entries.
      EXPECT_EQ(static_cast<size_t>(it->position()), consumed);
      consumed += it->length();
      // Indices count up from 0 with no gaps, and entry k must hold the bytes of the k-th existing
      // main picture.
      EXPECT_EQ((*it)[2].str(), std::to_string(k));
      ASSERT_LT(k, mains.size());
      std::string bytes, error;
      ASSERT_TRUE(readFileBytes(imageFolder + "/" + (*it)[1].str() + ext, bytes, error));
      EXPECT_EQ(bytes, mains[k]->bytes);
    }
    // Together with the next check, this means the cell holds exactly one entry per existing main
    // picture and nothing else.
    EXPECT_EQ(consumed, list.size());
    EXPECT_EQ(k, mains.size());
    for (const ExpectedPicture& p : files) {
      std::string bytes, error;
      ASSERT_TRUE(readFileBytes(p.path, bytes, error)) << p.path;
      EXPECT_EQ(bytes, p.bytes) << p.path;
    }
    // No remote picture address is left in the description.
    EXPECT_EQ(actual.find("src=\"\"http://"), std::string::npos);
    EXPECT_EQ(actual.find("background=\"\"http://"), std::string::npos);
  }
  // 50 distinct row indices means no row was claimed by two offers.
  EXPECT_EQ(matched.size(), 50u);
}

// Both types run against one sandbox, each in a fresh fixture. The counts are 51 total after the
// row without an id is dropped, 50 collected, and 1 failed, which is the unknown offer.
TEST(GenerateE2e, PackageMatchesTheCatalogueForBothTypes) {
  test::Sandbox sandbox({"--seed", std::to_string(kSeed)});
  ASSERT_TRUE(sandbox.ok()) << sandbox.error();
  for (int type : {5, 4}) {
    SCOPED_TRACE(type);
    E2eFixture f;
    f.writeList();
    const std::string out = f.dir.file("pack.v1.csv");
    std::vector<std::string> args = f.common(sandbox);
    for (const char* a : {"generate", "--list"}) args.push_back(a);
    args.push_back(f.listPath);
    args.push_back("--out");
    args.push_back(out);
    // --fall 3 is the mode expectedDetails models, where a missing picture's address is removed.
    for (const char* a : {"--desc-images", "--fall", "3", "--type"}) args.push_back(a);
    args.push_back(std::to_string(type));
    const CliResult r = runCli(args, f.dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "下载总数： 51\n成功下载： 50\n下载失败： 1\n");
    EXPECT_NE(r.err.find("  去除空ID宝贝【实际宝贝数量为51  个宝贝】\r\n"), std::string::npos);
    EXPECT_NE(r.err.find(" 文件写成功！\r\n"), std::string::npos);

    expectPackageMatchesCatalogue(f, out, type);

    // The list keeps only the offer that yielded no row.
    std::vector<ItemEntry> left;
    std::string error;
    ASSERT_TRUE(readListFile(f.listPath, left, error));
    // Collected offers are taken out of the list, and the row without an id goes too. Only the
    // unknown offer at index 10 remains.
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].id, f.ids[10]);
  }
}

// One column of a type-6 record by its name.
size_t assistantColumn(const std::string& name) {
  const std::string header = packageHeader(kPackageTypeAssistant);
  const size_t from = header.find('\n') + 1;
  const std::string names = "\t" + header.substr(from, header.find('\n', from) - from) + "\t";
  const size_t at = names.find("\t" + name + "\t");
  EXPECT_NE(at, std::string::npos) << name;
  return static_cast<size_t>(std::count(names.begin(), names.begin() + at + 1, '\t')) - 1;
}

// The same run in the three package types: the same offers, each with the same main pictures in
// the same order; type 6 adds each colour's picture and writes the same description.
TEST(GenerateE2e, TheThreePackageTypesListTheSameOffersAndPictures) {
  test::Sandbox sandbox({"--seed", std::to_string(kSeed)});
  ASSERT_TRUE(sandbox.ok()) << sandbox.error();
  static const std::regex mainEntry("([0-9a-f]{32}):1:(\\d+):\\|;");
  // Keyed by type, then by offer id, then the bytes of each main picture in order. Comparing the
  // maps compares ids, order and contents in one step.
  std::map<int, std::map<std::string, std::vector<std::string>>> picturesByType;
  for (int type : {4, 5, 6}) {
    SCOPED_TRACE(type);
    E2eFixture f;
    f.writeList();
    const std::string out = f.dir.file("pack.v1.csv");
    std::vector<std::string> args = f.common(sandbox);
    for (const char* a : {"generate", "--desc-images", "--fall", "3", "--list"}) {
      args.push_back(a);
    }
    args.push_back(f.listPath);
    args.push_back("--out");
    args.push_back(out);
    args.push_back("--type");
    args.push_back(std::to_string(type));
    const CliResult r = runCli(args, f.dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "下载总数： 51\n成功下载： 50\n下载失败： 1\n");
    const std::string folder = f.dir.file("pack");
    const std::string ext = type == 4 ? ".ali" : ".tbi";

    // Each row: its offer id and its picture cell.
    std::vector<std::pair<std::string, std::string>> rows;
    std::vector<test::AssistantRecord> records;
    if (type == 6) {
      std::string bytes, error;
      ASSERT_TRUE(readFileBytes(out, bytes, error)) << error;
      // Both the strict reader and the Python reader must parse the file to the same number of
      // records. Each has 67 fields after the three header records.
      ASSERT_TRUE(test::readAssistantFileStrictly(bytes, records, error)) << error;
      std::vector<std::vector<std::string>> python;
      ASSERT_TRUE(test::readAssistantFileWithPython(out, python, error)) << error;
      // 53 records are the three header records plus the 50 collected offers.
      ASSERT_EQ(records.size(), 53u);
      ASSERT_EQ(python.size(), records.size());
      for (size_t i = 3; i < records.size(); ++i) {
        ASSERT_EQ(records[i].size(), 67u);
        ASSERT_EQ(python[i].size(), 67u);
        rows.emplace_back(records[i][assistantColumn("outer_id")].text,
                          records[i][assistantColumn("picture")].text);
      }
    } else {
      // In type 5 the offer id is the number found between a comma and ",0,2,". In type 4 it is
      // the first tab-separated field, and the match is not used.
      static const std::regex numId(",(\\d+),0,2,");
      for (const std::string& row : readPackage(out, type).rows) {
        std::smatch id;
        if (type == 5) {
          ASSERT_TRUE(std::regex_search(row, id, numId));
        }
        rows.emplace_back(type == 4 ? row.substr(0, row.find('\t')) : id[1].str(), row);
      }
    }
    ASSERT_EQ(rows.size(), 50u);
    auto& pictures = picturesByType[type];
    for (const auto& [id, cell] : rows) {
      std::vector<std::string>& bytesList = pictures[id];
      // A second row for the same id would find its list already filled.
      EXPECT_TRUE(bytesList.empty()) << "two rows for " << id;
      int k = 0;
      // Colour entries in type 6 have ":2:" after the name, so this pattern counts main pictures
      // only.
      for (auto it = std::sregex_iterator(cell.begin(), cell.end(), mainEntry);
           it != std::sregex_iterator(); ++it, ++k) {
        EXPECT_EQ((*it)[2].str(), std::to_string(k));
        std::string bytes, error;
        EXPECT_TRUE(readFileBytes(folder + "/" + (*it)[1].str() + ext, bytes, error)) << error;
        bytesList.push_back(bytes);
      }
    }
    if (type != 6) continue;

    const auto byAddress = picturesByAddress(f.catalogue);
    // Colour entries carry "2:0:1627207:-" and a number that must be 1001 plus the colour's
    // position. Each one is saved with the ".tbi" extension.
    static const std::regex colourEntry("([0-9a-f]{32}):2:0:1627207:-(\\d+)\\|;");
    for (size_t i = 3; i < records.size(); ++i) {
      const test::AssistantRecord& record = records[i];
      const sandbox::Offer* o = f.catalogue.findOffer(record[assistantColumn("outer_id")].text);
      ASSERT_NE(o, nullptr);
      SCOPED_TRACE(o->id);
      // Each colour's picture, in the order of the colours, with the catalogue's bytes.
      const std::string& cell = record[assistantColumn("picture")].text;
      size_t colour = 0;
      for (auto it = std::sregex_iterator(cell.begin(), cell.end(), colourEntry);
           it != std::sregex_iterator(); ++it, ++colour) {
        // Each colour entry must line up with the offer's SKU picture at the same position and
        // hold that picture's catalogue bytes.
        ASSERT_LT(colour, o->skuPics.size());
        EXPECT_EQ((*it)[2].str(), std::to_string(1001 + colour));
        std::string bytes, error;
        EXPECT_TRUE(readFileBytes(folder + "/" + (*it)[1].str() + ".tbi", bytes, error));
        EXPECT_EQ(bytes, byAddress.at(o->skuPics[colour].url)->bytes);
      }
      EXPECT_EQ(colour, o->skuPics.size());
      // One SKU per combination, the stock their sum.
      long long stock = 0;
      size_t skus = 0;
      for (const auto& sku : o->skuArray) {
        for (const auto& child : sku.children) {
          stock += std::atoll(child.canBookCount.c_str());
          ++skus;
        }
        if (sku.children.empty()) {
          stock += std::atoll(sku.canBookCount.c_str());
          ++skus;
        }
      }
      const std::string& skuProps = record[assistantColumn("skuProps")].text;
      // Four colons per SKU with one attribute level and five with two levels. Whether there is a
      // second level is judged from the first SKU only.
      EXPECT_EQ(static_cast<size_t>(std::count(skuProps.begin(), skuProps.end(), ':')),
                skus * (o->skuArray.empty() || o->skuArray[0].children.empty() ? 4 : 5));
      // With no SKU, the quantity is the offer's own amountOnSale. Otherwise it is the total stock
      // of all SKUs.
      EXPECT_EQ(record[assistantColumn("num")].text,
                skus == 0 ? o->amountOnSale : std::to_string(stock));
      // The description as the other types write it, its quotes undoubled by the reader.
      std::vector<ExpectedPicture> files;
      const std::string details = expectedDetails(f.catalogue, *o, folder, files);
      // The same expected description as types 4 and 5. The reader turns each doubled quote back
      // into one quote.
      EXPECT_EQ(record[assistantColumn("description")].text, replaceAll(details, "\"\"", "\""));
      EXPECT_EQ(record[assistantColumn("title")].text, cleanTitle(o->subject));
    }
  }
  // Type 4 is the reference: the other two types must list the same ids, each with the same
  // picture bytes in the same order.
  EXPECT_EQ(picturesByType[5], picturesByType[4]);
  EXPECT_EQ(picturesByType[6], picturesByType[4]);
}

TEST(GenerateE2e, RunWithFaultsAccountsForEveryOfferOnce) {
  // Hangs, 404s and broken XML each hit about a tenth of API and picture requests, and two keys
  // are already used up. The exact outcome depends on timing, so only the accounting is checked.
  test::Sandbox sandbox({"--seed", std::to_string(kSeed), "--latency-ms", "20", "--hang-rate",
                         "0.1", "--404-rate", "0.1", "--garbage-xml-rate", "0.1", "--fault-scope",
                         "api,pictures", "--used-up-keys", "2"});
  ASSERT_TRUE(sandbox.ok()) << sandbox.error();
  E2eFixture f;
  f.writeList();
  std::vector<std::string> args = f.common(sandbox);
  // Hung requests are given up after this; a sanitizer build needs longer for the answers that
  // do come.
  args.push_back("--set");
  // kTimeScale scales the per-request timeout, so slower builds are not given up on answers that
  // do arrive.
  args.push_back("timeoutSeconds=" + std::to_string(1 * test::kTimeScale));
  for (const char* a : {"generate", "--list"}) args.push_back(a);
  args.push_back(f.listPath);
  args.push_back("--out");
  args.push_back(f.dir.file("faults.csv"));
  for (const char* a : {"--desc-images", "--fall", "2"}) args.push_back(a);
  const CliResult r = runCli(args, f.dir.path());
  ASSERT_EQ(r.status, 0) << r.err;

  // regex_match must cover the whole of stdout, so any extra output fails the test.
  static const std::regex figures("下载总数： (\\d+)\n成功下载： (\\d+)\n下载失败： (\\d+)\n");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(r.out, m, figures)) << r.out;
  const int total = std::stoi(m[1]);
  const int success = std::stoi(m[2]);
  const int failure = std::stoi(m[3]);
  EXPECT_EQ(total, 51);
  EXPECT_EQ(success + failure, total);
  EXPECT_GE(failure, 1);  // the unknown offer at least

  // Each offer is either in the package once or back in the list, never both.
  const PackageRows package = readPackage(f.dir.file("faults.csv"), 5);
  EXPECT_EQ(package.rows.size(), static_cast<size_t>(success));
  std::map<std::string, int> rowsPerId;
  static const std::regex numId(",(\\d+),0,2,");
  for (const std::string& row : package.rows) {
    std::smatch id;
    ASSERT_TRUE(std::regex_search(row, id, numId));
    ++rowsPerId[id[1]];
  }
  std::vector<ItemEntry> left;
  std::string error;
  ASSERT_TRUE(readListFile(f.listPath, left, error));
  // Every failed offer goes back to the list, and the dropped row without an id is not one of
  // them.
  EXPECT_EQ(left.size(), static_cast<size_t>(failure));
  std::set<std::string> accounted;
  // Each id must have one row, no listed offer may also have a row, and together they must give
  // exactly the 51 listed ids.
  for (const auto& [id, n] : rowsPerId) {
    EXPECT_EQ(n, 1) << id;
    accounted.insert(id);
  }
  for (const ItemEntry& e : left) {
    EXPECT_EQ(rowsPerId.count(e.id), 0u) << e.id;
    accounted.insert(e.id);
  }
  EXPECT_EQ(accounted, std::set<std::string>(f.ids.begin(), f.ids.end()));
  // The used-up key was met and rotated past.
  EXPECT_NE(r.err.find("正在重试！"), std::string::npos);
}

TEST(GenerateE2e, InterruptStopsTheRunAndWritesNothing) {
  // 300 ms of latency on every request keeps the run busy long enough for the interrupt to arrive
  // mid-download.
  test::Sandbox sandbox(
      {"--seed", std::to_string(kSeed), "--latency-ms", "300", "--fault-scope", "api,pictures"});
  ASSERT_TRUE(sandbox.ok()) << sandbox.error();
  E2eFixture f;
  f.writeList();
  std::string before, error;
  ASSERT_TRUE(readFileBytes(f.listPath, before, error));
  std::vector<std::string> args = f.common(sandbox);
  for (const char* a : {"generate", "--list"}) args.push_back(a);
  args.push_back(f.listPath);
  args.push_back("--out");
  args.push_back(f.dir.file("stopped.csv"));
  const auto started = std::chrono::steady_clock::now();
  // The callback receives the child's pid while the run is going. It watches the captured stderr
  // in cli.err for the first "开始下载 第：" and sends SIGINT once it appears.
  const CliResult r = runCli(args, f.dir.path(), [&](pid_t pid) {
    // Once the first offers are on their way.
    for (int i = 0; i < 200 * test::kTimeScale; ++i) {
      std::string err;
      readFileBytes(f.dir.file("cli.err"), err, error);
      if (err.find("开始下载 第：") != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGINT);
  });
  // Exit status 1, a finish well within 20 s and empty stdout show that the run stopped instead of
  // finishing or hanging.
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  EXPECT_EQ(r.out, "");
  // What stays is said, and where: the list as it was, the pictures in the picture folder.
  EXPECT_NE(r.err.find("stopped; no package was written and the list " + f.listPath +
                       " is unchanged; the pictures downloaded so far stay in " +
                       f.dir.file("stopped") + "/\n"),
            std::string::npos)
      << r.err;
  // Neither the package nor the list may change. Only the pictures fetched so far stay in the
  // "stopped" folder.
  EXPECT_FALSE(std::filesystem::exists(f.dir.file("stopped.csv")));
  std::string after;
  ASSERT_TRUE(readFileBytes(f.listPath, after, error));
  EXPECT_EQ(after, before);
}

TEST(GenerateE2e, ArgumentsAndCredentials) {
  test::TempDir dir;
  // The expected exit status is 2 for rejected arguments and 1 for failures met during the run.
  // errorPart only needs to appear somewhere in stderr.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string errorPart;
  } cases[] = {
      {{"generate"}, 2, "--list is required"},
      {{"generate", "--list", dir.file("l.txt")}, 2, "--out is required"},
      {{"generate", "--list", dir.file("l.txt"), "--out", dir.file("p.csv"), "--type", "7"},
       2,
       "--type takes 4, 5 or 6"},
      {{"generate", "--list", dir.file("l.txt"), "--out", dir.file("p.csv"), "--fall", "0"},
       2,
       "--fall takes 1, 2 or 3"},
      {{"generate", "--list", dir.file("l.txt"), "--out", dir.file("nodot")},
       2,
       "请检查文件名是否正确！"},
      {{"generate", "--bogus"}, 2, "unknown option --bogus"},
      {{"generate", "--price-factor", "0"}, 2, "--price-factor: a price factor is a decimal"},
      {{"generate", "--price-factor", "1,5"}, 2, "not \"1,5\""},
      {{"generate", "--price-add", "abc"}, 2, "--price-add: a price addend is a decimal"},
      {{"generate", "--price-add"}, 2, "--price-add needs a number"},
      {{"generate", "--title-prefix"}, 2, "--title-prefix needs a text"},
      {{"generate", "--title-replace", "款式"}, 2, "--title-replace takes FIND=>REPLACE"},
      {{"generate", "--title-replace", "=>x"}, 2, "--title-replace takes FIND=>REPLACE"},
      // The package's temporary name would pass the file-system limit: refused before the
      // credential fetch, which would fail here.
      {{"--set", "makerServiceBase=file://" + dir.file("no-logo"), "generate", "--list",
        dir.file("l.txt"), "--out", dir.file(std::string(250, 'p') + ".csv")},
       2,
       "保存路径过长："},
      {{"generate", "--list", dir.file("missing.txt"), "--out", dir.file("p.csv")},
       2,
       "cannot read the list"},
      // No credential service: the pool is empty.
      {{"--set", "makerServiceBase=file://" + dir.file("no-logo"), "generate", "--list",
        dir.file("l.txt"), "--out", dir.file("p.csv")},
       1,
       "预定信息 加载失败，请重新启动--"},
      // Each of these is said before the credential fetch, which would fail here.
      {{"--set", "makerServiceBase=file://" + dir.file("no-logo"), "generate", "--list",
        dir.file("l.txt"), "--out", dir.file("folder.csv")},
       2,
       "--out 是一个文件夹：" + dir.file("folder.csv")},
      {{"--set", "makerServiceBase=file://" + dir.file("no-logo"), "generate", "--list",
        dir.file("l.txt"), "--out", dir.file("folder.csv"), "--overwrite"},
       2,
       "--out 是一个文件夹：" + dir.file("folder.csv")},
      {{"--set", "makerServiceBase=file://" + dir.file("no-logo"), "generate", "--list",
        dir.file("empty.txt"), "--out", dir.file("p.csv")},
       1,
       "holds no offer (no line of the form title||id||price||url)"},
      {{"--set", "makerServiceBase=file://" + dir.file("no-logo"), "generate", "--list",
        dir.file("no-ids.txt"), "--out", dir.file("p.csv")},
       1,
       "holds no offer: its 2 rows have no id"},
      {{"--set", "makerServiceBase=file://" + dir.file("no-logo"), "generate", "--list",
        dir.file("1001.txt"), "--out", dir.file("p.csv")},
       1,
       "提示：每次采集数量不超过1000个，如超过，请按帮助拆分为几次分别采集！"},
  };
  // The table holds only paths, so the files are created here, before any case runs.
  std::string error;
  ASSERT_TRUE(writeListFile(dir.file("l.txt"), {{"t", "1", "u", "1"}}, error));
  ASSERT_TRUE(std::filesystem::create_directory(dir.file("folder.csv")));
  // Lines with no title||id||price||url form, so the list holds no offer at all.
  ASSERT_TRUE(writeFileAtomic(dir.file("empty.txt"), "\r\n\r\nno row here\r\n", error));
  ASSERT_TRUE(
      writeListFile(dir.file("no-ids.txt"), {{"a", "", "u", ""}, {"b", "", "u", ""}}, error));
  std::vector<ItemEntry> tooMany;
  // i runs from 0 to 1000 inclusive, giving 1001 distinct ids "1000" to "2000", one more than the
  // limit.
  for (int i = 0; i <= 1000; ++i) tooMany.push_back({"t", "", "u", std::to_string(1000 + i)});
  ASSERT_TRUE(writeListFile(dir.file("1001.txt"), tooMany, error));
  for (const auto& c : cases) {
    // Every case runs with the temporary folder as its home, so no case reads another case's
    // settings.
    std::vector<std::string> args{"--home", dir.path()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliResult r = runCli(args, dir.path());
    EXPECT_EQ(r.status, c.status) << c.errorPart << "\n" << r.err;
    EXPECT_NE(r.err.find(c.errorPart), std::string::npos) << r.err;
    // No case, whether rejected or failed, may leave a package at p.csv.
    EXPECT_FALSE(std::filesystem::exists(dir.file("p.csv")));
  }
  // The help text must name each option and the list rules.
  const CliResult help = runCli({"generate", "--help"}, dir.path());
  EXPECT_EQ(help.status, 0);
  for (const char* option : {"--list",
                             "--out",
                             "--type",
                             "--desc-images",
                             "--no-desc-images",
                             "--taobao-only",
                             "--fall",
                             "--keep-list",
                             "--overwrite",
                             "--help",
                             "--no-rules",
                             "--price-factor",
                             "--price-add",
                             "--title-prefix",
                             "--title-suffix",
                             "--title-replace FIND=>REPLACE",
                             "--title-cut",
                             "--no-title-cut",
                             "at most 1000 offers",
                             "not counting duplicates and rows without an id",
                             "an empty list"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
}

TEST(GenerateE2e, AnExistingPackageIsReplacedOnlyWhenAsked) {
  test::Sandbox sandbox({"--seed", std::to_string(kSeed)});
  ASSERT_TRUE(sandbox.ok()) << sandbox.error();
  E2eFixture f;
  // A single offer, taken from the front of the catalogue, is used for both runs.
  const sandbox::Offer& o = f.catalogue.offers.front();
  const std::string out = f.dir.file("one.csv");
  std::string error;
  ASSERT_TRUE(writeFileAtomic(out, "the package of an earlier run", error));
  // The list is rewritten before each call, because a successful run takes collected offers out of
  // it. base replaces the makerServiceBase setting by its position in common().
  const auto generate = [&](bool overwrite, const std::string& base) {
    EXPECT_TRUE(
        writeListFile(f.listPath, {{o.listTitle, o.listPrice, o.pageAddress(), o.id}}, error));
    std::vector<std::string> args = f.common(sandbox);
    args[args.size() - 3] = "makerServiceBase=" + base;
    for (const char* a : {"generate", "--list"}) args.push_back(a);
    args.push_back(f.listPath);
    args.push_back("--out");
    args.push_back(out);
    if (overwrite) args.push_back("--overwrite");
    return runCli(args, f.dir.path());
  };
  // A credential service that cannot answer: the refusal must come before it is asked.
  const CliResult refused = generate(false, "file://" + f.dir.file("no-logo"));
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "数据包已存在：" + out + ", use --overwrite\n");
  std::string bytes;
  ASSERT_TRUE(readFileBytes(out, bytes, error));
  EXPECT_EQ(bytes, "the package of an earlier run");
  // No "one" picture folder may appear: the refusal comes before any download.
  EXPECT_FALSE(std::filesystem::exists(f.dir.file("one")));

  // The real maker host lets the second run fetch credentials and write the package.
  const CliResult replaced = generate(true, "http://" + std::string(sandbox::kMakerHost));
  ASSERT_EQ(replaced.status, 0) << replaced.err;
  EXPECT_EQ(readPackage(out, 5).rows.size(), 1u);
}

TEST(GenerateE2e, ARunThatCollectedNothingFails) {
  test::Sandbox sandbox({"--seed", std::to_string(kSeed)});
  ASSERT_TRUE(sandbox.ok()) << sandbox.error();
  E2eFixture f;
  std::vector<ItemEntry> entries;
  // Only offers the gateway does not know go into the list, so every one of them fails.
  for (const auto& o : f.catalogue.offers) {
    if (!o.apiKnown) entries.push_back({o.listTitle, o.listPrice, o.pageAddress(), o.id});
  }
  ASSERT_FALSE(entries.empty());
  std::string error;
  ASSERT_TRUE(writeListFile(f.listPath, entries, error));
  std::string before;
  ASSERT_TRUE(readFileBytes(f.listPath, before, error));
  std::vector<std::string> args = f.common(sandbox);
  for (const char* a : {"generate", "--list"}) args.push_back(a);
  args.push_back(f.listPath);
  args.push_back("--out");
  args.push_back(f.dir.file("none.csv"));
  const CliResult r = runCli(args, f.dir.path());
  EXPECT_EQ(r.status, 1) << r.err;
  const std::string n = std::to_string(entries.size());
  // Both counts equal the number of listed offers; nothing is collected.
  EXPECT_EQ(r.out, "下载总数： " + n + "\n成功下载： 0\n下载失败： " + n + "\n");
  EXPECT_NE(r.err.find("no offer of the list was collected"), std::string::npos) << r.err;
  // A file of headers only would pass for a package.
  EXPECT_FALSE(std::filesystem::exists(f.dir.file("none.csv")));
  // The list keeps every offer.
  std::string after;
  ASSERT_TRUE(readFileBytes(f.listPath, after, error));
  EXPECT_EQ(after, before);
}

TEST(GenerateE2e, OptionsIniAndKeepList) {
  test::Sandbox sandbox({"--seed", std::to_string(kSeed)});
  ASSERT_TRUE(sandbox.ok()) << sandbox.error();
  E2eFixture f;
  // The window saved: type 4, no description pictures.
  std::filesystem::create_directories(f.dir.file("options"));
  std::string error;
  ASSERT_TRUE(writeFileAtomic(
      f.dir.file("options/options.ini"),
      utf8ToGbk("[DL_PIC]\r\ndownload=假\r\nfall=2\r\n[SAVE]\r\ntype=4\r\n"), error));
  const sandbox::Offer& o = f.catalogue.offers.front();
  ASSERT_TRUE(
      writeListFile(f.listPath, {{o.listTitle, o.listPrice, o.pageAddress(), o.id}}, error));
  std::string before;
  ASSERT_TRUE(readFileBytes(f.listPath, before, error));
  std::vector<std::string> args = f.common(sandbox);
  // --keep-list must leave the list byte for byte as it was, even though its only offer was
  // collected.
  for (const char* a : {"generate", "--keep-list", "--list"}) args.push_back(a);
  args.push_back(f.listPath);
  args.push_back("--out");
  args.push_back(f.dir.file("one.csv"));
  const CliResult r = runCli(args, f.dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "下载总数： 1\n成功下载： 1\n下载失败： 0\n");
  // Read as type 4 because options.ini set that type; no --type flag is passed.
  const PackageRows package = readPackage(f.dir.file("one.csv"), 4);
  ASSERT_EQ(package.rows.size(), 1u);
  // Description pictures stay remote when the saved option says so.
  EXPECT_NE(package.rows[0].find("src=\"\"http://"), std::string::npos);
  std::string after;
  ASSERT_TRUE(readFileBytes(f.listPath, after, error));
  EXPECT_EQ(after, before);
}

// Prices × 2 (+ 1 from options.ini) and the title rules, partly from options.ini and partly from
// the flags, through both package types; --no-rules drops what options.ini adds.
TEST(GenerateE2e, PriceAndTitleRulesInBothPackageTypes) {
  test::Sandbox sandbox({"--seed", std::to_string(kSeed)});
  ASSERT_TRUE(sandbox.ok()) << sandbox.error();
  // The catalogue's prices have two decimals; an empty one stays empty.
  const auto timesTwoPlus = [](long long addCents) {
    return [addCents](const std::string& p) {
      if (p.empty()) return p;
      const long long cents = std::llround(std::stod(p) * 100) * 2 + addCents;
      char text[32];
      std::snprintf(text, sizeof text, "%lld.%02lld", cents / 100, cents % 100);
      return std::string(text);
    };
  };
  // Every catalogue title ends in "款", and some carry "&quot;" (the reader leaves entities).
  const auto titleWith = [](std::string suffix) {
    return [suffix](const std::string& t) {
      std::string s = replaceAll("【包邮】" + t + suffix, "款", "|*|");
      s = replaceAll(s, "&quot;", "\"");
      return cutToGbkBytes(replaceAll(replaceAll(s, "*", " "), "|", " "), 60);
    };
  };
  for (int type : {5, 4}) {
    // The flags apply either way. --no-rules drops only what options.ini adds: the +1 to every
    // price and the " 尾" suffix.
    for (bool noRules : {false, true}) {
      SCOPED_TRACE(std::to_string(type) + (noRules ? " --no-rules" : ""));
      E2eFixture f;
      f.writeList();
      std::filesystem::create_directories(f.dir.file("options"));
      std::string error;
      // The flags override the factor and the replacements; the addend and suffix stay.
      ASSERT_TRUE(writeFileAtomic(f.dir.file("options/options.ini"),
                                  utf8ToGbk("[RULES]\r\npriceFactor=3\r\npriceAdd=1\r\n"
                                            "titleSuffix=\" 尾\"\r\ntitleReplaceCount=1\r\n"
                                            "titleFind1=包邮\r\ntitleReplace1=x\r\n"),
                                  error));
      const std::string out = f.dir.file("pack.csv");
      std::vector<std::string> args = f.common(sandbox);
      for (const char* a : {"generate", "--desc-images", "--fall", "3", "--price-factor", "2",
                            "--title-prefix", "【包邮】", "--title-replace", "款=>|*|",
                            "--title-replace", "&quot;=>\"", "--title-cut", "--list"}) {
        args.push_back(a);
      }
      args.push_back(f.listPath);
      args.push_back("--out");
      args.push_back(out);
      args.push_back("--type");
      args.push_back(std::to_string(type));
      if (noRules) args.push_back("--no-rules");
      const CliResult r = runCli(args, f.dir.path());
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, "下载总数： 51\n成功下载： 50\n下载失败： 1\n");
      ExpectedRules expected;
      // A factor of 2 from the flag, plus 100 cents from the ini's priceAdd=1 unless --no-rules is
      // given.
      expected.price = timesTwoPlus(noRules ? 0 : 100);
      expected.title = titleWith(noRules ? "" : " 尾");
      expectPackageMatchesCatalogue(f, out, type, expected);
    }
  }
}
}  // namespace
}  // namespace tessavo
