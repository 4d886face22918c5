// Artist, group and production pages: details, albums, songs and the production list.
#include "catalogue/quaven_db_calls.h"

using namespace catalogue_calls;

namespace {

QJsonObject productionBody(qint64 productionId) {
  QJsonObject p;
  // JSON numbers are sent as doubles, which hold whole ids exactly up to 2^53.
  p.insert(L("p_production_id"), double(productionId));
  return p;
}

}  // namespace

QCoro::Task<QList<ArtistAlbum>> QuavenDb::fetchArtistAlbums(std::optional<QString> artistName,
                                                            std::optional<QString> artistId,
                                                            std::optional<QString> collectionSlug) {
  QJsonObject p;
  // The artist name has its place in the body even when the caller has none, while the id and the
  // collection go through putIf. A caller may thus identify the artist by either name or id.
  p.insert(L("artist_name"), orNull(artistName));
  putIf(p, "p_artist_id", artistId);
  putIf(p, "collection_slug", collectionSlug);
  co_return co_await listCall<ArtistAlbum>(L("get_artist_albums"), p, plainHeaders(), 20000,
                                           ArtistAlbum::fromJson);
}

QCoro::Task<std::optional<ArtistDetails>> QuavenDb::getArtistDetails(
    std::optional<QString> name, std::optional<QString> artistId) {
  // Unlike in fetchArtistAlbums, both identifiers go through orNull here, so the body has the same
  // two keys whichever one the caller knows.
  QJsonObject p;
  p.insert(L("p_name"), orNull(name));
  p.insert(L("p_artist_id"), orNull(artistId));
  co_return co_await recordOrNone<ArtistDetails>(L("get_artist_details"), p, headers(), 15000,
                                                 L("getArtistDetails"));
}

QCoro::Task<std::optional<GroupDetails>> QuavenDb::getGroupDetails(std::optional<QString> name,
                                                                   std::optional<QString> tagId) {
  // Follows the same pattern as the artist details, with a tag id as the second way to identify
  // the group.
  QJsonObject p;
  p.insert(L("p_name"), orNull(name));
  p.insert(L("p_tag_id"), orNull(tagId));
  co_return co_await recordOrNone<GroupDetails>(L("get_group_details"), p, headers(), 15000,
                                                L("getGroupDetails"));
}

QCoro::Task<QList<ProductionSearchRow>> QuavenDb::listProductions(qint64 limit,
                                                                  ProductionListOptions o) {
  QJsonObject p;
  // A query of nothing but white space is left out entirely, so it means listing without a search;
  // otherwise the trimmed text is sent.
  if (o.query && !o.query->trimmed().isEmpty()) p.insert(L("q"), o.query->trimmed());
  p.insert(L("fuzzy"), o.fuzzy);
  p.insert(L("by_usage"), o.byUsage);
  p.insert(L("only_with_video"), o.onlyWithVideo);
  putText(p, "group_name", o.group);
  putIf(p, "year_min", o.yearMin);
  putIf(p, "year_max", o.yearMax);
  // The limit and offset are passed on as given, without clamping, so keeping them in range is up
  // to the caller.
  p.insert(L("lim"), double(limit));
  p.insert(L("from_offset"), double(o.offset));
  co_return co_await listCall<ProductionSearchRow>(L("list_productions"), p, plainHeaders(), 20000,
                                                   ProductionSearchRow::fromJson);
}

QCoro::Task<QList<SearchResult>> QuavenDb::productionTracks(qint64 productionId) {
  // The answer holds songs, so it is read by songRows into SearchResult, the row type that browse
  // also returns, and not by a fromJson of its own.
  co_return songRows(co_await post(L("get_production_tracks"), productionBody(productionId),
                                   plainHeaders(), 20000),
                     L("get_production_tracks"));
}

QCoro::Task<QList<ArtistAlbum>> QuavenDb::getProductionAlbums(qint64 productionId) {
  // Shares its request body with the tracks and details calls; the rows are read as ArtistAlbum,
  // just as for an artist's page.
  co_return co_await listOrEmpty<ArtistAlbum>(L("get_production_albums"),
                                              productionBody(productionId), plainHeaders(), 20000,
                                              L("getProductionAlbums"), ArtistAlbum::fromJson);
}

QCoro::Task<std::optional<ProductionDetails>> QuavenDb::getProductionDetails(qint64 productionId) {
  co_return co_await recordOrNone<ProductionDetails>(L("get_production_details"),
                                                     productionBody(productionId), plainHeaders(),
                                                     20000, L("getProductionDetails"));
}
