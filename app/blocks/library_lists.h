#pragma once
// What the albums, artists and tracks lists of the library differ in, the second lines of
// their rows and cards, the library screen's counts, and the model the lists show: the
// filtered and sorted items of one type with the set of those whose file is not here.
// No widget; the model is read on the GUI thread, the visible rows may be computed anywhere.

#include "blocks/library_sort.h"
#include "blocks/row_growth.h"

#include <QCoro/QCoroTask>
#include <QSet>

struct LibraryListKind {
  QString type;  // "album", "artist" or "track": the item type and the sort setting's kind
  LibrarySort defaultSort = LibrarySort::added;
  QList<LibrarySort> sorts;
  bool nameIsTitle = false;
  bool viewModes = false;  // list and both grids; else list only
  int gridWidth = 0, smallGridWidth = 0;
  bool tracksMissing = false;  // whether the list marks items whose file is not here

  static const LibraryListKind& albums();
  static const LibraryListKind& artists();
  static const LibraryListKind& tracks();
};

// The resolved title when it differs from the name, the artist, the album when it differs
// from the name; the non-empty ones joined by " · ".
QString trackSubtitle(const LibraryItem& item);
// A recent card's second line: the resolved title when it differs from the name, else the
// artist; none when neither.
std::optional<QString> librarySecondLine(const LibraryItem& item);

struct LibraryCounts {
  qint64 playlists = 0, artists = 0, albums = 0, tracks = 0;
  friend bool operator==(const LibraryCounts&, const LibraryCounts&) = default;
};
// userPlaylists: the user's own playlists; saved catalogue playlists are items.
LibraryCounts libraryCounts(const QList<LibraryItem>& items, qint64 userPlaylists);

// The rows a list shows: the filter, then the sort.
QList<LibraryItem> visibleLibraryItems(const QList<LibraryItem>& items, const QString& query,
                                       LibrarySort sort, bool ascending);

class LibraryItemsModel : public GrowingListModel {
  Q_OBJECT
public:
  enum Role { MissingRole = Qt::UserRole + 1, RefIdRole };
  using GrowingListModel::GrowingListModel;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  void setRows(QList<LibraryItem> rows);
  void setMissing(QSet<QString> missing);
  const QList<LibraryItem>& rows() const { return rows_; }
  const LibraryItem& at(int row) const { return rows_.at(row); }
  bool isMissing(int row) const { return missing_.contains(rows_.at(row).refId); }
  const QSet<QString>& missing() const { return missing_; }

private:
  QList<LibraryItem> rows_;
  QSet<QString> missing_;
};

class LocalDb;
// The ref ids of the local items of this list whose file (every file, for an album) is not
// on this computer. The disk is checked off the UI thread, through the shared presence cache.
QCoro::Task<QSet<QString>> missingLocalLibraryRefs(LocalDb* db, QList<LibraryItem> items);
