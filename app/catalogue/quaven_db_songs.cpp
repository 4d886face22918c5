// A song's context, its entries, an album's tracks and details, and the row helpers that
// narrow a hit to the member or track that matched.
#include "catalogue/quaven_db_calls.h"
#include "catalogue/file_names.h"
#include "persistence/track_record.h"

#include <QFileInfo>
#include <QJsonArray>
#include <cmath>

using namespace catalogue_calls;
using json_read::objectsOf;

using catalogue::present;
namespace {

// References per get_song_entries call: 120 of them go out as 50, 50 and 20.
constexpr int kEntryChunk = 50;
constexpr int kResolveBatch = 5;

// Takes both kinds of separator, so "disk\a.mod" and "disk/a.mod" both give "a.mod". A path that
// ends in a separator gives empty text.
QString baseNameOf(const QString& path) {
  return QString(path).replace(QLatin1Char('\\'), QLatin1Char('/')).section(QLatin1Char('/'), -1);
}

// Logs a swallowed failure of a call that gives none instead of failing.
void logSwallowed(const QString& operation, const std::exception& e) {
  QuavenDb::log(
      QStringLiteral("[QuavenDb] %1 ERROR: %2").arg(operation, QString::fromUtf8(e.what())));
}

}  // namespace

QCoro::Task<std::optional<SongContext>> QuavenDb::getSongContext(QString songId) {
  QJsonObject p;
  p.insert(L("p_song_id"), catalogueSongId(songId).value_or(songId));
  co_return co_await recordOrNone<SongContext>(L("get_song_context"), p, headers(), 15000,
                                               L("getSongContext"));
}

// Reads the common row first and then lays the entry's own fields over it. getSongEntry and
// getSongEntries share it, so both give rows of the same shape.
SearchResult QuavenDb::songEntryFromJson(const QJsonObject& o) {
  SearchResult r = SearchResult::fromJson(o);
  if (const auto file = json_read::optText(o, QLatin1StringView("file_name")); present(file))
    r.filename = *file;
  r.subsongCount = json_read::optInt(o, QLatin1StringView("subsong_count"));
  r.resolvedSubsong = true;
  return r;
}

// None stands for an id that cannot be mapped, a status other than 200, an answer without an
// object, or a failure. The caller cannot tell these apart.
QCoro::Task<std::optional<SearchResult>> QuavenDb::getSongEntry(QString songId,
                                                                std::optional<QString> fileName,
                                                                std::optional<qint64> entryRank) {
  const auto id = catalogueSongId(songId);
  if (!id) co_return std::nullopt;
  QJsonObject p{{L("p_song_id"), *id}};
  putText(p, "p_file_name", fileName);
  putIf(p, "p_entry_rank", entryRank);
  try {
    const RpcAnswer answer = co_await post(L("get_song_entry"), p, headers(), 15000);
    // Tested before json200, which would throw on such a status and turn a plain miss into an
    // error line in the log.
    if (answer.status != 200) co_return std::nullopt;
    const auto row = firstObject(json200(answer, L("get_song_entry")));
    if (!row) co_return std::nullopt;
    co_return songEntryFromJson(*row);
  } catch (const std::exception& e) {
    logSwallowed(L("getSongEntry"), e);
  }
  co_return std::nullopt;
}

QCoro::Task<QList<std::optional<SearchResult>>> QuavenDb::getSongEntries(QList<SongEntryRef> refs) {
  // Sized up front so that out[i] belongs to refs[i]. A slot that is never filled stays none,
  // which is how a missing entry is told.
  QList<std::optional<SearchResult>> out(refs.size());
  for (qsizetype start = 0; start < refs.size(); start += kEntryChunk) {
    const qsizetype end = std::min<qsizetype>(start + kEntryChunk, refs.size());
    QJsonArray chunk;
    for (qsizetype i = start; i < end; ++i) {
      // A reference whose id cannot be mapped still takes its place in the chunk. Skipping it
      // would shift the later rows, since the answer is matched by position alone.
      QJsonObject ref{{L("song_id"), orNull(catalogueSongId(refs[i].songId))}};
      ref.insert(L("entry_rank"),
                 refs[i].entryRank ? QJsonValue(double(*refs[i].entryRank)) : QJsonValue());
      chunk.append(ref);
    }
    QJsonObject p;
    p.insert(L("p_refs"), chunk);
    // Each chunk has its own try: a failed call leaves its slots empty and the loop goes on with
    // the next chunk.
    try {
      const RpcAnswer answer = co_await post(L("get_song_entries"), p, headers(), 20000);
      const QJsonArray rows = listOf(json200(answer, L("get_song_entries")), L("get_song_entries"));
      // Row 3 of the chunk that starts at 50 belongs to out[53]. The second bound copes with an
      // answer shorter than the chunk, and surplus rows are ignored.
      for (qsizetype i = start; i < end && i - start < rows.size(); ++i) {
        const QJsonValue row = rows.at(i - start);
        if (!row.isObject()) continue;
        // A row that cannot be read costs only its own slot; without this inner try it would end
        // the whole chunk.
        try {
          out[i] = songEntryFromJson(row.toObject());
        } catch (const CatalogueError& e) {
          json_read::logDroppedRow(L("get_song_entries"), e.text());
        }
      }
    } catch (const std::exception& e) {
      logSwallowed(L("getSongEntries"), e);
    }
  }
  co_return out;
}

QCoro::Task<QList<SearchResult>> QuavenDb::albumTracks(QString albumId, qint64 limit, qint64 offset,
                                                       QString sortBy) {
  const QJsonObject p{{L("p_album_id"), albumId},
                      {L("sort_by"), sortBy},
                      {L("lim"), double(limit)},
                      {L("from_offset"), double(offset)}};
  // Failures are not caught here. A caller that can do without the tracks has to catch them
  // itself, as resolveMatchedTrack does.
  co_return songRows(co_await post(L("get_album_tracks"), p, plainHeaders(), 15000),
                     L("get_album_tracks"));
}

QCoro::Task<QList<AlbumDetails>> QuavenDb::fetchAlbumDetails(std::optional<QString> albumName,
                                                             std::optional<QString> collectionSlug,
                                                             std::optional<QString> albumId,
                                                             std::optional<QString> platformName) {
  QJsonObject p;
  putIf(p, "p_album_id", albumId);
  // This key is inserted on every call, even when the caller has no name.
  p.insert(L("album_name"), orNull(albumName));
  putIf(p, "platform_name", platformName);
  putIf(p, "collection_slug", collectionSlug);
  co_return co_await listCall<AlbumDetails>(L("get_album_details"), p, plainHeaders(), 20000,
                                            AlbumDetails::fromJson);
}

// ---------------------------------------------------------------- row helpers

SearchResult QuavenDb::narrowedToMember(const SearchResult& row,
                                        const std::optional<QString>& wantFileName) {
  // The wanted file name is tried first, then the number after '#' in the id. If neither picks a
  // member, the row comes back unchanged.
  if (row.subsongs.isEmpty()) return row;
  const QList<SearchResult> members = subsongRowsFromServer(row);
  if (members.isEmpty()) return row;
  if (present(wantFileName)) {
    // Only the last path part is compared, with case. If two members in different folders share a
    // name, the first one wins.
    const QString want = baseNameOf(*wantFileName);
    for (const SearchResult& m : members)
      if (baseNameOf(m.filename) == want) return m;
  }
  if (const int hash = row.songId.indexOf(QLatin1Char('#')); hash >= 0) {
    bool ok = false;
    // The number is the zero-based position that subsongRowsFromServer writes into its ids: "x#2"
    // picks the third member. Text that is no number, or a position past the end, falls through to
    // the whole row.
    const qint64 n = row.songId.mid(hash + 1).toLongLong(&ok);
    if (ok && n >= 0 && n < members.size()) return members[n];
  }
  return row;
}

// Turns a hit on a track inside an album into that track's own row. It looks among the album's
// subsongs first and falls back to what the hit itself carries, so a failed lookup still gives a
// usable row.
QCoro::Task<SearchResult> QuavenDb::resolveMatchedTrack(SearchResult row) {
  if (!row.matchTrackTitle) co_return row;
  try {
    QList<SearchResult> tracks;
    if (present(row.albumId)) tracks = co_await albumTracks(*row.albumId);
    if (!tracks.isEmpty()) {
      // Only the first track is expanded, so the match is searched among that track's subsongs and
      // not among the other tracks.
      const QList<SearchResult> members = subsongRowsFromServer(tracks.first());
      // A match by index wins over one by title; the title is compared only when no member has
      // that index.
      if (row.matchTrackIndex)
        for (const SearchResult& m : members)
          if (m.subsongIdx == *row.matchTrackIndex) co_return m;
      for (const SearchResult& m : members)
        if (m.title == row.matchTrackTitle) co_return m;
    }
  } catch (const std::exception& e) {
    logSwallowed(L("resolveMatchedTrack"), e);
  }
  // Reached after a failed call as well as after a search without a match. The row is then
  // narrowed with the index and length from the hit.
  if (row.matchTrackIndex) co_return row.withSubsong(*row.matchTrackIndex, row.matchTrackLengthMs);
  co_return row;
}

QCoro::Task<QList<SearchResult>> QuavenDb::resolveMatchedTracks(QList<SearchResult> rows) {
  // When no row names a matched track, the list is returned as it is, without a call to the
  // service.
  const bool any = std::any_of(rows.begin(), rows.end(),
                               [](const SearchResult& r) { return r.matchTrackTitle.has_value(); });
  if (!any) co_return rows;
  QList<SearchResult> out;
  out.reserve(rows.size());
  for (qsizetype start = 0; start < rows.size(); start += kResolveBatch) {
    // The resolutions of a batch start together; results keep the input order.
    std::vector<QCoro::Task<SearchResult>> batch;
    // Calling the coroutine already starts it, so this loop sets the batch going and the next one
    // only collects. A new batch waits for the last task of the one before: 12 rows run as 5, 5
    // and 2.
    for (qsizetype i = start; i < std::min<qsizetype>(start + kResolveBatch, rows.size()); ++i)
      batch.push_back(resolveMatchedTrack(rows[i]));
    for (auto& task : batch) out.append(co_await std::move(task));
  }
  co_return out;
}

// True when the query is found in the album name and in none of title, file name and artists,
// ignoring case. For "demo", album "Demo Hits" with title "Intro" and file "intro.mod" gives true,
// while file "demo1.mod" gives false.
bool QuavenDb::matchedAlbumNameOnly(const QString& query, const SearchResult& row) {
  const QString q = query.trimmed().toLower();
  if (q.isEmpty() || row.matchTrackTitle) return false;
  if (!row.album.value_or(QString()).toLower().contains(q)) return false;
  if (row.title.value_or(QString()).toLower().contains(q)) return false;
  if (row.filename.toLower().contains(q)) return false;
  for (const QString& a : row.artistNames)
    if (a.toLower().contains(q)) return false;
  return true;
}

// Decides whether a hit stands for a whole album. It needs an album id and no matched track; after
// that several subsongs, no link to fetch, or a format that is empty, an archive or a container
// are each enough.
bool QuavenDb::isAlbumLevelMatch(const SearchResult& row) {
  if (!row.albumId || row.matchTrackTitle) return false;
  if (row.subsongCount.value_or(0) > 1) return true;
  if (!row.downloadUrl && !row.mirrorUrl) return true;
  const QString fmt = row.formatExt.toLower();
  return fmt.isEmpty() || isArchiveExtension(fmt) || isContainerFormat(fmt);
}

SearchResult QuavenDb::searchResultFromTrack(const TrackRecord& t) {
  SearchResult r;
  // A track without an online id gets an empty one, and numberSubsongTitles leaves such rows out.
  r.songId = t.onlineId.value_or(QString());
  r.collection = t.collectionSlug.value_or(QString());
  r.title = t.title;
  r.filename = QFileInfo(t.filePath).fileName();
  r.album = t.metaAlbum;
  r.albumId = t.albumId;
  r.formatExt = t.formatExt.value_or(QString());
  r.year = t.year;
  if (t.artist && !t.artist->isEmpty()) r.artistNames = QStringList{*t.artist};
  r.platform = t.platformName;
  r.artworkUrl = t.artworkUrl;
  r.trackPosition = t.position;
  r.subsongIdx = t.subsongIdx;
  r.subsongCount = t.subsongCount;
  // Seconds become whole milliseconds by rounding: 61.2504 s gives 61250.
  if (t.durationS) r.durationMs = qint64(std::llround(*t.durationS * 1000.0));
  r.localPath = t.filePath;
  return r;
}

// ---------------------------------------------------------------- subsong rows

QList<SearchResult> QuavenDb::subsongRowsFromServer(const SearchResult& row,
                                                    const std::optional<QString>& extractedDir) {
  // A row without subsongs stands for itself, so the list is never empty.
  if (row.subsongs.isEmpty()) return {row};
  static const QStringList offsetFormats{L("kss"), L("mgs"), L("bgm"), L("mpk"), L("mbm"),
                                         L("opx"), L("mus"), L("hes"), L("sgc")};
  // Stays empty when no subsong carries a number; the test below then reads it as 0.
  std::optional<qint64> lowest;
  for (const AlbumSubsong& e : row.subsongs)
    if (e.subsong && (!lowest || *e.subsong < *lowest)) lowest = e.subsong;
  // Finds whether the numbers count from 1 and must be shifted to count from 0. Numbers 1, 2, 3
  // have a lowest of 1 and become 0, 1, 2; numbers 0, 1, 2 stay. A single entry gives no evidence
  // and stays, and the listed formats keep their numbers in any case.
  const qint64 offset = offsetFormats.contains(row.formatExt.toLower())         ? 0
                        : (row.subsongs.size() >= 2 && lowest.value_or(0) != 0) ? 1
                                                                                : 0;
  const qint64 n = row.subsongs.size();
  QList<SearchResult> out;
  out.reserve(n);
  for (qint64 i = 0; i < n; ++i) {
    const AlbumSubsong& e = row.subsongs[i];
    SearchResult s;
    // The id counts from 0 because narrowedToMember reads it back as an index, while the fallback
    // title and trackPosition count from 1.
    s.songId = row.songId + QLatin1Char('#') + QString::number(i);
    s.collection = row.collection;
    s.title =
        present(e.title) ? *e.title : row.subsongTitleBase() + QStringLiteral(" (%1)").arg(i + 1);
    s.filename = e.file ? *e.file : row.filename;
    // A member's own extension decides its format, so "Tune.MOD" gives "mod". Without a file or a
    // dot the row's format is kept.
    const int dot = e.file ? int(e.file->lastIndexOf(QLatin1Char('.'))) : -1;
    s.formatExt = dot >= 0 ? e.file->mid(dot + 1).toLower() : row.formatExt;
    if (extractedDir && e.file)
      s.localPath = *extractedDir + QLatin1Char('/') + fileSegments(*e.file).join(QLatin1Char('/'));
    s.album = row.album ? row.album : std::optional<QString>(row.displayTitle());
    s.albumId = row.albumId;
    s.downloadUrl = row.downloadUrl;
    s.mirrorUrl = row.mirrorUrl;
    // All rows share one download, so only the first carries its size; a sum over the rows then
    // counts it once.
    s.fileSize = i == 0 ? row.fileSize : 0;
    s.year = row.year;
    s.artistNames = present(e.artist) ? QStringList{*e.artist} : row.artistNames;
    s.totalCount = n;
    s.platform = row.platform;
    s.rating = row.rating;
    s.artworkUrl = row.artworkUrl;
    s.trackPosition = i + 1;
    // A missing number gives 0. The clamp keeps the shifted number between 0 and 1048576.
    s.subsongIdx = e.subsong ? std::clamp<qint64>(*e.subsong - offset, 0, qint64(1) << 20) : 0;
    // Only rows without a file of their own share one file with the others, so only they carry the
    // count.
    if (!e.file) s.subsongCount = n;
    s.resolvedSubsong = true;
    s.durationMs = e.lengthMs;
    s.auxFiles = row.auxFiles;
    s.compoPodium = row.compoPodium;
    out.append(s);
  }
  return out;
}

// Tells apart rows of one file that show the same title: three rows "x#0", "x#1" and "x#2" titled
// "Theme" become "Theme (1)", "Theme (2)" and "Theme (3)". The order of the list does not change.
QList<SearchResult> QuavenDb::numberSubsongTitles(QList<SearchResult> rows) {
  // Rows grouped by base song id and file name without a map of copied keys: positions
  // sorted by key (then by position) make each group one run. Lists run to thousands of rows,
  // so each key is cut once, not in every comparison of the sort. The views stay valid while
  // titles are written: only the title changes, and a detach shares the id and name texts.
  struct Entry {
    QStringView id, file;
    qsizetype at;
  };
  const QList<SearchResult>& in = std::as_const(rows);
  std::vector<Entry> order;
  order.reserve(size_t(in.size()));
  for (qsizetype i = 0; i < in.size(); ++i) {
    const QString& id = in[i].songId;
    // Rows without an id would otherwise form one group per file name, although nothing shows that
    // they belong together.
    if (id.isEmpty()) continue;
    const qsizetype hash = id.indexOf(QLatin1Char('#'));
    order.push_back({QStringView(id).left(hash < 0 ? id.size() : hash), in[i].filename, i});
  }
  const auto sameKey = [](const Entry& a, const Entry& b) {
    return a.id == b.id && a.file == b.file;
  };
  std::sort(order.begin(), order.end(), [](const Entry& a, const Entry& b) {
    if (const int c = a.id.compare(b.id); c != 0) return c < 0;
    if (const int c = a.file.compare(b.file); c != 0) return c < 0;
    // Position settles ties, so the numbers follow the order of the list; std::sort alone does not
    // keep the order of equal keys.
    return a.at < b.at;
  });
  for (size_t start = 0, end = 0; start < order.size(); start = end) {
    end = start + 1;
    while (end < order.size() && sameKey(order[end], order[start])) ++end;
    if (end - start < 2) continue;
    const SearchResult& first = in[order[start].at];
    // A copy, because the writes below change the very title it is taken from.
    const QString t = present(first.title) ? *first.title : first.filename;
    if (t.isEmpty()) continue;
    // One row with a different title leaves the whole group as it is, since its titles already
    // tell rows apart.
    if (std::any_of(order.begin() + start, order.begin() + end,
                    [&](const Entry& e) { return in[e.at].displayTitle() != t; }))
      continue;
    for (size_t k = start; k < end; ++k)
      rows[order[k].at].title = t + QStringLiteral(" (%1)").arg(k - start + 1);
  }
  return rows;
}
