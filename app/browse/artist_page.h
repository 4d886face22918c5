#pragma once
// ArtistPage: what the artist page knows, without widgets: the artist's details, albums and
// songs (paged), the collection, format, platform and podium filters with the options they
// offer (gathered from the details, facets, albums and songs), and the random picks of
// Radio and Surprise. Songs are asked for again on each filter change; albums are filtered
// here. A filter change starts a new serial, so a page asked for with other filters is
// never shown. GUI thread; owned by its screen.

#include <QObject>
#include <QStringList>
#include <optional>

#include "blocks/result_models.h"
#include "blocks/search_client.h"
#include "blocks/podiums.h"

class ArtistPage : public QObject {
  Q_OBJECT
public:
  struct Filters {
    std::optional<QString> collection, format, platform;
    std::optional<int> podium;  // 0 any place, 1..3
  };

  ArtistPage(SearchClient* client, QString name, std::optional<QString> artistId,
             std::optional<QString> collection, QObject* parent = nullptr);

  void start();

  const QString& name() const { return name_; }
  const std::optional<QString>& artistId() const { return artistId_; }
  const std::optional<ArtistDetails>& details() const { return details_; }
  SongResultsModel* songs() const { return songs_; }
  bool songsLoading() const { return songsLoading_; }
  bool albumsLoading() const { return albumsLoading_; }
  const std::optional<QString>& error() const { return error_; }
  qint64 total() const { return total_; }
  const QList<ArtistAlbum>& albums() const { return albums_; }
  QList<ArtistAlbum> filteredAlbums() const;

  const Filters& filters() const { return filters_; }
  void setFilters(const Filters& filters);
  const QStringList& collectionOptions() const { return collections_; }
  const QStringList& formatOptions() const { return formats_; }
  const QStringList& platformOptions() const { return platforms_; }
  const PodiumCounts& facetPodiumCounts() const { return facetPodium_; }
  PodiumCounts albumPodiumCounts() const;

  void loadMoreSongs();
  // One page of random songs with the page's filters (Radio, Surprise).
  QCoro::Task<QList<SearchResult>> randomSongs(int limit, QString seed);
  // The server lacks the podium parameter while a podium filter is set: songs again
  // without it (the filter stays chosen).
  void onServerCapabilities();

signals:
  void changed();
  void podiumUnavailable();

private:
  CatalogueFilters songFilters(qint64 limit) const;
  void accumulate(const QList<SearchResult>& rows);
  QCoro::Task<void> loadDetails();
  QCoro::Task<void> loadFacets();
  QCoro::Task<void> loadAlbums();
  QCoro::Task<void> loadSongs(quint64 serial, qint64 offset);
  void publishPaging();

  SearchClient* client_;
  QString name_;
  std::optional<QString> artistId_;
  std::optional<QString> scope_;  // the collection the page was opened for
  std::optional<ArtistDetails> details_;
  QList<ArtistAlbum> albums_;
  bool albumsLoading_ = true;
  SongResultsModel* songs_;
  bool songsLoading_ = true;
  bool loadingMore_ = false;
  bool hasMore_ = false;
  qint64 total_ = 0;
  std::optional<QString> error_;
  quint64 serial_ = 0;
  Filters filters_;
  QStringList collections_, formats_, platforms_;
  PodiumCounts facetPodium_{{1, 0}, {2, 0}, {3, 0}};
};
