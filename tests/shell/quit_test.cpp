// Quitting the whole application while the full player is open, in the order the host quits
// (the start-up's stop on the way out, then the window): the queue is on disk, the play cut
// short keeps the time that was heard, and nothing crashes. A quit that comes while the
// play's row is being written keeps that time too.

#include <gtest/gtest.h>

#include "support/test_entries.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QDirIterator>
#include <QFile>
#include <QSemaphore>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QVBoxLayout>
#include <sqlite3.h>

#include "audio_fixtures.h"
#include "catalogue/client_info.h"
#include "persistence/data_reset.h"
#include "persistence/local_db.h"
#include "persistence/preference_store.h"
#include "persistence/sqlite_db.h"
#include "persistence/user_settings.h"
#include "platform/worker_pools.h"
#include "playback/player_controller.h"
#include "playback/queue_persistence.h"
#include "player/player_screen.h"
#include "shell/app_shell.h"
#include "shell/app_startup.h"
#include "ui/app_context.h"
#include "whole_app.h"
#include "shell/launch_touch_probe.h"

namespace {

using wholeapp::waitStep;

}  // namespace

TEST(Quit, WithThePlayerOpenTheQueueIsKeptAndNothingCrashes) {
  QTemporaryDir home;
  for (const auto& [var, name] : {std::pair{"XDG_DATA_HOME", "data"}, {"XDG_CACHE_HOME", "cache"},
                                  {"XDG_CONFIG_HOME", "config"}})
    qputenv(var, (home.path() + "/" + name).toUtf8());
  qputenv("QUAVEN_CATALOGUE_BASE_URL", "http://127.0.0.1:9");
  const QString support = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  {
    // A profile that has seen this version's release notes and tour.
    ClientInfo& info = ClientInfo::instance();
    auto loading = info.ensureLoaded();
    waitStep([&] { return loading.isReady(); });
    QDir().mkpath(support);
    auto prefs = PreferenceStore::openDefault();
    datareset::maybeResetLocalData(support, *prefs);
    prefs->setValue("app.release_notes_shown", UserSettings::kCurrentReleaseNotes);
    prefs->setValue("onboarding.seen_build", info.appBuild.value_or(QString()));
  }
  QStringList tunes;
  for (const char* title : {"First Tune", "Second Tune"}) {
    qa::fixtures::ModSpec spec;
    spec.title = title;
    spec.rows = 64;
    const QString path = home.path() + "/" + title + ".mod";
    qa::fixtures::writeFile(path.toStdString(), qa::fixtures::mod(spec));
    tunes << path;
  }

  auto window = std::make_unique<QWidget>();
  window->resize(1000, 700);
  startApplication([&window](QWidget* root) {
    auto* lay = new QVBoxLayout(window.get());
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(root);
    root->show();
  });
  window->show();
  ASSERT_TRUE(waitStep([] { return AppShell::current() && AppShell::current()->context(); }));
  AppShell::current()->context()->router->openLocalPaths(tunes);
  PlayerController* player = nullptr;
  ASSERT_TRUE(waitStep([&] {
    player = PlayerController::current();
    return player && player->isPlaying() && player->position() > 0.2;
  }));
  // The play is in the history before the quit.
  const auto playedMs = [] {
    return QCoro::waitFor(
        LocalDb::instance()->rawQuery(QStringLiteral("SELECT played_ms FROM play_events ORDER BY id")));
  };
  ASSERT_TRUE(waitStep([&] { return !playedMs().isEmpty(); }));
  AppShell::current()->openFullPlayer();
  ASSERT_TRUE(waitStep([&] {
    auto* screen = window->findChild<PlayerScreen*>();
    return screen && screen->isVisible();
  }));

  ASSERT_NE(QueuePersistence::instance(), nullptr);
  ASSERT_NE(LaunchTouchProbe::instance(), nullptr);
  stopApplication();  // the host's quit: the start-up's stop, then the window goes
  // What the run owned went with it.
  EXPECT_EQ(QueuePersistence::instance(), nullptr);
  EXPECT_EQ(LaunchTouchProbe::instance(), nullptr);
  window.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  // What was heard is stored: the play cut short by the quit is not counted as a whole one.
  const localdb::Rows plays = playedMs();
  ASSERT_FALSE(plays.isEmpty());
  for (const localdb::Row& play : plays)
    EXPECT_GT(play.value(QStringLiteral("played_ms")).toLongLong(), 0);

  QFile saved(support + "/queue_state.json");
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly)) << "no saved queue";
  const QByteArray text = saved.readAll();
  EXPECT_TRUE(text.contains("First Tune.mod") && text.contains("Second Tune.mod"))
      << text.toStdString();
}

// The child below quits between the play's row and its answer; this reads the library file
// afterwards, as the next start would.
TEST(Quit, APlayWhoseRowIsWrittenAsTheAppQuitsKeepsItsListenedTime) {
  QTemporaryDir home;
  const wholeapp::Rerun quit =
      wholeapp::rerun("QuitWhileWriting.*", "QUAVEN_QUIT_TEST_DIR", home.path());
  ASSERT_TRUE(quit.ended && quit.normalExit) << quit.output;
  ASSERT_EQ(quit.exitCode, 0) << quit.output;

  QDirIterator found(home.path(), {"quaven_local.db"}, QDir::Files, QDirIterator::Subdirectories);
  ASSERT_TRUE(found.hasNext()) << "no library file";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(found.next().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr),
            SQLITE_OK);
  const localdb::Rows plays = localdb::query(db, "SELECT played_ms FROM play_events ORDER BY id");
  sqlite3_close(db);
  ASSERT_EQ(plays.size(), 2);
  EXPECT_GE(plays.last().value(QStringLiteral("played_ms")).toLongLong(), 500)
      << "the time heard before the quit is lost";
}

TEST(QuitWhileWriting, TheQuitComesBetweenThePlaysRowAndItsAnswer) {
  const QString dir = qEnvironmentVariable("QUAVEN_QUIT_TEST_DIR");
  if (dir.isEmpty()) GTEST_SKIP() << "run by the test above";
  wholeapp::useFolders(dir);
  wholeapp::skipFirstRunPages();
  QStringList tunes;
  for (const char* title : {"First", "Second"}) {
    qa::fixtures::ModSpec spec;
    spec.title = title;
    spec.rows = 64;
    tunes << dir + "/" + title + ".mod";
    qa::fixtures::writeFile(tunes.last().toStdString(), qa::fixtures::mod(spec));
  }
  QWidget window;
  window.resize(1000, 700);
  ASSERT_TRUE(wholeapp::startIn(window));
  LocalDb* db = LocalDb::instance();
  const auto rows = [db] {
    return db->run([](sqlite3* c) {
               return localdb::queryValue(c, "SELECT COUNT(*) FROM play_events").toInt();
             })
        .result();
  };
  AppShell::current()->context()->router->openLocalPaths(tunes);
  PlayerController* player = PlayerController::current();
  ASSERT_TRUE(wholeapp::waitStep([&] { return player->isPlaying() && rows() == 1; }, 20000));

  // The library's worker is held while the next track starts and is heard for a moment.
  QSemaphore held;
  db->run([&held](sqlite3*) { held.acquire(); });
  QWidget* next = wholeapp::visible<QWidget>(QStringLiteral("mp-next"));
  if (next) QTest::mouseClick(next, Qt::LeftButton);
  const bool heard = next && wholeapp::waitStep(
                                 [&] {
                                   return player->filePath() == tunes.last() &&
                                          player->isPlaying() && player->listenedMs() >= 500;
                                 },
                                 20000);
  held.release();
  ASSERT_TRUE(heard);

  // Only the library's answers are delivered, until the play's row is on disk; its own answer
  // is still queued when the quit comes.
  QElapsedTimer waited;
  waited.start();
  while (rows() == 1 && waited.elapsed() < 10000) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::FutureCallOut);
    QThread::msleep(5);
  }
  ASSERT_EQ(rows(), 2);
  wholeapp::stopIn(window);
}

QUAVEN_TEST_MAIN(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("quaven-quit-test"));
  ::testing::InitGoogleTest(&argc, argv);
  const int failed = RUN_ALL_TESTS();
  // As the host does on its way out: every pool's work ends and the queue runs before the
  // application object goes (a continuation left queued deadlocks its destruction).
  workerpools::drainBeforeExit(10000);
  return failed;
}
