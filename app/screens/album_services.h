#pragma once
// What the album page asks of the catalogue client, the library database, the disk and the
// download manager, as one interface: the page's controller (AlbumController) is tested
// against a fake of it. CatalogueAlbumServices is the application's, owned by the root: the
// catalogue client's calls, the database's queries and file checks off the UI thread, and
// download jobs that call the catalogue client directly, so that a job queued by a page runs
// to its end after the page has closed. It keeps no state, so a call still awaited when the
// root is gone touches nothing of it. UI thread.

#include "catalogue/album_records.h"
#include "catalogue/search_result.h"
#include "catalogue/song_context.h"
#include "persistence/library_items.h"
#include "persistence/track_record.h"
#include "ui/album_ref.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <exception>
#include <optional>

// A background download of the whole album, in the album's shape.
struct AlbumDownloadJob {
  enum class Kind { Psf, Container, Zip };
  Kind kind = Kind::Zip;
  QString title;
  QString key;  // "album|" + album id, else the album name
  std::optional<QString> artworkUrl;
  QList<SearchResult> rows;
  SearchResult containerRow;  // the container (Container)
  QString zipUrl;             // Zip
  std::optional<QString> mirrorZipUrl;
  std::optional<QString> albumId;
  bool force = false;
};

// A background download of one row's file.
struct FileDownloadJob {
  QString title;
  QString key;  // song id + "|" + file name
  SearchResult row;
  bool force = false;
};

class AlbumServices {
public:
  virtual ~AlbumServices() = default;

  // ---- catalogue ----
  virtual QCoro::Task<QList<AlbumDetails>> fetchAlbumDetails(AlbumRef album) = 0;
  // One page in track order: by album id, else by name, collection and platform.
  virtual QCoro::Task<QList<SearchResult>> albumTracks(AlbumRef album, int limit, int offset) = 0;
  virtual QCoro::Task<std::optional<SongContext>> songContext(QString songId) = 0;
  virtual QCoro::Task<bool> isContainerDownloaded(SearchResult row) = 0;
  // The folder of the row's place in the online library; none when the layout refuses it.
  virtual std::optional<QString> layoutFolder(const SearchResult& row) = 0;
  virtual QCoro::Task<bool> isPsfAlbumDownloaded(QList<SearchResult> rows) = 0;
  virtual QCoro::Task<QList<SearchResult>> downloadPsfAlbum(QList<SearchResult> rows,
                                                            bool force) = 0;
  virtual QCoro::Task<QList<SearchResult>> expandContainerAlbum(SearchResult row, bool force) = 0;
  virtual QCoro::Task<std::optional<QList<SearchResult>>> downloadAndExtractZip(
      QString zipUrl, QList<SearchResult> rows, std::optional<QString> mirror,
      std::optional<QString> albumId, bool force) = 0;
  // Empties the album's folder before a forced re-download.
  virtual QCoro::Task<void> purgeAlbumFolder(QString folder) = 0;
  virtual QCoro::Task<void> materializeAlbumTracks(QString albumName, QList<SearchResult> rows,
                                                   std::optional<QString> albumId) = 0;
  virtual bool isOffline(std::exception_ptr error) = 0;

  // ---- library database and disk ----
  virtual QCoro::Task<QList<TrackRecord>> tracksForAlbum(QString name,
                                                         std::optional<QString> albumId) = 0;
  virtual QCoro::Task<QList<TrackRecord>> getTracksForAlbum(QString name,
                                                            std::optional<QString> albumId) = 0;
  // Whether each row's file is on disk (its local path, the library's copy of its song, or
  // its place in the online library), in order.
  virtual QCoro::Task<QList<bool>> trackFilesCached(QList<SearchResult> rows) = 0;
  // Whether the album's extracted files are on disk (an RSN set, or any file the library
  // knows for the album).
  virtual QCoro::Task<bool> albumCached(SearchResult row, std::optional<QString> zipUrl,
                                        std::optional<QString> albumId, QString albumName) = 0;
  // Sizes of the files that exist; missing ones are left out.
  virtual QCoro::Task<QHash<QString, qint64>> fileSizes(QStringList paths) = 0;
  // The song ids among these that are favourites (any subsong).
  virtual QCoro::Task<QSet<QString>> favouriteSongs(QStringList songIds) = 0;
  virtual QCoro::Task<bool> isAlbumFavourite(QString refId, std::optional<QString> albumId) = 0;
  virtual QCoro::Task<void> setAlbumFavourite(QString refId, bool favourite,
                                              localdb::FavouriteDetails details) = 0;
  // The favourite recorded for the account (only called while a token is stored).
  virtual QCoro::Task<void> recordAlbumFavourite(QString albumId, bool favourite) = 0;
  virtual QCoro::Task<bool> hasAuthToken() = 0;

  // ---- download queue ----
  virtual void enqueueAlbum(AlbumDownloadJob job) = 0;
  virtual void enqueueFile(FileDownloadJob job) = 0;
};

class CatalogueAlbumServices final : public AlbumServices {
public:
  QCoro::Task<QList<AlbumDetails>> fetchAlbumDetails(AlbumRef album) override;
  QCoro::Task<QList<SearchResult>> albumTracks(AlbumRef album, int limit, int offset) override;
  QCoro::Task<std::optional<SongContext>> songContext(QString songId) override;
  QCoro::Task<bool> isContainerDownloaded(SearchResult row) override;
  std::optional<QString> layoutFolder(const SearchResult& row) override;
  QCoro::Task<bool> isPsfAlbumDownloaded(QList<SearchResult> rows) override;
  QCoro::Task<QList<SearchResult>> downloadPsfAlbum(QList<SearchResult> rows, bool force) override;
  QCoro::Task<QList<SearchResult>> expandContainerAlbum(SearchResult row, bool force) override;
  QCoro::Task<std::optional<QList<SearchResult>>> downloadAndExtractZip(
      QString zipUrl, QList<SearchResult> rows, std::optional<QString> mirror,
      std::optional<QString> albumId, bool force) override;
  QCoro::Task<void> purgeAlbumFolder(QString folder) override;
  QCoro::Task<void> materializeAlbumTracks(QString albumName, QList<SearchResult> rows,
                                           std::optional<QString> albumId) override;
  bool isOffline(std::exception_ptr error) override;
  QCoro::Task<QList<TrackRecord>> tracksForAlbum(QString name,
                                                 std::optional<QString> albumId) override;
  QCoro::Task<QList<TrackRecord>> getTracksForAlbum(QString name,
                                                    std::optional<QString> albumId) override;
  QCoro::Task<QList<bool>> trackFilesCached(QList<SearchResult> rows) override;
  QCoro::Task<bool> albumCached(SearchResult row, std::optional<QString> zipUrl,
                                std::optional<QString> albumId, QString albumName) override;
  QCoro::Task<QHash<QString, qint64>> fileSizes(QStringList paths) override;
  QCoro::Task<QSet<QString>> favouriteSongs(QStringList songIds) override;
  QCoro::Task<bool> isAlbumFavourite(QString refId, std::optional<QString> albumId) override;
  QCoro::Task<void> setAlbumFavourite(QString refId, bool favourite,
                                      localdb::FavouriteDetails details) override;
  QCoro::Task<void> recordAlbumFavourite(QString albumId, bool favourite) override;
  QCoro::Task<bool> hasAuthToken() override;
  void enqueueAlbum(AlbumDownloadJob job) override;
  void enqueueFile(FileDownloadJob job) override;
};
