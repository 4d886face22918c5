// Paths tied to rows: exact prefixes, literal special characters, safe joins.
#include "db_fixture.h"
#include "persistence/local_files.h"
#include "persistence/library_identity.h"
#include "persistence/library_items.h"
#include "persistence/housekeeping_steps.h"
#include "persistence/orphan_purge.h"

#include <QDir>
#include <QFile>

using namespace localdb;

namespace {
// Sorting in SQL gives the tests a fixed order to compare whole lists against. The order is by
// character code, not alphabetical, so "/d/Fxo" comes before "/d/foo" and "AXb" before "A_b". The
// table name goes straight into the SQL because a table cannot be a bound parameter.
QStringList paths(sqlite3* db, const QString& table = "tracks") {
  QStringList out;
  for (const Row& r : query(db, "SELECT file_path FROM " + table + " ORDER BY file_path"))
    out << text(r.value("file_path"));
  return out;
}
// Opening for writing does not create folders, so the parent path is made first. ASSERT_TRUE needs
// a function returning void and leaves just this helper when it fails; the calling test runs on.
// The file is flushed and closed when f goes out of scope.
void touch(const QString& p) {
  QDir().mkpath(QFileInfo(p).path());
  QFile f(p);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("x");
}
}  // namespace

using LocalFilesTest = TempDb;

TEST_F(LocalFilesTest, DeleteUnderPathMatchesOnlyThePathAndBelowExactly) {
  // Three rows match "/d/Foo": the path itself and the two below it. The others are near misses: a
  // longer name after a space or a dot, another letter case, and a pair that differs where "%"
  // would act as a wildcard.
  for (const char* p : {"/d/Foo/a.mod", "/d/Foo/sub/b.mod", "/d/Foo", "/d/Foo Bar/c.mod",
                        "/d/Foo.mod", "/d/foo/d.mod", "/d/F%o/e.mod", "/d/Fxo/f.mod"})
    addTrack(db, p, p);
  exec(db, "INSERT INTO album_materialised VALUES ('alb', 1, 0)");
  // This is the single track of 'alb', and the delete removes it, so the album's marker row has to
  // go as well.
  exec(db, "UPDATE tracks SET album_id = 'alb' WHERE id = '/d/Foo/a.mod'");
  EXPECT_EQ(deleteEntriesUnderPath(db, "/d/Foo"), 3);
  EXPECT_EQ(paths(db), (QStringList{"/d/F%o/e.mod", "/d/Foo Bar/c.mod", "/d/Foo.mod",
                                    "/d/Fxo/f.mod", "/d/foo/d.mod"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM album_materialised"), 0);
  // "%" is literal: the folder F%o does not reach Fxo.
  EXPECT_EQ(deleteEntriesUnderPath(db, "/d/F%o"), 1);
  EXPECT_TRUE(paths(db).contains("/d/Fxo/f.mod"));
}

TEST_F(LocalFilesTest, DeleteKeepingUserStateClearsFileFactsOfKeptRows) {
  addTrack(db, "fav", "/d/Foo/fav.mod",
           "is_favorite = 1, duration_s = 3.5, subsong_count = 2, position = 4");
  addTrack(db, "plain", "/d/Foo/plain.mod");
  // With the last argument true, the favourite row survives although its path lies below the
  // folder. The count of 1 covers the plain row alone; the kept row is not counted.
  EXPECT_EQ(deleteEntriesUnderPath(db, "/d/Foo", true), 1);
  const auto row = queryOne(db, "SELECT * FROM tracks WHERE id = 'fav'");
  ASSERT_TRUE(row);
  // Values read from the file no longer hold once the file is gone, so the kept row must have them
  // as null instead of the 3.5, 2 and 4 it started with.
  EXPECT_TRUE(row->value("duration_s").isNull());
  EXPECT_TRUE(row->value("subsong_count").isNull());
  EXPECT_TRUE(row->value("position").isNull());
}

TEST_F(LocalFilesTest, MovingAFolderRewritesEveryStoredFormBelowIt) {
  const QString imp = "/s/local";
  addTrack(db, "1", imp + "/A_b/x.mod", "local_rel_path = 'A_b/x.mod'");
  // This row's path is the moved folder itself, not something below it. A folder move rewrites
  // what follows "A_b/", so both its full and its relative path stay as they are.
  addTrack(db, "2", imp + "/A_b", "local_rel_path = 'A_b'");
  // "_" matches any one character in a LIKE pattern, so an unescaped pattern for "A_b/" would also
  // catch "AXb/". The next two rows guard against a bare prefix match and against ignoring letter
  // case.
  addTrack(db, "3", imp + "/AXb/y.mod", "local_rel_path = 'AXb/y.mod'");
  addTrack(db, "4", imp + "/A_b2/z.mod");
  addTrack(db, "5", imp + "/a_b/w.mod");
  exec(db, "INSERT INTO playlists (id, name) VALUES ('p', 'P')");
  exec(db,
       "INSERT INTO playlist_tracks (playlist_id, position, file_path, rel_path) VALUES ('p', 1, "
       "?, 'A_b/x.mod')",
       {imp + "/A_b/x.mod"});
  // A library reference can carry a "?subsong=2" suffix after the path. The move must change the
  // path part and keep the suffix, giving "/s/local/B/x.mod?subsong=2".
  exec(db, "INSERT INTO library_items (type, ref_id, name) VALUES ('track', ?, 'x')",
       {imp + "/A_b/x.mod?subsong=2"});
  exec(db, "INSERT INTO library_items (type, ref_id, name) VALUES ('track', ?, 'z')",
       {imp + "/A_b2/z.mod"});
  // The arguments are the old path, the root that relative paths are counted from, whether a
  // folder is moved, and the new path. One call has to update the full and relative forms in
  // tracks and playlists as well as the library references.
  rewriteLocalPathPrefix(db, imp + "/A_b", imp, true, imp + "/B");
  EXPECT_EQ(paths(db), (QStringList{imp + "/AXb/y.mod", imp + "/A_b", imp + "/A_b2/z.mod",
                                    imp + "/B/x.mod", imp + "/a_b/w.mod"}));
  EXPECT_EQ(text(queryValue(db, "SELECT local_rel_path FROM tracks WHERE id = '1'")), "B/x.mod");
  EXPECT_EQ(text(queryValue(db, "SELECT local_rel_path FROM tracks WHERE id = '2'")), "A_b");
  EXPECT_EQ(text(queryValue(db, "SELECT rel_path FROM playlist_tracks")), "B/x.mod");
  EXPECT_EQ(text(queryValue(db, "SELECT file_path FROM playlist_tracks")), imp + "/B/x.mod");
  EXPECT_EQ(
      count("SELECT COUNT(*) FROM library_items WHERE ref_id = ?", {imp + "/B/x.mod?subsong=2"}),
      1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM library_items WHERE ref_id = ?", {imp + "/A_b2/z.mod"}), 1);
}

// The stored paths are cut after the old folder by characters, whatever the names hold:
// a character outside the BMP is two UTF-16 units but one SQLite character.
TEST_F(LocalFilesTest, MovingAFolderKeepsTheRestOfEveryNameWhole) {
  const QString root = "/s/local";
  // The part after the cut holds a character outside the BMP too, so a wrong length shows up
  // whether it is taken from the folder name or from the remaining text.
  const QString rest = QString::fromUtf8("sub/ü 🎶.mod");
  const QList<QPair<QString, QString>> moves = {
      {"Songs", "Tunes"},
      {QString::fromUtf8("🎵 Songs"), "Songs"},
      {"Songs", QString::fromUtf8("🎵 Songs")},
      {QString::fromUtf8("Chansons à écouter"), QString::fromUtf8("Ça")},
      {QString::fromUtf8("𝄞/𝄢 deep"), "flat"},
  };
  exec(db, "INSERT INTO playlists (id, name) VALUES ('p', 'P')");
  // The pairs cover a wide character in the old name, in the new name, accented letters that take
  // several UTF-8 bytes but one character, and a nested folder with two wide characters, where the
  // lengths differ by two.
  for (const auto& [from, to] : moves) {
    SCOPED_TRACE(from.toStdString() + " -> " + to.toStdString());
    // Each move inserts the same keys again and expects exactly one path per table, so the rows of
    // the previous move must go first. The playlist 'p' stays, as the new playlist rows refer to
    // it.
    for (const char* t : {"tracks", "playlist_tracks", "recent_albums"})
      exec(db, QString("DELETE FROM ") + t);
    const QString oldPath = root + "/" + from + "/" + rest;
    exec(db, "INSERT INTO tracks (id, file_path, local_rel_path) VALUES ('1', ?, ?)",
         {oldPath, from + "/" + rest});
    exec(db,
         "INSERT INTO playlist_tracks (playlist_id, position, file_path, rel_path) "
         "VALUES ('p', 1, ?, ?)",
         {oldPath, from + "/" + rest});
    exec(db,
         "INSERT INTO recent_albums (album_key, meta_album, file_path, last_played_at) "
         "VALUES ('k', 'A', ?, 1)",
         {oldPath});
    rewriteLocalPathPrefix(db, root + "/" + from, root, true, root + "/" + to);
    const QString newPath = root + "/" + to + "/" + rest, newRel = to + "/" + rest;
    EXPECT_EQ(paths(db), QStringList{newPath});
    EXPECT_EQ(paths(db, "playlist_tracks"), QStringList{newPath});
    EXPECT_EQ(paths(db, "recent_albums"), QStringList{newPath});
    EXPECT_EQ(text(queryValue(db, "SELECT local_rel_path FROM tracks")), newRel);
    EXPECT_EQ(text(queryValue(db, "SELECT rel_path FROM playlist_tracks")), newRel);
  }
}

// Covers stored as paths follow a move: every picture inside a moved folder, and a moved
// file's own sidecars; a folder picture beside a moved file stays where it is.
TEST_F(LocalFilesTest, MovingTakesTheStoredCoversAlong) {
  const QString imp = "/s/local";
  // In a folder move the cover follows if it lies below the folder; "/Older" merely shares the
  // letters of "/Old" and stays. In a file move a sidecar is the full file name plus an extension,
  // so "a.mod.jpg" becomes "b.mod.jpg", while "folder.jpg" stays.
  struct Case {
    QString from, to;
    bool isDir;
    QString cover, movedCover;  // the stored cover before and after
  };
  for (const Case& c :
       {Case{imp + "/Old", imp + "/New", true, imp + "/Old/sub/cover.png",
             imp + "/New/sub/cover.png"},
        Case{imp + "/Old", imp + "/New", true, imp + "/Older/cover.png", imp + "/Older/cover.png"},
        Case{imp + "/d/a.mod", imp + "/e/b.mod", false, imp + "/d/a.mod.jpg", imp + "/e/b.mod.jpg"},
        Case{imp + "/d/a.mod", imp + "/e/b.mod", false, imp + "/d/folder.jpg",
             imp + "/d/folder.jpg"}}) {
    SCOPED_TRACE((c.from + " " + c.cover).toStdString());
    for (const char* t : {"tracks", "recent_albums", "library_items"})
      exec(db, QString("DELETE FROM ") + t);
    // A folder move needs a track somewhere below the folder; a file move needs the track to be
    // the moved path itself.
    const QString file = c.isDir ? c.from + "/sub/a.mod" : c.from;
    exec(db, "INSERT INTO tracks (id, file_path, artwork_url) VALUES ('1', ?, ?)", {file, c.cover});
    exec(db,
         "INSERT INTO recent_albums (album_key, meta_album, file_path, artwork_url, "
         "last_played_at) VALUES ('k', 'A', ?, ?, 1)",
         {file, c.cover});
    exec(db,
         "INSERT INTO library_items (type, ref_id, name, artwork_url) VALUES ('track', ?, 'a', ?)",
         {file, c.cover});
    rewriteLocalPathPrefix(db, c.from, imp, c.isDir, c.to);
    for (const char* t : {"tracks", "recent_albums", "library_items"})
      EXPECT_EQ(text(queryValue(db, QString("SELECT artwork_url FROM ") + t)).toStdString(),
                c.movedCover.toStdString())
          << t;
  }
}

TEST_F(LocalFilesTest, RelativePathsFromOutsideNeverLeaveTheRoot) {
  const QString root = dir.path() + "/docs";
  QDir().mkpath(root + "/ok");
  QDir().mkpath(dir.path() + "/outside");
  // The link sits inside the root but leads out of it, so "link/a.mod" looks harmless as text and
  // is refused only once the link is resolved.
  QFile::link(dir.path() + "/outside", root + "/link");
  struct Case {
    QString rel;
    bool accepted;
  };
  // Rejected are climbing out with "..", also when written with backslashes, absolute paths and
  // the empty path. Two dots inside a longer name are not a parent step, so "name..with dots.mod"
  // is accepted.
  for (const Case& c : {Case{"ok/a.mod", true}, Case{"../secret", false}, Case{"ok/../../x", false},
                        Case{"/etc/passwd", false}, Case{"ok\\..\\..\\x", false}, Case{"", false},
                        Case{"link/a.mod", false}, Case{"name..with dots.mod", true}}) {
    SCOPED_TRACE(c.rel.toStdString());
    const auto joined = safeJoin(root, c.rel);
    EXPECT_EQ(joined.has_value(), c.accepted);
    // EXPECT_EQ does not stop the test, so a case wrongly refused would otherwise read an empty
    // optional here.
    if (joined) {
      EXPECT_TRUE(joined->startsWith(root + "/"));
    }
  }
  const AppRoots roots{root, dir.path() + "/support"};
  // The reverse direction: a full path below the documents root gives back its relative part.
  // Nothing comes back for a path outside it, and letter case counts, so "DOCS" is not "docs".
  EXPECT_EQ(relPathOf(roots, root + "/ok/a.mod"), "ok/a.mod");
  EXPECT_EQ(relPathOf(roots, root + "x/a.mod"), std::nullopt);  // a sibling sharing the prefix
  EXPECT_EQ(relPathOf(roots, dir.path() + "/DOCS/a.mod"), std::nullopt);
}

// A playlist read joins many names below the same folders through one resolved root,
// which remembers where each folder really is: a link among plain files must still be
// judged on its own.
TEST_F(LocalFilesTest, SharedResolvedRootJudgesEachFileOfAFolder) {
  const QString root = dir.path() + "/docs";
  touch(root + "/ok/a.mod");
  touch(dir.path() + "/outside/secret.mod");
  // Three links in one folder: a file link leading outside, a file link staying inside, and a
  // folder link leading outside. Remembering that "ok" lies inside must not settle the verdict for
  // "evil.mod".
  QFile::link(dir.path() + "/outside/secret.mod", root + "/ok/evil.mod");
  QFile::link(root + "/ok/a.mod", root + "/ok/alias.mod");
  QFile::link(dir.path() + "/outside", root + "/ok/sub");
  const ResolvedRoot resolvedRoot(root);
  // The second pass asks the same questions when the resolved root has already seen each folder,
  // so a remembered answer must equal a fresh one.
  for (int pass = 0; pass < 2; ++pass) {
    struct Case {
      QString rel;
      bool accepted;
    };
    // A file need not exist to be accepted, nor does its folder, as "gone/x.mod" shows.
    // "ok/sub/missing.mod" is refused even so, because its folder really lies outside.
    for (const Case& c :
         {Case{"ok/a.mod", true}, Case{"ok/evil.mod", false}, Case{"ok/alias.mod", true},
          Case{"ok/missing.mod", true}, Case{"ok/sub/secret.mod", false},
          Case{"ok/sub/missing.mod", false}, Case{"gone/x.mod", true}}) {
      SCOPED_TRACE(QString("%1 pass %2").arg(c.rel).arg(pass).toStdString());
      EXPECT_EQ(safeJoin(resolvedRoot, c.rel).has_value(), c.accepted);
      // Joining through the plain root path must give the same verdict as joining through the
      // shared one.
      EXPECT_EQ(safeJoin(root, c.rel).has_value(), c.accepted);
    }
  }
}

TEST_F(LocalFilesTest, ExpectedPathUsesTheImportsIndexOnlyForUniqueNames) {
  const AppRoots roots{dir.path() + "/docs", dir.path() + "/support"};
  touch(roots.importsFolder() + "/a/Once.mod");
  touch(roots.importsFolder() + "/a/twice.mod");
  touch(roots.importsFolder() + "/b/twice.mod");
  ImportsIndex index(roots.importsFolder());
  // The name is matched without regard to letter case, but the result carries the spelling on
  // disk, "Once.mod".
  EXPECT_EQ(expectedPathFor(roots, index, "once.MOD", std::nullopt),
            roots.importsFolder() + "/a/Once.mod");
  // Two folders hold this name, so the index cannot choose one, and the answer falls back to the
  // name directly below the imports folder, where no file exists.
  EXPECT_EQ(expectedPathFor(roots, index, "twice.mod", std::nullopt),
            roots.importsFolder() + "/twice.mod");
  // Just the last part of the name is used, so the parent steps cannot lead out of the imports
  // folder.
  EXPECT_EQ(expectedPathFor(roots, index, "../../evil.mod", std::nullopt),
            roots.importsFolder() + "/evil.mod");
  touch(roots.appSupportDir + "/x/in_support.mod");
  // A relative path that exists below the support folder wins. When it is found in neither root,
  // as with "y/gone.mod", the documents folder is the expected place.
  EXPECT_EQ(expectedPathFor(roots, index, "in_support.mod", QString("x/in_support.mod")),
            roots.appSupportDir + "/x/in_support.mod");
  EXPECT_EQ(expectedPathFor(roots, index, "gone.mod", QString("y/gone.mod")),
            roots.documentsDir + "/y/gone.mod");
}

TEST_F(LocalFilesTest, MaterialisationsAndDuplicatePruning) {
  markAlbumMaterialised(db, "twelve", 12);
  markAlbumMaterialised(db, "thirteen", 13);
  // 'thirteen' gets the 13 tracks it was marked with, while 'twelve' gets w0 to w10, that is 11 of
  // 12. Having fewer tracks than the marker states makes it stale, so one marker is pruned.
  for (int i = 0; i < 13; ++i) {
    addTrack(db, QString("t%1").arg(i), QString("/x/%1.mod").arg(i), "album_id = 'thirteen'");
    if (i < 11)
      addTrack(db, QString("w%1").arg(i), QString("/y/%1.mod").arg(i), "album_id = 'twelve'");
  }
  EXPECT_EQ(pruneStaleAlbumMaterialised(db), 1);
  EXPECT_FALSE(isAlbumMaterialised(db, "twelve"));
  EXPECT_TRUE(isAlbumMaterialised(db, "thirteen"));

  addTrack(db, "played", "/p/here.mod", "online_id = 'song'");
  addTrack(db, "gone", "/p/gone.mod", "online_id = 'song'");
  addTrack(db, "kept", "/p/kept.mod", "online_id = 'song'");
  const auto exists = [](const QString& p) {
    if (p.endsWith("kept.mod"))
      throw std::runtime_error("io");  // a failing check counts as missing
    return p.endsWith("here.mod");
  };
  // "gone" is missing and "kept" counts as missing because its check throws, so two rows go and
  // the row of the played path remains.
  EXPECT_EQ(pruneMissingDuplicates(db, "song", 0, "/p/here.mod", exists), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM tracks WHERE online_id = 'song'"), 1);
}

TEST_F(LocalFilesTest, OrphanPurgeKeepsCatalogueRowsUserStateAndUnmountedDrives) {
  const QString cat = "0b0c0d0e-1111-2222-3333-444455556666";
  // The file is missing, but the online id ties the row to the catalogue, so the row is kept
  // without a file.
  addTrack(db, "catalogue", "/gone/c.mod", "online_id = '" + cat + "#2'");
  addTrack(db, "orphan", "/gone/o.mod");
  addTrack(db, "fav", "/gone/f.mod", "is_favorite = 1");
  addTrack(db, "played", "/gone/p.mod");
  exec(db, "INSERT INTO play_events (track_id, played_at) VALUES ('played', 5)");
  addTrack(db, "unplugged", "/media/usb/u.mod");
  addTrack(db, "here", "/here/h.mod");
  exec(db,
       "INSERT INTO recent_albums (album_key, meta_album, file_path, last_played_at) VALUES ('k', "
       "'A', "
       "'/gone/c.mod', 1)");
  // Fixed answers by path prefix take the place of the disk, so an unplugged drive can be tested
  // without one.
  const auto state = [](const QString& p) {
    if (p.startsWith("/here")) return FileState::present;
    if (p.startsWith("/media")) return FileState::unreachable;
    return FileState::missing;
  };
  // Of six tracks, one is deleted. The recent album is removed too but not counted, even though
  // the catalogue track with the same path stays.
  EXPECT_EQ(purgeOrphanEntries(db, state), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM tracks WHERE id = 'orphan'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM tracks"), 5);
  EXPECT_EQ(count("SELECT COUNT(*) FROM recent_albums"), 0);
  // These two use the real check. Without its mount folder a path below /media is unreachable,
  // whereas a file absent from an existing folder is missing.
  EXPECT_EQ(fileState("/media/no-such-user-here/vol/a.mod"), FileState::unreachable);
  EXPECT_EQ(fileState(dir.path() + "/missing.mod"), FileState::missing);
}

// Between the listing of a slice and its deletion other requests run: a row that was
// played, favoured or given another file meanwhile is no orphan any more.
TEST_F(LocalFilesTest, OrphanStepsDeleteOnlyRowsStillOrphanedWhenTheyDelete) {
  for (const char* id : {"orphan", "played", "favoured", "moved"})
    addTrack(db, id, QStringLiteral("/gone/%1.mod").arg(id));
  // With a limit of 3 the four rows need two slices. The second starts after the last rowid of the
  // first, and done tells the caller when to stop.
  const OrphanSlice slice = orphanCandidates(db, 0, 3);
  EXPECT_EQ(slice.candidates.size(), 3);
  EXPECT_FALSE(slice.done);
  const OrphanSlice rest = orphanCandidates(db, slice.lastRowid, 3);
  EXPECT_EQ(rest.candidates.size(), 1);
  EXPECT_TRUE(rest.done);
  exec(db, "INSERT INTO play_events (track_id, played_at) VALUES ('played', 5)");
  exec(db, "UPDATE tracks SET is_favorite = 1 WHERE id = 'favoured'");
  exec(db, "UPDATE tracks SET file_path = '/here/moved.mod' WHERE id = 'moved'");
  // Every path is reported missing, so nothing but the check made while deleting can spare the
  // three rows changed since the listing.
  const auto missing = [](const QString&) { return FileState::missing; };
  EXPECT_EQ(deleteOrphanTracks(db, missingFiles(slice.candidates + rest.candidates, missing)), 1);
  EXPECT_EQ(paths(db), (QStringList{"/gone/favoured.mod", "/gone/played.mod", "/here/moved.mod"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM play_events"), 1);

  exec(db,
       "INSERT INTO recent_albums (album_key, meta_album, file_path, last_played_at) VALUES "
       "('gone', 'A', '/gone/a.mod', 1), ('replayed', 'B', '/gone/b.mod', 1)");
  const QList<FileRow> albums = missingFiles(recentAlbumFiles(db), missing);
  // The album list was taken before this update and still holds '/gone/b.mod'. The stored path no
  // longer agrees with it, so 'replayed' must survive.
  exec(db, "UPDATE recent_albums SET file_path = '/here/b.mod' WHERE album_key = 'replayed'");
  deleteRecentAlbums(db, albums);
  EXPECT_EQ(paths(db, "recent_albums"), QStringList{"/here/b.mod"});
}

TEST_F(LocalFilesTest, ImportsOutOfReachAreNeverListedAsMissing) {
  // The roots are shared beyond this test, so the old ones are kept here and put back at the end;
  // otherwise later tests would look in this temporary folder.
  const LibraryRoots saved = libraryRoots();
  LibraryRoots roots;
  roots.importsRoot = dir.path() + "/local";
  setLibraryRoots(roots);
  // This also creates the imports folder itself, which is what lets "gone.mod" count as missing
  // rather than out of reach.
  touch(*roots.importsRoot + "/here.mod");
  for (const QString& ref : {*roots.importsRoot + "/here.mod", *roots.importsRoot + "/gone.mod"}) {
    AddToLibrary a;
    a.type = "track";
    a.refId = ref;
    a.name = ref;
    addToLibrary(db, a);
  }
  // A lambda, because the same query is run again after the folder has been removed.
  auto listed = [&] {
    QStringList out;
    for (const MissingLibraryEntry& e : missingLocalLibraryEntries(db, true)) out << e.refId;
    return out;
  };
  EXPECT_EQ(listed(), QStringList({*roots.importsRoot + "/gone.mod"}));
  // The imports folder itself away (its drive unmounted): nothing is missing, all is away.
  QDir(*roots.importsRoot).removeRecursively();
  EXPECT_EQ(fileState(*roots.importsRoot + "/here.mod"), FileState::unreachable);
  EXPECT_TRUE(listed().isEmpty());
  setLibraryRoots(saved);
}
