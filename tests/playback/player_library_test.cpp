// The controller against a real library database: favourites that survive a reload,
// favourites changed elsewhere, the recents after a play, and the texts of every message
// the core shows.

#include <gtest/gtest.h>

#include "support/test_entries.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QCoro/QCoroTask>
#include <functional>

#include "l10n/app_localizations.h"
#include "l10n/locale_resolution.h"
#include "catalogue/quaven_db.h"
#include "persistence/local_db.h"
#include "persistence/sync_outbox.h"
#include "player_fakes.h"
#include "playback/player_controller.h"
#include "playback/local_db_library_store.h"
#include "playback/player_messages.h"
#include "playback/queue_controller.h"
#include "playback/quaven_db_account_outbox.h"
#include "sync/sync_clock.h"
#include "sync/sync_service.h"
#include "support/catalogue_server.h"
#include "support/catalogue_access.h"

namespace {

bool spinUntil(const std::function<bool()>& done, int ms = 3000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return done();
}

struct Lib : ::testing::Test {
  QTemporaryDir dir;
  std::unique_ptr<LocalDb> db;
  FakePlayerEngine engine;
  TestSettings settings;
  ScriptedServices svc;
  std::unique_ptr<PlayerController> ctl;
  QList<std::tuple<QString, QString, bool, int>> catalogueChanges;
  QList<LocalFavouriteChange> localChanges;
  std::unique_ptr<LocalDbLibraryStore> store;

  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    localdb::MigrationEnv env;
    env.appSupportDir = dir.path();
    db = std::make_unique<LocalDb>(dir.path() + "/quaven_local.db", env);
    ASSERT_TRUE(QCoro::waitFor(db->initialize()));
    svc.recordLibraryChange = [this](QString id, QString type, bool fav,
                                     int subsong) -> QCoro::Task<void> {
      catalogueChanges.append({id, type, fav, subsong});
      co_return;
    };
    svc.recordLocalLibraryChange = [this](LocalFavouriteChange c) -> QCoro::Task<void> {
      localChanges << c;
      co_return;
    };
    store = std::make_unique<LocalDbLibraryStore>(db.get());
    ctl = std::make_unique<PlayerController>(&engine, svc.services(store.get()));
    followLibraryChanges(ctl.get(), db.get());
  }
  void TearDown() override {
    ctl.reset();
    db.reset();
  }
  // Loads and waits until the play is in the library.
  void load(const QString& path, const QString& onlineId = {}, int subsong = 0) {
    TrackLoad l;
    l.track.filePath = path;
    l.track.title = "Title";
    l.track.artist = "Artist";
    l.track.formatExt = "mod";
    l.track.onlineId = onlineId;
    l.track.subsongIdx = subsong;
    l.track.source = onlineId.isEmpty() ? "local" : "online";
    ASSERT_TRUE(ctl->loadFile(l));
    ASSERT_TRUE(
        spinUntil([&] { return ctl->trackId().has_value() && ctl->playEventId().has_value(); }));
  }
};

struct FavCase {
  const char* name;
  QString path;
  QString onlineId;
  int subsong;
};

void PrintTo(const FavCase& c, std::ostream* os) { *os << c.name; }

class FavouriteRoundTrip : public Lib, public ::testing::WithParamInterface<FavCase> {};

TEST_P(FavouriteRoundTrip, StoredReloadedAndRecordedForTheAccount) {
  const FavCase& c = GetParam();
  const QString path = dir.path() + c.path;
  load(path, c.onlineId, c.subsong);
  const QString ref =
      (c.onlineId.isEmpty() ? path : c.onlineId) + "?subsong=" + QString::number(c.subsong);
  ASSERT_EQ(ctl->libraryRefId(), ref);
  EXPECT_FALSE(ctl->isFavourite());

  QCoro::waitFor(ctl->toggleFavorite());
  EXPECT_TRUE(ctl->isFavourite());
  EXPECT_EQ(QCoro::waitFor(db->trackIsFavourite(*ctl->trackId())), true);
  EXPECT_EQ(QCoro::waitFor(db->libraryItemFavourite(ref)), true);

  // Another track, then back: the flag comes from the library, not from memory.
  load(dir.path() + "/other.mod");
  EXPECT_FALSE(ctl->isFavourite());
  load(path, c.onlineId, c.subsong);
  EXPECT_TRUE(spinUntil([&] { return ctl->isFavourite(); }));

  QCoro::waitFor(ctl->toggleFavorite());
  EXPECT_FALSE(ctl->isFavourite());
  EXPECT_EQ(QCoro::waitFor(db->trackIsFavourite(*ctl->trackId())), false);
  EXPECT_FALSE(QCoro::waitFor(db->libraryItemFavourite(ref)).value_or(false));

  if (c.onlineId.isEmpty()) {
    ASSERT_EQ(localChanges.size(), 2);
    EXPECT_TRUE(catalogueChanges.isEmpty());
    EXPECT_EQ(lastPathComponent(localChanges[0].track.filePath), path.section('/', -1));
    EXPECT_TRUE(localChanges[0].favourite);
    EXPECT_FALSE(localChanges[1].favourite);
  } else {
    EXPECT_TRUE(localChanges.isEmpty());
    using Change = std::tuple<QString, QString, bool, int>;
    EXPECT_EQ(catalogueChanges, (QList<Change>{{c.onlineId, "song", true, c.subsong},
                                               {c.onlineId, "song", false, c.subsong}}));
  }
}

INSTANTIATE_TEST_SUITE_P(Tracks, FavouriteRoundTrip,
                         ::testing::Values(FavCase{"LocalFile", "/music/tune.mod", {}, 0},
                                           FavCase{"CatalogueSubsong", "/online/c/x.sid",
                                                   "0b0e2f4e-1111-4222-8333-944455556666", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Lib, FavouriteChangedElsewhereShowsOnTheLoadedTrack) {
  const QString path = dir.path() + "/music/tune.mod";
  load(path);
  QCoro::waitFor(db->setFavorite(*ctl->trackId(), true));
  EXPECT_TRUE(spinUntil([&] { return ctl->isFavourite(); }))
      << "the database change reached the controller";
  QCoro::waitFor(db->setFavorite(*ctl->trackId(), false));
  EXPECT_TRUE(spinUntil([&] { return !ctl->isFavourite(); }));
}

TEST_F(Lib, ToggleWithoutPersistedTrackDoesNothing) {
  QCoro::waitFor(ctl->toggleFavorite());
  EXPECT_FALSE(ctl->isFavourite());
  EXPECT_TRUE(localChanges.isEmpty());
}

// A track queued while a library file plays alone: the queue's first entry is the library's
// row of that file and subsong (its id, for favourites and playlists), not a made-up record.
TEST_F(Lib, QueueSeededWithTheLibraryRowOfThePlayingFile) {
  load(dir.path() + "/tune.mod", {}, 0);
  load(dir.path() + "/tune.mod", {}, 2);
  const QString id = *ctl->trackId();
  QueueController queue(ctl.get(), &engine, nullptr);
  QCoro::waitFor(
      queue.addLocalTracks({localRecord(dir.path() + "/next.mod", "n", QString("Next"))}, true));
  ASSERT_EQ(queue.queue().size(), 2);
  EXPECT_TRUE(spinUntil([&] { return queue.queue().items().front()->trackId() == id; }));
  EXPECT_EQ(queue.queue().items().front()->subsong(), 2);
}

TEST_F(Lib, RecentsFollowPlays) {
  QCoro::waitFor(ctl->loadHistory());
  EXPECT_TRUE(ctl->recent().isEmpty());
  const QString first = dir.path() + "/music/first.mod";
  const QString second = dir.path() + "/music/second.mod";
  load(first);
  ASSERT_TRUE(spinUntil([&] { return ctl->recent().size() == 1; }));
  EXPECT_EQ(ctl->recent()[0].filePath, first);
  load(second);
  ASSERT_TRUE(spinUntil([&] { return ctl->recent().size() == 2; }));
  QStringList files;
  for (const RecentEntry& e : ctl->recent()) files << e.filePath;
  EXPECT_TRUE(files.contains(first) && files.contains(second));
}

// ---- what reaches the account, through the running app's outbox ----

const QString kSongId = QStringLiteral("0b0e2f4e-1111-4222-8333-944455556666");

struct Account : Lib {
  CatalogueServer server;
  std::unique_ptr<QuavenDbAccountOutbox> outbox;
  std::shared_ptr<qint64> clock = std::make_shared<qint64>(100000);
  int logPlayStatus = 200;

  void SetUp() override {
    Lib::SetUp();
    serve(false);
  }
  // The loopback service behind the player's outbox. registered: a real account whose plays
  // the service keeps; else any token is taken and log_play answers logPlayStatus.
  void serve(bool registered) {
    ASSERT_TRUE(server.listen());
    TestAccess<QuavenDb>::setBaseUrl(server.baseUrl());
    TestAccess<QuavenDb>::resetState();
    if (registered) {
      ASSERT_TRUE(QCoro::waitFor(QuavenDb::registerUser()).has_value());
    } else {
      server.setRpc("log_play",
                    [this](const ServerRequest&) { return ServerResponse::empty(logPlayStatus); });
      settings.setToken(true);
    }
    outbox = std::make_unique<QuavenDbAccountOutbox>(db.get());
    PlayerServices services = svc.services(store.get());
    services.account = outbox.get();
    auto c = clock;
    ctl = std::make_unique<PlayerController>(&engine, services, [c] { return *c; });
    followLibraryChanges(ctl.get(), db.get());
  }
  void TearDown() override {
    ctl.reset();
    outbox.reset();
    Lib::TearDown();
  }
  void listen(int seconds) {
    for (int i = 0; i < seconds * 4; ++i) {
      *clock += 250;
      engine.pos += 0.25;
      ctl->tick();
    }
  }
  localdb::Row row(const QString& sql) {
    const localdb::Rows rows = QCoro::waitFor(db->rawQuery(sql));
    return rows.isEmpty() ? localdb::Row{} : rows.first();
  }
};

struct PlayCase {
  const char* name;
  QString onlineId;
  int status;  // the service's answer to a catalogue play
  int listenS;
  int pushed;  // the play event once the track is left: 0 waiting, 1 on the account, 2 kept off
  bool sent, queued;
  bool keptForLater = false;  // a catalogue play the service did not take waits in its outbox
};

void PrintTo(const PlayCase& c, std::ostream* os) { *os << c.name; }

class AccountPlays : public Account, public ::testing::WithParamInterface<PlayCase> {};

// A catalogue play that counts is sent and its event marked; one the service refuses stays
// waiting, never kept off; a local file's play waits in the outbox with its event; a short
// play is kept off the account and goes nowhere.
TEST_P(AccountPlays, CountedPlaysReachTheServiceOrTheOutbox) {
  const PlayCase& c = GetParam();
  logPlayStatus = c.status;
  load(dir.path() + "/music/a.mod", c.onlineId);
  const QString trackId = *ctl->trackId();
  const qint64 event = *ctl->playEventId();
  listen(c.listenS);
  if (c.sent) {
    ASSERT_TRUE(spinUntil([&] { return !server.requestsTo("/rpc/log_play").isEmpty(); }));
    EXPECT_EQ(server.requestsTo("/rpc/log_play")[0].json().value("p_song_id").toString(), kSongId);
  }
  if (c.queued) {
    ASSERT_TRUE(spinUntil([&] { return !QCoro::waitFor(db->pendingExtPlays()).isEmpty(); }));
  }
  spinUntil([] { return false; }, 100);  // the answer lands
  ctl->stop();
  const QString sql = QString("SELECT pushed, played_ms FROM play_events WHERE id = %1").arg(event);
  ASSERT_TRUE(spinUntil([&] { return row(sql).value("played_ms").toLongLong() > 0; }));
  EXPECT_EQ(row(sql).value("pushed").toInt(), c.pushed);
  if (!c.sent) {
    EXPECT_TRUE(server.requestsTo("/rpc/log_play").isEmpty());
  }

  const localdb::Rows kept = QCoro::waitFor(db->pendingSongPlays());
  ASSERT_EQ(kept.size(), c.keptForLater ? 1 : 0);
  if (c.keptForLater) {
    EXPECT_EQ(kept[0].value("song_id").toString(), kSongId);
    EXPECT_EQ(kept[0].value("play_event_id").toLongLong(), event);
    EXPECT_EQ(kept[0].value("duration_ms").toLongLong(), c.listenS * 1000);
  }
  const localdb::Rows queued = QCoro::waitFor(db->pendingExtPlays());
  ASSERT_EQ(queued.size(), c.queued ? 1 : 0);
  if (!c.queued) return;
  const QString key = localdb::localLibraryKey("a.mod", 0, std::nullopt);
  EXPECT_EQ(queued[0].value("ext_key").toString(), key);
  EXPECT_EQ(queued[0].value("play_event_id").toLongLong(), event);
  EXPECT_EQ(queued[0].value("duration_ms").toLongLong(), c.listenS * 1000);
  EXPECT_EQ(queued[0].value("backend").toString(), "openmpt");
  const QJsonObject ref =
      QJsonDocument::fromJson(queued[0].value("ext_ref").toString().toUtf8()).object();
  EXPECT_EQ(ref.value("file_name").toString(), "a.mod");
  EXPECT_EQ(ref.value("title").toString(), "Title");
  EXPECT_EQ(row(QString("SELECT ext_key FROM tracks WHERE id = '%1'").arg(trackId))
                .value("ext_key")
                .toString(),
            key)
      << "the track knows the key its plays go under";
}

INSTANTIATE_TEST_SUITE_P(
    Plays, AccountPlays,
    ::testing::Values(PlayCase{"CatalogueTaken", kSongId, 200, 30, 1, true, false},
                      PlayCase{"CatalogueRefused", kSongId, 500, 30, 0, true, false, true},
                      PlayCase{"LocalFileQueued", {}, 200, 30, 0, false, true},
                      PlayCase{"ShortPlayKeptOff", kSongId, 200, 5, 2, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- one play, one row: the account's history coming back never counts a play twice ----

struct OnePlayCase {
  const char* name;
  QString onlineId;      // none: a file of the user's own
  int liveStatus;        // the service's answer when a catalogue play is sent at once
  bool pullBeforePlay;   // the account's history was pulled once before the play
};

void PrintTo(const OnePlayCase& c, std::ostream* os) { *os << c.name; }

struct OnePlay : Account, ::testing::WithParamInterface<OnePlayCase> {
  std::unique_ptr<SyncService> sync;

  void SetUp() override {
    Lib::SetUp();
    serve(true);
    sync = std::make_unique<SyncService>(db.get(), &SyncClock::system());
  }
  void TearDown() override {
    sync.reset();
    Account::TearDown();
  }
  qint64 number(const QString& sql) {
    const localdb::Rows rows = QCoro::waitFor(db->rawQuery(sql));
    return rows.isEmpty() ? -1 : rows.first().first().toLongLong();
  }
};

// A play starts, counts seconds later, reaches the account (at once, through the outbox of
// catalogue plays the service did not take, or through that of the user's own files) and comes
// back with the account's history: the device still holds one play event for it, and the
// statistics that Home and Stats show count one play.
TEST_P(OnePlay, ThePlayComingBackFromTheAccountIsTheSamePlay) {
  const OnePlayCase& c = GetParam();
  const ServerHandler taking = server.rpcHandler("log_play");
  if (c.liveStatus != 200)
    server.setRpc("log_play", [&c](const ServerRequest&) { return ServerResponse::empty(c.liveStatus); });
  if (c.pullBeforePlay) QCoro::waitFor(sync->syncNow());
  load(dir.path() + "/music/a.mod", c.onlineId);
  const QString trackId = *ctl->trackId();
  // A play counts ten seconds or more after it started: never within its first second.
  const qint64 started = QDateTime::currentSecsSinceEpoch();
  ASSERT_TRUE(spinUntil([&] { return QDateTime::currentSecsSinceEpoch() > started; }, 3000));
  listen(31);
  ASSERT_TRUE(ctl->playLogged());
  spinUntil([] { return false; }, 200);  // the send or the queueing lands
  server.setRpc("log_play", taking);
  QCoro::waitFor(sync->syncNow());  // delivers what waits, then pulls the history
  QCoro::waitFor(sync->syncNow());  // and again: nothing doubles on a later pull
  ctl->stop();

  const QString one = QString("SELECT COUNT(*) FROM play_events WHERE track_id = '%1'").arg(trackId);
  EXPECT_EQ(number(one), 1);
  EXPECT_EQ(number("SELECT COUNT(*) FROM account_play_events"), 1);
  const bool merged = QCoro::waitFor(db->hasAccountPlayEvents());
  EXPECT_TRUE(merged);
  EXPECT_EQ(QCoro::waitFor(db->statsOverview({}, merged)).plays, 1);
  const QList<TrackStat> top = QCoro::waitFor(db->statsTopTracks({}, 5, std::nullopt, merged));
  ASSERT_EQ(top.size(), 1);
  EXPECT_EQ(top[0].plays, 1);
  EXPECT_EQ(number(QString("SELECT play_count FROM tracks WHERE id = '%1'").arg(trackId)), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Roads, OnePlay,
    ::testing::Values(OnePlayCase{"CatalogueSentAtOnce", kSongId, 200, false},
                      OnePlayCase{"CatalogueSentAtOnceAfterAPull", kSongId, 200, true},
                      OnePlayCase{"CatalogueKeptThenDelivered", kSongId, 500, false},
                      OnePlayCase{"OwnFileThroughItsOutbox", {}, 200, false},
                      OnePlayCase{"OwnFileAfterAPull", {}, 200, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The favourite gesture waits in the library outbox: a catalogue subsong by its song id,
// a file of the user's own by its key and description.
TEST_F(Account, FavouriteGesturesWaitInTheLibraryOutbox) {
  load(dir.path() + "/online/c/x.sid", kSongId, 2);
  QCoro::waitFor(ctl->toggleFavorite());
  load(dir.path() + "/music/tune.mod");
  QCoro::waitFor(ctl->toggleFavorite());
  ASSERT_TRUE(spinUntil([&] { return QCoro::waitFor(db->pendingSyncCount()) == 2; }));
  const localdb::Rows rows = QCoro::waitFor(db->pendingSyncChanges());
  EXPECT_EQ(rows[0].value("item_id").toString(), kSongId);
  EXPECT_EQ(rows[0].value("subsong_idx").toInt(), 2);
  EXPECT_EQ(rows[0].value("favourite").toInt(), 1);
  EXPECT_EQ(rows[1].value("item_id").toString(), "");
  EXPECT_EQ(rows[1].value("ext_key").toString(),
            localdb::localLibraryKey("tune.mod", 0, std::nullopt));
  EXPECT_EQ(QJsonDocument::fromJson(rows[1].value("ext_ref").toString().toUtf8())
                .object()
                .value("file_name")
                .toString(),
            "tune.mod");
}

// Every message the core shows exists in every language and shows its arguments.
TEST(PlayerMessages, EveryKeyRendersInEveryLanguage) {
  for (const AppLocale& locale : supportedAppLocales()) {
    const auto texts = lookupAppLocalizations(locale);
    for (const playermsg::KeyUse& use : playermsg::kAll) {
      QStringList args;
      for (int i = 0; i < use.argCount; ++i) args << QStringLiteral("arg%1").arg(i);
      if (*use.key == playermsg::kQueueLimitReached) args = {QString::number(kQueueCap)};
      if (*use.key == playermsg::kFilesMissingSkipped) args = {QStringLiteral("7")};
      const QString text = renderPlayerMessage(*texts, *use.key, args);
      EXPECT_FALSE(text.isEmpty())
          << use.key->toStdString() << " in " << locale.languageCode.toStdString();
      for (const QString& a : args) {
        if (!a.startsWith("arg")) continue;
        EXPECT_TRUE(text.contains(a)) << use.key->toStdString();
      }
    }
  }
  EXPECT_TRUE(renderPlayerMessage("noSuchKey", {}).isEmpty());
  EXPECT_TRUE(renderPlayerMessage(playermsg::kFileMissing, {}).isEmpty()) << "wrong argument count";
}

}  // namespace

QUAVEN_TEST_MAIN(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QStandardPaths::setTestModeEnabled(true);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
