#pragma once
// AlbumController: what the album page knows and does, without widgets. It loads the
// album's details and its tracks a page of 50 at a time (by album id, else by name), and
// decides the album's shape from them: one multi-song file (a container), one PSF archive,
// an album archive (the details name a ZIP), or one file per track. It falls back to the
// copies on this computer when the service is unreachable, or shows an album of the local
// library. It keeps each row's state (file on disk, favourite) for the track tiles.
//
// Its actions: a tap on a track, "Play album" and the download buttons fetch what the
// album's shape needs (one at a time: while one runs, others are ignored), then hand the
// rows to the shell's queue operations; a per-file album's other files are queued as
// background downloads. The favourite button marks the album and writes its tracks into the
// library. Opening the page of a PSF album downloads nothing: playing or a download does.
//
// Owned by the album page; every step after a wait first checks that it still exists.
// UI thread.

#include "screens/album_services.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>
#include <set>

// The shell's queue operations the page was given; an absent one is not offered.
struct AlbumPlayback {
  std::function<void(const SearchResult& row)> playOne;
  std::function<void(const QList<SearchResult>& rows, std::optional<int> start)> startAlbumQueue;
  std::function<void(const QList<TrackRecord>& tracks, std::optional<int> start)> startLocalQueue;
};

class AlbumController : public QObject {
  Q_OBJECT
public:
  static constexpr int kPageSize = 50;
  static constexpr int kWholeAlbum = 500;
  static constexpr int kMaxFavouritePages = 40;

  AlbumController(AlbumRef album, AlbumServices* services, AlbumPlayback playback,
                  QObject* parent = nullptr);

  // ---- the page's start and reactions ----
  // Details and the first page together, then the container's scores, then the local album.
  QCoro::Task<void> start();
  QCoro::Task<void> loadMore();
  // The database or the download queue changed: tiles look at their files again.
  void onFilesChanged();
  // The album's files were deleted: its shape's downloaded flags start over.
  void onAlbumFilesDeleted();
  void setMinSubsongMs(qint64 ms);

  // ---- actions ----
  QCoro::Task<void> onTrackTap(SearchResult row);
  QCoro::Task<void> playAll(bool forceDownload = false);
  QCoro::Task<void> downloadAlbumOnly(bool force = false);
  QCoro::Task<void> toggleFavourite();
  // The album's rows with their files present; none when the page went away.
  QCoro::Task<std::optional<QList<SearchResult>>> ensureDownloaded(bool force = false);
  QCoro::Task<void> refreshDownloadedState();
  QCoro::Task<void> materializeFavoriteTracks();
  // Rows without an album id get the page's (none when the page has none).
  QList<SearchResult> stampAlbumId(QList<SearchResult> rows) const;

  // ---- state ----
  const AlbumRef& album() const { return album_; }
  const QList<SearchResult>& tracks() const { return tracks_; }
  qint64 total() const { return total_; }
  int loaded() const { return int(tracks_.size()); }
  bool hasMore() const { return hasMore_; }
  bool loading() const { return loading_; }
  bool loadingMore() const { return loadingMore_; }
  bool loadingDetails() const { return loadingDetails_; }
  const std::optional<AlbumDetails>& details() const { return details_; }
  const std::optional<QString>& errorText() const { return errorText_; }
  bool offlineFallback() const { return offlineFallback_; }
  bool tapBusy() const { return tapBusy_; }
  int downloadGeneration() const { return downloadGeneration_; }
  bool psfAlbum() const { return psfAlbum_; }
  bool psfDownloaded() const { return psfDownloaded_; }
  bool container() const { return container_; }
  bool containerDownloaded() const { return containerDownloaded_; }
  const std::optional<SearchResult>& containerRow() const { return containerRow_; }
  bool albumDownloaded() const { return albumDownloaded_; }
  bool localAlbum() const { return localAlbum_; }
  const QList<TrackRecord>& localTracks() const { return localTracks_; }
  qint64 localBytes() const { return localBytes_; }
  qint64 minSubsongMs() const { return minSubsongMs_; }
  const QMap<qint64, SubsongScore>& subsongScores() const { return scores_; }
  bool favourite() const { return favourite_; }
  bool favouriteKnown() const { return favouriteKnown_; }

  std::optional<QString> effectiveArtworkUrl() const;
  QStringList effectiveComposerNames() const;
  // More than one row, and at most one of them with a size: subsongs of one file.
  bool sharedFileAlbum() const;
  bool isMultiFileAlbum() const;
  // Rows a queue start would leave out as shorter than the minimum (positions in tracks).
  std::set<int> skippedShort() const;
  // A row's file is on disk (as last checked); a local album's always are.
  bool rowOnDisk(int index) const;
  bool rowFavourite(int index) const;
  // The album's library reference: its id, else its name.
  QString libraryRefId() const;
  // "Download the album to see its tracks": a PSF archive or container not yet on disk,
  // shown as its one row.
  bool needsDownloadToShowTracks() const;

signals:
  // Anything the page shows changed.
  void changed();
  // The rows were replaced or appended.
  void tracksChanged();
  // The rows' on-disk or favourite marks changed.
  void rowStatesChanged();

private:
  QCoro::Task<void> loadDetails();
  QCoro::Task<void> loadTracks(int offset);
  QCoro::Task<QList<SearchResult>> fetchAlbumTracks(int limit, int offset);
  QCoro::Task<bool> tryLoadLocalAlbum();
  QCoro::Task<void> expandContainer(SearchResult row);
  QCoro::Task<void> onTrackTapImpl(SearchResult row);
  QCoro::Task<void> prefetchRemaining(QList<SearchResult> rows, std::optional<SearchResult> tapped);
  QCoro::Task<void> downloadAllFiles(QList<SearchResult> rows, bool force);
  QCoro::Task<bool> trackFileCached(SearchResult row);
  QCoro::Task<bool> albumCachedFor(SearchResult row);
  QCoro::Task<void> refreshRowStates();
  QCoro::Task<void> readFavourite();
  void showRows(QList<SearchResult> rows);
  int startIndexFor(const QList<SearchResult>& rows, const SearchResult& tapped) const;
  SearchResult localToSearchResult(const TrackRecord& t, qint64 size) const;
  void bumpGeneration();
  // Rows a download brought replace the list in full: no more pages.
  void adoptDownloadedRows(const QList<SearchResult>& rows);

  AlbumRef album_;
  AlbumServices* services_;
  AlbumPlayback playback_;

  QList<SearchResult> tracks_;
  qint64 total_ = 0;
  bool hasMore_ = false;
  bool loading_ = true;
  bool loadingMore_ = false;
  bool loadingDetails_ = true;
  std::optional<AlbumDetails> details_;
  std::optional<QString> errorText_;
  bool offlineFallback_ = false;
  bool tapBusy_ = false;
  int downloadGeneration_ = 0;
  bool psfAlbum_ = false;
  bool psfDownloaded_ = false;
  bool container_ = false;
  bool containerDownloaded_ = false;
  std::optional<SearchResult> containerRow_;
  bool albumDownloaded_ = false;
  bool localAlbum_ = false;
  QList<TrackRecord> localTracks_;
  qint64 localBytes_ = 0;
  qint64 minSubsongMs_ = 5000;
  QMap<qint64, SubsongScore> scores_;
  QStringList albumArtists_;
  bool favourite_ = false;
  bool favouriteKnown_ = false;

  QList<bool> onDisk_;  // aligned with tracks_ as of the last check
  QSet<QString> favouriteSongIds_;
  quint64 rowStateSerial_ = 0;
};
