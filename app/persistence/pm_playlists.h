#pragma once
// projectM preset playlists: named, ordered lists of preset files, optionally mirroring
// a curated playlist of the catalogue, and the map from preset file to catalogue preset
// id. Plain functions over a connection (LocalDb's worker); LocalDb notifies.
//
// Preset paths compare exactly and case-sensitively, prefixes included.

#include "persistence/sqlite_db.h"

#include <QHash>
#include <optional>

struct PmPlaylist {
  QString id;
  QString name;
  std::optional<QString> serverId;
  qint64 itemCount = 0;
  static PmPlaylist fromRow(const QVariantMap& r);
  bool operator==(const PmPlaylist&) const = default;
};

struct PmPlaylistItem {
  qint64 id = 0;
  QString path;
  std::optional<QString> presetId;
  std::optional<QString> name;
  qint64 position = 0;
  static PmPlaylistItem fromRow(const QVariantMap& r);
  bool operator==(const PmPlaylistItem&) const = default;
};

namespace localdb {

struct PmPresetRef {
  QString path;
  std::optional<QString> presetId;
  std::optional<QString> name;
};

QList<PmPlaylist> pmPlaylists(sqlite3* db);
QList<PmPlaylistItem> pmPlaylistItems(sqlite3* db, const QString& playlistId);
QString createPmPlaylist(sqlite3* db, const QString& name, const std::optional<QString>& serverId,
                         qint64 now);
void renamePmPlaylist(sqlite3* db, const QString& id, const QString& name, qint64 now);
void deletePmPlaylist(sqlite3* db, const QString& id);
// False when the path was already in the playlist (nothing written).
bool addPmPlaylistItem(sqlite3* db, const QString& playlistId, const QString& name,
                       const QString& path, const std::optional<QString>& presetId, qint64 now);
void removePmPlaylistItem(sqlite3* db, const QString& playlistId, qint64 itemId, qint64 now);
// False when from is out of range (nothing written).
bool reorderPmPlaylistItem(sqlite3* db, const QString& playlistId, int from, int to, qint64 now);
void setPmPlaylistItems(sqlite3* db, const QString& playlistId, const QList<PmPresetRef>& items,
                        qint64 now);
std::optional<QString> pmPlaylistIdForServer(sqlite3* db, const QString& serverId);
QStringList pmPlaylistPathsUnder(sqlite3* db, const QString& prefix);
// False when old equals new (nothing written).
bool repathPmPreset(sqlite3* db, const QString& oldPath, const QString& newPath);
void cachePmPresetIds(sqlite3* db, const QHash<QString, QString>& ids);
void forgetPmPresetId(sqlite3* db, const QString& path);
std::optional<QString> pmPathForPresetId(sqlite3* db, const QString& presetId);
QHash<QString, QString> pmPresetIdsForPaths(sqlite3* db, const QStringList& paths);

}  // namespace localdb
