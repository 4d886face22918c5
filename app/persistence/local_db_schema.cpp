/*
 * Holds the SQLite schema in two forms: statements that build a new database in its present shape,
 * and a ladder of numbered steps that brings an older file there one version at a time.
 * createSchema runs the first, migrate the second, and ensureSupportIndexes adds lookup indexes
 * once the tables and columns exist. IF NOT EXISTS leaves an existing table as it is, so a changed
 * table constant also needs a step. The steps reach the database, the file check and the log
 * through a shared Ctx; SQL errors end the ladder except where a helper catches them.
 */
#include "persistence/local_db_schema.h"
#include "persistence/local_files.h"
#include "persistence/play_refs.h"
#include "persistence/play_totals.h"
#include "platform/app_log.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <sqlite3.h>

namespace localdb {

namespace {

// Keeps the two play figures on tracks in line with each inserted play. MAX stops a late-arriving
// old play from moving the date back: with last_played_at 500, a play at 300 raises the count and
// leaves 500. COALESCE is needed because SQLite's two-argument MAX yields NULL if either side is
// NULL. It fires on inserts only, so deleting plays does not lower play_count. A file that already
// has a trigger of this name keeps it until a step drops it, as step 18 does.
const char* const kTrigger =
    R"(CREATE TRIGGER IF NOT EXISTS trg_after_play_insert AFTER INSERT ON play_events
BEGIN
  UPDATE tracks SET play_count = play_count + 1,
    last_played_at = MAX(COALESCE(last_played_at, 0), NEW.played_at)
  WHERE id = NEW.track_id;
END)";

// One row stands for one subsong of one entry in a file, which the UNIQUE constraint enforces.
// entry_path is '' and not NULL for a plain file, because SQLite treats NULLs as distinct in a
// UNIQUE constraint and would let the same file in twice.
const char* const kTracksV77 = R"(CREATE TABLE IF NOT EXISTS tracks (
  id TEXT PRIMARY KEY,
  album_id TEXT,
  file_path TEXT NOT NULL,
  entry_path TEXT NOT NULL DEFAULT '',
  subsong_idx INTEGER NOT NULL DEFAULT 0,
  title TEXT,
  artist TEXT,
  meta_album TEXT,
  position INTEGER,
  duration_s REAL,
  format_ext TEXT,
  subsong_count INTEGER,
  source TEXT NOT NULL DEFAULT 'local',
  online_id TEXT,
  artwork_url TEXT,
  collection_slug TEXT,
  platform_name TEXT,
  year INTEGER,
  is_favorite INTEGER NOT NULL DEFAULT 0,
  in_library INTEGER NOT NULL DEFAULT 0,
  library_added_at INTEGER,
  play_count INTEGER NOT NULL DEFAULT 0,
  last_played_at INTEGER,
  ext_key TEXT,
  local_rel_path TEXT,
  local_origin TEXT,
  UNIQUE (file_path, entry_path, subsong_idx)
))";

// With foreign keys enforced, deleting a track also deletes its plays. AUTOINCREMENT never hands
// out the id of a deleted row again, so a stored play id cannot come to mean a later play.
// track_ref arrives in older files through step 80.
const char* const kPlayEventsV80 = R"(CREATE TABLE IF NOT EXISTS play_events (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  track_id TEXT NOT NULL REFERENCES tracks(id) ON DELETE CASCADE,
  played_at INTEGER NOT NULL DEFAULT 0,
  played_ms INTEGER,
  backend TEXT,
  pushed INTEGER NOT NULL DEFAULT 0,
  track_ref INTEGER
))";

// There is no id of its own: song, subsong, external key and second identify a play, so the same
// play received twice lands on one row. The two text keys default to '' because SQLite accepts
// NULL in such a primary key and counts each NULL as different, which would let duplicates
// through.
const char* const kAccountPlayEventsV77 = R"(CREATE TABLE IF NOT EXISTS account_play_events (
  kind TEXT NOT NULL,
  song_id TEXT NOT NULL DEFAULT '',
  subsong_idx INTEGER NOT NULL DEFAULT 0,
  ext_key TEXT NOT NULL DEFAULT '',
  played_at INTEGER NOT NULL,
  played_ms INTEGER,
  backend TEXT,
  PRIMARY KEY (song_id, subsong_idx, ext_key, played_at)
))";

// track_count records a number that step 56 compares with the tracks really present for the album;
// a row claiming more than there are is dropped there.
const char* const kAlbumMaterialised = R"(CREATE TABLE IF NOT EXISTS album_materialised (
  album_id TEXT PRIMARY KEY,
  track_count INTEGER NOT NULL,
  at INTEGER NOT NULL
))";

// Shares the key columns of account_play_events without played_at, so one row of names serves all
// plays of the same song, subsong and external key.
const char* const kAccountTrackMeta = R"(CREATE TABLE IF NOT EXISTS account_track_meta (
  song_id TEXT NOT NULL DEFAULT '',
  subsong_idx INTEGER NOT NULL DEFAULT 0,
  ext_key TEXT NOT NULL DEFAULT '',
  title TEXT,
  artist TEXT,
  album TEXT,
  album_id TEXT,
  artwork_url TEXT,
  collection TEXT,
  platform TEXT,
  format_ext TEXT,
  duration_s REAL,
  PRIMARY KEY (song_id, subsong_idx, ext_key)
))";

// An insert that leaves out id gets 32 lower-case hex digits made from 16 random bytes. folder_id
// carries no foreign key, so deleting a folder does not touch its playlists by itself.
const char* const kPlaylistsV77 = R"(CREATE TABLE IF NOT EXISTS playlists (
  id TEXT PRIMARY KEY DEFAULT (lower(hex(randomblob(16)))),
  name TEXT NOT NULL,
  description TEXT,
  folder_id TEXT,
  created_at INTEGER NOT NULL DEFAULT 0,
  updated_at INTEGER NOT NULL DEFAULT 0,
  server_id TEXT,
  synced_at INTEGER,
  server_version TEXT,
  pushed_at INTEGER,
  dirty_kind TEXT,
  pushed_count INTEGER,
  folder_changed_at INTEGER
))";

const char* const kPlaylistFolders = R"(CREATE TABLE IF NOT EXISTS playlist_folders (
  id TEXT PRIMARY KEY DEFAULT (lower(hex(randomblob(16)))),
  name TEXT NOT NULL,
  parent_id TEXT,
  created_at INTEGER NOT NULL DEFAULT 0
))";

// An entry outlives its track: deleting the track sets track_id to NULL, and the copied path,
// title and other columns still describe the entry. There is no UNIQUE on playlist and track, so a
// track may appear twice. Step 28 builds its table from this text after cutting out the words "IF
// NOT EXISTS ", so that phrase must keep its exact spelling.
const char* const kPlaylistTracksV77 = R"(CREATE TABLE IF NOT EXISTS playlist_tracks (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  playlist_id TEXT NOT NULL REFERENCES playlists(id) ON DELETE CASCADE,
  track_id TEXT REFERENCES tracks(id) ON DELETE SET NULL,
  position REAL NOT NULL,
  added_at INTEGER NOT NULL DEFAULT 0,
  song_id TEXT,
  file_path TEXT,
  rel_path TEXT,
  entry_path TEXT NOT NULL DEFAULT '',
  subsong_idx INTEGER NOT NULL DEFAULT 0,
  title TEXT,
  artist TEXT,
  album TEXT,
  album_id TEXT,
  format_ext TEXT,
  duration_s REAL
))";

// album_key is the identity, not meta_album: two albums of the same name can each have a row. Step
// 9 brought in that key for older files.
const char* const kRecentAlbumsV77 = R"(CREATE TABLE IF NOT EXISTS recent_albums (
  album_key TEXT PRIMARY KEY,
  meta_album TEXT NOT NULL,
  album_id TEXT,
  artist TEXT,
  file_path TEXT NOT NULL,
  artwork_url TEXT,
  last_played_at INTEGER NOT NULL,
  online_id TEXT
))";

// One row per subsong of a file, found by the file's md5. Older files get the stil_name,
// stil_author and stil_covers columns from steps 60 and 61.
const char* const kSidInfoV77 = R"(CREATE TABLE IF NOT EXISTS sid_info (
  md5 TEXT NOT NULL,
  subsong_idx INTEGER NOT NULL,
  length_ms INTEGER,
  stil_name TEXT,
  stil_author TEXT,
  stil_title TEXT,
  stil_artist TEXT,
  stil_comment TEXT,
  stil_covers TEXT,
  fetched_at INTEGER NOT NULL,
  PRIMARY KEY (md5, subsong_idx)
))";

const char* const kSapInfoV77 = R"(CREATE TABLE IF NOT EXISTS sap_info (
  md5 TEXT PRIMARY KEY,
  stil_name TEXT,
  stil_author TEXT,
  stil_title TEXT,
  stil_artist TEXT,
  stil_comment TEXT,
  stil_covers TEXT,
  fetched_at INTEGER NOT NULL
))";

// Step 10 runs this same text, so a file that passes through it gets today's columns at once. A
// column added here would need a new step for files already past step 10.
const char* const kUadeCache = R"(CREATE TABLE IF NOT EXISTS uade_cache (
  md5 TEXT NOT NULL,
  subsong_idx INTEGER NOT NULL,
  min_subsong INTEGER,
  subsong_count INTEGER,
  format TEXT,
  channels INTEGER,
  authors TEXT,
  album TEXT,
  year INTEGER,
  length_ms INTEGER,
  songend TEXT,
  fetched_at INTEGER NOT NULL,
  PRIMARY KEY (md5, subsong_idx)
))";

// UNIQUE (type, ref_id) is what the repairs below have to respect: a step that rewrites ref_id
// first checks whether the new value is taken, and deletes the row if so. saved and is_favorite
// are separate, so an item can be present as a favourite without counting as saved.
const char* const kLibraryItemsV77 = R"(CREATE TABLE IF NOT EXISTS library_items (
  id TEXT PRIMARY KEY DEFAULT (lower(hex(randomblob(16)))),
  type TEXT NOT NULL,
  ref_id TEXT NOT NULL,
  name TEXT NOT NULL,
  artist TEXT,
  album TEXT,
  artwork_url TEXT,
  format_ext TEXT,
  collection_slug TEXT,
  platform_name TEXT,
  filename TEXT,
  download_url TEXT,
  album_id TEXT,
  is_favorite INTEGER NOT NULL DEFAULT 0,
  favorited_at INTEGER,
  added_at INTEGER NOT NULL DEFAULT 0,
  folder_id TEXT,
  folder_changed_at INTEGER,
  fav_changed_at INTEGER,
  saved INTEGER NOT NULL DEFAULT 1,
  ext_key TEXT,
  UNIQUE (type, ref_id)
))";

// The table itself allows several rows for one item; idx_outbox_item, made right after it in both
// routes, holds it to one. ext_key may be NULL, which that index has to allow for.
const char* const kSyncOutbox = R"(CREATE TABLE IF NOT EXISTS sync_outbox (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  kind TEXT NOT NULL,
  item_type TEXT NOT NULL,
  item_id TEXT NOT NULL,
  subsong_idx INTEGER NOT NULL DEFAULT 0,
  ext_key TEXT,
  ext_ref TEXT,
  value INTEGER NOT NULL,
  favourite INTEGER,
  changed_at INTEGER NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0
))";

const char* const kDownloadSources = R"(CREATE TABLE IF NOT EXISTS download_sources (
  online_id TEXT PRIMARY KEY,
  source_url TEXT NOT NULL,
  updated_at INTEGER
))";

// Step 44 first made this table without play_event_id and backend; steps 45 and 46 add them where
// they are missing.
const char* const kExtPlayOutboxV77 = R"(CREATE TABLE IF NOT EXISTS ext_play_outbox (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  ext_key TEXT NOT NULL,
  ext_ref TEXT,
  duration_ms INTEGER NOT NULL,
  played_at INTEGER NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0,
  play_event_id INTEGER,
  backend TEXT
))";

// Catalogue plays the service did not take when they were made (offline, an error): kept
// until it has them.
const char* const kSongPlayOutbox = R"(CREATE TABLE IF NOT EXISTS song_play_outbox (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  song_id TEXT NOT NULL,
  duration_ms INTEGER NOT NULL,
  played_at INTEGER NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0,
  play_event_id INTEGER,
  backend TEXT
))";

const char* const kPmPlaylists = R"(CREATE TABLE IF NOT EXISTS pm_playlists (
  id TEXT PRIMARY KEY DEFAULT (lower(hex(randomblob(16)))),
  name TEXT NOT NULL,
  server_id TEXT,
  created_at INTEGER NOT NULL DEFAULT 0,
  updated_at INTEGER NOT NULL DEFAULT 0
))";

// Items go with their playlist when it is deleted and foreign keys are enforced. path is required
// while preset_id may be missing, so an item can exist for a file whose id is not known.
const char* const kPmPlaylistItems = R"(CREATE TABLE IF NOT EXISTS pm_playlist_items (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  playlist_id TEXT NOT NULL REFERENCES pm_playlists(id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  path TEXT NOT NULL,
  preset_id TEXT,
  name TEXT
))";

// path is the key, so a file has one preset id, but nothing stops two files from sharing an id.
const char* const kPmPresetIds = R"(CREATE TABLE IF NOT EXISTS pm_preset_ids (
  path TEXT PRIMARY KEY,
  preset_id TEXT NOT NULL
))";

// Indexes, shared by creation and the upgrade steps so both produce the same schema.
const char* const kIdxTracksLastPlayed =
    "CREATE INDEX IF NOT EXISTS idx_tracks_last_played ON tracks(last_played_at DESC)";
// A partial index: it holds only the rows with is_favorite = 1. SQLite uses it only for a query
// whose WHERE clause implies that condition, so the term has to appear in the query.
const char* const kIdxTracksFavorites =
    "CREATE INDEX IF NOT EXISTS idx_tracks_favorites ON tracks(is_favorite) WHERE is_favorite = 1";
const char* const kIdxTracksLibrary =
    "CREATE INDEX IF NOT EXISTS idx_tracks_library ON tracks(library_added_at DESC) WHERE "
    "in_library = 1";
const char* const kIdxTracksOnlineId =
    "CREATE INDEX IF NOT EXISTS idx_tracks_online_id ON tracks(online_id) WHERE online_id IS NOT "
    "NULL";
// Finds a given subsong of an online id, or all subsongs of it, in one lookup. It needs online_id
// first, as an index serves conditions on its leading columns.
const char* const kIdxTracksOnlineSub =
    "CREATE INDEX IF NOT EXISTS idx_tracks_online_sub ON tracks(online_id, subsong_idx)";
const char* const kIdxTracksExtKey =
    "CREATE INDEX IF NOT EXISTS idx_tracks_ext_key ON tracks(ext_key)";
const char* const kIdxTracksAlbum =
    "CREATE INDEX IF NOT EXISTS idx_tracks_album ON tracks(album_id) WHERE album_id IS NOT NULL";
const char* const kIdxTracksMetaAlbum =
    "CREATE INDEX IF NOT EXISTS idx_tracks_meta_album ON tracks(meta_album)";
const char* const kIdxPlayEventsTrack =
    "CREATE INDEX IF NOT EXISTS idx_play_events_track ON play_events(track_id)";
const char* const kIdxPlayEventsRecency =
    "CREATE INDEX IF NOT EXISTS idx_play_events_recency ON play_events(played_at DESC)";
const char* const kIdxAccountPlaysRecency =
    "CREATE INDEX IF NOT EXISTS idx_account_plays_recency ON account_play_events(played_at DESC)";
// Walks one playlist's entries in position order, so reading a playlist needs no separate sort.
const char* const kIdxPlaylistOrder =
    "CREATE INDEX IF NOT EXISTS idx_playlist_order ON playlist_tracks(playlist_id, position)";
const char* const kIdxSidInfoMd5 = "CREATE INDEX IF NOT EXISTS idx_sid_info_md5 ON sid_info(md5)";
// Allows one pending row per item and kind. COALESCE is needed because a unique index counts NULLs
// as different: two rows with a NULL ext_key for the same item would otherwise both get in. SQLite
// takes expressions in an index but not in a table's UNIQUE clause, hence the separate statement.
const char* const kIdxOutboxItem =
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_outbox_item ON sync_outbox(kind, item_type, item_id, "
    "subsong_idx, COALESCE(ext_key, ''))";
const char* const kIdxLibraryItemsType =
    "CREATE INDEX IF NOT EXISTS idx_library_items_type ON library_items(type)";
const char* const kIdxPmItemsOrder =
    "CREATE INDEX IF NOT EXISTS idx_pm_playlist_items_order ON pm_playlist_items(playlist_id, "
    "position)";

// C: the collection folder that follows "/online/" in file_path.
const char* const kCollectionExpr =
    "substr(file_path, instr(file_path, '/online/') + 8, "
    "instr(substr(file_path, instr(file_path, '/online/') + 8), '/') - 1)";

// What a step works with. env is held by reference, so the MigrationEnv must outlive the Ctx;
// migrate and runMigrationStep both keep theirs in a local variable for that long.
struct Ctx {
  sqlite3* db;
  const MigrationEnv& env;
  void run(const QString& sql, const Params& p = {}) const { exec(db, sql, p); }
  Rows rows(const QString& sql, const Params& p = {}) const { return query(db, sql, p); }
  // Table, column and declaration are joined into the text because SQL parameters can stand for
  // values but not for names. SQLite rejects a column that already exists, so this throws if the
  // step has been applied before.
  void addColumn(const QString& table, const QString& col, const QString& decl) const {
    run("ALTER TABLE " + table + " ADD COLUMN " + col + " " + decl);
  }
  // For columns that some files already have, because an earlier step or a newer table constant
  // supplied them.
  void addIfMissing(const QString& table, const QString& col, const QString& decl) const {
    if (!hasColumn(db, table, col)) addColumn(table, col, decl);
  }
  // Swallows any DbError, not only the one for an existing column, so a missing table also passes
  // without a sound.
  void addIgnoringFailure(const QString& table, const QString& col, const QString& decl) const {
    try {
      addColumn(table, col, decl);
    } catch (const DbError&) {
    }
  }
  // A file check that throws counts as "not there", so one unreadable path does not stop a step.
  bool exists(const QString& path) const {
    try {
      return env.fileExists(path);
    } catch (...) {
      return false;
    }
  }
  void log(const QString& line) const { env.log(line); }
  QString importsDir() const { return env.appSupportDir + "/local"; }
};

// One statement with one bound parameter per id. The callers return early or skip the call when
// the list is empty.
void deleteTracksByIds(const Ctx& c, const QStringList& ids) {
  Params p;
  for (const QString& id : ids) p << id;
  c.run("DELETE FROM tracks WHERE id IN (" + placeholders(ids.size()) + ")", p);
}

// Lower-cased file names (or name -> path) of every file under the imports folder.
QHash<QString, QString> importFiles(const Ctx& c, bool dropDuplicates) {
  QHash<QString, QString> byName;
  QSet<QString> dup;
  const QString root = c.importsDir();
  // With no imports folder the result is empty, so step 64 finds no ghosts and step 65 finds no
  // replacements.
  if (!QFileInfo(root).isDir()) return byName;
  // Goes through all subfolders and takes hidden files, but does not list symbolic links.
  QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QString name = it.fileName().toLower();
    // Names are compared in lower case, so A.mod in one folder and a.mod in another are the same
    // name. Without dropDuplicates the file visited last wins.
    if (byName.contains(name)) dup.insert(name);
    byName.insert(name, path);
  }
  // A name found twice says nothing about which file is meant, so both go. Step 65 relies on this
  // to avoid pointing a library item at the wrong file; step 64 needs only the names and keeps
  // them.
  if (dropDuplicates)
    for (const QString& n : dup) byName.remove(n);
  return byName;
}

// ---- procedures of the steps that loop ----

void step15(const Ctx& c) {
  const Rows rows = c.rows(
      "SELECT album_key, meta_album, album_id, file_path, last_played_at FROM recent_albums");
  QHash<QString, Rows> groups;
  QStringList order;
  for (const Row& r : rows) {
    // The zero character keeps the two parts apart: without it, "/a" with album "bc" and "/ab"
    // with album "c" would give the same key. order remembers the first appearance of each key, as
    // QHash has no stable order.
    const QString key = folderOf(text(r["file_path"])) + QChar(0) + text(r["meta_album"]);
    if (!groups.contains(key)) order << key;
    groups[key].append(r);
  }
  for (const QString& key : order) {
    Rows g = groups[key];
    if (g.size() < 2) continue;
    // Puts the row to keep first: one with an album_id beats one without, then the later play
    // wins. For A (no id, played 900), B (id, 100) and C (id, 500) the order is C, B, A, so C
    // stays and the loop below deletes B and A.
    std::stable_sort(g.begin(), g.end(), [](const Row& a, const Row& b) {
      const bool ha = optText(a["album_id"]).has_value();
      const bool hb = optText(b["album_id"]).has_value();
      if (ha != hb) return ha;
      return integer(a["last_played_at"]) > integer(b["last_played_at"]);
    });
    for (int i = 1; i < g.size(); ++i)
      c.run("DELETE FROM recent_albums WHERE album_key = ?", {g[i]["album_key"]});
  }
}

// Rows of the earlier import folder: path contains /Documents/local/ and the rest holds no "/" nor
// ".".
bool isOldImportName(const QString& path) {
  const qsizetype i = path.indexOf("/Documents/local/");
  if (i < 0) return false;
  // 17 is the length of "/Documents/local/". "/x/Documents/local/abc" leaves "abc" and passes;
  // "abc.mod" fails on the dot and "sub/abc" on the slash.
  const QString rest = path.mid(i + 17);
  return !rest.contains('/') && !rest.contains('.');
}

// A library item may name a track by its bare path or with "?subsong=N" added, so both spellings
// are removed. Items of other subsongs of the file stay.
void deleteTrackItemsOfPath(const Ctx& c, const QString& path, qint64 sub) {
  c.run("DELETE FROM library_items WHERE type = 'track' AND (ref_id = ? OR ref_id = ?)",
        {path, path + "?subsong=" + QString::number(sub)});
}

// Removes old-style import rows that have a twin elsewhere: the same subsong with the same title,
// or with a file named after the title. The title goes into a LIKE pattern, so its backslashes are
// escaped first and then % and _; the other order would double the backslashes just added. "50%_a"
// becomes "50\%\_a" and matches only itself. A row without a title matches nothing and stays.
void step39(const Ctx& c) {
  const Rows rows = c.rows(
      "SELECT t.id, t.file_path, t.subsong_idx FROM tracks t "
      "WHERE instr(t.file_path, '/Documents/local/') > 0 AND (t.online_id IS NULL OR t.online_id = "
      "'') "
      "AND EXISTS (SELECT 1 FROM tracks o WHERE o.id <> t.id AND o.subsong_idx = t.subsong_idx "
      "AND instr(o.file_path, '/Documents/local/') = 0 "
      "AND (o.title = t.title OR o.file_path LIKE '%/' || "
      "replace(replace(replace(t.title, '\\', '\\\\'), '%', '\\%'), '_', '\\_') || '.%' ESCAPE "
      "'\\'))");
  QStringList ids;
  for (const Row& r : rows) {
    const QString path = text(r["file_path"]);
    // The SQL can only ask whether the folder occurs in the path; the exact shape of the name is
    // checked here.
    if (!isOldImportName(path)) continue;
    deleteTrackItemsOfPath(c, path, integer(r["subsong_idx"]));
    ids << text(r["id"]);
  }
  if (!ids.isEmpty()) deleteTracksByIds(c, ids);
}

// Takes the old-style rows that step 39 left because they had no twin, and removes those whose
// file is gone. A row with a file still on disk is kept.
void step40(const Ctx& c) {
  const Rows rows = c.rows(
      "SELECT id, file_path, subsong_idx FROM tracks WHERE instr(file_path, '/Documents/local/') > "
      "0 "
      "AND (online_id IS NULL OR online_id = '')");
  for (const Row& r : rows) {
    const QString path = text(r["file_path"]);
    if (!isOldImportName(path) || c.exists(path)) continue;
    deleteTrackItemsOfPath(c, path, integer(r["subsong_idx"]));
    c.run("DELETE FROM tracks WHERE id = ?", {r["id"]});
  }
}

// Makes an album item refer to its album_id. If another item already holds that reference, the row
// is deleted instead, because (type, ref_id) is unique. Items without an album_id, or already in
// order, are passed over.
void step41(const Ctx& c) {
  const Rows rows = c.rows("SELECT id, ref_id, album_id FROM library_items WHERE type = 'album'");
  QSet<QString> refs;
  for (const Row& r : rows) refs.insert(text(r["ref_id"]));
  for (const Row& r : rows) {
    const QString albumId = text(r["album_id"]);
    if (albumId.isEmpty() || albumId == text(r["ref_id"])) continue;
    if (refs.contains(albumId)) {
      c.run("DELETE FROM library_items WHERE id = ?", {r["id"]});
    } else {
      c.run("UPDATE library_items SET ref_id = ? WHERE id = ?", {albumId, r["id"]});
      // Records the reference just given out. Two items x and y that share album_id 7 then end as
      // one: x becomes 7, and y finds 7 taken and is deleted.
      refs.insert(albumId);
    }
  }
}

// Looks at rows such as online id "abc" with subsong 3 where another row has the id "abc#3",
// meaning the subsong has a file of its own. The first row may still be a real subsong of a larger
// file, so it is not deleted on this evidence alone.
void step49(const Ctx& c) {
  const Rows rows = c.rows(
      "SELECT t.id, t.file_path, t.subsong_idx, t.subsong_count FROM tracks t "
      "WHERE t.online_id IS NOT NULL AND t.online_id <> '' AND instr(t.online_id, '#') = 0 AND "
      "t.subsong_idx > 0 "
      "AND EXISTS (SELECT 1 FROM tracks o WHERE o.online_id = t.online_id || '#' || "
      "t.subsong_idx)");
  QStringList ids;
  for (const Row& r : rows) {
    // An unknown count is taken as 1. Indexes start at 0, so subsong 3 needs a count of at least
    // 4: with a count of 3 the row goes, with 4 it stays as long as its file exists.
    const qint64 count = optInt(r["subsong_count"]).value_or(1);
    if (count <= integer(r["subsong_idx"]) || !c.exists(text(r["file_path"]))) ids << text(r["id"]);
  }
  if (ids.isEmpty()) return;
  deleteTracksByIds(c, ids);
  c.log(QStringLiteral("LocalDb mig49: %1 phantom track row(s) removed").arg(ids.size()));
}

// Handles tracks that share online id and subsong. Steps 53 and 54 both run it; on a second pass
// it finds only groups it chose to leave.
void step53(const Ctx& c) {
  const Rows rows = c.rows(
      "SELECT id, file_path, online_id, subsong_idx FROM tracks t WHERE online_id IS NOT NULL AND "
      "(SELECT COUNT(*) FROM tracks o WHERE o.online_id = t.online_id AND o.subsong_idx = "
      "t.subsong_idx) > 1");
  QHash<QString, Rows> groups;
  QStringList order;
  for (const Row& r : rows) {
    const QString key = text(r["online_id"]) + "#" + QString::number(integer(r["subsong_idx"]));
    if (!groups.contains(key)) order << key;
    groups[key].append(r);
  }
  QStringList ids;
  for (const QString& key : order) {
    QList<bool> present;
    bool any = false;
    for (const Row& r : groups[key]) {
      // present runs parallel to the group's rows, index by index, so each file is checked once
      // and the deletion below can look the answer up.
      present << c.exists(text(r["file_path"]));
      any = any || present.back();
    }
    // When no file of the group is there, nothing tells which row to keep, so all stay. With one
    // of three present, the other two go; with two present, both of those stay.
    if (!any) continue;
    for (int i = 0; i < groups[key].size(); ++i)
      if (!present[i]) ids << text(groups[key][i]["id"]);
  }
  if (ids.isEmpty()) return;
  deleteTracksByIds(c, ids);
  c.log(QStringLiteral("LocalDb dedupe: %1 ligne(s) en double (fichier absent) supprimée(s)")
            .arg(ids.size()));
}

// Pairs a row whose id has no "#" with the real per-file row: same title, another path, and an id
// that starts with the first id and "#". The COUNT of exactly 1 leaves ambiguous titles alone and
// gives each bad row one partner. The prefix is compared with substr and not LIKE, so "_" or "%"
// in an id is no wildcard: for "abc" the first 4 characters must be "abc#".
void step57(const Ctx& c) {
  const Rows pairs = c.rows(
      "SELECT t.id AS bad, s.id AS good, s.online_id AS s_online, s.subsong_idx AS s_sub, "
      "s.file_path AS s_path "
      "FROM tracks t JOIN tracks s ON substr(s.online_id, 1, length(t.online_id) + 1) = "
      "t.online_id || '#' "
      "AND s.title = t.title "
      "AND s.file_path <> t.file_path "
      "WHERE t.online_id IS NOT NULL AND t.online_id <> '' AND instr(t.online_id, '#') = 0 "
      "AND t.subsong_idx = 0 AND t.title IS NOT NULL "
      "AND (SELECT COUNT(*) FROM tracks s2 WHERE substr(s2.online_id, 1, length(t.online_id) + 1) "
      "= t.online_id || '#' "
      "AND s2.title = t.title "
      "AND s2.file_path <> t.file_path) = 1");
  // Playlist entries move to the good row before the bad one is deleted, so none is left with a
  // dead track_id. Their copied song id, subsong and path change with it, and rel_path is cleared
  // because it described the old file.
  for (const Row& p : pairs) {
    c.run(
        "UPDATE playlist_tracks SET track_id = ?, song_id = ?, subsong_idx = ?, file_path = ?, "
        "rel_path = NULL "
        " WHERE track_id = ?",
        {p["good"], p["s_online"], p["s_sub"], p["s_path"], p["bad"]});
    c.run("DELETE FROM tracks WHERE id = ?", {p["bad"]});
  }
  if (!pairs.isEmpty())
    c.log(QStringLiteral("LocalDb mig57: %1 ligne(s) fabriquée(s) par un pick générique "
                         "remplacée(s) par le vrai fichier")
              .arg(pairs.size()));
}

// True for the root itself and for what lies below it. The check on the next character keeps
// "/data/apple" out of "/data/app". root must come without a trailing slash, or paths below it
// would fail that check.
bool under(const QString& path, const QString& root) {
  if (root.isEmpty() || !path.startsWith(root)) return false;
  return path.size() == root.size() || path.at(root.size()) == u'/';
}

// Purges rows for imports recorded under another root. A path counts as a ghost if it lies outside
// the support folder, its file is missing, and a file of the same name exists under the imports
// folder. The last condition keeps rows whose file is simply lost.
void step64(const Ctx& c) {
  QSet<QString> names;
  const QHash<QString, QString> files = importFiles(c, false);
  for (auto it = files.begin(); it != files.end(); ++it) names.insert(it.key());
  const Rows rows =
      c.rows("SELECT id, file_path FROM tracks WHERE instr(file_path, '/local/') > 0");
  QStringList ghosts;
  for (const Row& r : rows) {
    const QString path = text(r["file_path"]);
    if (path.isEmpty() || under(path, c.env.appSupportDir) || c.exists(path)) continue;
    if (!names.contains(QFileInfo(path).fileName().toLower())) continue;
    // A file with several subsongs has several rows with one path; the list keeps the path once,
    // as the deletes below work on the whole path.
    if (!ghosts.contains(path)) ghosts << path;
  }
  for (const QString& path : ghosts) {
    // Measured by SQLite, in the characters substr counts.
    c.run("DELETE FROM library_items WHERE substr(ref_id, 1, length(?1)) = ?1",
          {path + "?subsong="});
    // The statement above removed the references with a subsong, this one removes the bare path.
    c.run("DELETE FROM library_items WHERE ref_id = ?", {path});
    c.run("DELETE FROM tracks WHERE file_path = ?", {path});
  }
  if (!ghosts.isEmpty())
    c.log(QStringLiteral(
              "[LocalDb] mig 64: %1 imports fantômes purgés (racine Documents au lieu de Support)")
              .arg(ghosts.size()));
}

// Repairs library items that point straight into the imports folder when the file now lies in a
// subfolder. "S/local/x.mod?subsong=2" becomes "S/local/ab/x.mod?subsong=2" if ab/x.mod is the
// only file of that name, where S is the support folder.
void step65(const Ctx& c) {
  const QHash<QString, QString> index = importFiles(c, true);
  const QString prefix = c.importsDir() + "/";
  int repairs = 0, duplicates = 0;
  for (const Row& r : c.rows("SELECT id, ref_id FROM library_items WHERE type = 'track'")) {
    const QString ref = text(r["ref_id"]);
    const qsizetype q = ref.indexOf("?subsong=");
    const QString path = q < 0 ? ref : ref.left(q);
    // Only direct children of the imports folder are considered; a further slash after the prefix
    // means the item already names a subfolder.
    if (!ref.startsWith(prefix) || path.mid(prefix.size()).contains('/')) continue;
    if (c.exists(path)) continue;
    // value returns an empty string for a name that is unknown or was dropped as ambiguous, and in
    // both cases the item stays as it is.
    const QString found = index.value(QFileInfo(path).fileName().toLower());
    if (found.isEmpty()) continue;
    QString newRef = ref;
    // path is the start of ref, so only that part is replaced and a "?subsong=" suffix survives.
    newRef.replace(ref.indexOf(path), path.size(), found);
    if (queryValue(c.db, "SELECT 1 FROM library_items WHERE type = 'track' AND ref_id = ?",
                   {newRef})
            .isValid()) {
      c.run("DELETE FROM library_items WHERE id = ?", {r["id"]});
      ++duplicates;
    } else {
      c.run("UPDATE library_items SET ref_id = ? WHERE id = ?", {newRef, r["id"]});
      ++repairs;
    }
    // Removes the track rows of the old path in both cases. Further items for other subsongs of
    // this path are still repaired, since the loop reads library items and the disk, not tracks.
    c.run("DELETE FROM tracks WHERE file_path = ?", {path});
  }
  if (repairs + duplicates > 0)
    c.log(
        QStringLiteral("[LocalDb] mig 65: %1 entrées de bibliothèque réparées, %2 doublons retirés")
            .arg(repairs)
            .arg(duplicates));
}

// Container-relative references mean nothing on this platform: a "{sandbox}" prefix, if
// any reached this file, becomes the application-support folder; real paths stay as they are.
void step66(const Ctx& c) {
  int conversions = 0, duplicates = 0;
  QSet<QString> produced;
  for (const Row& r : c.rows("SELECT id, ref_id, type FROM library_items")) {
    const QString ref = text(r["ref_id"]);
    if (!ref.startsWith("{sandbox}")) continue;
    // 9 is the length of "{sandbox}". The support folder is joined on without a slash, so
    // "{sandbox}/local/a.mod" gives that folder followed by "/local/a.mod".
    const QString newRef = c.env.appSupportDir + ref.mid(9);
    // The type belongs in the key because uniqueness is per type: an album and a track may share a
    // ref_id.
    const QString key = text(r["type"]) + "|" + newRef;
    const bool taken = produced.contains(key) ||
                       queryValue(c.db, "SELECT 1 FROM library_items WHERE type = ? AND ref_id = ?",
                                  {r["type"], newRef})
                           .isValid();
    // Another item already has the target reference, and an UPDATE would break the unique
    // constraint, so this row is the one to go.
    if (taken) {
      c.run("DELETE FROM library_items WHERE id = ?", {r["id"]});
      ++duplicates;
    } else {
      c.run("UPDATE library_items SET ref_id = ? WHERE id = ?", {newRef, r["id"]});
      produced.insert(key);
      ++conversions;
    }
  }
  if (conversions + duplicates > 0)
    c.log(QStringLiteral("[LocalDb] mig 66: %1 ref_id portables, %2 doublons de conteneur retirés")
              .arg(conversions)
              .arg(duplicates));
}

// Drops a bracketed group that is followed directly by the same group. "Song (USA) (USA) (USA)"
// loses one copy per pass and ends as "Song (USA)", while "Song (A) (B) (A)" stays, as its equal
// groups are not neighbours. The loop ends because each pass shortens the text.
QString removeDoubledGroups(QString value) {
  static const QRegularExpression re(QStringLiteral(R"( (\([^()]*\))(?= \1(?:$| )))"));
  for (;;) {
    const QRegularExpressionMatch m = re.match(value);
    if (!m.hasMatch()) return value;
    value.remove(m.capturedStart(), m.capturedLength());
  }
}

void step71(const Ctx& c) {
  const QList<QPair<QString, QString>> targets = {{"tracks", "title"}, {"library_items", "name"}};
  // The names come from the fixed list above, which is why they can be joined into the SQL. GLOB
  // only narrows the rows to texts ending in two groups; whether the groups are equal is decided
  // in code. Unchanged texts are not written back.
  for (const auto& [table, column] : targets) {
    for (const Row& r : c.rows("SELECT rowid AS rid, " + column + " AS v FROM " + table +
                               " WHERE " + column + " GLOB '* (*) (*)'")) {
      const auto v = optText(r["v"]);
      if (!v) continue;
      const QString fixed = removeDoubledGroups(*v);
      if (fixed != *v)
        c.run("UPDATE " + table + " SET " + column + " = ? WHERE rowid = ?", {fixed, r["rid"]});
    }
  }
  // Undoes a counter added to an item's name, but only when the rest equals the file name without
  // its extension. "Tune (2)" for Tune.mod becomes "Tune"; "Tune (1992)" for "Tune (1992).mod"
  // stays, since "Tune" is not that file's stem.
  static const QRegularExpression numbered(QStringLiteral(R"(^(.*) \(\d+\)$)"));
  for (const Row& r : c.rows(
           "SELECT rowid AS rid, name, filename FROM library_items WHERE type = 'track' "
           "AND instr(ref_id, '?subsong=') = 0 AND name GLOB '* (*)' AND filename IS NOT NULL")) {
    const QRegularExpressionMatch m = numbered.match(text(r["name"]));
    if (!m.hasMatch()) continue;
    const QString file = text(r["filename"]);
    // Cuts at the last dot, so "a.b.mod" gives "a.b". A name without a dot is its own stem.
    const qsizetype dot = file.lastIndexOf('.');
    const QString stem = dot < 0 ? file : file.left(dot);
    if (m.captured(1) == stem)
      c.run("UPDATE library_items SET name = ? WHERE rowid = ?", {stem, r["rid"]});
  }
}

// Takes back, for tracks with a local_origin, the "?subsong=0" suffix that step 17 put on. The
// suffix is 10 characters long, hence the 10 in the SQL and below. Favourites are left with their
// suffix.
void step72(const Ctx& c) {
  const Rows rows = c.rows(
      "SELECT li.id, li.ref_id FROM library_items li WHERE li.type = 'track' "
      "AND substr(li.ref_id, -10) = '?subsong=0' AND (li.is_favorite IS NULL OR li.is_favorite = "
      "0) "
      "AND EXISTS (SELECT 1 FROM tracks t WHERE t.file_path = substr(li.ref_id, 1, "
      "length(li.ref_id) - 10) "
      "AND t.local_origin IS NOT NULL)");
  for (const Row& r : rows) {
    const QString ref = text(r["ref_id"]);
    const QString bare = ref.left(ref.size() - 10);
    // If the bare reference exists already, the suffixed row is a duplicate and is deleted;
    // otherwise it takes over the bare form.
    if (queryValue(c.db, "SELECT 1 FROM library_items WHERE type = 'track' AND ref_id = ?", {bare})
            .isValid())
      c.run("DELETE FROM library_items WHERE id = ?", {r["id"]});
    else
      c.run("UPDATE library_items SET ref_id = ? WHERE id = ?", {bare, r["id"]});
  }
}

// Runs a step inside a savepoint so that a failure undoes that step alone and keeps the work of
// earlier ones.
void guarded(const Ctx& c, int step, void (*f)(const Ctx&)) {
  // These repairs are best effort: a failure is logged and the ladder goes on.
  try {
    c.run("SAVEPOINT mig_guard");
    f(c);
    c.run("RELEASE mig_guard");
  } catch (const std::exception& e) {
    try {
      // ROLLBACK TO undoes the changes but leaves the savepoint open, so it still has to be
      // released. Both are tried inside their own block because the failure may have come before
      // the savepoint existed.
      c.run("ROLLBACK TO mig_guard");
      c.run("RELEASE mig_guard");
    } catch (...) {
    }
    c.log(QStringLiteral("[LocalDb] mig %1 failed: %2").arg(step).arg(QString::fromUtf8(e.what())));
  }
}

// Case n takes a file from version n - 1 to n. Tables that later steps reshape are often spelled
// out in their old form here, while a shared constant brings today's columns at once; later steps
// then add those columns only if missing. An exception leaves the step and ends the ladder.
void step(const Ctx& c, int n) {
  const QString C = kCollectionExpr;
  switch (n) {
    case 2:
      c.addColumn("tracks", "artwork_url", "TEXT");
      break;
    // The first form of the table; steps 60 and 61 add the columns it lacks against the present
    // constant.
    case 3:
      c.run(
          "CREATE TABLE IF NOT EXISTS sid_info (md5 TEXT NOT NULL, subsong_idx INTEGER NOT NULL, "
          "length_ms INTEGER, "
          "stil_title TEXT, stil_artist TEXT, stil_comment TEXT, fetched_at INTEGER NOT NULL, "
          "PRIMARY KEY (md5, subsong_idx))");
      break;
    case 4:
      c.run(
          "CREATE TABLE IF NOT EXISTS recent_albums (meta_album TEXT PRIMARY KEY, artist TEXT, "
          "file_path TEXT NOT NULL, artwork_url TEXT, last_played_at INTEGER NOT NULL)");
      break;
    case 5:
      c.run(
          "CREATE TABLE IF NOT EXISTS library_items (id TEXT PRIMARY KEY DEFAULT "
          "(lower(hex(randomblob(16)))), "
          "type TEXT NOT NULL, ref_id TEXT NOT NULL, name TEXT NOT NULL, artist TEXT, album TEXT, "
          "artwork_url TEXT, format_ext TEXT, added_at INTEGER NOT NULL DEFAULT 0, UNIQUE (type, "
          "ref_id))");
      c.run(kIdxLibraryItemsType);
      break;
    case 6:
      c.addColumn("library_items", "collection_slug", "TEXT");
      c.addColumn("library_items", "platform_name", "TEXT");
      break;
    case 7:
      c.addColumn("library_items", "filename", "TEXT");
      c.addColumn("library_items", "download_url", "TEXT");
      break;
    case 8:
      c.addColumn("library_items", "is_favorite", "INTEGER NOT NULL DEFAULT 0");
      c.addColumn("library_items", "favorited_at", "INTEGER");
      break;
    // SQLite cannot change a primary key in place, so the table is renamed, made again, filled and
    // dropped. The old key, meta_album, serves as album_key for the copied rows.
    case 9:
      c.run("ALTER TABLE recent_albums RENAME TO recent_albums_old");
      c.run(
          "CREATE TABLE recent_albums (album_key TEXT PRIMARY KEY, meta_album TEXT NOT NULL, "
          "album_id TEXT, "
          "artist TEXT, file_path TEXT NOT NULL, artwork_url TEXT, last_played_at INTEGER NOT "
          "NULL)");
      c.run(
          "INSERT OR IGNORE INTO recent_albums (album_key, meta_album, album_id, artist, "
          "file_path, artwork_url, "
          "last_played_at) SELECT meta_album, meta_album, NULL, artist, file_path, artwork_url, "
          "last_played_at "
          "FROM recent_albums_old");
      c.run("DROP TABLE recent_albums_old");
      break;
    case 10:
      c.run(kUadeCache);
      break;
    case 11:
      // Foreign keys are already off for the whole ladder (see openDatabase).
      c.run("PRAGMA legacy_alter_table = ON");
      // Without the legacy setting, this rename would also rewrite the foreign keys of other
      // tables to tracks_v10, which is dropped below. With it on and foreign keys off, they go on
      // naming tracks, the name the new table takes.
      c.run("ALTER TABLE tracks RENAME TO tracks_v10");
      c.run(
          "CREATE TABLE tracks (id TEXT PRIMARY KEY, album_id TEXT, file_path TEXT NOT NULL, "
          "entry_path TEXT NOT NULL DEFAULT '', subsong_idx INTEGER NOT NULL DEFAULT 0, title "
          "TEXT, artist TEXT, "
          "meta_album TEXT, position INTEGER, duration_s REAL, format_ext TEXT, "
          "source TEXT NOT NULL DEFAULT 'local', online_id TEXT, artwork_url TEXT, "
          "is_favorite INTEGER NOT NULL DEFAULT 0, in_library INTEGER NOT NULL DEFAULT 0, "
          "library_added_at INTEGER, "
          "play_count INTEGER NOT NULL DEFAULT 0, last_played_at INTEGER, "
          "UNIQUE (file_path, entry_path, subsong_idx))");
      c.run(
          "INSERT INTO tracks (id, album_id, file_path, entry_path, subsong_idx, title, artist, "
          "meta_album, "
          "position, duration_s, format_ext, source, online_id, artwork_url, is_favorite, "
          "in_library, "
          "library_added_at, play_count, last_played_at) SELECT id, album_id, file_path, "
          "entry_path, subsong_idx, "
          "title, artist, meta_album, position, duration_s, format_ext, source, online_id, "
          "artwork_url, "
          "is_favorite, in_library, library_added_at, play_count, last_played_at FROM tracks_v10");
      c.run("DROP TABLE tracks_v10");
      // Dropping the old table took its indexes along. They have to be made after the drop: until
      // then the old ones still hold these names, and IF NOT EXISTS would skip the new ones
      // silently.
      for (const char* s : {kIdxTracksLastPlayed, kIdxTracksFavorites, kIdxTracksLibrary,
                            kIdxTracksOnlineId, kIdxTracksAlbum})
        c.run(s);
      c.run("PRAGMA legacy_alter_table = OFF");
      break;
    // Rebuilds both tables that refer to tracks, keeping their ids. The trigger and the indexes
    // come last because they went with the dropped tables. This trigger also writes to albums, so
    // it must not outlive that table; step 18 sees to that.
    case 12:
      c.run("PRAGMA legacy_alter_table = ON");
      c.run("ALTER TABLE play_events RENAME TO play_events_v11");
      c.run(
          "CREATE TABLE play_events (id INTEGER PRIMARY KEY AUTOINCREMENT, "
          "track_id TEXT NOT NULL REFERENCES tracks(id) ON DELETE CASCADE, played_at INTEGER NOT "
          "NULL DEFAULT 0)");
      c.run(
          "INSERT INTO play_events (id, track_id, played_at) SELECT id, track_id, played_at FROM "
          "play_events_v11");
      c.run("DROP TABLE play_events_v11");
      c.run("ALTER TABLE playlist_tracks RENAME TO playlist_tracks_v11");
      c.run(
          "CREATE TABLE playlist_tracks (id INTEGER PRIMARY KEY AUTOINCREMENT, "
          "playlist_id TEXT NOT NULL REFERENCES playlists(id) ON DELETE CASCADE, "
          "track_id TEXT NOT NULL REFERENCES tracks(id) ON DELETE CASCADE, position REAL NOT NULL, "
          "added_at INTEGER NOT NULL DEFAULT 0, UNIQUE (playlist_id, track_id))");
      c.run(
          "INSERT INTO playlist_tracks (id, playlist_id, track_id, position, added_at) "
          "SELECT id, playlist_id, track_id, position, added_at FROM playlist_tracks_v11");
      c.run("DROP TABLE playlist_tracks_v11");
      c.run("PRAGMA legacy_alter_table = OFF");
      c.run(kIdxPlayEventsTrack);
      c.run(kIdxPlayEventsRecency);
      c.run(kIdxPlaylistOrder);
      c.run("DROP TRIGGER IF EXISTS trg_after_play_insert");
      c.run(
          "CREATE TRIGGER IF NOT EXISTS trg_after_play_insert AFTER INSERT ON play_events BEGIN "
          "UPDATE tracks SET play_count = play_count + 1, last_played_at = NEW.played_at WHERE id "
          "= NEW.track_id; "
          "UPDATE albums SET play_count = play_count + 1, last_played_at = CASE WHEN "
          "last_played_at IS NULL OR "
          "NEW.played_at > last_played_at THEN NEW.played_at ELSE last_played_at END "
          "WHERE id = (SELECT album_id FROM tracks WHERE id = NEW.track_id); END");
      break;
    case 13:
      c.run(
          "CREATE TABLE IF NOT EXISTS sap_info (md5 TEXT PRIMARY KEY, stil_title TEXT, stil_artist "
          "TEXT, "
          "stil_comment TEXT, fetched_at INTEGER NOT NULL)");
      break;
    // Clears the duration of these two formats when it lies within half a second of 300, a band
    // and not an equality because the column holds real numbers.
    case 14:
      c.run(
          "UPDATE tracks SET duration_s = NULL WHERE lower(format_ext) IN ('nsf', 'nsfe') "
          "AND duration_s BETWEEN 299.5 AND 300.5");
      break;
    case 15:
      step15(c);
      break;
    case 16:
      c.addColumn("library_items", "album_id", "TEXT");
      // Gives every track reference a "?subsong=" part, in an order that matters. First the
      // suffixed twin inherits the favourite of the bare row, then bare rows with a twin are
      // deleted, then the remaining ones get the suffix. Deleting first would lose favourites;
      // renaming first would collide with the twins under UNIQUE (type, ref_id).
      break;
    case 17:
      c.run(
          "UPDATE library_items SET is_favorite = 1, favorited_at = COALESCE(favorited_at, "
          "(SELECT o.favorited_at FROM library_items o WHERE o.type = 'track' AND o.is_favorite = "
          "1 "
          "AND o.ref_id || '?subsong=0' = library_items.ref_id LIMIT 1)) "
          "WHERE type = 'track' AND substr(ref_id, -10) = '?subsong=0' AND EXISTS (SELECT 1 FROM "
          "library_items o "
          "WHERE o.type = 'track' AND o.is_favorite = 1 AND o.ref_id || '?subsong=0' = "
          "library_items.ref_id)");
      c.run(
          "DELETE FROM library_items WHERE type = 'track' AND instr(ref_id, '?subsong=') = 0 AND "
          "EXISTS "
          "(SELECT 1 FROM library_items o WHERE o.type = 'track' AND o.ref_id = "
          "library_items.ref_id || '?subsong=0')");
      c.run(
          "UPDATE library_items SET ref_id = ref_id || '?subsong=0' WHERE type = 'track' "
          "AND instr(ref_id, '?subsong=') = 0");
      break;
    // The trigger is replaced before albums goes, since the one from step 12 updates that table
    // and each new play would fail without it.
    case 18:
      c.run("DROP TRIGGER IF EXISTS trg_after_play_insert");
      c.run(kTrigger);
      c.run("DROP INDEX IF EXISTS idx_albums_file_path");
      c.run("DROP INDEX IF EXISTS idx_albums_last_played");
      c.run("DROP TABLE IF EXISTS albums");
      break;
    case 19:
      c.run(kPlaylistFolders);
      c.addColumn("playlists", "folder_id", "TEXT");
      break;
    // Rebuilds the table without UNIQUE (playlist_id, track_id), so a playlist may hold the same
    // track twice. A table constraint cannot be dropped in place.
    case 20:
      c.run("ALTER TABLE playlist_tracks RENAME TO playlist_tracks_v19");
      c.run(
          "CREATE TABLE playlist_tracks (id INTEGER PRIMARY KEY AUTOINCREMENT, "
          "playlist_id TEXT NOT NULL REFERENCES playlists(id) ON DELETE CASCADE, "
          "track_id TEXT NOT NULL REFERENCES tracks(id) ON DELETE CASCADE, position REAL NOT NULL, "
          "added_at INTEGER NOT NULL DEFAULT 0)");
      c.run(
          "INSERT INTO playlist_tracks (id, playlist_id, track_id, position, added_at) "
          "SELECT id, playlist_id, track_id, position, added_at FROM playlist_tracks_v19");
      c.run("DROP TABLE playlist_tracks_v19");
      c.run(kIdxPlaylistOrder);
      break;
    case 21:
      c.addColumn("tracks", "subsong_count", "INTEGER");
      break;
    case 23:
      c.addIfMissing("tracks", "subsong_count", "INTEGER");
      break;
    case 24:
      c.run(kDownloadSources);
      break;
    case 25:
      c.addColumn("library_items", "folder_id", "TEXT");
      break;
    case 26:
      c.addColumn("play_events", "played_ms", "INTEGER");
      c.addColumn("play_events", "backend", "TEXT");
      break;
    // Existing rows start as saved. An item favourited at the very moment it was added is then
    // taken as present only for the favourite and gets 0; a NULL favorited_at never compares equal
    // and keeps 1.
    case 27:
      c.addColumn("library_items", "saved", "INTEGER NOT NULL DEFAULT 1");
      c.run("UPDATE library_items SET saved = 0 WHERE is_favorite = 1 AND favorited_at = added_at");
      break;
    // Gives each entry its own copy of the track's details, so it can outlive the track. The LEFT
    // JOIN keeps entries whose track is gone, with NULL details; step 29 clears out those that
    // nothing identifies. The table comes from the present constant and so has album_id already,
    // which is why step 38 adds that column only if missing.
    case 28:
      c.run("ALTER TABLE playlist_tracks RENAME TO playlist_tracks_v27");
      c.run(QString(kPlaylistTracksV77).replace("IF NOT EXISTS ", ""));
      c.run(
          "INSERT INTO playlist_tracks (id, playlist_id, track_id, position, added_at, song_id, "
          "file_path, rel_path, "
          "entry_path, subsong_idx, title, artist, album, format_ext, duration_s) "
          "SELECT p.id, p.playlist_id, p.track_id, p.position, p.added_at, t.online_id, "
          "t.file_path, NULL, "
          "COALESCE(t.entry_path, ''), COALESCE(t.subsong_idx, 0), t.title, t.artist, "
          "t.meta_album, t.format_ext, "
          "t.duration_s FROM playlist_tracks_v27 p LEFT JOIN tracks t ON t.id = p.track_id");
      c.run("DROP TABLE playlist_tracks_v27");
      c.run(kIdxPlaylistOrder);
      break;
    case 29:
      c.run(
          "DELETE FROM playlist_tracks WHERE track_id IS NULL AND song_id IS NULL "
          "AND (file_path IS NULL OR file_path = '') AND (title IS NULL OR title = '')");
      break;
    case 30:
      c.addColumn("playlists", "server_id", "TEXT");
      c.addColumn("playlists", "synced_at", "INTEGER");
      break;
    // Items already in a folder get a starting date for that placement, updated_at for playlists
    // and added_at for library items. Those outside any folder keep NULL.
    case 31:
      c.addColumn("playlists", "folder_changed_at", "INTEGER");
      c.addColumn("library_items", "folder_changed_at", "INTEGER");
      c.run("UPDATE playlists SET folder_changed_at = updated_at WHERE folder_id IS NOT NULL");
      c.run("UPDATE library_items SET folder_changed_at = added_at WHERE folder_id IS NOT NULL");
      break;
    case 32:
      c.run(kSyncOutbox);
      c.run(kIdxOutboxItem);
      break;
    case 33:
      c.addColumn("playlists", "pushed_at", "INTEGER");
      break;
    case 34:
      c.addColumn("playlists", "server_version", "TEXT");
      break;
    case 35:
      c.addColumn("library_items", "fav_changed_at", "INTEGER");
      c.run(
          "UPDATE library_items SET fav_changed_at = COALESCE(favorited_at, added_at) WHERE "
          "is_favorite = 1");
      break;
    case 36:
      c.addColumn("playlists", "dirty_kind", "TEXT");
      c.addColumn("playlists", "pushed_count", "INTEGER");
      break;
    case 37:
      c.addIfMissing("play_events", "played_ms", "INTEGER");
      c.addIfMissing("play_events", "backend", "TEXT");
      break;
    case 38:
      c.addIfMissing("playlist_tracks", "album_id", "TEXT");
      c.run(
          "UPDATE playlist_tracks SET album_id = (SELECT t.album_id FROM tracks t WHERE t.id = "
          "playlist_tracks.track_id) "
          "WHERE album_id IS NULL AND track_id IS NOT NULL");
      break;
    case 39:
      step39(c);
      break;
    case 40:
      step40(c);
      break;
    case 41:
      step41(c);
      break;
    // The LIKE pattern matches text of 36 characters with dashes after 8, 4, 4 and 4, the shape of
    // a UUID, so these are album names that hold an id. The EXISTS test leaves the value alone
    // when no album item can supply a name; otherwise the subquery would write NULL.
    case 42:
      c.run(
          "UPDATE tracks SET meta_album = (SELECT li.name FROM library_items li WHERE li.type = "
          "'album' "
          "AND li.ref_id = tracks.meta_album LIMIT 1) WHERE meta_album LIKE "
          "'________-____-____-____-____________' "
          "AND EXISTS (SELECT 1 FROM library_items li WHERE li.type = 'album' AND li.ref_id = "
          "tracks.meta_album)");
      break;
    case 43:
      c.addIfMissing("sync_outbox", "favourite", "INTEGER");
      break;
    case 44:
      c.run(
          "CREATE TABLE IF NOT EXISTS ext_play_outbox (id INTEGER PRIMARY KEY AUTOINCREMENT, "
          "ext_key TEXT NOT NULL, "
          "ext_ref TEXT, duration_ms INTEGER NOT NULL, played_at INTEGER NOT NULL, "
          "attempts INTEGER NOT NULL DEFAULT 0)");
      break;
    // The CREATE serves files without the outbox and already includes play_event_id; addIfMissing
    // then covers files whose table came from step 44. Step 46 does the same for backend.
    case 45:
      c.run(
          "CREATE TABLE IF NOT EXISTS account_play_events (kind TEXT NOT NULL, song_id TEXT NOT "
          "NULL DEFAULT '', "
          "subsong_idx INTEGER NOT NULL DEFAULT 0, ext_key TEXT NOT NULL DEFAULT '', played_at "
          "INTEGER NOT NULL, "
          "played_ms INTEGER, PRIMARY KEY (song_id, subsong_idx, ext_key, played_at))");
      c.run(kIdxAccountPlaysRecency);
      c.run(kAccountTrackMeta);
      c.addIfMissing("play_events", "pushed", "INTEGER NOT NULL DEFAULT 0");
      c.run(
          "CREATE TABLE IF NOT EXISTS ext_play_outbox (id INTEGER PRIMARY KEY AUTOINCREMENT, "
          "ext_key TEXT NOT NULL, "
          "ext_ref TEXT, duration_ms INTEGER NOT NULL, played_at INTEGER NOT NULL, "
          "attempts INTEGER NOT NULL DEFAULT 0, play_event_id INTEGER)");
      c.addIfMissing("ext_play_outbox", "play_event_id", "INTEGER");
      c.addIfMissing("tracks", "ext_key", "TEXT");
      break;
    case 46:
      c.run(kAccountPlayEventsV77);
      c.run(kExtPlayOutboxV77);
      c.addIfMissing("account_play_events", "backend", "TEXT");
      c.addIfMissing("ext_play_outbox", "backend", "TEXT");
      break;
    case 47:
      c.run(kAlbumMaterialised);
      break;
    case 48:
      c.run("UPDATE tracks SET album_id = NULL WHERE meta_album IS NULL OR meta_album = ''");
      break;
    case 49:
      step49(c);
      break;
    case 50:
      c.run(kPmPlaylists);
      c.run(kPmPlaylistItems);
      c.run(kIdxPmItemsOrder);
      c.run(kPmPresetIds);
      break;
    // Cuts each track's online id at "#" and stores the result only if all tracks of the album's
    // file agree. "abc#1" and "abc#2" give "abc"; "abc#1" and "xyz#1" give NULL, as the CASE has
    // no ELSE.
    case 51:
      c.addIfMissing("recent_albums", "online_id", "TEXT");
      c.run(
          "UPDATE recent_albums SET online_id = (SELECT CASE WHEN COUNT(DISTINCT f) = 1 THEN "
          "MAX(f) END FROM "
          "(SELECT CASE WHEN instr(online_id, '#') > 0 THEN substr(online_id, 1, instr(online_id, "
          "'#') - 1) "
          "ELSE online_id END AS f FROM tracks t WHERE t.file_path = recent_albums.file_path "
          "AND t.online_id IS NOT NULL)) WHERE online_id IS NULL");
      break;
    // Example of the expression in C: in "/d/online/abc/x.sid" the marker starts at 3, so the rest
    // from 11 is "abc/x.sid"; its first slash is at 4, and the first 3 characters give "abc".
    case 52:
      c.addIfMissing("tracks", "collection_slug", "TEXT");
      c.addIfMissing("tracks", "platform_name", "TEXT");
      c.addIfMissing("tracks", "year", "INTEGER");
      c.run("UPDATE tracks SET collection_slug = " + C +
            " WHERE collection_slug IS NULL AND instr(file_path, '/online/') > 0");
      break;
    case 53:
    case 54:
      step53(c);
      break;
    // A slug that disagrees with the folder is corrected, and platform_name is cleared with it, as
    // it was stored alongside the wrong collection.
    case 55:
      c.run("UPDATE tracks SET collection_slug = " + C +
            ", platform_name = NULL WHERE instr(file_path, '/online/') > 0 "
            "AND collection_slug IS NOT NULL AND collection_slug <> " +
            C);
      break;
    case 56:
      c.run(
          "DELETE FROM album_materialised WHERE track_count > "
          "(SELECT COUNT(*) FROM tracks t WHERE t.album_id = album_materialised.album_id)");
      break;
    case 57:
      step57(c);
      break;
    // First corrects slugs that disagree with the folder and clears platform and year, then fills
    // in missing slugs. The second statement leaves platform and year alone, since no wrong slug
    // stood beside them.
    case 58:
      c.run("UPDATE tracks SET collection_slug = " + C +
            ", platform_name = NULL, year = NULL WHERE "
            "instr(file_path, '/online/') > 0 AND collection_slug IS NOT NULL AND collection_slug "
            "<> " +
            C);
      c.run("UPDATE tracks SET collection_slug = " + C +
            " WHERE instr(file_path, '/online/') > 0 AND collection_slug IS NULL");
      break;
    // Applies to rows whose id points at one file of a set. A count above 1 is cleared when no
    // other subsong of the same path is on record.
    case 59:
      c.run(
          "UPDATE tracks SET subsong_count = NULL WHERE instr(online_id, '#') > 0 AND subsong_idx "
          "= 0 "
          "AND subsong_count > 1 AND NOT EXISTS (SELECT 1 FROM tracks o WHERE o.file_path = "
          "tracks.file_path "
          "AND o.subsong_idx <> tracks.subsong_idx)");
      break;
    // The table is emptied because rows cached before lack values for the new columns. Step 61
    // repeats this for stil_covers.
    case 60:
      c.addIgnoringFailure("sid_info", "stil_name", "TEXT");
      c.addIgnoringFailure("sid_info", "stil_author", "TEXT");
      c.run("DELETE FROM sid_info");
      break;
    case 61:
      c.addIgnoringFailure("sid_info", "stil_covers", "TEXT");
      c.run("DELETE FROM sid_info");
      break;
    // Of rows that share an online id, drops those not stored as .rsn when another one is. A row
    // that was played, is in the library or is a favourite is spared, so no user data hangs on the
    // deleted ones.
    case 62:
      c.run(
          "DELETE FROM tracks WHERE last_played_at IS NULL AND in_library = 0 AND is_favorite = 0 "
          "AND online_id IS NOT NULL AND substr(file_path, -4) <> '.rsn' AND EXISTS (SELECT 1 FROM "
          "tracks o "
          "WHERE o.online_id = tracks.online_id AND o.file_path <> tracks.file_path "
          "AND substr(o.file_path, -4) = '.rsn')");
      break;
    case 63:
      c.addIgnoringFailure("tracks", "local_rel_path", "TEXT");
      c.addIgnoringFailure("tracks", "local_origin", "TEXT");
      break;
    case 64:
      guarded(c, 64, step64);
      break;
    case 65:
      guarded(c, 65, step65);
      break;
    case 66:
      guarded(c, 66, step66);
      break;
    case 67:
      c.addIgnoringFailure("library_items", "ext_key", "TEXT");
      break;
    case 68:
      c.run(kIdxTracksOnlineSub);
      c.run(kIdxTracksExtKey);
      break;
    case 69:
      c.run(
          "UPDATE tracks SET duration_s = NULL WHERE lower(format_ext) IN ('ftm', 'fur', '0cc', "
          "'dnm', 'eft')");
      break;
    // Corrects slugs as before, with one more condition: the first slash after the marker must be
    // past position 1. 0 would mean no folder follows and 1 an empty name, and neither yields a
    // slug.
    case 70:
      if (hasColumn(c.db, "tracks", "collection_slug"))
        c.run("UPDATE tracks SET collection_slug = " + C +
              " WHERE instr(file_path, '/online/') > 0 "
              "AND collection_slug IS NOT NULL AND collection_slug <> '' "
              "AND instr(substr(file_path, instr(file_path, '/online/') + 8), '/') > 1 AND "
              "collection_slug <> " +
              C);
      if (hasColumn(c.db, "tracks", "album_id"))
        c.run(
            "UPDATE tracks SET album_id = NULL WHERE album_id IS NOT NULL AND album_id <> '' "
            "AND (meta_album IS NULL OR meta_album = '')");
      break;
    case 71:
      step71(c);
      break;
    case 72:
      step72(c);
      break;
    case 73:
      c.run("DELETE FROM sid_info");
      break;
    case 74:
      c.addIfMissing("sap_info", "stil_name", "TEXT");
      c.addIfMissing("sap_info", "stil_author", "TEXT");
      c.addIfMissing("sap_info", "stil_covers", "TEXT");
      c.run("DELETE FROM sap_info");
      break;
    // rtrim strips from the end all characters that occur in the path apart from "/", so
    // "/m/a/x.mod" shrinks to "/m/a/", the track's folder. A local cover outside that folder is
    // cleared, unless it is a web address or an extracted embedded picture.
    case 75:
      // Byte comparison, not LIKE: a folder holding "_" or "%" must not act as a wildcard.
      c.run(
          "UPDATE tracks SET artwork_url = NULL WHERE source = 'local' AND artwork_url IS NOT NULL "
          "AND artwork_url NOT LIKE 'http%' AND artwork_url NOT LIKE '%/artwork/embedded_%' "
          "AND substr(artwork_url, 1, length(rtrim(file_path, replace(file_path, '/', '')))) "
          "<> rtrim(file_path, replace(file_path, '/', ''))");
      break;
    case 76:
      c.run(kIdxTracksMetaAlbum);
      break;
    // The UPDATE must come first: it finds its tracks through the recent_albums rows that the
    // DELETE then removes.
    case 77:
      c.run(
          "UPDATE tracks SET meta_album = NULL WHERE (album_id IS NULL OR album_id = '') AND "
          "online_id IS NOT NULL "
          "AND online_id <> '' AND subsong_count > 1 AND file_path IN "
          "(SELECT file_path FROM recent_albums WHERE album_id IS NULL)");
      c.run(
          "DELETE FROM recent_albums WHERE album_id IS NULL AND file_path IN (SELECT file_path "
          "FROM tracks "
          "WHERE online_id IS NOT NULL AND online_id <> '' AND subsong_count > 1)");
      break;
    case 78:
      c.run(kSongPlayOutbox);
      break;
    // The tables have to exist before fillPlayTotals can count the plays already recorded into
    // them.
    case 79:
      for (const QString& sql : playTotalsStatements()) c.run(sql);
      fillPlayTotals(c.db);
      break;
    // Adds the column first, then the reference structures, then fills in references for plays
    // already there.
    case 80:
      c.addIfMissing("play_events", "track_ref", "INTEGER");
      for (const QString& sql : playRefStatements()) c.run(sql);
      fillPlayRefs(c.db);
      // Its place is taken by idx_play_events_time_refs, made with the support indexes.
      c.run("DROP INDEX IF EXISTS idx_play_events_time_stats");
      break;
    // Numbers without a case, such as 22, change nothing but still count as a version.
    default:
      break;
  }
}

}  // namespace

// The order counts: a table comes before the indexes and the trigger that name it, and
// createSchema runs the list from first to last. The result has to match what the ladder ends
// with, so a new table or index belongs in both places.
const QStringList& creationStatements() {
  static const QStringList list = QStringList{kUadeCache,
                                              kTracksV77,
                                              kPlayEventsV80,
                                              kAccountPlayEventsV77,
                                              kAlbumMaterialised,
                                              kAccountTrackMeta,
                                              kPlaylistsV77,
                                              kPlaylistFolders,
                                              kPlaylistTracksV77,
                                              kTrigger,
                                              kIdxTracksLastPlayed,
                                              kIdxTracksFavorites,
                                              kIdxTracksLibrary,
                                              kIdxTracksOnlineId,
                                              kIdxTracksOnlineSub,
                                              kIdxTracksExtKey,
                                              kIdxTracksAlbum,
                                              kIdxTracksMetaAlbum,
                                              kIdxPlayEventsTrack,
                                              kIdxPlayEventsRecency,
                                              kIdxAccountPlaysRecency,
                                              kIdxPlaylistOrder,
                                              kRecentAlbumsV77,
                                              kSidInfoV77,
                                              kIdxSidInfoMd5,
                                              kSapInfoV77,
                                              kLibraryItemsV77,
                                              kSyncOutbox,
                                              kIdxOutboxItem,
                                              kIdxLibraryItemsType,
                                              kDownloadSources,
                                              kExtPlayOutboxV77,
                                              kSongPlayOutbox,
                                              kPmPlaylists,
                                              kPmPlaylistItems,
                                              kIdxPmItemsOrder,
                                              kPmPresetIds} +
                                  playTotalsStatements() + playRefStatements();
  return list;
}

// Indexes kept out of the creation list and run through ensureSupportIndexes. One of them covers
// play_events.track_ref, which an older file has only after step 80, so they must follow the
// ladder. The index on lower(name) helps only queries that use that same expression.
const QStringList& supportIndexStatements() {
  static const QStringList list = {
      kIdxSidInfoMd5,  // older files never got it from the ladder
      "CREATE INDEX IF NOT EXISTS idx_recent_albums_album ON recent_albums(album_id) WHERE "
      "album_id IS NOT NULL",
      "CREATE INDEX IF NOT EXISTS idx_recent_albums_meta ON recent_albums(meta_album)",
      "CREATE INDEX IF NOT EXISTS idx_recent_albums_recency ON recent_albums(last_played_at DESC)",
      "CREATE INDEX IF NOT EXISTS idx_library_items_album ON library_items(album_id) WHERE "
      "album_id IS NOT NULL",
      "CREATE INDEX IF NOT EXISTS idx_library_items_added ON library_items(added_at DESC)",
      // A library list's first page in its usual orders (date added, name) is walked from
      // these instead of sorting every item of the type.
      "CREATE INDEX IF NOT EXISTS idx_library_items_type_added ON library_items(type, added_at)",
      "CREATE INDEX IF NOT EXISTS idx_library_items_type_name ON library_items(type, lower(name))",
      "CREATE INDEX IF NOT EXISTS idx_playlist_tracks_track ON playlist_tracks(track_id)",
      "CREATE INDEX IF NOT EXISTS idx_tracks_file_sub ON tracks(file_path, subsong_idx)",
      // The statistics fold plays per track (and engine) or per account key: covering
      // indexes let them read a million plays in key order without touching the rows,
      // and a window of time read only its own plays, each with its track's integer ref.
      "CREATE INDEX IF NOT EXISTS idx_play_events_stats ON play_events(track_id, backend, "
      "played_at, played_ms)",
      "CREATE INDEX IF NOT EXISTS idx_play_events_time_refs ON play_events(played_at, track_ref, "
      "backend, played_ms)",
      "CREATE INDEX IF NOT EXISTS idx_account_plays_stats ON account_play_events(song_id, "
      "subsong_idx, ext_key, "
      "backend, played_at, played_ms)",
      // Album names that map to one catalogue album, read by the statistics.
      "CREATE INDEX IF NOT EXISTS idx_tracks_album_names ON tracks(meta_album, album_id)",
  };
  return list;
}

// Runs the creation list on a new database. It opens no transaction, so whether the earlier
// statements survive a failure is up to the caller.
void createSchema(sqlite3* db, const MigrationEnv& env) {
  const QStringList& statements = creationStatements();
  for (qsizetype i = 0; i < statements.size(); ++i) {
    const QString sql = statements[i].trimmed();
    if (sql.isEmpty()) continue;
    try {
      // The hook gets the position in the full list, blank entries included. It runs inside the
      // try, so a DbError it throws is logged and passed on just like a failing statement.
      if (env.beforeCreationStatement) env.beforeCreationStatement(int(i));
      exec(db, sql);
    } catch (const DbError& e) {
      logLine(logPersistence(), "LocalDb _onCreate FAILED on:\n" + sql + "\nError: " + e.what());
      throw;
    }
  }
}

// Can be repeated on the same file, as each statement creates its index only if it is missing.
void ensureSupportIndexes(sqlite3* db) {
  // One commit for all of them: on a new file each would otherwise sync on its own.
  transaction(db, [&] {
    for (const QString& sql : supportIndexStatements()) exec(db, sql);
  });
}

namespace {
MigrationEnv withDefaults(const MigrationEnv& in) {
  MigrationEnv env = in;
  if (!env.fileExists) env.fileExists = [](const QString& p) { return QFileInfo(p).isFile(); };
  if (!env.log) env.log = [](const QString& line) { logLine(logPersistence(), line); };
  return env;
}
}  // namespace

// Runs the steps after oldVersion up to kSchemaVersion in order. The ladder starts at 2, so
// versions 0 and 1 both begin there, while a file at 77 begins with 78; a file already at
// kSchemaVersion runs nothing. An exception stops the loop and reaches the caller. Nothing here
// opens a transaction or records the version reached.
void migrate(sqlite3* db, int oldVersion, const MigrationEnv& envIn) {
  const MigrationEnv env = withDefaults(envIn);
  const Ctx c{db, env};
  for (int n = std::max(oldVersion + 1, 2); n <= kSchemaVersion; ++n) step(c, n);
}

// Runs one step by itself, whatever version the file has, with the same defaults as migrate. The
// caller must see to it that the tables are in the shape step n expects.
void runMigrationStep(sqlite3* db, int n, const MigrationEnv& envIn) {
  const MigrationEnv env = withDefaults(envIn);
  step(Ctx{db, env}, n);
}

}  // namespace localdb
