/*
 * Tests ItemList, a thread-safe store of title, price, address and id rows that also holds a user
 * selection, a current row and a separate set of collected marks, and reports changes to an
 * ItemListFrontEnd. Each test builds a list with appendItem or appendItems and often attaches a
 * recording front end through setFrontEnd. It then checks the entries, the count labels and the
 * change records the list sent. After a removal, later row indices shift down by one, and the
 * selection, the current row and the marks shift with their rows. The last test runs five
 * appending threads against a reader that marks rows, with a front end that reads the list back
 * during notifications.
 */
#include "itemlist/ItemList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tessavo {
namespace {

ItemEntry row(const std::string& title, const std::string& id = "1") {
  return {title, "", "http://x/" + id, id};
}

// Copies the titles in row order from entries(), so comparisons can ignore the other fields.
std::vector<std::string> titles(const ItemList& list) {
  std::vector<std::string> out;
  for (const ItemEntry& e : list.entries()) out.push_back(e.title);
  return out;
}

// Records every count label and change in order. The mutex serialises notifications that could
// come from any thread.
struct CountRecorder : ItemListFrontEnd {
  std::mutex m;
  std::vector<std::string> labels;
  std::vector<ItemListChange> changes;
  void setCountLabel(const std::string& text) override {
    std::lock_guard<std::mutex> g(m);
    labels.push_back(text);
  }
  void rowsChanged(const ItemListChange& c) override {
    std::lock_guard<std::mutex> g(m);
    changes.push_back(c);
  }
};

TEST(ItemList, AppendAndReadCells) {
  ItemList list;
  // appendItem returns the index of the new row: 0 for the first row, 1 for the second.
  EXPECT_EQ(list.appendItem({"标题", "9.90", "http://detail/1.html", "1"}), 0);
  EXPECT_EQ(list.appendItem({"b", "", "u", "2"}), 1);
  EXPECT_EQ(list.rowCount(), 2);
  EXPECT_EQ(list.field(0, kTitleColumn), "标题");
  EXPECT_EQ(list.field(0, kPriceColumn), "9.90");
  EXPECT_EQ(list.field(0, kUrlColumn), "http://detail/1.html");
  EXPECT_EQ(list.field(0, kIdColumn), "1");
  EXPECT_EQ(list.field(1, kPriceColumn), "");
  // Outside the list: empty text, never a crash.
  EXPECT_EQ(list.field(2, kTitleColumn), "");
  EXPECT_EQ(list.field(-1, kTitleColumn), "");
  // Column 4 lies past the four fields, so it reads as empty, just like a row outside the list.
  EXPECT_EQ(list.field(0, 4), "");
  EXPECT_FALSE(list.entry(5).has_value());
  // No de-duplication.
  list.appendItem({"b", "", "u", "2"});
  EXPECT_EQ(list.rowCount(), 3);
  // appendItems returns the index of its first new row. The list held 3 rows, so "c" becomes row 3
  // and "d" becomes row 4.
  EXPECT_EQ(list.appendItems({row("c"), row("d")}), 3);
  EXPECT_EQ(titles(list), (std::vector<std::string>{"标题", "b", "b", "c", "d"}));
}

TEST(ItemList, RemoveRowIgnoresIndicesOutsideTheList) {
  ItemList list;
  list.appendItems({row("a"), row("b"), row("c")});
  // Index 3 is one past the last of three rows, so this returns false and removes nothing.
  EXPECT_FALSE(list.removeRow(3));
  EXPECT_FALSE(list.removeRow(-1));
  EXPECT_TRUE(list.removeRow(1));
  EXPECT_EQ(titles(list), (std::vector<std::string>{"a", "c"}));
  list.removeAll();
  EXPECT_EQ(list.rowCount(), 0);
}

TEST(ItemList, FindFirstByTitleIgnoresAsciiCaseOnly) {
  ItemList list;
  list.appendItems({row("Abc"), row("abc"), row("宝贝X"), row("abc ")});
  // "ABC" matches both "Abc" and "abc", and the earlier row wins, so the result is 0 and not 1.
  EXPECT_EQ(list.findFirstByTitle("ABC"), 0);
  // Only the ASCII "X" folds to "x". The Chinese bytes must match exactly, which is why "宝贝Y"
  // further down finds nothing.
  EXPECT_EQ(list.findFirstByTitle("宝贝x"), 2);
  EXPECT_EQ(list.findFirstByTitle("abc "), 3);  // the whole text counts
  // Prefixes do not match, so "ab" finds no row and gives -1.
  EXPECT_EQ(list.findFirstByTitle("ab"), -1);
  EXPECT_EQ(list.findFirstByTitle("宝贝Y"), -1);
}

// With duplicate titles, the selected row goes and its twin stays: deletion is by index.
TEST(ItemList, DeleteSelectedRemovesExactlyTheSelectedRows) {
  // Each case gives the titles to append, the row indices to select, and the titles expected after
  // deleteSelected.
  struct Case {
    const char* name;
    std::vector<std::string> rows;
    std::vector<int> selected;
    std::vector<std::string> remaining;
  } cases[] = {
      {"lower twin selected", {"X", "X", "Y"}, {1}, {"X", "Y"}},
      {"titles differing in case", {"x", "X", "Y"}, {1}, {"x", "Y"}},
      {"all titles differ", {"a", "b", "c"}, {0, 2}, {"b"}},
      // The last selected row is not the last row: removing top-down would take the wrong row.
      {"first and third of four", {"a", "b", "c", "d"}, {0, 2}, {"b", "d"}},
      {"two neighbours in the middle", {"a", "b", "c", "d", "e"}, {1, 2}, {"a", "d", "e"}},
      {"every row", {"a", "a"}, {0, 1}, {}},
      {"nothing selected", {"a", "b"}, {}, {"a", "b"}},
  };
  for (const Case& c : cases) {
    ItemList list;
    CountRecorder fe;
    list.setFrontEnd(&fe);
    // Ids come from the row index, so entries() can tell two rows with the same title apart.
    for (size_t i = 0; i < c.rows.size(); ++i) list.appendItem(row(c.rows[i], std::to_string(i)));
    for (int r : c.selected) list.selectRow(r);
    // This snapshot is taken before deleting, so the expected survivors can be picked by their
    // original indices.
    const std::vector<ItemEntry> before = list.entries();
    EXPECT_EQ(list.deleteSelected(), static_cast<int>(c.selected.size())) << c.name;
    EXPECT_EQ(titles(list), c.remaining) << c.name;
    // The rows that stay are the unselected ones, ids and all.
    std::vector<ItemEntry> expected;
    // Keeps every original row whose index was not selected, in order. For example, a,b,c,d with
    // {0,2} selected leaves b,d.
    for (size_t i = 0; i < before.size(); ++i) {
      if (std::find(c.selected.begin(), c.selected.end(), static_cast<int>(i)) ==
          c.selected.end()) {
        expected.push_back(before[i]);
      }
    }
    EXPECT_EQ(list.entries(), expected) << c.name;
    EXPECT_TRUE(list.selectedRows().empty()) << c.name;
    ASSERT_FALSE(fe.labels.empty()) << c.name;
    // The last count label is the number of rows left, as decimal text. Deleting two of three rows
    // shows "1".
    EXPECT_EQ(fe.labels.back(), std::to_string(c.remaining.size())) << c.name;
  }
}

TEST(ItemList, SelectionAndCurrentRowFollowTheirRows) {
  ItemList list;
  list.appendItems({row("a"), row("b"), row("c"), row("d")});
  EXPECT_EQ(list.currentRow(), -1);
  list.setCurrentRow(3);
  EXPECT_EQ(list.currentRow(), -1) << "no current row while nothing is selected";
  list.selectRow(3);
  list.selectRow(1);
  list.selectRow(9);  // outside: ignored
  // selectedRows comes back in ascending order, whatever order the rows were selected in. Row 9
  // lies outside the four rows and was dropped.
  EXPECT_EQ(list.selectedRows(), (std::vector<int>{1, 3}));
  EXPECT_EQ(list.currentRow(), 3);
  list.removeRow(0);
  // Removing row 0 moves every later index down by one: selected rows 1,3 become 0,2, and current
  // row 3 becomes 2.
  EXPECT_EQ(list.selectedRows(), (std::vector<int>{0, 2}));
  EXPECT_EQ(list.currentRow(), 2);
  list.removeRow(2);  // the current row itself goes
  EXPECT_EQ(list.selectedRows(), (std::vector<int>{0}));
  // When the current row itself is removed, no other row takes its place and the current row
  // becomes -1.
  EXPECT_EQ(list.currentRow(), -1);
  // setSelection replaces the whole selection and drops indices outside the list. Only b and c
  // remain, so 2 and 7 are out and just 1 stays.
  list.setSelection({1, 2, 7});
  EXPECT_EQ(list.selectedRows(), (std::vector<int>{1}));
  list.clearSelection();
  EXPECT_TRUE(list.selectedRows().empty());
}

// The end of a run removes the collected rows, not rows the user happened to have selected.
TEST(ItemList, CollectedMarksAreApartFromTheUserSelection) {
  ItemList list;
  CountRecorder fe;
  list.setFrontEnd(&fe);
  list.appendItems({row("a", "1"), row("b", "2"), row("c", "3"), row("d", "4")});
  list.selectRow(0);
  // Marks are stored apart from the selection. Row 4 lies past the last of four rows and is
  // ignored.
  list.markCollected(1);
  list.markCollected(3);
  list.markCollected(4);  // outside: ignored
  EXPECT_EQ(list.collectedRows(), (std::vector<int>{1, 3}));
  EXPECT_EQ(list.collectedCount(), 2);
  // selectedRows reports the union of the user's selection and the collected marks, in ascending
  // order.
  EXPECT_EQ(list.selectedRows(), (std::vector<int>{0, 1, 3}))
      << "a collected row shows as selected";
  // removeCollected removes only the marked rows 1 and 3 and returns 2. The user's row 0 stays
  // selected, and the label shows the 2 rows left.
  EXPECT_EQ(list.removeCollected(), 2);
  EXPECT_EQ(titles(list), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(list.selectedRows(), (std::vector<int>{0}));
  EXPECT_EQ(fe.labels.back(), "2");
  list.markCollected(1);
  // clearCollected drops the marks without removing any rows, so the removal after it finds
  // nothing.
  list.clearCollected();
  EXPECT_EQ(list.removeCollected(), 0);
  EXPECT_EQ(list.rowCount(), 2);
  // Marks whose last one is not the last row.
  list.appendItems({row("e", "5"), row("f", "6")});
  // The list is now a,c,e,f. Marks 1 and 2 are c and e, so a and f must remain, each by its
  // original index.
  list.markCollected(1);
  list.markCollected(2);
  EXPECT_EQ(list.removeCollected(), 2);
  EXPECT_EQ(titles(list), (std::vector<std::string>{"a", "f"}));
  EXPECT_EQ(list.selectedRows(), (std::vector<int>{0}));
}

TEST(ItemList, RemoveRowsWithoutIdKeepsOrder) {
  ItemList list;
  // Rows b and d have empty ids. Row d has a price, which shows that only the id decides.
  list.appendItems({row("a", "1"), {"b", "", "u", ""}, row("c", "3"), {"d", "p", "u", ""}});
  list.selectRow(2);
  EXPECT_EQ(list.removeRowsWithoutId(), 2);
  EXPECT_EQ(titles(list), (std::vector<std::string>{"a", "c"}));
  // Selected row 2 ("c") becomes row 1 once "b" above it is gone.
  EXPECT_EQ(list.selectedRows(), (std::vector<int>{1}));
  EXPECT_EQ(list.removeRowsWithoutId(), 0);
}

// What a run's limit counts: distinct ids that are not empty.
TEST(ItemList, OfferCountLeavesOutDuplicatesAndEmptyIds) {
  ItemList list;
  EXPECT_EQ(list.offerCount(), 0);
  // Of the seven ids, only 1, 2 and 3 are distinct and not empty. The empty ids and the repeats of
  // 1 and 2 are left out, so offerCount is 3 while rowCount is 7.
  for (const char* id : {"1", "", "2", "1", "", "3", "2"}) list.appendItem({"t", "", "u", id});
  EXPECT_EQ(list.offerCount(), 3);
  EXPECT_EQ(list.rowCount(), 7);
}

TEST(ItemList, ClearListShowsZero) {
  ItemList list;
  CountRecorder fe;
  list.setFrontEnd(&fe);
  list.appendItems({row("a"), row("b")});
  list.selectRow(1);
  list.clearList();
  EXPECT_EQ(list.rowCount(), 0);
  EXPECT_TRUE(list.selectedRows().empty());
  ASSERT_FALSE(fe.labels.empty());
  EXPECT_EQ(fe.labels.back(), "0");
  ASSERT_FALSE(fe.changes.empty());
  // clearList reports a reset, not a removal of each row, and gives 0 as the row count after it.
  EXPECT_EQ(fe.changes.back().kind, ItemListChange::kReset);
  EXPECT_EQ(fe.changes.back().rowCountAfter, 0);
}

TEST(ItemList, ChangesReachTheFrontEnd) {
  ItemList list;
  CountRecorder fe;
  list.setFrontEnd(&fe);
  list.appendItem(row("a"));
  list.appendItems({row("b"), row("c")});
  // An empty batch sends no change, so four calls produce only three changes.
  list.appendItems({});
  list.removeRow(0);
  ASSERT_EQ(fe.changes.size(), 3u);
  EXPECT_EQ(fe.changes[0].kind, ItemListChange::kAppended);
  EXPECT_EQ(fe.changes[0].firstRow, 0);
  // The batch of two starts after "a" at row 1, counts 2 rows, and leaves 3 rows in the list.
  EXPECT_EQ(fe.changes[1].firstRow, 1);
  EXPECT_EQ(fe.changes[1].count, 2);
  EXPECT_EQ(fe.changes[1].rowCountAfter, 3);
  EXPECT_EQ(fe.changes[2].kind, ItemListChange::kRemoved);
  // A removal lists the removed indices as they were before the removal, here row 0.
  EXPECT_EQ(fe.changes[2].rows, (std::vector<int>{0}));
  EXPECT_EQ(fe.changes[2].rowCountAfter, 2);
}

// A front end that reads the list back from inside a notification: notifications come outside
// the lock, so this must not deadlock.
struct ReadingFrontEnd : ItemListFrontEnd {
  // Must be set before setFrontEnd hands this object to the list, since rowsChanged dereferences
  // it.
  ItemList* list = nullptr;
  std::atomic<int> seen{0};
  void rowsChanged(const ItemListChange& c) override {
    // The list may already have grown past rowCountAfter through other threads, but it never holds
    // fewer rows. Summing count over the notifications checks that each appended row is reported
    // exactly once.
    if (c.kind == ItemListChange::kAppended && list->rowCount() >= c.rowCountAfter)
      seen.fetch_add(c.count);
  }
};

// Five threads append at once (as the page readers do) while a worker reads and marks rows:
// no row is lost, none is half filled, and each thread's rows keep their order.
TEST(ItemList, FiveThreadsAppendingAtOnce) {
  constexpr int kThreads = 5;
  constexpr int kPerThread = 400;
  ItemList list;
  ReadingFrontEnd fe;
  fe.list = &list;
  list.setFrontEnd(&fe);
  std::atomic<bool> done{false};
  std::atomic<int> halfRows{0};

  // Reads every seventh row while the writers append, checks that its fields agree, and marks it
  // collected at the same time.
  std::thread reader([&] {
    while (!done.load()) {
      const int n = list.rowCount();
      for (int r = 0; r < n; r += 7) {
        const std::optional<ItemEntry> e = list.entry(r);
        // entry gives no value for a row outside the list; such a row is skipped.
        if (!e) continue;
        // Each title is "t" + key, so substr(1) gives the key, and a whole row carries that same
        // key in price, address and id.
        const std::string key = e->title.substr(1);
        if (e->price != "p" + key || e->url != "u" + key || e->id != "i" + key)
          halfRows.fetch_add(1);
        list.markCollected(r);
      }
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&list, t] {
      for (int i = 0; i < kPerThread; ++i) {
        const std::string key = std::to_string(t) + "-" + std::to_string(i);
        // Even indices go through appendItem and odd ones through a one-row appendItems, so both
        // paths run concurrently.
        if (i % 2 == 0) {
          list.appendItem({"t" + key, "p" + key, "u" + key, "i" + key});
        } else {
          list.appendItems({{"t" + key, "p" + key, "u" + key, "i" + key}});
        }
      }
    });
  }
  for (std::thread& w : writers) w.join();
  // Set only after every writer has joined, so the reader's last pass sees the full list.
  done = true;
  reader.join();

  EXPECT_EQ(halfRows.load(), 0);
  // 5 threads times 400 rows each gives 2000 reported rows.
  EXPECT_EQ(fe.seen.load(), kThreads * kPerThread);
  const std::vector<ItemEntry> entries = list.entries();
  ASSERT_EQ(entries.size(), static_cast<size_t>(kThreads * kPerThread));
  std::map<int, int> nextOfThread;
  for (const ItemEntry& e : entries) {
    const std::string key = e.title.substr(1);
    ASSERT_EQ(e.price, "p" + key);
    ASSERT_EQ(e.url, "u" + key);
    ASSERT_EQ(e.id, "i" + key);
    // The key "3-17" splits at '-' into thread 3 and index 17.
    const int t = std::stoi(key.substr(0, key.find('-')));
    const int i = std::stoi(key.substr(key.find('-') + 1));
    // Rows from different threads may interleave, but each thread's own indices must appear as 0,
    // 1, 2 and so on, in list order.
    EXPECT_EQ(i, nextOfThread[t]) << "rows of one thread out of order";
    nextOfThread[t] = i + 1;
  }
  // Each thread ending at 400 shows that none of its rows was lost.
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(nextOfThread[t], kPerThread);
}

}  // namespace
}  // namespace tessavo
