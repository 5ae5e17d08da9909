#pragma once
// The list view's model: a window onto the core ItemList, holding none of its rows. The only state
// of its own is how many rows the view has been told about, so that row insertions and removals
// reach the view in the order the GUI thread learns of them. Cells are read from the list when the
// view paints them, so 100 000 rows cost the model nothing but that count.
#include <QAbstractTableModel>
#include <QItemSelection>
#include <mutex>
#include <vector>

#include "itemlist/ItemList.h"

namespace tessavo {

class ItemListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit ItemListModel(ItemList& list, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // Any thread (the list's front end forwards its reports here). Returns true when the GUI thread
  // must be asked to apply() — the first report after the last apply().
  bool queueChange(const ItemListChange& change);
  // A removal in more separate ranges than this reaches the views as one reset.
  static constexpr int kMaxRemovedRanges = 16;
  // GUI thread: brings the model in step with the list, reporting what changed to the views.
  // Returns true when the selection or the collected marks may have changed.
  bool apply();
  // True when reports wait for apply().
  bool hasPending();

  // The selection of the list as view ranges (one range per run of adjacent rows).
  QItemSelection listSelection() const;

  ItemList& list() const { return list_; }

 private:
  ItemList& list_;
  int shownRows_ = 0;

  std::mutex pendingLock_;
  std::vector<ItemListChange> pending_;
  bool applyQueued_ = false;
};

}  // namespace tessavo
