/*
 * Gathers an artist's albums, songs, details and facet counts through independent requests that
 * start() launches without waiting for one another. The filter options grow from whichever answers
 * arrive, so their order follows arrival. Songs are filtered by the server and loaded in pages of
 * 50, under a serial that makes answers to earlier filters stale; albums are filtered locally from
 * the list already held. The coroutines outlive their callers, so each checks after waiting that
 * the page still exists.
 */
#include "browse/artist_page.h"

#include <QPointer>

#include "blocks/catalogue_texts.h"
#include "platform/app_log.h"

namespace {
void addOption(QStringList& options, const QString& value) {
  if (!value.isEmpty() && !options.contains(value)) options << value;
}
}  // namespace

ArtistPage::ArtistPage(SearchClient* client, QString name, std::optional<QString> artistId,
                       std::optional<QString> collection, QObject* parent)
    : QObject(parent),
      client_(client),
      name_(std::move(name)),
      artistId_(std::move(artistId)),
      scope_(std::move(collection)),
      songs_(new SongResultsModel(this)) {
  connect(songs_, &PagedListModel::moreWanted, this, &ArtistPage::loadMoreSongs);
}

void ArtistPage::start() {
  loadAlbums();
  loadSongs(++serial_, 0);
  loadDetails();
  loadFacets();
}

QCoro::Task<void> ArtistPage::loadDetails() {
  QPointer<ArtistPage> self(this);
  auto request = client_->getArtistDetails(name_, artistId_);
  const std::optional<ArtistDetails> details = co_await request;
  if (!self || !details || details->isEmpty()) co_return;
  details_ = details;
  for (const QString& c : details->collections) addOption(collections_, c);
  emit changed();
}

QCoro::Task<void> ArtistPage::loadFacets() {
  QPointer<ArtistPage> self(this);
  try {
    CatalogueFilters f;
    f.artistId = artistId_;
    // The name identifies the artist only when there is no id.
    if (!artistId_) f.artistName = name_;
    auto request = client_->searchFacets(QString(), f);
    const QList<FacetCount> facets = co_await request;
    if (!self || facets.isEmpty()) co_return;
    for (const FacetCount& fc : facets) {
      if (fc.value.isEmpty()) continue;
      if (fc.facetKind == QLatin1String("collection")) addOption(collections_, fc.value);
      // Lower case, because addOption compares exactly and "MOD" and "mod" would become two
      // options.
      if (fc.facetKind == QLatin1String("format")) addOption(formats_, fc.value.toLower());
      if (fc.facetKind == QLatin1String("platform")) addOption(platforms_, fc.value);
      if (fc.facetKind == QLatin1String("podium")) {
        bool ok = false;
        const int place = fc.value.toInt(&ok);
        // Text that is no number, or a place outside 1 to 3, is ignored.
        if (ok && place >= 1 && place <= 3) facetPodium_[place] = fc.count;
      }
    }
    emit changed();
  } catch (const std::exception&) {
    // Fewer options, nothing else.
  }
}

QCoro::Task<void> ArtistPage::loadAlbums() {
  QPointer<ArtistPage> self(this);
  try {
    auto request = client_->fetchArtistAlbums(name_, artistId_, scope_);
    const QList<ArtistAlbum> albums = co_await request;
    if (!self) co_return;
    albums_ = albums;
    for (const ArtistAlbum& a : albums) {
      addOption(collections_, a.collection);
      addOption(platforms_, a.platform.value_or(QString()));
      addOption(formats_, a.formatExt.value_or(QString()).toLower());
    }
  } catch (const std::exception& e) {
    if (!self) co_return;
    logLine(logScreens(), QStringLiteral("[artist] albums: ") + QString::fromUtf8(e.what()));
  }
  // Reached after a failure too, so the page stops showing albums as loading.
  albumsLoading_ = false;
  emit changed();
}

CatalogueFilters ArtistPage::songFilters(qint64) const {
  CatalogueFilters f;
  f.artistName = name_;
  f.artistId = artistId_;
  f.collection = filters_.collection ? filters_.collection : scope_;
  f.formatFilter = filters_.format;
  f.platform = filters_.platform;
  // A server known to lack the podium parameter is asked without it, so the songs then come back
  // unfiltered by podium.
  if (filters_.podium && !client_->serverLacks(QStringLiteral("p_podium")))
    f.podium = *filters_.podium;
  f.sortBy = QStringLiteral("name");
  return f;
}

void ArtistPage::accumulate(const QList<SearchResult>& rows) {
  for (const SearchResult& r : rows) {
    addOption(collections_, r.collection);
    if (r.downloadUrl) addOption(formats_, r.formatExt.toLower());
    addOption(platforms_, r.platform.value_or(QString()));
  }
}

QCoro::Task<void> ArtistPage::loadSongs(quint64 serial, qint64 offset) {
  QPointer<ArtistPage> self(this);
  try {
    CatalogueFilters f = songFilters(50);
    f.offset = offset;
    auto request = client_->browse(50, f);
    const QList<SearchResult> page = co_await request;
    // A stale answer leaves everything alone, since the flags now belong to the newer load.
    if (!self || serial != serial_) co_return;
    accumulate(page);
    if (offset == 0) {
      total_ = page.isEmpty() ? 0 : page.first().totalCount;
      songs_->replaceRows(page, QString(), false);
      songsLoading_ = false;
    } else {
      songs_->appendRows(page);
      loadingMore_ = false;
    }
    // With a total of 120, more is expected after 50 and 100 rows but not after 120. An empty page
    // also ends paging, or a total that is too high would keep it asking forever.
    hasMore_ = songs_->allRows().size() < total_ && !page.isEmpty();
    publishPaging();
    emit changed();
  } catch (const std::exception& e) {
    if (!self || serial != serial_) co_return;
    if (offset == 0) {
      songsLoading_ = false;
      error_ = catalogueFailureText(e, QStringLiteral("artist songs"));
    } else {
      // hasMore_ stays set, so the next moreWanted tries the same page again.
      loadingMore_ = false;
    }
    publishPaging();
    emit changed();
  }
}

void ArtistPage::publishPaging() {
  PagedListModel::Paging p;
  p.total = total_;
  p.hasMore = hasMore_;
  p.loadingMore = loadingMore_;
  songs_->setPaging(p);
}

void ArtistPage::loadMoreSongs() {
  if (loadingMore_ || !hasMore_) return;
  // Set before the request, so a repeated moreWanted cannot fetch and append the same page twice.
  // The serial stays the same because this continues the current list.
  loadingMore_ = true;
  publishPaging();
  loadSongs(serial_, songs_->allRows().size());
}

void ArtistPage::setFilters(const Filters& filters) {
  filters_ = filters;
  songsLoading_ = true;
  total_ = 0;
  hasMore_ = false;
  // A next page still under way becomes stale and returns without clearing this flag; left set, it
  // would block all further paging.
  loadingMore_ = false;
  error_.reset();
  songs_->clear();
  publishPaging();
  loadSongs(++serial_, 0);
  emit changed();
}

QList<ArtistAlbum> ArtistPage::filteredAlbums() const {
  QList<ArtistAlbum> out;
  for (const ArtistAlbum& a : albums_) {
    if (filters_.collection && a.collection != *filters_.collection) continue;
    if (filters_.platform && a.platform != filters_.platform) continue;
    // The chosen format is expected in lower case, as the options are stored.
    if (filters_.format && (!a.formatExt || a.formatExt->toLower() != *filters_.format)) continue;
    if (filters_.podium) {
      if (!a.compoPodium) continue;
      // A podium filter of 0 accepts any placed album; 2 accepts only rank 2.
      if (*filters_.podium != 0 && a.compoPodium->rank != *filters_.podium) continue;
    }
    out << a;
  }
  return out;
}

// Counts over all loaded albums, not the filtered ones, so the numbers hold still while filters
// change.
PodiumCounts ArtistPage::albumPodiumCounts() const {
  QList<std::optional<CompoPodium>> podiums;
  for (const ArtistAlbum& a : albums_) podiums << a.compoPodium;
  return podiumCountsOf(podiums);
}

// Draws from the same filters as the song list. A seed that is not a number becomes 0, and a
// failed request throws to the caller.
QCoro::Task<QList<SearchResult>> ArtistPage::randomSongs(int limit, QString seed) {
  CatalogueFilters f = songFilters(limit);
  f.sortBy = QStringLiteral("random");
  f.seed = seed.toLongLong();
  auto request = client_->browse(limit, f);
  co_return co_await request;
}

void ArtistPage::onServerCapabilities() {
  // Only a chosen podium makes the loaded songs depend on this capability, so otherwise nothing
  // needs reloading.
  if (!filters_.podium || !client_->serverLacks(QStringLiteral("p_podium"))) return;
  emit podiumUnavailable();
  setFilters(filters_);
}
