/*
 * Turns favourited library items into a flat list of tracks in two stages. collectFavourites works
 * on the database alone and yields one group of rows per item, noting a file to probe where the
 * item may hold more subsongs than it has rows. assembleFavourites needs no database: it asks the
 * probe, fills gaps with placeholders and then drops duplicates, first by id and later by online
 * id and subsong. Items keep their order, oldest favourite first, through both stages.
 */
#include "persistence/favourites_list.h"

#include "persistence/library_items.h"
#include "persistence/local_files.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>

namespace localdb {

namespace {
QList<TrackRecord> tracks(sqlite3* db, const QString& sql, const Params& p) {
  QList<TrackRecord> out;
  for (const Row& r : query(db, sql, p)) out << TrackRecord::fromMap(r);
  return out;
}

int probeCount(const SubsongProbe& probe, const QString& path) {
  if (!probe) return 0;
  try {
    return probe(path);
  } catch (...) {
    return 0;  // an unreadable file keeps the rows it has
  }
}
}  // namespace

TrackRecord favouritePlaceholder(const QString& filePath, qint64 subsong, const TrackRecord* tmpl,
                                 const std::optional<QString>& onlineIdFallback,
                                 const QString& sourceFallback) {
  static const QRegularExpression ext(QStringLiteral("\\.\\w+$"));
  TrackRecord t;
  // Empty ids are exempt from the id check in assembleFavourites, so several placeholders of one
  // file can stand side by side.
  t.id = QString();
  t.filePath = filePath;
  t.entryPath = QString();
  t.subsongIdx = subsong;
  const QString base = filePath.section(u'/', -1).remove(ext);
  // Shown numbers start at 1 and only the last extension is cut: subsong 0 of /a/song.v2.sid
  // becomes "song.v2 – 1".
  t.title = base + QStringLiteral(" \u2013 ") + QString::number(subsong + 1);
  if (tmpl) {
    t.artist = tmpl->artist;
    t.metaAlbum = tmpl->metaAlbum;
    t.albumId = tmpl->albumId;
    t.artworkUrl = tmpl->artworkUrl;
  }
  // The template's online id wins; a template without one still yields the group's fallback.
  t.onlineId = tmpl && tmpl->onlineId ? tmpl->onlineId : onlineIdFallback;
  t.source = tmpl ? tmpl->source : sourceFallback;
  const qsizetype dot = filePath.lastIndexOf(u'.');
  if (dot >= 0) t.formatExt = filePath.mid(dot + 1).toLower();
  t.isFavorite = false;
  t.inLibrary = false;
  t.playCount = 0;
  return t;
}

QList<FavouriteGroup> collectFavourites(sqlite3* db) {
  QList<FavouriteGroup> out;
  const Rows items =
      query(db,
            "SELECT type, ref_id, name, album_id FROM library_items WHERE is_favorite = 1 "
            "ORDER BY COALESCE(favorited_at, added_at) ASC");
  for (const Row& item : items) {
    const QString type = text(item.value("type"));
    const QString ref = text(item.value("ref_id"));
    FavouriteGroup g;
    if (type == QLatin1String("track")) {
      const LibraryRefParts parts = splitLibraryRefId(ref);
      if (parts.subsong) {
        // A reference to a single subsong sets no probePath, so it never grows into the whole
        // file.
        g.rows = tracks(db,
                        "SELECT * FROM tracks WHERE (online_id = ? OR file_path = ?) AND "
                        "subsong_idx = ? LIMIT 1",
                        {parts.path, parts.path, *parts.subsong});
      } else {
        const auto file = queryOne(
            db, "SELECT file_path FROM tracks WHERE online_id = ? OR file_path = ? LIMIT 1",
            {ref, ref});
        if (!file) continue;
        const QString path = text(file->value("file_path"));
        g.rows =
            tracks(db, "SELECT * FROM tracks WHERE file_path = ? ORDER BY subsong_idx ASC", {path});
        g.probePath = path;
        g.onlineIdFallback = parts.path;
      }
    } else if (type == QLatin1String("album")) {
      const std::optional<QString> albumIdCol = optText(item.value("album_id"));
      const QString albumId = albumIdCol.value_or(QString());
      const QString name = text(item.value("name"));
      const bool materialised = !albumId.isEmpty() && isAlbumMaterialised(db, albumId);
      // Rows that have an album_id match by it alone; name and ref_id are tried only for rows
      // without one. For a materialised album, rows lacking an online id are left out.
      g.rows =
          tracks(db,
                 QStringLiteral("SELECT * FROM tracks WHERE (album_id = ? OR (album_id IS NULL AND "
                                "(meta_album = ? OR meta_album = ?)))") +
                     (materialised ? QStringLiteral(" AND online_id IS NOT NULL") : QString()) +
                     QStringLiteral(" ORDER BY COALESCE(position, 999) ASC, subsong_idx ASC"),
                 {nullable(albumIdCol), name, ref});
      if (!g.rows.isEmpty()) {
        const QString first = g.rows.first().filePath;
        // An album whose rows all lie in one file is treated like a file with several subsongs and
        // probed too.
        if (std::all_of(g.rows.cbegin(), g.rows.cend(),
                        [&](const TrackRecord& t) { return t.filePath == first; }))
          g.probePath = first;
      }
    } else {
      continue;
    }
    out << g;
  }
  return out;
}

QList<TrackRecord> assembleFavourites(const QList<FavouriteGroup>& groups,
                                      const SubsongProbe& probe,
                                      const std::function<bool(const QString&)>& exists) {
  QList<TrackRecord> list;
  QSet<QString> seen;
  const auto append = [&](const TrackRecord& t) {
    if (!t.id.isEmpty()) {
      if (seen.contains(t.id)) return;
      seen.insert(t.id);
    }
    list << t;
  };
  for (const FavouriteGroup& g : groups) {
    const int n = g.probePath && probe ? probeCount(probe, *g.probePath) : 0;
    // Also taken when the probe is absent, fails or finds nothing more. With n = 4 and rows for
    // subsongs 0 and 2, the code goes on instead and emits row 0, placeholder 1, row 2,
    // placeholder 3.
    if (n <= g.rows.size()) {
      for (const TrackRecord& t : g.rows) append(t);
      continue;
    }
    // The pointers lead into g.rows, which stays unchanged while the hash is in use; the first row
    // of a repeated subsong wins.
    QHash<qint64, const TrackRecord*> bySubsong;
    for (const TrackRecord& t : g.rows)
      if (!bySubsong.contains(t.subsongIdx)) bySubsong.insert(t.subsongIdx, &t);
    const TrackRecord* tmpl = g.rows.isEmpty() ? nullptr : &g.rows.first();
    for (qint64 i = 0; i < n; ++i) {
      if (const TrackRecord* row = bySubsong.value(i, nullptr))
        append(*row);
      else
        append(favouritePlaceholder(*g.probePath, i, tmpl, g.onlineIdFallback, g.sourceFallback));
    }
  }

  // One entry per catalogue track and subsong, preferring a copy whose file is on disk.
  QList<TrackRecord> out;
  QHash<QPair<QString, qint64>, qsizetype> kept;
  QHash<QString, bool> onDisk;
  // Asked only when two entries collide, and the cache keeps it to one check per path.
  const auto present = [&](const QString& p) {
    auto it = onDisk.constFind(p);
    if (it != onDisk.cend()) return *it;
    return *onDisk.insert(p, exists(p));
  };
  for (const TrackRecord& t : list) {
    if (!t.onlineId || t.onlineId->isEmpty()) {
      out << t;
      continue;
    }
    const QPair<QString, qint64> key{*t.onlineId, t.subsongIdx};
    const auto it = kept.constFind(key);
    if (it == kept.cend()) {
      // The size before appending is the index that t is about to get.
      kept.insert(key, out.size());
      out << t;
    } else if (!present(out[*it].filePath) && present(t.filePath)) {
      // Overwriting in place keeps the earlier entry's position; if both files are missing or both
      // present, the earlier entry stays.
      out[*it] = t;
    }
  }
  return out;
}

QList<TrackRecord> getFavorites(sqlite3* db, const SubsongProbe& probe,
                                const std::function<bool(const QString&)>& exists) {
  return assembleFavourites(collectFavourites(db), probe, exists);
}

std::optional<QString> getFavoritesArtworkUrl(sqlite3* db) {
  return optText(queryValue(
      db,
      "SELECT artwork_url FROM library_items WHERE is_favorite = 1 AND artwork_url IS NOT NULL "
      "ORDER BY COALESCE(favorited_at, added_at) ASC LIMIT 1"));
}

}  // namespace localdb
