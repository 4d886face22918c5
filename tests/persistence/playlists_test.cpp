// Playlists, the folder tree and the resolution of entries.
#include "db_fixture.h"
#include "persistence/playlist_entries.h"
#include "persistence/playlists.h"

#include <QSet>

using namespace localdb;

namespace {}  // namespace

// Resolves against made-up roots and a set of file names, so each test decides which files exist
// without creating them.
class PlaylistsTest : public TempDb {
protected:
  void SetUp() override {
    TempDb::SetUp();
    env2.roots = AppRoots{"/docs", "/support"};
    env2.exists = [this](const QString& p) { return onDisk.contains(p); };
  }
  // Shortens a resolution to the path it found, or nothing, for a snapshot that holds just the
  // columns a test cares about.
  std::optional<QString> resolvedPath(const QVariantMap& snapshot) {
    const auto t = resolvePlaylistEntry(db, snapshot, env2);
    return t ? std::optional(t->filePath) : std::nullopt;
  }
  ResolveEnv env2;
  QSet<QString> onDisk;
};

// The parents form a loop, a to c to b to a, with d hanging below b. Counting and deleting must
// both come to an end and visit each folder once.
TEST_F(PlaylistsTest, FolderTreeDeletionAndCountsSurviveACycle) {
  exec(
      db,
      "INSERT INTO playlist_folders (id, name, parent_id) VALUES ('a', 'A', 'c'), ('b', 'B', 'a'), "
      "('c', 'C', 'b'), ('d', 'D', 'b'), ('other', 'O', NULL)");
  const QString inD = createPlaylist(db, "in d", QString("d"));
  const QString outside = createPlaylist(db, "outside", QString("other"));
  addTrack(db, "t", "/docs/t.mod");
  addTracksToPlaylists(db, env2.roots, {inD, outside}, {"t"}, false);
  exec(db,
       "INSERT INTO library_items (type, ref_id, name, folder_id) VALUES ('playlist', 'cat', "
       "'Cat', 'c')");
  // Below a lie b, c and d, without a itself although the loop leads back to it. The two playlists
  // are "in d" and the library item filed under c.
  EXPECT_EQ(countFolderContents(db, "a"), (QPair<qint64, qint64>{3, 2}));
  EXPECT_EQ(countFolderContents(db, "other"), (QPair<qint64, qint64>{0, 1}));
  // Deleting b takes c, d and, through the loop, a with it, along with their playlists, entries
  // and library items. What remains is "other" with one playlist and one entry.
  deletePlaylistFolderRecursive(db, "b");
  EXPECT_EQ(count("SELECT COUNT(*) FROM playlist_folders"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM playlists"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM playlist_tracks"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM library_items"), 0);
}

// Follows dirtyKind through the edits: adding at the end gives "append", while reordering or
// removing gives "full". Renaming leaves it unset.
TEST_F(PlaylistsTest, ChangeStateFollowsTheEdits) {
  const QString p = createPlaylist(db, "P");
  addTrack(db, "t1", "/docs/1.mod");
  addTrack(db, "t2", "/docs/2.mod");
  renamePlaylist(db, p, "Q");
  EXPECT_EQ(playlistById(db, p)->dirtyKind, std::nullopt);
  addTracksToPlaylists(db, env2.roots, {p}, {"t1", "t2"}, true);
  EXPECT_EQ(playlistById(db, p)->dirtyKind, "append");
  // The skip set is read once: a track given twice is added twice, one already present not at all.
  addTracksToPlaylists(db, env2.roots, {p}, {"t1", "nope", "t2"}, true);
  EXPECT_EQ(count("SELECT COUNT(*) FROM playlist_tracks"), 2);
  // The relative path is the file path without the root: /docs/1.mod below /docs becomes 1.mod.
  EXPECT_EQ(text(queryValue(db, "SELECT rel_path FROM playlist_tracks WHERE track_id = 't1'")),
            "1.mod");
  const auto entries = getPlaylistEntryRefs(db, p, env2);
  ASSERT_EQ(entries.size(), 2);
  // Only the second entry is named; the ids given are numbered from 1, so it moves to position 1.
  setPlaylistEntryOrder(db, p, {entries[1].id});
  EXPECT_EQ(playlistById(db, p)->dirtyKind, "full");
  EXPECT_EQ(queryValue(db, "SELECT position FROM playlist_tracks WHERE id = ?", {entries[1].id})
                .toDouble(),
            1.0);
  // Once a push has been recorded, the next addition is an "append" again and no longer "full".
  // The flag is false here, so t1 may be added a second time.
  setPlaylistPushedState(db, p, 2, 100);
  addTracksToPlaylists(db, env2.roots, {p}, {"t1"}, false);
  EXPECT_EQ(playlistById(db, p)->dirtyKind, "append");
  removePlaylistEntries(db, p, {entries[0].id});
  // A removal after an append raises the state to "full".
  EXPECT_EQ(playlistById(db, p)->dirtyKind, "full");

  setPlaylistServerLink(db, p, QString("srv"));
  // Linking without a version leaves the playlist with no sync time.
  EXPECT_FALSE(playlistById(db, p)->syncedAt.has_value());
  // The service's version keeps its microseconds; synced_at is its second.
  const qint64 when = *usOfIsoText("2024-05-01T10:00:00.250123+00:00");
  EXPECT_EQ(when % 1000000, 250123);
  setPlaylistServerLink(db, p, QString("srv"), when);
  const UserPlaylist linked = *playlistByServerId(db, "srv");
  EXPECT_EQ(linked.serverVersionUs, when);
  // synced_at holds whole seconds, so the fraction of 250123 microseconds survives in
  // serverVersionUs alone.
  EXPECT_EQ(linked.syncedAt->toSecsSinceEpoch(), when / 1000000);
  EXPECT_EQ(isoTextOfUs(when), "2024-05-01T10:00:00.250123Z");
}

// The last field of the filter turns the folder scope on. While it is false the folder is ignored,
// and with it true an unset folder means the playlists outside any folder.
TEST_F(PlaylistsTest, FilteredListScopesQueriesAndSorts) {
  exec(db, "INSERT INTO playlist_folders (id, name) VALUES ('f', 'F')");
  createPlaylist(db, "beta");
  createPlaylist(db, "Alpha", QString("f"));
  const auto names = [](const QList<UserPlaylist>& l) {
    QStringList n;
    for (const auto& p : l) n << p.name;
    return n;
  };
  EXPECT_EQ(names(getPlaylistsFiltered(db, {QString("f"), "name", std::nullopt, false})),
            (QStringList{"Alpha", "beta"}));
  EXPECT_EQ(names(getPlaylistsFiltered(db, {std::nullopt, "name", std::nullopt, true})),
            QStringList{"beta"});
  // An unknown sort name still gives name order, although beta was created first, and a query of
  // blanks filters nothing.
  EXPECT_EQ(names(getPlaylistsFiltered(db, {std::nullopt, "x", QString("  "), false})),
            (QStringList{"Alpha", "beta"}));
  // The search ignores letter case and accepts part of a name.
  EXPECT_EQ(names(getPlaylistsFiltered(db, {std::nullopt, "name", QString("alp"), false})),
            QStringList{"Alpha"});
}

// Tries catalogue id, then relative path, then file name, each with rival rows on disk where the
// choice between them matters.
TEST_F(PlaylistsTest, ResolutionFollowsItsOrder) {
  // By catalogue id: a plain file beats an archive copy.
  addTrack(db, "arch", "/docs/online/pack.zip", "online_id = 'song1'");
  addTrack(db, "plain", "/docs/online/song1.mod", "online_id = 'song1'");
  onDisk += {"/docs/online/pack.zip", "/docs/online/song1.mod"};
  // The "#0" after the song id is not part of the stored online_id, so the lookup must work with
  // and without it.
  EXPECT_EQ(resolvedPath({{"song_id", "song1#0"}}), "/docs/online/song1.mod");
  onDisk.remove("/docs/online/song1.mod");
  EXPECT_EQ(resolvedPath({{"song_id", "song1"}}), "/docs/online/pack.zip");

  // A moved file is found through its relative path.
  addTrack(db, "moved", "/docs/new/place.mod");
  onDisk += "/docs/new/place.mod";
  // The old absolute path lies under a foreign root and does not exist; the relative path joined
  // to /docs does.
  EXPECT_EQ(resolvedPath({{"file_path", "/old/root/place.mod"}, {"rel_path", "new/place.mod"}}),
            "/docs/new/place.mod");

  // By name: exact name only, a path outside "local_archives" preferred.
  addTrack(db, "la", "/support/local_archives/k/Tune_1.mod");
  addTrack(db, "real", "/docs/x/Tune_1.mod");
  // In SQL's LIKE an underscore matches any character and ASCII case is ignored, so this row and
  // the next would both pass a plain pattern search for Tune_1.mod.
  addTrack(db, "lookalike", "/docs/x/TuneX1.mod");
  addTrack(db, "upper", "/docs/x/TUNE_1.MOD");
  onDisk += {"/support/local_archives/k/Tune_1.mod", "/docs/x/Tune_1.mod", "/docs/x/TuneX1.mod",
             "/docs/x/TUNE_1.MOD"};
  EXPECT_EQ(resolvedPath({{"file_path", "/elsewhere/Tune_1.mod"}}), "/docs/x/Tune_1.mod");
}

TEST_F(PlaylistsTest, AdoptionAndSiblingsStayInsideTheAppFolders) {
  // A sibling subsong of the same file makes a new row for the asked subsong.
  addTrack(db, "s0", "/docs/multi.sid", "online_id = 'sid1'", 0);
  onDisk += "/docs/multi.sid";
  // Song sid1 has a row for subsong 0 alone. The result keeps its file and online source but
  // carries the subsong asked for.
  const auto t =
      resolvePlaylistEntry(db, {{"song_id", "sid1"}, {"subsong_idx", 3}, {"title", "Three"}}, env2);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->subsongIdx, 3);
  EXPECT_EQ(t->filePath, "/docs/multi.sid");
  EXPECT_EQ(t->source, "online");

  // A path named by the account is adopted only inside our folders.
  onDisk += {"/docs/adopt.mod", "/etc/passwd"};
  EXPECT_FALSE(resolvedPath({{"file_path", "/etc/passwd"}}));
  // This path begins with /docs but its ".." leads out again, so comparing the prefix alone would
  // not be enough.
  EXPECT_FALSE(resolvedPath({{"file_path", "/docs/../etc/passwd"}}));
  EXPECT_FALSE(resolvedPath({{"rel_path", "../etc/passwd"}}));
  EXPECT_EQ(resolvedPath({{"file_path", "/docs/adopt.mod"}}), "/docs/adopt.mod");
  // A refused path must not leave a track row behind.
  EXPECT_EQ(count("SELECT COUNT(*) FROM tracks WHERE file_path = '/etc/passwd'"), 0);
}

TEST_F(PlaylistsTest, ReadingAPlaylistRebindsStaleEntries) {
  const QString p = createPlaylist(db, "P");
  addTrack(db, "old", "/docs/a/x.mod");
  addTrack(db, "unresolved", "/docs/gone.mod");
  addTracksToPlaylists(db, env2.roots, {p}, {"old", "unresolved"}, false);
  // The file moved and was scanned again under its new path.
  addTrack(db, "new", "/docs/b/x.mod");
  // Stands in for an entry that knows the new place: its track and file path still name the old
  // one, so the relative path is what leads to the new row.
  exec(db, "UPDATE playlist_tracks SET rel_path = 'b/x.mod' WHERE track_id = 'old'");
  onDisk += "/docs/b/x.mod";
  const auto entries = getPlaylistEntryRefs(db, p, env2);
  ASSERT_EQ(entries.size(), 2);
  ASSERT_TRUE(entries[0].track);
  EXPECT_EQ(entries[0].track->id, "new");
  EXPECT_FALSE(entries[1].track);
  // An entry that finds no file is still listed, and its title falls back to the file name.
  EXPECT_EQ(entries[1].displayTitle(), "gone.mod");
  // The read itself stored the new track id, so a later read starts from the right row.
  EXPECT_EQ(
      count("SELECT COUNT(*) FROM playlist_tracks WHERE track_id = 'new' AND rel_path = 'b/x.mod'"),
      1);
}
