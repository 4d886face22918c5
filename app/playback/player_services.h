#pragma once
// The few services the player core reaches beyond the engine, each a narrow interface so
// that tests can script it: the library database (LocalDbLibraryStore answers it), the
// catalogue's downloads, the account's outbox of plays and library changes, the host's
// track notification, and the artwork store with its placeholder pictures. A missing service
// (nullptr) means "not available": the step that needs it is skipped. Not owned by the core; every
// call on the UI thread.

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <exception>
#include <optional>

#include "persistence/play_history.h"
#include "persistence/track_record.h"

class LocalDb;

class LibraryStore {
public:
  virtual ~LibraryStore() = default;

  // ---- plays ----
  virtual QCoro::Task<QString> upsertTrack(Track track) = 0;  // answers the row id
  virtual QCoro::Task<qint64> recordPlay(QString trackId, QString backend) = 0;  // event id
  virtual void setPlayEventDuration(qint64 eventId, qint64 listenedMs) = 0;
  virtual void markPlayEventOffAccount(qint64 eventId) = 0;
  virtual void markPlayEventPushed(qint64 eventId) = 0;
  virtual void setTrackOrigin(QString trackId, QString slug, QString platform,
                              std::optional<int> year) = 0;
  virtual void pruneMissingDuplicates(QString onlineId, int subsongIdx, QString path) = 0;
  virtual void upsertRecentAlbum(Track track) = 0;
  virtual QString relPathOf(QString path) = 0;
  virtual QCoro::Task<QList<RecentEntry>> recentEntries() = 0;

  // ---- favourites: the track row's flag and the library item's (none: no row or item) ----
  virtual QCoro::Task<std::optional<bool>> trackIsFavourite(QString trackId) = 0;
  virtual QCoro::Task<std::optional<bool>> libraryItemFavourite(QString refId) = 0;
  virtual QCoro::Task<void> setFavorite(QString trackId, bool favourite) = 0;
  virtual QCoro::Task<void> addFavouriteToLibrary(QString refId, Track track) = 0;
  virtual QCoro::Task<void> setLibraryTrackFavorite(QString refId, bool favourite) = 0;
  // The reference a library id was moved to by an import (the id itself when none).
  virtual QString libraryRefRewrite(QString refId) = 0;

  // ---- the queue's lookups ----
  // The library's track ids of a catalogue row and of a local record (persist map),
  // creating rows where there are none.
  virtual QCoro::Task<QStringList> trackIdsForRow(QJsonObject row) = 0;
  virtual QCoro::Task<QStringList> trackIdsForRecord(QString trackId, QVariantMap record) = 0;
  // The current library record (persist-map form) of a track id, for the saved queue.
  virtual QCoro::Task<std::optional<QVariantMap>> trackById(QString trackId) = 0;
  // The library record of a catalogue song whose file exists.
  virtual QCoro::Task<std::optional<QVariantMap>> trackByOnlineId(QString songId) = 0;
  // Gives a track row without artwork the picture found beside its file.
  virtual void setTrackArtwork(QString artworkUrl, QString entryPath, QString filePath,
                               int subsongIdx) = 0;
};

class CatalogueDownloads {
public:
  virtual ~CatalogueDownloads() = default;
  // Local path of a catalogue row's file, downloading it when needed; throws on failure.
  virtual QCoro::Task<QString> downloadToLibrary(QJsonObject row) = 0;
  virtual QString artworkDirForRow(QJsonObject row) = 0;
  // Where a row's file lies in the online library, and its album's RSN set (album-grain
  // collections); empty when not known.
  virtual QString localPathForRow(QJsonObject) { return {}; }
  virtual QString rsnPathForRow(QJsonObject) { return {}; }
  virtual int archiveSubsongIndex(int subsongIdx, QString path, QString songId) = 0;
  virtual bool collectionIsAlbumGrain(QString collectionLower) = 0;
  // The catalogue's rows for each subsong of a container, from its server track list
  // (empty when the row has none).
  virtual QList<QJsonObject> subsongRowsFromServer(QJsonObject row) = 0;
  // How a failed download ended (exceptions of the catalogue client).
  enum class Failure { Cancelled, Unsupported, Gone, MemberMissing, Other };
  virtual Failure classifyFailure(std::exception_ptr failure) = 0;
};

// A local file's play, queued for the account's history.
struct PlayReport {
  Track track;  // durationS: the length shown while it played
  QString backendName;
  qint64 listenedMs = 0;
  std::optional<qint64> playEventId;
  QString relPath;
  std::optional<QString> trackId;
};

// A local file's favourite gesture, queued for the account's external library.
struct LocalFavouriteChange {
  Track track;  // durationS: the length shown
  QString relPath;
  bool favourite = false;
};

class AccountOutbox {
public:
  virtual ~AccountOutbox() = default;
  // A catalogue song's play; true once the service took it.
  virtual QCoro::Task<bool> logPlay(QString backend, qint64 listenedMs, QString songId) = 0;
  virtual QCoro::Task<void> recordExtPlay(PlayReport play) = 0;
  virtual QCoro::Task<void> recordLibraryChange(QString catalogueId, QString type, bool favourite,
                                                int subsongIdx) = 0;
  virtual QCoro::Task<void> recordLocalLibraryChange(LocalFavouriteChange change) = 0;
};

class PlayerHost {
public:
  virtual ~PlayerHost() = default;
  // The track notification ("quaven/notify" "track" with title, artist and artwork).
  virtual void notifyTrack(QVariantMap args) = 0;
  // Artwork file for the track notification.
  virtual QCoro::Task<QString> notificationArt() = 0;
};

// The artwork store as the player core and the media session reach it (it lives above
// them). Answers are files that exist, or none; the store swallows its own failures.
class PlayerArtwork {
public:
  virtual ~PlayerArtwork() = default;
  // The local copy of a remote picture known now (a stat, no wait).
  virtual std::optional<QString> cachedPathFor(QString url) = 0;
  // Fetches a remote picture at once (revalidating a copy on disk) into the place the
  // track's album or file gives it, waiting at most timeoutMs for a download.
  virtual QCoro::Task<std::optional<QString>> fetch(QString url, QString album, QString albumDir,
                                                    QString localFilePath, int timeoutMs) = 0;
  // A local music file's sidecar or folder picture.
  virtual QCoro::Task<std::optional<QString>> findLocal(QString musicFile) = 0;
  // The picture stored earlier from a local music file's tags.
  virtual QCoro::Task<std::optional<QString>> findEmbedded(QString musicFile) = 0;
  // Stores the picture of a file's tags (bytes and MIME type as the engine gives them).
  virtual QCoro::Task<std::optional<QString>> storeEmbedded(QString musicFile, QByteArray bytes,
                                                            QString mime) = 0;

  // ---- platform placeholder pictures; any thread ----
  // The placeholder asset of a track: by platform name, back-end with the path's
  // extension, then the path (a file name, path or title).
  virtual QString placeholderAssetFor(QString backend, QString path, QString platformName) = 0;
  // Writes the pictures missing in folder; answers asset -> file for those there, and the
  // failure that stopped the writing (empty when none).
  virtual QHash<QString, QString> writePlaceholderFiles(QString folder, QString* error) = 0;
};

// What the player core is given of them (any may be absent).
struct PlayerServices {
  LibraryStore* library = nullptr;
  CatalogueDownloads* catalogue = nullptr;
  AccountOutbox* account = nullptr;
  PlayerHost* host = nullptr;
  PlayerArtwork* artwork = nullptr;
};
