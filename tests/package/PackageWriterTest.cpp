/*
 * Tests how offers become package rows and files. Rows come in two layouts: type 5 has 48
 * comma-separated cells and type 4 has 25 tab-separated cells. In both, each quoted cell is
 * wrapped in the "|*|" marker, which becomes a real quote only when the file bytes are made.
 * AddPackageRow appends a row to the writer, counts the success and can mark the item's row in an
 * ItemList. WritePackage then writes a header plus the collected rows: GBK for type 5, and for
 * type 4 UTF-16LE with a leading FF FE and two trailing zero bytes. The last tests cover how a
 * chosen save path is split, checked and used for the image folder.
 */
#include "package/PackageWriter.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "itemlist/ItemList.h"
#include "package/OfferRecord.h"
#include "support/TempDir.h"
#include "text/Codepage.h"
#include "text/FileIO.h"
#include "text/LogSink.h"
#include "text/Text.h"

namespace tessavo {
namespace {

using test::readTestData;
using test::TempDir;

// Keeps every line handed to the sink in arrival order; each push_back runs under the mutex, so
// callers on several threads cannot corrupt the vector.
struct LogRecorder : LogSink {
  std::mutex m;
  std::vector<std::string> lines;
  void appendLog(const std::string& text) override {
    std::lock_guard<std::mutex> g(m);
    lines.push_back(text);
  }
};

// Reads a whole file as raw bytes; a failed read records a non-fatal failure naming the path and
// reason, and the buffer is returned as the read left it.
std::string readBytes(const std::string& path) {
  std::string bytes, error;
  EXPECT_TRUE(readFileBytes(path, bytes, error)) << path << ": " << error;
  return bytes;
}

// The offer of the worked example: title "T", id "123", amount 50, weight 0.5, price 9.9, no SKU,
// no picture.
OfferRecord exampleOffer() {
  OfferRecord r;
  r.subject = "T";
  r.offerId = "123";
  r.amount = "50";
  r.productUnitWeight = "0.5";
  r.retailPrice = "9.9";
  r.skuProps = ";";
  r.details = "<p>desc</p>";
  return r;
}

// The exampleOffer row in file form, with markers already turned into quotes: 48 cells ending in
// CRLF, with 9.9, 50, 123 and 0.5 written unquoted and the text cells quoted.
const std::string kExampleTaobaoRow =
    "\"T\",,\"\",1,\"\",\"\",1,9.9,0,50,,,,,,0,,1,0,\"\",\"<p>desc</"
    "p>\",\"\",0,0,\"\",,,0,\"\",\"\",\";\","
    "\"\",\"\",\"\",\"\",0,123,0,2,,1,0,0,,\"\",,0.5,\"\"\r\n";

// Every field set to a text that names it, so a column in the wrong place shows.
OfferRecord namedOffer() {
  OfferRecord r;
  r.offerId = "ID";
  r.subject = "SUBJ";
  r.amount = "AMT";
  r.productUnitWeight = "WGT";
  r.retailPrice = "PRICE";
  r.productFeatureList = "FEAT";
  r.priceRanges = "RANGES";
  r.skuArray = "SKUS";
  r.skuPics = "SKUPICS";
  r.amountOnSale = "ONSALE";
  r.postCategryId = "CAT";
  r.sendGoodsId = "SEND";
  r.freightTemplateId = "FREIGHT";
  r.termOfferProcess = "TERM";
  r.isSkuTradeSupported = "1";
  r.skuProps = "SKUPROPS";
  r.details = "DETAILS";
  r.imageList = "IMGS";
  return r;
}

TEST(PackageWriter, RowsOfBothLayouts) {
  // Replacing each "|*|" with a quote turns the built row into the form the file holds.
  EXPECT_EQ(replaceAll(buildPackageRow(exampleOffer(), 5), "|*|", "\""), kExampleTaobaoRow);
  // The Taobao layout places subject, category, price, amount, term, freight, details, images, SKU
  // props, id and weight; FEAT, RANGES, SKUS, SKUPICS, ONSALE and SEND never appear in it.
  EXPECT_EQ(buildPackageRow(namedOffer(), 5),
            "|*|SUBJ|*|,CAT,|*||*|,1,|*||*|,|*||*|,1,PRICE,0,AMT,TERM,FREIGHT,,,,0,,1,0,|*||*|,|*|"
            "DETAILS|*|,"
            "|*||*|,0,0,|*||*|,,,0,|*|IMGS|*|,|*||*|,|*|SKUPROPS|*|,|*||*|,|*||*|,|*||*|,|*||*|,0,"
            "ID,0,2,,1,0,0,,"
            "|*||*|,,WGT,|*||*|\r\n");
  // The tab layout opens with the id, keeps the feature, SKU, on-sale and range fields, and has no
  // PRICE or SKUPROPS cell.
  EXPECT_EQ(
      buildPackageRow(namedOffer(), 4),
      "ID\t|*|SUBJ|*|\tCAT\t|*|IMGS|*|\tSEND\tFREIGHT\tTERM\t|*|DETAILS|*|\t|*||*|\t|*|FEAT|*|\t0\t"
      "|*|SKUS|*|\t|*|SKUPICS|*|\tWGT\tAMT\tONSALE\tRANGES\t0\t1\t0\t1\t1\t0\t0\t0\r\n");
  // 48 and 25 cells.
  const std::string taobao = buildPackageRow(OfferRecord{}, 5);
  // An empty record still yields every cell, so the separator count fixes the width: 47 commas
  // make 48 cells and 24 tabs make 25.
  EXPECT_EQ(std::count(taobao.begin(), taobao.end(), ','), 47);
  const std::string alizhuli = buildPackageRow(OfferRecord{}, 4);
  EXPECT_EQ(std::count(alizhuli.begin(), alizhuli.end(), '\t'), 24);
}

TEST(PackageWriter, TheWorkedExampleByteForByte) {
  TempDir dir;
  PackageWriter writer;
  // The fourth argument is the item number and the last is the item list to mark; nullptr marks
  // nothing.
  ASSERT_TRUE(AddPackageRow(writer, exampleOffer(), 5, 1, nullptr));
  const std::string path = dir.file("pack.csv");
  ASSERT_TRUE(WritePackage(writer, 5, path, nullptr));
  // The header test data is UTF-8, so it is converted to GBK before it is compared with the file.
  EXPECT_EQ(readBytes(path),
            utf8ToGbk(readTestData("package/taobao_header.txt")) + kExampleTaobaoRow);
}

// The file is written row by row in pieces; its bytes are those of all the rows converted at once,
// for every type, when the rows run over several pieces and carry quotes, markers and text GBK
// cannot hold.
TEST(PackageWriter, FileWrittenInPiecesHoldsTheBytesOfTheWholeText) {
  // 300 rows whose details grow by 7 bytes each push the file past 192 KiB, and the ASSERT_GT
  // below guards that size. Each title also holds a quote, a literal marker, a euro sign and an
  // emoji. Together they make rows straddle piece boundaries and bring in characters that need
  // conversion.
  TempDir dir;
  for (int type : {kPackageTypeAlizhuli, kPackageTypeTaobao, kPackageTypeAssistant}) {
    SCOPED_TRACE(type);
    PackageWriter writer;
    for (int i = 0; i < 300; ++i) {
      OfferRecord r = exampleOffer();
      r.offerId = std::to_string(1000 + i);
      r.subject = "款\"" + std::to_string(i) + "\"|*|€😀";
      r.details = std::string(static_cast<size_t>(i) * 7, 'x') + "<p>描述</p>";
      ASSERT_TRUE(AddPackageRow(writer, r, type, i + 1, nullptr));
    }
    const std::string path = dir.file("p" + std::to_string(type) + ".csv");
    ASSERT_TRUE(WritePackage(writer, type, path, nullptr));
    // The reference is the whole row text converted in one call, which the file written in pieces
    // must equal.
    const std::string expected = packageFileBytes(writer.rows(), type);
    ASSERT_GT(expected.size(), 3u * 64 * 1024);
    // Comparing with == inside EXPECT_TRUE keeps a failure from printing two strings of several
    // hundred KiB.
    EXPECT_TRUE(readBytes(path) == expected);
  }
}

// A run in which no offer yields a title writes the header alone.
TEST(PackageWriter, HeaderOnlyFilesOfBothTypes) {
  TempDir dir;
  PackageWriter writer;
  // A record without a subject adds no row and does not count as a success.
  EXPECT_FALSE(AddPackageRow(writer, OfferRecord{}, 5, 1, nullptr));
  EXPECT_EQ(writer.successCount(), 0);

  ASSERT_TRUE(WritePackage(writer, 5, dir.file("t.csv"), nullptr));
  const std::string taobao = readBytes(dir.file("t.csv"));
  EXPECT_EQ(taobao, utf8ToGbk(readTestData("package/taobao_header.txt")));
  // The header starts with ASCII, so its GBK bytes can be checked literally.
  EXPECT_EQ(taobao.substr(0, 14), "version 1.00,,");

  ASSERT_TRUE(WritePackage(writer, 4, dir.file("a.csv"), nullptr));
  const std::string alizhuli = readBytes(dir.file("a.csv"));
  // The UTF-16 file is the FF FE mark, the header in UTF-16LE, then two zero bytes.
  EXPECT_EQ(alizhuli, "\xFF\xFE" + utf8ToUtf16le(readTestData("package/alizhuli_header.txt")) +
                          std::string(2, '\0'));
  EXPECT_EQ(alizhuli.substr(0, 6), std::string("\xFF\xFE\x61\x00\x70\x00", 6));
  // The header's last newline (0A 00) sits right before the two closing zero bytes.
  EXPECT_EQ(alizhuli.substr(alizhuli.size() - 4), std::string("\x0A\x00\x00\x00", 4));
}

TEST(PackageWriter, QuotesAndMarkers) {
  struct Case {
    const char* name;
    std::string details;
    std::string cell;  // the description cell as written
  } cases[] = {
      {"a marker inside a value becomes a quote", "a|*|b", "\"a\"b\""},
      {"doubled quotes stay doubled", "<img src=\"\"x\"\">", "\"<img src=\"\"x\"\">\""},
      {"a lone quote is not doubled", "say \"hi", "\"say \"hi\""},
      {"marker-like but different", "|* |", "\"|* |\""},
  };
  for (const Case& c : cases) {
    OfferRecord r = exampleOffer();
    r.details = c.details;
    const std::string bytes = packageFileBytes(buildPackageRow(r, 5), 5);
    // The description cell is found by its neighbours in the example row: an empty quoted cell
    // before it, and an empty quoted cell then 0,0 after it.
    EXPECT_NE(bytes.find(",\"\"," + c.cell + ",\"\",0,0,"), std::string::npos) << c.name;
  }
  // A title that holds a double quote has it doubled, so its cell stays one cell.
  OfferRecord r = exampleOffer();
  // Unlike the description's lone quote above, a quote in the title is doubled.
  r.subject = "5\" 屏";
  const std::string bytes = packageFileBytes(buildPackageRow(r, 5), 5);
  // The file is GBK, so the expected first data row, right after the header's CRLF, is converted
  // before searching.
  EXPECT_NE(bytes.find(utf8ToGbk("\r\n\"5\"\" 屏\",,")), std::string::npos);
}

// Splits one CSV line the way a strict reader does: a quoted cell ends at a quote not followed by
// another; a lone quote inside a cell is an error (false).
bool strictCells(std::string_view line, char separator, std::vector<std::string>& cells) {
  // Example: "a""b",c gives the cells a"b and c, while ab"c or "a"b returns false. A quote opens a
  // quoted cell only while the current cell is still empty.
  cells.assign(1, "");
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == '"' && cells.back().empty()) {
      ++i;
      for (;;) {
        // A quoted cell still open at the end of the line is an error.
        if (i >= line.size()) return false;
        if (line[i] == '"') {
          if (i + 1 < line.size() && line[i + 1] == '"') {
            cells.back() += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        cells.back() += line[i++];
      }
      // After a closing quote only a separator or the end of the line may follow.
      if (i < line.size() && line[i] != separator) return false;
    } else if (line[i] == separator) {
      cells.emplace_back();
      ++i;
    } else if (line[i] == '"') {
      return false;
    } else {
      cells.back() += line[i++];
    }
    if (i < line.size() && line[i] == separator && i + 1 == line.size()) cells.emplace_back();
  }
  return true;
}

TEST(PackageWriter, QuotesFromTheAnswerKeepEveryRowWhole) {
  OfferRecord r = namedOffer();
  // The expected cells below show the title's quotes doubled on writing, so the cell reads back as
  // given.
  r.subject = "5\" 屏 \"新\"";
  // A lone quote inside SKU props would end its cell early for a strict reader, so reading it back
  // whole at cell 30 shows it was doubled.
  r.skuProps = "1:2:o\"1:p;";
  r.imageList = "n:1:0:|;";
  // Built with their quotes doubled already: not doubled again.
  r.details = "<img src=\"\"x\"\">";
  // The feature text already holds doubled quotes and must read back halved, as the description
  // does.
  r.productFeatureList = R"({""1"":""5"""" 屏""})";
  for (int type : {5, 4}) {
    SCOPED_TRACE(type);
    // The markers are swapped for quotes first, so the row is checked in its file form.
    std::string row = replaceAll(buildPackageRow(r, type), kCellQuoteMarker, "\"");
    ASSERT_TRUE(row.ends_with("\r\n"));
    // CRLF is dropped before splitting, or it would stick to the last cell.
    row.resize(row.size() - 2);
    std::vector<std::string> cells;
    ASSERT_TRUE(strictCells(row, type == 4 ? '\t' : ',', cells)) << row;
    // The cell count catches any quote that split or merged cells.
    ASSERT_EQ(cells.size(), type == 4 ? 25u : 48u) << row;
    // Subject, description and features sit at cells 0 and 20 in the Taobao layout, and at 1, 7
    // and 9 in the tab layout.
    EXPECT_EQ(cells[type == 4 ? 1 : 0], "5\" 屏 \"新\"");
    EXPECT_EQ(cells[type == 4 ? 7 : 20], "<img src=\"x\">");
    if (type == 5) {
      EXPECT_EQ(cells[30], "1:2:o\"1:p;");
    } else {
      EXPECT_EQ(cells[9], R"({"1":"5"" 屏"})");
    }
  }
}

TEST(PackageWriter, ChineseTextInTheUtf16File) {
  TempDir dir;
  PackageWriter writer;
  OfferRecord r = namedOffer();
  // Curly quotes and the euro sign are written as UTF-16LE like any other text.
  r.subject = "女装连衣裙 “新款”";
  r.details = "<p>€ 描述</p>";
  ASSERT_TRUE(AddPackageRow(writer, r, 4, 1, nullptr));
  ASSERT_TRUE(WritePackage(writer, 4, dir.file("a.csv"), nullptr));
  const std::string bytes = readBytes(dir.file("a.csv"));
  const std::string header =
      "\xFF\xFE" + utf8ToUtf16le(readTestData("package/alizhuli_header.txt"));
  ASSERT_EQ(bytes.substr(0, header.size()), header);
  const std::string row = replaceAll(buildPackageRow(r, 4), "|*|", "\"");
  // The body is the row with real quotes, converted to UTF-16LE, then the two zero bytes.
  EXPECT_EQ(bytes.substr(header.size()), utf8ToUtf16le(row) + std::string(2, '\0'));
  // 女 is U+5973: 73 59 in UTF-16LE, after the tab and the quote.
  EXPECT_NE(bytes.find(std::string("\t\0\"\0\x73\x59", 6)), std::string::npos);
  // Skipping the 2-byte mark and the 2 closing zero bytes decodes back to exactly the header text
  // plus the row.
  EXPECT_EQ(utf16leToUtf8(bytes.substr(2, bytes.size() - 4)),
            readTestData("package/alizhuli_header.txt") + row);
}

TEST(PackageWriter, ChineseTextInTheGbkFile) {
  TempDir dir;
  PackageWriter writer;
  OfferRecord r = exampleOffer();
  r.subject = "女装";
  ASSERT_TRUE(AddPackageRow(writer, r, 5, 1, nullptr));
  ASSERT_TRUE(WritePackage(writer, 5, dir.file("t.csv"), nullptr));
  const std::string bytes = readBytes(dir.file("t.csv"));
  // The title's GBK bytes, quoted, open the first row straight after the header's CRLF.
  EXPECT_NE(bytes.find("\r\n\"\xC5\xAE\xD7\xB0\","), std::string::npos);
}

TEST(PackageWriter, AddingMarksTheRowAsCollected) {
  ItemList list;
  list.appendItems({{"a", "", "u", "1"}, {"b", "", "u", "2"}, {"c", "", "u", "3"}});
  PackageWriter writer;
  OfferRecord r = exampleOffer();
  // Item numbers start at 1, so item 3 marks list row 2 as both collected and selected.
  EXPECT_TRUE(AddPackageRow(writer, r, 5, 3, &list));
  r.subject.clear();
  // A failed add (empty subject) marks nothing and leaves the count at 1.
  EXPECT_FALSE(AddPackageRow(writer, r, 5, 1, &list));
  EXPECT_EQ(list.collectedRows(), (std::vector<int>{2}));
  EXPECT_EQ(list.selectedRows(), (std::vector<int>{2}));
  EXPECT_EQ(writer.successCount(), 1);
  // reset clears both the success count and the collected rows.
  writer.reset();
  EXPECT_EQ(writer.successCount(), 0);
  EXPECT_EQ(writer.rows(), "");
}

// Five workers add rows at once: every row is whole, none is lost, the count matches.
TEST(PackageWriter, FiveWorkersAddingAtOnce) {
  constexpr int kWorkers = 5;
  constexpr int kPerWorker = 200;
  ItemList list;
  for (int i = 0; i < kWorkers * kPerWorker; ++i)
    list.appendItem({"t", "", "u", std::to_string(i)});
  PackageWriter writer;
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      for (int i = 0; i < kPerWorker; ++i) {
        // Items 1 to 1000, each added once by a single worker, so any loss or duplicate shows in
        // the checks below.
        const int item = w * kPerWorker + i + 1;
        OfferRecord r = exampleOffer();
        r.offerId = std::to_string(item);
        r.subject = "S" + std::to_string(item);
        AddPackageRow(writer, r, 5, item, &list);
      }
    });
  }
  for (std::thread& t : workers) t.join();
  EXPECT_EQ(writer.successCount(), kWorkers * kPerWorker);
  EXPECT_EQ(list.collectedCount(), kWorkers * kPerWorker);
  const std::string rows = writer.rows();
  std::vector<bool> seen(kWorkers * kPerWorker + 1, false);
  size_t start = 0;
  int count = 0;
  while (start < rows.size()) {
    const size_t end = rows.find("\r\n", start);
    ASSERT_NE(end, std::string::npos);
    const std::string line = rows.substr(start, end + 2 - start);
    // The raw row starts "|*|S" followed by the number, so skipping 4 characters lets stoi read
    // the item (e.g. "|*|S37|*|,..." gives 37).
    const int item = std::stoi(line.substr(4));
    OfferRecord r = exampleOffer();
    r.offerId = std::to_string(item);
    r.subject = "S" + std::to_string(item);
    // A row equal to the one built alone proves no other worker's text was interleaved into it.
    ASSERT_EQ(line, buildPackageRow(r, 5));
    EXPECT_FALSE(seen[item]) << "row " << item << " twice";
    seen[item] = true;
    ++count;
    start = end + 2;
  }
  EXPECT_EQ(count, kWorkers * kPerWorker);
}

TEST(PackageWriter, SuccessfulWriteIsLoggedAndReplacesTheFile) {
  TempDir dir;
  const std::string path = dir.file("p.csv");
  std::string error;
  // A prior file must be replaced, not appended to.
  ASSERT_TRUE(writeFileAtomic(path, "old", error));
  PackageWriter writer;
  AddPackageRow(writer, exampleOffer(), 5, 1, nullptr);
  LogRecorder log;
  ASSERT_TRUE(WritePackage(writer, 5, path, &log));
  ASSERT_EQ(log.lines.size(), 1u);
  // Success logs exactly one line, which carries a time (checked by "年") and ends with the success
  // text and CRLF.
  EXPECT_TRUE(log.lines[0].ends_with(" 文件写成功！\r\n")) << log.lines[0];
  EXPECT_NE(log.lines[0].find("年"), std::string::npos) << "no log time";
  EXPECT_EQ(readBytes(path).substr(0, 12), "version 1.00");
}

// A failed write leaves the old package whole, reports the failure and returns false.
TEST(PackageWriter, FailingWriteKeepsTheOldFile) {
  TempDir dir;
  PackageWriter writer;
  // 300 rows make the file far larger than the 8192-byte limit set below.
  for (int i = 0; i < 300; ++i) AddPackageRow(writer, exampleOffer(), 5, i + 1, nullptr);

  // No save path, and a missing folder.
  LogRecorder log;
  // An empty path fails and logs the failure text.
  EXPECT_FALSE(WritePackage(writer, 5, "", &log));
  EXPECT_NE(log.lines.back().find(" 文件写失败："), std::string::npos);
  log.lines.clear();
  EXPECT_FALSE(WritePackage(writer, 5, dir.file("missing/p.csv"), &log));
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_NE(log.lines[0].find(" 文件写失败："), std::string::npos) << log.lines[0];
  EXPECT_TRUE(log.lines[0].ends_with("\r\n"));
  // Text must follow the colon before the CRLF, so the log line carries a reason.
  EXPECT_GT(log.lines[0].size(),
            log.lines[0].find("文件写失败：") + std::string("文件写失败：\r\n").size())
      << "the reason is missing";

  // A write that fails half-way (a file size limit; a read-only folder would not stop root).
  const std::string path = dir.file("p.csv");
  std::string error;
  ASSERT_TRUE(writeFileAtomic(path, "the old package", error));
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // With SIGXFSZ ignored, writing past RLIMIT_FSIZE fails with an error instead of killing the
  // test process.
  const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 8192;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool written = WritePackage(writer, 5, path, &log);
  // Limit and handler are restored before any assertion, so a failed check cannot leave them in
  // force.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(written);
  EXPECT_EQ(readBytes(path), "the old package");
  EXPECT_NE(log.lines.back().find(" 文件写失败："), std::string::npos);
  // Only p.csv may remain in the folder; a leftover temporary file would raise the count.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1)
      << "temporary file left";

  // A read-only folder, where permissions apply.
  if (geteuid() != 0) {
    std::filesystem::create_directory(dir.file("ro"));
    ASSERT_TRUE(writeFileAtomic(dir.file("ro/p.csv"), "old", error));
    std::filesystem::permissions(
        dir.file("ro"), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    EXPECT_FALSE(WritePackage(writer, 5, dir.file("ro/p.csv"), &log));
    EXPECT_EQ(readBytes(dir.file("ro/p.csv")), "old");
    // Full permissions are restored so TempDir can remove the folder.
    std::filesystem::permissions(dir.file("ro"), std::filesystem::perms::owner_all);
  }
}

TEST(PackageWriter, SplitOutputPath) {
  struct Case {
    const char* path;
    const char* directory;
    const char* baseName;
  } cases[] = {
      {"/out/pack.v2.csv", "/out/", "pack"},
      {"/out/pack", "/out/", ""},
      {"/my.dir/pack", "/my.dir/", ""},
      {"/out/.csv", "/out/", ""},
      {"pack.csv", "", "pack"},
      {"", "", ""},
      {"/out/", "/out/", ""},
      {"/home/用户/数据包.csv", "/home/用户/", "数据包"},
  };
  for (const Case& c : cases) {
    const OutputPathParts parts = splitOutputPath(c.path);
    EXPECT_EQ(parts.directory, c.directory) << c.path;
    EXPECT_EQ(parts.baseName, c.baseName) << c.path;
  }
  // The image folder is the directory plus the base name.
  EXPECT_EQ(imageFolderPath("/out/pack.v2.csv"), "/out/pack");
}

TEST(PackageWriter, ChoosingTheSavePath) {
  struct Case {
    const char* chosen;
    bool accepted;
    const char* path;
  } cases[] = {
      {"/out/pack", true, "/out/pack.csv"},
      {"/out/pack.v2.csv", true, "/out/pack.v2.csv"},
      {"/out/pack.txt", true, "/out/pack.txt"},
      {"/my.dir/pack", false, ""},
      {"/out/.csv", false, ""},
      {"/out/", false, ""},  // "/out/.csv": the file part begins with "."
  };
  for (const Case& c : cases) {
    const SavePathChoice choice = checkChosenSavePath(c.chosen);
    EXPECT_EQ(choice.accepted, c.accepted) << c.chosen;
    EXPECT_EQ(choice.path, c.path) << c.chosen;
    EXPECT_EQ(choice.message, c.accepted ? "" : "请检查文件名是否正确！") << c.chosen;
  }
}

TEST(PackageWriter, CreatesTheImageFolder) {
  TempDir dir;
  std::string error;
  // A missing parent folder ("sub") is created along with the image folder.
  ASSERT_TRUE(createImageFolder(dir.file("sub/pack.csv"), error)) << error;
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("sub/pack")));
  EXPECT_FALSE(createImageFolder("", error));
}

}  // namespace
}  // namespace tessavo
