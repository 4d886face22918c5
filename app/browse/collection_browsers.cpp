/*
 * Loads a collection's artists and groups one page at a time and turns rows of artists, groups,
 * formats or countries into play actions. Each browser gives its base class a fetch function that
 * maps a query and an offset to a catalogue request. The play actions follow one pattern: copy the
 * rows, build a resolver that fetches the songs behind row i, and pass the row count and the
 * resolver to entityPlayActions. SearchClient is held as a plain pointer, so it must outlive the
 * browsers and the actions.
 */
#include "browse/collection_browsers.h"

#include "platform/app_log.h"

namespace {

// The strings come by value because the coroutine outlives its call: a reference to the caller's
// string could dangle once the fetch is suspended.
QCoro::Task<BrowserPage<ArtistResult>> fetchArtists(SearchClient* client, QString slug,
                                                    std::optional<QString> country, QString query,
                                                    qint64 offset) {
  CatalogueFilters f;
  f.collection = slug;
  f.country = country;
  f.offset = offset;
  sortByNameOrRelevance(f, query);
  auto request = client->searchArtists(query, ArtistBrowser::kPageSize, f);
  QList<ArtistResult> rows = co_await request;
  // Read before the rows are moved into the page, which leaves nothing to read here.
  const qint64 total = firstRowTotal(rows);
  co_return BrowserPage<ArtistResult>{std::move(rows), total};
}

QCoro::Task<BrowserPage<CollectionGroupRow>> fetchGroups(SearchClient* client, QString slug,
                                                         QString query, qint64 offset) {
  auto request = client->listCollectionGroups(
      slug, query.isEmpty() ? std::nullopt : std::optional(query), offset);
  QList<CollectionGroupRow> rows = co_await request;
  // Group pages report -1 where artist pages report a total.
  co_return BrowserPage<CollectionGroupRow>{std::move(rows), -1};
}

QCoro::Task<QList<SearchResult>> songsOrNone(SearchClient* client, qint64 limit,
                                             CatalogueFilters f) {
  try {
    auto request = client->browse(limit, f);
    // Awaited inside the try, since a failed request throws at the await. One artist's failure
    // then costs countryTracks() only that artist's songs.
    co_return co_await request;
  } catch (const std::exception& e) {
    logLine(logScreens(), QStringLiteral("[browse] artist songs failed: ") + browserErrorText(e));
  }
  co_return QList<SearchResult>();
}

// An artist's songs in a collection: by id when it has one, else by name.
CatalogueFilters artistFilters(const QString& slug, const QString& id, const QString& name) {
  CatalogueFilters f;
  f.collection = slug;
  f.sortBy = QStringLiteral("name");
  if (!id.isEmpty())
    f.artistId = id;
  else
    f.artistName = name;
  return f;
}

}  // namespace

void sortByNameOrRelevance(CatalogueFilters& f, const QString& query) {
  if (query.isEmpty()) {
    f.sortBy = QStringLiteral("name");
    f.sortDir = QStringLiteral("asc");
  } else {
    f.sortBy = QStringLiteral("relevance");
    // Clears a direction the caller may have set earlier, so that relevance doesn't inherit the
    // order of a name sort.
    f.sortDir.reset();
  }
}

ArtistBrowser::ArtistBrowser(SearchClient* client, QString slug, std::optional<QString> country,
                             QObject* parent)
    : PagedBrowser(
          new PagedRows<ArtistResult>,
          [client, slug, country](QString query, qint64 offset) {
            // Captures the constructor's parameters, not this: the base class is built first, when
            // client_ and slug_ are not yet set.
            return fetchArtists(client, slug, country, std::move(query), offset);
          },
          fullPages(kPageSize), parent),
      client_(client),
      slug_(slug) {
  // The model is created before this object can be its parent, so it is adopted here and deleted
  // with the browser.
  model()->setParent(this);
  setDebounceMs(kDebounceMs);
}

QString ArtistBrowser::subtitleOf(const ArtistResult& a) {
  QStringList parts;
  if (a.realName && !a.realName->isEmpty() && *a.realName != a.name) parts << *a.realName;
  if (a.country && !a.country->isEmpty()) parts << *a.country;
  return parts.join(QStringLiteral(" · "));
}

PlayActions ArtistBrowser::playActions(QueueStart start) {
  // A snapshot: index i in the resolver refers to this copy, so rows loaded or replaced later
  // can't shift it. Actions made earlier don't know newer rows, which is why the screen asks for
  // them again on each change.
  const QList<ArtistResult> artists = model()->rows();
  SearchClient* client = client_;
  const QString slug = slug_;
  EntityResolver resolve = [client, slug, artists](int i) {
    return client->browse(200, artistFilters(slug, artists.at(i).artistId, artists.at(i).name));
  };
  return entityPlayActions(this, int(artists.size()), resolve, 10, std::move(start));
}

GroupBrowser::GroupBrowser(SearchClient* client, QString slug, QObject* parent)
    : PagedBrowser(
          new PagedRows<CollectionGroupRow>,
          [client, slug](QString query, qint64 offset) {
            return fetchGroups(client, slug, std::move(query), offset);
          },
          fullPages(kPageSize), parent),
      client_(client),
      slug_(slug) {
  model()->setParent(this);
  setDebounceMs(kDebounceMs);
}

PlayActions GroupBrowser::playActions(QueueStart start) {
  const QList<CollectionGroupRow> groups = model()->rows();
  SearchClient* client = client_;
  const QString slug = slug_;
  EntityResolver resolve = [client, slug, groups](int i) {
    CatalogueFilters f;
    f.collection = slug;
    f.tags = {groups.at(i).name};
    f.tagCategories = {QStringLiteral("group")};
    f.sortBy = QStringLiteral("name");
    return client->browse(200, f);
  };
  return entityPlayActions(this, int(groups.size()), resolve, 10, std::move(start));
}

QList<QPair<QString, qint64>> filterFormats(const QList<QPair<QString, qint64>>& formats,
                                            const QString& filter) {
  // " XM " becomes "xm", which keeps "xm" and drops "mod". The formats stay in their given order.
  const QString f = filter.trimmed().toLower();
  if (f.isEmpty()) return formats;
  QList<QPair<QString, qint64>> out;
  for (const auto& format : formats)
    if (format.first.toLower().contains(f)) out << format;
  return out;
}

QString formatAbbreviation(const QString& extension) { return extension.toUpper().left(4); }

PlayActions formatPlayActions(QObject* guard, SearchClient* client, QString slug,
                              QList<QPair<QString, qint64>> formats, QueueStart start) {
  EntityResolver resolve = [client, slug, formats](int i) {
    CatalogueFilters f;
    f.collection = slug;
    f.formatFilter = formats.at(i).first;
    f.sortBy = QStringLiteral("name");
    return client->browse(200, f);
  };
  return entityPlayActions(guard, int(formats.size()), resolve, 10, std::move(start));
}

QCoro::Task<QList<SearchResult>> countryTracks(SearchClient* client, QString slug,
                                               QString country) {
  CatalogueFilters f;
  f.collection = slug;
  f.country = country;
  auto asking = client->searchArtists(QString(), 5, f);
  const QList<ArtistResult> artists = co_await asking;
  std::vector<QCoro::Task<QList<SearchResult>>> pending;
  // QCoro tasks start when they are made, so filling the list before the first await is what lets
  // the requests overlap.
  for (const ArtistResult& a : artists)
    pending.push_back(songsOrNone(client, 50, artistFilters(slug, a.artistId, a.name)));
  QList<SearchResult> out;
  // Awaited in the order of the artists, whichever answers first, so the songs stay grouped by
  // artist. The requests ask for at most 5 x 50 = 250 songs.
  for (auto& task : pending) out.append(co_await task);
  co_return out;
}

PlayActions countryPlayActions(QObject* guard, SearchClient* client, QString slug,
                               QList<QPair<QString, qint64>> countries, QueueStart start) {
  EntityResolver resolve = [client, slug, countries](int i) {
    return countryTracks(client, slug, countries.at(i).first);
  };
  return entityPlayActions(guard, int(countries.size()), resolve, 5, std::move(start));
}
