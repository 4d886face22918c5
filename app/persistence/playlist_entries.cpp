/*
 * Turns stored playlist rows into entries bound to track rows, and edits the rows of a playlist. A
 * row carries a track id plus a snapshot of the track (song id, paths, subsong, titles); when the
 * id no longer leads to an existing file, the snapshot is used to find or create a track row.
 * Whole-playlist reads first settle the rows whose track is still there, then read ahead what the
 * others need, resolve them in order and write the new bindings back together. Reading a playlist
 * can therefore write to both tracks and playlist_tracks. The editing functions keep entries
 * ordered by a floating-point position, and several of them also mark the playlist as changed.
 */
#include "persistence/playlist_entries.h"

#include "persistence/track_queries.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QSet>
#include <algorithm>
#include <memory>
#include <sqlite3.h>

using namespace localdb;

namespace {
// Treats an empty string like NULL, so that an empty song id or path is not used as a search key.
std::optional<QString> nonEmpty(const QVariant& v) {
  auto s = optText(v);
  if (s && s->isEmpty()) return std::nullopt;
  return s;
}
// An exception from the callback counts as a missing file, so one unreadable path does not abort
// the reading of a whole playlist.
bool existsSafe(const ResolveEnv& env, const QString& p) {
  if (p.isEmpty()) return false;
  try {
    return env.exists(p);
  } catch (...) {
    return false;
  }
}
}  // namespace

PlaylistEntry PlaylistEntry::fromRow(const QVariantMap& r,
                                     const std::optional<TrackRecord>& track) {
  // The snapshot fields come from the row even when a track is given; only a missing album id is
  // taken from the track. filePath can thus still name the old place while track->filePath names
  // the new one.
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
  // An empty title counts as none, both in the track and in the snapshot, and the search goes on
  // to the file name.
  if (track && track->title && !track->title->isEmpty()) return *track->title;
  if (title && !title->isEmpty()) return *title;
  if (filePath && !filePath->isEmpty()) return lastComponent(*filePath);
  return QStringLiteral("?");
}

PlaylistEntry PlaylistEntry::withTrack(const TrackRecord& t) const {
  // The path is replaced by the track's, the album id only filled in when absent. relPath, titles
  // and the other snapshot fields stay as they were.
  PlaylistEntry e = *this;
  e.track = t;
  e.filePath = t.filePath;
  if (!albumId) e.albumId = t.albumId;
  return e;
}

namespace localdb {

bool isArchivePath(const QString& path) {
  // Only the last path component is examined, so a dot in a folder name does not matter.
  // "Pack.ZIP" gives ".zip" and is an archive; a name without a dot is not.
  const QString name = lastComponent(path);
  const qsizetype dot = name.lastIndexOf(u'.');
  if (dot < 0) return false;
  static const QSet<QString> exts{".zip", ".7z", ".rar", ".lha", ".lzh", ".rsn"};
  return exts.contains(name.mid(dot).toLower());
}

namespace {
constexpr qsizetype kInChunk = 500;  // bound parameters per IN list

// Rows as maps with the column names made once per statement and inserted in key order:
// a playlist read builds thousands of rows, and naming every column of each costs more
// than reading it.
class RowReader {
public:
  // The column numbers belong to this statement's layout: use the reader only with statements that
  // return the same columns in the same order.
  explicit RowReader(const Statement& st) {
    const int n = sqlite3_column_count(st.handle());
    QMap<QString, int> byName;  // a repeated name keeps its last column, as a map row does
    for (int i = 0; i < n; ++i)
      byName.insert(QString::fromUtf8(sqlite3_column_name(st.handle(), i)), i);
    for (auto it = byName.cbegin(); it != byName.cend(); ++it)
      columns_.append({it.key(), it.value()});
  }
  Row row(const Statement& st) const {
    Row r;
    // Inserting at the end is the right hint only because columns_ is in ascending key order,
    // which the QMap in the constructor provides.
    for (const auto& [name, i] : columns_) r.insert(r.cend(), name, st.column(i));
    return r;
  }

private:
  QList<QPair<QString, int>> columns_;
};

Rows readRows(sqlite3* db, const QString& sql, const Params& params) {
  // The result is read to its end and the statement closed before the rows are returned, so
  // callers can write to the same table while they go through them.
  Statement st(db, sql);
  st.bind(params);
  const RowReader reader(st);
  Rows rows;
  while (st.step()) rows << reader.row(st);
  return rows;
}

QString pathKey(const QString& path, const QString& entry, qint64 sub) {
  // The separators keep the parts apart: without them path "a" with entry "bc" and path "ab" with
  // entry "c" would share a key. Filling and lookup both have to go through this function.
  return path + QChar(0x1f) + entry + QChar(0x1f) + QString::number(sub);
}

// Runs head + "(?, …)" over values in chunks and hands every result row to f.
template <typename F>
void readIn(sqlite3* db, const QString& head, const QStringList& values, F&& f) {
  // 1200 values run as three statements of 500, 500 and 200; an empty list runs none. Rows come
  // back chunk by chunk, in no order a caller may rely on.
  for (qsizetype i = 0; i < values.size(); i += kInChunk) {
    const QStringList chunk = values.mid(i, kInChunk);
    Statement st(db, head + "(" + placeholders(chunk.size()) + ")");
    st.bind(Params(chunk.cbegin(), chunk.cend()));
    while (st.step()) f(st);
  }
}

// A candidate track row before it is read whole: most candidates of a stale playlist
// are rejected on their path alone, and a whole row costs far more than these columns.
struct Candidate {
  qint64 rowid = 0;
  QString filePath;
  qint64 subsongIdx = 0;
};

// Resolution of snapshots, optionally against candidates read ahead for a whole
// playlist: a few IN queries instead of several statements per entry. The read-ahead
// answers only for the keys it was filled with, and is dropped once resolution writes a
// track row, so every answer is the one the single-row queries would give.
class Resolver {
public:
  Resolver(sqlite3* db, const ResolveEnv& env) : db_(db), env_(env) {}

  // Paths of the rows with these ids (absent ids have none).
  QHash<QString, QString> pathsOfIds(const QStringList& ids) {
    QHash<QString, QString> out;
    readIn(db_, "SELECT id, file_path FROM tracks WHERE id IN ", ids,
           [&](const Statement& st) { out.insert(text(st.column(0)), text(st.column(1))); });
    return out;
  }
  QHash<QString, TrackRecord> tracksOfIds(const QStringList& ids) {
    QHash<QString, TrackRecord> out;
    std::optional<RowReader> reader;
    readIn(db_, "SELECT * FROM tracks WHERE id IN ", ids, [&](const Statement& st) {
      // Made on the first row and kept for later chunks, which is valid because each chunk runs
      // the same SELECT and returns the same columns.
      if (!reader) reader.emplace(st);
      TrackRecord t = TrackRecord::fromMap(reader->row(st));
      out.insert(t.id, t);
    });
    return out;
  }

  // Reads the candidates that steps 1 to 3 of the given snapshots will ask for.
  void prefetchFor(const Rows& snapshots) {
    QSet<QString> online, paths, joinedPaths;
    for (const Row& s : snapshots) {
      const auto song = nonEmpty(s.value("song_id"));
      // Song id "abc#2" asks for both "abc#2" and "abc", the two keys bySong looks up. Without a
      // '#' both are the same and the set keeps one.
      if (song) online << *song << song->section(u'#', 0, 0);
      if (const auto fp = nonEmpty(s.value("file_path"))) paths << *fp;
      // Joining looks at the disk: only for entries that step 1 cannot settle, and only
      // the documents root (the support one is rarely reached and is read on demand).
      if (const auto rel = nonEmpty(s.value("rel_path")); rel && !song)
        if (const auto joined = join(roots().documents, *rel)) joinedPaths << *joined;
    }
    // Rows at the joined paths are where moved files are found: read them whole at once
    // rather than one statement per entry.
    std::optional<RowReader> reader;
    // The underscore aliases keep the four leading columns from clashing with the names that *
    // brings in, since a repeated name would keep only one column in the map.
    readIn(db_,
           "SELECT rowid AS _rowid, file_path AS _fp, entry_path AS _ep, subsong_idx AS _sub, * "
           "FROM tracks "
           "WHERE file_path IN ",
           joinedPaths.values(), [&](const Statement& st) {
             if (!reader) reader.emplace(st);
             const qint64 rowid = integer(st.column(0));
             byPath_.insert(pathKey(text(st.column(1)), text(st.column(2)), integer(st.column(3))),
                            rowid);
             wholeRows_.insert(rowid, TrackRecord::fromMap(reader->row(st)));
           });
    // The joined paths were read whole just above; leaving them in would read their rows twice.
    paths.subtract(joinedPaths);
    readIn(db_, "SELECT rowid, online_id, file_path, subsong_idx FROM tracks WHERE online_id IN ",
           online.values(), [&](const Statement& st) {
             byOnline_[text(st.column(1))]
                 << Candidate{integer(st.column(0)), text(st.column(2)), integer(st.column(3))};
           });
    // An IN query promises no row order, while bySong picks the first match by rowid.
    for (auto& list : byOnline_)
      std::sort(list.begin(), list.end(),
                [](const Candidate& a, const Candidate& b) { return a.rowid < b.rowid; });
    readIn(db_, "SELECT rowid, file_path, entry_path, subsong_idx FROM tracks WHERE file_path IN ",
           paths.values(), [&](const Statement& st) {
             byPath_.insert(pathKey(text(st.column(1)), text(st.column(2)), integer(st.column(3))),
                            integer(st.column(0)));
           });
    // Keys without a matching row are recorded too. That is how a lookup tells "read, nothing
    // there" from "not read", where it has to query. The sets are replaced, not extended, so a
    // second call would forget the keys of the first.
    onlineRead_ = online;
    pathsRead_ = paths + joinedPaths;
  }

  // A stale entry asks about its old path more than once; one look at the disk each.
  bool exists(const QString& p) {
    // Answers are kept for the life of the resolver, the negative ones included: a file that
    // appears or vanishes during one read is not noticed.
    const auto it = exists_.constFind(p);
    if (it != exists_.cend()) return *it;
    return *exists_.insert(p, existsSafe(env_, p));
  }
  // False once resolution has written a track row: rows read before may have changed.
  bool fresh() const { return fresh_; }

  std::optional<TrackRecord> resolve(const QVariantMap& s);

private:
  std::optional<TrackRecord> byRowid(qint64 rowid) {
    // Rows read ahead are trusted only until the first adoption; after that the row is fetched
    // again.
    if (fresh_)
      if (const auto it = wholeRows_.constFind(rowid); it != wholeRows_.cend()) return *it;
    if (!rowQuery_) {
      rowQuery_ = std::make_unique<Statement>(db_, "SELECT * FROM tracks WHERE rowid = ?");
      rowReader_.emplace(*rowQuery_);
    }
    rowQuery_->reset();
    rowQuery_->bind({rowid});
    std::optional<TrackRecord> t;
    if (rowQuery_->step()) t = TrackRecord::fromMap(rowReader_->row(*rowQuery_));
    // Resetting straight after the one step ends the read, so this kept statement does not hold a
    // cursor open while an adoption or the repairs write.
    rowQuery_->reset();
    return t;
  }

  // Step 1: rows of (online_id = songId OR online_id = base) AND subsong_idx = sub in the
  // order that statement returns them (those of songId, then those of base, each by
  // rowid); the first existing plain file, else the first existing archive.
  std::optional<TrackRecord> bySong(const QString& songId, const QString& base, qint64 sub) {
    // Both keys must have been read ahead, otherwise candidates would be missing from the choice.
    // The query below makes the same choice row by row.
    if (!fresh_ || !onlineRead_.contains(songId) || !onlineRead_.contains(base)) {
      std::optional<TrackRecord> archived;
      for (const Row& r :
           query(db_,
                 "SELECT * FROM tracks WHERE (online_id = ? OR online_id = ?) AND subsong_idx = ?",
                 {songId, base, sub})) {
        const QString p = text(r.value("file_path"));
        if (!exists(p)) continue;
        if (!isArchivePath(p)) return TrackRecord::fromMap(r);
        // An archive is only remembered while the search goes on: with a .zip at the first row and
        // a plain file at the third, the plain file is returned.
        if (!archived) archived = TrackRecord::fromMap(r);
      }
      return archived;
    }
    std::optional<qint64> archived;
    // When the song id has no '#', songId and base are equal and the loop meets the same
    // candidates twice.
    QSet<qint64> seen;
    for (const QString& id : {songId, base})
      for (const Candidate& c : byOnline_.value(id)) {
        if (c.subsongIdx != sub || seen.contains(c.rowid)) continue;
        seen << c.rowid;
        if (!exists(c.filePath)) continue;
        if (!isArchivePath(c.filePath)) return byRowid(c.rowid);
        if (!archived) archived = c.rowid;
      }
    if (archived) return byRowid(*archived);
    return std::nullopt;
  }

  std::optional<TrackRecord> byStoredPath(const QString& path, const QString& entry, qint64 sub) {
    if (fresh_ && pathsRead_.contains(path)) {
      // (file_path, entry_path, subsong_idx) is unique: at most one row.
      const auto it = byPath_.constFind(pathKey(path, entry, sub));
      // The path was read ahead, so a missing key means that no such row exists and no query is
      // needed.
      if (it == byPath_.cend() || !exists(path)) return std::nullopt;
      return byRowid(*it);
    }
    const Rows rows = query(
        db_,
        "SELECT * FROM tracks WHERE file_path = ? AND entry_path = ? AND subsong_idx = ? LIMIT 2",
        {path, entry, sub});
    // LIMIT 2 is enough to tell one match from several; an ambiguous result counts as none.
    if (rows.size() != 1 || !exists(text(rows[0].value("file_path")))) return std::nullopt;
    return TrackRecord::fromMap(rows[0]);
  }

  // The roots' real paths are resolved once per read, not once per join.
  const ResolvedAppRoots& roots() {
    // Built on first use, so a read whose entries need no root does not pay for it.
    if (!roots_) roots_.emplace(env_.roots);
    return *roots_;
  }

  // safeJoin resolves links on disk; a playlist asks for the same joins more than once.
  std::optional<QString> join(const ResolvedRoot& root, const QString& rel) {
    // A NUL cannot occur in a path, so root and relative part cannot run together into another
    // pair's key.
    const QString key = root.path + QChar(0) + rel;
    const auto it = joins_.constFind(key);
    if (it != joins_.cend()) return *it;
    // A refused join is stored as well, as an empty optional, and is not tried again.
    return *joins_.insert(key, safeJoin(root, rel));
  }

  // Writes a track row for a file that has none for this entry and subsong, filled from the
  // snapshot, and reads it back. Callers check beforehand that the file exists. The song id is
  // stored whole, including a part after '#', and its presence decides between the sources
  // "online" and "local".
  std::optional<TrackRecord> adopt(const QString& path, const QVariantMap& s, const QString& entry,
                                   qint64 sub) {
    fresh_ = false;  // the upsert may change any row read ahead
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
    return getTrackById(db_, upsertTrack(db_, u));
  }

  sqlite3* db_;
  // Held by reference: the environment has to outlive the resolver.
  const ResolveEnv& env_;
  bool fresh_ = true;
  QSet<QString> onlineRead_, pathsRead_;
  QHash<QString, QList<Candidate>> byOnline_;
  QHash<QString, qint64> byPath_;
  std::optional<ResolvedAppRoots> roots_;
  QHash<QString, std::optional<QString>> joins_;
  QHash<QString, bool> exists_;
  std::unique_ptr<Statement> rowQuery_;
  std::optional<RowReader> rowReader_;
  QHash<qint64, TrackRecord> wholeRows_;  // read ahead, valid while fresh_
};

// Goes from the surest evidence to the weakest and stops at the first hit: (1) song id, (2) stored
// path, (3) path relative to an app root, (4) file name anywhere in tracks, (5) a file on disk
// without a fitting row, (6) a file known through another subsong. Steps 1 to 4 only read; 5 and 6
// write a track row through adopt, so they must come after the searches for an existing one.
std::optional<TrackRecord> Resolver::resolve(const QVariantMap& s) {
  const qint64 sub = integer(s.value("subsong_idx"));
  const QString entry = text(s.value("entry_path"));
  const auto songId = nonEmpty(s.value("song_id"));
  const auto filePath = nonEmpty(s.value("file_path"));
  const auto relPath = nonEmpty(s.value("rel_path"));

  if (songId)
    if (auto t = bySong(*songId, songId->section(u'#', 0, 0), sub)) return t;
  if (filePath)
    if (auto t = byStoredPath(*filePath, entry, sub)) return t;
  if (relPath) {
    // Documents win over app support. Joins to the support root are not read ahead, so they
    // normally take the single-row query in byStoredPath.
    for (const ResolvedRoot* root : {&roots().documents, &roots().appSupport})
      if (const auto joined = join(*root, *relPath))
        if (auto t = byStoredPath(*joined, entry, sub)) return t;
  }
  QString name = filePath  ? lastComponent(*filePath)
                 : relPath ? lastComponent(*relPath)
                           : text(s.value("file_name"));
  // Backslashes become slashes and the last part is taken again, so a stored "C:\music\a.mod" is
  // searched as "a.mod".
  name = lastComponent(name.replace(u'\\', u'/'));
  // The pattern starts with a wildcard, so an index on file_path cannot help: this costs far more
  // than the steps before it. The slash in the pattern keeps "a.mod" from matching "data.mod".
  if (!name.isEmpty()) {
    std::optional<TrackRecord> leader;
    int leaderScore = -1;
    for (const Row& r :
         query(db_,
               "SELECT * FROM tracks WHERE file_path LIKE ? ESCAPE '\\' AND entry_path = ? AND "
               "subsong_idx = ?",
               {"%/" + likeEscape(name), entry, sub})) {
      const QString p = text(r.value("file_path"));
      // LIKE ignores ASCII case: the name must match exactly.
      if (lastComponent(p) != name || !exists(p)) continue;
      // A copy outside "local_archives" scores 1 and beats one inside, which scores 0. Starting at
      // -1 lets a 0 lead, and the strict comparison keeps the first row among equals.
      const int score = p.contains(QLatin1String("local_archives")) ? 0 : 1;
      if (score > leaderScore) {
        leader = TrackRecord::fromMap(r);
        leaderScore = score;
      }
    }
    if (leader) return leader;
  }
  QStringList candidates;
  // An absolute path is adopted only from within the app roots, and a relative one only under
  // documents. A file elsewhere can still be found by the earlier steps if it already has a row.
  if (filePath && isWithinAppRoots(roots(), *filePath)) candidates << *filePath;
  if (relPath)
    if (const auto joined = join(roots().documents, *relPath)) candidates << *joined;
  for (const QString& c : candidates)
    if (exists(c)) return adopt(c, s, entry, sub);

  // Covers a file that tracks knows under other subsongs only: if the entry wants subsong 3 and
  // there is a row for subsong 0, the same file is adopted with subsong 3. Archives are passed
  // over here.
  Rows siblings;
  if (songId)
    siblings += query(db_, "SELECT * FROM tracks WHERE online_id = ? AND subsong_idx != ? LIMIT 8",
                      {*songId, sub});
  if (filePath)
    siblings += query(db_, "SELECT * FROM tracks WHERE file_path = ? AND subsong_idx != ? LIMIT 8",
                      {*filePath, sub});
  for (const Row& r : siblings) {
    const QString p = text(r.value("file_path"));
    if (!isArchivePath(p) && exists(p)) return adopt(p, s, entry, sub);
  }
  return std::nullopt;
}
}  // namespace

std::optional<TrackRecord> resolvePlaylistEntry(sqlite3* db, const QVariantMap& s,
                                                const ResolveEnv& env) {
  // Nothing is read ahead for a single entry, so each step runs its own query. The playlist row is
  // not updated, but a track row may be written.
  return Resolver(db, env).resolve(s);
}

namespace {
// Returns one entry per row in the order given; a row whose track cannot be found still gets an
// entry, without a track.
QList<PlaylistEntry> resolveEntries(sqlite3* db, const Rows& rows, const ResolveEnv& env) {
  QList<PlaylistEntry> out;
  out.reserve(rows.size());
  Resolver resolver(db, env);
  QSet<QString> idSet;
  for (const Row& r : rows)
    if (const auto id = nonEmpty(r.value("track_id"))) idSet << *id;
  // Bound entries first, so that what the stale ones need can be read in one go.
  const QHash<QString, QString> paths = resolver.pathsOfIds(idSet.values());
  // An id counts as bound only if its row exists and its file is on disk; the others go through
  // resolution.
  QStringList bound;
  for (auto it = paths.cbegin(); it != paths.cend(); ++it)
    if (resolver.exists(it.value())) bound << it.key();
  const QHash<QString, TrackRecord> boundTracks = resolver.tracksOfIds(bound);
  Rows unresolved;
  // A row without a track id looks up the empty string, which is never among the bound ids, and so
  // counts as unresolved.
  for (const Row& r : rows)
    if (!boundTracks.contains(nonEmpty(r.value("track_id")).value_or(QString()))) unresolved << r;
  // Has to come before the loop: the first adoption there makes data read ahead unusable.
  if (!unresolved.isEmpty()) resolver.prefetchFor(unresolved);

  QList<Params> repairs;
  for (qsizetype i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    const auto trackId = nonEmpty(r.value("track_id"));
    std::optional<TrackRecord> track;
    if (trackId) {
      // After an earlier entry adopted a file the bound row is read again: it may have changed.
      if (!resolver.fresh()) {
        track = getTrackById(db, *trackId);
        if (track && !resolver.exists(track->filePath)) track.reset();
      } else if (const auto it = boundTracks.constFind(*trackId); it != boundTracks.cend()) {
        track = *it;
      }
    }
    if (!track) {
      track = resolver.resolve(r);
      // A row is rewritten only when resolution led to another track than the one it names.
      if (track && track->id != trackId.value_or(QString()))
        repairs << Params{track->id, track->filePath,
                          nullable(relPathOf(env.roots, track->filePath)), r.value("id")};
    }
    // Built from the row as it was read, so a repaired entry still shows its old stored path, with
    // the new one in its track.
    out << PlaylistEntry::fromRow(r, track);
  }
  // One commit for all re-bindings: a commit per entry costs a disk sync each.
  const auto write = [&] {
    Statement st(
        db, "UPDATE playlist_tracks SET track_id = ?, file_path = ?, rel_path = ? WHERE id = ?");
    for (const Params& p : repairs) {
      st.reset();
      st.bind(p);
      st.step();
    }
  };
  if (!repairs.isEmpty()) {
    // Autocommit is off when the caller already has a transaction open; the repairs then join it
    // and are committed or rolled back with it.
    if (sqlite3_get_autocommit(db) == 0)
      write();
    else
      transaction(db, write);
  }
  return out;
}
}  // namespace

QList<PlaylistEntry> getPlaylistEntryRefs(sqlite3* db, const QString& playlistId,
                                          const ResolveEnv& env) {
  // The playlist rows are read completely first, because resolving them may update
  // playlist_tracks.
  return resolveEntries(
      db,
      readRows(db, "SELECT * FROM playlist_tracks WHERE playlist_id = ? ORDER BY position ASC",
               {playlistId}),
      env);
}

PlaylistEntriesPage getPlaylistEntriesPage(sqlite3* db, const QString& playlistId,
                                           const ResolveEnv& env, int limit) {
  // Only the rows within the limit are resolved and repaired, while total counts the whole
  // playlist: with 500 rows and a limit of 50, entries holds 50 and total is 500.
  PlaylistEntriesPage page;
  page.entries = resolveEntries(db,
                                readRows(db,
                                         "SELECT * FROM playlist_tracks WHERE playlist_id = ? "
                                         "ORDER BY position ASC LIMIT ?",
                                         {playlistId, limit}),
                                env);
  page.total = queryValue(db, "SELECT COUNT(*) AS n FROM playlist_tracks WHERE playlist_id = ?",
                          {playlistId})
                   .toLongLong();
  return page;
}

namespace {
// An empty playlist gives 0, so its first entry gets position 1.
double maxPosition(sqlite3* db, const QString& playlistId) {
  return queryValue(
             db,
             "SELECT COALESCE(MAX(position), 0) AS m FROM playlist_tracks WHERE playlist_id = ?",
             {playlistId})
      .toDouble();
}
Params idParams(const QStringList& ids) { return Params(ids.cbegin(), ids.cend()); }
}  // namespace

// A bound track's id and path take precedence over the snapshot's path; the other fields come from
// the entry. updated_at and dirty_kind of the playlist are not touched here, unlike in
// addTracksToPlaylists.
void appendPlaylistEntries(sqlite3* db, const QString& playlistId,
                           const QList<PlaylistEntry>& entries) {
  if (entries.isEmpty()) return;
  transaction(db, [&] {
    double pos = maxPosition(db, playlistId);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (const PlaylistEntry& e : entries) {
      pos += 1.0;
      exec(db,
           "INSERT INTO playlist_tracks (playlist_id, track_id, position, added_at, song_id, "
           "file_path, rel_path, "
           "entry_path, subsong_idx, title, artist, album, album_id, format_ext, duration_s) "
           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
           {playlistId, e.track ? QVariant(e.track->id) : QVariant(), pos, now, nullable(e.songId),
            e.track ? QVariant(e.track->filePath) : nullable(e.filePath), nullable(e.relPath),
            e.entryPath, e.subsongIdx, nullable(e.title), nullable(e.artist), nullable(e.album),
            nullable(e.albumId), nullable(e.formatExt), nullable(e.durationS)});
    }
  });
}

void addTracksToPlaylists(sqlite3* db, const AppRoots& roots, const QStringList& playlistIds,
                          const QStringList& trackIds, bool skipExisting) {
  if (playlistIds.isEmpty() || trackIds.isEmpty()) return;
  transaction(db, [&] {
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (const QString& pl : playlistIds) {
      // Holds what the playlist contained before this call and is not extended in the loop, so an
      // id listed twice in trackIds is added twice. It stays empty unless skipExisting is set.
      QSet<QString> existing;
      if (skipExisting)
        for (const Row& r :
             query(db, "SELECT DISTINCT track_id FROM playlist_tracks WHERE playlist_id = ?", {pl}))
          existing.insert(text(r.value("track_id")));
      double pos = maxPosition(db, pl);
      for (const QString& tid : trackIds) {
        if (existing.contains(tid)) continue;
        pos += 1.0;
        // The snapshot is copied from the track row itself. An unknown id selects no row and
        // inserts nothing; the position it used up stays as a harmless gap in the order.
        exec(db,
             "INSERT INTO playlist_tracks (playlist_id, track_id, position, added_at, song_id, "
             "file_path, rel_path, "
             "entry_path, subsong_idx, title, artist, album, album_id, format_ext, duration_s) "
             "SELECT ?, t.id, ?, ?, t.online_id, t.file_path, ?, t.entry_path, t.subsong_idx, "
             "t.title, t.artist, "
             "t.meta_album, t.album_id, t.format_ext, t.duration_s FROM tracks t WHERE t.id = ?",
             {pl, pos, now, nullable(relPathOfTrack(db, roots, tid)), tid});
      }
      // NULL or 'append' becomes 'append', and 'full' stays 'full': adding at the end must not
      // downgrade a change that needs more than appending. This runs even if the tracks were
      // skipped as existing.
      exec(db,
           "UPDATE playlists SET updated_at = ?, dirty_kind = CASE WHEN COALESCE(dirty_kind, "
           "'append') = 'append' "
           "THEN 'append' ELSE 'full' END WHERE id = ?",
           {now, pl});
    }
  });
}

qint64 countTracksAlreadyInPlaylists(sqlite3* db, const QStringList& playlistIds,
                                     const QStringList& trackIds) {
  if (playlistIds.isEmpty() || trackIds.isEmpty()) return 0;
  // Counts pairs of playlist and track, so a track that occurs three times in one playlist counts
  // once, and one present in two playlists counts twice.
  return integer(queryValue(
      db,
      "SELECT COUNT(DISTINCT playlist_id || '|' || track_id) AS n FROM playlist_tracks WHERE "
      "playlist_id IN (" +
          placeholders(playlistIds.size()) + ") AND track_id IN (" + placeholders(trackIds.size()) +
          ")",
      idParams(playlistIds) + idParams(trackIds)));
}

void removePlaylistEntries(sqlite3* db, const QString& playlistId, const QList<qint64>& entryIds) {
  if (entryIds.isEmpty()) return;
  Params p{playlistId};
  for (qint64 id : entryIds) p << id;
  // The playlist id in the condition keeps entries of other playlists untouched, even if their ids
  // are passed.
  exec(db,
       "DELETE FROM playlist_tracks WHERE playlist_id = ? AND id IN (" +
           placeholders(entryIds.size()) + ")",
       p);
  exec(db, "UPDATE playlists SET updated_at = ?, dirty_kind = 'full' WHERE id = ?",
       {QDateTime::currentSecsSinceEpoch(), playlistId});
}

// Only the entries go; updated_at and dirty_kind of the playlist stay as they are.
void clearPlaylistEntries(sqlite3* db, const QString& playlistId) {
  exec(db, "DELETE FROM playlist_tracks WHERE playlist_id = ?", {playlistId});
}

void setPlaylistEntryOrder(sqlite3* db, const QString& playlistId, const QList<qint64>& entryIds) {
  transaction(db, [&] {
    Statement st(db, "UPDATE playlist_tracks SET position = ? WHERE playlist_id = ? AND id = ?");
    // Ids 7, 3, 9 get positions 1, 2, 3. An entry left out of the list keeps its old position and
    // may land between the others, so pass the complete order.
    for (qsizetype i = 0; i < entryIds.size(); ++i) {
      st.reset();
      st.bind({double(i + 1), playlistId, entryIds[i]});
      st.step();
    }
    exec(db, "UPDATE playlists SET updated_at = ?, dirty_kind = 'full' WHERE id = ?",
         {QDateTime::currentSecsSinceEpoch(), playlistId});
  });
}

void bindPlaylistEntry(sqlite3* db, const AppRoots& roots, qint64 entryId,
                       const TrackRecord& track) {
  // Writes the same three columns as the repairs in resolveEntries: the snapshot's titles and song
  // id stay, and the playlist is not marked as changed.
  exec(db, "UPDATE playlist_tracks SET track_id = ?, file_path = ?, rel_path = ? WHERE id = ?",
       {track.id, track.filePath, nullable(relPathOf(roots, track.filePath)), entryId});
}

}  // namespace localdb
