#pragma once
// The queue of offers that the next generation run collects. Discovery threads append to it,
// generation workers read and mark it, the user deletes, clears, imports and exports it. Every
// operation takes the list's one lock; front ends hear of changes through ItemListFrontEnd.
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tessavo {

// Column indices, in the fixed order shown on screen.
enum ItemColumn : int { kTitleColumn = 0, kPriceColumn = 1, kUrlColumn = 2, kIdColumn = 3 };
inline constexpr int kItemColumnCount = 4;

// One queued offer. Text is UTF-8.
struct ItemEntry {
  std::string title;  // column 0 "名称"
  std::string price;  // column 1 "价格": price text of a list page, empty for a single offer
  std::string url;    // column 2 "宝贝地址"
  std::string id;     // column 3 "ID": the offer id sent to the Open API

  // The field of a column; an unknown column gives empty text.
  const std::string& field(int column) const;
  bool operator==(const ItemEntry&) const = default;
};

// What changed, for a front end that mirrors the list (a list view, a model, a test).
struct ItemListChange {
  enum Kind {
    kAppended,   // rows [firstRow, firstRow + count) were added at the end
    kRemoved,    // `rows` (indices before the removal, ascending) were removed
    kReset,      // everything may have changed (removeAll, import)
    kSelection,  // the selection, the current row or the collected marks changed
  };
  Kind kind = kReset;
  int firstRow = 0;
  int count = 0;
  std::vector<int> rows;
  int rowCountAfter = 0;  // the number of rows right after this change
};

// The front-end side of the list: what the window shows, what the CLI prints, what a test records.
// Every method has a harmless default, so a front end implements only what it has.
//
// rowsChanged may be called from any thread (discovery and generation workers change the list),
// always outside the list's lock, so it may read the list back. Two changes made on two threads at
// once may be reported in either order; rowCountAfter lets a mirror tell. A GUI hands the call over
// to its own thread.
class ItemListFrontEnd {
 public:
  virtual ~ItemListFrontEnd() = default;
  virtual void rowsChanged(const ItemListChange&) {}
  // The count label ("宝贝数：" and the number), set to the decimal row count.
  virtual void setCountLabel(const std::string&) {}
  // A message box with an OK button.
  virtual void showMessage(const std::string& /*text*/, const std::string& /*caption*/) {}
  // The list-file dialog, filter "宝贝列表文件(*.txt)|*.txt", default extension ".txt": an open
  // dialog that requires an existing file when !forSaving, a save dialog otherwise. Returns false
  // when cancelled.
  virtual bool chooseListFile(bool /*forSaving*/, std::string& /*path*/) { return false; }
};

class ItemList {
 public:
  ItemList() = default;
  ItemList(const ItemList&) = delete;
  ItemList& operator=(const ItemList&) = delete;

  // The front end told of changes; null for none. Set it before other threads use the list;
  // the front end must outlive the list or be unset first.
  void setFrontEnd(ItemListFrontEnd* frontEnd);
  ItemListFrontEnd* frontEnd() const;

  // Appends one row, filled whole under the lock; returns the index of the new last row.
  int appendItem(const ItemEntry& entry);
  // Appends several rows as one step (one list page); returns the index of the first, or the
  // row count when `entries` is empty.
  int appendItems(const std::vector<ItemEntry>& entries);

  int rowCount() const;
  // The text of a cell; empty for a row or column outside the list.
  std::string field(int row, int column) const;
  // A copy of one row; nullopt outside the list.
  std::optional<ItemEntry> entry(int row) const;
  // A copy of every row, in order.
  std::vector<ItemEntry> entries() const;
  // Calls `visit` with every row, in order, under the list's lock: one pass over a long list
  // without a copy of its rows. `visit` must not call back into the list.
  void forEachEntry(const std::function<void(const ItemEntry&)>& visit) const;
  // The number of distinct ids that are not empty: the offers a generation run would take.
  int offerCount() const;

  // Removes one row; an index outside the list removes nothing. Returns whether a row went.
  // The selection and the marks of later rows move up with their rows.
  bool removeRow(int row);
  void removeAll();
  // Replaces every row at once (import), clearing selection and marks.
  void replaceAll(std::vector<ItemEntry> entries);
  // Drops every row whose id is empty; returns how many went.
  int removeRowsWithoutId();
  // Drops every row whose id an earlier row already has (the first stays); returns how many went.
  int removeDuplicateIds();

  // Adds a row to the selection without clearing it; an index outside the list does nothing.
  void selectRow(int row);
  // Replaces the selection (the view's selection, synchronised into the list).
  void setSelection(const std::vector<int>& rows);
  void clearSelection();
  // The selected row indices, ascending.
  std::vector<int> selectedRows() const;
  // The focused row; set by the view. -1 when none, and always -1 while nothing is selected.
  void setCurrentRow(int row);
  int currentRow() const;

  // Collected marks: rows whose offer went into the package of the running generation. Marking
  // also selects the row, as the list view shows it. Marks are kept apart from the user's
  // selection so that the end of a run removes exactly the collected rows.
  void markCollected(int row);
  std::vector<int> collectedRows() const;
  int collectedCount() const;
  // Removes the marked rows, by index; returns how many went. Refreshes the count label.
  int removeCollected();
  void clearCollected();

  // The first row, from the top, whose title equals `title` (ASCII letters without case); -1.
  int findFirstByTitle(const std::string& title) const;

  // The "删除" button: removes exactly the selected rows, by index, then refreshes the count
  // label. Returns how many went.
  int deleteSelected();
  // The "清空" button: removeAll, then the count label shows "0".
  void clearList();
  // Sets the count label to the current row count.
  void refreshCountLabel();

 private:
  struct Row {
    ItemEntry entry;
    bool selected = false;
    bool collected = false;
  };
  void notify(const ItemListChange& change) const;
  // Removes the rows whose indices are listed (ascending, valid); lock held.
  void eraseRowsLocked(const std::vector<int>& rows);
  // Removes every row the predicate picks, in one step under the lock, and tells the front end;
  // returns how many went.
  int removeRowsWhere(const std::function<bool(const Row&)>& picked);

  mutable std::mutex lock_;
  std::vector<Row> rows_;
  int currentRow_ = -1;
  std::atomic<ItemListFrontEnd*> frontEnd_{nullptr};
};

}  // namespace tessavo
