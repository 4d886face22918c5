// Playlists: the user's own and public ones, their tracks, the conditional writes and the
// review.
#include "catalogue/answer_rows.h"
#include "catalogue/quaven_db_calls.h"

#include <QJsonArray>

using namespace catalogue_calls;
using json_read::objectsOf;
using namespace Qt::Literals::StringLiterals;

namespace {

// Keeps the list's order, which is what reorderPlaylist relies on to state the new order.
QJsonArray entriesOf(const QList<PlaylistItemPayload>& items) {
  QJsonArray a;
  for (const PlaylistItemPayload& i : items) a.append(i.toJson());
  return a;
}

QJsonObject writeParams(const QString& playlistId, const std::optional<ServiceTime>& lastSeen) {
  QJsonObject p;
  p.insert(L("p_playlist_id"), playlistId);
  // Makes the write conditional on the playlist being unchanged since that time. Without it the
  // request carries no condition.
  if (lastSeen) p.insert(L("p_if_unmodified_since"), lastSeen->toIso());
  return p;
}

// The two flags are separate from the filters so that listPlaylists can build the same body again
// without p_collections or fuzzy.
QJsonObject listBody(qint64 limit, const PlaylistListFilters& f, bool collectionsOn, bool fuzzyOn) {
  QJsonObject b;
  if (!f.tags.isEmpty()) {
    b.insert(L("tags"), QJsonArray::fromStringList(f.tags));
    // Categories are sent only along with tags; alone they are ignored.
    if (!f.tagCategories.isEmpty())
      b.insert(L("tag_categories"), QJsonArray::fromStringList(f.tagCategories));
  }
  putText(b, "q", f.query);
  if (fuzzyOn) b.insert(L("fuzzy"), true);
  putText(b, "p_source", f.source);
  putIf(b, "collection_slug", f.collection);
  if (collectionsOn) b.insert(L("p_collections"), QJsonArray::fromStringList(f.collections));
  putIf(b, "platform_name", f.platform);
  putIf(b, "format_filter", f.formatFilter);
  putIf(b, "year_min", f.yearMin);
  putIf(b, "year_max", f.yearMax);
  putIf(b, "rating_min", f.ratingMin);
  putIf(b, "sort_by", f.sortBy);
  putIf(b, "sort_dir", f.sortDir);
  if (f.onlyMine) b.insert(L("p_only_mine"), true);
  if (f.onlyPublic) b.insert(L("p_only_public"), true);
  putIf(b, "p_exclude_mine", f.excludeMine);
  if (f.since) b.insert(L("p_since"), f.since->toIso());
  b.insert(L("lim"), double(limit));
  b.insert(L("from_offset"), double(f.offset));
  return b;
}

// The first row of a write that must give a playlist.
Playlist playlistRow(const QJsonValue& answer, const QString& procedure) {
  const auto row = firstObject(answer);
  // Creating, submitting and withdrawing promise a playlist to their callers, so an answer without
  // a row is an error here, not an empty result.
  if (!row) throw CatalogueTypeError(procedure + QStringLiteral(": answer holds no playlist"));
  return Playlist::fromJson(*row);
}

}  // namespace

QCoro::Task<QList<Playlist>> QuavenDb::userPlaylists() {
  QCoro::Task<bool> account = hasToken();
  if (!co_await std::move(account)) co_return {};
  const QJsonValue answer = co_await rpc(L("user_playlists"), QJsonObject());
  co_return objectsOf<Playlist>(answer, L("user_playlists"), Playlist::fromJson);
}

QCoro::Task<QList<Playlist>> QuavenDb::listPlaylists(qint64 limit, PlaylistListFilters f) {
  // A single collection takes precedence: when both it and the list are set, only collection_slug
  // is sent.
  bool collectionsOn = !f.collection && !f.collections.isEmpty();
  bool fuzzyOn = f.fuzzy;
  RpcAnswer answer = co_await post(L("list_playlists"), listBody(limit, f, collectionsOn, fuzzyOn),
                                   headers(), 15000);
  // A server that does not know a parameter answers 404, so the newer ones are dropped step by
  // step. With both on and neither known, three requests go out: with both, with fuzzy only, with
  // none. Each retry gives a wider or less tolerant search than was asked for, as the dropped
  // filter no longer applies.
  if (answer.status == 404 && collectionsOn) {
    log(L("[QuavenDb] list_playlists: server lacks p_collections \u2014 retrying without"));
    collectionsOn = false;
    answer = co_await post(L("list_playlists"), listBody(limit, f, collectionsOn, fuzzyOn),
                           headers(), 15000);
  }
  if (answer.status == 404 && fuzzyOn) {
    fuzzyOn = false;
    collectionsOn = false;
    answer = co_await post(L("list_playlists"), listBody(limit, f, collectionsOn, fuzzyOn),
                           headers(), 15000);
  }
  co_return rowsOf<Playlist>(json200(answer, L("list_playlists")), L("list_playlists"),
                             Playlist::fromJson);
}

namespace {

// A catalogue entry of a playlist: the row narrowed to the entry's file and subsong.
// fromJson has read the entry's reference already; only its subsong is looked up again,
// as a missing one and 0 differ here.
template <typename Row>
SearchResult playlistCatalogueRow(const Row& row) {
  SearchResult r = SearchResult::fromJson(row);
  if (!r.extRef) return r;
  const QString fileName = r.extRef->fileName;
  // Copied before r is narrowed, so that subsong_idx below indexes the list as it was read,
  // whatever r holds by then.
  const QList<AlbumSubsong> tracks = r.subsongs;
  if (tracks.size() > 1 && !fileName.isEmpty())
    for (const AlbumSubsong& t : tracks)
      if (t.file == fileName) {
        // Only done when there are several tracks and the entry names a file. The first track with
        // that file wins, and without a match the row stays whole.
        r = r.narrowedToFile(t);
        break;
      }
  const std::optional<qint64> sub =
      tolerant::integer(row.value("ext_ref"_L1).toObject().value("subsong_idx"_L1));
  if (!sub) return r;
  // An explicit 0 on a row with at most one subsong means the whole file, so it stays a plain row.
  // With a count of 5, the same 0 means the first subsong and goes on to become an entry.
  if (*sub == 0 && r.subsongCount.value_or(0) <= 1) return r;
  // In place: a copy of the whole row for each entry that names a subsong showed in the time
  // to read a long playlist.
  r.makeSubsongEntry(*sub);
  // The index is a position in the track list, not the subsong number itself: with 5 tracks and
  // index 2, tracks[2] may hold subsong 3, and 3 is what is stored. The length is taken over even
  // if unknown, the title only if the track has one.
  if (*sub >= 0 && *sub < tracks.size() && tracks[*sub].subsong) {
    const AlbumSubsong& t = tracks[*sub];
    r.subsongIdx = *t.subsong;
    r.durationMs = t.lengthMs;
    if (t.title && !t.title->isEmpty()) r.title = t.title;
    return r;
  }
  // Reached when the index is outside the list or the track has no subsong number. An entry that
  // names its file then starts at 0, as the index does not count within that file; without a name
  // r keeps its value.
  if (!fileName.isEmpty()) r.subsongIdx = 0;
  return r;
}

// An entry: a catalogue row, or a file outside the catalogue (no file name, a reference).
template <typename Row>
SearchResult playlistEntry(const Row& row) {
  const auto ext = row.value("ext_ref"_L1);
  const auto file = row.value("filename"_L1);
  // A null file name and an absent one are treated alike. A row that has neither a name nor a
  // reference object still goes through the catalogue reader.
  if ((file.isNull() || file.isUndefined()) && ext.isObject())
    return SearchResult::fromExtRef(
        PlaylistExtRef::fromJson(ext.toObject()),
        json_read::optInt(row.value("track_position"_L1), "track_position"_L1));
  return playlistCatalogueRow(row);
}

}  // namespace

QList<SearchResult> QuavenDb::playlistTrackRows(const RpcAnswer& answer) {
  // Titles are numbered over the finished list, after each entry has been narrowed and may have
  // taken its track's title.
  return numberSubsongTitles(rowsOfAnswer<SearchResult>(
      answer, L("get_playlist_tracks"), [](const auto& row) { return playlistEntry(row); }));
}

QCoro::Task<QList<SearchResult>> QuavenDb::playlistTracks(QString playlistId) {
  QJsonObject p;
  p.insert(L("p_playlist_id"), playlistId);
  co_return playlistTrackRows(co_await post(L("get_playlist_tracks"), p, headers(), 20000));
}

QCoro::Task<Playlist> QuavenDb::createPlaylist(QString name, std::optional<QString> description,
                                               QList<PlaylistItemPayload> items) {
  QJsonObject p;
  p.insert(L("p_name"), name);
  putText(p, "p_description", description);
  // Left out for an empty playlist, which is still created. It starts out private; submitting for
  // review is a separate call.
  if (!items.isEmpty()) p.insert(L("p_entries"), entriesOf(items));
  p.insert(L("p_is_public"), false);
  co_return playlistRow(co_await rpc(L("create_playlist"), p), L("create_playlist"));
}

QCoro::Task<PlaylistWriteResult> QuavenDb::updatePlaylist(QString playlistId, QString name,
                                                          std::optional<QString> description,
                                                          std::optional<ServiceTime> lastSeen) {
  QJsonObject p = writeParams(playlistId, lastSeen);
  p.insert(L("p_name"), name);
  putIf(p, "p_description", description);
  co_return PlaylistWriteResult::fromAnswer(co_await rpc(L("update_playlist"), p));
}

QCoro::Task<PlaylistWriteResult> QuavenDb::addPlaylistItems(QString playlistId,
                                                            QList<PlaylistItemPayload> items,
                                                            std::optional<ServiceTime> lastSeen) {
  // With nothing to add there is no request, and the caller gets a default result.
  if (items.isEmpty()) co_return PlaylistWriteResult{};
  QJsonObject p = writeParams(playlistId, lastSeen);
  p.insert(L("p_entries"), entriesOf(items));
  co_return PlaylistWriteResult::fromAnswer(co_await rpc(L("add_playlist_items"), p));
}

QCoro::Task<PlaylistWriteResult> QuavenDb::reorderPlaylist(QString playlistId,
                                                           QList<PlaylistItemPayload> items,
                                                           std::optional<ServiceTime> lastSeen) {
  QJsonObject p = writeParams(playlistId, lastSeen);
  // Sends the entries in their new order. Unlike addPlaylistItems, an empty list is sent too.
  p.insert(L("p_entries"), entriesOf(items));
  co_return PlaylistWriteResult::fromAnswer(co_await rpc(L("reorder_playlist"), p));
}

QCoro::Task<void> QuavenDb::deletePlaylist(QString playlistId) {
  // Passes no last-seen time, so the delete carries no condition and goes ahead even if the
  // playlist was changed elsewhere. The answer is discarded.
  co_await rpc(L("delete_playlist"), writeParams(playlistId, std::nullopt));
}

QCoro::Task<Playlist> QuavenDb::submitPlaylistForReview(QString playlistId) {
  // Awaited before the request, so if this throws, nothing has been submitted.
  co_await requireAccount();
  co_return playlistRow(
      co_await rpc(L("submit_playlist_for_review"), writeParams(playlistId, std::nullopt)),
      L("submit_playlist_for_review"));
}

QCoro::Task<Playlist> QuavenDb::withdrawPlaylist(QString playlistId) {
  co_await requireAccount();
  co_return playlistRow(co_await rpc(L("withdraw_playlist"), writeParams(playlistId, std::nullopt)),
                        L("withdraw_playlist"));
}
