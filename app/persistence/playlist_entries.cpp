#include "persistence/playlist_entries.h"

#include "persistence/track_queries.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSet>
#include <sqlite3.h>

using namespace localdb;

namespace {
QString lastComponent(const QString& p) {
  const qsizetype i = p.lastIndexOf(u'/');
  return i < 0 ? p : p.mid(i + 1);
}
std::optional<QString> nonEmpty(const QVariant& v) {
  auto s = optText(v);
  if (s && s->isEmpty()) return std::nullopt;
  return s;
}
bool existsSafe(const ResolveEnv& env, const QString& p) {
  if (p.isEmpty()) return false;
  try {
    return env.exists(p);
  } catch (...) {
    return false;
  }
}
}  // namespace

PlaylistEntry PlaylistEntry::fromRow(const QVariantMap& r, const std::optional<TrackRecord>& track) {
  PlaylistEntry e;
  e.id = integer(r.value("id"));
  e.track = track;
  e.songId = optText(r.value("song_id"));
  e.albumId = optText(r.value("album_id"));
  if (!e.albumId && track) e.albumId = track->albumId;
  e.filePath = optText(r.value("file_path"));
  e.relPath = optText(r.value("rel_path"));
  e.entryPath = text(r.value("entry_path"));
  e.subsongIdx = integer(r.value("subsong_idx"));
  e.title = optText(r.value("title"));
  e.artist = optText(r.value("artist"));
  e.album = optText(r.value("album"));
  e.formatExt = optText(r.value("format_ext"));
  e.durationS = optReal(r.value("duration_s"));
  return e;
}

QString PlaylistEntry::displayTitle() const {
  if (track && track->title && !track->title->isEmpty()) return *track->title;
  if (title && !title->isEmpty()) return *title;
  if (filePath && !filePath->isEmpty()) return lastComponent(*filePath);
  return QStringLiteral("?");
}

PlaylistEntry PlaylistEntry::withTrack(const TrackRecord& t) const {
  PlaylistEntry e = *this;
  e.track = t;
  e.filePath = t.filePath;
  if (!albumId) e.albumId = t.albumId;
  return e;
}

namespace localdb {

bool isArchivePath(const QString& path) {
  const QString name = lastComponent(path);
  const qsizetype dot = name.lastIndexOf(u'.');
  if (dot < 0) return false;
  static const QSet<QString> exts{".zip", ".7z", ".rar", ".lha", ".lzh", ".rsn"};
  return exts.contains(name.mid(dot).toLower());
}

namespace {
std::optional<TrackRecord> byStoredPath(sqlite3* db, const QString& path, const QString& entry, qint64 sub,
                                        const ResolveEnv& env) {
  const Rows rows = query(db, "SELECT * FROM tracks WHERE file_path = ? AND entry_path = ? AND subsong_idx = ? LIMIT 2",
                          {path, entry, sub});
  if (rows.size() != 1 || !existsSafe(env, text(rows[0].value("file_path")))) return std::nullopt;
  return TrackRecord::fromMap(rows[0]);
}

std::optional<TrackRecord> adopt(sqlite3* db, const QString& path, const QVariantMap& s, const QString& entry,
                                 qint64 sub) {
  UpsertTrack u;
  u.filePath = path;
  u.title = optText(s.value("title"));
  u.artist = optText(s.value("artist"));
  u.metaAlbum = optText(s.value("album"));
  u.formatExt = optText(s.value("format_ext"));
  u.albumId = optText(s.value("album_id"));
  u.durationS = optReal(s.value("duration_s"));
  u.entryPath = entry;
  u.subsongIdx = sub;
  const auto songId = nonEmpty(s.value("song_id"));
  u.onlineId = songId;
  u.source = songId ? QStringLiteral("online") : QStringLiteral("local");
  return getTrackById(db, upsertTrack(db, u));
}
}  // namespace

std::optional<TrackRecord> resolvePlaylistEntry(sqlite3* db, const QVariantMap& s, const ResolveEnv& env) {
  const qint64 sub = integer(s.value("subsong_idx"));
  const QString entry = text(s.value("entry_path"));
  const auto songId = nonEmpty(s.value("song_id"));
  const auto filePath = nonEmpty(s.value("file_path"));
  const auto relPath = nonEmpty(s.value("rel_path"));

  if (songId) {
    const QString base = songId->section(u'#', 0, 0);
    std::optional<TrackRecord> archived;
    for (const Row& r :
         query(db, "SELECT * FROM tracks WHERE (online_id = ? OR online_id = ?) AND subsong_idx = ?", {*songId, base, sub})) {
      const QString p = text(r.value("file_path"));
      if (!existsSafe(env, p)) continue;
      if (!isArchivePath(p)) return TrackRecord::fromMap(r);
      if (!archived) archived = TrackRecord::fromMap(r);
    }
    if (archived) return archived;
  }
  if (filePath)
    if (auto t = byStoredPath(db, *filePath, entry, sub, env)) return t;
  if (relPath) {
    for (const QString& root : {env.roots.documentsDir, env.roots.appSupportDir})
      if (const auto joined = safeJoin(root, *relPath))
        if (auto t = byStoredPath(db, *joined, entry, sub, env)) return t;
  }
  QString name = filePath ? lastComponent(*filePath) : relPath ? lastComponent(*relPath) : text(s.value("file_name"));
  name = lastComponent(name.replace(u'\\', u'/'));
  if (!name.isEmpty()) {
    std::optional<TrackRecord> leader;
    int leaderScore = -1;
    for (const Row& r : query(db, "SELECT * FROM tracks WHERE file_path LIKE ? ESCAPE '\\' AND entry_path = ? AND "
                                  "subsong_idx = ?",
                              {"%/" + likeEscape(name), entry, sub})) {
      const QString p = text(r.value("file_path"));
      // LIKE ignores ASCII case: the name must match exactly.
      if (lastComponent(p) != name || !existsSafe(env, p)) continue;
      const int score = p.contains(QLatin1String("local_archives")) ? 0 : 1;
      if (score > leaderScore) {
        leader = TrackRecord::fromMap(r);
        leaderScore = score;
      }
    }
    if (leader) return leader;
  }
  QStringList candidates;
  if (filePath && isWithinAppRoots(env.roots, *filePath)) candidates << *filePath;
  if (relPath)
    if (const auto joined = safeJoin(env.roots.documentsDir, *relPath)) candidates << *joined;
  for (const QString& c : candidates)
    if (existsSafe(env, c)) return adopt(db, c, s, entry, sub);

  Rows siblings;
  if (songId)
    siblings += query(db, "SELECT * FROM tracks WHERE online_id = ? AND subsong_idx != ? LIMIT 8", {*songId, sub});
  if (filePath)
    siblings += query(db, "SELECT * FROM tracks WHERE file_path = ? AND subsong_idx != ? LIMIT 8", {*filePath, sub});
  for (const Row& r : siblings) {
    const QString p = text(r.value("file_path"));
    if (!isArchivePath(p) && existsSafe(env, p)) return adopt(db, p, s, entry, sub);
  }
  return std::nullopt;
}

QList<PlaylistEntry> getPlaylistEntryRefs(sqlite3* db, const QString& playlistId, const ResolveEnv& env) {
  QList<PlaylistEntry> out;
  const Rows rows = query(db, "SELECT * FROM playlist_tracks WHERE playlist_id = ? ORDER BY position ASC", {playlistId});
  out.reserve(rows.size());
  QList<Params> repairs;
  for (const Row& r : rows) {
    const auto trackId = nonEmpty(r.value("track_id"));
    std::optional<TrackRecord> track;
    if (trackId) {
      track = getTrackById(db, *trackId);
      if (track && !existsSafe(env, track->filePath)) track.reset();
    }
    if (!track) {
      track = resolvePlaylistEntry(db, r, env);
      if (track && track->id != trackId.value_or(QString()))
        repairs << Params{track->id, track->filePath, nullable(relPathOf(env.roots, track->filePath)), r.value("id")};
    }
    out << PlaylistEntry::fromRow(r, track);
  }
  // One commit for all re-bindings: a commit per entry costs a disk sync each.
  const auto write = [&] {
    for (const Params& p : repairs)
      exec(db, "UPDATE playlist_tracks SET track_id = ?, file_path = ?, rel_path = ? WHERE id = ?", p);
  };
  if (!repairs.isEmpty()) {
    if (sqlite3_get_autocommit(db) == 0)
      write();
    else
      transaction(db, write);
  }
  return out;
}

namespace {
double maxPosition(sqlite3* db, const QString& playlistId) {
  return queryValue(db, "SELECT COALESCE(MAX(position), 0) AS m FROM playlist_tracks WHERE playlist_id = ?",
                    {playlistId})
      .toDouble();
}
Params idParams(const QStringList& ids) { return Params(ids.cbegin(), ids.cend()); }
}  // namespace

void appendPlaylistEntries(sqlite3* db, const QString& playlistId, const QList<PlaylistEntry>& entries) {
  if (entries.isEmpty()) return;
  transaction(db, [&] {
    double pos = maxPosition(db, playlistId);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (const PlaylistEntry& e : entries) {
      pos += 1.0;
      exec(db,
           "INSERT INTO playlist_tracks (playlist_id, track_id, position, added_at, song_id, file_path, rel_path, "
           "entry_path, subsong_idx, title, artist, album, album_id, format_ext, duration_s) "
           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
           {playlistId, e.track ? QVariant(e.track->id) : QVariant(), pos, now, nullable(e.songId),
            e.track ? QVariant(e.track->filePath) : nullable(e.filePath), nullable(e.relPath), e.entryPath,
            e.subsongIdx, nullable(e.title), nullable(e.artist), nullable(e.album), nullable(e.albumId),
            nullable(e.formatExt), nullable(e.durationS)});
    }
  });
}

void addTracksToPlaylists(sqlite3* db, const AppRoots& roots, const QStringList& playlistIds,
                          const QStringList& trackIds, bool skipExisting) {
  if (playlistIds.isEmpty() || trackIds.isEmpty()) return;
  transaction(db, [&] {
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (const QString& pl : playlistIds) {
      QSet<QString> existing;
      if (skipExisting)
        for (const Row& r : query(db, "SELECT DISTINCT track_id FROM playlist_tracks WHERE playlist_id = ?", {pl}))
          existing.insert(text(r.value("track_id")));
      double pos = maxPosition(db, pl);
      for (const QString& tid : trackIds) {
        if (existing.contains(tid)) continue;
        pos += 1.0;
        exec(db,
             "INSERT INTO playlist_tracks (playlist_id, track_id, position, added_at, song_id, file_path, rel_path, "
             "entry_path, subsong_idx, title, artist, album, album_id, format_ext, duration_s) "
             "SELECT ?, t.id, ?, ?, t.online_id, t.file_path, ?, t.entry_path, t.subsong_idx, t.title, t.artist, "
             "t.meta_album, t.album_id, t.format_ext, t.duration_s FROM tracks t WHERE t.id = ?",
             {pl, pos, now, nullable(relPathOfTrack(db, roots, tid)), tid});
      }
      exec(db,
           "UPDATE playlists SET updated_at = ?, dirty_kind = CASE WHEN COALESCE(dirty_kind, 'append') = 'append' "
           "THEN 'append' ELSE 'full' END WHERE id = ?",
           {now, pl});
    }
  });
}

qint64 countTracksAlreadyInPlaylists(sqlite3* db, const QStringList& playlistIds, const QStringList& trackIds) {
  if (playlistIds.isEmpty() || trackIds.isEmpty()) return 0;
  return integer(queryValue(db,
                            "SELECT COUNT(DISTINCT playlist_id || '|' || track_id) AS n FROM playlist_tracks WHERE "
                            "playlist_id IN (" + placeholders(playlistIds.size()) + ") AND track_id IN (" +
                                placeholders(trackIds.size()) + ")",
                            idParams(playlistIds) + idParams(trackIds)));
}

void removePlaylistEntries(sqlite3* db, const QString& playlistId, const QList<qint64>& entryIds) {
  if (entryIds.isEmpty()) return;
  Params p{playlistId};
  for (qint64 id : entryIds) p << id;
  exec(db, "DELETE FROM playlist_tracks WHERE playlist_id = ? AND id IN (" + placeholders(entryIds.size()) + ")", p);
  exec(db, "UPDATE playlists SET updated_at = ?, dirty_kind = 'full' WHERE id = ?",
       {QDateTime::currentSecsSinceEpoch(), playlistId});
}

void clearPlaylistEntries(sqlite3* db, const QString& playlistId) {
  exec(db, "DELETE FROM playlist_tracks WHERE playlist_id = ?", {playlistId});
}

void setPlaylistEntryOrder(sqlite3* db, const QString& playlistId, const QList<qint64>& entryIds) {
  transaction(db, [&] {
    Statement st(db, "UPDATE playlist_tracks SET position = ? WHERE playlist_id = ? AND id = ?");
    for (qsizetype i = 0; i < entryIds.size(); ++i) {
      st.reset();
      st.bind({double(i + 1), playlistId, entryIds[i]});
      st.step();
    }
    exec(db, "UPDATE playlists SET updated_at = ?, dirty_kind = 'full' WHERE id = ?",
         {QDateTime::currentSecsSinceEpoch(), playlistId});
  });
}

void bindPlaylistEntry(sqlite3* db, const AppRoots& roots, qint64 entryId, const TrackRecord& track) {
  exec(db, "UPDATE playlist_tracks SET track_id = ?, file_path = ?, rel_path = ? WHERE id = ?",
       {track.id, track.filePath, nullable(relPathOf(roots, track.filePath)), entryId});
}

}  // namespace localdb
