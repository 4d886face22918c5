// Search of songs, artists, groups, productions, albums and facet counts.
#include "catalogue/answer_rows.h"
#include "catalogue/quaven_db_calls.h"

#include <QJsonArray>

using namespace catalogue_calls;

namespace {}  // namespace

namespace catalogue_calls {

// No headers are handed on, so postJsonOptional uses the plain ones and no token goes out. After a
// 404 the optional keys are dropped and the server no longer narrows by them; search and
// searchAlbums therefore pass their rows through podiumFiltered with the same podium value.
QCoro::Task<RpcAnswer> postFilterAnswer(QString procedure, QJsonObject body,
                                        QStringList optionalKeys, qint64 timeoutMs) {
  const RpcAnswer answer = co_await QuavenDb::postJsonOptional(
      QuavenDb::rpcUrl(procedure), body, optionalKeys, std::nullopt, timeoutMs);
  QuavenDb::log(QStringLiteral("[QuavenDb] %1 \u2190 %2").arg(procedure).arg(answer.status));
  co_return answer;
}

// Adds the status check and parsing to postFilterAnswer: a status other than 200 throws
// CatalogueHttpError under the procedure's name.
QCoro::Task<QJsonValue> postFilter(QString procedure, QJsonObject body, QStringList optionalKeys,
                                   qint64 timeoutMs) {
  co_return json200(co_await postFilterAnswer(procedure, body, optionalKeys, timeoutMs), procedure);
}

// One builder serves the different searches. The switches in FilterKeys decide which groups of
// keys a procedure is given, so a key that a procedure does not take must stay behind its switch.
QJsonObject filterBody(const QString& query, qint64 limit, const CatalogueFilters& f,
                       const FilterKeys& k) {
  QJsonObject b;
  if (k.query) {
    b.insert(L("q"), query);
    b.insert(L("fuzzy"), f.fuzzy);
  }
  if (k.facets) {
    putIf(b, "p_grain", f.grain);
    putIf(b, "p_artist_id", f.artistId);
    putIf(b, "artist_name", f.artistName);
  }
  putIf(b, "collection_slug", f.collection);
  // With collectionsBeside off, a single collection wins and the list is left out. With it on,
  // both are sent when both are set.
  if (!f.collections.isEmpty() && (k.collectionsBeside || !f.collection))
    b.insert(L("p_collections"), QJsonArray::fromStringList(f.collections));
  if (k.browse) {
    putIf(b, "album_name", f.albumName);
    putIf(b, "artist_name", f.artistName);
    putIf(b, "p_artist_id", f.artistId);
  }
  putIf(b, "platform_name", f.platform);
  putIf(b, "format_filter", f.formatFilter);
  if (k.country) putIf(b, "p_country", f.country);
  if (!f.tags.isEmpty()) {
    b.insert(L("tags"), QJsonArray::fromStringList(f.tags));
    // Categories are sent only together with tags; on their own they are dropped.
    if (!f.tagCategories.isEmpty())
      b.insert(L("tag_categories"), QJsonArray::fromStringList(f.tagCategories));
  }
  putIf(b, "year_min", f.yearMin);
  putIf(b, "year_max", f.yearMax);
  putIf(b, "rating_min", f.ratingMin);
  // Only 0 to 3 are sent, so a podium of 4 leaves the key out. A key that was not sent also cannot
  // cause the second post after a 404.
  if (k.podium && f.podium && *f.podium >= 0 && *f.podium <= 3)
    b.insert(L("p_podium"), double(*f.podium));
  if (k.seed) putIf(b, "seed", f.seed);
  if (k.browse) putIf(b, "path_prefix", f.pathPrefix);
  if (k.paging) {
    // With paging on, a sort key is sent even when the filters name none, taken from the
    // procedure's default.
    b.insert(L("sort_by"), f.sortBy.value_or(k.defaultSort));
    putIf(b, "sort_dir", f.sortDir);
    b.insert(L("lim"), double(limit));
    b.insert(L("from_offset"), double(f.offset));
  }
  return b;
}

}  // namespace catalogue_calls

QCoro::Task<QList<SearchResult>> QuavenDb::search(QString query, qint64 limit, CatalogueFilters f) {
  FilterKeys k;
  k.seed = true;
  // The raw answer is kept here instead of a parsed value, because songRows reads its rows from
  // the answer itself. albumTracks uses the same reader.
  const RpcAnswer answer = co_await postFilterAnswer(
      L("search_music"), filterBody(query, limit, f, k), kCollectionsPodium, 20000);
  co_return podiumFiltered(songRows(answer, L("search_music")), f.podium);
}

QList<SearchResult> QuavenDb::songRows(const RpcAnswer& answer, const QString& procedure) {
  return rowsOfAnswer<SearchResult>(answer, procedure,
                                    [](const auto& row) { return SearchResult::fromJson(row); });
}

QCoro::Task<QList<ArtistResult>> QuavenDb::searchArtists(QString query, qint64 limit,
                                                         CatalogueFilters f) {
  FilterKeys k;
  // This procedure gets either the single collection or the list, takes the country, and is not
  // given the podium. For that reason only kCollections is named as optional below.
  k.collectionsBeside = false;
  k.country = true;
  k.podium = false;
  const QJsonValue answer =
      co_await postFilter(L("search_artists"), filterBody(query, limit, f, k), kCollections, 20000);
  co_return rowsOf<ArtistResult>(answer, L("search_artists"), ArtistResult::fromJson);
}

QCoro::Task<QList<GroupSearchResult>> QuavenDb::searchGroups(QString query, bool fuzzy,
                                                             qint64 offset) {
  // Pages hold 50 rows, so the second page starts at offset 50. These headers ask for the token,
  // unlike those of searchProductions.
  QJsonObject p{{L("fuzzy"), fuzzy},
                {L("only_with_content"), false},
                {L("lim"), 50},
                {L("from_offset"), double(offset)}};
  // A query of blanks counts as no query: the key is left out instead of being sent empty.
  if (!query.trimmed().isEmpty()) p.insert(L("q"), query.trimmed());
  co_return co_await listOrEmpty<GroupSearchResult>(L("search_groups"), p, headers(), 20000,
                                                    L("searchGroups"), GroupSearchResult::fromJson);
}

QCoro::Task<QList<ProductionSearchRow>> QuavenDb::searchProductions(QString query, bool fuzzy,
                                                                    qint64 offset) {
  // The query is sent untrimmed and even when empty, unlike in searchGroups.
  const QJsonObject p{{L("q"), query},
                      {L("fuzzy"), fuzzy},
                      {L("only_with_video"), false},
                      {L("lim"), 50},
                      {L("from_offset"), double(offset)}};
  co_return co_await listOrEmpty<ProductionSearchRow>(L("search_productions"), p, plainHeaders(),
                                                      20000, L("searchProductions"),
                                                      ProductionSearchRow::fromJson);
}

QCoro::Task<QList<ArtistAlbum>> QuavenDb::searchAlbums(QString query, qint64 limit,
                                                       CatalogueFilters f) {
  const QJsonValue answer = co_await postFilter(
      L("search_albums"), filterBody(query, limit, f, FilterKeys{}), kCollectionsPodium, 20000);
  co_return podiumFiltered(rowsOf<ArtistAlbum>(answer, L("search_albums"), ArtistAlbum::fromJson),
                           f.podium);
}

QCoro::Task<QList<FacetCount>> QuavenDb::searchFacets(QString query, CatalogueFilters f) {
  FilterKeys k;
  k.collectionsBeside = false;
  k.facets = true;
  k.paging = false;
  // The limit of 0 has no effect: with paging off, filterBody writes no limit, offset or sort key.
  const QJsonValue answer = co_await postFilter(L("search_facets"), filterBody(query, 0, f, k),
                                                kCollectionsPodium, 20000);
  co_return rowsOf<FacetCount>(answer, L("search_facets"), FacetCount::fromJson);
}
