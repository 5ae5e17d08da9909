#include "ui/ItemListModel.h"

#include <algorithm>

namespace tessavo {
namespace {

const char* const kHeaders[kItemColumnCount] = {"名称", "价格", "宝贝地址", "ID"};

}  // namespace

ItemListModel::ItemListModel(ItemList& list, QObject* parent)
    : QAbstractTableModel(parent), list_(list), shownRows_(list.rowCount()) {}

int ItemListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : shownRows_;
}

int ItemListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kItemColumnCount;
}

QVariant ItemListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) return {};
  // A row the view still shows but the list just lost reads as empty until apply() runs.
  return QString::fromStdString(list_.field(index.row(), index.column()));
}

QVariant ItemListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Horizontal) {
    if (section < 0 || section >= kItemColumnCount) return {};
    return QString::fromUtf8(kHeaders[section]);
  }
  return section + 1;
}

bool ItemListModel::queueChange(const ItemListChange& change) {
  std::lock_guard lock(pendingLock_);
  // Appends carry nothing apply() needs beyond the list's own count; keep the queue short when
  // readers add page after page.
  if (change.kind != ItemListChange::kAppended || pending_.empty() ||
      pending_.back().kind != ItemListChange::kAppended) {
    pending_.push_back(change);
  }
  if (applyQueued_) return false;
  applyQueued_ = true;
  return true;
}

namespace {

// The runs of adjacent indices in an ascending list.
int runCount(const std::vector<int>& rows) {
  int runs = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i == 0 || rows[i] != rows[i - 1] + 1) ++runs;
  }
  return runs;
}

}  // namespace

bool ItemListModel::apply() {
  std::vector<ItemListChange> changes;
  {
    std::lock_guard lock(pendingLock_);
    changes.swap(pending_);
    applyQueued_ = false;
  }
  bool selection = false;
  // Each reported range makes the view, its header and the selection walk their rows again; past
  // a few ranges (the end of a run drops every collected row, scattered between the failed ones)
  // one reset is cheaper, and it covers every other change of the batch.
  bool reset = false;
  for (const ItemListChange& change : changes) {
    if (change.kind == ItemListChange::kReset ||
        (change.kind == ItemListChange::kRemoved && runCount(change.rows) > kMaxRemovedRanges)) {
      reset = true;
    }
    if (change.kind != ItemListChange::kAppended) selection = true;
  }
  if (reset) {
    beginResetModel();
    shownRows_ = list_.rowCount();
    endResetModel();
    return true;
  }
  for (const ItemListChange& change : changes) {
    if (change.kind != ItemListChange::kRemoved) continue;
    // Indices are those before the removal, ascending: remove runs from the bottom up so the
    // indices above stay valid. Rows the view never saw need no report.
    const std::vector<int>& rows = change.rows;
    int end = static_cast<int>(rows.size());
    while (end > 0) {
      int begin = end - 1;
      while (begin > 0 && rows[begin - 1] == rows[begin] - 1) --begin;
      const int first = rows[begin];
      const int last = std::min(rows[end - 1], shownRows_ - 1);
      if (first <= last) {
        beginRemoveRows({}, first, last);
        shownRows_ -= last - first + 1;
        endRemoveRows();
      }
      end = begin;
    }
  }
  // Rows are only ever appended at the end, so whatever the list holds beyond what the view knows
  // is new at the bottom; the reverse means a removal whose report is still on its way.
  const int now = list_.rowCount();
  if (now > shownRows_) {
    beginInsertRows({}, shownRows_, now - 1);
    shownRows_ = now;
    endInsertRows();
  } else if (now < shownRows_) {
    beginRemoveRows({}, now, shownRows_ - 1);
    shownRows_ = now;
    endRemoveRows();
  }
  return selection;
}

bool ItemListModel::hasPending() {
  std::lock_guard lock(pendingLock_);
  return !pending_.empty();
}

QItemSelection ItemListModel::listSelection() const {
  QItemSelection selection;
  const std::vector<int> rows = list_.selectedRows();
  size_t i = 0;
  while (i < rows.size()) {
    size_t j = i;
    while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1) ++j;
    if (rows[i] < shownRows_) {
      const int last = std::min(rows[j], shownRows_ - 1);
      selection.select(index(rows[i], 0), index(last, kItemColumnCount - 1));
    }
    i = j + 1;
  }
  return selection;
}

}  // namespace tessavo
