// The account sync's fault drill: a device that makes changes and synchronises while
// something goes wrong around it (the process killed mid-run, the server stopped, rate
// limits, refused rows, a slow clock), and then checks that nothing was lost: every change
// it made is on the account or still in an outbox. Runs against the loopback server started
// by hand; the profile is the usual XDG folders (the token in the secure store, as the app
// keeps it).
//
//   sync_drill register              a new anonymous account for this profile
//   sync_drill work CYCLE SECONDS    queues this cycle's changes, then syncs until killed
//   sync_drill check                 one last sync, then every journalled change accounted for
//
// Changes of a cycle: 10 songs added or made favourites (each its own item), 3 plays of
// files outside the catalogue and 1 catalogue play kept offline. Each is journalled once its
// row is committed.
#include "catalogue/quaven_db.h"
#include "persistence/local_db.h"
#include "persistence/user_settings.h"
#include "support/run_task.h"
#include "sync/sync_clock.h"
#include "sync/sync_service.h"
#include "support/catalogue_access.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QStandardPaths>
#include <cstdio>

namespace {

// Songs of the loopback server's data set.
const QStringList kSongs{QStringLiteral("5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5e01"),
                         QStringLiteral("5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5e02"),
                         QStringLiteral("5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5e03")};

QString journalPath() {
  return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/drill_journal.txt";
}

void journal(const QString& line) {
  QFile f(journalPath());
  if (!f.open(QIODevice::Append)) return;
  f.write(line.toUtf8() + '\n');
  f.flush();
}

QCoro::Task<void> work(LocalDb& db, int cycle) {
  for (int j = 0; j < 10; ++j) {
    localdb::LibraryChange c;
    c.itemId = kSongs[j % kSongs.size()];
    c.itemType = QStringLiteral("song");
    c.subsongIdx = cycle * 100 + j;
    if (j % 2) c.favourite = true;
    auto queuing = db.queueLibraryChange(c);
    co_await queuing;
    journal(QStringLiteral("item %1#%2").arg(c.itemId).arg(c.subsongIdx));
  }
  for (int j = 0; j < 3; ++j) {
    const QString key = QStringLiteral("local:drill-%1-%2").arg(cycle).arg(j);
    auto queuing = db.queueExtPlay(key, std::nullopt, 30000, 1'600'000'000 + cycle * 10 + j,
                                   std::nullopt, QStringLiteral("openmpt"));
    co_await queuing;
    journal(QStringLiteral("ext %1").arg(key));
  }
  const qint64 playedAt = 1'600'100'000 + cycle * 10;
  auto queuing = db.queueSongPlay(kSongs[0], 40000, playedAt, std::nullopt, QStringLiteral("openmpt"));
  co_await queuing;
  journal(QStringLiteral("play %1").arg(playedAt));
}

QCoro::Task<int> check(LocalDb& db) {
  QSet<QString> onAccount, outboxes;
  auto ids = QuavenDb::userLibraryIds();
  for (const LibraryIdRow& r : co_await ids)
    onAccount.insert(QStringLiteral("item %1#%2").arg(r.id).arg(r.subsongIndex.value_or(0)));
  for (qint64 offset = 0;; offset += 1000) {
    auto page = QuavenDb::userPlayHistory(offset);
    const QList<UserPlayEvent> events = co_await page;
    for (const UserPlayEvent& e : events) {
      if (e.extKey) onAccount.insert(QStringLiteral("ext %1").arg(*e.extKey));
      if (e.playedAt) onAccount.insert(QStringLiteral("play %1").arg(e.playedAt->usSinceEpoch / 1'000'000));
    }
    if (events.size() < 1000) break;
  }
  auto rows = db.rawQuery(
      "SELECT 'item ' || item_id || '#' || subsong_idx AS k FROM sync_outbox UNION ALL "
      "SELECT 'ext ' || ext_key FROM ext_play_outbox UNION ALL "
      "SELECT 'play ' || played_at FROM song_play_outbox");
  for (const localdb::Row& r : co_await rows) outboxes.insert(r.first().toString());
  QFile f(journalPath());
  if (!f.open(QIODevice::ReadOnly)) co_return 2;
  int made = 0, delivered = 0, waiting = 0, lost = 0;
  for (const QByteArray& raw : f.readAll().split('\n')) {
    const QString line = QString::fromUtf8(raw).trimmed();
    if (line.isEmpty()) continue;
    ++made;
    if (onAccount.contains(line))
      ++delivered;
    else if (outboxes.contains(line))
      ++waiting;
    else {
      ++lost;
      std::printf("LOST: %s\n", qPrintable(line));
    }
  }
  std::printf("changes made: %d, on the account: %d, still in an outbox: %d, lost: %d\n", made,
              delivered, waiting, lost);
  co_return lost == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  QCoreApplication::setApplicationName(QStringLiteral("quaven-drill"));
  const QStringList args = app.arguments();
  const QString mode = args.value(1);
  QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
  UserSettings::init();
  UserSettings::instance()->loadAccount();
  runTask(UserSettings::whenAccountLoaded());
  UserSettings::instance()->setAccountHasEmail(true);
  if (mode == QLatin1String("register")) {
    const auto id = runTask(QuavenDb::registerUser());
    if (!id) return 1;
    runTask(UserSettings::instance()->setUserId(*id));
    std::printf("registered %s\n", qPrintable(*id));
    return 0;
  }
  LocalDb db(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/quaven_local.db");
  if (!runTask(db.initialize())) return 1;
  TestAccess<QuavenDb>::setLibrary(&db);
  SyncService sync(&db, &SyncClock::system());
  if (mode == QLatin1String("work")) {
    runTask(work(db, args.value(2).toInt()));
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < args.value(3).toLongLong() * 1000) {
      runTask(sync.syncNow());
      spinFor(200);
    }
    return 0;
  }
  if (mode == QLatin1String("check")) {
    // Rate limits pause the library's deliveries: a few runs, as the schedule would make.
    for (int i = 0; i < 4; ++i) {
      runTask(sync.syncNow());
      if (runTask(db.pendingSyncCount()) == 0) break;
      if (sync.rateLimited()) spinFor(int(SyncService::kPauseMs + 1000));
    }
    return runTask(check(db));
  }
  std::fprintf(stderr, "usage: sync_drill register | work CYCLE SECONDS | check\n");
  return 2;
}
