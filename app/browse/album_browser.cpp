/*
 * Loads album pages and facet counts as separate requests built from the same scope and chip.
 * Pages go through the base class, which calls back with a query and an offset; facet requests are
 * numbered here, so only the latest one lands. A platform or collection choice reloads just the
 * rows, while a chip, being one more tag, reloads the facets as well.
 */
#include "browse/album_browser.h"

#include <algorithm>

#include "browse/collection_browsers.h"
#include "blocks/view_modes.h"
#include "l10n/app_localizations.h"
#include "platform/app_log.h"
#include "blocks/catalogue_texts.h"

namespace {

QCoro::Task<BrowserPage<ArtistAlbum>> fetchAlbums(SearchClient* client, CatalogueFilters f,
                                                  QString query, qint64 offset) {
  f.offset = offset;
  sortByNameOrRelevance(f, query);
  auto request = client->searchAlbums(query, AlbumBrowser::kPageSize, f);
  QList<ArtistAlbum> rows = co_await request;
  // Read before the rows are moved into the page.
  const qint64 total = firstRowTotal(rows);
  co_return BrowserPage<ArtistAlbum>{std::move(rows), total};
}

QList<FacetCount> byCountDescending(QList<FacetCount> facets) {
  // Stable, so values with equal counts keep the order they arrived in.
  std::stable_sort(facets.begin(), facets.end(),
                   [](const FacetCount& a, const FacetCount& b) { return a.count > b.count; });
  return facets;
}

}  // namespace

QString albumFactsLine(const ArtistAlbum& a, bool withCollection) {
  const AppLocalizations& t = l10n();
  QStringList parts;
  if (withCollection) parts << QuavenDb::collectionLabel(a.collection);
  if (a.platform && !a.platform->isEmpty()) parts << *a.platform;
  parts << t.statsTrackCount(a.songCount);
  if (!a.artistNames.isEmpty()) parts << a.artistNames.join(QStringLiteral(" · "));
  if (a.rating) parts << ratingLabel(*a.rating);
  if (const auto top = topPercent(a.popularity)) parts << t.statsTopPercent(*top);
  return parts.join(QStringLiteral(" · "));
}

// The fetch callback reads client_ and scope_, which are initialised after the base class, so it
// must not run during construction; start() asks for the first page.
AlbumBrowser::AlbumBrowser(SearchClient* client, AlbumScope scope, QObject* parent)
    : PagedBrowser(
          new PagedRows<ArtistAlbum>,
          [this](QString query, qint64 offset) {
            return fetchAlbums(client_, filters(), std::move(query), offset);
          },
          fullPages(kPageSize), parent),
      client_(client),
      scope_(std::move(scope)) {
  model()->setParent(this);
  setDebounceMs(kDebounceMs);
}

void AlbumBrowser::start() {
  reload();
  loadFacets();
}

QStringList AlbumBrowser::effectiveTags() const {
  QStringList tags = scope_.tags;
  if (chip_) tags << *chip_;
  return tags;
}

CatalogueFilters AlbumBrowser::filters() const {
  CatalogueFilters f;
  f.tags = effectiveTags();
  f.tagCategories = scope_.tagCategories;
  // The scope's own collection wins; the chosen one counts only when browsing all collections.
  f.collection = scope_.collection ? scope_.collection : collectionFilter_;
  f.platform = platform_;
  return f;
}

void AlbumBrowser::setPlatformFilter(std::optional<QString> value) {
  platform_ = std::move(value);
  reload();
}

void AlbumBrowser::setCollectionFilter(std::optional<QString> value) {
  collectionFilter_ = std::move(value);
  reload();
}

const QStringList& AlbumBrowser::chipValues() const { return chipAxisFor(scope_.collection); }

void AlbumBrowser::chooseChip(std::optional<QString> value) {
  if (value == chip_) return;
  chip_ = std::move(value);
  reload();
  loadFacets();
}

// The chosen platform and collection are left out of the request, so their alternatives stay on
// offer. If a chip is chosen while request 1 is pending, request 2 raises facetGeneration_ and
// answer 1 is dropped. A failure keeps the previous options.
QCoro::Task<void> AlbumBrowser::loadFacets() {
  QPointer<BrowserPaging> self(this);
  const quint64 generation = ++facetGeneration_;
  CatalogueFilters f;
  f.collection = scope_.collection;
  f.tags = effectiveTags();
  f.tagCategories = scope_.tagCategories;
  f.grain = QStringLiteral("album");
  try {
    auto request = client_->searchFacets(QString(), f);
    const QList<FacetCount> facets = co_await request;
    if (!self || generation != facetGeneration_) co_return;
    QList<FacetCount> platforms, collections;
    for (const FacetCount& c : facets) {
      if (c.facetKind == QLatin1String("platform")) platforms << c;
      if (c.facetKind == QLatin1String("collection")) collections << c;
    }
    platformOptions_ = byCountDescending(platforms);
    collectionOptions_ = byCountDescending(collections);
    emit changed();
  } catch (const std::exception& e) {
    logLine(logScreens(), QStringLiteral("[browse] album facets failed: ") + browserErrorText(e));
  }
}

PlayActions AlbumBrowser::playActions(QueueStart start) {
  // A copy, so that index i still means the same album after a reload changes the model. The
  // client is held as a plain pointer and has to outlive the actions.
  const QList<ArtistAlbum> albums = model()->rows();
  SearchClient* client = client_;
  EntityResolver resolve = [client, albums](int i) {
    const ArtistAlbum& a = albums.at(i);
    CatalogueFilters f;
    f.albumName = a.album;
    f.collection = a.collection;
    f.platform = a.platform;
    // Plays an album in its track order, with at most 500 tracks requested.
    f.sortBy = QStringLiteral("position");
    return client->browse(500, f);
  };
  return entityPlayActions(this, int(albums.size()), resolve, kActionEntities, std::move(start));
}
