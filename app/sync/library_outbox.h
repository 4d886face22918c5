#pragma once
// Recording library changes for the account: a track added to or removed from the library
// becomes a row of the sync outbox (a newer change of the same item replaces the older one),
// which the synchroniser delivers later. A file outside the catalogue is named by its
// local-file key and carries a snapshot of itself. Plain functions over a connection, for
// the caller's transaction (an import's or a deletion's batch); the caller checks that an
// account token is stored.

#include <QString>
#include <optional>

#include "persistence/local_files.h"
#include "persistence/sqlite_db.h"

namespace libraryoutbox {

// "local:" and the SHA-256 of name|relative path|entry path|subsong[|whole], lower-cased.
QString localLibraryKey(const QString& fileName, qint64 subsong,
                        const std::optional<QString>& relPath, const QString& entryPath = {},
                        bool whole = false);

struct TrackTexts {
  std::optional<QString> title, artist, album, formatExt;
};

// The addition or removal of a library reference: a local file (its path, "?subsong=" and
// an index when it names one subsong) or a catalogue song.
void recordTrackMembership(sqlite3* db, const localdb::AppRoots& roots, const QString& refId,
                           bool added, const TrackTexts& texts = {});
// A track whose removal was undone, its library item already back: its membership under the
// key the account knew it by and, for a favourite, the favourite beside it.
void recordTrackRestored(sqlite3* db, const localdb::AppRoots& roots, const QString& refId,
                         const TrackTexts& texts, bool favourite);

}  // namespace libraryoutbox
