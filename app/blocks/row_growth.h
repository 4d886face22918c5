#pragma once
// A list model whose rows are replaced whole: rows that only add to the end of what it holds
// (a first page, then the whole list) are appended, so a view keeps its place and its current
// row; anything else resets it.

#include <QAbstractListModel>
#include <QList>

class GrowingListModel : public QAbstractListModel {
public:
  using QAbstractListModel::QAbstractListModel;

protected:
  // `same(a, b)`: row a may stay in place as row b.
  template <typename Row, typename Same>
  void replaceRows(QList<Row>& rows, QList<Row> next, Same same) {
    const qsizetype had = rows.size();
    bool grows = had > 0 && next.size() > had;
    for (qsizetype i = 0; grows && i < had; ++i) grows = same(rows[i], next[i]);
    if (!grows) {
      beginResetModel();
      rows = std::move(next);
      endResetModel();
      return;
    }
    beginInsertRows({}, int(had), int(next.size()) - 1);
    rows = std::move(next);
    endInsertRows();
    emit dataChanged(index(0), index(int(had) - 1));
  }
};
