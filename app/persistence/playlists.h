#pragma once
// Local playlists and the folder tree that holds them and the saved catalogue
// playlists: UserPlaylist / PlaylistFolder records and plain functions over a
// connection (LocalDb's worker, or tests). Writers return nothing; LocalDb notifies.

#include "persistence/sqlite_db.h"

#include <QDateTime>
#include <optional>

struct UserPlaylist {
  QString id;
  QString name;
  std::optional<QString> description;
  std::optional<QString> folderId;
  qint64 trackCount = 0;
  QDateTime updatedAt;
  std::optional<QString> serverId;
  std::optional<QDateTime> syncedAt;
  // The service's version of the playlist, kept to its microsecond: a conditional write sent
  // back with a rounded version would always conflict.
  std::optional<qint64> serverVersionUs;
  qint64 pushedAt = 0;
  std::optional<QString> dirtyKind;
  qint64 pushedCount = 0;
  qint64 folderChangedAt = 0;

  static UserPlaylist fromRow(const QVariantMap& row);
  bool isSynced() const { return serverId && !serverId->isEmpty(); }
};

struct PlaylistFolder {
  QString id;
  QString name;
  std::optional<QString> parentId;
  static PlaylistFolder fromRow(const QVariantMap& row);
};

namespace localdb {

QString createPlaylist(sqlite3* db, const QString& name,
                       const std::optional<QString>& folderId = std::nullopt);
void renamePlaylist(sqlite3* db, const QString& id, const QString& name);
void deletePlaylist(sqlite3* db, const QString& id);
std::optional<UserPlaylist> playlistById(sqlite3* db, const QString& id);
std::optional<UserPlaylist> playlistByServerId(sqlite3* db, const QString& serverId);
QList<UserPlaylist> getPlaylists(sqlite3* db);

struct PlaylistFilter {
  std::optional<QString> folderId;
  QString orderBy = QStringLiteral("name");  // "recent", "created", anything else: name
  std::optional<QString> query;
  bool scoped = false;
};
QList<UserPlaylist> getPlaylistsFiltered(sqlite3* db, const PlaylistFilter& f = {});
// (artwork address or none, file path) of the first entry with a track.
std::optional<QPair<std::optional<QString>, QString>> getPlaylistArtworkSource(sqlite3* db,
                                                                               const QString& id);

// synced_at and server_version come from the service's version (microseconds since the
// epoch); both are cleared without a server id or a version.
void setPlaylistServerLink(sqlite3* db, const QString& id, const std::optional<QString>& serverId,
                           const std::optional<qint64>& serverUpdatedAtUs = std::nullopt);
// ISO-8601 UTC text with six fraction digits, and back (none when it does not parse).
QString isoTextOfUs(qint64 us);
std::optional<qint64> usOfIsoText(const QString& text);
void setPlaylistPushedState(sqlite3* db, const QString& id, qint64 pushedCount,
                            qint64 pushedAtSecs);
void movePlaylistToFolder(sqlite3* db, const QString& id, const std::optional<QString>& folderId,
                          std::optional<qint64> changedAt = std::nullopt);
void setLibraryItemFolder(sqlite3* db, const QString& refId, const std::optional<QString>& folderId,
                          std::optional<qint64> changedAt = std::nullopt);

QList<PlaylistFolder> getAllPlaylistFolders(sqlite3* db);
QList<PlaylistFolder> getPlaylistFolders(sqlite3* db, const std::optional<QString>& parentId);
QString createPlaylistFolder(sqlite3* db, const QString& name,
                             const std::optional<QString>& parentId);
void upsertPlaylistFolder(sqlite3* db, const QString& id, const QString& name,
                          const std::optional<QString>& parentId);
void renamePlaylistFolder(sqlite3* db, const QString& id, const QString& name);
// The folder and its sub-folders at any depth, breadth-first, each listed once (parent
// links from the account may form a cycle).
QStringList folderSubtree(sqlite3* db, const QString& folderId);
void deletePlaylistFolderRecursive(sqlite3* db, const QString& folderId);
// (sub-folders at any depth, local plus saved catalogue playlists in the sub-tree)
QPair<qint64, qint64> countFolderContents(sqlite3* db, const QString& folderId);

}  // namespace localdb
