#pragma once
// Track: one playable track as the player, the queue and the library pass it around: its
// reference (file, archive entry, subsong, catalogue song) and its tags. Empty texts mean
// "none". TrackRecord: one row of the tracks table as a value (also the saved-queue form of
// a local queue entry). fromMap is tolerant: a column of an unexpected type is converted
// or read as none, so one odd row never fails a whole list. Every conversion between the
// track and the library's records is in track_record.cpp.

#include <QDateTime>
#include <QString>
#include <QVariantMap>
#include <optional>

namespace localdb {
struct UpsertTrack;
struct RecentAlbumPlay;
struct AddToLibrary;
}  // namespace localdb

struct Track {
  // reference
  QString filePath;
  QString entryPath;
  int subsongIdx = 0;
  QString onlineId;  // the catalogue's song id; empty for a file of the user's own
  // tags
  QString title;
  QString artist;
  QString album;
  QString albumId;
  QString artworkUrl;
  QString formatExt;
  std::optional<double> durationS;
  std::optional<int> subsongCount;
  QString source = QStringLiteral("local");  // "local" or "online"
  QString collectionSlug;
  QString platformName;
  std::optional<int> year;

  // The library's "tracks" row written for this track (albumId only with an album).
  localdb::UpsertTrack toUpsert() const;
  // The library's recent album of this track's album.
  localdb::RecentAlbumPlay toRecentAlbum() const;
  // The library item a favourite gesture adds under refId.
  localdb::AddToLibrary toFavouriteItem(const QString& refId) const;

  bool operator==(const Track&) const = default;
};

struct TrackRecord {
  QString id;
  QString filePath;
  QString entryPath;
  qint64 subsongIdx = 0;
  std::optional<QString> title;
  std::optional<QString> artist;
  std::optional<QString> metaAlbum;
  std::optional<QString> albumId;
  std::optional<qint64> position;
  std::optional<double> durationS;
  std::optional<QString> formatExt;
  std::optional<qint64> subsongCount;
  QString source = QStringLiteral("local");
  std::optional<QString> onlineId;
  std::optional<QString> artworkUrl;
  std::optional<QString> collectionSlug;
  std::optional<QString> platformName;
  std::optional<qint64> year;
  bool isFavorite = false;
  bool inLibrary = false;
  qint64 playCount = 0;
  std::optional<QDateTime> lastPlayedAt;

  static TrackRecord fromMap(const QVariantMap& row);
  QVariantMap toPersistMap() const;
  Track track() const;
  // A record of a track the library may not hold yet (no row id, no counts).
  static TrackRecord fromTrack(const Track& t);
  QString displayTitle() const;

  struct Changes {
    std::optional<QString> title, artist, metaAlbum;
    std::optional<double> durationS;
    std::optional<QString> formatExt;
  };
  TrackRecord copyWith(const Changes& c) const;

  bool operator==(const TrackRecord&) const = default;
};
