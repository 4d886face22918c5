/*
 * Runs the catalogue search behind a set of result tabs. A change of text or criteria ends in
 * search(), which starts coroutines for the tabs and the facet counts; they fill the models when
 * their answers come. An answer belongs to the number it was started under (trackSerial_ for
 * tracks, a serial per entity tab, generation_ for local files and facets) and is dropped once
 * that number has moved on. The models ask for further pages through moreWanted. Under a
 * collection family filter, requests that use collections first wait for those to load.
 */
#include "browse/search_controller.h"

#include <QCoro/QCoroSignal>
#include <QDateTime>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTimer>
#include <chrono>

#include "catalogue/quaven_db.h"
#include "l10n/app_localizations.h"
#include "persistence/user_settings.h"
#include "platform/app_log.h"

namespace {

const QString kRelevance = QStringLiteral("relevance");
const QString kRandom = QStringLiteral("random");

QString errorText(const std::exception& e) { return QString::fromUtf8(e.what()); }

// The search's error line says what failed in the user's words; the reason goes to the log.
QString failedSearchText(const std::exception& e) {
  logLine(logScreens(), QStringLiteral("[search] search failed: ") + errorText(e));
  return QuavenDb::isOffline(e) ? l10n().accountErrorNetwork() : l10n().searchFailed();
}

// A negative total marks a missing one: -1 with 30 rows gives 30, while a total of 0 is taken as
// it stands.
qint64 totalOf(qint64 firstRowTotal, qint64 rows) {
  // A row without a total (the service omits it) counts what came.
  return firstRowTotal >= 0 ? firstRowTotal : rows;
}

}  // namespace

bool SearchFacets::any() const {
  return !tags.isEmpty() || yearMin || yearMax || podium || formatFilter || platform ||
         ratingMin > 0;
}

// The distinct categories, or an empty list as soon as one tag lacks a category. Tags of group,
// group and party give {group, party}; a group tag beside an uncategorised one gives nothing.
QStringList SearchFacets::tagCategories() const {
  QStringList cats;
  for (const TagItem& t : tags) {
    if (!t.category || t.category->isEmpty()) return {};
    if (!cats.contains(*t.category)) cats << *t.category;
  }
  return cats;
}

QStringList SearchFacets::tagNames() const {
  QStringList names;
  for (const TagItem& t : tags) names << t.name;
  return names;
}

SearchSettings SearchSettings::fromUserSettings() {
  // The settings object is looked up at each call and not captured, so the functions also work
  // while there is none: exact is then true and the writes do nothing.
  SearchSettings s;
  s.exact = [] {
    UserSettings* u = UserSettings::instance();
    return u ? u->searchExact() : true;
  };
  s.setExact = [](bool on) {
    if (UserSettings* u = UserSettings::instance()) u->setSearchExact(on);
  };
  s.addRecent = [](const QString& entry) {
    if (UserSettings* u = UserSettings::instance()) u->addRecentSearch(entry);
  };
  return s;
}

SearchController::SearchController(SearchClient* client, SearchSettings settings, QObject* parent)
    : QObject(parent),
      client_(client),
      settings_(std::move(settings)),
      debounce_(new QTimer(this)),
      tracks_(new SongResultsModel(this)),
      artists_(new ArtistRows(this)),
      albums_(new AlbumRows(this)),
      groups_(new GroupRows(this)),
      playlists_(new PlaylistRows(this)),
      productions_(new ProductionRows(this)),
      local_(new LocalRows(this)) {
  // settings_ may hold empty functions. Each is tested before it is called, here with exact as the
  // default.
  exact_ = settings_.exact ? settings_.exact() : true;
  seed_ = QString::number(QDateTime::currentMSecsSinceEpoch());
  // Starting a running timer begins the wait anew, so of several quick changes only the last is
  // searched.
  debounce_->setSingleShot(true);
  connect(debounce_, &QTimer::timeout, this, [this] { search(pendingQuery_); });
  // The local list has no such connection, because loadLocalMatches() brings its rows in one go.
  connect(tracks_, &PagedListModel::moreWanted, this, &SearchController::loadMore);
  for (SearchTab t : {SearchTab::Artists, SearchTab::Groups, SearchTab::Albums,
                      SearchTab::Playlists, SearchTab::Productions})
    connect(modelOf(t), &PagedListModel::moreWanted, this, [this, t] { loadMoreEntities(t); });
}

SearchController::~SearchController() = default;

void SearchController::start() {
  loadCollections();
  loadTagCategories();
}

void SearchController::askCollections() {
  // Asks again after a failed load, but not while one is running or once one has succeeded.
  if (!collectionsLoaded_ && !collectionsLoading_) loadCollections();
}

void SearchController::startTagSearch(const QStringList& tags,
                                      const std::optional<QString>& category) {
  // The tags must be in the facets before the posted search runs, or its empty text would leave
  // nothing to search by.
  for (const QString& tag : tags) facets_.tags.append(TagItem{tag, tag, category, {}, {}});
  // After the screen's first frame, as the page is shown.
  QTimer::singleShot(0, this, [this] { search(QString()); });
  if (tags.size() == 1) loadPartyNotes(tags.first(), generation_);
}

// ---------------------------------------------------------------- the query

void SearchController::onTextChanged(const QString& text) {
  // A waiting search is dropped first. Text waits kDebounceMs. A blank field with facets still set
  // searches by those after a delay of its own. A blank field without facets clears at once and
  // keeps the local rows.
  debounce_->stop();
  const QString t = text.trimmed();
  if (!t.isEmpty()) {
    pendingQuery_ = t;
    debounce_->start(kDebounceMs);
  } else if (hasFacets()) {
    pendingQuery_.clear();
    debounce_->start(kFacetsOnlyDebounceMs);
  } else {
    query_.clear();
    clearSearch(false);
    emit changed();
  }
}

bool SearchController::debouncePending() const { return debounce_->isActive(); }
int SearchController::debounceInterval() const { return debounce_->interval(); }

void SearchController::flushDebounce() {
  // The timer is stopped before the search, or the same search would run a second time at the
  // timeout.
  if (!debounce_->isActive()) return;
  debounce_->stop();
  search(pendingQuery_);
}

void SearchController::clearSearch(bool alsoLocal) {
  // Both counters move on first, so that answers still on their way are dropped. The totals and
  // flags are reset before publishTrackPaging() reads them; with no more pages to come it starts
  // no load.
  ++generation_;
  ++trackSerial_;
  loading_ = false;
  error_.reset();
  tracksTotal_ = 0;
  tracksHasMore_ = false;
  tracksLoadingMore_ = false;
  hiddenPages_ = 0;
  tracks_->clear();
  publishTrackPaging();
  for (SearchTab t : {SearchTab::Artists, SearchTab::Groups, SearchTab::Albums,
                      SearchTab::Playlists, SearchTab::Productions})
    resetEntity(t, false);
  if (alsoLocal) {
    local_->replaceRows({});
    localCount_ = -1;
  }
}

// Empties a tab and moves its serial on, so a page still loading for it is dropped. Clearing
// loaded makes setCurrentTab() ask again. cacheKey may keep its old value, as
// beginCachedFirstPage() compares it only while loaded is set.
void SearchController::resetEntity(SearchTab tab, bool keepLoaded) {
  EntityTabState& st = state(tab);
  ++st.serial;
  st.loading = false;
  st.loadingMore = false;
  st.hasMore = false;
  // -1 stands for an unknown total, 0 for a search that found nothing.
  st.total = -1;
  st.truncated = false;
  st.pendingKey.clear();
  if (!keepLoaded) st.loaded = false;
  switch (tab) {
    case SearchTab::Artists:
      artists_->replaceRows({});
      break;
    case SearchTab::Albums:
      albums_->replaceRows({});
      break;
    case SearchTab::Groups:
      groups_->replaceRows({});
      break;
    case SearchTab::Playlists:
      playlists_->replaceRows({});
      break;
    case SearchTab::Productions:
      productions_->replaceRows({});
      break;
    default:
      break;
  }
  publishPaging(tab);
}

void SearchController::search(const QString& q) {
  // Set before anything else, because the cache keys and later pages read query_ and not q.
  query_ = q;
  ++generation_;
  // With neither text nor facets the results are cleared, here together with the local rows.
  if (q.isEmpty() && !hasFacets()) {
    clearSearch(true);
    emit changed();
    return;
  }
  // The old tracks stay in the list until the new first page replaces them.
  loading_ = true;
  error_.reset();
  fuzzyAccepted_ = false;
  // Taken after the increment. The local and facet coroutines compare it with generation_ when
  // their answers come.
  const quint64 gen = generation_;
  // The track page first: a host takes six connections at once, and the rest may queue.
  startFirstPage(q);
  loadLocalMatches(q, gen);
  searchArtists(q, 0);
  searchAlbums(q, 0);
  fetchFacets(q, gen);
  loadPlaylists(q, 0);
  loadProductions(q, 0);
  loadGroups(q, 0);
  emit changed();
}

void SearchController::startFirstPage(const QString& q) {
  // One serial covers this page and the further pages that follow it. Paging is switched off until
  // the first page answers, so loadMore() cannot add a page of the new query to the old list.
  const quint64 serial = ++trackSerial_;
  tracksHasMore_ = false;
  tracksLoadingMore_ = false;
  hiddenPages_ = 0;
  publishTrackPaging();
  runFirstPage(q, serial);
}

QCoro::Task<void> SearchController::runFirstPage(QString q, quint64 serial) {
  // self guards against a controller destroyed during the wait, serial against a newer search.
  // Both are checked after the wait, before a member is touched.
  QPointer<SearchController> self(this);
  try {
    // The check lets fetchPage() give up before it sends a request that nobody waits for. It then
    // throws Superseded, which is swallowed below, since loading_ now belongs to whatever moved
    // the serial.
    auto fetching = fetchPage(q, 0, std::nullopt, std::nullopt,
                              [self, serial] { return self && self->trackSerial_ == serial; });
    QList<SearchResult> page = co_await fetching;
    if (!self || serial != trackSerial_) co_return;
    // A search is remembered only once it has found something, so text without results stays out
    // of the recent list.
    if (!page.isEmpty() && (!q.isEmpty() || hasFacets()) && settings_.addRecent)
      settings_.addRecent(encodeRecentQuery(recentQuery(q)));
    // The total and the count are read before page is moved into the model. 50 rows with a total
    // of 120 leave tracksHasMore_ true; without a total the 50 count as all there is.
    tracksTotal_ = page.isEmpty() ? 0 : totalOf(page.first().totalCount, page.size());
    const qint64 loaded = page.size();
    tracks_->replaceRows(std::move(page), q, !q.isEmpty());
    tracksHasMore_ = loaded < tracksTotal_;
    loading_ = false;
    publishTrackPaging();
    emit changed();
  } catch (const Superseded&) {
  } catch (const std::exception& e) {
    if (!self || serial != trackSerial_) co_return;
    // The previous rows stay in the model; the failure shows in error_ alone.
    loading_ = false;
    error_ = failedSearchText(e);
    emit changed();
  }
}

void SearchController::loadMore() {
  if (tracksLoadingMore_ || !tracksHasMore_ || !hasActiveSearch()) return;
  // Lets one page load at a time: further calls return above until runMore() or a new search
  // clears the flag.
  tracksLoadingMore_ = true;
  publishTrackPaging();
  runMore(trackSerial_);
}

QCoro::Task<void> SearchController::runMore(quint64 serial) {
  QPointer<SearchController> self(this);
  try {
    // The offset counts hidden rows too, because they came from the server like the rest: with 50
    // loaded and 4 of them hidden it is 50.
    auto fetching = fetchPage(query_, tracks_->allRows().size(), std::nullopt, std::nullopt,
                              [self, serial] { return self && self->trackSerial_ == serial; });
    const QList<SearchResult> page = co_await fetching;
    // A page for another list: the flags belong to that list now.
    if (!self || serial != trackSerial_) co_return;
    tracks_->appendRows(page);
    // An empty page ends the paging even if the total promised more, or the same offset would be
    // asked for again and again.
    tracksHasMore_ = tracks_->allRows().size() < tracksTotal_ && !page.isEmpty();
    tracksLoadingMore_ = false;
    publishTrackPaging();
    emit changed();
  } catch (const Superseded&) {
  } catch (const std::exception& e) {
    if (!self || serial != trackSerial_) co_return;
    logLine(logScreens(), QStringLiteral("[search] next page failed: ") + errorText(e));
    // tracksHasMore_ stays as it is, so the page can be asked for again.
    tracksLoadingMore_ = false;
    publishTrackPaging();
    emit changed();
  }
}

// Hands the list its total and flags and may set off the next load itself, so call it when rows
// and flags are both up to date.
void SearchController::publishTrackPaging() {
  PagedListModel::Paging p;
  p.total = shownTracksTotal();
  p.hasMore = tracksHasMore_;
  p.loadingMore = tracksLoadingMore_;
  tracks_->setPaging(p);
  // Pages whose rows are all hidden are skipped by themselves, up to the bound.
  if (tracks_->itemCount() == 0 && !tracks_->allRows().isEmpty() && tracksHasMore_ &&
      !tracksLoadingMore_ && hiddenPages_ < kMaxHiddenPages) {
    // Posted to the event loop because loadMore() comes back into this method. If a search starts
    // in between, the serial differs and the posted call does nothing.
    ++hiddenPages_;
    QTimer::singleShot(0, this, [this, serial = trackSerial_] {
      if (serial == trackSerial_) loadMore();
    });
  }
  // Every track found matched only through an album and no other will come: the tab counts
  // them, so they are shown rather than "No results" under "Tracks (3)", and the count bar's
  // total, taken while they were hidden, counts them again.
  if (!tracks_->allRows().isEmpty() && hiddenPagingExhausted()) {
    // With 3 tracks found and all hidden, the total above was 3 - 3 = 0; once they are revealed it
    // is 3.
    tracks_->revealHidden();
    p.total = shownTracksTotal();
    tracks_->setPaging(p);
  }
}

qint64 SearchController::shownTracksTotal() const {
  // The rows the list hides under the query will never show: they are not promised.
  const qint64 hidden = tracks_->allRows().size() - tracks_->itemCount();
  // 120 found, 50 loaded and 4 of those hidden give 116. Rows not loaded yet count in full, so the
  // number can still fall as pages arrive.
  return std::max<qint64>(0, tracksTotal_ - hidden);
}

// Also true for a list without any rows, which is why the caller tests allRows() as well.
bool SearchController::hiddenPagingExhausted() const {
  // Nothing more comes: the last page has answered, or the bound is reached.
  return tracks_->itemCount() == 0 && !tracksLoadingMore_ &&
         (!tracksHasMore_ || hiddenPages_ >= kMaxHiddenPages);
}

// ---------------------------------------------------------------- requests

CollectionParams SearchController::currentCollectionParams() const {
  return collectionParams(collectionFilter_, collections_);
}

QCoro::Task<void> SearchController::collectionsReady() {
  // Only a family filter has to wait for the loaded collections; any other filter, or none, goes
  // on at once.
  if (!collectionFilter_ || !collectionFilter_->startsWith(kFamilyPrefix) || collectionsLoaded_)
    co_return;
  QPointer<SearchController> self(this);
  if (!collectionsLoading_) loadCollections();
  // loadCollections() runs up to its first wait inside the call above and may even finish there.
  // The signal would then be past, so it is awaited only while the flag is still set.
  if (collectionsLoading_) co_await qCoro(this, &SearchController::collectionsSettled);
  // The request fails here instead of going out with a family that cannot be resolved.
  if (!self || !collectionsLoaded_) throw std::runtime_error("collections unavailable");
}

// The criteria that the requests share. Fuzzy matching, order and offset are not set here; callers
// add what they need.
CatalogueFilters SearchController::baseFilters(bool withPodium) const {
  CatalogueFilters f;
  const CollectionParams c = currentCollectionParams();
  f.collection = c.collection;
  f.collections = c.collections;
  f.platform = facets_.platform;
  f.formatFilter = facets_.formatFilter;
  f.tags = facets_.tagNames();
  f.tagCategories = f.tags.isEmpty() ? QStringList() : facets_.tagCategories();
  f.yearMin = facets_.yearMin;
  f.yearMax = facets_.yearMax;
  if (facets_.ratingMin > 0) f.ratingMin = facets_.ratingMin;
  if (withPodium && facets_.podium) f.podium = *facets_.podium;
  return f;
}

QCoro::Task<QList<SearchResult>> SearchController::fetchPage(QString q, qint64 offset,
                                                             std::optional<QString> sortBy,
                                                             std::optional<QString> seed,
                                                             std::function<bool()> stillWanted) {
  // One page of tracks, by search() with text and browse() without. sortBy and seed override the
  // chosen order for a single call, as startRadio() does. stillWanted is asked once, after the
  // wait for the collections, so callers check again when the page is in.
  QPointer<SearchController> self(this);
  co_await collectionsReady();
  if (!self || (stillWanted && !stillWanted())) throw Superseded{};
  CatalogueFilters f = baseFilters(true);
  const QString sort = sortBy.value_or(sort_);
  if (sort == kRandom) f.seed = seed.value_or(seed_).toLongLong();
  f.sortDir = sortDir_;
  f.offset = offset;
  if (!q.isEmpty()) {
    f.fuzzy = !exact_;
    f.sortBy = sort;
    auto request = client_->search(q, kPageSize, f);
    co_return co_await request;
  }
  // Without text there is nothing to be relevant to, so relevance turns into order by name.
  f.sortBy = sort == kRelevance ? QStringLiteral("name") : sort;
  auto request = client_->browse(kPageSize, f);
  co_return co_await request;
}

// ---------------------------------------------------------------- entity tabs

EntityTabState& SearchController::state(SearchTab tab) { return tabs_[size_t(tab)]; }
const EntityTabState& SearchController::tabState(SearchTab tab) const { return tabs_[size_t(tab)]; }

PagedListModel* SearchController::modelOf(SearchTab tab) const {
  switch (tab) {
    case SearchTab::All:
      return tracks_;
    case SearchTab::Artists:
      return artists_;
    case SearchTab::Albums:
      return albums_;
    case SearchTab::Groups:
      return groups_;
    case SearchTab::Playlists:
      return playlists_;
    case SearchTab::Productions:
      return productions_;
    case SearchTab::Local:
      return local_;
    default:
      return nullptr;
  }
}

void SearchController::publishPaging(SearchTab tab) {
  const EntityTabState& st = tabState(tab);
  PagedListModel::Paging p;
  p.total = st.total;
  p.totalIsLowerBound = st.truncated;
  p.hasMore = st.hasMore;
  p.loadingMore = st.loadingMore;
  if (PagedListModel* m = modelOf(tab)) m->setPaging(p);
}

// Loads one page of a tab and settles its state. The caller has already taken serial and set the
// loading flags; request turns the common filters into this tab's own call. Offset 0 replaces the
// rows, a higher one appends to them.
template <typename Row>
QCoro::Task<void> SearchController::runEntityPage(
    SearchTab tab, PagedRows<Row>* model, quint64 serial, qint64 offset, QString key,
    bool usesCollections, std::function<QCoro::Task<QList<Row>>(CatalogueFilters)> request) {
  QPointer<SearchController> self(this);
  try {
    // Productions and groups pass false: their requests send no collection and need not wait.
    if (usesCollections) co_await collectionsReady();
    if (!self || tabState(tab).serial != serial) co_return;
    // Of the tabs loaded here, only albums are filtered by podium.
    CatalogueFilters f = baseFilters(tab == SearchTab::Albums);
    f.fuzzy = !exact_;
    f.sortDir = sortDir_;
    f.offset = offset;
    auto pending = request(f);
    const QList<Row> rows = co_await pending;
    if (!self || tabState(tab).serial != serial) co_return;
    EntityTabState& st = state(tab);
    if (offset == 0) {
      model->replaceRows(rows);
      // The total comes from the first page alone; later pages leave it as it is.
      st.total = rows.isEmpty() ? 0 : totalOf(rows.first().totalCount, rows.size());
      if constexpr (std::is_same_v<Row, ArtistResult>)
        st.truncated = !rows.isEmpty() && rows.first().truncated;
    } else {
      model->appendRows(rows);
    }
    // A full page means there may be another. If the last page happens to be full, one more
    // request comes back empty and ends the paging.
    st.hasMore = rows.size() >= kPageSize;
    st.loading = false;
    st.loadingMore = false;
    // Artists and albums keep no key: each search asks for them anew.
    if (tab == SearchTab::Playlists || tab == SearchTab::Productions || tab == SearchTab::Groups) {
      st.loaded = true;
      st.cacheKey = key;
      st.pendingKey.clear();
    }
    publishPaging(tab);
    emit changed();
  } catch (const std::exception&) {
    // After a failure the rows and loaded stay as they were. With loading off and pendingKey
    // empty, the same criteria can be asked for again.
    if (!self || tabState(tab).serial != serial) co_return;
    EntityTabState& st = state(tab);
    st.loading = false;
    st.loadingMore = false;
    st.pendingKey.clear();
    publishPaging(tab);
    emit changed();
  }
}

// Opens a page for the tabs without a cache. A first page takes a new serial, which drops older
// pages still loading. A further page keeps the serial, as it belongs to the list already there.
quint64 SearchController::beginEntityPage(SearchTab tab, qint64 offset) {
  EntityTabState& st = state(tab);
  if (offset == 0) {
    ++st.serial;
    st.loading = true;
    st.loadingMore = false;
  }
  return st.serial;
}

// The request is kept across the coroutine's waits, so it captures the client and the text by
// value and nothing of this object.
void SearchController::searchArtists(const QString& q, qint64 offset) {
  SearchClient* client = client_;
  runEntityPage<ArtistResult>(
      SearchTab::Artists, artists_, beginEntityPage(SearchTab::Artists, offset), offset, {}, true,
      [client, q](CatalogueFilters f) { return client->searchArtists(q, kPageSize, f); });
}

void SearchController::searchAlbums(const QString& q, qint64 offset) {
  SearchClient* client = client_;
  runEntityPage<ArtistAlbum>(
      SearchTab::Albums, albums_, beginEntityPage(SearchTab::Albums, offset), offset, {}, true,
      [client, q](CatalogueFilters f) { return client->searchAlbums(q, kPageSize, f); });
}

// Decides whether a first page is needed and returns its serial, or no value when the caller
// should stop: the rows were loaded under key, or a request for key is running. Loaded rows do not
// count while another request is out, because its answer would replace them.
std::optional<quint64> SearchController::beginCachedFirstPage(SearchTab tab, const QString& key) {
  EntityTabState& st = state(tab);
  if (st.loaded && !st.loading && key == st.cacheKey) return std::nullopt;
  // The same request already on its way: it will do.
  if (st.loading && key == st.pendingKey) return std::nullopt;
  ++st.serial;
  st.loading = true;
  st.loadingMore = false;
  st.pendingKey = key;
  return st.serial;
}

// Nothing to ask: an empty, loaded tab for these criteria.
void SearchController::settleEmpty(SearchTab tab, const QString& key) {
  // The new serial drops a page still loading. The tab counts as loaded with a total of 0, so
  // setCurrentTab() does not ask for it again.
  EntityTabState& st = state(tab);
  ++st.serial;
  if (tab == SearchTab::Productions) productions_->replaceRows({});
  if (tab == SearchTab::Groups) groups_->replaceRows({});
  st.total = 0;
  st.hasMore = false;
  st.loading = false;
  st.loadingMore = false;
  st.loaded = true;
  st.cacheKey = key;
  publishPaging(tab);
}

// An unset option adds an empty part and an unset rating "0". The tag names come last, as many as
// there are.
QString SearchController::playlistCacheKey() const {
  QStringList parts{query_,
                    exact_ ? QStringLiteral("1") : QStringLiteral("0"),
                    collectionFilter_.value_or(QString()),
                    facets_.platform.value_or(QString()),
                    facets_.formatFilter.value_or(QString()),
                    facets_.yearMin ? QString::number(*facets_.yearMin) : QString(),
                    facets_.yearMax ? QString::number(*facets_.yearMax) : QString(),
                    QString::number(facets_.ratingMin),
                    playlistSource_.value_or(QString())};
  parts << facets_.tagNames();
  return parts.join(QLatin1Char(' '));
}

// The first group tag whose name is not blank. A tag without a category does not match.
std::optional<QString> SearchController::productionGroupName() const {
  for (const TagItem& t : facets_.tags)
    if (t.category == QLatin1String("group") && !t.name.trimmed().isEmpty()) return t.name;
  return std::nullopt;
}

// Holds just the criteria that loadProductions() sends, so a change of platform or format keeps
// the rows already loaded.
QString SearchController::productionCacheKey() const {
  return QStringList{query_, exact_ ? QStringLiteral("1") : QStringLiteral("0"),
                     productionGroupName().value_or(QString()),
                     facets_.yearMin ? QString::number(*facets_.yearMin) : QString(),
                     facets_.yearMax ? QString::number(*facets_.yearMax) : QString()}
      .join(QLatin1Char(' '));
}

QString SearchController::groupCacheKey() const {
  return query_ + QLatin1Char(' ') + (exact_ ? QStringLiteral("1") : QStringLiteral("0"));
}

void SearchController::loadPlaylists(const QString& q, qint64 offset) {
  // Built from query_ and not from q, so q must be the current query, as it is in each call here.
  const QString key = playlistCacheKey();
  quint64 serial = tabState(SearchTab::Playlists).serial;
  if (offset == 0) {
    // Only a first page goes through the cache check. A further page runs under the tab's current
    // serial and is dropped if a new first page begins.
    const auto begun = beginCachedFirstPage(SearchTab::Playlists, key);
    if (!begun) return;
    serial = *begun;
  }
  SearchClient* client = client_;
  const std::optional<QString> source = playlistSource_;
  runEntityPage<Playlist>(SearchTab::Playlists, playlists_, serial, offset, key, true,
                          [client, q, source](CatalogueFilters base) {
                            // This call has a filter type of its own, so the criteria are copied
                            // one by one; one added to baseFilters() reaches playlists only if it
                            // is copied here too.
                            PlaylistListFilters f;
                            f.query = q.isEmpty() ? std::nullopt : std::optional<QString>(q);
                            f.fuzzy = base.fuzzy;
                            f.source = source;
                            f.collection = base.collection;
                            f.collections = base.collections;
                            f.platform = base.platform;
                            f.formatFilter = base.formatFilter;
                            f.tags = base.tags;
                            f.tagCategories = base.tagCategories;
                            f.yearMin = base.yearMin;
                            f.yearMax = base.yearMax;
                            f.ratingMin = base.ratingMin;
                            f.sortDir = base.sortDir;
                            f.offset = base.offset;
                            return client->listPlaylists(kPageSize, f);
                          });
}

void SearchController::loadProductions(const QString& q, qint64 offset) {
  const std::optional<QString> group = productionGroupName();
  const QString key = productionCacheKey();
  // Productions are found by text or by a group tag. With neither, no request is sent and the tab
  // settles as empty.
  if (q.trimmed().isEmpty() && !group) {
    settleEmpty(SearchTab::Productions, key);
    return;
  }
  quint64 serial = tabState(SearchTab::Productions).serial;
  if (offset == 0) {
    const auto begun = beginCachedFirstPage(SearchTab::Productions, key);
    if (!begun) return;
    serial = *begun;
  }
  SearchClient* client = client_;
  runEntityPage<ProductionSearchRow>(
      SearchTab::Productions, productions_, serial, offset, key, false,
      [client, q, group](CatalogueFilters base) {
        // Without a group tag the text search runs. With one the list call takes the group, and
        // the text becomes optional.
        if (!group) return client->searchProductions(q, base.fuzzy, base.offset);
        ProductionListOptions o;
        o.query = q.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(q.trimmed());
        o.group = group;
        o.fuzzy = base.fuzzy;
        o.yearMin = base.yearMin;
        o.yearMax = base.yearMax;
        o.offset = base.offset;
        return client->listProductions(kPageSize, o);
      });
}

void SearchController::loadGroups(const QString& q, qint64 offset) {
  const QString key = groupCacheKey();
  // Groups are found by text alone, so a search by facets only settles this tab as empty.
  if (q.trimmed().isEmpty()) {
    settleEmpty(SearchTab::Groups, key);
    return;
  }
  quint64 serial = tabState(SearchTab::Groups).serial;
  if (offset == 0) {
    const auto begun = beginCachedFirstPage(SearchTab::Groups, key);
    if (!begun) return;
    serial = *begun;
  }
  SearchClient* client = client_;
  runEntityPage<GroupSearchResult>(SearchTab::Groups, groups_, serial, offset, key, false,
                                   [client, q](CatalogueFilters base) {
                                     return client->searchGroups(q, base.fuzzy, base.offset);
                                   });
}

void SearchController::loadMoreEntities(SearchTab tab) {
  EntityTabState& st = state(tab);
  if (st.loadingMore || !st.hasMore) return;
  // Blocks a second request for the same page and is published at once, so the list knows a page
  // is on its way. runEntityPage() clears it.
  st.loadingMore = true;
  publishPaging(tab);
  // The rows already held give the offset: after two pages of 50 the next one starts at 100.
  const qint64 offset = modelOf(tab)->itemCount();
  switch (tab) {
    case SearchTab::Artists:
      searchArtists(query_, offset);
      break;
    case SearchTab::Albums:
      searchAlbums(query_, offset);
      break;
    case SearchTab::Playlists:
      loadPlaylists(query_, offset);
      break;
    case SearchTab::Productions:
      loadProductions(query_, offset);
      break;
    case SearchTab::Groups:
      loadGroups(query_, offset);
      break;
    default:
      // No request goes out for other tabs, so the flag is taken back, or it would block later
      // calls.
      st.loadingMore = false;
      break;
  }
}

void SearchController::setCurrentTab(SearchTab tab) {
  tab_ = tab;
  // search() has usually asked for these tabs already. This catches a tab emptied by clearSearch()
  // or one whose request failed; a request still running for the same criteria is not sent twice.
  if (tab == SearchTab::Playlists && !tabState(tab).loaded) loadPlaylists(query_, 0);
  if (tab == SearchTab::Productions && !tabState(tab).loaded) loadProductions(query_, 0);
  if (tab == SearchTab::Groups && !tabState(tab).loaded) loadGroups(query_, 0);
  emit changed();
}

void SearchController::setPlaylistSource(std::optional<QString> source) {
  // The source is part of the playlist key, so a new one leads to a new first page. The other tabs
  // do not depend on it.
  if (source == playlistSource_) return;
  playlistSource_ = std::move(source);
  loadPlaylists(query_, 0);
  emit changed();
}

std::optional<QString> SearchController::tabCount(SearchTab tab) const {
  qint64 count = 0;
  bool plus = false;
  switch (tab) {
    case SearchTab::All:
      count = shownTracksTotal();
      break;
    case SearchTab::Local:
      count = localCount_;
      break;
    default:
      count = tabState(tab).total;
      plus = tab == SearchTab::Artists && tabState(tab).truncated;
      break;
  }
  // Neither an unknown count (-1) nor zero is shown. 500 artists with a truncated total give
  // "500+".
  if (count <= 0) return std::nullopt;
  return QString::number(count) + (plus ? QStringLiteral("+") : QString());
}

// ---------------------------------------------------------------- local, facets, notes

QCoro::Task<void> SearchController::loadLocalMatches(QString q, quint64 generation) {
  QPointer<SearchController> self(this);
  try {
    auto request = client_->localImports();
    const QList<LocalMatch> rows = co_await request;
    if (!self || generation != generation_) co_return;
    // The imports are fetched whole and filtered here, ignoring case, by m.first or by title.
    // Empty text keeps them all.
    const QString needle = q.toLower();
    QList<LocalMatch> kept;
    for (const LocalMatch& m : rows)
      if (needle.isEmpty() || m.first.toLower().contains(needle) ||
          m.second.title.value_or(QString()).toLower().contains(needle))
        kept.append(m);
    localCount_ = kept.size();
    local_->replaceRows(kept);
    emit changed();
  } catch (const std::exception& e) {
    logLine(logScreens(), QStringLiteral("[search] local imports: ") + errorText(e));
  }
}

QCoro::Task<void> SearchController::fetchFacets(QString q, quint64 generation) {
  QPointer<SearchController> self(this);
  try {
    co_await collectionsReady();
    if (!self || generation != generation_) co_return;
    CatalogueFilters f = baseFilters(true);
    f.fuzzy = !exact_;
    CatalogueFilters albumGrain = f;
    albumGrain.grain = QStringLiteral("album");
    // Both requests are made before the first wait, so the album counts need not wait for the
    // track counts.
    auto tracks = client_->searchFacets(q, f);
    auto albums = client_->searchFacets(q, albumGrain);
    const QList<FacetCount> trackFacets = co_await tracks;
    QList<FacetCount> albumFacets;
    try {
      albumFacets = co_await albums;
    } catch (const std::exception&) {
      // The album grain alone may fail: it then counts nothing.
    }
    // Checked again after the last wait. The two lists are set together, so they describe the same
    // search.
    if (!self || generation != generation_) co_return;
    trackFacets_ = trackFacets;
    albumFacets_ = albumFacets;
    emit changed();
  } catch (const std::exception&) {
    // The previous counts stay.
  }
}

QCoro::Task<void> SearchController::loadPartyNotes(QString tag, quint64) {
  QPointer<SearchController> self(this);
  try {
    auto request = client_->getPartyNotes(tag);
    const std::optional<QString> notes = co_await request;
    if (!self || !notes || notes->trimmed().isEmpty()) co_return;
    partyNotes_ = notes;
    emit changed();
  } catch (const std::exception&) {
  }
}

QList<FacetCount> SearchController::facetsOf(const QString& kind) const {
  QList<FacetCount> out;
  for (const FacetCount& f : trackFacets_)
    if (f.facetKind == kind) out.append(f);
  return out;
}

PodiumCounts SearchController::podiumChipCounts() const {
  // The counts follow the tab on show: albums on the album tab, tracks on the others.
  return podiumCounts(tab_ == SearchTab::Albums ? albumFacets_ : trackFacets_);
}

bool SearchController::showPodiumChip() const {
  // A chosen podium filter keeps the chip in sight even at a count of 0, so that it can be taken
  // back.
  return !client_->serverLacks(QStringLiteral("p_podium")) &&
         (podiumTotal(podiumChipCounts()) > 0 || facets_.podium);
}

QCoro::Task<void> SearchController::loadCollections() {
  QPointer<SearchController> self(this);
  // Set before the first wait, so that askCollections() and collectionsReady() do not start a
  // second load.
  collectionsLoading_ = true;
  try {
    auto request = client_->fetchCollections();
    const QList<Collection> rows = co_await request;
    if (!self) co_return;
    collections_.clear();
    for (const Collection& c : rows)
      if (c.filesCount > 0) collections_.append(c);
    collectionsLoaded_ = true;
  } catch (const std::exception& e) {
    if (!self) co_return;
    logLine(logScreens(), QStringLiteral("[search] collections: ") + errorText(e));
  }
  // Reached after success and failure alike, because collectionsReady() waits for the signal
  // either way and then tests collectionsLoaded_. The flag falls first, so whoever resumes on the
  // signal sees the load as over.
  collectionsLoading_ = false;
  emit collectionsSettled();
  emit changed();
}

QCoro::Task<void> SearchController::loadTagCategories() {
  // The landing asks on every build until they are in: one request at a time will do.
  if (categoriesLoading_) co_return;
  categoriesLoading_ = true;
  QPointer<SearchController> self(this);
  // Clears the flag on each way out, after an exception too. It goes through self because the
  // controller may be gone by then.
  const auto done = qScopeGuard([self] {
    if (self) self->categoriesLoading_ = false;
  });
  try {
    auto request = client_->listTagCategories();
    const QStringList list = co_await request;
    // An empty answer is not taken: categoriesLoaded_ stays unset and a later call can ask again.
    if (!self || list.isEmpty()) co_return;
    categories_ = list;
    categoriesLoaded_ = true;
    emit changed();
  } catch (const std::exception&) {
    // The default categories stay.
  }
}

// ---------------------------------------------------------------- criteria

QString SearchController::nextSeed(qint64 now) {
  // Two draws in one millisecond still differ.
  lastSeed_ = std::max(now, lastSeed_ + 1);
  // With lastSeed_ at 1000, a clock of 1000 gives 1001 and one of 5000 gives 5000. A clock that
  // was set back still gives a higher seed.
  return QString::number(lastSeed_);
}

void SearchController::toggleSort() {
  // An order missing from the cycle has index -1 and so moves on to the first entry; the last
  // entry wraps round to it too.
  const qsizetype i = kSortCycle.indexOf(sort_);
  sort_ = kSortCycle.at((i + 1) % kSortCycle.size());
  if (sort_ == kRandom) seed_ = nextSeed(QDateTime::currentMSecsSinceEpoch());
  if (hasActiveSearch())
    search(query_);
  else
    emit changed();
}

void SearchController::toggleSortDir() {
  // An unset direction becomes asc at the first toggle, and from then on the two alternate.
  // resetAllCriteria() unsets it again.
  sortDir_ = sortDir_ == QLatin1String("asc") ? QStringLiteral("desc") : QStringLiteral("asc");
  if (hasActiveSearch())
    search(query_);
  else
    emit changed();
}

void SearchController::setFormatFilter(std::optional<QString> value) {
  facets_.formatFilter = std::move(value);
  // Called even when the filter was the last criterion: search() then clears the results.
  search(query_);
}

void SearchController::setPlatformFilter(std::optional<QString> value) {
  facets_.platform = std::move(value);
  search(query_);
}

void SearchController::setPodiumFilter(std::optional<int> value) {
  // A negative value means no filter, while 0 is kept as a choice of its own.
  facets_.podium = value && *value >= 0 ? value : std::nullopt;
  search(query_);
}

void SearchController::setCollectionFilter(std::optional<QString> value) {
  if (value == collectionFilter_) return;
  collectionFilter_ = std::move(value);
  // With no active search the value is kept for the next one and only announced.
  if (hasActiveSearch())
    search(query_);
  else
    emit changed();
}

void SearchController::applyFilterSheet(const SheetValues& v, const QString& fieldText) {
  facets_.tags = v.tags;
  exact_ = v.exact;
  facets_.yearMin = v.yearMin;
  facets_.yearMax = v.yearMax;
  facets_.ratingMin = v.ratingMin;
  if (settings_.setExact) settings_.setExact(v.exact);
  // Searches the text now in the field, which may be newer than query_.
  search(fieldText.trimmed());
}

bool SearchController::shouldOfferFuzzy() const {
  // The offer needs a finished exact search for text with fewer than 3 tracks: 2 bring it up, 3 do
  // not.
  return !query_.isEmpty() && exact_ && !loading_ && !fuzzyAccepted_ && tracksTotal_ < 3;
}

void SearchController::acceptFuzzyOffer() {
  // Not written to the settings, unlike a choice in the filter sheet, so resetAllCriteria() goes
  // back to the stored value.
  exact_ = false;
  fuzzyAccepted_ = true;
  search(query_);
}

void SearchController::resetAllCriteria() {
  // Stopped first, so that a waiting search cannot bring the old text back after the reset.
  debounce_->stop();
  query_.clear();
  facets_ = SearchFacets();
  collectionFilter_.reset();
  sortDir_.reset();
  trackFacets_.clear();
  exact_ = settings_.exact ? settings_.exact() : true;
  partyNotes_.reset();
  fuzzyAccepted_ = false;
  sort_ = kRelevance;
  clearSearch(false);
  emit queryTextRequested(QString());
  emit changed();
}

void SearchController::onServerCapabilities(const QString& fieldText) {
  // A server without this parameter cannot apply the filter, so it is dropped, announced, and the
  // search runs again without it.
  if (!facets_.podium || !client_->serverLacks(QStringLiteral("p_podium"))) return;
  facets_.podium.reset();
  emit podiumUnavailable();
  search(fieldText.trimmed());
}

RecentQuery SearchController::recentQuery(const QString& q) const {
  RecentQuery r;
  r.q = q;
  for (const TagItem& t : facets_.tags) {
    r.tags << t.name;
    // An empty string keeps the place of a tag without a category, so index i means the same tag
    // in both lists. restoreRecent() relies on that.
    r.categories << t.category.value_or(QString());
  }
  r.yearMin = facets_.yearMin;
  r.yearMax = facets_.yearMax;
  r.ratingMin = facets_.ratingMin;
  r.podium = facets_.podium;
  r.collection = collectionFilter_;
  return r;
}

void SearchController::restoreRecent(const RecentSearchEntry& entry) {
  const RecentQuery& r = entry.query;
  if (entry.structured) {
    facets_.tags.clear();
    for (int i = 0; i < r.tags.size(); ++i) {
      // value() gives "" past the end, as when the entry holds no categories, and "" turns back
      // into no category.
      const QString cat = r.categories.value(i);
      facets_.tags.append(TagItem{r.tags.at(i),
                                  r.tags.at(i),
                                  cat.isEmpty() ? std::nullopt : std::optional<QString>(cat),
                                  {},
                                  {}});
    }
    facets_.yearMin = r.yearMin;
    facets_.yearMax = r.yearMax;
    facets_.ratingMin = r.ratingMin;
    facets_.podium = r.podium;
    collectionFilter_ = r.collection;
  }
  // A search still waiting from typed text would otherwise replace the restored one.
  debounce_->stop();
  emit queryTextRequested(r.q);
  search(r.q);
}

// ---------------------------------------------------------------- play actions

std::optional<PlayActions> SearchController::tabActions() {
  // Gives the play actions for the tab on show; no value means it has none. Actions may be called
  // much later, so they hold self as a QPointer, and those of the entity and local tabs work on
  // copies of the rows, since the models can change in between.
  QPointer<SearchController> self(this);
  const QueueStart start = [self](const QList<SearchResult>& rows) {
    if (self && self->sinks_.playList) self->sinks_.playList(rows);
  };
  SearchClient* client = client_;
  const auto over = [&](qsizetype count, EntityResolver resolve) -> std::optional<PlayActions> {
    // An empty tab offers no actions. Otherwise resolve(i) fetches the tracks of row i.
    if (count == 0) return std::nullopt;
    return entityPlayActions(this, int(count), std::move(resolve), kEntityActionLimit, start);
  };
  const auto browsing = [client](qint64 limit, std::function<CatalogueFilters(int)> filtersOf) {
    return EntityResolver(
        [client, limit, filtersOf](int i) { return client->browse(limit, filtersOf(i)); });
  };
  PlayActions landing;
  landing.radio = [self] {
    if (self) self->startRadio();
  };
  landing.surprise = [self] {
    if (self) self->surpriseMe();
  };
  // Without a search no tab is shown, whichever was chosen last: the landing offers Radio
  // and Surprise over the whole catalogue, as its hint says.
  if (!hasActiveSearch()) return landing;
  switch (tab_) {
    case SearchTab::All: {
      PlayActions a = landing;
      if (tracks_->allRows().isEmpty()) return std::nullopt;
      a.playAll = [self] {
        if (self) self->playAllResults();
      };
      return a;
    }
    case SearchTab::Artists: {
      const QList<ArtistResult> rows = artists_->rows();
      return over(rows.size(), browsing(200, [rows](int i) {
                    CatalogueFilters f;
                    f.sortBy = QStringLiteral("name");
                    // The id is preferred, as different artists can share a name; the name serves
                    // rows without an id.
                    if (!rows.at(i).artistId.isEmpty())
                      f.artistId = rows.at(i).artistId;
                    else
                      f.artistName = rows.at(i).name;
                    return f;
                  }));
    }
    case SearchTab::Groups: {
      const QList<GroupSearchResult> rows = groups_->rows();
      return over(rows.size(), browsing(200, [rows](int i) {
                    CatalogueFilters f;
                    // A group's tracks are found as those tagged with its name in the group
                    // category.
                    f.tags = {rows.at(i).name};
                    f.tagCategories = {QStringLiteral("group")};
                    f.sortBy = QStringLiteral("name");
                    return f;
                  }));
    }
    case SearchTab::Albums: {
      const QList<ArtistAlbum> rows = albums_->rows();
      return over(rows.size(), browsing(500, [rows](int i) {
                    CatalogueFilters f;
                    // Name, collection and platform together pick the album, since a name alone
                    // may occur more than once.
                    f.albumName = rows.at(i).album;
                    f.collection = rows.at(i).collection;
                    f.platform = rows.at(i).platform;
                    f.sortBy = QStringLiteral("position");
                    return f;
                  }));
    }
    case SearchTab::Playlists: {
      const QList<Playlist> rows = playlists_->rows();
      return over(rows.size(),
                  [client, rows](int i) { return client->playlistTracks(rows.at(i).id); });
    }
    case SearchTab::Productions: {
      const QList<ProductionSearchRow> rows = productions_->rows();
      return over(rows.size(), [client, rows](int i) {
        return client->productionTracks(rows.at(i).production.id);
      });
    }
    case SearchTab::Local: {
      if (local_->rows().isEmpty() || !sinks_.openLocalPaths) return std::nullopt;
      QStringList paths;
      for (const LocalMatch& m : local_->rows()) paths << m.second.filePath;
      const auto open = [self](const QStringList& p) {
        if (self && self->sinks_.openLocalPaths && !p.isEmpty()) self->sinks_.openLocalPaths(p);
      };
      PlayActions a;
      a.playAll = [open, paths] { open(paths); };
      a.radio = [open, paths] {
        QStringList shuffled = paths;
        // A copy is shuffled, so paths keeps its order for the next call.
        std::shuffle(shuffled.begin(), shuffled.end(), *QRandomGenerator::global());
        open(shuffled);
      };
      a.surprise = [open, paths] {
        // The test above ensures at least one path, so bounded() has a value to draw.
        open({paths.at(int(QRandomGenerator::global()->bounded(int(paths.size()))))});
      };
      return a;
    }
    default:
      return std::nullopt;
  }
}

QCoro::Task<void> SearchController::playAllResults() {
  QPointer<SearchController> self(this);
  // With text the hidden rows are left out, as they are not on show. Only the pages loaded so far
  // are played.
  const QList<SearchResult> rows = query_.isEmpty() ? tracks_->allRows() : tracks_->visibleRows();
  if (rows.isEmpty()) co_return;
  try {
    auto resolving = client_->resolveMatchedTracks(rows);
    const QList<SearchResult> tracks = co_await resolving;
    if (self && sinks_.playList && !tracks.isEmpty()) sinks_.playList(tracks);
  } catch (const std::exception& e) {
    logLine(logScreens(), QStringLiteral("[search] play all: ") + errorText(e));
  }
}

QCoro::Task<void> SearchController::startRadio() {
  QPointer<SearchController> self(this);
  seed_ = nextSeed(QDateTime::currentMSecsSinceEpoch());
  try {
    // One page in random order under the current text and facets. No check is passed, so a search
    // started meanwhile does not stop the radio.
    auto fetching = fetchPage(query_, 0, kRandom, seed_, {});
    const QList<SearchResult> page = co_await fetching;
    if (self && sinks_.playList && !page.isEmpty()) sinks_.playList(page);
  } catch (const std::exception& e) {
    logLine(logScreens(), QStringLiteral("[search] radio: ") + errorText(e));
  } catch (const Superseded&) {
  }
}

QCoro::Task<void> SearchController::surpriseMe() {
  QPointer<SearchController> self(this);
  // Has a seed of its own in microseconds, so seed_ stays untouched and quick repeats can differ.
  const QString seed = QString::number(std::chrono::duration_cast<std::chrono::microseconds>(
                                           std::chrono::system_clock::now().time_since_epoch())
                                           .count());
  try {
    co_await collectionsReady();
    if (!self) co_return;
    // The current text and facets apply, so the single track comes from what the search covers.
    CatalogueFilters f = baseFilters(true);
    f.sortBy = kRandom;
    f.seed = seed.toLongLong();
    QList<SearchResult> rows;
    if (!query_.isEmpty()) {
      f.fuzzy = !exact_;
      auto request = client_->search(query_, 1, f);
      rows = co_await request;
    } else {
      auto request = client_->browse(1, f);
      rows = co_await request;
    }
    if (self && sinks_.playOne && !rows.isEmpty()) sinks_.playOne(rows.first());
  } catch (const std::exception& e) {
    logLine(logScreens(), QStringLiteral("[search] surprise: ") + errorText(e));
  }
}
