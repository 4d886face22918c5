#pragma once
// The orders of library lists, and a first page of a list read in its order: shown while the
// whole list is read and sorted.

#include "persistence/library_items.h"

// By name, artist, album or the date added.
enum class LibrarySort { name, artist, album, added };

namespace localdb {
// The first `limit` items of one type in a list's order, keys lower-cased by SQL, ties on the
// name. Close to the order the lists fold their keys in, equal for plain ASCII names.
QList<LibraryItem> getLibraryItemsPage(sqlite3* db, const QString& type, LibrarySort sort,
                                       bool ascending, int limit);
}  // namespace localdb
