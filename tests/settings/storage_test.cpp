// The storage pages: deletions that never leave their category's folder whatever the path
// says, the deletion of local imports with every subsong's library entry, and the pages as
// a user drives them (measures, filter, album names, select all and delete).
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "persistence/library_items.h"
#include "persistence/track_queries.h"
#include "settings/setting_formats.h"
#include "settings/setting_rows.h"
#include "settings/storage_category_screen.h"
#include "settings/storage_screen.h"
#include "settings_fixture.h"
#include "support/fake_router.h"
#include "support/recording_local_files.h"
#include "sync/local_import.h"
#include "ui/shared_widgets.h"

using namespace settingstest;

namespace {

// Builds small file trees in temporary folders, then drives the deletion functions directly or the
// two storage pages by mouse and keyboard, and compares disk, database and labels afterwards. The
// fixture supplies the folder set, the helpers here write files and read library and track rows.
// Measuring, listing and deleting finish later than the call that starts them, so page tests wait
// with settleUntil before they read a result. A failed ASSERT inside a helper or lambda leaves
// only that function, not the test.
void put(const QString& path, qint64 bytes = 10) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(QByteArray(bytes, 'x'));
}

// Gives the library refs that belong to one file, the bare path as well as its "?subsong=N" forms,
// so a single file can yield several.
QStringList refsOf(const QString& path) {
  return onDb([path](sqlite3* c) { return localdb::libraryTrackRefsOfFile(c, path); });
}

// Counts track rows, not library entries. A file has one row per subsong, so the two numbers may
// differ for the same path.
int tracksOf(const QString& path) {
  return onDb([path](sqlite3* c) { return int(localdb::getTracksForFile(c, path).size()); });
}

}  // namespace

class Storage : public SettingsFixture {
protected:
  // The categories' folders inside the test's own folder (the downloads' is not made).
  StorageFolders folders() const {
    // Only path strings are composed here. A folder comes into being when put() writes a file
    // below it, so a test that needs a category to be missing simply writes nothing there.
    StorageFolders f;
    f.downloads = tmp.filePath(QStringLiteral("docs/online"));
    f.localImports = tmp.filePath(QStringLiteral("imports"));
    f.soundfonts = tmp.filePath(QStringLiteral("data/soundfonts"));
    f.projectm = tmp.filePath(QStringLiteral("data/projectm"));
    f.artwork = tmp.filePath(QStringLiteral("cache/artwork"));
    return f;
  }
  QTemporaryDir tmp;
};

TEST_F(Storage, DeletionsStayInsideTheirFolderWhateverThePathSays) {
  const QString root = tmp.filePath(QStringLiteral("root"));
  const QString outside = tmp.filePath(QStringLiteral("outside"));
  put(root + QStringLiteral("/a.txt"));
  put(root + QStringLiteral("/sub/b.txt"));
  put(outside + QStringLiteral("/victim.txt"));
  QFile::link(outside, root + QStringLiteral("/link"));
  // Two kinds of link are needed: one to a folder, which a path could pass through, and one to a
  // file, which is itself an entry that may be deleted.
  QFile::link(outside + QStringLiteral("/victim.txt"), root + QStringLiteral("/file-link"));
  struct Case {
    QString path;
    bool inside;
  };
  // The path is judged as it is written: "/./a.txt" names the same file as "/a.txt" yet is
  // refused. A link as the last part is accepted, but one in the middle, as in "/link/victim.txt",
  // is refused because it leads out of the root. The root is not inside itself.
  const Case cases[] = {
      {root + QStringLiteral("/a.txt"), true},
      {root + QStringLiteral("/sub/b.txt"), true},
      {root + QStringLiteral("/file-link"), true},  // the link itself, never its target
      {root + QStringLiteral("/../outside/victim.txt"), false},
      {root + QStringLiteral("/./a.txt"), false},
      {root + QStringLiteral("/link/victim.txt"), false},
      {outside + QStringLiteral("/victim.txt"), false},
      {root, false},
      {QStringLiteral("relative/a.txt"), false},
      {QString(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    EXPECT_EQ(storagefiles::isInside(c.path, root), c.inside);
    // Deletion is tried just for the refused paths, so the accepted files survive the loop and are
    // still there for the clearing below.
    if (!c.inside) {
      EXPECT_FALSE(storagefiles::removeFileInside(c.path, root));
    }
  }
  EXPECT_TRUE(storagefiles::removeFileInside(root + QStringLiteral("/file-link"), root));
  // The link's target is the folder given as root, but the link itself lies elsewhere, so it does
  // not count as inside.
  EXPECT_FALSE(storagefiles::removeTreeInside(root + QStringLiteral("/link"), outside));
  // Root may be passed as the folder to empty, although isInside refuses it as a thing to delete.
  EXPECT_TRUE(storagefiles::clearFolderInside(root, root));  // the link goes, not its target
  // Hidden and System are in the filter so that a leftover dot-file or dangling link would show up
  // as well.
  EXPECT_TRUE(QDir(root).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System));
  EXPECT_TRUE(QFile::exists(outside + QStringLiteral("/victim.txt")));
}

TEST_F(Storage, DeletedImportTakesEverySubsongsEntryAndKeepsHostileTargets) {
  // The real imports folder of the test environment is used, because deleteSelection is given the
  // standard folders below. The victim lies outside it.
  const QString imports = localImportsDir();
  const QString song = imports + QStringLiteral("/chip/tune.sid");
  const QString kept = imports + QStringLiteral("/chip/other.sid");
  const QString victim = tmp.filePath(QStringLiteral("victim.sid"));
  for (const QString& p : {song, kept, victim}) put(p);
  onDb([song, kept](sqlite3* c) {
    // Three track rows, for subsongs 0, 1 and 2, while the loop further down adds library entries
    // for the bare path, 0 and 2. Subsong 1 therefore has a track but no entry.
    for (qint64 sub : {0, 1, 2}) {
      localdb::UpsertTrack t;
      t.filePath = song;
      t.subsongIdx = sub;
      localdb::upsertTrack(c, t);
    }
    localdb::UpsertTrack o;
    o.filePath = kept;
    localdb::upsertTrack(c, o);
    for (const QString& ref : {song, song + QStringLiteral("?subsong=0"),
                               song + QStringLiteral("?subsong=2"), kept}) {
      localdb::AddToLibrary a;
      a.type = QStringLiteral("track");
      a.refId = ref;
      a.name = QStringLiteral("x");
      a.isFavorite = ref.endsWith(QLatin1String("=2"));  // a favourite subsong
      localdb::addToLibrary(c, a);
    }
  });
  // Makes sure the entries exist first, otherwise the empty list expected after the deletion would
  // prove nothing.
  ASSERT_EQ(refsOf(song).size(), 3);
  const QStringList gone = QCoro::waitFor(storagefiles::deleteSelection(
      StorageKind::localImports, {song, victim, imports + QStringLiteral("/../") + QFileInfo(victim).fileName()},
      StorageFolders::standard(), nullptr));
  // The result names just what was deleted. The two refused paths are left out and do not stop the
  // valid one.
  EXPECT_EQ(gone, QStringList{song});
  EXPECT_FALSE(QFile::exists(song));
  EXPECT_TRUE(QFile::exists(victim));
  EXPECT_TRUE(refsOf(song).isEmpty());  // every subsong's, the favourite's too
  EXPECT_EQ(tracksOf(song), 0);
  // The kept file shares the folder "chip" with the deleted one, so this shows that rows are
  // matched by file and not by folder.
  EXPECT_EQ(refsOf(kept), QStringList{kept});
  EXPECT_EQ(tracksOf(kept), 1);
}

TEST_F(Storage, PagesMeasureFilterAndDeleteTheSelection) {
  const StorageFolders folders = this->folders();  // no downloads folder
  put(folders.projectm + QStringLiteral("/packs/p1/a.milk"), 100);
  put(folders.projectm + QStringLiteral("/user/b.milk"), 100);
  put(folders.projectm + QStringLiteral("/bundled/c.milk"), 100);  // bundled: not counted
  put(folders.artwork + QStringLiteral("/my album/track.mod"), 1536);
  put(folders.artwork + QStringLiteral("/other.png"), 20);

  auto* screen = show(new StorageScreen(folders));
  ASSERT_TRUE(settleUntil([screen] { return !screen->measuring(); }));
  const AppLocalizations& t = l10n();
  // A missing folder measures as zero files and zero bytes, and its clear button stays disabled.
  EXPECT_EQ(screen->row(StorageKind::downloads)->subtitle(), t.storageDownloadsSubtitle(0, "0 B"));
  EXPECT_FALSE(screen->clearButton(StorageKind::downloads)->isEnabled());
  // Of the three 100-byte presets, the pack's and the user's count: 2 files, 200 bytes.
  EXPECT_EQ(screen->stat(StorageKind::presets), (CategoryStat{2, 200}));
  EXPECT_TRUE(screen->clearButton(StorageKind::presets)->isEnabled());

  // The artwork category: filter, select all shown, delete.
  QTest::mouseClick(screen->row(StorageKind::artwork), Qt::LeftButton);
  auto* page = qobject_cast<StorageCategoryScreen*>(nav->topPage());
  ASSERT_TRUE(page);
  ASSERT_TRUE(settleUntil([page] { return page->loaded(); }));
  EXPECT_EQ(page->shown().size(), 2);
  // The text matches without regard to case or outer spaces, and against the path relative to the
  // category's folder: "Album" is found in the folder part of "my album/track.mod".
  QTest::keyClicks(page->filter()->field(), QStringLiteral("  Album  "));
  ASSERT_EQ(page->shown().size(), 1);
  EXPECT_EQ(page->shown().first().name, QStringLiteral("my album/track.mod"));
  // 1536 bytes are 1.5 KB, shown rounded as "2 KB". The summary follows the filter, not the whole
  // category.
  EXPECT_EQ(page->summary()->text(), t.storageCategoryStat(1, "2 KB"));
  QTest::mouseClick(page->selectAllAction(), Qt::LeftButton);
  EXPECT_TRUE(page->selectionMode());
  // One and not two: select all takes the rows shown, so the filtered-out file cannot be deleted
  // with them.
  EXPECT_EQ(page->selected().size(), 1);
  QTest::mouseClick(page->deleteAction(), Qt::LeftButton);
  ASSERT_TRUE(answerDialog(t.commonDelete()));
  // The list ends up empty although other.png remains, because the filter still hides it.
  ASSERT_TRUE(settleUntil([page] { return page->loaded() && !page->busy() && page->shown().isEmpty(); }));
  EXPECT_FALSE(QFile::exists(folders.artwork + QStringLiteral("/my album/track.mod")));
  EXPECT_TRUE(QFile::exists(folders.artwork + QStringLiteral("/other.png")));
  EXPECT_FALSE(page->selectionMode());

  // Back on the storage page, it measures again.
  nav->pop();
  // The new figures are part of the condition, since the old ones, 2 files and 1556 bytes, could
  // still be in place right after the pop.
  ASSERT_TRUE(settleUntil([screen] {
    return !screen->measuring() && screen->stat(StorageKind::artwork) == CategoryStat{1, 20};
  }));
}

// A local import plays through the router when its row is clicked; deleted, the player is
// asked to let go of it while it is still there.
TEST_F(Storage, ImportsPlayThroughTheRouterAndThePlayerLetsGoBeforeTheyGo) {
  // The page reaches these locals through raw pointers in the context, so they must outlive it.
  RecordingLocalFiles host;
  FakeRouter router;
  AppContext app;
  app.router = &router;
  app.localFiles = &host;
  auto context = std::make_shared<SettingsContext>();
  context->app = &app;
  const StorageFolders folders = this->folders();
  const QString tune = folders.localImports + QStringLiteral("/chip/tune.sid");
  put(tune);
  auto* page = show(new StorageCategoryScreen(StorageKind::localImports,
                                              l10n().storageLocalImports(), folders, context));
  ASSERT_TRUE(settleUntil([page] { return page->loaded() && page->shown().size() == 1; }));
  QListView* list = page->list();
  const QRect row = list->visualRect(list->model()->index(0, 0));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
  EXPECT_EQ(router.of(Route::LocalPaths), QList<QStringList>{{tune}});

  // The same row has two targets: a click at its centre plays the file, one on its check area
  // selects it.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    StorageCategoryScreen::checkRect(row).center());
  ASSERT_EQ(page->selected().size(), 1);
  QTest::mouseClick(page->deleteAction(), Qt::LeftButton);
  ASSERT_TRUE(answerDialog(l10n().commonDelete()));
  ASSERT_TRUE(settleUntil([page] { return page->loaded() && !page->busy() && page->shown().isEmpty(); }));
  EXPECT_EQ(host.released, QStringList{tune});
  // The host notes at the moment of release whether the file exists; true proves that the release
  // came before the deletion.
  EXPECT_EQ(host.stillThere, QList<bool>{true});
  EXPECT_FALSE(QFile::exists(tune));
  nav->setRoot(new QWidget);  // the page goes before its router and host
  settle(10);
}

TEST_F(Storage, PagesAreGrabbed) {
  const StorageFolders folders = this->folders();
  // 48000 and 9000 bytes add up to the 57000 expected in the row's subtitle.
  put(folders.localImports + QStringLiteral("/Amiga/Cool tune.mod"), 48000);
  put(folders.localImports + QStringLiteral("/C64/Commando.sid"), 9000);
  put(folders.downloads + QStringLiteral("/1234/track.xm"), 2'400'000);
  grab(QStringLiteral("storage"), [folders] { return new StorageScreen(folders); },
       [](QWidget* page) {
         auto* screen = static_cast<StorageScreen*>(page);
         ASSERT_TRUE(settleUntil([screen] { return !screen->measuring() && screen->stat(StorageKind::localImports); }));
         settle(20);
         // The two imports, counted and summed, on the row a person reads.
         EXPECT_EQ(screen->row(StorageKind::localImports)->subtitle(),
                   l10n().storageCategoryStat(2, settingformat::fileSize(57000)));
         expectReadable(page->window());
       });
  grab(QStringLiteral("storage_imports"), [folders] {
    return new StorageCategoryScreen(StorageKind::localImports, l10n().storageLocalImports(), folders);
  }, [](QWidget* page) {
    auto* screen = static_cast<StorageCategoryScreen*>(page);
    ASSERT_TRUE(settleUntil([screen] { return screen->loaded(); }));
    ASSERT_EQ(screen->shown().size(), 2);
    // Both files are rows of the list, side to side inside it.
    QListView* list = screen->list();
    for (int i = 0; i < 2; ++i) {
      const QRect r = list->visualRect(list->model()->index(i, 0));
      EXPECT_FALSE(r.isEmpty());
      // The whole rectangle must fit, so a row wider than the viewport fails as well as one that
      // lies below it.
      EXPECT_TRUE(list->viewport()->rect().contains(r)) << i;
    }
  });
}
