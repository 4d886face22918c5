#pragma once
// Rows of the catalogue's search calls beyond songs and albums (artists, groups,
// productions, facet counts), and the filters that the search and browse calls share.
// Plain values, any thread.

#include "catalogue/song_context.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

// Filters of the search and browse calls; a call sends the ones it knows, each only when
// set. Each call's documentation names the fields it reads.
struct CatalogueFilters {
  bool fuzzy = false;
  std::optional<QString> collection;  // one collection slug
  QStringList collections;            // a set of slugs, e.g. the members of a family
  std::optional<QString> platform;
  std::optional<QString> formatFilter;
  std::optional<QString> country;  // artist search only
  QStringList tags;
  QStringList tagCategories;  // sent only beside tags
  std::optional<qint64> yearMin, yearMax;
  std::optional<double> ratingMin;
  std::optional<qint64> podium;  // 0: any podium place, 1..3: that place; other values not sent
  std::optional<qint64> seed;
  std::optional<QString> sortBy;  // each call has its default
  std::optional<QString> sortDir;
  qint64 offset = 0;
  // Browse and facets only.
  std::optional<QString> artistId;
  std::optional<QString> artistName;
  std::optional<QString> albumName;
  std::optional<QString> pathPrefix;
  std::optional<QString> grain;
};

struct ArtistResult {
  QString artistId;
  QString name = QStringLiteral("?");
  std::optional<QString> country;
  std::optional<QString> realName;
  qint64 songCount = 0;
  qint64 albumCount = 0;
  std::optional<QString> artworkUrl;
  qint64 totalCount = -1;  // matches in all, repeated on each row
  std::optional<QString> matchReason;
  bool truncated = false;

  static ArtistResult fromJson(const QJsonObject& o);  // FormatException without "artist_id"
};

struct GroupSearchResult {
  std::optional<QString> tagId;
  QString name;
  qint64 songCount = 0, memberCount = 0, productionCount = 0, videoCount = 0;
  qint64 totalCount = -1;

  static std::optional<GroupSearchResult> fromJson(const QJsonObject& o);  // none: empty name
};

struct ProductionSearchRow {
  ProductionRef production;
  qint64 songCount = 0;
  bool hasVideo = false;
  qint64 videoCount = 0;
  qint64 totalCount = 0;

  static ProductionSearchRow fromJson(const QJsonObject& o);
};

struct FacetCount {
  QString facetKind;
  QString value;
  qint64 count = 0;

  static FacetCount fromJson(const QJsonObject& o);  // FormatException without "facet_kind"
};
