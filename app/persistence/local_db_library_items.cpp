// LocalDb's asynchronous layer over the library items, their favourite flags and the
// favourites list (the SQL is in library_items and favourites_list).
#include "persistence/local_db.h"

using namespace localdb;

// Forwards requests about library items and favourites to plain localdb functions through call,
// and tells listeners after a write. Reads mostly hand the task from call straight back. The
// writes written as coroutines await their result first, so listeners hear of a change only once
// the request has finished, and a request that throws notifies nobody. Some writes notify only if
// the request reports a change, others regardless. The favourites list is the one read with a
// second step after the await.
QCoro::Task<void> LocalDb::addToLibrary(AddToLibrary a, bool notify) {
  auto request = call(localdb::addToLibrary, a);
  const bool changedSomething = co_await request;
  if (changedSomething && notify) notifyListeners();
}
QCoro::Task<void> LocalDb::removeFromLibrary(QString type, QString refId, bool notify) {
  auto request = call(localdb::removeFromLibrary, type, refId);
  const bool removed = co_await request;
  // With notify false a removal stays silent even if it succeeded, so the caller then has to tell
  // listeners itself.
  if (removed && notify) notifyListenersNow();
}
QCoro::Task<void> LocalDb::removeArtistFromLibrary(QString name, std::optional<QString> artistId) {
  auto request = call(localdb::removeArtistFromLibrary, name, artistId);
  co_await request;
  // The result of the request is not looked at, so listeners are told even if the name matched
  // nothing.
  notifyListeners();
}
QCoro::Task<void> LocalDb::setLibraryItemFavorite(QString type, QString refId, bool favourite,
                                                  FavouriteDetails details) {
  auto request = call(localdb::setLibraryItemFavorite, type, refId, favourite, details);
  if (co_await request) notifyListeners();
}
QCoro::Task<void> LocalDb::setLibraryFavorite(SubsongFavourite f) {
  auto request = call(localdb::setLibraryFavorite, f);
  const bool wrote = co_await request;
  // The two directions differ: setting a favourite notifies only if something was written, while
  // clearing one notifies at once whatever the request returned. So favourite = false with wrote =
  // false still reaches listeners.
  if (f.favourite) {
    if (wrote) notifyListeners();
  } else {
    notifyListenersNow();
  }
}
QCoro::Task<void> LocalDb::clearAllFavorites() {
  return notifying(call(localdb::clearAllFavorites));
}
QCoro::Task<std::optional<QString>> LocalDb::libraryRefIdForSong(QString songId, qint64 subsong) {
  // This is a plain function, not a coroutine: its parameters end with the call, so they are moved
  // into the request and not referred to later.
  return call(localdb::libraryRefIdForSong, std::move(songId), subsong);
}
QCoro::Task<std::optional<QString>> LocalDb::libraryExtKeyOf(QString refId) {
  return call(localdb::libraryExtKeyOf, std::move(refId));
}
QCoro::Task<QList<LibraryItem>> LocalDb::getLibraryItems(std::optional<QString> type,
                                                         std::optional<QString> folderId,
                                                         bool scoped, std::optional<int> limit,
                                                         int offset) {
  // An absent limit and the offset go on as given; nothing is clamped or defaulted here.
  return call(localdb::getLibraryItems, std::move(type), std::move(folderId), scoped, limit,
              offset);
}
QCoro::Task<std::optional<LibraryItem>> LocalDb::getLibraryAlbum(QString nameOrRef) {
  return call(localdb::getLibraryAlbum, std::move(nameOrRef));
}
QCoro::Task<bool> LocalDb::isInLibrary(QString type, QString refId) {
  return call(localdb::isInLibrary, std::move(type), std::move(refId));
}
QCoro::Task<bool> LocalDb::isAlbumInLibrary(QString refId, std::optional<QString> albumId) {
  return call(localdb::isAlbumInLibrary, std::move(refId), std::move(albumId));
}
QCoro::Task<bool> LocalDb::isArtistInLibrary(QString name, std::optional<QString> artistId) {
  return call(localdb::isArtistInLibrary, std::move(name), std::move(artistId));
}
QCoro::Task<bool> LocalDb::isTrackInLibraryAnySubsong(QString bareRef) {
  return call(localdb::isTrackInLibraryAnySubsong, std::move(bareRef));
}
QCoro::Task<bool> LocalDb::isLibraryFavorite(QString type, QString refId) {
  return call(localdb::isLibraryFavorite, std::move(type), std::move(refId));
}
QCoro::Task<bool> LocalDb::isAlbumFavorite(QString refId, std::optional<QString> albumId) {
  return call(localdb::isAlbumFavorite, std::move(refId), std::move(albumId));
}
QCoro::Task<bool> LocalDb::isTrackFavoriteAnySubsong(QString bareRef) {
  return call(localdb::isTrackFavoriteAnySubsong, std::move(bareRef));
}
// The optional is kept, so callers must tell an empty result from a stored false.
QCoro::Task<std::optional<bool>> LocalDb::libraryItemFavourite(QString refId) {
  return call(localdb::libraryItemFavourite, std::move(refId));
}
QCoro::Task<LibraryOverview> LocalDb::libraryOverview() { return call(localdb::libraryOverview); }

// ---- favourites list ----
QCoro::Task<QList<TrackRecord>> LocalDb::getFavorites(SubsongProbe probeSubsongCount) {
  auto request = call(collectFavourites);
  const QList<FavouriteGroup> groups = co_await request;
  // Runs after the await, so probeSubsongCount and the file check are used in this step and are
  // not part of the request that collects the groups.
  co_return assembleFavourites(groups, probeSubsongCount, regularFileExists);
}
QCoro::Task<std::optional<QString>> LocalDb::getFavoritesArtworkUrl() {
  return call(localdb::getFavoritesArtworkUrl);
}
