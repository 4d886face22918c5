#pragma once
// Outboxes of changes made while the account could not be reached: library and
// favourite gestures (sync_outbox), plays of out-of-catalogue tracks (ext_play_outbox)
// and catalogue plays the service did not take at once (song_play_outbox). Plain functions over a connection; the account synchroniser is the
// only reader and writer (through LocalDb's worker).
//
// Gestures coalesce per item and per kind: kind "library" rows carry membership changes
// (value), kind "favourite" rows carry favourite changes (favourite set). Keeping the two
// apart means an offline "add" followed by "favourite" delivers both. Rows that failed
// kMaxAttempts times are read after every other row, so they never block newer ones.

#include "persistence/sqlite_db.h"

#include <optional>

namespace localdb {

inline constexpr int kMaxOutboxAttempts = 8;

struct LibraryChange {
  QString itemId;    // '' for a local file
  QString itemType;  // "song", "album", "playlist"
  bool value = true;
  std::optional<QString> extKey{}, extRef{};
  std::optional<bool> favourite{};  // set: a favourite gesture
  qint64 subsongIdx = 0;
};
void queueLibraryChange(sqlite3* db, const LibraryChange& c);
// The newest pending row of that item (any kind), or none.
std::optional<Row> pendingChangeFor(sqlite3* db, const QString& itemType,
                                    const std::optional<QString>& itemId, qint64 subsong,
                                    const std::optional<QString>& extKey);
qint64 pendingSyncCount(sqlite3* db);
// Oldest first; rows that reached the attempt cap come last.
Rows pendingSyncChanges(sqlite3* db, int limit = 200);
void deleteSyncChange(sqlite3* db, qint64 id);
void bumpSyncAttempts(sqlite3* db, qint64 id);

// The key a file outside the catalogue is known by in the outboxes and on the account:
// "local:" + the SHA-256 (hex) of its lower-cased file name, relative path, entry path and
// subsong joined by "|", with "|whole" for the whole file.
QString localLibraryKey(const QString& fileName, qint64 subsongIdx,
                        const std::optional<QString>& relPath, const QString& entryPath = {},
                        bool whole = false);

void queueExtPlay(sqlite3* db, const QString& extKey, const std::optional<QString>& extRef,
                  qint64 durationMs, qint64 playedAtSecs, std::optional<qint64> playEventId,
                  const std::optional<QString>& backend);
Rows pendingExtPlays(sqlite3* db, int limit = 500);
void deleteExtPlays(sqlite3* db, const QList<qint64>& ids);
void bumpExtPlayAttempts(sqlite3* db, const QList<qint64>& ids);

void queueSongPlay(sqlite3* db, const QString& songId, qint64 durationMs, qint64 playedAtSecs,
                   std::optional<qint64> playEventId, const std::optional<QString>& backend);
Rows pendingSongPlays(sqlite3* db, int limit = 200);
void deleteSongPlay(sqlite3* db, qint64 id);
void bumpSongPlayAttempts(sqlite3* db, qint64 id);

}  // namespace localdb
