#pragma once
// Shared set-up of the account-sync tests: the loopback server, a hand-moved clock, and
// devices, each a library database of its own with its own settings file, token and
// synchroniser. One device is "in use" at a time: the settings singleton and the catalogue
// client's library follow it.

#include "catalogue/quaven_db.h"
#include "persistence/local_db.h"
#include "persistence/preference_store.h"
#include "persistence/secure_store.h"
#include "persistence/user_settings.h"
#include "support/catalogue_server.h"
#include "support/run_task.h"
#include "sync/manual_clock.h"
#include "sync/sync_service.h"
#include "support/catalogue_access.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QMutex>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <memory>

template <typename Pred>
bool spinUntil(Pred pred, int ms = 5000) {
  for (int waited = 0; waited < ms; waited += 5) {
    if (pred()) return true;
    spinFor(5);
  }
  return pred();
}

// The synchroniser's log lines, captured while a test runs.
class SyncLogCapture {
public:
  SyncLogCapture() {
    lines().clear();
    previous_ = qInstallMessageHandler(&SyncLogCapture::handle);
  }
  ~SyncLogCapture() { qInstallMessageHandler(previous_); }
  static QStringList& lines() {
    static QStringList l;
    return l;
  }
  static bool has(const QString& text) {
    for (const QString& l : lines())
      if (l.contains(text)) return true;
    return false;
  }

private:
  static void handle(QtMsgType, const QMessageLogContext&, const QString& msg) { lines().append(msg); }
  QtMessageHandler previous_ = nullptr;
};

struct Device {
  QString name;
  std::unique_ptr<LocalDb> db;
  QString prefsPath;
  QString token, userId;
  std::unique_ptr<SyncService> sync;
};

class SyncTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(server.listen());
    TestAccess<QuavenDb>::setBaseUrl(server.baseUrl());
    TestAccess<QuavenDb>::resetState();
    TestAccess<QuavenDb>::setDocumentsDir(dir.path() + QStringLiteral("/documents"));
  }
  void TearDown() override {
    if (HasFailure())
      for (const QString& line : SyncLogCapture::lines()) std::fprintf(stderr, "%s\n", qPrintable(line));
    for (auto& [name, d] : devices) {
      spinUntil([&] { return !d->sync->isRunning(); }, 30000);  // a run still holds it
      d->sync.reset();
    }
    TestAccess<QuavenDb>::setLibrary(nullptr);
    TestAccess<QuavenDb>::setDocumentsDir(QString());
    UserSettings::shutdown();
    devices.clear();
  }

  // A device with its database and synchroniser, registered with an anonymous account.
  Device& device(const QString& name = QStringLiteral("a"), bool registered = true) {
    auto d = std::make_unique<Device>();
    d->name = name;
    d->prefsPath = dir.filePath(name + QStringLiteral(".prefs.json"));
    localdb::MigrationEnv env;
    env.appSupportDir = dir.filePath(name);
    d->db = std::make_unique<LocalDb>(dir.filePath(name + QStringLiteral(".db")), env);
    EXPECT_TRUE(runTask(d->db->initialize()));
    d->sync = std::make_unique<SyncService>(d->db.get(), &clock);
    Device& ref = *d;
    devices[name] = std::move(d);
    use(ref);
    if (registered) {
      ref.userId = runTask(QuavenDb::registerUser()).value_or(QString());
      ref.token = UserSettings::instance()->authToken();
      runTask(UserSettings::instance()->setUserId(ref.userId));
    }
    return ref;
  }

  // Makes the device the one in use (its settings, token and library database).
  void use(Device& d) {
    // A run of the device in use holds its settings until it ends.
    for (auto& [name, other] : devices)
      spinUntil([&] { return !other->sync->isRunning(); }, 30000);
    if (current && current != &d) {
      current->token = UserSettings::instance()->authToken();
      current->userId = UserSettings::instance()->userId();
    }
    UserSettings::shutdown();
    UserSettings::initInMemory(PreferenceStore::openFile(d.prefsPath), SecureStore::inMemory());
    if (!d.token.isEmpty()) runTask(UserSettings::instance()->setAuthToken(d.token));
    if (!d.userId.isEmpty()) runTask(UserSettings::instance()->setUserId(d.userId));
    TestAccess<QuavenDb>::setLibrary(d.db.get());
    current = &d;
  }

  // A context for calling the run's steps directly.
  SyncContext context(Device& d) {
    SyncContext ctx;
    ctx.db = d.db.get();
    ctx.clock = &clock;
    ctx.state = &d.sync->state();
    ctx.epoch = d.sync->state().accountEpoch;
    ctx.onRateLimited = [this, state = ctx.state](qint64) {
      ++rateLimits;
      state->rateLimitedUntilMs = clock.nowMs() + SyncService::kPauseMs;
    };
    return ctx;
  }

  localdb::Rows rows(Device& d, const QString& sql) { return runTask(d.db->rawQuery(sql)); }
  qint64 count(Device& d, const QString& sql) {
    const localdb::Rows r = rows(d, sql);
    return r.isEmpty() ? 0 : r.first().first().toLongLong();
  }
  CatalogueData::Account& account(const Device& d) { return server.data().accounts[d.userId]; }
  // A catalogue song of the data set (by position).
  QString songId(int i) {
    return server.data().songs.at(i).value(QStringLiteral("song_id")).toString();
  }

  QTemporaryDir dir;
  CatalogueServer server;
  ManualClock clock;
  SyncLogCapture logs;
  std::map<QString, std::unique_ptr<Device>> devices;
  Device* current = nullptr;
  int rateLimits = 0;
};
