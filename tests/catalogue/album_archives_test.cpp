// Album archives, PSF sets, RSN sets and container albums against the loopback server, with
// archives built here by libarchive's writer and unpacked by the extraction worker.
#include "download_road_fixture.h"

#include "engine/quaven_audio.h"

#include <archive.h>
#include <archive_entry.h>

#include <QTemporaryFile>
#include <clocale>

namespace {

// One file for zipOf to pack. The name is its path inside the archive, with "/" between folders.
struct Member {
  QString name;
  QByteArray bytes;
};

// A ZIP of the members; names are stored in UTF-8 (flagged) or in code page 437 (unflagged,
// as old archivers wrote them).
QByteArray zipOf(const QList<Member>& members, bool cp437 = false) {
  std::setlocale(LC_CTYPE, "C.UTF-8");  // the writer converts names from the locale
  QTemporaryFile file;
  EXPECT_TRUE(file.open());
  // Opening creates the file and fixes its name; it is closed because libarchive writes to it by
  // path. The file is removed when this object goes out of scope, so the bytes are read back
  // before returning.
  file.close();
  archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  // The character set has to be chosen before the archive is opened and the first header is
  // written.
  archive_write_set_options(a, cp437 ? "hdrcharset=CP437" : "hdrcharset=UTF-8");
  archive_write_open_filename(a, QFile::encodeName(file.fileName()).constData());
  for (const Member& m : members) {
    archive_entry* e = archive_entry_new();
    archive_entry_copy_pathname(e, m.name.toUtf8().constData());
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    // The size belongs to the header, so it is set before archive_write_header, and the data
    // follows with exactly that many bytes.
    archive_entry_set_size(e, m.bytes.size());
    EXPECT_EQ(archive_write_header(a, e), ARCHIVE_OK) << archive_error_string(a);
    archive_write_data(a, m.bytes.constData(), size_t(m.bytes.size()));
    archive_entry_free(e);
  }
  // Closing writes the ZIP's central directory, so the file is complete only after this and must
  // not be read earlier.
  archive_write_close(a);
  archive_write_free(a);
  QFile in(file.fileName());
  EXPECT_TRUE(in.open(QIODevice::ReadOnly));
  return in.readAll();
}

QStringList titles(const QList<SearchResult>& rows) {
  QStringList out;
  for (const SearchResult& r : rows) out << r.displayTitle();
  return out;
}

}  // namespace

class AlbumArchiveTest : public DownloadRoadTest {
protected:
  // The file argument is the path inside the album, without the archive's top folder, since that
  // is how rows are matched to unpacked files. The album id is the lower-case album name, so
  // "Harbour" lands in the folder albumDir() returns by default.
  SearchResult track(const QString& title, const QString& file, const QString& album = "Harbour") {
    SearchResult r;
    r.songId = QStringLiteral("id-") + title;
    r.collection = QStringLiteral("modland");
    r.title = title;
    r.filename = file;
    r.formatExt = QStringLiteral("mod");
    r.album = album;
    r.albumId = album.toLower();
    r.artistNames = {QStringLiteral("Nova Drift")};
    return r;
  }
  QString albumDir(const QString& album = "harbour") const {
    return root() + QStringLiteral("/modland/") + album;
  }
  // Serves the archive and runs the whole download without a mirror address. The result is the
  // rows in playlist order, or none when no playlist decides the order.
  std::optional<QList<SearchResult>> unpack(const QString& path, const QByteArray& zip,
                                            const QList<SearchResult>& rows) {
    server.serveBytes(path, zip);
    return runTask(QuavenDb::downloadAndExtractZip(url(path), rows, std::nullopt));
  }
};

// The common top folder is dropped, only audio, images and playlists are written, the
// playlist with the most entries orders the rows, names that climb stay inside, and nothing
// on disk is replaced.
TEST_F(AlbumArchiveTest, CommonRootAlbumIsOrderedByItsPlaylist) {
  const QByteArray mod = module("night_ferry.mod");
  const QList<SearchResult> rows{track("Intro", "Disk 1/01 Intro.mod"),
                                 track("Docks", "Disk 1/02 Docks.mod"),
                                 track("Finale", "Disk 2/01 Finale.mod")};
  // Already on disk before the unpacking, with content unlike the archive's, so a replaced file
  // would show.
  write(albumDir() + QStringLiteral("/Disk 1/02 Docks.mod"), "kept");
  const QByteArray zip = zipOf({
      {"Harbour OST/Disk 1/01 Intro.mod", mod},
      {"Harbour OST/Disk 1/02 Docks.mod", mod},
      {"Harbour OST/Disk 2/01 Finale.mod", mod},
      {"Harbour OST/album.m3u",
       "#EXTM3U\r\nDisk 2\\01 Finale.mod\r\nDisk 1/01 Intro.mod\r\n"
       "01 intro.mod\r\n"},
      {"Harbour OST/!tags.m3u", "01 Intro.mod\n02 Docks.mod\n01 Finale.mod\n04 Extra.mod\n"},
      {"Harbour OST/Scans/cover.jpg", "jpeg"},
      {"Harbour OST/back.jpg", "second jpeg"},
      {"Harbour OST/readme.txt", "notes"},
      {"Harbour OST/../../../escape.mod", mod},
  });
  const auto got = unpack(QStringLiteral("/a/harbour.zip"), zip, rows);
  ASSERT_TRUE(got);
  // album.m3u decides although "!tags.m3u" has four entries to its three. Its first line, written
  // with a backslash, puts Finale first, then comes Intro; the third line names Intro again and
  // adds no second row. Docks is not listed and goes last.
  EXPECT_EQ(titles(*got), (QStringList{"Finale", "Intro", "Docks"}));

  const QString dir = albumDir();
  for (const char* f : {"Disk 1/01 Intro.mod", "Disk 2/01 Finale.mod", "album.m3u", "!tags.m3u"})
    EXPECT_TRUE(isFile(dir + QLatin1Char('/') + QLatin1String(f))) << f;
  QFile kept(dir + QStringLiteral("/Disk 1/02 Docks.mod"));
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), QByteArray("kept"));
  QFile art(dir + QStringLiteral("/artwork.jpg"));
  ASSERT_TRUE(art.open(QIODevice::ReadOnly));
  // Two pictures are in the archive, and the one named cover is stored as the album's artwork
  // although it lies in a subfolder.
  EXPECT_EQ(art.readAll(), QByteArray("jpeg"));
  EXPECT_FALSE(isFile(dir + QStringLiteral("/readme.txt")));
  EXPECT_FALSE(isFile(dir + QStringLiteral("/Harbour OST/Disk 1/01 Intro.mod")));
  // The ".." parts are dropped and not followed, so this member ends up directly in the album
  // folder.
  EXPECT_TRUE(isFile(dir + QStringLiteral("/escape.mod")));
  // Looks through all files under the test home, so a copy that climbed to some other folder there
  // would be found as well.
  for (const QString& f : filesUnderHome()) {
    if (f.endsWith(QStringLiteral("escape.mod"))) {
      EXPECT_EQ(f, QStringLiteral("documents/online/modland/harbour/escape.mod"));
    }
  }
  EXPECT_FALSE(isFile(home.path() + QStringLiteral("/escape.mod")));
}

// Which playlist orders the album: "!tags.m3u" only when it is the only one; none at all
// leaves the rows to the caller.
TEST_F(AlbumArchiveTest, PlaylistChoice) {
  const QByteArray mod = module("night_ferry.mod");
  struct Case {
    const char* name;
    QList<Member> lists;
    // None means the call itself returns none, which leaves the order to the caller.
    std::optional<QStringList> order;
  } cases[] = {
      {"tags alone", {{"!TAGS.m3u", "b.mod\na.mod\n"}}, QStringList{"B", "A"}},
      {"tie keeps the first",
       {{"one.m3u", "b.mod\n"}, {"two.m3u", "a.mod\n"}},
       QStringList{"B", "A"}},
      {"no playlist", {}, std::nullopt},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new album per case gives each its own folder (set1, set2, set3), so files from an earlier
    // case cannot satisfy a later check.
    const QString album = QStringLiteral("set%1").arg(++n);
    QList<Member> members{{"a.mod", mod}, {"b.mod", mod}};
    members << c.lists;
    const auto got = unpack(QStringLiteral("/a/%1.zip").arg(album), zipOf(members),
                            {track("A", "a.mod", album), track("B", "b.mod", album)});
    // In the tie both playlists have one entry. The first names b.mod, so B leads and the unlisted
    // A follows. The upper-case "!TAGS.m3u" is still recognised and orders the rows when it is
    // alone.
    EXPECT_EQ(got ? std::optional<QStringList>(titles(*got)) : std::nullopt, c.order);
    // Checked in each case because the files must be written even when no order is returned.
    EXPECT_TRUE(isFile(albumDir(album) + QStringLiteral("/a.mod")));
  }
}

// Member names in UTF-8 and in the old code page land under their real names, and a UTF-8
// playlist names them.
TEST_F(AlbumArchiveTest, CodePageAndUtf8Names) {
  const QByteArray mod = module("night_ferry.mod");
  for (const bool cp437 : {false, true}) {
    SCOPED_TRACE(cp437 ? "cp437" : "utf-8");
    // Separate albums keep the rounds apart; otherwise files from the UTF-8 round would already be
    // in place for the code page round.
    const QString album = cp437 ? QStringLiteral("dos") : QStringLiteral("unicode");
    const QByteArray zip = zipOf({{QStringLiteral("Musique/\u00e9t\u00e9.mod"), mod},
                                  {QStringLiteral("Musique/\u00c7a.mod"), mod},
                                  {QStringLiteral("Musique/liste.m3u"),
                                   QStringLiteral("\u00c7a.mod\n\u00e9t\u00e9.mod\n").toUtf8()}},
                                 cp437);
    const auto got =
        unpack(QStringLiteral("/a/%1.zip").arg(album), zip,
               {track(QStringLiteral("Summer"), QStringLiteral("\u00e9t\u00e9.mod"), album),
                track(QStringLiteral("That"), QStringLiteral("\u00c7a.mod"), album)});
    ASSERT_TRUE(got);
    EXPECT_EQ(titles(*got), (QStringList{"That", "Summer"}));
    EXPECT_TRUE(isFile(albumDir(album) + QStringLiteral("/\u00e9t\u00e9.mod")));
    EXPECT_TRUE(isFile(albumDir(album) + QStringLiteral("/\u00c7a.mod")));
  }
}

// A cut archive fails the call with its error and shows the failure.
TEST_F(AlbumArchiveTest, TruncatedArchiveFails) {
  const QByteArray mod = module("night_ferry.mod");
  const QByteArray zip = zipOf({{"a.mod", mod}, {"b.mod", mod}, {"list.m3u", "b.mod\na.mod\n"}});
  // A ZIP keeps its central directory at the end, so the first half has lost it along with part of
  // the data.
  server.serveBytes(QStringLiteral("/a/cut.zip"), zip.left(zip.size() / 2));
  // Damage must throw. Returning none would look like an intact album without a playlist.
  EXPECT_THROW(runTask(QuavenDb::downloadAndExtractZip(url(QStringLiteral("/a/cut.zip")),
                                                       {track("A", "a.mod", "cut")}, std::nullopt)),
               std::exception);
  const auto failure = QuavenDb::downloadStatus().value();
  ASSERT_TRUE(failure);
  EXPECT_TRUE(failure->error.has_value());
}

// A RAR body is an RSN set: stored whole, never unpacked, each row a subsong of it, recorded
// in the library; the next call answers from disk without the network.
TEST_F(AlbumArchiveTest, RarBodyIsKeptWholeAsSubsongSet) {
  // The length is given because the signature ends in a zero byte, which would otherwise end the
  // string early.
  const QByteArray rar = QByteArray("Rar!\x1a\x07\x00", 7) + QByteArray(300, '\x5a');
  server.serveBytes(QStringLiteral("/a/quest.rar"), rar);
  QList<SearchResult> rows;
  for (const char* t : {"Overworld", "Cave", "Castle"}) {
    SearchResult r = track(QLatin1String(t), QLatin1String(t) + QStringLiteral(".spc"), "Quest");
    r.collection = QStringLiteral("snesmusic");
    rows << r;
  }
  const QString link = url(QStringLiteral("/a/quest.rar"));
  const auto got = runTask(QuavenDb::downloadAndExtractZip(link, rows, std::nullopt));
  ASSERT_TRUE(got);
  const QString rsn = QuavenDb::rsnLocalPath(rows.first());
  QFile set(rsn);
  ASSERT_TRUE(set.open(QIODevice::ReadOnly));
  EXPECT_EQ(set.readAll(), rar);
  // The set must be the only file in its folder, which shows that nothing was unpacked beside it.
  EXPECT_EQ(QDir(QFileInfo(rsn).absolutePath()).entryList(QDir::Files),
            QStringList{QStringLiteral("Quest.rsn")});
  ASSERT_EQ(got->size(), 3);
  // Rows keep their ids and order, and the position becomes the subsong index: Overworld 0, Cave
  // 1, Castle 2. All of them now name the one stored set and carry its full size.
  for (qsizetype i = 0; i < got->size(); ++i) {
    EXPECT_EQ((*got)[i].songId, rows[i].songId);
    EXPECT_EQ((*got)[i].subsongIdx, i);
    EXPECT_EQ((*got)[i].formatExt, QStringLiteral("rsn"));
    EXPECT_EQ((*got)[i].filename, QStringLiteral("Quest.rsn"));
    EXPECT_EQ((*got)[i].fileSize, rar.size());
  }
  const auto stored = runTask(db->getTracksForFile(rsn));
  EXPECT_EQ(stored.size(), 3);

  // Compares request counts around the second call, so an unchanged number proves that it was
  // answered from disk.
  const auto before = server.requestsTo(QStringLiteral("/a/quest.rar")).size();
  const auto again = runTask(QuavenDb::downloadAndExtractZip(link, rows, std::nullopt));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->size(), 3);
  EXPECT_EQ(server.requestsTo(QStringLiteral("/a/quest.rar")).size(), before);
}

// A one-row PSF album becomes one row per track: library files and streams a TXTP plays
// are no tracks, titles come from "!tags.m3u", artists from the files' own tags.
TEST_F(AlbumArchiveTest, PsfSetWithTagsBecomesOneRowPerTrack) {
  const QByteArray psf = QByteArray("PSF\x01", 4) + QByteArray(64, '\0');
  // Both artist lines count, whatever the case of the key. They are split at ";", "&" and ",", and
  // the repeated A and the word "null" are dropped, leaving A, B and C.
  const QByteArray tagged = psf + "[TAG]title=x\nartist=A; B & C\nARTIST = A , null\n";
  const QByteArray zip = zipOf({
      {"Set/01.minipsf", tagged},
      {"Set/02.minipsf", tagged},
      {"Set/lib.psflib", psf},
      {"Set/bgm.txtp", "## loop\nbgm01.hca #l 2\n"},
      {"Set/bgm01.hca", "hca"},
      {"Set/bgm02.hca", "hca"},
      {"Set/!tags.m3u", "# %TITLE% Opening\n01.minipsf\n#%title%   Battle\n02.minipsf\n"},
  });
  server.serveBytes(QStringLiteral("/a/psfset.zip"), zip);
  SearchResult album;
  album.songId = QStringLiteral("psf-album");
  album.collection = QStringLiteral("psf");
  album.title = QStringLiteral("Psf Set");
  album.filename = QStringLiteral("psfset.zip");
  album.formatExt = QStringLiteral("minipsf");
  album.album = QStringLiteral("Psf Set");
  album.downloadUrl = url(QStringLiteral("/a/psfset.zip"));
  album.fileSize = zip.size();
  // A single row that stands for the whole archive is what marks such an album; the track rows
  // exist only after unpacking.
  ASSERT_TRUE(QuavenDb::isPsfArchiveAlbum({album}));

  const auto rows = runTask(QuavenDb::downloadPsfAlbum({album}));
  // Seven members give four rows: lib.psflib is a library, bgm01.hca is played through bgm.txtp,
  // and "!tags.m3u" is a playlist. bgm02.hca stays because no TXTP names it.
  ASSERT_EQ(rows.size(), 4);
  const QStringList files{"01.minipsf", "02.minipsf", "bgm.txtp", "bgm02.hca"};
  // The first two titles come from "!tags.m3u", where the case of the tag and the spaces after it
  // do not matter. The other two have no entry and take the file name without its extension.
  const QStringList names{"Opening", "Battle", "bgm", "bgm02"};
  for (qsizetype i = 0; i < rows.size(); ++i) {
    // The id suffix counts from 0, while trackPosition counts from 1.
    EXPECT_EQ(rows[i].songId, QStringLiteral("psf-album#%1").arg(i));
    EXPECT_EQ(rows[i].filename, files[i]);
    EXPECT_EQ(rows[i].displayTitle(), names[i]);
    EXPECT_EQ(rows[i].trackPosition, i + 1);
    EXPECT_TRUE(rows[i].localPath && isFile(*rows[i].localPath));
  }
  EXPECT_EQ(rows[0].artistNames, (QStringList{"A", "B", "C"}));
  EXPECT_TRUE(rows[2].artistNames.isEmpty());

  const auto before = server.requestsTo(QStringLiteral("/a/psfset.zip")).size();
  EXPECT_EQ(runTask(QuavenDb::downloadPsfAlbum({album})).size(), 4);
  EXPECT_EQ(server.requestsTo(QStringLiteral("/a/psfset.zip")).size(), before);
}

// Side files are fetched beside the main file under a name that cannot climb; one without
// an address is an error.
TEST_F(AlbumArchiveTest, AuxFilesLandBesideTheirMainFile) {
  // Parts that are blank, "." or ".." are dropped, not resolved: "a\..\b:c.psflib" keeps its "a",
  // and the backslashes become separators and the colon an underscore. A name made only of such
  // parts gives an empty path.
  const struct {
    const char* name;
    const char* rel;
  } names[] = {{"../lib/x.psflib", "lib/x.psflib"},
               {"a\\..\\b:c.psflib", "a/b_c.psflib"},
               {" / . /..", ""},
               {"plain.psflib", "plain.psflib"}};
  for (const auto& n : names)
    EXPECT_EQ(QuavenDb::auxRelativePath(QLatin1String(n.name)), QLatin1String(n.rel)) << n.name;

  server.serveBytes(QStringLiteral("/a/x.psflib"), "library");
  const QString main = albumDir() + QStringLiteral("/01.minipsf");
  write(main, "mini");
  SearchResult row = track("One", "01.minipsf");
  row.auxFiles = {{QStringLiteral("../lib/x.psflib"), url(QStringLiteral("/a/x.psflib")), {}, 7}};
  runTask(QuavenDb::ensureAuxFiles(row, main));
  // The path is taken relative to the folder of the main file, and the leading ".." of the
  // requested name has no effect.
  QFile lib(albumDir() + QStringLiteral("/lib/x.psflib"));
  ASSERT_TRUE(lib.open(QIODevice::ReadOnly));
  EXPECT_EQ(lib.readAll(), QByteArray("library"));

  row.auxFiles = {{QStringLiteral("missing.psflib"), std::nullopt, {}, 0}};
  // Caught by hand because the message is checked too: it must name the file that has no address.
  try {
    runTask(QuavenDb::ensureAuxFiles(row, main));
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(
        QStringLiteral("aux file \"missing.psflib\" has no download_url")));
  }
}

// A container without a server list: its playlist names the subsongs, credits and year;
// "!tags.m3u" titles what the playlist leaves untitled; sizes count once per file.
TEST_F(AlbumArchiveTest, ContainerWithoutServerListIsProbedFromItsPlaylist) {
  const QString dir = albumDir(QStringLiteral("game"));
  write(dir + QStringLiteral("/game.nsf"), QByteArray(100, 'n'));
  write(dir + QStringLiteral("/other.nsf"), QByteArray(40, 'o'));
  // Subsong numbers in the playlist start at 1 and become indexes from 0. The length 1:30 gives
  // 90000 ms, and "Kettle, and Mira Tone" is split into two artists.
  write(dir + QStringLiteral("/game.m3u"),
        "# @COMPOSER Kettle, and Mira Tone\n# @DATE 1991\n"
        "game.nsf::NSF,1,Intro,1:30\ngame.nsf::NSF,2,,0:45\nother.nsf::NSF,1,,\n");
  write(dir + QStringLiteral("/!tags.m3u"), "#%TITLE Boss\nother.nsf\n");
  SearchResult row = track("Game", "game.nsf", "game");
  row.formatExt = QStringLiteral("nsf");
  row.localPath = dir + QStringLiteral("/game.nsf");
  const auto rows = runTask(QuavenDb::expandContainerAlbum(row));
  ASSERT_EQ(rows.size(), 3);
  // The second entry has no title in either playlist, so it becomes the row's title with its
  // number, "Game (2)". The third is untitled too, but "!tags.m3u" names other.nsf "Boss".
  EXPECT_EQ(titles(rows), (QStringList{"Intro", "Game (2)", "Boss"}));
  EXPECT_EQ(rows[0].subsongIdx, 0);
  EXPECT_EQ(rows[1].subsongIdx, 1);
  EXPECT_EQ(rows[2].subsongIdx, 0);
  EXPECT_EQ(rows[1].songId, QStringLiteral("id-Game#1"));
  // Two rows share game.nsf, so the first carries its 100 bytes and the second 0. Adding up the
  // rows gives 140, the real size on disk.
  EXPECT_EQ(rows[0].fileSize, 100);
  EXPECT_EQ(rows[1].fileSize, 0);
  EXPECT_EQ(rows[2].fileSize, 40);
  EXPECT_EQ(rows[0].subsongCount, 3);
  EXPECT_FALSE(rows[2].subsongCount);
  EXPECT_EQ(rows[0].artistNames, (QStringList{"Kettle", "Mira Tone"}));
  EXPECT_EQ(rows[0].year, 1991);
  EXPECT_EQ(rows[0].durationMs, 90000);
}

// A container with a server list: a folder left by another track list is wiped (artwork
// kept) before the album is extracted, and every row then names its extracted file.
TEST_F(AlbumArchiveTest, StaleAlbumFolderIsWipedBeforeExtraction) {
  const SearchResult album = row(server.data().songRow(
      *server.data().song(QStringLiteral("5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5e07")),
      server.baseUrl()));
  // Expanded from the server's list alone, before anything is downloaded. The first row is enough
  // to find the folder that the album will use.
  const QList<SearchResult> bare = QuavenDb::subsongRowsFromServer(album);
  const QString dir = QuavenDb::artworkDirForResult(bare.first());
  // A tune that the server's list does not have is what makes the folder look like another
  // album's. The artwork beside it must survive the wipe.
  write(dir + QStringLiteral("/old tune.mod"), "stale");
  write(dir + QStringLiteral("/artwork.png"), "art");
  const auto rows = runTask(QuavenDb::expandContainerAlbum(album));
  EXPECT_TRUE(logged(QStringLiteral("stale album extraction")));
  EXPECT_FALSE(isFile(dir + QStringLiteral("/old tune.mod")));
  EXPECT_TRUE(isFile(dir + QStringLiteral("/artwork.png")));
  ASSERT_EQ(rows.size(), 3);
  // Both parts are needed: the row must have a path, and the file must really be there after the
  // wipe and the new extraction.
  for (const SearchResult& r : rows) EXPECT_TRUE(r.localPath && isFile(*r.localPath));
}

// An album is marked as written only when every row found its place; a SNES row without a
// stored set is skipped.
TEST_F(AlbumArchiveTest, MaterialisedOnlyWhenEveryRowIsWritten) {
  SearchResult a = track("One", "one.mod", "mat");
  SearchResult spc = track("Two", "two.spc", "mat");
  // Marks the row as part of a SNES set. No set was stored for it, so it has no file to point to
  // and is skipped.
  spc.collection = QStringLiteral("snesmusic");
  runTask(QuavenDb::materializeAlbumTracks(QStringLiteral("Mat"), {a}));
  EXPECT_TRUE(runTask(db->isAlbumMaterialised(QStringLiteral("mat"))));
  // The same good row goes in again under another album id. Only one of two rows is written, so
  // mat2 stays unmarked and the log says 1/2.
  runTask(
      QuavenDb::materializeAlbumTracks(QStringLiteral("Mat 2"), {a, spc}, QStringLiteral("mat2")));
  EXPECT_FALSE(runTask(db->isAlbumMaterialised(QStringLiteral("mat2"))));
  EXPECT_TRUE(logged(QStringLiteral("[QuavenDb] materialise \"Mat 2\": 1/2")));
}

TEST(TopEntryIndex, PrefersTheMatchingSubsong) {
  auto r = [](const char* id, qint64 sub) {
    SearchResult s;
    s.songId = QLatin1String(id);
    s.subsongIdx = sub;
    return s;
  };
  // The last row has subsong index 2 although its id ends in "#1", so the test can tell a match on
  // the index from one on the id.
  const QList<SearchResult> list{r("x#0", 0), r("s#0", 0), r("s#1", 2)};
  SearchResult from;
  // Without a top song the first row is the answer. With song "s", index 2 finds row 2, and index
  // 7, which no row has, falls back to the first row of "s", row 1. An unknown song gives 0 again.
  EXPECT_EQ(QuavenDb::topEntryIndex(list, from), 0);
  from.topSongId = QStringLiteral("s");
  from.topSubsongIndex = 2;
  EXPECT_EQ(QuavenDb::topEntryIndex(list, from), 2);
  from.topSubsongIndex = 7;
  EXPECT_EQ(QuavenDb::topEntryIndex(list, from), 1);
  from.topSongId = QStringLiteral("none");
  EXPECT_EQ(QuavenDb::topEntryIndex(list, from), 0);
}

// As the album page does: the album's details and tracks asked for, its archive downloaded
// and unpacked, and the tracks played one after another in the order of its playlist.
TEST_F(AlbumArchiveTest, LoopbackAlbumPlaysInItsPlaylistOrder) {
  const auto details = runTask(QuavenDb::fetchAlbumDetails(
      QStringLiteral("Chip Voyage"), QStringLiteral("modland"), QStringLiteral("chip-voyage")));
  ASSERT_FALSE(details.isEmpty());
  ASSERT_TRUE(details.first().zipUrl);
  const auto tracks = runTask(QuavenDb::albumTracks(QStringLiteral("chip-voyage")));
  // The server's order differs from the one expected after unpacking, so the later check proves
  // that the archive's playlist reordered the rows.
  ASSERT_EQ(titles(tracks), (QStringList{"Night Ferry", "Harbour Lights", "Low Tide"}));
  const auto rows = runTask(QuavenDb::downloadAndExtractZip(*details.first().zipUrl, tracks,
                                                            details.first().mirrorZipUrl,
                                                            QStringLiteral("chip-voyage")));
  ASSERT_TRUE(rows);
  ASSERT_EQ(titles(*rows), (QStringList{"Low Tide", "Night Ferry", "Harbour Lights"}));
  // The artwork is looked for beside the first track, in the folder that localPath gives for its
  // row.
  EXPECT_TRUE(isFile(QFileInfo(QuavenDb::localPath(rows->first())).absolutePath() +
                     QStringLiteral("/artwork.png")));

  auto engine = QuavenAudio::bind();
  ASSERT_TRUE(engine->init());
  QStringList played;
  for (const SearchResult& r : *rows) {
    const QString path = runTask(QuavenDb::downloadToLibrary(r));
    ASSERT_TRUE(engine->loadFile(path)) << path.toStdString();
    ASSERT_TRUE(engine->play());
    // Playback starts in the background, so this waits up to 100 rounds for the position to move
    // and goes on as soon as it does.
    for (int i = 0; i < 100 && engine->positionSeconds() <= 0.0; ++i) spinFor(20);
    EXPECT_GT(engine->positionSeconds(), 0.0) << path.toStdString();
    // Stopped before the next file is loaded, so the position read in the next round cannot come
    // from a tune still playing.
    engine->stop();
    played << QFileInfo(path).fileName();
  }
  engine->uninit();
  EXPECT_EQ(played, (QStringList{"low_tide.mod", "night_ferry.mod", "harbour_lights.mod"}));
}
