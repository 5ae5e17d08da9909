// "列表菜单" on the item list: its entries, the clipboard, the browser hand-over and the
// spreadsheet read back from the written workbook.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QTableView>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "WindowTesting.h"
#include "itemlist/ListFile.h"
#include "ui/ItemListModel.h"
#include "ui/ListSpreadsheet.h"

namespace tessavo {
namespace {

using test::WindowTest;

// One member of a zip file, through unzip.
std::string unzipMember(const std::string& zip, const std::string& member) {
  // The zip path and member name go to the shell in single quotes, and unzip's own errors are sent
  // to /dev/null, so a missing workbook or member comes back as an empty string instead of failing
  // the call.
  const std::string command = "unzip -p '" + zip + "' '" + member + "' 2>/dev/null";
  std::string out;
  // When popen fails, `out` stays empty; otherwise the member's bytes are read in blocks of up to
  // 4096 until fread returns 0.
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

// Builds on WindowTest for makeWindow, the home folder and `opened`, which these tests read as the
// addresses the window handed on to be opened.
class ListMenuTest : public WindowTest {
 protected:
  // Each row is appended in order, and settle runs before returning so the model and count label
  // show all five before a test acts.
  MainWindow& windowWithRows() {
    MainWindow& w = makeWindow();
    for (const ItemEntry& e : rows) w.itemList().appendItem(e);
    w.settle();
    return w;
  }
  // ClearAndSelect with Rows makes `row` both the current row and the only selected one, which the
  // current-row actions read.
  void makeCurrent(MainWindow& w, int row) {
    w.listView()->selectionModel()->setCurrentIndex(
        w.listModel()->index(row, 0),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  // The answer is queued before the signal the view sends on a right click, so DialogSeam resolves
  // the menu with no real popup; settle then lets the chosen action finish.
  void choose(MainWindow& w, const char* entry) {
    DialogSeam::setNextMenuChoice(QString::fromUtf8(entry));
    emit w.listView()->customContextMenuRequested(QPoint(3, 3));
    w.settle();
  }

  // Index r here matches handedOn[r]: two web addresses, then javascript:, file: and an empty
  // address, each row with its own last field.
  std::vector<ItemEntry> rows = {
      {"第一件 宝贝", "0.50", "http://detail.1688.com/offer/1.html", "1"},
      {"second", "12", "https://detail.1688.com/offer/2.html", "2"},
      {"脚本", "", "javascript:alert(1)", "3"},
      {"文件", "", "file:///etc/passwd", "4"},
      {"空", "", "", "5"},
  };
};

TEST_F(ListMenuTest, EntriesInOrderWithBothSeparators) {
  MainWindow& w = windowWithRows();
  // A choice that matches no entry dismisses the menu, so only the shown entries are recorded.
  DialogSeam::setNextMenuChoice("nothing");  // dismissed
  emit w.listView()->customContextMenuRequested(QPoint(3, 3));
  EXPECT_EQ(DialogSeam::shown().last(), "列表菜单");
  EXPECT_EQ(DialogSeam::lastMenuEntries(),
            QStringList({"导出宝贝列表", "用IE打开宝贝链接", "用EXCEL打开宝贝列表", "-",
                         "复制宝贝地址", "复制宝贝名称", "删除选中宝贝", "-"}));
}

TEST_F(ListMenuTest, OnlyWebAddressesGoToTheBrowser) {
  MainWindow& w = windowWithRows();
  const bool handedOn[] = {true, true, false, false, false};
  for (int r = 0; r < 5; ++r) {
    // Cleared every round so an address from an earlier row is not counted again.
    opened.clear();
    makeCurrent(w, r);
    choose(w, "用IE打开宝贝链接");
    if (handedOn[r]) {
      ASSERT_EQ(opened.size(), 1u) << r;
      EXPECT_EQ(opened[0].toString().toStdString(), rows[r].url);
    } else {
      EXPECT_TRUE(opened.empty()) << rows[r].url;
    }
  }
}

TEST_F(ListMenuTest, CopyActionsPutTheCurrentRowOnTheClipboard) {
  MainWindow& w = windowWithRows();
  QClipboard* clipboard = QGuiApplication::clipboard();
  makeCurrent(w, 0);
  choose(w, "复制宝贝地址");
  EXPECT_EQ(clipboard->text(), "http://detail.1688.com/offer/1.html");
  choose(w, "复制宝贝名称");
  EXPECT_EQ(clipboard->text(), "第一件 宝贝");
  // With no current row the current-row actions do nothing.
  w.listView()->selectionModel()->clear();
  ASSERT_EQ(w.itemList().currentRow(), -1);
  // A known text lets the test tell a copy apart from no action at all.
  clipboard->setText("unchanged");
  choose(w, "复制宝贝地址");
  choose(w, "复制宝贝名称");
  choose(w, "用IE打开宝贝链接");
  EXPECT_EQ(clipboard->text(), "unchanged");
  EXPECT_TRUE(opened.empty());
}

TEST_F(ListMenuTest, DeleteEntryIsTheDeleteButton) {
  MainWindow& w = windowWithRows();
  makeCurrent(w, 1);
  // Row 3 joins the selection while row 1 stays current; deleting both from five rows leaves
  // three, and "脚本", once row 2, moves up to index 1.
  w.listView()->selectionModel()->select(w.listModel()->index(3, 0),
                                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
  choose(w, "删除选中宝贝");
  ASSERT_EQ(w.listModel()->rowCount(), 3);
  EXPECT_EQ(w.itemList().field(1, kTitleColumn), "脚本");
  EXPECT_EQ(w.countLabel()->text(), "3");
}

TEST_F(ListMenuTest, ExportEntryWritesTheListFile) {
  MainWindow& w = windowWithRows();
  DialogSeam::setNextFileName(QString::fromStdString(home.file("list.txt")));
  choose(w, "导出宝贝列表");
  std::vector<ItemEntry> back;
  std::string error;
  ASSERT_TRUE(readListFile(home.file("list.txt"), back, error)) << error;
  // Five rows go out but four come back.
  EXPECT_EQ(back.size(), 4u);  // the row with an empty address has only three pieces
  EXPECT_EQ(DialogSeam::shown().last(), "信息：|宝贝列表已经成功导出！");
}

TEST_F(ListMenuTest, SpreadsheetHoldsEveryCellAsText) {
  MainWindow& w = windowWithRows();
  // The workbook goes to temp.xls in the home folder and is handed on as a local file URL.
  choose(w, "用EXCEL打开宝贝列表");
  const std::string path = home.file("temp.xls");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], QUrl::fromLocalFile(QString::fromStdString(path)));

  const std::string sheet = unzipMember(path, "xl/worksheets/sheet1.xml");
  const std::string strings = unzipMember(path, "xl/sharedStrings.xml");
  const std::string styles = unzipMember(path, "xl/styles.xml");
  ASSERT_FALSE(sheet.empty());
  // Every written cell is a shared string with the text style; nothing is a number.
  const std::regex cell("<c r=\"([A-Z]+)([0-9]+)\"([^>]*)>");
  int cells = 0;
  std::set<std::string> styleIds;
  for (std::sregex_iterator it(sheet.begin(), sheet.end(), cell), end; it != end; ++it) {
    ++cells;
    const std::string attrs = (*it)[3];
    std::smatch s;
    ASSERT_TRUE(std::regex_search(attrs, s, std::regex("s=\"([0-9]+)\""))) << attrs;
    styleIds.insert(s[1]);
    EXPECT_EQ(attrs.find("t=\"n\""), std::string::npos);
  }
  // Three columns times five data rows gives at least 15, with the header row adding three more.
  EXPECT_GE(cells, 3 * 5);  // empty texts may be written as blank styled cells
  EXPECT_EQ(styleIds.size(), 1u);
  // Number format 49 is the spreadsheet standard's built-in text format, so the one shared style
  // keeps every cell as text.
  EXPECT_NE(styles.find("numFmtId=\"49\""), std::string::npos) << styles;
  for (const char* text : {"宝贝名称", "宝贝价格", "宝贝地址", "0.50", "第一件 宝贝",
                           "https://detail.1688.com/offer/2.html"}) {
    EXPECT_NE(strings.find(std::string("<t>") + text + "</t>"), std::string::npos) << text;
  }
  // "0.50" must not appear as the number 0.5.
  EXPECT_EQ(sheet.find("<v>0.5</v>"), std::string::npos);
  // The id column is not part of the sheet.
  EXPECT_EQ(sheet.find("D1"), std::string::npos);
}

TEST_F(ListMenuTest, EmptyListGivesTheHeaderRowOnly) {
  MainWindow& w = makeWindow();
  choose(w, "用EXCEL打开宝贝列表");
  ASSERT_EQ(opened.size(), 1u);
  const std::string sheet = unzipMember(home.file("temp.xls"), "xl/worksheets/sheet1.xml");
  // A C1 cell with no A2 means a three-column header and no data row.
  EXPECT_NE(sheet.find("r=\"C1\""), std::string::npos);
  EXPECT_EQ(sheet.find("r=\"A2\""), std::string::npos);
}

TEST_F(ListMenuTest, SpreadsheetThatCannotBeWrittenOpensNothing) {
  MainWindow& w = windowWithRows();
  // A folder in the way of temp.xls: the old file must not be opened as if it were new.
  std::filesystem::create_directories(home.file("temp.xls"));
  choose(w, "用EXCEL打开宝贝列表");
  EXPECT_TRUE(opened.empty());
  // The reason sits between "（" and "）" after the path, so only the two ends are checked.
  const QString expected =
      "提示|表格文件写入失败：" + QString::fromStdString(home.file("temp.xls")) + "（";
  EXPECT_TRUE(DialogSeam::shown().last().startsWith(expected))
      << DialogSeam::shown().last().toStdString();
  EXPECT_TRUE(DialogSeam::shown().last().endsWith("）"));
}

TEST(ListSpreadsheet, KeepsTextsThatLookLikeNumbers) {
  test::TempDir dir;
  std::string error;
  // Each text would read as a number or formula if stored as a value: leading zeros, a trailing
  // zero, an exponent, a leading "=" and negative zero.
  ASSERT_TRUE(writeListSpreadsheet(dir.file("a.xls"),
                                   {{"007", "0.50", "1e5", "9"}, {"=1+1", "-0", "00", "9"}}, error))
      << error;
  const std::string strings = unzipMember(dir.file("a.xls"), "xl/sharedStrings.xml");
  for (const char* text : {"007", "0.50", "1e5", "=1+1", "-0", "00"}) {
    EXPECT_NE(strings.find(std::string(">") + text + "<"), std::string::npos) << text;
  }
  // No <f> element means "=1+1" stays text and is not written as a formula.
  EXPECT_EQ(unzipMember(dir.file("a.xls"), "xl/worksheets/sheet1.xml").find("<f>"),
            std::string::npos);
}

}  // namespace
}  // namespace tessavo
