/*
 * Fits the owner's rows and paging state into Qt's row protocol: data() answers for the footer
 * itself and hands every other row to the accessible-text callback or itemData().
 */
#include "ui/paged_list_model.h"

int PagedListModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return itemCount() + (paging_.hasMore ? 1 : 0);
}

QVariant PagedListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  if (isFooter(index)) return role == FooterRole ? QVariant(true) : QVariant();
  if (role == FooterRole) return false;
  if (role == Qt::AccessibleTextRole && itemText_) return itemText_(index.row());
  return itemData(index.row(), role);
}

void PagedListModel::setPaging(const Paging& p) {
  if (p == paging_) return;
  const bool hadFooter = paging_.hasMore;
  // rowCount() reads paging_, so a footer that comes or goes needs the assignment inside the
  // begin/end pair: with 40 items, row 40 is the one announced.
  if (hadFooter && !p.hasMore) {
    beginRemoveRows({}, itemCount(), itemCount());
    paging_ = p;
    endRemoveRows();
  } else if (!hadFooter && p.hasMore) {
    beginInsertRows({}, itemCount(), itemCount());
    paging_ = p;
    endInsertRows();
  } else {
    paging_ = p;
  }
  emit pagingChanged();
}

void PagedListModel::requestMore() {
  if (paging_.hasMore && !paging_.loadingMore) emit moreWanted();
}
