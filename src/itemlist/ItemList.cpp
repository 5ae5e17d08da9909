/*
 * Keeps the offer queue as a vector of rows, each an entry plus a selected flag and a collected
 * mark, together with a current-row index, all guarded by one mutex. Each mutating method builds
 * an ItemListChange while it holds the lock, lets the lock go, and only then hands the change to
 * the front end, so rowsChanged may read the list back. Removals go through removeRowsWhere, which
 * collects ascending indices and passes them to eraseRowsLocked, which also keeps the current row
 * on its own row. The button-level methods follow a change with refreshCountLabel, which takes the
 * lock again separately.
 */
#include "itemlist/ItemList.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "text/Text.h"

namespace tessavo {

const std::string& ItemEntry::field(int column) const {
  // A function-local static lets an unknown column return a reference that stays valid after the
  // call, where a temporary would dangle.
  static const std::string empty;
  switch (column) {
    case kTitleColumn:
      return title;
    case kPriceColumn:
      return price;
    case kUrlColumn:
      return url;
    case kIdColumn:
      return id;
    default:
      return empty;
  }
}

// The pointer is atomic so notify can read it from any thread without taking the list's lock.
void ItemList::setFrontEnd(ItemListFrontEnd* frontEnd) { frontEnd_.store(frontEnd); }

ItemListFrontEnd* ItemList::frontEnd() const { return frontEnd_.load(); }

void ItemList::notify(const ItemListChange& change) const {
  // The pointer is loaded once, so the null check and the call use the same front end even if
  // another thread swaps it.
  if (ItemListFrontEnd* fe = frontEnd_.load()) fe->rowsChanged(change);
}

int ItemList::appendItem(const ItemEntry& entry) {
  ItemListChange change;
  {
    std::lock_guard<std::mutex> guard(lock_);
    rows_.push_back(Row{entry, false, false});
    change.kind = ItemListChange::kAppended;
    // Computed under the lock, so an append on another thread right afterwards cannot change the
    // index returned.
    change.firstRow = static_cast<int>(rows_.size()) - 1;
    change.count = 1;
    change.rowCountAfter = static_cast<int>(rows_.size());
  }
  notify(change);
  return change.firstRow;
}

int ItemList::appendItems(const std::vector<ItemEntry>& entries) {
  ItemListChange change;
  {
    std::lock_guard<std::mutex> guard(lock_);
    change.kind = ItemListChange::kAppended;
    // The row count before the push; with no entries it stays that count and nothing is reported.
    change.firstRow = static_cast<int>(rows_.size());
    change.count = static_cast<int>(entries.size());
    for (const ItemEntry& e : entries) rows_.push_back(Row{e, false, false});
    change.rowCountAfter = static_cast<int>(rows_.size());
  }
  if (change.count > 0) notify(change);
  return change.firstRow;
}

int ItemList::rowCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return static_cast<int>(rows_.size());
}

std::string ItemList::field(int row, int column) const {
  std::lock_guard<std::mutex> guard(lock_);
  // The cell is copied into the returned string before the lock goes, since a reference into rows_
  // could be moved by another thread's append.
  if (row < 0 || row >= static_cast<int>(rows_.size())) return {};
  return rows_[static_cast<size_t>(row)].entry.field(column);
}

std::optional<ItemEntry> ItemList::entry(int row) const {
  std::lock_guard<std::mutex> guard(lock_);
  if (row < 0 || row >= static_cast<int>(rows_.size())) return std::nullopt;
  return rows_[static_cast<size_t>(row)].entry;
}

std::vector<ItemEntry> ItemList::entries() const {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<ItemEntry> out;
  out.reserve(rows_.size());
  for (const Row& r : rows_) out.push_back(r.entry);
  return out;
}

void ItemList::forEachEntry(const std::function<void(const ItemEntry&)>& visit) const {
  std::lock_guard<std::mutex> guard(lock_);
  for (const Row& r : rows_) visit(r.entry);
}

int ItemList::offerCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  // The views point into rows_, which cannot change while the lock is held. Example: ids "a", "",
  // "a", "b" give 2.
  std::unordered_set<std::string_view> ids;
  for (const Row& r : rows_) {
    if (!r.entry.id.empty()) ids.insert(r.entry.id);
  }
  return static_cast<int>(ids.size());
}

void ItemList::eraseRowsLocked(const std::vector<int>& rows) {
  // Rows are removed from the bottom up so the indices still to go stay valid; the current row
  // follows its row, or is gone with it.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    const int row = *it;
    rows_.erase(rows_.begin() + row);
    // Example: removing rows {1, 3} with the current row at 4: erasing 3 makes it 3, erasing 1
    // makes it 2.
    if (currentRow_ == row) {
      currentRow_ = -1;
    } else if (currentRow_ > row) {
      --currentRow_;
    }
  }
}

bool ItemList::removeRow(int row) {
  ItemListChange change;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Returning here releases the lock and reports nothing.
    if (row < 0 || row >= static_cast<int>(rows_.size())) return false;
    eraseRowsLocked({row});
    change.kind = ItemListChange::kRemoved;
    // The index before the removal, as kRemoved requires.
    change.rows = {row};
    change.count = 1;
    change.firstRow = row;
    change.rowCountAfter = static_cast<int>(rows_.size());
  }
  notify(change);
  return true;
}

// Reported as kReset with no rows, and the current row becomes -1.
void ItemList::removeAll() { replaceAll({}); }

void ItemList::replaceAll(std::vector<ItemEntry> entries) {
  ItemListChange change;
  {
    std::lock_guard<std::mutex> guard(lock_);
    rows_.clear();
    rows_.reserve(entries.size());
    // `entries` was taken by value, so its strings are moved in rather than copied.
    for (ItemEntry& e : entries) rows_.push_back(Row{std::move(e), false, false});
    currentRow_ = -1;
    change.kind = ItemListChange::kReset;
    change.rowCountAfter = static_cast<int>(rows_.size());
  }
  notify(change);
}

int ItemList::removeRowsWhere(const std::function<bool(const Row&)>& picked) {
  ItemListChange change;
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (size_t i = 0; i < rows_.size(); ++i) {
      if (picked(rows_[i])) change.rows.push_back(static_cast<int>(i));
    }
    // Nothing picked: the list is untouched and no change is reported.
    if (change.rows.empty()) return 0;
    eraseRowsLocked(change.rows);
    change.kind = ItemListChange::kRemoved;
    change.count = static_cast<int>(change.rows.size());
    // change.rows is ascending because it was filled by a forward scan, which is the order
    // eraseRowsLocked relies on.
    change.firstRow = change.rows.front();
    change.rowCountAfter = static_cast<int>(rows_.size());
  }
  notify(change);
  return change.count;
}

int ItemList::removeRowsWithoutId() {
  return removeRowsWhere([](const Row& r) { return r.entry.id.empty(); });
}

int ItemList::removeDuplicateIds() {
  // The predicate sees the rows in order, under the list's lock.
  std::unordered_set<std::string> seen;
  // insert's second member is false when the id was already seen. An empty id is tracked like any
  // other, so with ids "a", "", "a", "" the third and fourth rows go.
  return removeRowsWhere([&seen](const Row& r) { return !seen.insert(r.entry.id).second; });
}

void ItemList::selectRow(int row) {
  ItemListChange change;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (row < 0 || row >= static_cast<int>(rows_.size())) return;
    rows_[static_cast<size_t>(row)].selected = true;
    change.kind = ItemListChange::kSelection;
    change.firstRow = row;
    change.count = 1;
    change.rowCountAfter = static_cast<int>(rows_.size());
  }
  notify(change);
}

void ItemList::setSelection(const std::vector<int>& rows) {
  ItemListChange change;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Every mark is cleared before the new rows are set; indices outside the list are skipped. The
    // change spans every row because any of them may have changed.
    for (Row& r : rows_) r.selected = false;
    for (int row : rows) {
      if (row >= 0 && row < static_cast<int>(rows_.size()))
        rows_[static_cast<size_t>(row)].selected = true;
    }
    change.kind = ItemListChange::kSelection;
    change.count = static_cast<int>(rows_.size());
    change.rowCountAfter = static_cast<int>(rows_.size());
  }
  notify(change);
}

void ItemList::clearSelection() { setSelection({}); }

std::vector<int> ItemList::selectedRows() const {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<int> out;
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].selected) out.push_back(static_cast<int>(i));
  }
  return out;
}

void ItemList::setCurrentRow(int row) {
  ItemListChange change;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // An index outside the list clears the current row rather than being ignored.
    currentRow_ = (row >= 0 && row < static_cast<int>(rows_.size())) ? row : -1;
    change.kind = ItemListChange::kSelection;
    change.firstRow = currentRow_;
    change.rowCountAfter = static_cast<int>(rows_.size());
  }
  notify(change);
}

int ItemList::currentRow() const {
  std::lock_guard<std::mutex> guard(lock_);
  const bool anySelected =
      std::any_of(rows_.begin(), rows_.end(), [](const Row& r) { return r.selected; });
  // currentRow_ itself is kept while nothing is selected, so selecting a row again brings the old
  // current row back.
  return anySelected ? currentRow_ : -1;
}

void ItemList::markCollected(int row) {
  ItemListChange change;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (row < 0 || row >= static_cast<int>(rows_.size())) return;
    Row& r = rows_[static_cast<size_t>(row)];
    r.collected = true;
    // Marking selects the row too; clearCollected later clears only the mark, so the row stays
    // selected.
    r.selected = true;
    change.kind = ItemListChange::kSelection;
    change.firstRow = row;
    change.count = 1;
    change.rowCountAfter = static_cast<int>(rows_.size());
  }
  notify(change);
}

std::vector<int> ItemList::collectedRows() const {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<int> out;
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].collected) out.push_back(static_cast<int>(i));
  }
  return out;
}

int ItemList::collectedCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return static_cast<int>(
      std::count_if(rows_.begin(), rows_.end(), [](const Row& r) { return r.collected; }));
}

int ItemList::removeCollected() {
  const int removed = removeRowsWhere([](const Row& r) { return r.collected; });
  refreshCountLabel();
  return removed;
}

void ItemList::clearCollected() {
  bool changed = false;
  int count = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (Row& r : rows_) {
      // Read before the mark is cleared, so a change is reported only when at least one row had a
      // mark.
      changed = changed || r.collected;
      r.collected = false;
    }
    count = static_cast<int>(rows_.size());
  }
  if (changed) {
    ItemListChange change;
    change.kind = ItemListChange::kSelection;
    change.count = count;
    change.rowCountAfter = count;
    notify(change);
  }
}

int ItemList::findFirstByTitle(const std::string& title) const {
  std::lock_guard<std::mutex> guard(lock_);
  for (size_t i = 0; i < rows_.size(); ++i) {
    // The first match from the top wins, so a later row with the same title is never returned.
    if (equalsIgnoreCase(rows_[i].entry.title, title)) return static_cast<int>(i);
  }
  return -1;
}

int ItemList::deleteSelected() {
  // The removal and the label update take the lock separately; the label shows the count at the
  // moment it is read.
  const int removed = removeRowsWhere([](const Row& r) { return r.selected; });
  refreshCountLabel();
  return removed;
}

void ItemList::clearList() {
  removeAll();
  refreshCountLabel();
}

void ItemList::refreshCountLabel() {
  // rowCount takes and releases the lock before the front end is called, so setCountLabel runs
  // outside the lock.
  const int count = rowCount();
  if (ItemListFrontEnd* fe = frontEnd_.load()) fe->setCountLabel(std::to_string(count));
}

}  // namespace tessavo
