// LocalDb's asynchronous layer over the tracks (the SQL is in track_queries).
#include "persistence/local_db.h"

using namespace localdb;

// Hands back the task from call as it is. Unlike setTrackArtwork or setFavorite, nothing here asks
// for listeners to be told, so a caller that needs a refresh has to see to it.
QCoro::Task<QString> LocalDb::upsertTrack(UpsertTrack t) {
  return call(localdb::upsertTrack, std::move(t));
}
QCoro::Task<std::optional<TrackRecord>> LocalDb::getTrackById(QString id) {
  return call(localdb::getTrackById, std::move(id));
}
// Passes a default-built FileExists along with the id, which getTrackById does not do.
QCoro::Task<std::optional<TrackRecord>> LocalDb::getTrackByOnlineId(QString onlineId) {
  return call(localdb::getTrackByOnlineId, std::move(onlineId), FileExists{});
}
QCoro::Task<std::optional<TrackRecord>> LocalDb::trackOfSongFile(QString songId, QString fileName) {
  return call(localdb::trackOfSongFile, std::move(songId), std::move(fileName), FileExists{});
}
QCoro::Task<std::optional<TrackRecord>> LocalDb::trackByOnlineIdAndSubsong(QString onlineId,
                                                                           qint64 subsong) {
  return call(localdb::trackByOnlineIdAndSubsong, std::move(onlineId), subsong);
}
QCoro::Task<QList<TrackRecord>> LocalDb::getTracksForFile(QString filePath) {
  return call(localdb::getTracksForFile, std::move(filePath));
}
QCoro::Task<QHash<QString, QList<TrackRecord>>> LocalDb::getTracksForFiles(QStringList paths) {
  return call(localdb::getTracksForFiles, std::move(paths));
}
QCoro::Task<QList<TrackRecord>> LocalDb::getTracksForAlbum(QString albumName,
                                                           std::optional<QString> albumId,
                                                           std::optional<QString> nearFilePath) {
  return call(localdb::getTracksForAlbum, std::move(albumName), std::move(albumId),
              std::move(nearFilePath));
}
// Differs from getTracksForAlbum by more than the name: there is no nearFilePath to pass, and
// another query runs.
QCoro::Task<QList<TrackRecord>> LocalDb::tracksForAlbum(QString albumName,
                                                        std::optional<QString> albumId) {
  return call(localdb::tracksForAlbum, std::move(albumName), std::move(albumId));
}
QCoro::Task<void> LocalDb::backfillTrackIdentity(QString filePath, std::optional<QString> albumId,
                                                 std::optional<QString> artist,
                                                 std::optional<QString> artworkUrl) {
  // The arguments are copied from the coroutine's own parameters. Listeners are told only when the
  // awaited result is true, so a backfill that reports false causes no refresh, and an exception
  // from the await skips it as well.
  auto request = call(localdb::backfillTrackIdentity, filePath, albumId, artist, artworkUrl);
  if (co_await request) notifyListeners();
}
// Three strings in a row, with the artwork first and entryPath before filePath: a swapped pair
// would still compile.
QCoro::Task<void> LocalDb::setTrackArtwork(QString artworkUrl, QString entryPath, QString filePath,
                                           qint64 subsongIdx) {
  return notifying(call(localdb::setTrackArtwork, std::move(artworkUrl), std::move(entryPath),
                        std::move(filePath), subsongIdx));
}
QCoro::Task<void> LocalDb::setTrackExtKey(QString id, QString extKey) {
  return call(localdb::setTrackExtKey, std::move(id), std::move(extKey));
}
QCoro::Task<void> LocalDb::setTrackOrigin(QString id, std::optional<QString> collection,
                                          std::optional<QString> platform,
                                          std::optional<qint64> year) {
  return call(localdb::setTrackOrigin, std::move(id), std::move(collection), std::move(platform),
              year);
}
// The time comes before the count, and both are qint64, so exchanging them compiles without a
// warning.
QCoro::Task<void> LocalDb::setTrackPlayStats(qint64 lastPlayedAt, qint64 playCount, QString id) {
  return call(localdb::setTrackPlayStats, lastPlayedAt, playCount, std::move(id));
}
// Awaits the write before telling listeners, so one that reads the track again finds the new
// value. Unlike backfillTrackIdentity, it notifies whatever the write changed.
QCoro::Task<void> LocalDb::setFavorite(QString trackId, bool favourite) {
  auto request = call(localdb::setFavorite, trackId, favourite);
  co_await request;
  notifyListenersNow();
}
// Testing the returned optional asks whether there is an answer, not whether the track is a
// favourite: a held false is still an engaged optional.
QCoro::Task<std::optional<bool>> LocalDb::trackIsFavourite(QString trackId) {
  return call(localdb::trackIsFavourite, std::move(trackId));
}
