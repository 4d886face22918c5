/*
 * Reads and writes rows of the tracks table, where a row is addressed by its id or by file path,
 * entry path and subsong. Lookups turn rows into TrackRecord values, and several try an exact
 * match first and widen the search when it finds nothing usable. The writers differ in which side
 * wins: some fill gaps only, others let a given value replace the stored one, so the rule of each
 * statement matters when choosing between them. Nothing is cached here, and no function opens a
 * transaction, so steps that must hold together need one from the caller.
 */
#include "persistence/track_queries.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>

namespace localdb {

namespace {
QList<TrackRecord> records(const Rows& rows) {
  QList<TrackRecord> out;
  out.reserve(rows.size());
  for (const Row& r : rows) out.append(TrackRecord::fromMap(r));
  return out;
}
bool defaultExists(const QString& p) { return QFileInfo(p).isFile(); }
}  // namespace

QString newRowId() {
  // Four 32-bit words are 16 bytes, hence 32 hex digits.
  quint32 words[4];
  QRandomGenerator::system()->fillRange(words);
  return QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex();
}

// Works in three steps: insert if absent, update by the column rules, then read the id. The update
// also runs on a row just inserted, where it writes the same values again.
QString upsertTrack(sqlite3* db, const UpsertTrack& t) {
  // IGNORE relies on the table refusing a second row of the same file, entry and subsong. The
  // update below does not touch source, so an existing row keeps the source it was first stored
  // with.
  exec(db,
       "INSERT OR IGNORE INTO tracks (id, file_path, entry_path, subsong_idx, title, artist, "
       "meta_album, position, "
       "duration_s, format_ext, subsong_count, source, online_id, album_id, artwork_url, "
       "collection_slug, "
       "platform_name, year, local_rel_path, local_origin) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
       "?, ?, ?, ?, ?, ?, ?, ?, "
       "?, ?)",
       {newRowId(),
        t.filePath,
        t.entryPath,
        t.subsongIdx,
        nullable(t.title),
        nullable(t.artist),
        nullable(t.metaAlbum),
        nullable(t.position),
        nullable(t.durationS),
        nullable(t.formatExt),
        nullable(t.subsongCount),
        t.source,
        nullable(t.onlineId),
        nullable(t.albumId),
        nullable(t.artworkUrl),
        nullable(t.collectionSlug),
        nullable(t.platformName),
        nullable(t.year),
        nullable(t.localRelPath),
        nullable(t.localOrigin)});
  // A stored "Name (7)" survives a bare "Name": subsong screens number what the catalogue
  // names once. The case-insensitive prefix test is done in SQL on lower() of both sides.
  exec(
      db,
      "UPDATE tracks SET "
      "title = CASE WHEN title IS NOT NULL AND ?1 IS NOT NULL AND ?1 <> '' "
      "  AND substr(lower(title), 1, length(?1) + 2) = lower(?1) || ' (' THEN title ELSE ?1 END, "
      "artist = CASE WHEN ?2 IS NULL OR ?2 = '' THEN artist ELSE ?2 END, "
      "meta_album = CASE WHEN ?3 IS NULL OR ?3 = '' THEN meta_album ELSE ?3 END, "
      "position = COALESCE(?4, position), online_id = COALESCE(?5, online_id), "
      "subsong_count = COALESCE(?6, subsong_count), artwork_url = COALESCE(?7, artwork_url), "
      "album_id = COALESCE(?8, album_id), collection_slug = COALESCE(?9, collection_slug), "
      "platform_name = COALESCE(?10, platform_name), year = COALESCE(?11, year), "
      "local_rel_path = COALESCE(?12, local_rel_path), local_origin = COALESCE(?13, local_origin), "
      "duration_s = ?14, format_ext = ?15 "
      "WHERE file_path = ?16 AND entry_path = ?17 AND subsong_idx = ?18",
      {nullable(t.title), nullable(t.artist), nullable(t.metaAlbum), nullable(t.position),
       nullable(t.onlineId), nullable(t.subsongCount), nullable(t.artworkUrl), nullable(t.albumId),
       nullable(t.collectionSlug), nullable(t.platformName), nullable(t.year),
       nullable(t.localRelPath), nullable(t.localOrigin), nullable(t.durationS),
       nullable(t.formatExt), t.filePath, t.entryPath, t.subsongIdx});
  // The id has to be read back: when the insert was ignored, the one generated for it was never
  // stored.
  return text(
      queryValue(db, "SELECT id FROM tracks WHERE file_path=? AND entry_path=? AND subsong_idx=?",
                 {t.filePath, t.entryPath, t.subsongIdx}));
}

std::optional<TrackRecord> getTrackById(sqlite3* db, const QString& id) {
  const auto r = queryOne(db, "SELECT * FROM tracks WHERE id = ? LIMIT 1", {id});
  if (!r) return std::nullopt;
  return TrackRecord::fromMap(*r);
}

// Prefers a row whose file exists, but still returns the first row when none does, so a result
// does not prove that the file is there.
std::optional<TrackRecord> getTrackByOnlineId(sqlite3* db, const QString& onlineId,
                                              const FileExists& existsIn) {
  const FileExists exists = existsIn ? existsIn : FileExists(defaultExists);
  Rows rows = query(db, "SELECT * FROM tracks WHERE online_id = ? LIMIT 8", {onlineId});
  const qsizetype hash = onlineId.indexOf('#');
  // With no row for "abc#3", the rows of "abc" are tried. Such a row may carry another subsong, so
  // callers should not take its subsong_idx for the one asked.
  if (rows.isEmpty() && hash >= 0)
    rows = query(db, "SELECT * FROM tracks WHERE online_id = ? LIMIT 8", {onlineId.left(hash)});
  if (rows.isEmpty()) return std::nullopt;
  for (const Row& r : rows) {
    const QString path = text(r["file_path"]);
    bool present = false;
    // A check that throws counts as a missing file, and the search goes on with the next row.
    try {
      present = !path.isEmpty() && exists(path);
    } catch (...) {
    }
    if (present) return TrackRecord::fromMap(r);
  }
  return TrackRecord::fromMap(rows.front());
}

std::optional<TrackRecord> trackOfSongFile(sqlite3* db, const QString& songId,
                                           const QString& fileName, const FileExists& existsIn) {
  const FileExists exists = existsIn ? existsIn : FileExists(defaultExists);
  const auto present = [&](const QString& path) {
    try {
      return !path.isEmpty() && exists(path);
    } catch (...) {
      return false;
    }
  };
  // Passing the resolved check on keeps both lookups judging files by the same test.
  std::optional<TrackRecord> own = getTrackByOnlineId(db, songId, exists);
  // The part before the first '#': "abc" for "abc#3" as well as for "abc".
  const QString base = songId.section(QLatin1Char('#'), 0, 0);
  // Without a base id or a file name there is nothing to widen the search with, so the own row is
  // returned even if its file is missing.
  if ((own && present(own->filePath)) || base.isEmpty() || fileName.isEmpty()) return own;
  // A range on the text ('$' follows '#'), not LIKE: the id is matched literally.
  const Rows rows = query(db,
                          "SELECT * FROM tracks WHERE online_id = ? OR (online_id >= ? AND "
                          "online_id < ?) ORDER BY subsong_idx, online_id LIMIT 64",
                          {base, base + QLatin1Char('#'), base + QLatin1Char('$')});
  for (const Row& r : rows) {
    const QString path = text(r["file_path"]);
    // Only the last path component is compared, case included, so the same file is found after its
    // folder has changed.
    if (path.section(QLatin1Char('/'), -1) == fileName && present(path))
      return TrackRecord::fromMap(r);
  }
  // Possibly a record whose file is gone, or none.
  return own;
}

std::optional<TrackRecord> trackByOnlineIdAndSubsong(sqlite3* db, const QString& onlineId,
                                                     qint64 subsong) {
  // The subsong may be stored in its column or within the id: "abc" and 3 match a row of "abc"
  // with subsong_idx 3, or a row of "abc#3" whatever its column says. The query sets no preference
  // if both exist.
  const auto r = queryOne(
      db, "SELECT * FROM tracks WHERE (online_id = ? AND subsong_idx = ?) OR online_id = ? LIMIT 1",
      {onlineId, subsong, onlineId + "#" + QString::number(subsong)});
  if (!r) return std::nullopt;
  return TrackRecord::fromMap(*r);
}

QList<TrackRecord> getTracksForFile(sqlite3* db, const QString& filePath) {
  return records(
      query(db, "SELECT * FROM tracks WHERE file_path = ? ORDER BY subsong_idx ASC", {filePath}));
}

// Paths without rows get no entry in the result, so callers must expect missing keys.
QHash<QString, QList<TrackRecord>> getTracksForFiles(sqlite3* db, const QStringList& paths) {
  QHash<QString, QList<TrackRecord>> out;
  if (paths.isEmpty()) return out;
  QStringList unique;
  QSet<QString> seen;
  for (const QString& p : paths)
    if (!seen.contains(p)) {
      // Duplicates must go before the split: a path present in two chunks would be queried twice
      // and have its tracks appended twice.
      seen.insert(p);
      unique << p;
    }
  // Bounds the parameters of one statement: 1200 paths run as 500, 500 and 200.
  constexpr qsizetype kChunk = 500;
  for (qsizetype i = 0; i < unique.size(); i += kChunk) {
    const QStringList chunk = unique.mid(i, kChunk);
    Params params;
    for (const QString& p : chunk) params << p;
    const Rows rows =
        query(db,
              "SELECT * FROM tracks WHERE file_path IN (" + placeholders(chunk.size()) +
                  ") ORDER BY file_path, subsong_idx ASC",
              params);
    for (const Row& r : rows) {
      const QString path = text(r["file_path"]);
      if (path.isEmpty()) continue;
      // Each path belongs to one chunk, so its list keeps the subsong order of that query.
      out[path].append(TrackRecord::fromMap(r));
    }
  }
  return out;
}

QList<TrackRecord> getTracksForAlbum(sqlite3* db, const QString& albumName,
                                     const std::optional<QString>& albumId,
                                     const std::optional<QString>& nearFilePath) {
  // Tracks without a position sort after the numbered ones, then by file and subsong.
  const QString order = " ORDER BY COALESCE(position, 1000000), file_path, subsong_idx";
  // Three searches from narrow to wide: album id, album name near the given file, album name
  // anywhere. The first one with rows is the whole answer; results are not merged.
  if (albumId && !albumId->isEmpty()) {
    const Rows rows = query(db, "SELECT * FROM tracks WHERE album_id = ?" + order, {*albumId});
    if (!rows.isEmpty()) return records(rows);
  }
  // A bare file name names no folder to look in.
  const qsizetype slash = nearFilePath ? nearFilePath->lastIndexOf('/') : -1;
  if (slash >= 0) {
    // A byte range, not LIKE: LIKE would fold ASCII case and read "_" and "%" as wildcards.
    const QString lo = nearFilePath->left(slash) + "/";
    const Rows rows = query(
        db,
        "SELECT * FROM tracks WHERE meta_album = ? AND file_path >= ? AND file_path < ?" + order,
        {albumName, lo, prefixUpperBound(lo)});
    if (!rows.isEmpty()) return records(rows);
  }
  return records(query(db, "SELECT * FROM tracks WHERE meta_album = ?" + order, {albumName}));
}

QList<TrackRecord> tracksForAlbum(sqlite3* db, const QString& albumName,
                                  const std::optional<QString>& albumId) {
  const bool hasId = albumId && !albumId->isEmpty();
  // With neither an id nor a name the WHERE clause would be empty and the SQL invalid.
  if (!hasId && albumName.isEmpty()) return {};
  QStringList conds;
  Params params;
  if (hasId) {
    conds << "album_id = ?";
    params << *albumId;
  }
  if (!albumName.isEmpty()) {
    // The name matches just those rows that have no album id, so a same-named album with another
    // id is not mixed in. Unlike getTracksForAlbum, both conditions are joined in one result.
    conds << "((album_id IS NULL OR album_id = '') AND meta_album = ?)";
    params << albumName;
  }
  return records(query(db,
                       "SELECT * FROM tracks WHERE " + conds.join(" OR ") +
                           " ORDER BY COALESCE(position, 999), subsong_idx",
                       params));
}

// Fills gaps in every row of the file, all entries and subsongs included; stored values win. An
// empty stored artist counts as a gap, whereas album_id and artwork_url are filled only when null.
bool backfillTrackIdentity(sqlite3* db, const QString& filePath,
                           const std::optional<QString>& albumId,
                           const std::optional<QString>& artist,
                           const std::optional<QString>& artworkUrl) {
  auto given = [](const std::optional<QString>& v) { return v && !v->isEmpty(); };
  if (!given(albumId) && !given(artist) && !given(artworkUrl)) return false;
  // An empty string is bound as null, so COALESCE passes over it and it is never stored.
  auto val = [&](const std::optional<QString>& v) { return given(v) ? QVariant(*v) : QVariant(); };
  exec(
      db,
      "UPDATE tracks SET album_id = COALESCE(album_id, ?), artwork_url = COALESCE(artwork_url, ?), "
      "artist = CASE WHEN artist IS NULL OR artist = '' THEN COALESCE(?, artist) ELSE artist END "
      "WHERE file_path = ?",
      {val(albumId), val(artworkUrl), val(artist), filePath});
  // Says that a value was given and the update ran, not that a row changed.
  return true;
}

void setTrackArtwork(sqlite3* db, const QString& artworkUrl, const QString& entryPath,
                     const QString& filePath, qint64 subsongIdx) {
  // Fills a missing artwork only. The signature takes entryPath before filePath, the statement
  // binds them the other way round, and as both are QString the compiler would not notice a swap.
  exec(db,
       "UPDATE tracks SET artwork_url = ? WHERE artwork_url IS NULL AND file_path = ? AND "
       "entry_path = ? "
       "AND subsong_idx = ?",
       {artworkUrl, filePath, entryPath, subsongIdx});
}

void setTrackExtKey(sqlite3* db, const QString& id, const QString& extKey) {
  // Leaves a row that already has this key unwritten. The null test is needed because NULL <> ? is
  // not true in SQL and would skip rows without a key.
  exec(db, "UPDATE tracks SET ext_key = ? WHERE id = ? AND (ext_key IS NULL OR ext_key <> ?)",
       {extKey, id, extKey});
}

void setTrackOrigin(sqlite3* db, const QString& id, const std::optional<QString>& collection,
                    const std::optional<QString>& platform, const std::optional<qint64>& year) {
  auto given = [](const std::optional<QString>& v) { return v && !v->isEmpty(); };
  if (!given(collection) && !given(platform) && !year) return;
  // Here a given value replaces the stored one, the reverse of backfillTrackIdentity; missing or
  // empty ones leave the column as it is.
  exec(db,
       "UPDATE tracks SET collection_slug = COALESCE(?, collection_slug), platform_name = "
       "COALESCE(?, platform_name), "
       "year = COALESCE(?, year) WHERE id = ?",
       {given(collection) ? QVariant(*collection) : QVariant(),
        given(platform) ? QVariant(*platform) : QVariant(), nullable(year), id});
}

void setTrackPlayStats(sqlite3* db, qint64 lastPlayedAt, qint64 playCount, const QString& id) {
  // The count is overwritten, but the time only moves forward: 400 against a stored 500 leaves
  // 500. COALESCE is needed because SQLite's two-argument MAX is null when either side is.
  exec(db,
       "UPDATE tracks SET play_count = ?, last_played_at = MAX(COALESCE(last_played_at, 0), ?) "
       "WHERE id = ?",
       {playCount, lastPlayedAt, id});
}

void setFavorite(sqlite3* db, const QString& trackId, bool favourite) {
  exec(db, "UPDATE tracks SET is_favorite = ? WHERE id = ?", {favourite ? 1 : 0, trackId});
}

std::optional<bool> trackIsFavourite(sqlite3* db, const QString& trackId) {
  const QVariant v =
      queryValue(db, "SELECT is_favorite FROM tracks WHERE id = ? LIMIT 1", {trackId});
  // Keeps "no answer", as for an unknown id, apart from "not a favourite".
  if (!v.isValid()) return std::nullopt;
  return integer(v) == 1;
}

}  // namespace localdb
