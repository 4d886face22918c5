#pragma once
// AlbumBrowser: what the album browser knows: catalogue albums of one collection, of all
// collections, or carrying given tags, 50 a page, searched by title (name order without a
// query, relevance with one), narrowed by a platform and, without a collection of its own, a
// collection chosen among facet counts, and by the collection's chip axis; the facts line
// of a row; and the Play all, Radio and Surprise over the albums loaded.
// Widget-free; GUI thread; owned by its screen.

#include <optional>

#include "browse/browser_paging.h"
#include "blocks/search_client.h"
#include "blocks/entity_play.h"

struct AlbumScope {
  std::optional<QString> collection;  // none: all collections
  QStringList tags;
  QStringList tagCategories;
};

// "platform · n tracks · artists · ★ 4.2 · Top n %", and first the collection's name when
// withCollection.
QString albumFactsLine(const ArtistAlbum& album, bool withCollection);

class AlbumBrowser : public PagedBrowser<ArtistAlbum> {
public:
  static constexpr int kPageSize = 50;
  static constexpr int kDebounceMs = 400;
  static constexpr int kActionEntities = 10;

  AlbumBrowser(SearchClient* client, AlbumScope scope, QObject* parent = nullptr);

  // The first page and the facet counts.
  void start();
  const AlbumScope& scope() const { return scope_; }
  bool showsCollections() const { return !scope_.collection; }

  const std::optional<QString>& platformFilter() const { return platform_; }
  const std::optional<QString>& collectionFilter() const { return collectionFilter_; }
  void setPlatformFilter(std::optional<QString> value);
  void setCollectionFilter(std::optional<QString> value);
  // Facet values with counts, highest count first.
  const QList<FacetCount>& platformOptions() const { return platformOptions_; }
  const QList<FacetCount>& collectionOptions() const { return collectionOptions_; }

  const QStringList& chipValues() const;
  const std::optional<QString>& chipValue() const { return chip_; }
  void chooseChip(std::optional<QString> value);

  PlayActions playActions(QueueStart start);

private:
  QStringList effectiveTags() const;
  CatalogueFilters filters() const;
  QCoro::Task<void> loadFacets();

  SearchClient* client_;
  AlbumScope scope_;
  std::optional<QString> platform_, collectionFilter_, chip_;
  QList<FacetCount> platformOptions_, collectionOptions_;
  quint64 facetGeneration_ = 0;
};
