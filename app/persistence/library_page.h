#pragma once
// The orders of library lists, and a first page of a list read in its order: shown while the
// whole list is read and sorted.

#include "persistence/library_items.h"

#include <QHash>

// By name, artist, album or the date added.
enum class LibrarySort { name, artist, album, added };

namespace localdb {
// The first `limit` items of one type in a list's order, keys lower-cased by SQL, ties on the
// name. Close to the order the lists fold their keys in, equal for plain ASCII names.
QList<LibraryItem> getLibraryItemsPage(sqlite3* db, const QString& type, LibrarySort sort,
                                       bool ascending, int limit);

// The library root's first screenful: the `limit` newest items of every type, newest first,
// and how many items of each type the library holds (by type name).
struct LibraryRootPage {
  QList<LibraryItem> newest;
  QHash<QString, qint64> countByType;
};
LibraryRootPage getLibraryRootPage(sqlite3* db, int limit);
}  // namespace localdb
