#pragma once
// What the catalogue lists mark on their rows, read in one pass: the catalogue songs in the
// library (any subsong), the albums in the library (by album id, and by reference id for
// items without one) and the album names of the local copies. Lists hold one snapshot and
// read it for every row instead of asking the database per row. Plain function over a
// connection, run on the database's worker.

#include "persistence/sqlite_db.h"

#include <QSet>
#include <QString>

namespace localdb {

struct LibraryMarkerSets {
  QSet<QString> trackRefs;      // reference ids without their "?subsong=" part
  QSet<QString> albumIds;       // album items with an album id
  QSet<QString> albumRefs;      // every album item's reference id
  QSet<QString> albumRefsNoId;  // reference ids of album items without an album id
  QSet<QString> localAlbums;    // album names of the tracks that have a local copy

  friend bool operator==(const LibraryMarkerSets&, const LibraryMarkerSets&) = default;
};

LibraryMarkerSets libraryMarkerSets(sqlite3* db);

}  // namespace localdb
