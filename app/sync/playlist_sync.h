#pragma once
// PlaylistSync: the user's playlists kept in step with their copies on the account. push
// sends one playlist (creates its copy, appends the new tail, or updates and reorders it),
// with the version it last saw, and settles a conflict with one forced retry; pull brings
// the account's playlists here; syncLibraryPlaylists mirrors the saved catalogue playlists;
// syncOrganisation merges the folder tree kept in the account's "playlist_folders" value.
// Static operations; what they remember lives in the library database and the settings.
//
// Beyond the account's answer: a lost create or append is recognised only when the
// account's copy holds the same entries (keys in order), never by name and count alone, by
// the next push or by a pull, which links the copy rather than making a second one here; a
// pull never replaces a playlist with edits not pushed yet; a reconciling pull reads the
// whole list and deletes nothing on a cut-short answer, nor on an empty one unless the
// account confirms it holds no playlist of its own; what a pull changed itself (a rename)
// is not taken for a local edit. UI thread.

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QPair>
#include <optional>

#include "catalogue/account_records.h"
#include "catalogue/playlist_records.h"
#include "persistence/playlist_entries.h"
#include "persistence/playlists.h"

class LocalDb;
struct SyncContext;

class PlaylistSync {
public:
  static constexpr int kListLimit = 500;

  // The server id, or none without an account token. Errors propagate.
  static QCoro::Task<std::optional<QString>> push(LocalDb* db, UserPlaylist playlist,
                                                  bool force = false);
  // (pushed, not pushed); the error of one push is logged and the others go on.
  static QCoro::Task<QPair<int, int>> pushAll(LocalDb* db);
  static QCoro::Task<void> pushIfLinked(LocalDb* db, QString playlistId);
  static QCoro::Task<void> unlink(LocalDb* db, UserPlaylist playlist);
  // (created, updated). With a run's context, its account epoch is checked before the
  // cursor is written and before a playlist is deleted.
  static QCoro::Task<QPair<int, int>> pull(LocalDb* db, bool reconcile = false,
                                           std::optional<QDateTime> since = std::nullopt,
                                           const SyncContext* run = nullptr);
  static QCoro::Task<int> syncLibraryPlaylists(LocalDb* db);
  static QCoro::Task<void> syncOrganisation(LocalDb* db, QMap<QString, UserStateEntry> state);

  // Helpers, public for tests.
  // "S:<catalogue id>:<subsong>", else "F:<file name>:<subsong>".
  static QString entryKey(const std::optional<QString>& songId, const QString& path,
                          qint64 subsong);
  static QString entryKeyOf(const PlaylistEntry& e);
  static QString entryKeyOf(const SearchResult& track);
  static std::optional<PlaylistItemPayload> payloadOf(const PlaylistEntry& e);
  static bool sameJson(const QJsonValue& a, const QJsonValue& b);
  static QJsonObject mergeOrganisation(const QJsonValue& remote, const QJsonValue& local);
};
