/*
 * Plays the part of the album services for a controller under test: public fields hold the
 * answers, and the overrides hand out copies of them while several log what was asked. Some calls
 * also change the script: a PSF download, a container expansion, a zip download and a favourite
 * write each set the flag that the matching query reads later, so a test can follow a download
 * with a fresh check. Purging only logs and leaves those flags alone. Without a gate no override
 * suspends, so fields must be set before the call that reads them.
 */
#pragma once
// (Answers copy the members they return: this compiler moves a member named by co_return.)
// A scripted AlbumServices: canned catalogue answers, files "on disk" by song id, and a log
// of what the controller asked for (requests, downloads, purges, queued jobs). A gate holds
// the album's track requests until the test opens it.

#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <memory>
#include <stdexcept>

#include "screens/album_services.h"

// A type of its own, because isOffline tells this failure from others by type and not by its text.
struct OfflineError : std::runtime_error {
  OfflineError() : std::runtime_error("Connection refused") {}
};

class FakeAlbumServices : public AlbumServices {
public:
  // ---- script ----
  QList<AlbumDetails> details;
  QList<SearchResult> albumRows;  // the whole album, paged by albumTracks
  // Goes onto the copied page, not into albumRows. An empty page, such as one past the end,
  // carries no total.
  std::optional<qint64> totalCount;  // stamped on the first row of each page when set
  // Checked before failTracks, so it wins when both are set.
  bool failTracksOffline = false;
  std::optional<std::string> failTracks;  // a service failure with this raw text
  QList<TrackRecord> localTracks;     // tracksForAlbum / getTracksForAlbum
  // Read by trackFilesCached alone; the scripted downloads do not add to it.
  QSet<QString> onDisk;               // song ids whose file is present
  bool albumFilesCached = false;
  bool containerOnDisk = false;
  bool psfOnDisk = false;
  QList<SearchResult> expanded;       // what a container expands into
  QList<SearchResult> psfRows;        // what a PSF download gives
  // When unset, downloadAndExtractZip gives back the rows it was handed. A set but empty list is
  // returned as it is.
  std::optional<QList<SearchResult>> zipRows;
  QSet<QString> favouriteIds;
  bool albumFavourite = false;
  bool token = false;
  std::optional<QString> layout = QStringLiteral("/online/coll/album");
  // Finishing the promise lets the waiting requests go on; later ones pass straight through while
  // that promise stays set.
  std::shared_ptr<QPromise<void>> gate;  // when set, albumTracks waits for it

  // ---- log ----
  QStringList calls;
  QList<std::pair<int, int>> pages;  // (limit, offset) of albumTracks
  QList<AlbumDownloadJob> albumJobs;
  QList<FileDownloadJob> fileJobs;
  QStringList purged;
  QList<QList<SearchResult>> materialised;
  QList<std::pair<QString, bool>> recorded;
  QList<bool> favouriteWrites;

  QCoro::Task<QList<AlbumDetails>> fetchAlbumDetails(AlbumRef) override {
    calls << QStringLiteral("details");
    co_return QList<AlbumDetails>(details);
  }
  // Logs the request before waiting at the gate, so a test can see it while it is held. Failures
  // and rows are read only after the gate, so they can still be changed during the wait.
  QCoro::Task<QList<SearchResult>> albumTracks(AlbumRef, int limit, int offset) override {
    calls << QStringLiteral("tracks");
    pages.append({limit, offset});
    if (gate) {
      QFuture<void> open = gate->future();
      co_await open;
    }
    if (failTracksOffline) throw OfflineError();
    if (failTracks) throw std::runtime_error(*failTracks);
    // With 5 rows, offset 4 and limit 3 this gives the one row left.
    QList<SearchResult> page = albumRows.mid(offset, limit);
    if (!page.isEmpty() && totalCount) page.first().totalCount = *totalCount;
    co_return page;
  }
  QCoro::Task<std::optional<SongContext>> songContext(QString) override {
    calls << QStringLiteral("context");
    co_return std::nullopt;
  }
  QCoro::Task<bool> isContainerDownloaded(SearchResult) override { co_return containerOnDisk; }
  std::optional<QString> layoutFolder(const SearchResult&) override { return layout; }
  QCoro::Task<bool> isPsfAlbumDownloaded(QList<SearchResult>) override { co_return psfOnDisk; }
  QCoro::Task<QList<SearchResult>> downloadPsfAlbum(QList<SearchResult>, bool force) override {
    calls << (force ? QStringLiteral("psf!") : QStringLiteral("psf"));
    psfOnDisk = true;
    co_return QList<SearchResult>(psfRows);
  }
  QCoro::Task<QList<SearchResult>> expandContainerAlbum(SearchResult, bool) override {
    calls << QStringLiteral("expand");
    containerOnDisk = true;
    co_return QList<SearchResult>(expanded);
  }
  QCoro::Task<std::optional<QList<SearchResult>>> downloadAndExtractZip(
      QString, QList<SearchResult> rows, std::optional<QString>, std::optional<QString>,
      bool force) override {
    calls << (force ? QStringLiteral("zip!") : QStringLiteral("zip"));
    albumFilesCached = true;
    co_return zipRows ? zipRows : std::optional(rows);
  }
  QCoro::Task<void> purgeAlbumFolder(QString folder) override {
    purged << folder;
    co_return;
  }
  QCoro::Task<void> materializeAlbumTracks(QString, QList<SearchResult> rows,
                                           std::optional<QString>) override {
    materialised << rows;
    co_return;
  }
  // Rethrowing is the way to learn the type held by an exception_ptr; e must not be null. A
  // failTracks error is a plain runtime_error and ends in the second handler.
  bool isOffline(std::exception_ptr e) override {
    try {
      std::rethrow_exception(e);
    } catch (const OfflineError&) {
      return true;
    } catch (...) {
      return false;
    }
  }
  QCoro::Task<QList<TrackRecord>> tracksForAlbum(QString, std::optional<QString>) override {
    co_return QList<TrackRecord>(localTracks);
  }
  QCoro::Task<QList<TrackRecord>> getTracksForAlbum(QString, std::optional<QString>) override {
    co_return QList<TrackRecord>(localTracks);
  }
  // One flag per row, in row order, so the caller can match them by index.
  QCoro::Task<QList<bool>> trackFilesCached(QList<SearchResult> rows) override {
    QList<bool> out;
    for (const SearchResult& r : rows) out << onDisk.contains(r.songId);
    co_return out;
  }
  QCoro::Task<bool> albumCached(SearchResult, std::optional<QString>, std::optional<QString>,
                                QString) override {
    co_return albumFilesCached;
  }
  // Each path gets 1000, whether or not the script says it is on disk; a repeated path gives one
  // entry.
  QCoro::Task<QHash<QString, qint64>> fileSizes(QStringList paths) override {
    QHash<QString, qint64> out;
    for (const QString& p : paths) out.insert(p, 1000);
    co_return out;
  }
  QCoro::Task<QSet<QString>> favouriteSongs(QStringList ids) override {
    QSet<QString> out;
    for (const QString& id : ids)
      if (favouriteIds.contains(id)) out.insert(id);
    co_return out;
  }
  QCoro::Task<bool> isAlbumFavourite(QString, std::optional<QString>) override {
    co_return albumFavourite;
  }
  QCoro::Task<void> setAlbumFavourite(QString, bool favourite, localdb::FavouriteDetails) override {
    favouriteWrites << favourite;
    albumFavourite = favourite;
    co_return;
  }
  // Logs apart from favouriteWrites and leaves albumFavourite unchanged, unlike setAlbumFavourite.
  QCoro::Task<void> recordAlbumFavourite(QString albumId, bool favourite) override {
    recorded.append({albumId, favourite});
    co_return;
  }
  QCoro::Task<bool> hasAuthToken() override { co_return token; }
  void enqueueAlbum(AlbumDownloadJob job) override { albumJobs << job; }
  void enqueueFile(FileDownloadJob job) override { fileJobs << job; }
};
