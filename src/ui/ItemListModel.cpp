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

bool ItemListModel::apply() {
  std::vector<ItemListChange> changes;
  {
    std::lock_guard lock(pendingLock_);
    changes.swap(pending_);
    applyQueued_ = false;
  }
  bool selection = false;
  for (const ItemListChange& change : changes) {
    switch (change.kind) {
      case ItemListChange::kAppended:
        break;  // the count below covers every append
      case ItemListChange::kSelection:
        selection = true;
        break;
      case ItemListChange::kReset:
        beginResetModel();
        shownRows_ = list_.rowCount();
        endResetModel();
        selection = true;
        break;
      case ItemListChange::kRemoved: {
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
        selection = true;
        break;
      }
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
