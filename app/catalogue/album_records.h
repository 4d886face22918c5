#pragma once
// The catalogue's album rows: ArtistAlbum (returned by album search and the artist,
// production and chart calls), another name of an album (AlbumAlias) and an album's
// details with the address of its archive (AlbumDetails). Plain values, any thread.

#include "catalogue/catalogue_records.h"
#include "catalogue/song_context.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

struct AlbumAlias {
  QString name;
  std::optional<QString> region;
  std::optional<QString> language;

  static AlbumAlias fromJson(const QJsonObject& o);  // FormatException without a text name
  QString label() const;                             // name, or name (region), or name (language)
};

struct ArtistAlbum {
  QString album;
  QString collection;
  std::optional<QString> platform;
  qint64 songCount = 0;
  std::optional<QString> artworkUrl;
  QList<AlbumAlias> aliases;
  std::optional<QString> albumId;
  QStringList artistNames;
  std::optional<QString> formatExt;
  qint64 fileSize = 0;
  std::optional<QString> matchReason;
  qint64 totalCount = -1;
  bool hasVideo = false;
  std::optional<CompoPodium> compoPodium;
  std::optional<double> rating;  // "rating", else "avg_rating"
  std::optional<qint64> popularity;

  // FormatException without "album", "collection" or "song_count".
  static ArtistAlbum fromJson(const QJsonObject& o);
  QString fileSizeLabel() const;
  QString qualifier() const;  // "platform · collection", or the collection alone
};

struct AlbumDetails {
  QString albumId;
  std::optional<QString> platform;
  std::optional<qint64> year;
  std::optional<QString> description;
  QStringList composerNames;
  QStringList chipNames;
  std::optional<double> rating;
  std::optional<qint64> ratingCount;
  std::optional<QString> artworkUrl;
  std::optional<QString> zipUrl;
  std::optional<QString> mirrorZipUrl;
  QList<AlbumAlias> aliases;
  QList<ProductionRef> productions;
  std::optional<CompoPodium> compoPodium;

  // FormatException without a text "album_id", "name" or "collection".
  static AlbumDetails fromJson(const QJsonObject& o);
};
