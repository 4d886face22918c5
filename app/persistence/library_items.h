#pragma once
// The user's library: LibraryItem records, library reference ids and the operations on
// library_items and the favourite flags, as plain functions over a connection. The
// functions return whether they changed something; LocalDb turns that into notifications.

#include "persistence/sqlite_db.h"

#include <QDateTime>
#include <optional>

struct LibraryItem {
  QString id;
  QString type;
  QString refId;
  QString name;
  std::optional<QString> artist, album, artworkUrl, formatExt, collectionSlug, platformName,
      filename, downloadUrl, albumId, folderId;
  qint64 folderChangedAt = 0;
  QDateTime addedAt;
  bool isFavorite = false;
  std::optional<QString> trackTitle;
  std::optional<QString> extKey;

  static LibraryItem fromRow(const QVariantMap& row);
  bool isLocal() const;
  std::optional<qint64> playlistCount() const;
};

struct LibraryOverview {
  qint64 tracks = 0, favourites = 0, playlists = 0, albums = 0, artists = 0;
  bool operator==(const LibraryOverview&) const = default;
};

struct LibraryRefParts {
  QString path;
  std::optional<qint64> subsong;
};
LibraryRefParts splitLibraryRefId(const QString& refId);
QString albumLibraryRefId(const QString& name, const std::optional<QString>& albumId);
bool isCatalogueId(const QString& refId);

namespace localdb {

struct AddToLibrary {
  QString type, refId, name;
  std::optional<QString> album{}, albumId{}, artist{}, artworkUrl{}, collectionSlug{}, downloadUrl{},
      extKey{}, filename{}, formatExt{}, platformName{};
  bool explicitAdd = true;
  bool isFavorite = false;
};
// Inserts or merges; false when the item already held every merged value.
bool addToLibrary(sqlite3* db, const AddToLibrary& a);
// False when there was no such item.
bool removeFromLibrary(sqlite3* db, const QString& type, const QString& refId);
// What a removal took, to be put back as it was: the whole library_items row and the
// favourite and library flags of the track rows whose flags it cleared.
struct TakenLibraryItem {
  Row item;
  Rows trackFlags;  // id, is_favorite, in_library
};
// removeFromLibrary, keeping what it took; none when there was no such item.
std::optional<TakenLibraryItem> takeFromLibrary(sqlite3* db, const QString& type,
                                                const QString& refId);
// Puts a taken item back, its favourite, times and folder included; an item added again
// meanwhile keeps its own values where they say more (saved, favourite).
void restoreToLibrary(sqlite3* db, const TakenLibraryItem& taken);
// The library references of a local file's tracks: the path itself and the path with any
// "?subsong=" index, as stored.
QStringList libraryTrackRefsOfFile(sqlite3* db, const QString& path);
bool removeArtistFromLibrary(sqlite3* db, const QString& name,
                             const std::optional<QString>& artistId);

struct FavouriteDetails {
  std::optional<QString> albumId, artist, artworkUrl, collectionSlug, name, platformName;
};
bool setLibraryItemFavorite(sqlite3* db, const QString& type, const QString& refId, bool favourite,
                            const FavouriteDetails& d = {});
// The favourite toggle of a multi-song file's subsong list; true when it changed something.
struct SubsongFavourite {
  QString refId;
  bool favourite = false;
  QString name;
  std::optional<QString> album, artist, artworkUrl, filename, formatExt;
};
bool setLibraryFavorite(sqlite3* db, const SubsongFavourite& f);
void clearAllFavorites(sqlite3* db);

std::optional<QString> libraryRefIdForSong(sqlite3* db, const QString& songId, qint64 subsong);
std::optional<QString> libraryExtKeyOf(sqlite3* db, const QString& refId);
// Newest first; limit/offset read one page (no limit: every item).
QList<LibraryItem> getLibraryItems(sqlite3* db, const std::optional<QString>& type = std::nullopt,
                                   const std::optional<QString>& folderId = std::nullopt,
                                   bool scoped = false, std::optional<int> limit = std::nullopt,
                                   int offset = 0);
std::optional<LibraryItem> getLibraryAlbum(sqlite3* db, const QString& nameOrRef);
bool isInLibrary(sqlite3* db, const QString& type, const QString& refId);
bool isAlbumInLibrary(sqlite3* db, const QString& refId, const std::optional<QString>& albumId);
bool isArtistInLibrary(sqlite3* db, const QString& name, const std::optional<QString>& artistId);
bool isTrackInLibraryAnySubsong(sqlite3* db, const QString& bareRef);
bool isLibraryFavorite(sqlite3* db, const QString& type, const QString& refId);
bool isAlbumFavorite(sqlite3* db, const QString& refId, const std::optional<QString>& albumId);
bool isTrackFavoriteAnySubsong(sqlite3* db, const QString& bareRef);
std::optional<bool> libraryItemFavourite(sqlite3* db, const QString& refId);
LibraryOverview libraryOverview(sqlite3* db);

}  // namespace localdb
