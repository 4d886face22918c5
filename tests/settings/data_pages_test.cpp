// The Data pages: a backup exported and imported through the page, a damaged backup refused
// before anything changes, the clean-up that leaves other devices' entries in the account,
// the barrier closing on success and on failure, and the anonymous-ID row.
#include <QFile>
#include <QJsonObject>
#include <QFileInfo>
#include <QLabel>
#include <QScrollArea>
#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include "persistence/library_identity.h"
#include "persistence/library_items.h"
#include "persistence/local_files.h"
#include "persistence/playlists.h"
#include "settings/data_actions.h"
#include "settings/setting_rows.h"
#include "settings/settings_screen.h"
#include "settings/settings_sections.h"
#include "settings_fixture.h"
#include "catalogue/quaven_db.h"
#include "support/catalogue_access.h"
#include "support/catalogue_server.h"
#include "support/fake_file_picker.h"
#include "sync/sync_clock.h"
#include "sync/sync_service.h"
#include "support/zip_writer.h"
#include "sync/library_purge.h"
#include "ui/theme.h"

using namespace settingstest;

namespace {

// Sorted, so that comparisons do not depend on the order in which the database returns the
// playlists.
QStringList playlistNames() {
  QStringList out;
  for (const UserPlaylist& p : onDb([](sqlite3* c) { return localdb::getPlaylists(c); })) out << p.name;
  out.sort();
  return out;
}

// Adds a track whose reference is a file path and whose name is the last part of it:
// ".../album/gone.mod" is listed as "gone.mod". The file need not exist. extKey is the key by
// which a purge names the entry to the account.
void addTrackItem(const QString& ref, const QString& extKey) {
  onDb([ref, extKey](sqlite3* c) {
    localdb::AddToLibrary a;
    a.type = QStringLiteral("track");
    a.refId = ref;
    a.name = QFileInfo(ref).fileName();
    a.extKey = extKey;
    localdb::addToLibrary(c, a);
  });
}

// Sum of the differences of the three channels, from 0 for equal colours to 765 between black and
// white; alpha is ignored. (255, 0, 0) and (200, 20, 0) are 55 + 20 = 75 apart.
int colourDistance(const QColor& a, const QColor& b) {
  return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// The colour of a text as drawn: of the pixels of its box, the one furthest from what lies
// behind it.
QColor inkOf(const QImage& shot, const QRect& box) {
  const QColor behind = dominantColor(shot, box);
  // Starting from the background makes the first distance 0, so any differing pixel replaces it,
  // and a box without text returns the background. Smoothed edge pixels lie between the two
  // colours, so the furthest one is the full ink.
  QColor ink = behind;
  const QRect r = box.intersected(shot.rect());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (const QColor c = shot.pixelColor(x, y); colourDistance(c, behind) > colourDistance(ink, behind))
        ink = c;
  return ink;
}

// Looks the reference up whatever the item's type.
bool inLibrary(const QString& ref) {
  return onDb([ref](sqlite3* c) {
    return !localdb::query(c, "SELECT 1 FROM library_items WHERE ref_id = ?", {ref}).isEmpty();
  });
}

// The root's side of the clean-ups: which reactions ran, in order; the purge is scripted.
class RecordingCleanups : public DataCleanupHost {
public:
  QStringList calls;
  // Has to be set before a clean-up that purges is started, since calling an empty std::function
  // throws. A coroutine lambda reads its captures from the closure stored here, so do not replace
  // it while its task is running.
  std::function<QCoro::Task<int>(datareset::StageFn)> purge;

  void historyCleared() override { calls << QStringLiteral("history"); }
  void databaseReset() override { calls << QStringLiteral("reset"); }
  QCoro::Task<void> onlineLibraryDeleting() override {
    calls << QStringLiteral("downloads");
    co_return;
  }
  // Records the call, then hands over the scripted task unchanged, so its stages, result and
  // exceptions reach the caller as they are.
  QCoro::Task<int> purgeMissing(datareset::StageFn onStage) override {
    calls << QStringLiteral("purge");
    return purge(std::move(onStage));
  }
};

}  // namespace

// Opens the data pages on the shared settings fixture, with a scripted file picker in place of a
// real file dialog and a recorder in place of the root's reactions.
class DataPages : public SettingsFixture {
protected:
  SettingsPage* dataPage() { return showRows(SettingsScreen::dataPage(context())); }
  // Each call makes a new context, but all of them point at this fixture's picker, app and
  // recorder, so a page must not outlive the fixture. Tests script the picker and the purge
  // through those members, before or after the page is built.
  std::shared_ptr<SettingsContext> context() {
    app.files = &picker;
    auto c = std::make_shared<SettingsContext>();
    c->app = &app;
    c->cleanups = &cleanups;
    return c;
  }
  // Null when no row has that title or the row is not a SettingsTile.
  SettingsTile* tile(SettingsPage* page, const QString& title) {
    return qobject_cast<SettingsTile*>(page->rowLabelled(title));
  }
  // Imports file through the page's row and its confirmation; true once the dialog that ends
  // the import, titled title, is up.
  bool importThroughPage(SettingsPage* page, const QString& file, const QString& title) {
    picker.open = [file](const QString&) { return file; };
    QTest::mouseClick(tile(page, l10n().settingsBackupImport()), Qt::LeftButton);
    if (!answerDialog(l10n().settingsBackupImportConfirm())) return false;
    // The title is compared because another dialog, such as the confirmation, may still be open.
    // The final dialog is left open, and the caller has to answer it.
    return settleUntil([&] {
      QDialog* d = openDialog();
      return d && d->windowTitle() == title;
    });
  }
  QTemporaryDir files;
  FakeFilePicker picker;
  AppContext app;
  RecordingCleanups cleanups;
};

TEST_F(DataPages, BackupComesBackAndADamagedOneChangesNothing) {
  // The state that is exported: the playlist "Kept" and a crossfade of 3 s. Later the test moves
  // on to "Kept" and "Later" with 6 s, so each import shows by these values which half of the
  // state it replaced.
  onDb([](sqlite3* c) { localdb::createPlaylist(c, QStringLiteral("Kept")); });
  settings().setCrossfadeSeconds(3);
  const QString file = files.filePath(QStringLiteral("mine.quavenbackup"));
  picker.save = [file](const QString& suggested) {
    EXPECT_TRUE(QFileInfo(suggested).fileName().startsWith(QLatin1String("quaven_")));
    return file;
  };
  SettingsPage* page = dataPage();
  const AppLocalizations& t = l10n();
  QTest::mouseClick(tile(page, t.settingsBackupExport()), Qt::LeftButton);
  // The user is told where the file went once it is there.
  ASSERT_TRUE(settleUntil([&] { return !snackText().isEmpty(); }));
  EXPECT_EQ(snackText(), t.settingsBackupExported(QDir::toNativeSeparators(file)));
  EXPECT_GT(QFileInfo(file).size(), 0);
  // In QFile's flags 0x0070 are the group's rights and 0x0007 those of everybody else, so a backup
  // only its owner can use gives 0.
  EXPECT_EQ(QFile::permissions(file) & 0x0077, 0) << "the backup is readable by others";
  const QString exportedDb = files.filePath(QStringLiteral("exported.db"));
  // A second copy of the library as exported, taken before "Later" exists. It supplies the sound
  // database for the archive with the broken settings.
  QCoro::waitFor(LocalDb::instance()->vacuumInto(exportedDb));

  // Things change after the export...
  onDb([](sqlite3* c) { localdb::createPlaylist(c, QStringLiteral("Later")); });
  settings().setCrossfadeSeconds(6);

  // ...a damaged copy of the backup is refused, and nothing of them is lost.
  const QString damaged = files.filePath(QStringLiteral("damaged.quavenbackup"));
  // The length is given so that the closing zero byte counts: these are the 16 bytes a SQLite file
  // starts with. What follows is no database, so looking at the header alone would not find the
  // damage.
  QByteArray garbage("SQLite format 3\0", 16);
  garbage.append(QByteArray(8192, char(0xA5)));
  // The settings and manifest are well formed, and the settings say 1 s. Had they been applied
  // before the database was refused, the crossfade below would read 1 instead of 6.
  writeZip(damaged, {{"quaven_local.db", garbage},
                     {"settings.json", R"({"playback.crossfade_secs":{"t":"d","v":1}})"},
                     {"manifest.json", R"({"magic":"quaven-backup","formatVersion":1,"dbSchemaVersion":21})"}});
  picker.open = [damaged](const QString&) { return damaged; };
  QTest::mouseClick(tile(page, t.settingsBackupImport()), Qt::LeftButton);
  ASSERT_TRUE(answerDialog(t.settingsBackupImportConfirm()));
  // Compared with the exact text, as the message of the export may still be showing.
  ASSERT_TRUE(settleUntil([&] { return snackText() == t.settingsBackupInvalid(); }));
  EXPECT_EQ(playlistNames(), (QStringList{"Kept", "Later"}));
  EXPECT_DOUBLE_EQ(settings().crossfadeSeconds(), 6.0);

  // One whose settings cannot be read brings the library back and leaves the settings, and
  // says so.
  const QString badSettings = files.filePath(QStringLiteral("bad-settings.quavenbackup"));
  QFile db(exportedDb);
  ASSERT_TRUE(db.open(QIODevice::ReadOnly));
  // The reverse case: a real library beside JSON that breaks off in the middle.
  writeZip(badSettings, {{"quaven_local.db", db.readAll()},
                         {"settings.json", "{\"playback.crossfade_secs\": {"},
                         {"manifest.json", R"({"magic":"quaven-backup","formatVersion":1,"dbSchemaVersion":21})"}});
  ASSERT_TRUE(importThroughPage(page, badSettings, t.settingsBackupImportedPartialTitle()));
  QStringList said;
  for (const QLabel* l : openDialog()->findChildren<QLabel*>()) said << l->text();
  EXPECT_TRUE(said.contains(t.settingsBackupImportedSettingsKeptBody())) << said.join(" | ").toStdString();
  ASSERT_TRUE(answerDialog(t.commonOk()));
  // "Later" is gone because the import replaces the library instead of merging into it, while the
  // crossfade stays at the 6 s set after the export.
  EXPECT_EQ(playlistNames(), QStringList{"Kept"});
  EXPECT_DOUBLE_EQ(UserSettings::instance()->crossfadeSeconds(), 6.0);

  // The good one brings the exported state back.
  ASSERT_TRUE(importThroughPage(page, file, t.settingsBackupImportedTitle()));
  ASSERT_TRUE(answerDialog(t.commonOk()));
  EXPECT_EQ(playlistNames(), QStringList{"Kept"});
  EXPECT_DOUBLE_EQ(UserSettings::instance()->crossfadeSeconds(), 3.0);
}

// A restored backup is the user's latest act: a favourite it brings back reaches the account
// at the next sync instead of being set back by what the account held since the export.
TEST_F(DataPages, ARestoredFavouriteSurvivesTheNextSync) {
  CatalogueServer server;
  ASSERT_TRUE(server.listen());
  // Uses the system clock, on the database the fixture has already opened.
  SyncService sync(LocalDb::instance(), &SyncClock::system());
  // Undoes the global hooks on every way out, including the early return of a failed ASSERT. It is
  // declared after the server and the sync service, so it runs before they are destroyed, and it
  // notes the old base URL before the test changes it.
  struct Forget {
    QString base = QuavenDb::baseUrl();
    ~Forget() {
      SyncService::setInstance(nullptr);
      TestAccess<QuavenDb>::setBaseUrl(base);
      TestAccess<QuavenDb>::resetState();
    }
  } forget;
  TestAccess<QuavenDb>::setBaseUrl(server.baseUrl());
  TestAccess<QuavenDb>::resetState();
  SyncService::setInstance(&sync);
  // Leftover items or queued changes would be sent with the first sync and blur what the account
  // holds.
  onDb([](sqlite3* c) {
    for (const char* table : {"library_items", "sync_outbox"})
      localdb::exec(c, QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
  });
  const QString userId = QCoro::waitFor(QuavenDb::registerUser()).value_or(QString());
  ASSERT_FALSE(userId.isEmpty());
  QCoro::waitFor(settings().setUserId(userId));
  const QString song = server.data().songs.at(0).value(QStringLiteral("song_id")).toString();
  // The device and the account name the same thing differently: the library item is one subsong,
  // the song id followed by "?subsong=0", while the account's row carries the bare song id.
  const QString ref = song + QStringLiteral("?subsong=0");
  // What the player's star does: the library item, and the gesture for the account.
  const auto star = [&](bool on) {
    // Three steps in order: change the item on the device, queue the change for the account, then
    // sync so that both sides agree. The ASSERT at the end leaves only this lambda, so the callers
    // check the resulting state themselves.
    onDb([&](sqlite3* c) {
      localdb::addToLibrary(c,
                            {.type = "track", .refId = ref, .name = "Song", .explicitAdd = false});
      localdb::setLibraryItemFavorite(c, QStringLiteral("track"), ref, on);
    });
    QCoro::waitFor(sync.recordLibraryChange(song, QStringLiteral("song"), true, on));
    QCoro::waitFor(sync.syncNow());
    ASSERT_FALSE(sync.lastError()) << sync.lastError().value_or(QString()).toStdString();
  };
  const auto favouriteHere = [&] {
    return QCoro::waitFor(LocalDb::instance()->isLibraryFavorite(QStringLiteral("track"), ref));
  };
  // Reads the server's data directly, not through the client; a song without a row counts as no
  // favourite.
  const auto favouriteOnTheAccount = [&] {
    for (const QJsonObject& row : server.data().accounts[userId].library)
      if (row.value(QStringLiteral("id")).toString() == song)
        return row.value(QStringLiteral("favourite")).toBool();
    return false;
  };
  star(true);
  ASSERT_TRUE(favouriteOnTheAccount());

  const QString file = files.filePath(QStringLiteral("starred.quavenbackup"));
  picker.save = [file](const QString&) { return file; };
  SettingsPage* page = dataPage();
  const AppLocalizations& t = l10n();
  QTest::mouseClick(tile(page, t.settingsBackupExport()), Qt::LeftButton);
  ASSERT_TRUE(settleUntil([&] { return QFileInfo(file).size() > 0 && !snackText().isEmpty(); }));
  // Taken back after the export, so the account's "no" is newer than the backup's "yes". This is
  // the conflict the import has to win.
  star(false);
  ASSERT_FALSE(favouriteHere());
  ASSERT_FALSE(favouriteOnTheAccount());

  ASSERT_TRUE(importThroughPage(page, file, t.settingsBackupImportedTitle()));
  ASSERT_TRUE(answerDialog(t.commonOk()));
  EXPECT_TRUE(favouriteHere());
  // A sync may already be under way after the import. Let it end, then run one more, so that the
  // checks below see the result of a complete sync.
  ASSERT_TRUE(settleUntil([&] { return !sync.isRunning(); }));
  QCoro::waitFor(sync.syncNow());
  EXPECT_FALSE(sync.lastError()) << sync.lastError().value_or(QString()).toStdString();
  EXPECT_TRUE(favouriteHere()) << "the sync set the restored favourite back";
  EXPECT_TRUE(favouriteOnTheAccount()) << "the restored favourite did not reach the account";
}

TEST_F(DataPages, CleanUpLeavesOtherDevicesEntriesInTheAccount) {
  // Sets this device's folders. The first entry lies under the online root and the second outside
  // it, which is how the clean-up can tell them apart.
  initLibraryRoots(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                   QStringLiteral("/documents"));
  const QString mine = libraryRoots().onlineRoot.value() + QStringLiteral("/album/gone.mod");
  QDir().mkpath(libraryRoots().onlineRoot.value());  // there: its file is gone, not away
  const QString theirs = QStringLiteral("/home/elsewhere/Music/theirs.mod");
  addTrackItem(mine, QStringLiteral("local:mine"));
  addTrackItem(theirs, QStringLiteral("local:theirs"));
  QStringList purged, stages;
  librarypurge::PurgeServices services;
  // With a token the clean-up goes on to the account, where the lambda below stands in for the
  // service and keeps the keys it was sent.
  services.hasToken = [] { return true; };
  services.purgeAccount = [&purged](QStringList keys) -> QCoro::Task<qint64> {
    purged = keys;
    co_return keys.size();
  };
  const int removed = QCoro::waitFor(librarypurge::purgeMissingLocalLibraryEntries(
      *LocalDb::instance(), [&stages](const QString& s) { stages << s; }, services));
  // Counts the entries removed from this device, both of them, although only one key goes to the
  // account.
  EXPECT_EQ(removed, 2);
  EXPECT_EQ(purged, QStringList{QStringLiteral("local:mine")});  // never the other device's
  EXPECT_FALSE(inLibrary(mine));
  EXPECT_FALSE(inLibrary(theirs));
  // The account is purged before the local entries are deleted.
  EXPECT_EQ(stages, (QStringList{"scan", "purge", "delete", "done"}));
}

TEST_F(DataPages, BarrierShowsTheStageAndClosesWithAMessageOnFailure) {
  const AppLocalizations& t = l10n();
  bool fail = false;
  auto c = context();
  // Reports a stage, stays busy for 300 ms and then ends as fail says. The pause keeps the barrier
  // up long enough to be looked at; without it the task could be over before the test finds the
  // dialog.
  cleanups.purge = [&fail](datareset::StageFn onStage) -> QCoro::Task<int> {
    onStage(QStringLiteral("purge"));
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(300);
    co_await qCoro(&timer, &QTimer::timeout);
    if (fail) throw std::runtime_error("account unreachable");
    co_return 1;
  };
  SettingsPage* page =
      showRows({l10n().settingsDataAdvanced(), [c] { return settingspages::dataAdvanced(c); }});
  auto* row = qobject_cast<SettingsTile*>(page->rowLabelled(t.settingsCleanLocalTitle()));
  ASSERT_TRUE(row);
  // Success first, then failure, on the same page and row: the barrier of the first run must be
  // gone for the second to start.
  for (bool failing : {false, true}) {
    fail = failing;
    QTest::mouseClick(row, Qt::LeftButton);
    ASSERT_TRUE(answerDialog(t.commonDelete()));
    ASSERT_TRUE(settleUntil([] { return openDialog(QStringLiteral("clean-barrier")) != nullptr; }));
    QDialog* barrier = openDialog(QStringLiteral("clean-barrier"));
    // QDialog calls reject() when Escape is pressed, so this tries the key's effect directly.
    barrier->reject();  // Escape does not close it
    EXPECT_TRUE(barrier->isVisible());
    // Well inside the 300 ms of the script, so the barrier is still up when its text is read.
    QTest::qWait(50);
    EXPECT_TRUE(barrier->findChild<QLabel*>() &&
                barrier->findChild<QLabel*>()->text() == t.cleanStagePurge());
    // Must also happen when the task throws, or the user would be left behind a dialog that cannot
    // be closed.
    ASSERT_TRUE(settleUntil([] { return openDialog(QStringLiteral("clean-barrier")) == nullptr; }));
    // The 1 is the count the script returns; the exception turns into the general failure message.
    EXPECT_EQ(snackText(), failing ? t.settingsCleanupFailed() : t.settingsCleanLocalDone(1));
  }
}

// Each clean-up tells the root what it changed once it is done (the player reloads its
// history, stops on a reset, lets go of the downloads before they go); a cancelled one tells
// nothing.
TEST_F(DataPages, EachCleanUpTellsTheRootWhatItChanged) {
  const AppLocalizations& t = l10n();
  // Ends at once with nothing removed; here only the order of the calls matters.
  cleanups.purge = [](datareset::StageFn) -> QCoro::Task<int> { co_return 0; };
  const auto c = context();
  struct Case {
    QString row;
    QString confirm;  // the confirmation's button; empty: none is asked
    QStringList calls;
  };
  // The first case presses Cancel and expects no call at all. The combined clean-up expects two,
  // the purge before the history.
  const QList<Case> cases = {
      {t.settingsResetStats(), t.playerCancel(), {}},
      {t.settingsCleanDb(), {}, {"history"}},
      {t.settingsResetStats(), t.commonDelete(), {"history"}},
      {t.settingsDeleteDownloads(), t.commonDelete(), {"downloads"}},
      {t.settingsCleanAll(), t.commonDelete(), {"purge", "history"}},
      {t.settingsResetDatabase(), t.settingsReset(), {"reset"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.row.toStdString());
    cleanups.calls.clear();
    // A message left from the previous case would end the wait below before this clean-up has done
    // anything.
    AppSnack::dismiss();
    // The combined clean-up is on the Data page, the others on its advanced page.
    SettingsPage* page =
        k.row == t.settingsCleanAll()
            ? dataPage()
            : showRows({t.settingsDataAdvanced(), [c] { return settingspages::dataAdvanced(c); }});
    auto* row = qobject_cast<SettingsTile*>(page->rowLabelled(k.row));
    ASSERT_TRUE(row);
    QTest::mouseClick(row, Qt::LeftButton);
    if (!k.confirm.isEmpty()) {
      ASSERT_TRUE(answerDialog(k.confirm));
    }
    // Done once its message is up.
    if (k.calls.isEmpty()) {
      // A cancelled clean-up shows no message to wait for, so a call made by mistake gets 200 ms
      // to be recorded.
      settle(200);
    } else {
      ASSERT_TRUE(settleUntil([] { return !snackText().isEmpty(); }));
    }
    EXPECT_EQ(cleanups.calls, k.calls);
  }
}

TEST_F(DataPages, RenewingTheAnonymousIdIsOfferedOnlyWithoutAToken) {
  SettingsPage* page = dataPage();
  QWidget* renew = page->rowLabelled(l10n().settingsRenewUserId());
  ASSERT_TRUE(renew);
  EXPECT_TRUE(renew->isVisible());
  EXPECT_EQ(static_cast<SettingsTile*>(renew)->subtitle(), l10n().settingsNoUserId());
  // An anonymous account holds a token too: a new registration would orphan its data.
  QCoro::waitFor(settings().setAuthToken(QStringLiteral("t0k")));
  // Without an address the account is still anonymous, so it is the token alone that hides the
  // row. The same widget is checked again: it has to follow the setting without the page being
  // rebuilt.
  settings().setAccountHasEmail(false);
  EXPECT_FALSE(renew->isVisible());
}

TEST_F(DataPages, PagesAreGrabbed) {
  // Each page's rows, in its language, with their second lines.
  const auto shows = [](std::vector<std::pair<QString, QString>> rows) {
    // Returns a checker that holds its own copy of the expected rows. Its ASSERT ends only the
    // checker, not the code that called it.
    return [rows](QWidget* page) {
      for (const auto& [title, subtitle] : rows) {
        auto* t = qobject_cast<SettingsTile*>(static_cast<SettingsPage*>(page)->rowLabelled(title));
        ASSERT_TRUE(t) << title.toStdString();
        EXPECT_TRUE(t->isVisible()) << title.toStdString();
        EXPECT_EQ(t->subtitle(), subtitle);
      }
    };
  };
  grab(QStringLiteral("data"), [this] {
    const SettingsPageSpec s = SettingsScreen::dataPage(context());
    return new SettingsPage(s.title, s.rows());
  }, [&shows](QWidget* page) {
    // The texts are fetched inside the callback, so they are those of the language in use when the
    // page is checked.
    const AppLocalizations& t = l10n();
    shows({{t.settingsBackupExport(), t.settingsBackupExportSubtitle()},
           {t.settingsRenewUserId(), t.settingsNoUserId()},
           {t.settingsCleanAll(), t.settingsCleanAllSubtitle()}})(page);
  });
  // An empty context is enough here, because the rows are only drawn and never pressed.
  grab(QStringLiteral("data_advanced"), [] {
    return new SettingsPage(l10n().settingsDataAdvanced(),
                            settingspages::dataAdvanced(std::make_shared<SettingsContext>()));
  }, [this, &shows](QWidget* page) {
    const AppLocalizations& t = l10n();
    const ColorScheme& s = Theme::current();
    auto* rows = static_cast<SettingsPage*>(page);
    shows({{t.settingsCleanDb(), t.settingsCleanDbSubtitle()},
           {t.settingsCleanLocalTitle(), t.settingsCleanLocalBody()},
           {t.settingsClearCache(), t.settingsClearCacheSubtitle()},
           {t.settingsResetStats(), t.settingsResetStatsSubtitle()},
           {t.settingsDeleteDownloads(), t.settingsDeleteDownloadsSubtitle()},
           {t.settingsResetDatabase(), t.settingsResetDatabaseSubtitle()}})(page);
    // As drawn: the group titles in the primary colour, the three resets' titles in the
    // error colour, the other titles in the text colour; each from top to bottom.
    const std::vector<std::pair<QString, QColor>> inks = {
        {t.settingsDataGroupDb(), s.primary},        {t.settingsCleanDb(), s.onSurface},
        {t.settingsCleanLocalTitle(), s.onSurface},  {t.settingsDataGroupCache(), s.primary},
        {t.settingsClearCache(), s.onSurface},       {t.settingsDataGroupReset(), s.primary},
        {t.settingsResetStats(), s.error},           {t.settingsDeleteDownloads(), s.error},
        {t.settingsResetDatabase(), s.error}};
    auto* scroll = page->findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    int lastTop = -1;
    for (const auto& [text, ink] : inks) {
      SCOPED_TRACE(text.toStdString());
      QWidget* row = rows->rowLabelled(text);
      ASSERT_TRUE(row);
      // rowLabelled() may return the label itself or a row that contains it. In the second case
      // the child label with exactly this text is taken, not the one with the second line.
      QLabel* label = qobject_cast<QLabel*>(row);
      for (QLabel* l : row->findChildren<QLabel*>())
        if (!label && l->text() == text) label = l;
      ASSERT_TRUE(label);
      // The grab shows only what is inside the viewport, so each label is scrolled into view first
      // and given a moment to be repainted.
      scroll->ensureWidgetVisible(label, 0, 40);
      settle(20);
      const QRect box(label->mapTo(window.get(), label->contentsRect().topLeft()),
                      label->contentsRect().size());
      const QImage shot = window->grab().toImage();
      // Widget positions are in logical pixels, the image in device pixels. At a ratio of 2, a box
      // at (10, 20) of 100 by 16 becomes one at (20, 40) of 200 by 32.
      const QColor seen = inkOf(shot, QRect(box.topLeft() * shot.devicePixelRatio(),
                                            box.size() * shot.devicePixelRatio()));
      // Leaves room for text smoothing, where thin strokes may not reach the full colour: 19 off
      // in each channel is 57 and passes, 20 in each is 60 and fails.
      EXPECT_LT(colourDistance(seen, ink), 60)
          << seen.name().toStdString() << " for " << ink.name().toStdString();
      const int top = label->mapTo(rows, QPoint(0, 0)).y();
      EXPECT_GT(top, lastTop);
      lastTop = top;
    }
  });
}
