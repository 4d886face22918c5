#pragma once
// PagedListModel: a list model whose rows arrive a page at a time. Its owner keeps the rows
// and the paging state (total, whether it is a lower bound, whether more pages exist,
// whether one is loading) and is asked for the next page when requestMore() fires
// moreWanted(); a footer row (FooterRole) follows the rows while more pages exist.
// PagedRows<T> keeps typed rows, read by delegates through at(). Neither guards against the
// owner's own repeated requests beyond "more exist and none loads". A row's accessible text
// (what a screen reader reads) is what the list's owner says its delegate shows. No widget in
// it; GUI thread (PagedListView shows it).

#include <QAbstractListModel>
#include <QList>
#include <functional>

class PagedListModel : public QAbstractListModel {
  Q_OBJECT
public:
  enum Role { FooterRole = Qt::UserRole + 900 };
  struct Paging {
    qint64 total = -1;  // negative: unknown
    bool totalIsLowerBound = false;
    bool hasMore = false;
    bool loadingMore = false;
    friend bool operator==(const Paging&, const Paging&) = default;
  };

  explicit PagedListModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  virtual int itemCount() const = 0;
  bool isFooter(const QModelIndex& index) const { return index.row() >= itemCount(); }
  const Paging& paging() const { return paging_; }
  void setPaging(const Paging& p);
  // Fires moreWanted when more pages exist and none is loading.
  void requestMore();
  // The text read for an item row (Qt::AccessibleTextRole).
  void setItemText(std::function<QString(int row)> text) { itemText_ = std::move(text); }

signals:
  void pagingChanged();
  void moreWanted();

protected:
  virtual QVariant itemData(int row, int role) const = 0;

private:
  Paging paging_;
  std::function<QString(int)> itemText_;
};

template <typename T>
class PagedRows : public PagedListModel {
public:
  using PagedListModel::PagedListModel;

  const QList<T>& rows() const { return rows_; }
  const T& at(int i) const { return rows_.at(i); }
  int itemCount() const override { return int(rows_.size()); }

  void replaceRows(QList<T> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
  }
  void appendRows(const QList<T>& more) {
    if (more.isEmpty()) return;
    beginInsertRows({}, int(rows_.size()), int(rows_.size() + more.size() - 1));
    rows_.append(more);
    endInsertRows();
  }
  // The rows changed in place (a marker, a label): views repaint them.
  void touchAll() {
    if (!rows_.isEmpty()) emit dataChanged(index(0), index(int(rows_.size()) - 1));
  }

protected:
  // Delegates read rows through at(); the model carries no per-role data.
  QVariant itemData(int, int) const override { return {}; }

  QList<T> rows_;
};
