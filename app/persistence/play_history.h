#pragma once
// Listening history: local play events and their push state, the account's mirrored
// history and track names, recent albums and the recents list. Plain functions over a
// connection; each returns what the caller needs to decide on a notification.

#include "persistence/sqlite_db.h"
#include "persistence/track_record.h"

#include <QSet>

struct RecentEntry {
  bool isAlbum = false;
  QString key;
  QString label;
  std::optional<QString> artist, albumName, albumId, onlineId;
  QString filePath;
  QString entryPath;
  qint64 subsongIdx = 0;
  std::optional<qint64> subsongCount;
  std::optional<QString> artworkUrl, platformName, formatExt;
  bool isFavorite = false;
  bool inLibrary = false;

  TrackRecord asTrackRecord() const;
  bool isLocal() const;
};

namespace localdb {

qint64 recordPlay(sqlite3* db, const QString& trackId, const QString& backend, qint64 nowSeconds);
void setPlayEventDuration(sqlite3* db, qint64 playId, qint64 playedMs);
// False when the same play (track, instant) was already there.
bool insertPlayEventRaw(sqlite3* db, qint64 playedAt, std::optional<qint64> playedMs,
                        const QString& trackId);
void markPlayEventsPushed(sqlite3* db, const QList<qint64>& ids);
void markPlayEventOffAccount(sqlite3* db, qint64 id);
int markLocalPlaysPushedBefore(sqlite3* db, qint64 instant);
int markShortPlaysOffAccount(sqlite3* db, qint64 instant);

struct AccountPlayEvent {
  QString kind, songId;
  qint64 subsongIdx = 0;
  QString extKey;
  qint64 playedAt = 0;
  std::optional<qint64> playedMs;
  std::optional<QString> backend;
  static AccountPlayEvent fromMap(const QVariantMap& m);
};
int upsertAccountPlayEvents(sqlite3* db, const QList<AccountPlayEvent>& events);
std::optional<qint64> accountPlayHistoryStart(sqlite3* db);
bool hasAccountPlayEvents(sqlite3* db);
void clearAccountPlayHistory(sqlite3* db);
void clearHistory(sqlite3* db);

struct AccountTrackMeta {
  std::optional<QString> title, album;
  QString songId;
  qint64 subsongIdx = 0;
  QString extKey;
  std::optional<QString> artist, albumId, artworkUrl, collection, platform, formatExt;
  std::optional<double> durationS;
};
void upsertAccountTrackMeta(sqlite3* db, const AccountTrackMeta& m);
QList<QPair<QString, qint64>> unnamedAccountSongs(sqlite3* db, int maxCount);
QSet<QString> catalogueTrackKeys(sqlite3* db);

struct RecentAlbumPlay {
  QString albumName, filePath;
  std::optional<QString> albumId, artist, artworkUrl, onlineId;
};
void upsertRecentAlbum(sqlite3* db, const RecentAlbumPlay& p, qint64 nowSeconds);
QList<RecentEntry> getRecentEntries(sqlite3* db);

}  // namespace localdb
