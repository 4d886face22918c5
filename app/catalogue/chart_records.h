#pragma once
// Records of the popularity lists, charts, demoparty competitions, the home screen's
// featured slots and the downloadable assets (sound fonts). Texts are plain text; the
// chart and group addresses are kept as data and opened only through openableLink().
// Plain values, any thread.

#include "catalogue/album_records.h"
#include "catalogue/service_time.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

struct PopularAlbum {
  QString albumId;
  QString name;
  std::optional<QString> platform;
  QString collection;
  std::optional<QString> artworkUrl;

  static PopularAlbum fromJson(const QJsonObject& o);  // FormatException without "album_id"
};

struct PopularArtist {
  std::optional<QString> artistId;
  QString name;

  static PopularArtist fromJson(const QJsonObject& o);
};

// A published chart of a collection.
struct ChartPlaylist {
  QString id;
  QString slug;
  QString name;
  std::optional<QString> description;
  std::optional<QString> chartUrl;
  std::optional<QString> coverUrl;
  qint64 trackCount = 0;
  std::optional<ServiceTime> updatedAt;
  std::optional<QString> grain;

  static ChartPlaylist fromJson(const QJsonObject& o);  // FormatException without "id"
  bool albumGrain() const { return grain == QLatin1String("album"); }
};

struct RankedAlbum {
  qint64 rank = 0;
  ArtistAlbum album;
};

struct CompetitionEntry {
  QString ranking;  // as published: "1", "3b", "shared 2"...
  std::optional<qint64> productionId;
  QString title = QStringLiteral("?");
  std::optional<QString> releaseDate;
  QStringList groups;  // authors and groups of the entry
  std::optional<QString> artworkUrl;
  QStringList songIds;
  qint64 songCount = 0;
  bool hasVideo = false;

  static CompetitionEntry fromJson(const QJsonObject& o);
  std::optional<qint64> rankNumber() const;  // leading decimal digits of the ranking
};

struct FeaturedSlot {
  QString kind;
  QString id;
  std::optional<qint64> competitionId;
  QString name = QStringLiteral("?");
  std::optional<QString> artworkUrl;
  std::optional<QString> collection;
  qint64 trackCount = 0;
  QString reason;
  QString reasonKey;
  QVariantMap reasonParams;
  std::optional<QString> groupKey;
  std::optional<QString> groupReasonKey;
  QVariantMap groupReasonParams;
  std::optional<QString> groupReason;
  std::optional<QString> groupNote;
  std::optional<QString> groupUrl;
  // The author of a community playlist; the client sets it, the service never sends it.
  std::optional<QString> owner;

  static FeaturedSlot fromJson(const QJsonObject& o);
};

// A downloadable asset, here a sound font.
struct RemoteAsset {
  QString slug;
  QString name;
  std::optional<QString> description;
  QString url;
  qint64 sizeBytes = 0;
  std::optional<QString> sha256;
  bool isDefault = false;

  // FormatException without a text "slug", "name", "url" or "kind".
  static RemoteAsset fromJson(const QJsonObject& o);
};
