#pragma once
// SearchController: everything the search screen knows and does, without a widget. It
// holds one query and the criteria (facets: tags, years, minimum rating, podium, format,
// platform; beside them the collection filter, the sort and its direction, exact mode),
// debounces typing (650 ms, 300 ms when only facets remain), runs a search for tracks and,
// in parallel, for artists, albums, playlists, productions, groups, the local imports and
// the facet counts, pages every list, and offers the play actions of the selected tab.
//
// Staleness: every list carries a serial. A new search, a change of sort, direction, facets,
// collection filter or exact mode, and clearing the search all start new serials; an answer
// is applied only to the serial it was asked for, so a late answer made with old criteria
// is never shown and a late page is never appended to a new list. A new query while a first
// page loads always starts its own request. A family filter whose collections are not
// loaded yet waits for them (loading them again when they failed) instead of sending an
// empty collection list. Automatic paging over pages whose rows are all hidden stops after
// kMaxHiddenPages pages.
//
// The rows live in the models it owns (one per tab); changed() says that flags, totals or
// criteria moved. Catalogue and library calls go through a SearchClient; the settings and
// the play actions' targets are given as functions. GUI thread; not owned by its client.

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>

#include "blocks/collection_families.h"
#include "browse/recent_searches.h"
#include "blocks/result_models.h"
#include "blocks/search_client.h"
#include "blocks/entity_play.h"
#include "blocks/podiums.h"

class QTimer;

enum class SearchTab { All = 0, Artists, Groups, Albums, Playlists, Productions, Local, Count };

struct SearchFacets {
  QList<TagItem> tags;
  std::optional<qint64> yearMin, yearMax;
  double ratingMin = 0;
  std::optional<int> podium;  // 0 any place, 1..3
  std::optional<QString> formatFilter;
  std::optional<QString> platform;

  bool any() const;
  // The categories sent beside the tag names: distinct, in first-seen order; none as soon
  // as one tag has no category (the service then matches names in every category).
  QStringList tagCategories() const;
  QStringList tagNames() const;
};

// The settings the screen reads and writes.
struct SearchSettings {
  std::function<bool()> exact;
  std::function<void(bool)> setExact;
  std::function<void(const QString& entry)> addRecent;

  static SearchSettings fromUserSettings();
};

// Where the play actions go.
struct SearchSinks {
  std::function<void(const QList<SearchResult>& rows)> playList;
  std::function<void(const SearchResult& row)> playOne;
  std::function<void(const QStringList& paths)> openLocalPaths;  // absent: no local actions
};

struct EntityTabState {
  bool loading = false;
  bool loaded = false;  // playlists, productions, groups: the first page answered
  bool loadingMore = false;
  bool hasMore = false;
  qint64 total = -1;  // -1: not known
  bool truncated = false;
  QString cacheKey;    // the criteria of the rows shown
  QString pendingKey;  // the criteria of the first page on its way
  quint64 serial = 0;
};

class SearchController : public QObject {
  Q_OBJECT
public:
  static constexpr int kPageSize = 50;
  static constexpr int kDebounceMs = 650;
  static constexpr int kFacetsOnlyDebounceMs = 300;
  static constexpr int kMaxHiddenPages = ::kMaxHiddenPages;
  static constexpr int kEntityActionLimit = 10;
  static inline const QStringList kSortCycle{
      QStringLiteral("relevance"), QStringLiteral("name"), QStringLiteral("popularity"),
      QStringLiteral("rating"),    QStringLiteral("year"), QStringLiteral("random")};
  static inline const QStringList kDefaultCategories{
      QStringLiteral("chip"),  QStringLiteral("group"),
      QStringLiteral("party"), QStringLiteral("production-type"),
      QStringLiteral("year"),  QStringLiteral("origin")};

  SearchController(SearchClient* client, SearchSettings settings, QObject* parent = nullptr);
  ~SearchController() override;

  void setSinks(SearchSinks sinks) { sinks_ = std::move(sinks); }
  // Loads the collections and tag categories (the screen's start).
  void start();
  // The collections again when no list has come in (a failed first answer hid the
  // collection row and its play actions); the screen asks on each showing.
  void askCollections();
  // A pushed tag search: the tags become the selected tags, an empty search runs, and for a
  // single tag its party notes are asked for.
  void startTagSearch(const QStringList& tags, const std::optional<QString>& category);

  // ---- criteria ----
  const QString& query() const { return query_; }
  const SearchFacets& facets() const { return facets_; }
  bool hasFacets() const { return facets_.any(); }
  bool hasActiveSearch() const { return !query_.isEmpty() || hasFacets(); }
  bool hasActiveFilters() const { return hasFacets() || exact_; }
  const QString& sort() const { return sort_; }
  const std::optional<QString>& sortDir() const { return sortDir_; }
  bool exact() const { return exact_; }
  const QString& seed() const { return seed_; }
  const std::optional<QString>& collectionFilter() const { return collectionFilter_; }
  CollectionParams currentCollectionParams() const;

  // ---- the query ----
  void onTextChanged(const QString& text);
  bool debouncePending() const;
  int debounceInterval() const;
  void flushDebounce();  // runs a pending debounced search now
  void search(const QString& q);
  void loadMore();

  // ---- criteria changes (each searches again when a search is active) ----
  void toggleSort();
  void toggleSortDir();
  void setFormatFilter(std::optional<QString> value);
  void setPlatformFilter(std::optional<QString> value);
  // A negative value clears the podium filter.
  void setPodiumFilter(std::optional<int> value);
  void setCollectionFilter(std::optional<QString> value);
  struct SheetValues {
    bool exact = true;
    QList<TagItem> tags;
    std::optional<qint64> yearMin, yearMax;
    double ratingMin = 0;
  };
  void applyFilterSheet(const SheetValues& values, const QString& fieldText);
  bool shouldOfferFuzzy() const;
  void acceptFuzzyOffer();
  void resetAllCriteria();
  void onServerCapabilities(const QString& fieldText);

  // ---- recent searches ----
  RecentQuery recentQuery(const QString& q) const;
  void restoreRecent(const RecentSearchEntry& entry);

  // ---- tracks ----
  SongResultsModel* tracks() const { return tracks_; }
  bool loading() const { return loading_; }
  const std::optional<QString>& error() const { return error_; }
  qint64 tracksTotal() const { return tracksTotal_; }
  // Every row loaded is hidden and no further page will come by itself (none is left, or
  // pages were skipped up to the bound).
  bool hiddenPagingExhausted() const;
  // The service's total less the rows loaded that the song list hides.
  qint64 shownTracksTotal() const;

  // ---- entity tabs ----
  SearchTab currentTab() const { return tab_; }
  void setCurrentTab(SearchTab tab);
  const EntityTabState& tabState(SearchTab tab) const;
  ArtistRows* artists() const { return artists_; }
  AlbumRows* albums() const { return albums_; }
  GroupRows* groups() const { return groups_; }
  PlaylistRows* playlists() const { return playlists_; }
  ProductionRows* productions() const { return productions_; }
  LocalRows* localMatches() const { return local_; }
  qint64 localCount() const { return localCount_; }
  void loadMoreEntities(SearchTab tab);
  const std::optional<QString>& playlistSource() const { return playlistSource_; }
  void setPlaylistSource(std::optional<QString> source);
  // The count a tab label shows ("42", "200+"); none for 0 or not known.
  std::optional<QString> tabCount(SearchTab tab) const;

  // ---- facets, collections, categories, notes ----
  QList<FacetCount> facetsOf(const QString& kind) const;
  PodiumCounts podiumChipCounts() const;
  bool showPodiumChip() const;
  const QList<Collection>& collections() const { return collections_; }
  const QStringList& tagCategories() const { return categories_; }
  bool tagCategoriesLoaded() const { return categoriesLoaded_; }
  QCoro::Task<void> loadTagCategories();
  const std::optional<QString>& partyNotes() const { return partyNotes_; }

  // ---- play actions ----
  std::optional<PlayActions> tabActions();
  QCoro::Task<void> playAllResults();
  QCoro::Task<void> startRadio();
  QCoro::Task<void> surpriseMe();

  SearchClient* client() const { return client_; }

signals:
  void changed();
  // The search field should show this text (restoring a search, resetting).
  void queryTextRequested(const QString& text);
  void podiumUnavailable();
  void collectionsSettled();

private:
  struct Superseded {};

  void clearSearch(bool alsoLocal);
  void resetEntity(SearchTab tab, bool keepLoaded);
  EntityTabState& state(SearchTab tab);
  PagedListModel* modelOf(SearchTab tab) const;
  void publishPaging(SearchTab tab);
  void publishTrackPaging();
  void startFirstPage(const QString& q);
  QString nextSeed(qint64 now);

  // Waits for the collections when a family filter needs them; throws when they cannot be
  // had (the request then fails as a failed search).
  QCoro::Task<void> collectionsReady();
  QCoro::Task<void> loadCollections();
  CatalogueFilters baseFilters(bool withPodium) const;
  QCoro::Task<QList<SearchResult>> fetchPage(QString q, qint64 offset,
                                             std::optional<QString> sortBy,
                                             std::optional<QString> seed,
                                             std::function<bool()> stillWanted);
  QCoro::Task<void> runFirstPage(QString q, quint64 serial);
  QCoro::Task<void> runMore(quint64 serial);
  void searchArtists(const QString& q, qint64 offset);
  void searchAlbums(const QString& q, qint64 offset);
  void loadPlaylists(const QString& q, qint64 offset);
  void loadProductions(const QString& q, qint64 offset);
  void loadGroups(const QString& q, qint64 offset);
  QCoro::Task<void> loadLocalMatches(QString q, quint64 generation);
  QCoro::Task<void> fetchFacets(QString q, quint64 generation);
  QCoro::Task<void> loadPartyNotes(QString tag, quint64 generation);

  QString playlistCacheKey() const;
  QString productionCacheKey() const;
  QString groupCacheKey() const;
  std::optional<QString> productionGroupName() const;
  // The serial of an entity tab's request: a first page starts a new one.
  quint64 beginEntityPage(SearchTab tab, qint64 offset);
  // Starts an offset-0 request of a cached tab unless its rows or its request already
  // match key; answers the serial to use, none when nothing should be asked.
  std::optional<quint64> beginCachedFirstPage(SearchTab tab, const QString& key);
  void settleEmpty(SearchTab tab, const QString& key);
  // One page of an entity tab: the request gets the screen's filters; the answer goes to
  // the tab when its serial is still the tab's.
  template <typename Row>
  QCoro::Task<void> runEntityPage(SearchTab tab, PagedRows<Row>* model, quint64 serial,
                                  qint64 offset, QString key, bool usesCollections,
                                  std::function<QCoro::Task<QList<Row>>(CatalogueFilters)> request);

  SearchClient* client_;
  SearchSettings settings_;
  SearchSinks sinks_;
  QTimer* debounce_;
  QString pendingQuery_;

  QString query_;
  SearchFacets facets_;
  QString sort_ = QStringLiteral("relevance");
  std::optional<QString> sortDir_;
  bool exact_ = true;
  QString seed_;
  qint64 lastSeed_ = 0;
  std::optional<QString> collectionFilter_;
  bool fuzzyAccepted_ = false;
  quint64 generation_ = 0;  // facets, local matches, notes

  SongResultsModel* tracks_;
  bool loading_ = false;
  std::optional<QString> error_;
  qint64 tracksTotal_ = 0;
  bool tracksHasMore_ = false;
  bool tracksLoadingMore_ = false;
  quint64 trackSerial_ = 0;
  int hiddenPages_ = 0;

  SearchTab tab_ = SearchTab::All;
  std::array<EntityTabState, size_t(SearchTab::Count)> tabs_{};
  ArtistRows* artists_;
  AlbumRows* albums_;
  GroupRows* groups_;
  PlaylistRows* playlists_;
  ProductionRows* productions_;
  LocalRows* local_;
  qint64 localCount_ = -1;
  std::optional<QString> playlistSource_;

  QList<FacetCount> trackFacets_, albumFacets_;
  QList<Collection> collections_;
  bool collectionsLoaded_ = false;
  bool collectionsLoading_ = false;
  QStringList categories_ = kDefaultCategories;
  bool categoriesLoaded_ = false;
  bool categoriesLoading_ = false;
  std::optional<QString> partyNotes_;
};
