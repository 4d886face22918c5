// The album page's controller against scripted services: how each album shape loads and
// what a tap, "Play album" or a download fetches before the queue gets the rows.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "catalogue/quaven_db.h"
#include "fake_album_services.h"
#include "screens/album_controller.h"
#include "support/event_wait.h"
#include "support/catalogue_access.h"

namespace {

using testwait::waitFor;

// Builds a plain one-file row: a .mod with its own download link and neither album id nor subsong
// count. Tests turn it into another album shape by changing single fields, so a new default here
// could alter what the controller takes the row for.
SearchResult song(const QString& id, std::optional<qint64> position = std::nullopt) {
  SearchResult r;
  r.songId = id;
  r.collection = QStringLiteral("modland");
  r.title = QStringLiteral("Song ") + id;
  r.filename = id + QStringLiteral(".mod");
  r.formatExt = QStringLiteral("mod");
  r.downloadUrl = QStringLiteral("https://files.example/") + id + QStringLiteral(".mod");
  r.fileSize = 1000;
  r.trackPosition = position;
  return r;
}

// Ids count from 0 and positions from 1, so s7 sits at index 7 with position 8. Tests rely on the
// index matching the number in the id when they tap a row and then look for it by name.
QList<SearchResult> album(int n, const QString& ext = QStringLiteral("mod")) {
  QList<SearchResult> rows;
  for (int i = 0; i < n; ++i) {
    SearchResult r = song(QStringLiteral("s%1").arg(i), i + 1);
    r.formatExt = ext;
    rows << r;
  }
  return rows;
}

// The id can be absent in two ways: std::nullopt is no id at all, while QString() gives an
// optional that has a value, an empty string. Both occur in the tests below.
AlbumRef albumRef(const QString& name, std::optional<QString> id) {
  AlbumRef r;
  r.name = name;
  r.albumId = std::move(id);
  return r;
}

// One call of startAlbumQueue. The start index stays empty when the album is played as a whole and
// no row was tapped.
struct Queued {
  QList<SearchResult> rows;
  std::optional<int> start;
};

// The controller keeps a pointer to services, and the playback callbacks capture this page. So c
// is declared last, to be destroyed first, and a page must not be copied or moved once it is open.
struct Page {
  FakeAlbumServices services;
  QList<Queued> queued;
  QList<SearchResult> playedOne;
  std::unique_ptr<AlbumController> c;

  // Script the services before calling this, since start() begins loading at once. The ASSERT
  // inside leaves only open() when the wait times out; the calling test runs on and fails at its
  // own checks.
  void open(AlbumRef ref = albumRef(QStringLiteral("Chip Voyage"), QStringLiteral("chip-voyage"))) {
    AlbumPlayback p;
    p.startAlbumQueue = [this](const QList<SearchResult>& rows, std::optional<int> start) {
      queued.append({rows, start});
    };
    p.playOne = [this](const SearchResult& row) { playedOne << row; };
    c = std::make_unique<AlbumController>(ref, &services, p);
    c->start();
    // Rows and album details have separate loading flags. Waiting for both matters to the archive
    // test, whose zip link comes with the details and must be known before the tap.
    ASSERT_TRUE(waitFor([&] { return !c->loading() && !c->loadingDetails(); }));
  }
  QStringList songIds(const QList<SearchResult>& rows) const {
    QStringList out;
    for (const SearchResult& r : rows) out << r.songId;
    return out;
  }
};

// Sets the flag only after the forced download has finished, so a test can poll it with waitFor. A
// QCoro task starts at once and goes on when its Task object is dropped, which lets the caller
// ignore the result; the controller and the flag must outlive it.
QCoro::Task<void> ensureThenMark(AlbumController* c, bool* done) {
  auto ensuring = c->ensureDownloaded(true);
  co_await std::move(ensuring);
  *done = true;
}

}  // namespace

class AlbumControllerTest : public ::testing::Test {
protected:
  // The documents folder is state shared by the whole process, so each test points it at its own
  // temporary folder. TearDown resets it before the fixture's members are destroyed, hence before
  // that folder is deleted.
  void SetUp() override { TestAccess<QuavenDb>::setDocumentsDir(docs.path()); }
  void TearDown() override { TestAccess<QuavenDb>::setDocumentsDir(QString()); }
  QTemporaryDir docs;
};

TEST_F(AlbumControllerTest, PerFileAlbumTapQueuesTheWholeAlbumAndPrefetchesTheRest) {
  Page page;
  page.services.albumRows = album(120);
  page.services.totalCount = 120;
  page.services.onDisk = {QStringLiteral("s7")};
  page.open();
  // The first page holds 50 of the 120 rows and loadMore brings the next 50, so 20 rows are still
  // unknown to the page when the tap comes.
  ASSERT_EQ(page.c->loaded(), 50);
  EXPECT_TRUE(page.c->hasMore());
  page.c->loadMore();
  ASSERT_TRUE(waitFor([&] { return page.c->loaded() == 100; }));

  page.c->onTrackTap(page.c->tracks().at(60));
  ASSERT_TRUE(waitFor([&] { return !page.queued.isEmpty(); }));
  // With 100 of 120 rows loaded, the tap does not ask for the missing 20 but makes one request for
  // the whole album, recorded as (500, 0).
  EXPECT_EQ(page.services.pages.last(), std::make_pair(500, 0));
  EXPECT_EQ(page.queued.first().rows.size(), 120);
  // The start index refers to the full list of 120, where the tapped s60 is still at index 60.
  EXPECT_EQ(page.queued.first().start, std::optional<int>(60));
  // Every row now names the page's album.
  EXPECT_EQ(page.queued.first().rows.last().albumId, std::optional<QString>("chip-voyage"));
  // The other 119, less the one already on disk, download in list order.
  ASSERT_TRUE(waitFor([&] { return page.services.fileJobs.size() == 118; }));
  EXPECT_EQ(page.services.fileJobs.first().row.songId, QStringLiteral("s0"));
  // The job's key is the song id and the filename joined by a bar.
  EXPECT_EQ(page.services.fileJobs.first().key, QStringLiteral("s0|s0.mod"));
  for (const FileDownloadJob& j : page.services.fileJobs) {
    EXPECT_NE(j.row.songId, QStringLiteral("s60"));
    EXPECT_NE(j.row.songId, QStringLiteral("s7"));
  }
  EXPECT_FALSE(page.services.calls.contains(QStringLiteral("zip")));
}

TEST_F(AlbumControllerTest, ContainerTapExpandsItOnceAndQueuesTheSubsongs) {
  Page page;
  SearchResult box = song(QStringLiteral("box"));
  // A subsong count above one on the album's only row is what makes this album a container.
  box.subsongCount = 3;
  page.services.albumRows = {box};
  page.services.expanded = {song(QStringLiteral("box#0")), song(QStringLiteral("box#1")),
                            song(QStringLiteral("box#2"))};
  page.open();
  EXPECT_TRUE(page.c->container());
  EXPECT_FALSE(page.c->containerDownloaded());
  EXPECT_TRUE(page.c->needsDownloadToShowTracks());
  // The file is not on disk, so opening the page must not expand it. The forced redownload test
  // covers the opposite case, where opening expands at once.
  EXPECT_FALSE(page.services.calls.contains(QStringLiteral("expand")));

  page.c->onTrackTap(box);
  ASSERT_TRUE(waitFor([&] { return !page.queued.isEmpty(); }));
  // Exactly one expansion has to serve both the queue and the page, whose list grows from the
  // single container row to three subsongs.
  EXPECT_EQ(page.services.calls.count(QStringLiteral("expand")), 1);
  EXPECT_EQ(page.songIds(page.queued.first().rows),
            (QStringList{"box#0", "box#1", "box#2"}));
  EXPECT_TRUE(page.c->containerDownloaded());
  EXPECT_TRUE(page.c->albumDownloaded());
  EXPECT_EQ(page.c->loaded(), 3);
  // Subsongs of one file: nothing to prefetch.
  EXPECT_TRUE(page.services.fileJobs.isEmpty());
}

TEST_F(AlbumControllerTest, PsfAlbumDownloadsOnlyWhenPlayed) {
  Page page;
  SearchResult set = song(QStringLiteral("psf"));
  // The minipsf extension together with a .7z link stands for a set packed in one archive, shown
  // as a single row until it is fetched.
  set.formatExt = QStringLiteral("minipsf");
  set.downloadUrl = QStringLiteral("https://files.example/set.7z");
  page.services.albumRows = {set};
  page.services.psfRows = {song(QStringLiteral("psf#0"), 1), song(QStringLiteral("psf#1"), 2)};
  page.open();
  // Opening the page fetched nothing: the one row waits for a download or a play.
  EXPECT_TRUE(page.c->psfAlbum());
  EXPECT_FALSE(page.c->psfDownloaded());
  EXPECT_FALSE(page.c->albumDownloaded());
  EXPECT_TRUE(page.c->needsDownloadToShowTracks());
  EXPECT_FALSE(page.services.calls.contains(QStringLiteral("psf")));

  page.c->playAll();
  ASSERT_TRUE(waitFor([&] { return !page.queued.isEmpty(); }));
  EXPECT_EQ(page.services.calls.count(QStringLiteral("psf")), 1);
  EXPECT_EQ(page.songIds(page.queued.first().rows), (QStringList{"psf#0", "psf#1"}));
  // Nothing was tapped, so no start index is passed on; choosing one is left to the queue.
  EXPECT_FALSE(page.queued.first().start.has_value());
  EXPECT_TRUE(page.c->psfDownloaded());
  EXPECT_EQ(page.c->loaded(), 2);
}

TEST_F(AlbumControllerTest, AlbumArchiveIsFetchedUnlessItsFilesAreThere) {
  for (const bool cached : {false, true}) {
    SCOPED_TRACE(cached ? "cached" : "not cached");
    Page page;
    AlbumDetails d;
    d.albumId = QStringLiteral("chip-voyage");
    // The zip link in the details is what sets this album apart from the per-file one above. The
    // rows themselves still carry their own links, which must go unused.
    d.zipUrl = QStringLiteral("https://files.example/chip-voyage.zip");
    page.services.details = {d};
    page.services.albumRows = album(3);
    page.services.totalCount = 3;
    page.services.albumFilesCached = cached;
    page.open();
    page.c->onTrackTap(page.c->tracks().at(1));
    ASSERT_TRUE(waitFor([&] { return !page.queued.isEmpty(); }));
    // With the files cached the tap goes straight to the queue; otherwise the archive is fetched
    // once first. Either way the start index is that of the tapped row.
    EXPECT_EQ(page.services.calls.count(QStringLiteral("zip")), cached ? 0 : 1);
    EXPECT_EQ(page.queued.first().start, std::optional<int>(1));
    EXPECT_TRUE(page.services.fileJobs.isEmpty());  // an archive is not fetched per file
  }
}

TEST_F(AlbumControllerTest, ASecondTapWhileTheFirstPreparesDoesNothing) {
  Page page;
  page.services.albumRows = album(60);
  page.services.totalCount = 60;
  page.open();
  // The gate is put in place only after the page has opened, so the first load passes freely. The
  // album has 60 rows and 50 are loaded, so the tap needs another fetch, and that one is held
  // until the gate finishes.
  page.services.gate = std::make_shared<QPromise<void>>();
  page.services.gate->start();
  page.c->onTrackTap(page.c->tracks().at(3));
  // The busy flag must be set before onTrackTap returns, or the tap and the playAll that follow in
  // the same turn would slip through.
  EXPECT_TRUE(page.c->tapBusy());
  page.c->onTrackTap(page.c->tracks().at(5));
  page.c->playAll();
  page.services.gate->finish();
  ASSERT_TRUE(waitFor([&] { return !page.c->tapBusy(); }));
  // Gives a second play that was wrongly postponed instead of dropped a chance to reach the queue
  // before the calls are counted.
  QCoreApplication::processEvents();
  ASSERT_EQ(page.queued.size(), 1);
  EXPECT_EQ(page.queued.first().start, std::optional<int>(3));
  EXPECT_EQ(page.services.pages.size(), 2);  // the first page and one whole-album fetch
}

TEST_F(AlbumControllerTest, ForcedRedownloadOfAContainerPurgesOnlyItsFolderAndExpandsAgain) {
  Page page;
  SearchResult box = song(QStringLiteral("box"));
  box.subsongCount = 2;
  box.albumId = QStringLiteral("boxed");
  page.services.albumRows = {box};
  // The container is already on disk, so opening the page expands it: this is the first of the two
  // expansions counted below.
  page.services.containerOnDisk = true;
  page.services.expanded = {song(QStringLiteral("box#0")), song(QStringLiteral("box#1"))};
  page.open(albumRef(QStringLiteral("Boxed"), QStringLiteral("boxed")));
  ASSERT_TRUE(page.c->containerDownloaded());
  ASSERT_EQ(page.services.calls.count(QStringLiteral("expand")), 1);
  const int pagesBefore = int(page.services.pages.size());

  bool done = false;
  ensureThenMark(page.c.get(), &done);
  ASSERT_TRUE(waitFor([&] { return done; }));
  ASSERT_EQ(page.services.purged.size(), 1);
  // The purged folder is made of the documents folder, "online", the row's collection and its
  // album id, here online/modland/boxed. Purging any level higher would delete other albums too.
  EXPECT_EQ(QDir::cleanPath(page.services.purged.first()),
            QDir::cleanPath(docs.path() + QStringLiteral("/online/modland/boxed")));
  EXPECT_EQ(int(page.services.pages.size()), pagesBefore + 1);  // the container row again
  EXPECT_EQ(page.services.calls.count(QStringLiteral("expand")), 2);
  EXPECT_TRUE(page.c->containerDownloaded());
}

TEST_F(AlbumControllerTest, AlbumIdIsStampedOnlyWhereItIsMissing) {
  Page page;
  page.services.albumRows = album(1);
  page.open();
  SearchResult own = song(QStringLiteral("a"));
  own.albumId = QStringLiteral("other");
  SearchResult bare = song(QStringLiteral("b"));
  bare.popularity = 99;
  bare.hasVideo = true;
  const QList<SearchResult> stamped = page.c->stampAlbumId({own, bare});
  EXPECT_EQ(stamped[0].albumId, std::optional<QString>("other"));
  EXPECT_EQ(stamped[1].albumId, std::optional<QString>("chip-voyage"));
  // Stamping does more than fill in the id: the row goes in with popularity 99 and a video, and
  // comes out with neither.
  EXPECT_FALSE(stamped[1].popularity.has_value());
  EXPECT_FALSE(stamped[1].hasVideo);

  Page nameOnly;
  nameOnly.services.albumRows = album(1);
  // An id that is present but empty counts as missing, so the row stays without an album id
  // instead of receiving an empty one.
  nameOnly.open(albumRef(QStringLiteral("No Id"), QString()));
  EXPECT_FALSE(nameOnly.c->stampAlbumId({bare}).first().albumId.has_value());
}

TEST_F(AlbumControllerTest, FavouriteWritesTheWholeAlbumAndRecordsItForTheAccount) {
  Page page;
  page.services.albumRows = album(120);
  page.services.totalCount = 120;
  page.services.token = true;
  page.open();
  ASSERT_TRUE(page.c->favouriteKnown());
  page.c->toggleFavourite();
  EXPECT_TRUE(page.c->favourite());  // at once, before the database
  ASSERT_TRUE(waitFor([&] { return !page.services.materialised.isEmpty(); }));
  // All 120 rows are written although the page has loaded only 50, so the favourite does not
  // depend on how far the user scrolled.
  EXPECT_EQ(page.services.materialised.first().size(), 120);
  EXPECT_EQ(page.services.recorded,
            (QList<std::pair<QString, bool>>{{QStringLiteral("chip-voyage"), true}}));

  page.c->toggleFavourite();
  ASSERT_TRUE(waitFor([&] { return page.services.favouriteWrites.size() == 2; }));
  // Lets late work finish first, so that the check on materialised would catch rows written again
  // when the favourite is taken back.
  QCoreApplication::processEvents();
  EXPECT_EQ(page.services.favouriteWrites, (QList<bool>{true, false}));
  EXPECT_EQ(page.services.materialised.size(), 1);
}

TEST_F(AlbumControllerTest, LoadingRules) {
  // total_count 0 on the first row disables paging even when exactly 50 rows came.
  Page zero;
  zero.services.albumRows = album(50);
  zero.services.totalCount = 0;
  zero.open();
  EXPECT_EQ(zero.c->loaded(), 50);
  EXPECT_FALSE(zero.c->hasMore());

  // An album without id whose tracks are in the local library asks the service nothing.
  Page local;
  // One record serves two cases: the album found in the library without asking the service, and
  // the fallback after the service fails.
  TrackRecord t;
  t.id = QStringLiteral("t1");
  t.filePath = QStringLiteral("/music/a.mod");
  t.title = QStringLiteral("A");
  local.services.localTracks = {t};
  local.open(albumRef(QStringLiteral("My Album"), std::nullopt));
  EXPECT_TRUE(local.services.calls.isEmpty()) << local.services.calls.join(",").toStdString();
  EXPECT_EQ(local.c->loaded(), 1);

  // Offline: the copies on this computer, with the banner; without any, the network text.
  Page offline;
  offline.services.failTracksOffline = true;
  offline.services.localTracks = {t};
  // The default album has an id, so the service is asked first and the local copies are used only
  // after it fails.
  offline.open();
  EXPECT_TRUE(offline.c->offlineFallback());
  EXPECT_FALSE(offline.c->errorText().has_value());
  EXPECT_EQ(offline.c->loaded(), 1);

  Page nothing;
  nothing.services.failTracksOffline = true;
  nothing.open();
  EXPECT_FALSE(nothing.c->offlineFallback());
  EXPECT_EQ(nothing.c->errorText(), std::optional<QString>("Connection failed, try again"));
}
