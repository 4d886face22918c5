#pragma once
// Queries and writes of the tracks table, as plain functions over a connection (run by
// LocalDb's worker, or directly by tests and batch writers inside a transaction).

#include "persistence/sqlite_db.h"
#include "persistence/track_record.h"

#include <QHash>
#include <QList>
#include <functional>

namespace localdb {

struct UpsertTrack {
  QString filePath;
  std::optional<QString> title, artist, metaAlbum, formatExt;
  QString entryPath;
  qint64 subsongIdx = 0;
  std::optional<double> durationS;
  std::optional<qint64> subsongCount;
  QString source = QStringLiteral("local");
  std::optional<QString> onlineId, albumId, artworkUrl, collectionSlug, platformName;
  std::optional<qint64> year, position;
  std::optional<QString> localRelPath, localOrigin;
};

QString newRowId();  // 32 lower-case hex characters from 16 random bytes

// Inserts or refreshes the row of (file, entry, subsong) by the column rules that keep
// what a richer path wrote; returns the row id.
QString upsertTrack(sqlite3* db, const UpsertTrack& t);

std::optional<TrackRecord> getTrackById(sqlite3* db, const QString& id);
using FileExists = std::function<bool(const QString&)>;
std::optional<TrackRecord> getTrackByOnlineId(sqlite3* db, const QString& onlineId,
                                              const FileExists& exists = {});
// getTrackByOnlineId, and when that finds no file on disk, the file named fileName stored
// under another id of the same song: the bare id or one of its subsongs ("<id>#<n>"). A
// multi-song file is one file for all its subsongs, whichever list played them; an archive's
// members have names of their own and are never taken for each other.
std::optional<TrackRecord> trackOfSongFile(sqlite3* db, const QString& songId,
                                           const QString& fileName, const FileExists& exists = {});
std::optional<TrackRecord> trackByOnlineIdAndSubsong(sqlite3* db, const QString& onlineId,
                                                     qint64 subsong);
QList<TrackRecord> getTracksForFile(sqlite3* db, const QString& filePath);
QHash<QString, QList<TrackRecord>> getTracksForFiles(sqlite3* db, const QStringList& paths);
QList<TrackRecord> getTracksForAlbum(sqlite3* db, const QString& albumName,
                                     const std::optional<QString>& albumId,
                                     const std::optional<QString>& nearFilePath = std::nullopt);
QList<TrackRecord> tracksForAlbum(sqlite3* db, const QString& albumName,
                                  const std::optional<QString>& albumId);
// True when something was written (the caller notifies).
bool backfillTrackIdentity(sqlite3* db, const QString& filePath,
                           const std::optional<QString>& albumId,
                           const std::optional<QString>& artist,
                           const std::optional<QString>& artworkUrl);
void setTrackArtwork(sqlite3* db, const QString& artworkUrl, const QString& entryPath,
                     const QString& filePath, qint64 subsongIdx);
void setTrackExtKey(sqlite3* db, const QString& id, const QString& extKey);
void setTrackOrigin(sqlite3* db, const QString& id, const std::optional<QString>& collection,
                    const std::optional<QString>& platform, const std::optional<qint64>& year);
void setTrackPlayStats(sqlite3* db, qint64 lastPlayedAt, qint64 playCount, const QString& id);
void setFavorite(sqlite3* db, const QString& trackId, bool favourite);
std::optional<bool> trackIsFavourite(sqlite3* db, const QString& trackId);

}  // namespace localdb
