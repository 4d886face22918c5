#pragma once
// PlayerServices: the slots through which the player core reaches the library database,
// the catalogue client, the account synchroniser and the host channels, so that the core
// can be driven without any of them (it uses only the library's record types). The
// start-up code fills them once (the library's through bindLibraryServices); an empty slot
// means "not available" and the step that needs it is skipped. All slots are called on
// the UI thread.

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QVariantMap>
#include <QList>
#include <QStringList>
#include <exception>
#include <functional>
#include <optional>

#include "persistence/play_history.h"

// What the library keeps of a loaded track (the `tracks` row).
struct TrackUpsert {
  QString path;
  QString title;
  QString artist;
  QString album;
  QString albumId;  // only when the album name is not empty
  QString formatExt;
  QString entryPath;
  int subsongIdx = 0;
  std::optional<double> durationS;
  std::optional<int> subsongCount;
  QString source;  // "online" or "local"
  QString onlineId;
  QString collectionSlug;
  QString platformName;
  std::optional<int> year;
  QString artworkUrl;
};

struct RecentAlbum {
  QString album;
  QString path;
  QString albumId;
  QString artist;
  QString artworkUrl;
  QString onlineId;
};

// A local file's play, queued for the account's history.
struct ExtPlay {
  QString album;
  QString artist;
  QString backendName;
  qint64 listenedMs = 0;
  std::optional<double> durationS;
  QString entryPath;
  QString fileName;
  QString formatExt;
  std::optional<qint64> playEventId;
  QString relPath;
  int subsongIdx = 0;
  QString title;
  std::optional<QString> trackId;
};

// What the library keeps of a track the user marks as a favourite (a library item).
struct FavouriteItem {
  QString refId;
  QString title;
  QString artist;
  QString album;
  QString albumId;
  QString artworkUrl;
  QString formatExt;
};

// A local file's favourite gesture, queued for the account's external library.
struct LocalLibraryChange {
  QString album;
  QString artist;
  QString fileName;
  QString formatExt;
  QString relPath;
  int subsongIdx = 0;
  QString title;
  bool favourite = false;
  QString entryPath;
  std::optional<double> durationS;
};

struct PlayerServices {
  // ---- library database ----
  std::function<QCoro::Task<QString>(TrackUpsert)> upsertTrack;  // answers the row id
  std::function<QCoro::Task<qint64>(QString trackId, QString backend)> recordPlay;  // event id
  std::function<void(qint64 eventId, qint64 listenedMs)> setPlayEventDuration;
  std::function<void(qint64 eventId)> markPlayEventOffAccount;
  std::function<void(qint64 eventId)> markPlayEventPushed;
  std::function<void(QString trackId, QString slug, QString platform, std::optional<int> year)>
      setTrackOrigin;
  std::function<void(QString onlineId, int subsongIdx, QString path)> pruneMissingDuplicates;
  std::function<void(RecentAlbum)> upsertRecentAlbum;
  std::function<QString(QString path)> relPathOf;
  std::function<QCoro::Task<QList<RecentEntry>>()> recentEntries;
  // Favourites: the track row's flag and the library item's (none: no such row or item).
  std::function<QCoro::Task<std::optional<bool>>(QString trackId)> trackIsFavourite;
  std::function<QCoro::Task<std::optional<bool>>(QString refId)> libraryItemFavourite;
  std::function<QCoro::Task<void>(QString trackId, bool favourite)> setFavorite;
  std::function<QCoro::Task<void>(FavouriteItem)> addFavouriteToLibrary;
  std::function<QCoro::Task<void>(QString refId, bool favourite)> setLibraryTrackFavorite;
  // The reference a library id was moved to by an import (the id itself when none).
  std::function<QString(QString refId)> libraryRefRewrite;
  // The library's track ids of a catalogue row and of a local record (persist map),
  // creating rows where there are none.
  std::function<QCoro::Task<QStringList>(QJsonObject row)> trackIdsForRow;
  std::function<QCoro::Task<QStringList>(QString trackId, QVariantMap record)> trackIdsForRecord;
  // The current library record (persist-map form) of a track id, for the saved queue.
  std::function<QCoro::Task<std::optional<QVariantMap>>(QString trackId)> trackById;
  // The library record of a catalogue song whose file exists.
  std::function<QCoro::Task<std::optional<QVariantMap>>(QString songId)> trackByOnlineId;

  // ---- catalogue client ----
  std::function<QCoro::Task<bool>(QString backend, qint64 listenedMs, QString songId)> logPlay;
  // Local path of a catalogue row's file, downloading it when needed; throws on failure.
  std::function<QCoro::Task<QString>(QJsonObject row)> downloadToLibrary;
  std::function<QString(QJsonObject row)> artworkDirForRow;
  std::function<int(int subsongIdx, QString path, QString songId)> archiveSubsongIndex;
  std::function<bool(QString collectionLower)> collectionIsAlbumGrain;
  // The catalogue's rows for each subsong of a container, from its server track list
  // (empty when the row has none).
  std::function<QList<QJsonObject>(QJsonObject row)> subsongRowsFromServer;
  // How a failed download ended (exceptions of the catalogue client).
  enum class DownloadFailure { Cancelled, Unsupported, Gone, MemberMissing, Other };
  std::function<DownloadFailure(std::exception_ptr)> classifyDownloadFailure;

  // ---- account synchroniser ----
  std::function<QCoro::Task<void>(ExtPlay)> recordExtPlay;
  std::function<QCoro::Task<void>(QString catalogueId, QString type, bool favourite,
                                  int subsongIdx)>
      recordLibraryChange;
  std::function<QCoro::Task<void>(LocalLibraryChange)> recordLocalLibraryChange;

  // ---- host ----
  std::function<void(QString channel, QString method, QVariantMap args)> invokeHost;
  // Artwork file for the track notification (the media session's resolver).
  std::function<QCoro::Task<QString>()> notificationArt;
};
