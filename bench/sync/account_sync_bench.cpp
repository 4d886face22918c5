// A first synchronisation of an empty profile with an account that holds a library of
// 20,000 songs and 20 playlists of 100 entries, against the loopback server answering
// 20 ms late. Prints the time of the run, the number of calls it made, what it brought in,
// and the UI thread's longest event meanwhile. Goals: under 60 s; no event over 16 ms.
#include "catalogue/quaven_db.h"
#include "persistence/local_db.h"
#include "persistence/user_settings.h"
#include "support/catalogue_server.h"
#include "support/run_task.h"
#include "sync/sync_clock.h"
#include "sync/sync_service.h"
#include "ui_thread_timing.h"
#include "support/catalogue_access.h"

#include <QLoggingCategory>
#include <QApplication>
#include <QThread>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>
#include <cstdio>

namespace {

// With these sizes, one call per song made one after another would wait 20,000 x 20 ms = 400 s on
// latency alone, so the 60 s goal can only be met by batching or overlapping calls.
constexpr int kSongs = 20000, kPlaylists = 20, kEntries = 100, kLatencyMs = 20;

// Pads i with zeros to 12 decimal digits, which fill the last group of the id: 42 gives
// "...-000000000042". The same i gives the same id each time, so library rows and playlist entries
// can name a song by its number alone.
QString uuidOf(int i) {
  return QStringLiteral("6c1f0c2e-6a3d-4c8e-9f10-%1").arg(i, 12, 10, QLatin1Char('0'));
}

// The account's library: songs like the data set's first one, each its own id and title.
void fillAccount(CatalogueServer& server, const QString& user) {
  CatalogueData& d = server.data();
  // A copy, taken before the loop appends to the same list. The data set must already hold at
  // least one song.
  const QJsonObject model = d.songs.first();
  // Each library row and playlist moves this on by 17 microseconds, so no two share an update
  // time; the last of the 20,020 stands 340,340 microseconds after the start.
  qint64 at = d.nowUs();
  CatalogueData::Account& account = d.accounts[user];
  account.email = QStringLiteral("bench@example.test");
  for (int i = 0; i < kSongs; ++i) {
    QJsonObject song = model;
    song.insert(QStringLiteral("song_id"), uuidOf(i));
    song.insert(QStringLiteral("title"), QStringLiteral("Tune %1").arg(i));
    song.insert(QStringLiteral("filename"), QStringLiteral("tune_%1.mod").arg(i));
    d.songs.append(song);
    // The key repeats the id and the subsong index 0 held in the row, so the two must be changed
    // together.
    account.library.insert(QStringLiteral("song|%1|0|").arg(uuidOf(i)),
                           QJsonObject{{QStringLiteral("kind"), QStringLiteral("song")},
                                       {QStringLiteral("id"), uuidOf(i)},
                                       {QStringLiteral("subsong_index"), 0},
                                       {QStringLiteral("in_library"), true},
                                       {QStringLiteral("favourite"), i % 7 == 0},
                                       {QStringLiteral("_updated_us"), at += 17}});
  }
  for (int p = 0; p < kPlaylists; ++p) {
    QJsonArray entries;
    // Steps of 31 span at most 99 x 31 = 3,069, less than kSongs, so no playlist repeats a song.
    // The modulo wraps the late ones: playlist 19 starts at song 18,943, and its entry 35 is
    // 20,028, which becomes song 28.
    for (int e = 0; e < kEntries; ++e)
      entries.append(QJsonObject{{QStringLiteral("song_id"), uuidOf((p * 997 + e * 31) % kSongs)}});
    d.playlists.append(QJsonObject{{QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                   {QStringLiteral("name"), QStringLiteral("Mix %1").arg(p)},
                                   {QStringLiteral("review_status"), QStringLiteral("private")},
                                   {QStringLiteral("_owner"), user},
                                   {QStringLiteral("_entries"), entries},
                                   {QStringLiteral("_updated_us"), at += 17}});
  }
}

// Blocks until the query is answered and reads the first column of the first row, so the SQL
// should select a single number; no rows count as 0.
qint64 count(LocalDb& db, const QString& sql) {
  const localdb::Rows rows = runTask(db.rawQuery(sql));
  return rows.isEmpty() ? 0 : rows.first().first().toLongLong();
}

}  // namespace

int main(int argc, char** argv) {
  TimedApp<QApplication> app(argc, argv);
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  QApplication::setApplicationName(QStringLiteral("quaven-account-sync-bench"));
  QStandardPaths::setTestModeEnabled(true);
  QTemporaryDir dir;
  // The server answers from a thread of its own, as a service would from elsewhere: what it
  // does to answer is no part of this process's UI thread.
  QThread serverThread;
  // A context object for the calls below: a functor invoked on it runs in the thread it lives in.
  // The blocking connection holds main until the functor returns, so capturing locals by reference
  // works and serverPtr is set when it is read.
  QObject inServerThread;
  inServerThread.moveToThread(&serverThread);
  serverThread.start();
  CatalogueServer* serverPtr = nullptr;
  QMetaObject::invokeMethod(
      &inServerThread,
      [&] {
        serverPtr = new CatalogueServer;
        serverPtr->listen();
        serverPtr->setLatencyMs(kLatencyMs);
      },
      Qt::BlockingQueuedConnection);
  CatalogueServer& server = *serverPtr;
  if (!server.port()) return 1;
  TestAccess<QuavenDb>::setBaseUrl(server.baseUrl());
  QLoggingCategory::setFilterRules(QStringLiteral("quaven.catalogue=false"));
  TestAccess<QuavenDb>::setDocumentsDir(dir.path() + QStringLiteral("/documents"));
  UserSettings::initInMemory();
  const QString user = QStringLiteral("bench-user");
  QString token;
  // The token is made where the server lives, then stored below with the same user id that
  // fillAccount uses as account key and playlist owner.
  QMetaObject::invokeMethod(
      &inServerThread, [&] { token = server.newToken(user); },
      Qt::BlockingQueuedConnection);
  runTask(UserSettings::instance()->setAuthToken(token));
  runTask(UserSettings::instance()->setUserId(user));
  UserSettings::instance()->setAccountHasEmail(true);
  QMetaObject::invokeMethod(
      &inServerThread, [&] { fillAccount(server, user); },
      Qt::BlockingQueuedConnection);

  localdb::MigrationEnv env;
  env.appSupportDir = dir.path();
  // Declared after dir and before sync, so at exit sync goes first, then the database, then the
  // folder with its file.
  LocalDb db(dir.filePath(QStringLiteral("quaven_local.db")), env);
  if (!runTask(db.initialize())) return 1;
  TestAccess<QuavenDb>::setLibrary(&db);
  SyncService sync(&db, &SyncClock::system());
  std::printf("account: %d songs, %d playlists of %d entries; server latency %d ms\n", kSongs,
              kPlaylists, kEntries, kLatencyMs);

  // Drops what was recorded during setup, so that filling the account and opening the database
  // don't count as the longest event.
  app.reset();
  QElapsedTimer run;
  run.start();
  runTask(sync.syncNow());
  const double seconds = run.nsecsElapsed() / 1e9;
  std::printf("first full run: %.1f s (goal < 60), %lld calls, last error: %s\n", seconds,
              qint64(server.requests().size()),
              qPrintable(sync.lastError().value_or(QStringLiteral("none"))));
  std::printf("  brought in: %lld library items, %lld playlists with %lld entries\n",
              count(db, QStringLiteral("SELECT COUNT(*) FROM library_items")),
              count(db, QStringLiteral("SELECT COUNT(*) FROM playlists")),
              count(db, QStringLiteral("SELECT COUNT(*) FROM playlist_tracks")));
  std::printf("  longest UI-thread event: %.1f ms wall (goal < 16), %.1f ms CPU, %.1f ms of it "
              "waiting for a CPU\n",
              app.longestWall / 1e6, app.longestCpu / 1e6, app.waitInLongest / 1e6);
  TestAccess<QuavenDb>::setLibrary(nullptr);
  // Deleted in the thread that created it, and before quit(), since a blocking call needs that
  // thread's event loop still running. The wait() then lets the thread end before its QThread
  // object is destroyed.
  QMetaObject::invokeMethod(
      &inServerThread, [&] { delete serverPtr; },
      Qt::BlockingQueuedConnection);
  serverThread.quit();
  serverThread.wait();
  return 0;
}
