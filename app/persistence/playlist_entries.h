#pragma once
// Entries of local playlists: each keeps a snapshot of its track's identity so it can be
// bound again after the track row or its file went away. PlaylistEntry records, the
// resolution of a snapshot to a track, and the append / remove / reorder / bind
// operations, as plain functions over a connection (LocalDb's worker, or tests).
//
// Paths that come from the account (file_path, rel_path) are only joined to our roots
// after rejecting "..", absolute forms and anything resolving outside them, and a file
// is adopted only when it lies inside the application's folders.

#include "persistence/local_files.h"
#include "persistence/sqlite_db.h"
#include "persistence/track_record.h"

#include <optional>

struct PlaylistEntry {
  qint64 id = 0;
  std::optional<TrackRecord> track;
  std::optional<QString> songId;
  std::optional<QString> albumId;
  std::optional<QString> filePath;
  std::optional<QString> relPath;
  QString entryPath;
  qint64 subsongIdx = 0;
  std::optional<QString> title, artist, album, formatExt;
  std::optional<double> durationS;

  static PlaylistEntry fromRow(const QVariantMap& row, const std::optional<TrackRecord>& track);
  QString displayTitle() const;
  bool isRestorable() const { return !track && songId && !songId->isEmpty(); }
  PlaylistEntry withTrack(const TrackRecord& t) const;
};

namespace localdb {

bool isArchivePath(const QString& path);

// What resolution needs from outside: the roots and a disk check (a throwing check
// counts as a missing file).
struct ResolveEnv {
  AppRoots roots;
  ExistsFn exists = regularFileExists;
};

// Snapshot keys: song_id, file_path, rel_path, file_name, entry_path, subsong_idx, title,
// artist, album, album_id, duration_s, format_ext.
std::optional<TrackRecord> resolvePlaylistEntry(sqlite3* db, const QVariantMap& snapshot,
                                                const ResolveEnv& env);

QList<PlaylistEntry> getPlaylistEntryRefs(sqlite3* db, const QString& playlistId,
                                          const ResolveEnv& env);
// The first `limit` entries in the playlist's order, resolved as the whole list resolves them,
// and how many entries the playlist holds.
struct PlaylistEntriesPage {
  QList<PlaylistEntry> entries;
  qint64 total = 0;
};
PlaylistEntriesPage getPlaylistEntriesPage(sqlite3* db, const QString& playlistId,
                                           const ResolveEnv& env, int limit);
void appendPlaylistEntries(sqlite3* db, const QString& playlistId,
                           const QList<PlaylistEntry>& entries);
void addTracksToPlaylists(sqlite3* db, const AppRoots& roots, const QStringList& playlistIds,
                          const QStringList& trackIds, bool skipExisting);
qint64 countTracksAlreadyInPlaylists(sqlite3* db, const QStringList& playlistIds,
                                     const QStringList& trackIds);
void removePlaylistEntries(sqlite3* db, const QString& playlistId, const QList<qint64>& entryIds);
void clearPlaylistEntries(sqlite3* db, const QString& playlistId);
void setPlaylistEntryOrder(sqlite3* db, const QString& playlistId, const QList<qint64>& entryIds);
void bindPlaylistEntry(sqlite3* db, const AppRoots& roots, qint64 entryId,
                       const TrackRecord& track);

}  // namespace localdb
