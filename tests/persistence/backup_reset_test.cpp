// Backup round trip, restores that must refuse before changing anything, reset markers.
#include "persistence/backup_service.h"
#include "persistence/data_reset.h"
#include "persistence/local_db.h"
#include "persistence/playlists.h"
#include "persistence/preference_store.h"
#include "persistence/secure_store.h"
#include "persistence/user_settings.h"
#include "support/zip_writer.h"
#include "support/persistence_access.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace localdb;

namespace {
// A keyring that never answers: the account id then lives only in the preferences.
class NoKeyring : public SecureStore {
public:
  // All three calls return a failure result at once instead of throwing or suspending.
  QCoro::Task<SecureResult> read(QString) override {
    co_return SecureResult::failure("no keyring");
  }
  QCoro::Task<SecureResult> write(QString, QString) override {
    co_return SecureResult::failure("no keyring");
  }
  QCoro::Task<SecureResult> remove(QString) override {
    co_return SecureResult::failure("no keyring");
  }
};

// A missing file and an empty one both give an empty array, so comparing with expected content
// fails in either case.
QByteArray readFile(const QString& p) {
  QFile f(p);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

template <typename F>
auto onDbOf(LocalDb& db, F f) {
  // Blocks the calling thread until f has run, without turning its event loop, so f must not wait
  // for work on that thread. The result is handed back only when f returns something.
  auto fut = db.run(std::move(f));
  fut.waitForFinished();
  if constexpr (!std::is_void_v<std::invoke_result_t<F, sqlite3*>>) return fut.result();
}
// Variadic because the preprocessor splits a lambda body at commas outside parentheses, and
// __VA_ARGS__ joins the pieces again. It uses whatever pointer is called db where it is written.
#define onDb(...) onDbOf(*db, __VA_ARGS__)

// Schema 21 is accepted in these tests, while the "newer manifest" case with 22 is refused.
const QByteArray kManifest = R"({"magic":"quaven-backup","formatVersion":1,"dbSchemaVersion":21})";
}  // namespace

class BackupTest : public ::testing::Test {
protected:
  void SetUp() override {
    auto prefs = PreferenceStore::inMemory();
    // Has to be set before the next line moves the store into UserSettings. With the keyring
    // failing, this is the only place the account id is kept.
    prefs->setValue("user.id", "u-fallback");
    UserSettings::initInMemory(std::move(prefs), std::make_unique<NoKeyring>());
    env.appSupportDir = dir.path();
    db = std::make_unique<LocalDb>(dir.path() + "/quaven_local.db", env);
    ASSERT_TRUE(QCoro::waitFor(db->initialize()));
    // The playlist "Kept", the value 7 and the library cursor are the starting state that refused
    // restores are compared with.
    onDb([](sqlite3* c) { createPlaylist(c, "Kept"); });
    UserSettings::instance()->setValue("ui.sample", qint64(7));
    UserSettings::instance()->setLibraryCursor(QDateTime::currentDateTimeUtc());
    svc = std::make_unique<BackupService>(*db, env);
  }
  void TearDown() override {
    // The service was built on *db, so it goes before the database.
    svc.reset();
    db.reset();
    UserSettings::shutdown();
  }
  QStringList playlistNames() {
    QStringList out;
    for (const auto& p : onDb([](sqlite3* c) { return getPlaylists(c); })) out << p.name;
    return out;
  }
  QByteArray liveDbBytes() {
    const QString copy = dir.path() + "/copy.db";
    // SQLite's VACUUM INTO refuses a target that already has content, so the copy from an earlier
    // call must go first.
    QFile::remove(copy);
    QCoro::waitFor(db->vacuumInto(copy));
    return readFile(copy);
  }
  // Awaited inside a coroutine: an exception must not escape into waitFor's event loop.
  QCoro::Task<std::optional<BackupError>> tryRestore(QString path, bool* accepted) {
    try {
      co_await svc->restoreBackup(path);
      *accepted = true;
    } catch (const BackupException& e) {
      // Returned only for a BackupException. Other exceptions fall through to the empty result
      // below.
      co_return e.error;
    } catch (const std::exception&) {
    }
    // Reached both after a successful restore and after an exception of another kind; only
    // *accepted tells the two apart.
    co_return std::nullopt;
  }
  std::optional<BackupError> restoreError(const QString& path) {
    bool accepted = false;
    // accepted lives on this stack frame, which is fine because waitFor() returns only when the
    // coroutine that writes to it has ended.
    const auto error = QCoro::waitFor(tryRestore(path, &accepted));
    EXPECT_FALSE(accepted) << "restore accepted";
    return error;
  }
  // dir holds the live data and out the backup files. Keeping them apart lets a test list out and
  // see nothing but what the backup wrote.
  QTemporaryDir dir, out;
  MigrationEnv env;
  std::unique_ptr<LocalDb> db;
  std::unique_ptr<BackupService> svc;
};

TEST_F(BackupTest, RoundTripRestoresDatabaseAndSettings) {
  // This row must be absent after the restore, unlike the playlist: the count is expected to be 0.
  onDb([](sqlite3* c) {
    exec(c, "INSERT INTO sid_info (md5, subsong_idx, fetched_at) VALUES ('m', 0, 1)");
  });
  const QString file = QCoro::waitFor(svc->buildBackup(out.path()));
  EXPECT_TRUE(QFileInfo(file).fileName().startsWith("quaven_"));
  EXPECT_TRUE(file.endsWith(".quavenbackup"));
  // Exactly one file may remain, so no work file is left beside the finished backup.
  EXPECT_EQ(QDir(out.path()).entryList(QDir::Files), QStringList{QFileInfo(file).fileName()});

  // Library and settings now differ from the backup, so the checks cannot pass on data that was
  // simply never touched.
  onDb([](sqlite3* c) {
    exec(c, "DELETE FROM playlists");
    createPlaylist(c, "Later");
  });
  UserSettings::instance()->setValue("ui.sample", qint64(9));
  UserSettings::instance()->setLibraryCursor(QDateTime::currentDateTimeUtc());

  const RestoreOutcome r = QCoro::waitFor(svc->restoreBackup(file));
  EXPECT_TRUE(r.settingsRestored);
  EXPECT_EQ(playlistNames(), QStringList{"Kept"});
  EXPECT_EQ(
      onDb([](sqlite3* c) { return integer(queryValue(c, "SELECT COUNT(*) FROM sid_info")); }), 0);
  EXPECT_EQ(UserSettings::instance()->intValue("ui.sample", 0), 7);
  // The cursor was set again just before the restore, so the restore itself must have cleared it.
  EXPECT_FALSE(UserSettings::instance()->libraryCursor().has_value());
  EXPECT_EQ(UserSettings::instance()->userId(), "u-fallback");
  // Month, day, hour and minute are padded to two digits: 31 January 2024 at 9:05 gives
  // 20240131_0905.
  EXPECT_EQ(BackupService::backupFileName(QDateTime(QDate(2024, 1, 31), QTime(9, 5))),
            "quaven_20240131_0905.quavenbackup");
}

TEST_F(BackupTest, AccountIdInTheFallbackSurvivesABackupWithoutOne) {
  const QString file = out.filePath("noid.quavenbackup");
  // The settings entry has no user.id, so a restore that replaced the preferences wholesale would
  // lose the account id.
  writeZip(file, {{"quaven_local.db", liveDbBytes()},
                  {"settings.json", R"({"ui.sample":{"t":"i","v":3}})"},
                  {"manifest.json", kManifest}});
  EXPECT_TRUE(QCoro::waitFor(svc->restoreBackup(file)).settingsRestored);
  EXPECT_EQ(UserSettings::instance()->intValue("ui.sample", 0), 3);
  // Looks at the preference itself and not at userId(), so the check is on what is stored.
  EXPECT_EQ(UserSettings::instance()->preferences().value("user.id").toString(), "u-fallback");
}

TEST_F(BackupTest, BadBackupsAreRefusedBeforeAnythingChanges) {
  const QByteArray good = liveDbBytes();
  QByteArray corrupt = good;
  // The SQLite file header takes the first 100 bytes and stays intact, so the file still looks
  // like a database. Only a check that reads further can find the damage.
  for (qsizetype i = 200; i < corrupt.size(); ++i) corrupt[i] = char(0xA5);
  const QString newerPath = dir.path() + "/newer.db";
  {
    // The inner scope closes the connection before the file's bytes are read below.
    Connection c = openConnection(newerPath);
    exec(c.get(), "CREATE TABLE t (x)");
    // The manifest packed with this file says 21, so the refusal has to come from the version
    // inside the database.
    exec(c.get(), "PRAGMA user_version = 81");
  }
  const QByteArray newer = readFile(newerPath);
  struct Case {
    const char* name;
    QList<QPair<QString, QByteArray>> entries;  // empty: the file is not a ZIP
    std::optional<BackupError> error;           // none: a plain error
  };
  const QList<Case> cases{
      {"not a zip", {}, BackupError::notAnArchive},
      {"no manifest", {{"quaven_local.db", good}}, BackupError::notAQuavenBackup},
      {"no database", {{"manifest.json", kManifest}}, BackupError::notAQuavenBackup},
      {"other magic",
       {{"quaven_local.db", good}, {"manifest.json", R"({"magic":"other"})"}},
       BackupError::notAQuavenBackup},
      {"newer manifest",
       {{"quaven_local.db", good},
        {"manifest.json", R"({"magic":"quaven-backup","dbSchemaVersion":22})"}},
       BackupError::newerVersion},
      {"version not a number",
       {{"quaven_local.db", good},
        {"manifest.json", R"({"magic":"quaven-backup","dbSchemaVersion":"x"})"}},
       std::nullopt},
      {"not a database",
       {{"quaven_local.db", "hello, this is text"}, {"manifest.json", kManifest}},
       BackupError::notAQuavenBackup},
      {"corrupt database",
       {{"quaven_local.db", corrupt}, {"manifest.json", kManifest}},
       BackupError::notAQuavenBackup},
      {"newer database",
       {{"quaven_local.db", newer}, {"manifest.json", kManifest}},
       BackupError::newerVersion},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own file, for example "not a zip" becomes not_a_zip.
    const QString file = out.filePath(QString(c.name).replace(' ', '_'));
    if (c.entries.isEmpty()) {
      QFile f(file);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write("plain text, not an archive");
    } else {
      writeZip(file, c.entries);
    }
    // An empty expected error still means a refusal: restoreError() separately fails the test if
    // the restore was accepted.
    EXPECT_EQ(restoreError(file), c.error);
    // The cases share one fixture, so these checks after each file also ensure the next case
    // starts from the same state.
    EXPECT_EQ(playlistNames(), QStringList{"Kept"});
    EXPECT_EQ(UserSettings::instance()->intValue("ui.sample", 0), 7);
    EXPECT_TRUE(UserSettings::instance()->libraryCursor().has_value());
  }
  // Nothing staged is left behind.
  EXPECT_TRUE(QDir(QDir::tempPath()).entryList({"quaven_backup_*"}, QDir::Dirs).isEmpty());
}

// Settings that cannot be read do not refuse the backup: its library comes back, the settings
// stay as they were (the account id included), and the outcome says so.
TEST_F(BackupTest, DamagedSettingsRestoreTheLibraryAndLeaveTheSettingsAsTheyAre) {
  onDb([](sqlite3* c) { createPlaylist(c, "In the backup"); });
  const QByteArray backedUp = liveDbBytes();
  // The first text is not JSON at all. The second parses, but gives a string where the type "i"
  // expects a number.
  for (const char* settings : {"{not json", R"({"ui.sample":{"t":"i","v":"7"}})"}) {
    SCOPED_TRACE(settings);
    // Replaces the library on each pass, since the previous pass has already restored it.
    onDb([](sqlite3* c) {
      exec(c, "DELETE FROM playlists");
      createPlaylist(c, "Later");
    });
    // 9 differs from both the 7 in the damaged settings and the 7 from SetUp, so a partly applied
    // restore would show.
    UserSettings::instance()->setValue("ui.sample", qint64(9));
    const QString file = out.filePath("damaged-settings.quavenbackup");
    // Both passes use the same file name, so the archive of the first pass is removed before the
    // second is written.
    QFile::remove(file);
    writeZip(file, {{"quaven_local.db", backedUp},
                    {"settings.json", settings},
                    {"manifest.json", kManifest}});
    const RestoreOutcome r = QCoro::waitFor(svc->restoreBackup(file));
    EXPECT_FALSE(r.settingsRestored);
    EXPECT_TRUE(r.settingsKept);
    QStringList names = playlistNames();
    names.sort();
    EXPECT_EQ(names, (QStringList{"In the backup", "Kept"}));
    EXPECT_EQ(UserSettings::instance()->intValue("ui.sample", 0), 9);
    EXPECT_EQ(UserSettings::instance()->userId(), "u-fallback");
  }
}

class ResetTest : public ::testing::Test {
protected:
  // The flag belongs to the process and not to the fixture, so a wipe in an earlier test would
  // otherwise still be visible.
  void SetUp() override { TestAccess<datareset::WipedThisRun>::set(false); }
  // Creates the parent folders and replaces existing content. A failed ASSERT here leaves only
  // this helper; the calling test carries on.
  void put(const QString& rel, const QByteArray& content = "x") {
    QDir().mkpath(QFileInfo(dir.filePath(rel)).path());
    QFile f(dir.filePath(rel));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
  }
  bool has(const QString& rel) { return QFileInfo::exists(dir.filePath(rel)); }
  // A library database that a build of the given schema wrote.
  void putLibrary(int schema) {
    // A loop may call this repeatedly, and CREATE TABLE would fail on a library left by the
    // previous pass.
    QFile::remove(dir.filePath("quaven_local.db"));
    localdb::Connection c = localdb::openConnection(dir.filePath("quaven_local.db"));
    localdb::exec(c.get(), "CREATE TABLE tracks (id TEXT PRIMARY KEY)");
    localdb::exec(c.get(), "INSERT INTO tracks VALUES ('t1')");
    localdb::exec(c.get(), QStringLiteral("PRAGMA user_version = %1").arg(schema));
  }
  // Runs the reset on the fixture's folder and preferences. The first callback only raises
  // onlineDeleted, so tests can see whether the reset asked for that deletion.
  bool reset() {
    return datareset::maybeResetLocalData(
        dir.path(), *prefs,
        {[this] { onlineDeleted = true; }, [this](const QString& l) { logs << l; }});
  }
  QTemporaryDir dir;
  std::unique_ptr<PreferenceStore> prefs = PreferenceStore::inMemory();
  bool onlineDeleted = false;
  QStringList logs;
};

TEST_F(ResetTest, UpgradeErasesLocalDataOnceAndKeepsTheAccount) {
  putLibrary(60);
  for (const char* f : {"quaven_local.db-wal", "queue_state.json",
                        "media_art/a.png", "quaven_data/soundfonts/x.sf2",
                        "quaven_data/projectm/user/p.milk", "local/import.mod", ".auto_cleanup"})
    put(f);
  prefs->setValue("user.id", "u1");
  prefs->setValue("ui.other", true);
  EXPECT_TRUE(reset());
  EXPECT_TRUE(datareset::wipedThisRun());
  // For media_art, the soundfonts and the user presets the folder itself must be gone, not just
  // the file put into it.
  for (const char* gone : {"quaven_local.db", "quaven_local.db-wal", "queue_state.json",
                           "media_art", "quaven_data/soundfonts", "quaven_data/projectm/user"})
    EXPECT_FALSE(has(gone)) << gone;
  // Not everything in the support folder is erased: files under local stay.
  EXPECT_TRUE(has("local/import.mod"));
  EXPECT_TRUE(onlineDeleted);
  // ui.other is gone, so the preferences are cleared except for the account id.
  EXPECT_EQ(prefs->keys(), QStringList{"user.id"});
  EXPECT_EQ(readFile(dir.filePath(".data_reset")), "3");
  EXPECT_FALSE(datareset::takeAutoCleanupTicket(dir.path()));  // marker "x": ticket taken, skipped
  EXPECT_EQ(readFile(dir.filePath(".auto_cleanup")), "1");
  // The first run wrote marker 3, so a second one finds nothing to do.
  EXPECT_FALSE(reset());
}

TEST_F(ResetTest, MarkersDecideWhetherTheJobsRun) {
  struct Case {
    std::optional<QByteArray> marker;
    bool runs;
  };
  // An absent marker or a lower number runs the jobs. Surrounding white space is ignored, so "3\n"
  // and " 3 " both count as 3.
  for (const Case& c :
       {Case{std::nullopt, true}, Case{"3\n", false}, Case{"2", true}, Case{" 3 ", false}}) {
    SCOPED_TRACE(c.marker.value_or("(absent)").toStdString());
    QFile::remove(dir.filePath(".data_reset"));
    if (c.marker) put(".data_reset", *c.marker);
    // Put back on each pass because a run erases it; schema 60 is old enough to be erased.
    putLibrary(60);
    // The start-up asks first and skips the reset when nothing is pending.
    EXPECT_EQ(datareset::resetPending(dir.path()), c.runs);
    EXPECT_EQ(reset(), c.runs);
    EXPECT_FALSE(datareset::resetPending(dir.path()));
    // Ties the return value to the effect: the library is gone exactly when the jobs ran.
    EXPECT_EQ(has("quaven_local.db"), !c.runs);
  }
  // Fresh installation: nothing wiped, so the clean-up ticket is granted once.
  QTemporaryDir fresh;
  // This folder does not exist yet, as on a first start.
  const QString support = fresh.filePath("support");
  EXPECT_TRUE(datareset::resetPending(support));
  // Returns true although there was nothing to erase, so the result alone does not mean that data
  // was wiped; wipedThisRun() tells that.
  EXPECT_TRUE(datareset::maybeResetLocalData(support, *prefs));
  // The loop above erased libraries in this same process, so the flag must not stay set from an
  // earlier run.
  EXPECT_FALSE(datareset::wipedThisRun());
  EXPECT_TRUE(datareset::takeAutoCleanupTicket(support));
  EXPECT_FALSE(datareset::takeAutoCleanupTicket(support));
}

// Only a library an older build wrote is erased: one of the reset's schema or later (a library
// copied from another computer, without its marker) stays whole with the preferences beside
// it, and so does one whose schema cannot be read.
TEST_F(ResetTest, OnlyALibraryOfAnOlderSchemaIsErased) {
  struct Case {
    const char* name;
    std::optional<int> schema;  // none: a file that is no database
    bool erased;
  };
  // The limit is strict: a library at exactly kResetSchemaVersion is kept, and only a lower one is
  // erased.
  for (const Case& c : {Case{"older", 76, true}, Case{"the reset's", datareset::kResetSchemaVersion, false},
                        Case{"current", localdb::kSchemaVersion, false},
                        Case{"unreadable", std::nullopt, false}}) {
    SCOPED_TRACE(c.name);
    // Without this, the marker written by the previous pass would stop the reset from looking at
    // the library.
    QFile::remove(dir.filePath(".data_reset"));
    if (c.schema)
      putLibrary(*c.schema);
    else
      put("quaven_local.db", "not a database");
    put("queue_state.json");
    // A pass that keeps the library also keeps its preferences, so each pass starts from an
    // emptied store.
    prefs->clear();
    prefs->setValue("user.id", "u1");
    prefs->setValue("playback.crossfade", 4);
    EXPECT_EQ(reset(), c.erased);  // kept preferences still have their migrations to run
    EXPECT_EQ(datareset::wipedThisRun(), c.erased);
    EXPECT_EQ(has("quaven_local.db"), !c.erased);
    EXPECT_EQ(has("queue_state.json"), !c.erased);
    EXPECT_EQ(onlineDeleted, c.erased);
    EXPECT_EQ(prefs->contains("playback.crossfade"), !c.erased);
    // The marker is written even when the library is kept, so the decision is made once and not at
    // every start.
    EXPECT_EQ(readFile(dir.filePath(".data_reset")), "3");
    // The callback only ever sets this flag, so it is lowered by hand for the next case.
    onlineDeleted = false;
  }
}

TEST_F(ResetTest, AnUnreadableMarkerNeverWipes) {
  put("quaven_local.db");
  QDir().mkpath(dir.filePath(".data_reset"));        // exists, cannot be read as a file
  EXPECT_TRUE(datareset::resetPending(dir.path()));  // the reset reports it
  // A marker that exists but cannot be read is not treated like an absent one, which would let the
  // jobs run.
  EXPECT_FALSE(reset());
  EXPECT_TRUE(has("quaven_local.db"));
}

TEST_F(ResetTest, AMarkerThatCannotBeWrittenStopsTheResetBeforeItDeletes) {
  // Root can write to a folder without write permission, so the marker could not be made to fail.
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not apply to root";
  QTemporaryDir other;
  QFile(other.filePath("quaven_local.db")).open(QIODevice::WriteOnly);
  // Without write permission on the folder no new file can be created in it, which makes writing
  // the marker fail. The owner can still list it and reach the files inside.
  QFile::setPermissions(other.path(), QFile::ReadOwner | QFile::ExeOwner);
  EXPECT_FALSE(datareset::maybeResetLocalData(other.path(), *prefs));
  EXPECT_TRUE(QFileInfo::exists(other.filePath("quaven_local.db")));
  // Write permission has to come back so that QTemporaryDir can delete the folder's contents when
  // it goes out of scope.
  QFile::setPermissions(other.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}
