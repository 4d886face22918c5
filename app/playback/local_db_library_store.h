#pragma once
// LocalDbLibraryStore: the player core's library store answered by the library database:
// the track and play records, recents, favourites and the queue's artwork and track-id
// lookups. The database is not owned; once it is gone, reads throw and writes do nothing.
// UI thread; the database work runs on its own worker.

#include <QPointer>

#include "playback/player_services.h"

class LocalDb;
class PlayerController;

class LocalDbLibraryStore final : public LibraryStore {
public:
  explicit LocalDbLibraryStore(LocalDb* db);

  QCoro::Task<QString> upsertTrack(Track track) override;
  QCoro::Task<qint64> recordPlay(QString trackId, QString backend, qint64 playedAt) override;
  void setPlayEventDuration(qint64 eventId, qint64 listenedMs) override;
  void markPlayEventOffAccount(qint64 eventId) override;
  void markPlayEventPushed(qint64 eventId) override;
  void setTrackOrigin(QString trackId, QString slug, QString platform,
                      std::optional<int> year) override;
  void pruneMissingDuplicates(QString onlineId, int subsongIdx, QString path) override;
  void upsertRecentAlbum(Track track) override;
  QString relPathOf(QString path) override;
  QCoro::Task<QList<RecentEntry>> recentEntries() override;
  QCoro::Task<std::optional<bool>> trackIsFavourite(QString trackId) override;
  QCoro::Task<std::optional<bool>> libraryItemFavourite(QString refId) override;
  QCoro::Task<void> setFavorite(QString trackId, bool favourite) override;
  QCoro::Task<void> addFavouriteToLibrary(QString refId, Track track) override;
  QCoro::Task<void> setLibraryTrackFavorite(QString refId, bool favourite) override;
  QString libraryRefRewrite(QString refId) override;
  QCoro::Task<QStringList> trackIdsForRow(SearchResult row) override;
  QCoro::Task<QStringList> trackIdsForRecord(TrackRecord record) override;
  QCoro::Task<std::optional<TrackRecord>> trackById(QString trackId) override;
  QCoro::Task<std::optional<TrackRecord>> trackByOnlineId(QString songId) override;
  QCoro::Task<std::optional<TrackRecord>> trackForFile(QString path, int subsong) override;
  void setTrackArtwork(QString artworkUrl, QString entryPath, QString filePath,
                       int subsongIdx) override;

private:
  LocalDb& db() const;  // throws once the database is gone

  QPointer<LocalDb> db_;
};

// The controller follows the database: favourite flag and recents refresh on each change.
void followLibraryChanges(PlayerController* controller, LocalDb* db);
