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
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <exception>
#include <functional>
#include <optional>
#include <QPair>

#include "catalogue/search_result.h"
#include "persistence/play_history.h"
#include "persistence/track_record.h"

class LocalDb;
struct TrackLoad;

class LibraryStore {
public:
  virtual ~LibraryStore() = default;

  // ---- plays ----
  virtual QCoro::Task<QString> upsertTrack(Track track) = 0;  // answers the row id
  // The play's event id; playedAt: when it started (seconds since the epoch), the one
  // instant the account is told too, so that its history and this row are the same play.
  virtual QCoro::Task<qint64> recordPlay(QString trackId, QString backend, qint64 playedAt) = 0;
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
  // The library's track ids of a catalogue row and of a local record, creating rows where
  // there are none.
  virtual QCoro::Task<QStringList> trackIdsForRow(SearchResult row) = 0;
  virtual QCoro::Task<QStringList> trackIdsForRecord(TrackRecord record) = 0;
  // The current library record of a track id, for the saved queue.
  virtual QCoro::Task<std::optional<TrackRecord>> trackById(QString trackId) = 0;
  // The library record of a catalogue song whose file exists.
  virtual QCoro::Task<std::optional<TrackRecord>> trackByOnlineId(QString songId) = 0;
  // The library record of one subsong of a file.
  virtual QCoro::Task<std::optional<TrackRecord>> trackForFile(QString path, int subsong) = 0;
  // Gives a track row without artwork the picture found beside its file.
  virtual void setTrackArtwork(QString artworkUrl, QString entryPath, QString filePath,
                               int subsongIdx) = 0;
};

// How a failed download ended, with what its message and report need.
struct DownloadFailure {
  enum class Kind { Cancelled, Unsupported, Gone, MemberMissing, SourceTimeout, Other };
  Kind kind = Kind::Other;
  QString text;  // the failure's text form
  // Unsupported: the file and format; MemberMissing: the member and its archive.
  QString fileName, ext, detail, archive, songId;
  std::optional<qint64> subsong;
  // Gone: the HTTP status (404, 403 or 410) and the address asked for.
  int status = 0;
  QString url;
  QString host;  // SourceTimeout: the source that sent no answer
};

// The values a downloaded file is handed to the player with (the file-ready values).
using FileReady = std::function<void(const TrackLoad& load)>;

// The download road as the player core uses it: downloads, their failures and the
// catalogue's answers about a song. An operation the road does not offer answers "nothing"
// by default.
class CatalogueDownloads {
public:
  virtual ~CatalogueDownloads() = default;
  // Local path of a catalogue row's file, downloading it when needed; throws on failure.
  virtual QCoro::Task<QString> downloadToLibrary(SearchResult row) = 0;
  virtual DownloadFailure classifyFailure(std::exception_ptr failure) = 0;
  virtual QString artworkDirForRow(SearchResult row) = 0;
  // Where a row's file lies in the online library, and its album's RSN set (album-grain
  // collections); empty when not known.
  virtual QString localPathForRow(SearchResult) { return {}; }
  virtual QString rsnPathForRow(SearchResult) { return {}; }
  virtual bool collectionIsAlbumGrain(QString collectionLower) = 0;
  // The catalogue's rows for each subsong of a container, from its server track list
  // (empty when the row has none).
  virtual QList<SearchResult> subsongRowsFromServer(SearchResult row) = 0;
  virtual QCoro::Task<int> archiveSubsongIndex(int subsongIdx, QString path, QString songId) {
    Q_UNUSED(path);
    Q_UNUSED(songId);
    co_return subsongIdx;
  }

  // The download-and-play routine: the record's file handed to ready, or its failure shown
  // and reported. Returns after either.
  virtual QCoro::Task<void> downloadAndPlay(SearchResult row, FileReady ready) = 0;

  // After an unplayable file: the song's replacement on the server; after an HTTP 404, 403
  // or 410: the song's refreshed source. None when nothing changed.
  virtual QCoro::Task<std::optional<SearchResult>> resolveReplacement(std::exception_ptr failure,
                                                                      SearchResult row) {
    Q_UNUSED(failure);
    Q_UNUSED(row);
    co_return std::nullopt;
  }
  virtual QCoro::Task<std::optional<SearchResult>> refreshSongSource(SearchResult row,
                                                                     QString failedUrl) {
    Q_UNUSED(row);
    Q_UNUSED(failedUrl);
    co_return std::nullopt;
  }
  // Not waited for; its failures are the road's concern.
  virtual void reportSong(QString songId, QString reason, std::optional<qint64> subsong,
                          QString detail) {
    Q_UNUSED(songId);
    Q_UNUSED(reason);
    Q_UNUSED(subsong);
    Q_UNUSED(detail);
  }
  // The song's current catalogue row (its context), or none.
  virtual QCoro::Task<std::optional<SearchResult>> songRow(QString songId) {
    Q_UNUSED(songId);
    co_return std::nullopt;
  }
  // The member row of a song's archive by file name (else the song narrowed to it), or none.
  virtual QCoro::Task<std::optional<SearchResult>> songEntry(QString songId, QString fileName) {
    Q_UNUSED(songId);
    Q_UNUSED(fileName);
    co_return std::nullopt;
  }
  // Album rows downloaded and extracted when they come from one album archive (a lone album
  // or container row: its members).
  virtual QCoro::Task<QList<SearchResult>> ensureAlbumExtracted(QList<SearchResult> rows) {
    co_return rows;
  }
  virtual QCoro::Task<QList<SearchResult>> albumTracks(QString albumId) {
    Q_UNUSED(albumId);
    co_return QList<SearchResult>();
  }
  virtual QCoro::Task<QList<SearchResult>> playlistTracks(QString playlistId) {
    Q_UNUSED(playlistId);
    co_return QList<SearchResult>();
  }
  // The playable subsongs of a UADE file (index, length in ms when known).
  virtual QCoro::Task<QList<QPair<int, std::optional<qint64>>>> uadePlayableSubsongs(QString path) {
    Q_UNUSED(path);
    co_return QList<QPair<int, std::optional<qint64>>>();
  }
  // A member of an opened local archive whose cache folder was cleared, rebuilt.
  virtual QCoro::Task<bool> reExtractForMissingLocalPath(QString path) {
    Q_UNUSED(path);
    co_return false;
  }
  // Removes a stale copy before a forced download of the same song.
  virtual QCoro::Task<void> purgeBeforeRedownload(SearchResult row, QString oldPath,
                                                  QString artworkUrl) {
    Q_UNUSED(row);
    Q_UNUSED(oldPath);
    Q_UNUSED(artworkUrl);
    co_return;
  }
};

// A local file's play, queued for the account's history.
struct PlayReport {
  Track track;  // durationS: the length shown while it played
  QString backendName;
  qint64 listenedMs = 0;
  std::optional<qint64> playEventId;
  qint64 playedAt = 0;  // when the play started, as its play event says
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
  // A catalogue song's play (with its local play event, when known); true once the service
  // took it. A play the service could not take now is kept until it has it.
  virtual QCoro::Task<bool> logPlay(QString backend, qint64 listenedMs, QString songId,
                                    std::optional<qint64> playEventId, qint64 playedAt) = 0;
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
