// The playlist screens' writes against a real library database: a drag reorder and a
// removal keep the stored order, deleting a folder drops the account copies of its
// backed-up playlists before the local rows, and the favourites list never lets an older
// run overwrite a newer one.
#include "library/playlists/favourites_loader.h"
#include "library/playlists/local_playlist_view.h"
#include "library/playlists/playlist_account.h"
#include "support/fake_playlist_remote.h"
#include "persistence/local_db.h"
#include "persistence/track_queries.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include "support/on_db.h"

using namespace localdb;

namespace {

// Fixture that gives each test its own migrated library database in a temporary folder, plus
// helpers to fill playlists and read them back. Tests seed through playlistOf(), change the data
// through the same LocalDb calls or PlaylistAccount functions they are checking, then compare what
// the database returns. entries() and titles() use the LocalDb read call, while positions() looks
// at the table directly. The account side is a fake whose onDelete hook a test fills in to observe
// or fail a delete.
class PlaylistStore : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    env.appSupportDir = dir.path();
    db = std::make_unique<LocalDb>(dir.path() + "/quaven_local.db", env);
    ASSERT_TRUE(QCoro::waitFor(db->initialize()));
  }
  // Closes the database while its folder still exists; dir deletes that folder when the fixture is
  // destroyed.
  void TearDown() override {
    db.reset();
  }
  // A playlist holding one track per title, in that order.
  QString playlistOf(const QStringList& titles, std::optional<QString> folderId = {}) {
    return onDb(*db, [titles, folderId](sqlite3* c) {
      const QString id = createPlaylist(c, QStringLiteral("P"), folderId);
      QStringList tracks;
      for (const QString& t : titles) {
        UpsertTrack u;
        // Title "A" becomes /m/A.mod, a file these tests never create. Such a track counts as lost
        // until a test points it at a real file.
        u.filePath = QStringLiteral("/m/") + t + QStringLiteral(".mod");
        u.title = t;
        tracks << upsertTrack(c, u);
      }
      addTracksToPlaylists(c, AppRoots{}, {id}, tracks, false);
      return id;
    });
  }
  QList<PlaylistEntry> entries(const QString& id) {
    return QCoro::waitFor(db->getPlaylistEntryRefs(id));
  }
  QStringList titles(const QString& id) {
    QStringList out;
    for (const PlaylistEntry& e : entries(id)) out << e.displayTitle();
    return out;
  }
  // Reads the raw column because titles() shows only the relative order: a gap or a count starting
  // at 0 would look the same there.
  QList<double> positions(const QString& id) {
    return onDb(*db, [id](sqlite3* c) {
      QList<double> out;
      for (const Row& r : query(c,
                                "SELECT position FROM playlist_tracks WHERE playlist_id = ? "
                                "ORDER BY position",
                                {id}))
        out << r.value("position").toDouble();
      return out;
    });
  }

  QTemporaryDir dir;
  MigrationEnv env;
  std::unique_ptr<LocalDb> db;
  FakePlaylistRemote remote;
};

}  // namespace

TEST_F(PlaylistStore, DragReorderAndRemovalKeepTheStoredOrder) {
  const QString id = playlistOf({"A", "B", "C", "D"});
  // move() takes the old index and the index after the move: A B C D with move(0, 2) becomes B C A
  // D. Its result is the order to store.
  LocalPlaylistView view(entries(id), {});
  QCoro::waitFor(db->setPlaylistEntryOrder(id, view.move(0, 2)));  // A below C
  EXPECT_EQ(titles(id), (QStringList{"B", "C", "A", "D"}));
  EXPECT_EQ(positions(id), (QList<double>{1, 2, 3, 4}));  // the stored order counts from 1

  // Read again after the reorder, because removal goes by entry id and index 1 must be C in the
  // new order.
  const QList<PlaylistEntry> now = entries(id);
  QCoro::waitFor(db->removePlaylistEntries(id, {now[1].id}));  // C
  EXPECT_EQ(titles(id), (QStringList{"B", "A", "D"}));

  // A later drag works on what the database now holds, and a new track goes to the end.
  LocalPlaylistView after(entries(id), {});
  // The list is now B A D, so moving index 2 to 0 gives D B A.
  QCoro::waitFor(db->setPlaylistEntryOrder(id, after.move(2, 0)));
  // This second playlist exists only to create track E. playlistOf() returns the playlist id, so
  // the track id has to be queried from its single row.
  const QString extra = playlistOf({"E"});
  const QString eTrack = onDb(*db, [extra](sqlite3* c) {
    return text(
        queryValue(c, "SELECT track_id FROM playlist_tracks WHERE playlist_id = ?", {extra}));
  });
  QCoro::waitFor(db->addTracksToPlaylists({id}, {eTrack}, false));
  EXPECT_EQ(titles(id), (QStringList{"D", "B", "A", "E"}));
}

TEST_F(PlaylistStore, FirstPageIsTheHeadOfTheWholeList) {
  // Stored out of the order added; every other track's file exists, the others are lost.
  const QString id = playlistOf({"A", "B", "C", "D", "E", "F"});
  const QString files = dir.path() + QStringLiteral("/files");
  QDir().mkpath(files);
  onDb(*db, [id, files](sqlite3* c) {
    // n is tested before the increment and used after it, so rows 1, 3 and 5 get 1.mod, 3.mod and
    // 5.mod. With six rows that makes three present files in whatever order the rows arrive.
    int n = 0;
    for (const Row& r :
         query(c, "SELECT track_id FROM playlist_tracks WHERE playlist_id = ?", {id}))
      if (n++ % 2 == 0) {
        const QString path = files + QStringLiteral("/%1.mod").arg(n);
        // Opening for writing creates the empty file, and the temporary QFile closes it at the end
        // of the statement.
        QFile(path).open(QIODevice::WriteOnly);
        exec(c, "UPDATE tracks SET file_path = ? WHERE id = ?", {path, r.value("track_id")});
      }
  });
  LocalPlaylistView view(entries(id), {});
  view.move(5, 0);
  // Only the result of the second move is stored. The checks below compare each page with the
  // whole list as read back, not with a fixed order.
  QCoro::waitFor(db->setPlaylistEntryOrder(id, view.move(1, 3)));
  const QList<PlaylistEntry> whole = entries(id);
  ASSERT_EQ(whole.size(), 6);
  EXPECT_EQ(
      std::count_if(whole.cbegin(), whole.cend(), [](auto& e) { return e.track.has_value(); }), 3);
  // The limits cover a single entry, a partial page, exactly the whole list and more than the list
  // holds.
  for (const int limit : {1, 4, 6, 10}) {
    const PlaylistEntriesPage page = QCoro::waitFor(db->getPlaylistEntriesPage(id, limit));
    EXPECT_EQ(page.total, 6);
    // Must stop the test on a mismatch, since the loop below uses the page's indexes on the whole
    // list. A limit of 10 gives min(10, 6) = 6 entries.
    ASSERT_EQ(page.entries.size(), std::min(limit, 6)) << limit;
    for (int i = 0; i < page.entries.size(); ++i) {
      EXPECT_EQ(page.entries[i].id, whole[i].id) << limit << " at " << i;
      EXPECT_EQ(page.entries[i].displayTitle(), whole[i].displayTitle());
      // A page has to tell lost files from present ones just as the full read does.
      EXPECT_EQ(page.entries[i].track.has_value(), whole[i].track.has_value());
    }
  }
}

TEST_F(PlaylistStore, FolderDeleteUnlinksEveryBackedUpPlaylistFirst) {
  const QString top = QCoro::waitFor(db->createPlaylistFolder(QStringLiteral("Top"), std::nullopt));
  const QString inner = QCoro::waitFor(db->createPlaylistFolder(QStringLiteral("Inner"), top));
  // One linked playlist sits directly in the deleted folder and one a level deeper, so the delete
  // must walk nested folders. The unlinked one must cause no account call, and the one outside
  // must survive.
  const QString linkedTop = playlistOf({"a"}, top);
  const QString linkedInner = playlistOf({"b"}, inner);
  const QString localOnly = playlistOf({"c"}, inner);
  const QString outside = playlistOf({"d"});
  QCoro::waitFor(db->setPlaylistServerLink(linkedTop, QStringLiteral("srv-1")));
  QCoro::waitFor(db->setPlaylistServerLink(linkedInner, QStringLiteral("srv-2")));
  QCoro::waitFor(db->setPlaylistServerLink(outside, QStringLiteral("srv-3")));

  // Each account delete sees its playlist still on the device: the copy goes first.
  QStringList deleted;
  QStringList stillLocal;
  LocalDb* raw = db.get();
  // The captures of a coroutine lambda live in the lambda object, not in the coroutine, so
  // onDelete must keep it until the delete has finished. The referenced lists outlive the
  // waitFor() below.
  remote.onDelete = [&deleted, &stillLocal, raw](QString serverId) -> QCoro::Task<void> {
    deleted << serverId;
    auto lookup = raw->playlistByServerId(serverId);
    if (co_await lookup) stillLocal << serverId;
    // Thrown after both lists are filled, so the failed call is still recorded. A failed account
    // delete must not keep the local playlist: linkedInner is expected to be gone too.
    if (serverId == QLatin1String("srv-2")) throw std::runtime_error("offline");
  };
  QCoro::waitFor(PlaylistAccount::deleteFolder(&remote, db.get(), top));

  // Sorted because the order of the account deletes is not part of what is checked.
  deleted.sort();
  stillLocal.sort();
  EXPECT_EQ(deleted, (QStringList{"srv-1", "srv-2"}));
  EXPECT_EQ(stillLocal, deleted);
  for (const QString& gone : {linkedTop, linkedInner, localOnly})
    EXPECT_FALSE(QCoro::waitFor(db->playlistById(gone))) << gone.toStdString();
  EXPECT_TRUE(QCoro::waitFor(db->getAllPlaylistFolders()).isEmpty());
  const auto kept = QCoro::waitFor(db->playlistById(outside));
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->serverId, QStringLiteral("srv-3"));
}

TEST_F(PlaylistStore, DeletingABackedUpPlaylistDropsTheAccountCopyBeforeTheRow) {
  const QString id = playlistOf({"a", "b"});
  QCoro::waitFor(db->setPlaylistServerLink(id, QStringLiteral("srv-9")));
  // Starts false, so the test also fails if the account delete is never called.
  bool rowPresentAtDelete = false;
  LocalDb* raw = db.get();
  remote.onDelete = [&, raw](QString) -> QCoro::Task<void> {
    auto lookup = raw->playlistById(id);
    rowPresentAtDelete = (co_await lookup).has_value();
  };
  QCoro::waitFor(
      PlaylistAccount::deletePlaylist(&remote, db.get(), *QCoro::waitFor(db->playlistById(id))));
  EXPECT_TRUE(rowPresentAtDelete);
  EXPECT_FALSE(QCoro::waitFor(db->playlistById(id)));
}

namespace {

TrackRecord placeholder(const QString& path, qint64 subsong, const QString& title) {
  TrackRecord t;
  t.filePath = path;
  t.subsongIdx = subsong;
  t.title = title;
  return t;
}

// Suspends the coroutine while the event loop keeps running, so other runs can go on meanwhile.
// Starting the timer before awaiting it loses nothing, as it can only fire once control is back in
// the event loop.
QCoro::Task<void> sleepMs(int ms) {
  QTimer timer;
  timer.setSingleShot(true);
  timer.start(ms);
  co_await timer;
}

}  // namespace

TEST(FavouritesLoader, AnOlderRunNeverOverwritesANewerList) {
  // The first load sees one favourite whose title is completed slowly; the second load,
  // started meanwhile, sees two favourites and completes fast.
  int loads = 0;
  FavouritesLoader::Sources s;
  s.load = [&loads]() -> QCoro::Task<QList<TrackRecord>> {
    const int n = ++loads;
    if (n == 1) co_return QList<TrackRecord>{placeholder("/x.sid", 1, "x.sid #2")};
    co_return QList<TrackRecord>{placeholder("/x.sid", 1, "x.sid #2"),
                                 placeholder("/y.sid", 0, "y.sid #1")};
  };
  s.missingFiles = [](QList<TrackRecord>) -> QCoro::Task<QSet<QString>> { co_return {}; };
  int asks = 0;
  s.titles = [&asks](QString path, QList<TrackRecord>) -> QCoro::Task<QHash<qint64, QString>> {
    // The first title request takes 150 ms and later ones 5 ms, so the run started second can
    // finish while the first still waits.
    const int n = ++asks;
    co_await sleepMs(n == 1 ? 150 : 5);
    // Titles are keyed by subsong index. An empty answer, as for /y.sid, leaves the track with the
    // title it was loaded with.
    if (path == QLatin1String("/x.sid")) co_return QHash<qint64, QString>{{1, "Second tune"}};
    co_return QHash<qint64, QString>{};
  };
  FavouritesLoader loader(s);
  auto first = loader.reload();
  auto second = loader.reload();
  QCoro::waitFor(std::move(second));
  // The slow run must also have ended before the checks, or its late result could arrive unseen.
  // If it replaced the list, one track would be left instead of two.
  QCoro::waitFor(std::move(first));
  ASSERT_EQ(loader.tracks().size(), 2);
  EXPECT_EQ(loader.tracks()[0].title, QStringLiteral("Second tune"));
  EXPECT_EQ(loader.tracks()[1].title, QStringLiteral("y.sid #1"));  // no title found: kept
  EXPECT_FALSE(loader.loading());
}
