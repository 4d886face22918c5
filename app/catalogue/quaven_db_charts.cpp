// Popularity lists, charts, demoparty competitions, featured slots and downloadable assets.
#include "catalogue/quaven_db_calls.h"

using namespace catalogue_calls;
using json_read::objectsOf;

namespace {

// QJsonObject::value gives an undefined value for an absent key, so an absent key and an explicit
// null both count as missing. An empty text or a 0 counts as present and is not replaced by a
// fallback.
bool missing(const QJsonObject& o, const QString& key) {
  const QJsonValue v = o.value(key);
  return v.isNull() || v.isUndefined();
}
}  // namespace

// Rewrites the row's keys into the ones SearchResult::fromJson reads, then lets it parse the copy.
// The row is taken by value because of these edits. A row that fails with a CatalogueError is
// logged and gives nullopt, so mostPopularSongs loses that row and not the whole list.
std::optional<SearchResult> QuavenDb::popularRowToResult(QJsonObject row) {
  for (const char* key : {"top_song_id", "song_id", "item_id"}) {
    const QJsonValue v = row.value(QLatin1String(key));
    // The top song only counts as a text; the others whenever they are present.
    if (qstrcmp(key, "top_song_id") == 0 ? v.isString() : !(v.isNull() || v.isUndefined())) {
      // The order of the keys is their priority: with "top_song_id" 7 (a number), "song_id" null
      // and "item_id" "x9", the first two are passed over and "song_id" becomes "x9".
      row.insert(L("song_id"), v);
      break;
    }
  }
  // For an album row "item_id" is the album's id. It is still there to read, because the loop
  // above only writes "song_id".
  if (row.value(L("item_type")) == QJsonValue(L("album")) && missing(row, L("album_id")))
    row.insert(L("album_id"), row.value(L("item_id")));
  if (missing(row, L("filename")))
    row.insert(L("filename"),
               missing(row, L("title")) ? QJsonValue(QString()) : row.value(L("title")));
  // With "avg_rating" absent too, the inserted value is undefined, and QJsonObject::insert then
  // removes the key instead of storing a null.
  if (missing(row, L("rating"))) row.insert(L("rating"), row.value(L("avg_rating")));
  try {
    return SearchResult::fromJson(row);
  } catch (const CatalogueError& e) {
    json_read::logDroppedRow(L("most_popular_songs"), e.text());
  }
  return std::nullopt;
}

// Errors reach the caller here: a status other than 200 throws from json200 and an answer that is
// no list throws from rowsOf, whereas a single unreadable row is only dropped by
// popularRowToResult.
QCoro::Task<QList<SearchResult>> QuavenDb::mostPopularSongs(qint64 count, QString period,
                                                            std::optional<QString> collectionSlug,
                                                            std::optional<QString> sortBy) {
  QJsonObject p;
  p.insert(L("period"), period);
  p.insert(L("n"), double(count));
  // Both options are left out of the body when unset; mostPopularArtists sends an explicit null
  // for its slug instead.
  putIf(p, "sort_by", sortBy);
  putIf(p, "collection_slug", collectionSlug);
  const RpcAnswer answer =
      co_await postJsonOptional(rpcUrl(L("most_popular_songs")), p, kCollections, headers(), 20000);
  log(QStringLiteral("[QuavenDb] most_popular_songs \u2190 %1").arg(answer.status));
  co_return rowsOf<SearchResult>(json200(answer, L("most_popular_songs")), L("most_popular_songs"),
                                 popularRowToResult);
}

// Asks for up to 100 albums over the whole period. Nothing is caught here, so a failure of the
// call reaches the caller.
QCoro::Task<QList<PopularAlbum>> QuavenDb::mostPopularAlbums(
    std::optional<QString> collectionSlug) {
  QJsonObject p;
  p.insert(L("period"), L("all"));
  p.insert(L("n"), 100);
  putIf(p, "collection_slug", collectionSlug);
  const QJsonValue answer = co_await rpc(L("most_popular_albums"), p);
  co_return objectsOf<PopularAlbum>(answer, L("most_popular_albums"),
                                    [](const QJsonObject& o) -> std::optional<PopularAlbum> {
                                      // Rows whose "album_id" is absent, null or not a text are
                                      // skipped before PopularAlbum reads them.
                                      if (!o.value(L("album_id")).isString()) return std::nullopt;
                                      return PopularAlbum::fromJson(o);
                                    });
}

// A failure gives an empty list: another status returns early, and exceptions from the post or the
// parsing are logged below. The caller therefore can't tell an error from a service that has no
// artists.
QCoro::Task<QList<PopularArtist>> QuavenDb::mostPopularArtists(
    std::optional<QString> collectionSlug) {
  QJsonObject p;
  p.insert(L("period"), L("all"));
  p.insert(L("n"), 12);
  p.insert(L("collection_slug"), orNull(collectionSlug));
  try {
    const RpcAnswer answer = co_await postJsonOptional(rpcUrl(L("most_popular_artists")), p,
                                                       kCollections, std::nullopt, 15000);
    log(QStringLiteral("[QuavenDb] most_popular_artists \u2190 %1").arg(answer.status));
    if (answer.status != 200) co_return {};
    co_return rowsOf<PopularArtist>(json200(answer, L("most_popular_artists")),
                                    L("most_popular_artists"),
                                    [](const QJsonObject& o) -> std::optional<PopularArtist> {
                                      PopularArtist a = PopularArtist::fromJson(o);
                                      // An artist without a name is dropped, so fewer than the 12
                                      // requested rows may come back.
                                      if (a.name.isEmpty()) return std::nullopt;
                                      return a;
                                    });
  } catch (const std::exception& e) {
    log(L("[QuavenDb] mostPopularArtists ERROR: ") + QString::fromUtf8(e.what()));
  }
  co_return {};
}

// Reads one page of at most 200 albums from offset 0; entries beyond that are not fetched.
QCoro::Task<QList<RankedAlbum>> QuavenDb::chartAlbums(QString chartPlaylistId) {
  QJsonObject p;
  p.insert(L("p_playlist_id"), chartPlaylistId);
  p.insert(L("lim"), 200);
  p.insert(L("from_offset"), 0);
  const QJsonValue answer = co_await rpc(L("get_chart_albums"), p);
  co_return objectsOf<RankedAlbum>(
      answer, L("get_chart_albums"), [](const QJsonObject& o) -> std::optional<RankedAlbum> {
        if (!o.value(L("album")).isString()) return std::nullopt;
        // A row without a readable "rank" is kept with rank 0 and stays at its place in the
        // answer.
        return RankedAlbum{json_read::intOr(o, QLatin1StringView("rank"), 0),
                           ArtistAlbum::fromJson(o)};
      });
}

// Goes through listOrEmpty, so a failed call looks like a competition without entries; the log
// line carries the difference under "competitionEntries".
QCoro::Task<QList<CompetitionEntry>> QuavenDb::competitionEntries(qint64 competitionId) {
  QJsonObject p;
  p.insert(L("p_competition_id"), double(competitionId));
  co_return co_await listOrEmpty<CompetitionEntry>(L("get_competition_entries"), p, headers(),
                                                   20000, L("competitionEntries"),
                                                   CompetitionEntry::fromJson);
}

// Goes through listCall, so unlike competitionEntries it throws on a failed call: a 500 gives
// "list_featured HTTP 500".
QCoro::Task<QList<FeaturedSlot>> QuavenDb::listFeatured(QString languageCode) {
  QJsonObject p;
  p.insert(L("p_lang"), languageCode);
  co_return co_await listCall<FeaturedSlot>(L("list_featured"), p, plainHeaders(), 15000,
                                            FeaturedSlot::fromJson);
}

// Only assets of kind "soundfont" are asked for. As with listFeatured, the caller has to handle
// the exception of a failed call.
QCoro::Task<QList<RemoteAsset>> QuavenDb::listAssets() {
  QJsonObject p;
  p.insert(L("p_kind"), L("soundfont"));
  co_return co_await listCall<RemoteAsset>(L("list_assets"), p, plainHeaders(), 15000,
                                           RemoteAsset::fromJson);
}
