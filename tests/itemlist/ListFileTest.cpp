/*
 * Tests list files, where each row is a line "title||id||price||url" ending in CR LF and stored as
 * GBK unless the file is UTF-8. Export and import go through an ItemList and its front end, which
 * shows messages, sets the count label and answers the file dialog. Lower-level functions parse
 * bytes into ListFileRow values that keep each line's own bytes. Other functions work out which
 * lines a run took out, remove those lines from the file as it stands now, and append rows in the
 * file's encoding. Further functions scan a file for its offer count against a limit and rewrite
 * files while keeping their mode. Reads are bounded by kMaxListFileBytes, and a read-only file is
 * refused.
 */
#include "itemlist/ListFile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "text/Codepage.h"
#include "text/FileIO.h"

namespace tessavo {
namespace {

using test::TempDir;

// A failed read fails the test, and the function still returns whatever bytes holds.
std::string readBytes(const std::string& path) {
  std::string bytes, error;
  EXPECT_TRUE(readFileBytes(path, bytes, error)) << path << ": " << error;
  return bytes;
}

void writeBytes(const std::string& path, const std::string& bytes) {
  std::string error;
  ASSERT_TRUE(writeFileAtomic(path, bytes, error)) << error;
}

// Records what the list shows; answers the file dialog with `dialogPath` (empty: cancelled).
struct Recorder : ItemListFrontEnd {
  // Holds each message as a (text, caption) pair, in the order shown.
  std::vector<std::pair<std::string, std::string>> messages;
  std::vector<std::string> labels;
  std::string dialogPath;
  std::vector<bool> dialogs;  // forSaving of each dialog shown
  void showMessage(const std::string& text, const std::string& caption) override {
    messages.emplace_back(text, caption);
  }
  void setCountLabel(const std::string& text) override { labels.push_back(text); }
  // Records the kind of dialog, then reports a cancel when dialogPath is empty and otherwise hands
  // that path back.
  bool chooseListFile(bool forSaving, std::string& path) override {
    dialogs.push_back(forSaving);
    if (dialogPath.empty()) return false;
    path = dialogPath;
    return true;
  }
};

// Export then import: what the file holds, and what comes back.
TEST(ListFile, ExportImportRoundTrips) {
  // The file orders the fields title, id, price, address, while ItemEntry holds title, price,
  // address, id. So the entry {"T","P","U","N"} exports as "T||N||P||U".
  struct Case {
    const char* name;
    std::vector<ItemEntry> rows;
    std::string fileText;             // UTF-8 text of the exported file
    std::vector<ItemEntry> imported;  // what an import of it gives
  } cases[] = {
      {"plain row", {{"T", "P", "U", "N"}}, "T||N||P||U\r\n", {{"T", "P", "U", "N"}}},
      {"empty price", {{"T", "", "U", "N"}}, "T||N||||U\r\n", {{"T", "", "U", "N"}}},
      {"empty title", {{"", "P", "U", "N"}}, "||N||P||U\r\n", {{"", "P", "U", "N"}}},
      {"Chinese text",
       {{"女装 连衣裙", "￥12.50", "http://detail.1688.com/offer/1.html", "1"}},
       "女装 连衣裙||1||￥12.50||http://detail.1688.com/offer/1.html\r\n",
       {{"女装 连衣裙", "￥12.50", "http://detail.1688.com/offer/1.html", "1"}}},
      {"spaces at the start of the first title are lost",
       {{"  \u3000 T", "P", "U", "N"}, {"  S", "P2", "U2", "M"}},
       "T||N||P||U\r\n  S||M||P2||U2\r\n",
       {{"T", "P", "U", "N"}, {"  S", "P2", "U2", "M"}}},
      {"spaces at the end of the last address stay",
       {{"T", "P", "U  ", "N"}},
       "T||N||P||U  \r\n",
       {{"T", "P", "U  ", "N"}}},
      {"\"||\" inside a title makes the row unreadable",
       {{"a||b", "P", "U", "N"}, {"ok", "P", "U", "N"}},
       "a||b||N||P||U\r\nok||N||P||U\r\n",
       {{"ok", "P", "U", "N"}}},
      {"an empty address is lost with its row", {{"T", "P", "", "N"}}, "T||N||P||\r\n", {}},
      {"a line break or tab inside a field becomes a space, so the row stays one line",
       {{"A\r\nB\tC", "1\n2", "http://x/\r", "\t7"}, {"S", "P", "U", "N"}},
       "A  B C|| 7||1 2||http://x/ \r\nS||N||P||U\r\n",
       {{"A  B C", "1 2", "http://x/ ", " 7"}, {"S", "P", "U", "N"}}},
      {"a tab at the start of the first title is a space and trimmed with them",
       {{"\tT", "P", "U", "N"}},
       "T||N||P||U\r\n",
       {{"T", "P", "U", "N"}}},
  };
  // The cases cover several export rules. Leading ASCII spaces, ideographic spaces and tabs are
  // trimmed only from the first row's title. A "||" inside a field makes five pieces, so that row
  // does not come back. An empty address loses its row on import. A CR, LF or tab becomes a space.
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = dir.file("list.txt");
    ItemList out;
    out.appendItems(c.rows);
    Recorder fe;
    out.setFrontEnd(&fe);
    ASSERT_TRUE(exportListFile(out, path)) << c.name;
    // The file holds the GBK encoding of the expected UTF-8 text.
    EXPECT_EQ(readBytes(path), utf8ToGbk(c.fileText)) << c.name;
    ASSERT_EQ(fe.messages.size(), 1u);
    EXPECT_EQ(fe.messages[0],
              std::make_pair(std::string("宝贝列表已经成功导出！"), std::string("信息：")));

    ItemList in;
    // This row, queued before the import, is absent from the expected entries, which shows that an
    // import replaces the list instead of adding to it.
    in.appendItem({"queued before", "", "u", "9"});
    Recorder feIn;
    in.setFrontEnd(&feIn);
    ASSERT_TRUE(importListFile(in, path)) << c.name;
    EXPECT_EQ(in.entries(), c.imported) << c.name;
    ASSERT_EQ(feIn.labels.size(), 1u);
    // An import sets the count label once, to the number of rows it read.
    EXPECT_EQ(feIn.labels[0], std::to_string(c.imported.size()));
    ASSERT_EQ(feIn.messages.size(), 1u);
    EXPECT_EQ(feIn.messages[0],
              std::make_pair(std::string("已经成功导入宝贝列表！"), std::string("温馨提示：")));
  }
}

// A decoded line becomes a row only when "||" splits it into exactly four pieces and the fourth,
// the address, is not empty.
TEST(ListFile, ImportLineRules) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<ItemEntry> rows;
  } cases[] = {
      {"CR LF line ends",
       "T||N||P||U\r\nT2||N2||P2||U2\r\n",
       {{"T", "P", "U", "N"}, {"T2", "P2", "U2", "N2"}}},
      {"LF line ends",
       "T||N||P||U\nT2||N2||P2||U2\n",
       {{"T", "P", "U", "N"}, {"T2", "P2", "U2", "N2"}}},
      {"no line end at the end", "T||N||P||U", {{"T", "P", "U", "N"}}},
      {"a CR inside a line stays", "T\rX||N||P||U\r\n", {{"T\rX", "P", "U", "N"}}},
      {"empty address: three pieces", "T||N||P||\r\n", {}},
      {"empty title: four pieces", "||N||P||U\r\n", {{"", "P", "U", "N"}}},
      {"empty price between separators counts", "T||N||||U\r\n", {{"T", "", "U", "N"}}},
      {"everything empty but the address", "||||||U\r\n", {{"", "", "U", ""}}},
      {"a final separator after four pieces is not a piece",
       "T||N||P||U||\r\n",
       {{"T", "P", "U", "N"}}},
      {"five pieces", "T||x||N||P||U\r\n", {}},
      {"three pieces", "T||N||P\r\n", {}},
      {"one piece", "just text\r\n", {}},
      {"empty lines", "\r\n\n\r\n", {}},
      {"single pipes do not split", "T|1||N||P||U|2\r\n", {{"T|1", "P", "U|2", "N"}}},
      {"three pipes split once, left first", "T|||N||P||U\r\n", {{"T", "P", "U", "|N"}}},
      {"good and bad lines mixed", "bad\r\nT||N||P||U\r\nT||N\r\n", {{"T", "P", "U", "N"}}},
  };
  // Splitting goes from the left. "T|||N" splits at its first two pipes into "T" and "|N", and a
  // "||" after the fourth piece adds no fifth piece.
  for (const Case& c : cases) EXPECT_EQ(parseListText(c.text), c.rows) << c.name;
}

TEST(ListFile, ImportReadsGbkAndSurvivesBadBytes) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<ItemEntry> rows;
  } cases[] = {
      // 亅 is 81 7C in GBK: its trail byte is "|", which must not split the line.
      {"a trail byte that is a pipe", "\x81\x7C||1||2||u\r\n", {{"亅", "2", "u", "1"}}},
      {"Chinese fields",
       utf8ToGbk("宝贝||12||￥3||http://a/b\r\n"),
       {{"宝贝", "￥3", "http://a/b", "12"}}},
      {"undecodable bytes become U+FFFD",
       "\xFF\xFF||1||2||u\r\n",
       {{"\uFFFD\uFFFD", "2", "u", "1"}}},
      {"a cut-off lead byte at the end", "T||1||2||u\xB1", {{"T", "2", "u\uFFFD", "1"}}},
      {"NUL bytes", std::string("T\0||1||2||u\r\n", 13), {{std::string("T\0", 2), "2", "u", "1"}}},
  };
  // Raw bytes are written and read back through readListFile, which decodes them before splitting.
  // Each "\xFF" gives its own U+FFFD, and a lead byte cut off at the end of the file gives one.
  for (const Case& c : cases) {
    TempDir dir;
    writeBytes(dir.file("l.txt"), c.bytes);
    std::vector<ItemEntry> rows;
    std::string error;
    ASSERT_TRUE(readListFile(dir.file("l.txt"), rows, error)) << c.name;
    EXPECT_EQ(rows, c.rows) << c.name;
  }
}

TEST(ListFile, ImportWithoutAnyGoodLineEmptiesTheListAndStillReportsSuccess) {
  TempDir dir;
  writeBytes(dir.file("l.txt"), "nothing here\r\n");
  ItemList list;
  Recorder fe;
  list.setFrontEnd(&fe);
  list.appendItem({"a", "", "u", "1"});
  // Even with no usable line the import reports success, empties the list and shows "0".
  EXPECT_TRUE(importListFile(list, dir.file("l.txt")));
  EXPECT_EQ(list.rowCount(), 0);
  EXPECT_EQ(fe.labels.back(), "0");
  EXPECT_EQ(fe.messages.back().first, "已经成功导入宝贝列表！");
}

// A file that cannot be read leaves the list as it was and says why.
TEST(ListFile, UnreadableImportLeavesTheListUnchanged) {
  TempDir dir;
  // A folder named like a list file, whose read fails just as a missing file's does.
  std::filesystem::create_directory(dir.file("a-folder.txt"));
  const std::string paths[] = {dir.file("missing.txt"), dir.file("a-folder.txt")};
  for (const std::string& path : paths) {
    ItemList list;
    Recorder fe;
    list.setFrontEnd(&fe);
    list.appendItems({{"a", "1", "u", "1"}, {"b", "2", "v", "2"}});
    list.selectRow(1);
    const std::vector<ItemEntry> before = list.entries();
    // On failure the rows and the selection stay as they were, and no count label is sent.
    EXPECT_FALSE(importListFile(list, path)) << path;
    EXPECT_EQ(list.entries(), before) << path;
    EXPECT_EQ(list.selectedRows(), (std::vector<int>{1})) << path;
    EXPECT_TRUE(fe.labels.empty()) << path;
    ASSERT_EQ(fe.messages.size(), 1u) << path;
    // rfind at position 0 is a prefix test: the message must start with the fixed text followed by
    // the path.
    EXPECT_EQ(fe.messages[0].first.rfind("无法读取宝贝列表文件：" + path, 0), 0u)
        << fe.messages[0].first;
    EXPECT_GT(fe.messages[0].first.size(), std::string("无法读取宝贝列表文件：" + path).size())
        << "the reason is missing";
  }
}

TEST(ListFile, DialogsThroughTheFrontEnd) {
  TempDir dir;
  ItemList list;
  Recorder fe;
  list.setFrontEnd(&fe);

  // An empty list exports nothing and shows no dialog.
  fe.dialogPath = dir.file("out.txt");
  // With an empty list, export returns false before asking for a path, so no dialog is shown, no
  // file is written and no message appears.
  EXPECT_FALSE(exportListFile(list));
  EXPECT_TRUE(fe.dialogs.empty());
  EXPECT_FALSE(std::filesystem::exists(dir.file("out.txt")));
  EXPECT_TRUE(fe.messages.empty());

  list.appendItem({"T", "P", "U", "N"});
  EXPECT_TRUE(exportListFile(list));
  // One save dialog was shown. The file is plain ASCII because GBK leaves ASCII bytes unchanged.
  EXPECT_EQ(fe.dialogs, (std::vector<bool>{true}));
  EXPECT_EQ(readBytes(dir.file("out.txt")), "T||N||P||U\r\n");

  // A cancelled dialog changes nothing.
  fe.dialogPath.clear();
  fe.messages.clear();
  EXPECT_FALSE(importListFile(list));
  EXPECT_FALSE(exportListFile(list));
  // The import dialog records false and the export dialog true. Both were cancelled, so both calls
  // return false.
  EXPECT_EQ(fe.dialogs, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(list.rowCount(), 1);
  EXPECT_TRUE(fe.messages.empty());

  fe.dialogPath = dir.file("out.txt");
  list.appendItem({"extra", "", "u", "2"});
  // Importing the earlier export replaces both rows with the single row the file holds.
  EXPECT_TRUE(importListFile(list));
  EXPECT_EQ(list.entries(), (std::vector<ItemEntry>{{"T", "P", "U", "N"}}));
}

// A failed export says so, and never leaves half a file where a good one stood.
TEST(ListFile, FailedExportIsReportedAndKeepsTheOldFile) {
  TempDir dir;
  ItemList list;
  Recorder fe;
  list.setFrontEnd(&fe);
  list.appendItem({"T", "P", "U", "N"});

  const std::string noFolder = dir.file("no-such-folder/list.txt");
  // Writing into a missing folder fails, and the message starts with the failure text and the path
  // instead of the success text.
  EXPECT_FALSE(exportListFile(list, noFolder));
  ASSERT_EQ(fe.messages.size(), 1u);
  EXPECT_EQ(fe.messages[0].first.rfind("宝贝列表导出失败：" + noFolder, 0), 0u)
      << fe.messages[0].first;
  EXPECT_NE(fe.messages[0].first, "宝贝列表已经成功导出！");

  // A file size limit makes the write itself fail half-way, even for root.
  const std::string path = dir.file("list.txt");
  writeBytes(path, "old||1||2||3\r\n");
  // At about 33 bytes a line, 2000 rows come to over 60000 bytes, far above the 4096-byte limit
  // set below.
  for (int i = 0; i < 2000; ++i)
    list.appendItem({"row " + std::to_string(i), "9.99", "http://x/y", "123456"});
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // With SIGXFSZ ignored, going past the size limit makes the write return an error instead of
  // ending the process.
  const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool written = exportListFile(list, path);
  // The limit and the handler are restored before any expectation runs, so a failure cannot leave
  // them in place.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(written);
  // The old content is still there, because the failed export did not replace the file.
  EXPECT_EQ(readBytes(path), "old||1||2||3\r\n");
  EXPECT_EQ(fe.messages.back().first.rfind("宝贝列表导出失败：" + path, 0), 0u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1)
      << "a temporary file was left behind";
}

// A list file above the bound is refused whole, whatever it holds (the bound itself is the
// bounded read's, tested with the file helpers).
TEST(ListFile, OversizedListIsRefused) {
  TempDir dir;
  // Writes one good row, then extends the file to the given size with resize_file, which pads it
  // with zero bytes.
  const auto sparse = [&](const std::string& name, off_t size) {
    const std::string path = dir.file(name);
    writeBytes(path, "T||1||P||U\r\n");
    std::filesystem::resize_file(path, static_cast<uintmax_t>(size));
    return path;
  };
  const off_t bound = static_cast<off_t>(kMaxListFileBytes);
  // /dev/zero never ends, so a bounded read fills the bound and is refused in the same way as the
  // oversized file.
  for (const std::string& path : {sparse("above-bound.txt", bound + 1), std::string("/dev/zero")}) {
    std::vector<ItemEntry> entries;
    std::string error;
    EXPECT_FALSE(readListFile(path, entries, error)) << path;
    EXPECT_EQ(error, "宝贝列表文件过大：" + path + "（上限 64 MiB）");
    if (path == "/dev/zero") continue;  // each read of it fills the bound: once is enough
    std::vector<ListFileRow> rows;
    // readListFileRows gives the same refusal as the kTooLarge status.
    EXPECT_EQ(readListFileRows(path, rows, error), ReadStatus::kTooLarge) << path;

    ItemList list;
    Recorder fe;
    list.setFrontEnd(&fe);
    list.appendItem({"kept", "", "u", "1"});
    // importListFile refuses the file, keeps the one row, and shows the read error as its only
    // message.
    EXPECT_FALSE(importListFile(list, path));
    EXPECT_EQ(list.rowCount(), 1);
    ASSERT_EQ(fe.messages.size(), 1u);
    EXPECT_EQ(fe.messages[0].first, "宝贝列表文件过大：" + path + "（上限 64 MiB）");
  }
}

// The rows a run took out are found from the rows before and after alone; the lines they came
// from are the ones to go, byte for byte.
TEST(ListFile, TakenOutLinesMatchTheRemainingRowsInOrder) {
  const std::string bytes =
      "A||1||p||u\r\n"
      "junk line\r\n"
      "B||2||p||u\n"
      "\xFF\xFF||3||p||u\r\n"  // not GBK: the line keeps its own bytes
      "A||1||p||u\r\n"
      "C||4||p||u";
  // The lines "junk line" and the ones that cannot be split into four pieces make no row, so the
  // six lines give five rows. Each row's line holds its bytes without the line end, while its
  // entry holds the decoded text.
  const std::vector<ListFileRow> rows = parseListFileBytes(bytes);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[2].line, "\xFF\xFF||3||p||u");
  EXPECT_EQ(rows[2].entry.title, "\uFFFD\uFFFD");
  const ItemEntry a{"A", "p", "u", "1"}, b{"B", "p", "u", "2"}, c{"C", "p", "u", "4"};
  const ItemEntry odd = rows[2].entry;
  const struct {
    const char* name;
    std::vector<ItemEntry> remaining;
    std::vector<std::string> lines;
  } cases[] = {
      {"nothing taken out", {a, b, odd, a, c}, {}},
      {"everything taken out",
       {},
       {"A||1||p||u", "B||2||p||u", "\xFF\xFF||3||p||u", "A||1||p||u", "C||4||p||u"}},
      {"one of two equal rows", {b, odd, a, c}, {"A||1||p||u"}},
      {"both equal rows", {b, odd, c}, {"A||1||p||u", "A||1||p||u"}},
      {"the last and an undecodable one", {a, b, a}, {"\xFF\xFF||3||p||u", "C||4||p||u"}},
  };
  // The expected lines follow an in-order match of the rows against the remaining entries. For
  // example, with b, odd, a, c remaining, the first "A" row has no match and goes, while the
  // second "A" matches and stays.
  for (const auto& k : cases) EXPECT_EQ(takenOutLines(rows, k.remaining), k.lines) << k.name;
}

TEST(ListFile, RemovingLinesKeepsEveryOtherByte) {
  const struct {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
    std::string kept;
  } cases[] = {
      {"one line of two", "A||1||p||u\r\nB||2||p||u\r\n", {"A||1||p||u"}, "B||2||p||u\r\n"},
      {"only the first of two equal lines",
       "A||1||p||u\r\nx\r\nA||1||p||u\r\n",
       {"A||1||p||u"},
       "x\r\nA||1||p||u\r\n"},
      {"LF line ends and a last line without one",
       "A||1||p||u\nB||2||p||u",
       {"B||2||p||u"},
       "A||1||p||u\n"},
      {"odd bytes, blank lines and lines of other forms stay",
       "\xFF\r\n\r\nA||1||p||u\r\nT\tX||9||p||u\r\n\x81",
       {"A||1||p||u"},
       "\xFF\r\n\r\nT\tX||9||p||u\r\n\x81"},
      {"a line no longer there removes nothing",
       "B||2||p||u\r\n",
       {"A||1||p||u"},
       "B||2||p||u\r\n"},
  };
  // Each given line removes the first equal line together with its line end. Every other byte
  // stays, including blank lines, undecodable bytes and lines that are not rows, and a line absent
  // from the file removes nothing.
  for (const auto& c : cases) EXPECT_EQ(removeListLines(c.bytes, c.lines), c.kept) << c.name;
}

// The file as it stands at the end loses the taken-out lines; what was added meanwhile stays.
TEST(ListFile, RemoveLinesFromTheFileAsItIsNow) {
  TempDir dir;
  const std::string path = dir.file("list.txt");
  // The undecodable middle line is not a row, so rows[1] is B.
  const std::string start = "A||1||p||u\r\n\xFF junk\r\nB||2||p||u\r\n";
  writeBytes(path, start);
  std::vector<ListFileRow> rows;
  std::string error;
  ASSERT_EQ(readListFileRows(path, rows, error), ReadStatus::kRead);
  const std::vector<ItemEntry> remaining = {rows[1].entry};
  // With only B remaining, the lines taken out are just the A line.
  const std::vector<std::string> lines = takenOutLines(rows, remaining);

  // Another process appended a row meanwhile.
  writeBytes(path, start + "C||3||p||u\r\n");
  // The removal works on the file as it is now: A goes, while the junk line and the newly added C
  // stay.
  ASSERT_TRUE(removeLinesFromListFile(path, lines, remaining, error)) << error;
  EXPECT_EQ(readBytes(path), "\xFF junk\r\nB||2||p||u\r\nC||3||p||u\r\n");

  // Nothing to take out: the file is not rewritten at all.
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  ASSERT_TRUE(removeLinesFromListFile(path, {}, remaining, error)) << error;
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  // An unchanged inode shows that no new file was put in place.
  EXPECT_EQ(after.st_ino, before.st_ino);

  // A file removed meanwhile comes back with the rows that remain, so none is lost.
  ASSERT_EQ(::unlink(path.c_str()), 0);
  // With the file gone, it is written afresh from the remaining rows, which here is only the B
  // line.
  ASSERT_TRUE(removeLinesFromListFile(path, lines, remaining, error)) << error;
  EXPECT_EQ(readBytes(path), "B||2||p||u\r\n");

  // A file that cannot be read is reported, and no empty file is left for a missing folder.
  EXPECT_FALSE(removeLinesFromListFile(dir.file("no/list.txt"), lines, remaining, error));
  EXPECT_FALSE(error.empty());
}

// A list saved by an editor as UTF-8 reads as UTF-8; everything else reads as GBK, the format's
// own. The lines a run takes out are the file's own bytes, never with the byte-order mark.
TEST(ListFile, EncodingOfAListFile) {
  // utf8.substr(0, size - 2) drops the CR LF, which gives the bytes of the line alone.
  const std::string utf8 = "连衣裙 新款||101||9.90||http://x/1\r\n";
  const std::string bom(kUtf8Bom);
  const struct {
    const char* name;
    std::string bytes;
    ListEncoding encoding;
    std::string firstLine;  // the bytes of the first row's line
  } cases[] = {
      {"GBK text", utf8ToGbk(utf8), ListEncoding::kGbk, utf8ToGbk(utf8.substr(0, utf8.size() - 2))},
      {"UTF-8 text", utf8, ListEncoding::kUtf8, utf8.substr(0, utf8.size() - 2)},
      {"UTF-8 with a byte-order mark", bom + utf8, ListEncoding::kUtf8,
       utf8.substr(0, utf8.size() - 2)},
      {"ASCII with a byte-order mark", bom + "T||101||9.90||http://x/1\r\n", ListEncoding::kUtf8,
       "T||101||9.90||http://x/1"},
      {"ASCII alone", "T||101||9.90||http://x/1\r\n", ListEncoding::kGbk,
       "T||101||9.90||http://x/1"},
  };
  for (const auto& c : cases) {
    // Plain ASCII counts as GBK. Only a byte-order mark or UTF-8 text makes a file UTF-8.
    EXPECT_EQ(listFileEncoding(c.bytes), c.encoding) << c.name;
    const std::vector<ListFileRow> rows = parseListFileBytes(c.bytes);
    ASSERT_EQ(rows.size(), 1u) << c.name;
    // A row's line excludes both the byte-order mark and the line end.
    EXPECT_EQ(rows[0].line, c.firstLine) << c.name;
    EXPECT_EQ(rows[0].entry.id, "101") << c.name;
    // Only the ASCII cases contain "T||". The others carry the Chinese title.
    const bool chinese = c.bytes.find("T||") == std::string::npos;
    EXPECT_EQ(rows[0].entry.title, chinese ? "连衣裙 新款" : "T") << c.name;
    // Decoding then parsing the text gives the same entry as parseListFileBytes.
    EXPECT_EQ(parseListText(decodeListFileBytes(c.bytes)), std::vector<ItemEntry>{rows[0].entry})
        << c.name;
  }
  // Removing the first row of a file with a byte-order mark keeps the mark.
  const std::string two = bom + utf8 + "第二||102||1.00||http://x/2\r\n";
  const std::vector<ListFileRow> rows = parseListFileBytes(two);
  ASSERT_EQ(rows.size(), 2u);
  // Removing the first row keeps the byte-order mark at the start of the file.
  EXPECT_EQ(removeListLines(two, {rows[0].line}), bom + "第二||102||1.00||http://x/2\r\n");
}

// Rows added to a list keep its encoding and every byte already in it.
TEST(ListFile, AppendedRowsKeepTheFilesEncoding) {
  const std::vector<ItemEntry> rows = {{"  新款", "5.00", "http://x/7", "7"},
                                       {"第二", "", "http://x/8", "8"}};
  const std::string lines = "  新款||7||5.00||http://x/7\r\n第二||8||||http://x/8\r\n";
  const std::string utf8 = "旧的||1||1.00||http://x/1\r\n";
  const std::string bom(kUtf8Bom);
  const struct {
    const char* name;
    std::string bytes;
    std::string after;
  } cases[] = {
      {"a new file is GBK, its first title trimmed", "",
       utf8ToGbk("新款||7||5.00||http://x/7\r\n第二||8||||http://x/8\r\n")},
      {"GBK stays GBK", utf8ToGbk(utf8), utf8ToGbk(utf8 + lines)},
      {"UTF-8 stays UTF-8", utf8, utf8 + lines},
      {"a byte-order mark stays", bom + utf8, bom + utf8 + lines},
      {"a byte-order mark alone", bom,
       bom + "新款||7||5.00||http://x/7\r\n第二||8||||http://x/8\r\n"},
      {"a last line without its line end", "旧的||1||1.00||http://x/1",
       "旧的||1||1.00||http://x/1\r\n" + lines},
  };
  for (const auto& c : cases) {
    // The added bytes are the rows in the file's encoding, with a CR LF first if the last line
    // lacked one. Only an empty file trims the leading spaces of the first title, and no rows add
    // nothing.
    EXPECT_EQ(c.bytes + listFileAddition(c.bytes, rows), c.after) << c.name;
    EXPECT_EQ(listFileAddition(c.bytes, {}), "") << c.name;
  }
}

// A rewrite keeps the file's mode; a file its owner may not write is left alone.
TEST(ListFile, RewritesKeepTheModeAndLeaveAReadOnlyFileAlone) {
  TempDir dir;
  const std::string path = dir.file("list.txt");
  const std::string start = utf8ToGbk("甲||1||1.00||http://x/1\r\n乙||2||1.00||http://x/2\r\n");
  const std::vector<ItemEntry> one = {{"丙", "1.00", "http://x/3", "3"}};
  // Returns the permission bits of path, masked to 07777.
  const auto modeOf = [&] {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return static_cast<unsigned>(st.st_mode) & 07777U;
  };
  const std::vector<std::pair<const char*, std::function<bool(std::string&)>>> rewrites = {
      {"rewriteListFile", [&](std::string& e) { return rewriteListFile(path, "x\r\n", e); }},
      {"writeListFile", [&](std::string& e) { return writeListFile(path, one, e); }},
      {"writeListFileFromLines",
       [&](std::string& e) { return writeListFileFromLines(path, formatListLines(one), e); }},
      {"removeLinesFromListFile",
       [&](std::string& e) {
         // The line is given as GBK bytes because the lines removed are the file's own bytes.
         return removeLinesFromListFile(path, {utf8ToGbk("甲||1||1.00||http://x/1")}, {}, e);
       }},
  };
  for (const auto& [name, rewrite] : rewrites) {
    // For writable modes the content changes while the mode stays, so 0666 survives the rewrite
    // instead of becoming 0644.
    for (const unsigned mode : {0600U, 0640U, 0666U}) {
      writeBytes(path, start);
      ASSERT_EQ(::chmod(path.c_str(), mode), 0);
      std::string error;
      EXPECT_TRUE(rewrite(error)) << name << ": " << error;
      EXPECT_NE(readBytes(path), start) << name;
      EXPECT_EQ(modeOf(), mode) << name;
    }
    // These modes lack the owner's write bit. The rewrite refuses, and the error gives the path
    // and the mode while content and mode stay untouched.
    for (const unsigned mode : {0444U, 0400U, 0544U}) {
      writeBytes(path, start);
      ASSERT_EQ(::chmod(path.c_str(), mode), 0);
      std::string error;
      EXPECT_FALSE(rewrite(error)) << name;
      char octal[8];
      // Formats the mode as four octal digits, for example 0444 as "0444".
      std::snprintf(octal, sizeof octal, "%04o", mode);
      EXPECT_EQ(error, "宝贝列表文件是只读的：" + path + "（权限 " + octal + "，文件未改动）")
          << name;
      EXPECT_EQ(readBytes(path), start) << name;
      EXPECT_EQ(modeOf(), mode) << name;
      ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    }
  }
  // A new file gets the usual mode.
  std::string error;
  ASSERT_TRUE(writeListFile(dir.file("new.txt"), one, error)) << error;
  struct stat st {};
  ASSERT_EQ(::stat(dir.file("new.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// The queue's save: the rows' lines written in GBK pieces give the same file as an export, for a
// list long enough to be cut into many pieces.
TEST(ListFile, LinesWrittenInPiecesMakeTheExportedFile) {
  TempDir dir;
  ItemList list;
  // The first title starts with an ideographic space, which the export trims, so listFileLines
  // must trim it the same way.
  list.appendItem({"\u3000 首行前有空格", "1.00", "http://x/0", "0"});
  // 2999 more rows whose tabs become spaces, making the file larger than three 65536-byte pieces.
  for (int i = 1; i < 3000; ++i) {
    list.appendItem({"连衣裙\t第" + std::to_string(i) + "款", "2.50",
                     "http://detail.1688.com/offer/" + std::to_string(i) + ".html",
                     std::to_string(i)});
  }
  const std::string path = dir.file("queue.txt");
  std::string error;
  ASSERT_TRUE(writeListFileFromLines(path, listFileLines(list), error)) << error;
  const std::string bytes = readBytes(path);
  EXPECT_GT(bytes.size(), 3 * 65536u);
  // The pieces must give exactly the bytes of listFileBytes for the same entries.
  EXPECT_EQ(bytes, listFileBytes(list.entries()));
}

// The scan for a run reads the rows parseListFileBytes reads, counts offers without duplicates
// and rows without an id, and stops at the first offer past the limit.
TEST(ListFile, ScanCountsOffersAndStopsPastTheLimit) {
  TempDir dir;
  const std::string path = dir.file("list.txt");
  const std::string longTitle(70000, 'x');  // one line across two reads
  const std::string bom(kUtf8Bom);
  const struct {
    const char* name;
    std::string bytes;
    size_t limit;
    ListScanStatus status;
    size_t offers, withoutId, duplicates;
  } cases[] = {
      {"GBK with duplicates and rows without an id",
       utf8ToGbk("甲||1||p||u\r\n乙||||p||u\r\n甲||1||p||u\r\njunk\r\n丙||2||p||u"), 2,
       ListScanStatus::kRead, 2, 1, 1},
      {"the limit itself is accepted", "a||1||p||u\nb||2||p||u\nc||2||p||u\n", 2,
       ListScanStatus::kRead, 2, 0, 1},
      {"one past the limit", "a||1||p||u\nb||2||p||u\nc||3||p||u\n", 2,
       ListScanStatus::kTooManyOffers, 3, 0, 0},
      {"UTF-8 with a byte-order mark", bom + "甲||1||p||u\r\n" + longTitle + "||2||p||u\r\n", 5,
       ListScanStatus::kRead, 2, 0, 0},
      {"rows without an id only", "a||||p||u\r\nb||||p||u\r\n\r\n", 5, ListScanStatus::kRead, 0, 2,
       0},
      {"nothing at all", "", 5, ListScanStatus::kRead, 0, 0, 0},
      {"a lone CR at the end", "a||1||p||u\r", 5, ListScanStatus::kRead, 1, 0, 0},
  };
  // Each case checks the scan's status and its offer count: distinct ids that are not empty,
  // counted up to the first one past the limit. When the scan reads the whole file it also checks
  // rows without an id, duplicate rows, and rows and lines equal to parseListFileBytes. In the
  // first case, ids 1, empty, 1 and 2 give 2 offers, 1 row without an id and 1 duplicate.
  for (const auto& c : cases) {
    writeBytes(path, c.bytes);
    ListFileScan scan;
    std::string error;
    EXPECT_EQ(scanListFile(path, c.limit, scan, error), c.status) << c.name;
    EXPECT_EQ(scan.offers, c.offers) << c.name;
    if (c.status != ListScanStatus::kRead) {
      // After any status other than kRead no rows are kept, though offers still shows where the
      // scan stopped: 3 for a limit of 2.
      EXPECT_TRUE(scan.rows.empty()) << c.name;
      continue;
    }
    EXPECT_EQ(scan.rowsWithoutId, c.withoutId) << c.name;
    EXPECT_EQ(scan.duplicateRows, c.duplicates) << c.name;
    const std::vector<ListFileRow> want = parseListFileBytes(c.bytes);
    ASSERT_EQ(scan.rows.size(), want.size()) << c.name;
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(scan.rows[i].entry, want[i].entry) << c.name << " row " << i;
      EXPECT_EQ(scan.rows[i].line, want[i].line) << c.name << " row " << i;
    }
  }
  ListFileScan scan;
  std::string error;
  // A missing file and a directory both give kFailed, while /dev/zero and a file over the bound
  // give kTooLarge.
  EXPECT_EQ(scanListFile(dir.file("missing.txt"), 5, scan, error), ListScanStatus::kFailed);
  EXPECT_EQ(scanListFile(dir.path(), 5, scan, error), ListScanStatus::kFailed);
  EXPECT_EQ(scanListFile("/dev/zero", 5, scan, error), ListScanStatus::kTooLarge);
  writeBytes(path, "T||1||P||U\r\n");
  std::filesystem::resize_file(path, kMaxListFileBytes + 1);
  EXPECT_EQ(scanListFile(path, 5, scan, error), ListScanStatus::kTooLarge);
}

}  // namespace
}  // namespace tessavo
