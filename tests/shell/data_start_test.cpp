// The whole application started as at launch on data folders a user may bring: a library of
// the current schema copied without its reset marker stays whole with its preferences; a
// damaged library is set aside and the user is told where it is kept; a library written by a
// newer build is left as it is and the Library tab says so in the user's language; a data
// folder that cannot be prepared ends the start with a message; a database reset from the
// Data page is refilled from the account at once. Each start runs in a process of its own
// (this program again, on a prepared profile), as start-up runs once per process.

#include <gtest/gtest.h>

#include "support/test_entries.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

#include "catalogue/quaven_db.h"
#include "l10n/app_localizations.h"
#include "main_window.h"
#include "library/library_screen.h"
#include "persistence/local_db.h"
#include "persistence/preference_store.h"
#include "persistence/sqlite_db.h"
#include "persistence/user_settings.h"
#include "platform/method_channel.h"
#include "platform/worker_pools.h"
#include "settings/settings_page.h"
#include "shell/app_shell.h"
#include "shell/app_startup.h"
#include "shell/shell_tabs.h"
#include "support/catalogue_server.h"
#include "support/run_task.h"
#include "ui/list_row.h"
#include "ui/navigator.h"
#include "ui/theme.h"
#include "sync/sync_service.h"
#include "whole_app.h"
#include "support/catalogue_access.h"

namespace {

using wholeapp::waitUntil;

QString profileDir() { return qEnvironmentVariable("QUAVEN_DATA_TEST_DIR"); }
QString supportDir() { return profileDir() + "/data/quaven-data-test"; }
QString dbPath() { return supportDir() + "/quaven_local.db"; }

using wholeapp::useFolders;

// Past the first run's pages; the data as the scenario left it (no reset marker written).
void seenFirstRunPages() { wholeapp::skipFirstRunPages(false); }

QByteArray bytesOf(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A library written by this build, with tracks in it.
void writeLibrary(int tracks) {
  QDir().mkpath(supportDir());
  LocalDb db(dbPath());
  ASSERT_TRUE(runTask(db.initialize()));
  for (int i = 0; i < tracks; ++i) {
    localdb::AddToLibrary item;
    item.type = QStringLiteral("track");
    item.refId = QStringLiteral("/music/tune%1.mod?subsong=0").arg(i);
    item.name = QStringLiteral("Tune %1").arg(i);
    runTask(db.addToLibrary(item));
  }
}

// This program on one scenario's test, in a profile of its own that the scenario fills first.
void expectPassed(const QString& test, const QStringList& env = {}) {
  QTemporaryDir dir;
  const wholeapp::Rerun r = wholeapp::rerun("DataStartRun." + test, "QUAVEN_DATA_TEST_DIR", dir.path(), env);
  ASSERT_TRUE(r.ended) << "the start did not end:\n" << r.output;
  EXPECT_TRUE(r.normalExit) << r.output;
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("[  PASSED  ] 1 test."), std::string::npos) << r.output;
}

struct DataApp {
  QWidget window;
  QWidget* root = nullptr;
  explicit DataApp(bool waitForShell = true) {
    window.resize(1280, 800);
    startApplication([this](QWidget* r) {
      root = r;
      auto* lay = new QVBoxLayout(&window);
      lay->setContentsMargins(0, 0, 0, 0);
      lay->addWidget(r);
      r->show();
    });
    window.show();
    if (waitForShell)
      waitUntil([] { return wholeapp::appRouter() != nullptr; }, 20000);
    else
      waitUntil([this] { return root != nullptr; }, 20000);
  }
  ~DataApp() { stopApplication(); }
};

// The application on the loopback catalogue, once its anonymous account is registered.
struct AccountApp {
  CatalogueServer server;
  std::optional<DataApp> app;
  AccountApp() {
    useFolders(profileDir());
    EXPECT_TRUE(server.listen());
    TestAccess<QuavenDb>::setBaseUrl(server.baseUrl());
    wholeapp::skipFirstRunPages();
    app.emplace();
    EXPECT_TRUE(waitUntil(
        [] { return UserSettings::instance() && UserSettings::instance()->hasAuthToken(); }, 20000));
  }
};

LibraryScreen* libraryScreen() {
  AppShell* shell = AppShell::current();
  if (!shell) return nullptr;
  shell->onTabSelected(ShellTab::Library);
  LibraryScreen* screen = nullptr;
  waitUntil([&] {
    screen = qobject_cast<LibraryScreen*>(shell->navigator(ShellTab::Library)->rootPage());
    return screen && !screen->loading();
  });
  return screen;
}

QDialog* openDialog() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) return d;
  for (QWidget* w : QApplication::allWidgets())
    if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) return d;
  return nullptr;
}

QStringList labelsOf(QWidget* w) {
  QStringList out;
  for (const QLabel* l : w->findChildren<QLabel*>())
    if (l->isVisible()) out << l->text();
  return out;
}

bool clickButton(QWidget* in, const QString& text) {
  for (QAbstractButton* b : in->findChildren<QAbstractButton*>())
    if (b->isVisible() && b->text() == text) {
      QTest::mouseClick(b, Qt::LeftButton);
      return true;
    }
  return false;
}

// The settings page on top of the Settings tab.
SettingsPage* settingsPage() {
  Navigator* nav = AppShell::current()->navigator(ShellTab::Settings);
  QWidget* top = nav->topPage();
  if (auto* page = qobject_cast<SettingsPage*>(top)) return page;
  return top ? top->findChild<SettingsPage*>() : nullptr;
}

bool openRow(const QString& label) {
  SettingsPage* from = nullptr;
  QWidget* row = nullptr;
  if (!waitUntil([&] { return (from = settingsPage()) && (row = from->rowLabelled(label)); }))
    return false;
  QTest::mouseClick(row, Qt::LeftButton);
  return true;
}

}  // namespace

// ---- each start, in the process this program runs it in ----

TEST(DataStartRun, CopiedLibrary) {
  if (profileDir().isEmpty()) GTEST_SKIP() << "run by DataStart";
  useFolders(profileDir());
  writeLibrary(3);
  seenFirstRunPages();
  PreferenceStore::openDefault()->setValue("playback.crossfade_secs", 4.0);
  ASSERT_FALSE(QFile::exists(supportDir() + "/.data_reset"));

  DataApp app;
  LibraryScreen* library = libraryScreen();
  ASSERT_TRUE(library);
  EXPECT_FALSE(library->error().has_value());
  EXPECT_EQ(library->counts().tracks, 3);
  EXPECT_DOUBLE_EQ(UserSettings::instance()->crossfadeSeconds(), 4.0);
}

TEST(DataStartRun, DamagedLibrary) {
  if (profileDir().isEmpty()) GTEST_SKIP() << "run by DataStart";
  useFolders(profileDir());
  writeLibrary(1);
  QFile db(dbPath());
  ASSERT_TRUE(db.open(QIODevice::WriteOnly));
  db.write(QByteArray(8192, 'x'));  // no database at all any more
  db.close();
  seenFirstRunPages();

  DataApp app;
  const AppLocalizations& t = l10n();
  QDialog* told = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (told = openDialog()) != nullptr; }, 15000))
      << "nobody was told that the library was replaced";
  EXPECT_EQ(told->windowTitle(), t.libraryReplacedTitle());
  const QStringList broken = QDir(supportDir()).entryList({"quaven_local.db.*.broken"});
  ASSERT_EQ(broken.size(), 1);
  const QString kept = QDir(supportDir()).filePath(broken.first());
  EXPECT_TRUE(labelsOf(told).contains(t.libraryReplacedBody(kept)))
      << labelsOf(told).join(" | ").toStdString();
  EXPECT_EQ(bytesOf(kept), QByteArray(8192, 'x'));
  EXPECT_TRUE(clickButton(told, t.commonOk()));
}

TEST(DataStartRun, NewerLibrary) {
  if (profileDir().isEmpty()) GTEST_SKIP() << "run by DataStart";
  useFolders(profileDir());
  writeLibrary(2);
  {
    localdb::Connection c = localdb::openConnection(dbPath());
    localdb::exec(c.get(), "PRAGMA user_version = 999");
  }
  const QByteArray before = bytesOf(dbPath());
  seenFirstRunPages();

  DataApp app;
  LibraryScreen* library = libraryScreen();
  ASSERT_TRUE(library);
  ASSERT_TRUE(library->error().has_value());
  EXPECT_EQ(*library->error(), l10n().libraryDbNewerVersion());
  QStringList shown = labelsOf(library);
  EXPECT_TRUE(shown.contains(l10n().libraryDbNewerVersion())) << shown.join(" | ").toStdString();
  // Nothing to try again in this run: no Retry that does nothing.
  for (QAbstractButton* b : library->findChildren<QAbstractButton*>())
    EXPECT_FALSE(b->isVisible() && b->text() == l10n().commonRetry());
  // Every other page that needs the library says so too, never a spinner that does not end
  // or an empty library, and that the plays of this run are not recorded.
  AppShell* shell = AppShell::current();
  for (const ShellTab::Index tab : {ShellTab::Home, ShellTab::Stats, ShellTab::Local}) {
    SCOPED_TRACE(ShellTab::at(tab).id);
    shell->onTabSelected(tab);
    QWidget* page = nullptr;
    const auto says = [&] {
      page = shell->navigator(tab)->rootPage();
      shown = page ? labelsOf(page) : QStringList();
      if (page)
        for (const ListRow* row : page->findChildren<ListRow*>())
          if (row->isVisible()) shown << row->subtitle();
      return shown.contains(l10n().libraryDbNewerVersion()) &&
             shown.contains(l10n().libraryPlaysNotRecorded());
    };
    EXPECT_TRUE(waitUntil(says, 10000)) << shown.join(" | ").toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("…"))) << "figures that will not come shown as coming";
    EXPECT_FALSE(shown.contains(l10n().noRecentTracks())) << "a history not read shown as empty";
  }
  EXPECT_EQ(bytesOf(dbPath()), before) << "the newer build's library was changed";
  if (qEnvironmentVariable("LANGUAGE") == "de") {
    EXPECT_TRUE(library->error()->contains(QStringLiteral("neueren Version")))
        << library->error()->toStdString();
  }
}

TEST(DataStartRun, UnwritableDataFolder) {
  if (profileDir().isEmpty()) GTEST_SKIP() << "run by DataStart";
  useFolders(profileDir());
  seenFirstRunPages();
  QDir().mkpath(supportDir());
  QFile blocker(supportDir() + "/quaven_data");  // a file where the folder must be
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();

  // In the host's own window, whose menu bar starts in the splash's colour.
  MethodChannelRegistry channels;
  MainWindow window(nullptr, &channels);
  window.resize(900, 700);
  window.show();
  window.addMenuBar();
  QWidget* root = nullptr;
  QCoro::Task<void> start = startApplication([&](QWidget* r) {
    root = r;
    window.setContent(r);
  });
  ASSERT_TRUE(waitUntil([&] { return root != nullptr; }, 20000));
  EXPECT_EQ(root->objectName(), QStringLiteral("start-failure"));
  // A window that shows already shows new content a turn of the event loop later.
  const QString told =
      l10n().startupDataFolderFailed(QDir::toNativeSeparators(supportDir() + "/quaven_data"));
  QStringList shown;
  EXPECT_TRUE(waitUntil([&] { return (shown = labelsOf(root)).contains(told); }, 10000))
      << shown.join(" | ").toStdString();
  EXPECT_TRUE(start.isReady()) << "the start went on past the data folder";
  EXPECT_EQ(AppShell::current(), nullptr) << "the start went on past the data folder";

  // The menus' names read on their bar, as they do once the shell is up.
  const QImage shot = window.grab().toImage();
  const qreal dpr = shot.devicePixelRatio();
  QMenuBar* bar = window.menuBar();
  for (QAction* menu : bar->actions()) {
    const QRect r = bar->actionGeometry(menu);
    const QRect at(bar->mapTo(&window, r.topLeft()) * dpr, r.size() * dpr);
    QHash<QRgb, int> counts;
    for (int y = at.top(); y <= at.bottom(); ++y)
      for (int x = at.left(); x <= at.right(); ++x) ++counts[shot.pixel(x, y)];
    const QColor bg = QColor::fromRgb(
        std::max_element(counts.keyValueBegin(), counts.keyValueEnd(),
                         [](auto a, auto b) { return a.second < b.second; })->first);
    double strongest = 1;
    for (int y = at.top(); y <= at.bottom(); ++y)
      for (int x = at.left(); x <= at.right(); ++x)
        strongest = std::max(strongest, contrastRatio(shot.pixelColor(x, y), bg));
    EXPECT_GE(strongest, 4.5) << menu->text().toStdString() << " on " << bg.name().toStdString();
  }
  window.setContent(new QWidget);
  stopApplication();
}

// Settings › Data › Advanced › the row, and its question answered with the button.
bool confirmAdvancedDataRow(const QString& row, const QString& button) {
  AppShell::current()->onTabSelected(ShellTab::Settings);
  if (!openRow(l10n().settingsData()) || !openRow(l10n().settingsDataAdvanced()) || !openRow(row))
    return false;
  QDialog* asked = nullptr;
  return waitUntil([&] { return (asked = openDialog()) != nullptr; }) && clickButton(asked, button);
}

TEST(DataStartRun, ResetRefilledAtOnce) {
  if (profileDir().isEmpty()) GTEST_SKIP() << "run by DataStart";
  AccountApp account;
  CatalogueServer& server = account.server;
  for (int i = 0; i < 2; ++i) {
    const QString song = server.data().songs.at(i).value("song_id").toString();
    runTask(QuavenDb::setLibrary(song, QStringLiteral("song"), true));
  }
  // A track of this device alone: only a reset takes it away, so seeing the account's two
  // without it proves the reset and the refill however quickly they follow each other.
  const QString own = supportDir() + "/documents/own.mod";
  QDir().mkpath(supportDir() + "/documents");
  QFile ownFile(own);
  ASSERT_TRUE(ownFile.open(QIODevice::WriteOnly));
  ownFile.close();
  localdb::AddToLibrary item;
  item.type = QStringLiteral("track");
  item.refId = own;
  item.name = QStringLiteral("Own");
  runTask(LocalDb::instance()->addToLibrary(item));
  runTask(wholeapp::appContext()->sync->syncNow());
  LibraryScreen* library = libraryScreen();
  ASSERT_TRUE(library);
  ASSERT_TRUE(waitUntil([&] { return library->counts().tracks == 3; }, 15000));

  // Settings › Data › Advanced › Reset the database, confirmed: moments after a sync.
  ASSERT_TRUE(confirmAdvancedDataRow(l10n().settingsResetDatabase(), l10n().settingsReset()));
  EXPECT_TRUE(waitUntil([&] { return library->counts().tracks == 2; }, 15000))
      << "the account's library did not come back after the reset";
}

TEST(DataStartRun, MissingEntriesLeaveTheAccountAfterASync) {
  if (profileDir().isEmpty()) GTEST_SKIP() << "run by DataStart";
  AccountApp account;
  CatalogueServer& server = account.server;
  // A download of this device whose file went, with no key from the account yet.
  const QString gone = supportDir() + "/documents/online/Album/gone.mod?subsong=0";
  QDir().mkpath(supportDir() + "/documents/online/Album");
  localdb::AddToLibrary item;
  item.type = QStringLiteral("track");
  item.refId = gone;
  item.name = QStringLiteral("Gone");
  runTask(LocalDb::instance()->addToLibrary(item));
  static QStringList stages;
  static QtMessageHandler previous = nullptr;
  previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& at, const QString& m) {
    const QString mark = QStringLiteral("[SyncService] nettoyage: ");
    if (m.startsWith(mark) && m.contains(QStringLiteral(" ms)")))
      stages << m.mid(mark.size()).section(QLatin1Char(' '), 0, 0);
    if (previous) previous(type, at, m);
  });

  ASSERT_TRUE(confirmAdvancedDataRow(l10n().settingsCleanLocalTitle(), l10n().commonDelete()));
  // The entry leaves the library on the database's worker a moment before the run says "done".
  ASSERT_TRUE(waitUntil([&] { return stages.contains(QStringLiteral("done")); }, 20000))
      << stages.join(' ').toStdString();
  EXPECT_FALSE(runTask(LocalDb::instance()->isInLibrary("track", gone)));
  // The account's keys are pulled by a full run before the account is asked.
  EXPECT_EQ(stages, (QStringList{"scan", "sync", "scan", "purge", "delete", "done"}));
  EXPECT_FALSE(server.requestsTo("/rpc/purge_ext_library").isEmpty());
  qInstallMessageHandler(previous);
}

// ---- the scenarios, each a start of its own ----

TEST(DataStart, ALibraryOfTheCurrentSchemaCopiedWithoutItsMarkerIsKept) {
  expectPassed("CopiedLibrary");
}
TEST(DataStart, ADamagedLibraryIsSetAsideAndTheUserToldWhere) { expectPassed("DamagedLibrary"); }
TEST(DataStart, ALibraryOfANewerBuildIsLeftAsItIsAndSaidSo) {
  expectPassed("NewerLibrary");
  expectPassed("NewerLibrary", {"LANGUAGE=de", "LC_ALL=de_DE.UTF-8", "LANG=de_DE.UTF-8"});
}
TEST(DataStart, ADataFolderThatCannotBePreparedEndsTheStartWithAMessage) {
  expectPassed("UnwritableDataFolder");
}
TEST(DataStart, ADatabaseResetIsRefilledFromTheAccountAtOnce) { expectPassed("ResetRefilledAtOnce"); }
TEST(DataStart, TheDataPagesRemovalOfMissingEntriesSyncsFirst) {
  expectPassed("MissingEntriesLeaveTheAccountAfterASync");
}

QUAVEN_TEST_MAIN(int argc, char** argv) {
  qputenv("SDL_AUDIODRIVER", "dummy");
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("quaven-data-test"));
  // Nothing listens there unless a scenario starts its own catalogue.
  TestAccess<QuavenDb>::setBaseUrl(QStringLiteral("http://127.0.0.1:9"));
  ::testing::InitGoogleTest(&argc, argv);
  const int failed = RUN_ALL_TESTS();
  waitUntil([] { return false; }, 300);
  workerpools::drainBeforeExit(10000);
  return failed;
}
