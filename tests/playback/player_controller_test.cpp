// The controller outside the tick: loading under the crash flag, failed loads, transport
// edges, forced-loop durations, play records that land late, the logged song id and the
// track notification.

#include <gtest/gtest.h>

#include "support/test_entries.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QCoro/QCoroTimer>
#include <chrono>

#include "player_fakes.h"
#include "platform/method_channel.h"
#include "playback/notify_channel_host.h"
#include "playback/player_controller.h"
#include "playback/queue_persistence.h"

using namespace std::chrono_literals;

namespace {

// Keeps the Qt event loop turning for about that many real milliseconds, so that timers, QCoro
// sleeps and queued calls can fire. It has nothing to do with the hand-wound clock of the fixture,
// which stands still meanwhile.
void spin(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Members are destroyed in reverse order, so the controller, declared last, goes first while the
// engine, settings and scripted services it points to still exist. Keep it last when adding
// members.
struct Ctl : ::testing::Test {
  FakePlayerEngine engine;
  TestSettings settings;
  std::shared_ptr<qint64> clock = std::make_shared<qint64>(100000);
  ScriptedServices svc;
  std::unique_ptr<PlayerController> ctl;

  // Called by each test after it has scripted its settings and services, so the controller starts
  // from them. A second call builds the new controller before the old one is destroyed.
  PlayerController& make() {
    // The lambda holds its own share of the clock value, so play() can advance the time the
    // controller reads.
    auto c = clock;
    ctl = std::make_unique<PlayerController>(&engine, svc.services(), [c] { return *c; });
    return *ctl;
  }
  static TrackLoad track(const QString& path, int subsong = 0, double dur = 0) {
    TrackLoad l;
    l.track.filePath = path;
    l.track.title = "T";
    l.track.subsongIdx = subsong;
    // A length of 0 leaves durationS unset, which stands for a track whose length is not known.
    if (dur > 0) l.track.durationS = dur;
    return l;
  }
  // Advances the clock in steps of 250 ms with one tick each, so play(5000) makes 20 ticks. A
  // remainder below 250 ms is dropped, and the engine's own position does not move.
  void play(int ms) {
    for (int i = 0; i < ms / 250; ++i) {
      *clock += 250;
      ctl->tick();
    }
  }
};

TEST_F(Ctl, EnginePathAndCrashFlagAroundTheLoad) {
  // Reads the flag file from inside the load, the one moment at which it should exist and name the
  // path being loaded.
  struct FlagEngine : FakePlayerEngine {
    QString flag;
    QStringList flagDuringLoad;
    bool loadFile(const QString& p) override {
      QFile f(flag);
      // A missing flag adds an empty string, so a load without the flag shows up in the list
      // comparison instead of being skipped.
      flagDuringLoad << (f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString());
      return FakePlayerEngine::loadFile(p);
    }
  };
  QTemporaryDir dir;
  QueuePersistence store(dir.path());
  QueuePersistence* persistence = &store;
  FlagEngine e;
  e.flag = persistence->flagPath();
  PlayerController p(&e);
  p.setQueuePersistence(persistence);
  p.loadFile(track("/m/x.sid", 0));
  EXPECT_EQ(e.loaded, "/m/x.sid") << "subsong 0 is the bare path";
  p.loadFile(track("/m/x.sid", 3));
  EXPECT_EQ(e.loaded, "/m/x.sid?subsong=3");
  // The third load fails, yet its path must still have been in the flag while the engine was
  // trying it.
  e.loadOk = false;
  p.loadFile(track("/m/y.sid"));
  EXPECT_EQ(e.flagDuringLoad, (QStringList{"/m/x.sid", "/m/x.sid?subsong=3", "/m/y.sid"}));
  EXPECT_FALSE(QFile::exists(persistence->flagPath()))
      << "removed after every load, the failed one too";
  TrackLoad adopt = track("/m/z.sid");
  // The engine is taken to be playing this file already, so the list of recorded loads must stay
  // at three entries.
  adopt.adoptHandoff = true;
  p.loadFile(adopt);
  EXPECT_EQ(e.flagDuringLoad.size(), 3) << "an adopted hand-off loads nothing";
}

TEST_F(Ctl, FailedLoadKeepsTheTrackShownButStopsClaimingToPlay) {
  make();
  ASSERT_TRUE(ctl->loadFile(track("/m/a.mod")));
  // Starts empty, so a signal that never came can be told from one that reported false.
  std::optional<bool> result;
  QObject::connect(ctl.get(), &PlayerController::loadFinished, [&](bool ok) { result = ok; });
  // The fake never looks at the disk, so this switch alone makes the load fail.
  engine.loadOk = false;
  EXPECT_FALSE(ctl->loadFile(track("/nowhere/b.mod")));
  EXPECT_EQ(result, false);
  // The shown track is still the one from the first load.
  EXPECT_EQ(ctl->filePath(), "/m/a.mod");
  EXPECT_TRUE(ctl->loadFailedFileMissing());
  EXPECT_FALSE(ctl->isPlaying());
  EXPECT_FALSE(ctl->engineStartPending());
}

TEST_F(Ctl, LocalFilesTakeEngineTagsCatalogueSongsKeepGivenOnes) {
  // The surrounding spaces must be gone from the shown title.
  engine.tagTitleV = "  Tag Title ";
  engine.tagArtistV = "Tag Artist";
  make();
  TrackLoad local = track("/m/a.mod");
  local.track.title = "";
  ctl->loadFile(local);
  EXPECT_EQ(ctl->title(), "Tag Title");
  EXPECT_EQ(ctl->artist(), "Tag Artist");
  TrackLoad cat = track("/m/b.mod");
  cat.track.title = "";
  // The online id is what makes this a catalogue song: its empty title stays empty although the
  // engine still offers tags.
  cat.track.onlineId = "id";
  ctl->loadFile(cat);
  EXPECT_EQ(ctl->title(), "");
  EXPECT_EQ(ctl->artist(), "");
  // With no title to show, the display falls back to the subsong number counted from 1, so index 0
  // reads as 1.
  EXPECT_EQ(ctl->displayTitle(), "Subsong 1");
}

TEST_F(Ctl, DisplayedDurationUnderForcedLoop) {
  struct Case {
    const char* mode;
    int loopMode;
    bool native;
    double given, engineDur;
    std::optional<double> displayed;
    double duration;
  };
  // With the forced loop on and transport loop 0, the given length is tripled: 60 becomes 180 and
  // 100 becomes 300. With no given length, nothing is displayed and duration() falls back to the
  // engine's 77, or to 0 if that has none either.
  const Case cases[] = {
      {"on", 0, false, 60, 0, 180, 180},
      {"on", 1, false, 60, 0, 60, 60},  // loop the queue overrides the forced loop
      {"on", 0, false, 100, 0, 300, 300},
      {"on", 0, true, 0, 77, std::nullopt, 77},  // native loop, no catalogue length
      {"off", 0, false, 0, 0, std::nullopt, 0},
  };
  // Each case gets its own engine and controller, and the settings are written before the
  // controller is built.
  for (const Case& c : cases) {
    FakePlayerEngine e;
    e.nativeLoop = c.native;
    e.dur = c.engineDur;
    TestSettings s;
    s.set("playback.force_loop_mode", c.mode);
    s.set("playback.transport_loop_mode", c.loopMode);
    PlayerController p(&e);
    p.loadFile(track("/m/a.mod", 0, c.given));
    EXPECT_EQ(p.displayedDuration(), c.displayed) << c.mode << c.given;
    EXPECT_EQ(p.duration(), c.duration) << c.mode << c.given;
  }
}

TEST_F(Ctl, CycleLoopModeWrapsAndIsStored) {
  // 2 is the last mode, so one step must wrap round to 0.
  settings.set("playback.transport_loop_mode", 2);
  make();
  ctl->cycleLoopMode();
  EXPECT_EQ(ctl->loopMode(), LoopMode::Off);
  EXPECT_EQ(settings.get("playback.transport_loop_mode").toInt(), 0);
  settings.set("playback.transport_loop_mode", 99);
  // A fresh controller is built so that the stored 99 is read at its start.
  EXPECT_EQ(make().loopMode(), LoopMode::Track) << "out of range values are clamped";
}

TEST_F(Ctl, SmallGetters) {
  make();
  ctl->loadFile(track("/lib/album/a.mod"));
  EXPECT_TRUE(ctl->isPlayingUnder("/lib/album"));
  EXPECT_TRUE(ctl->isPlayingUnder("/lib/album/"));
  // "/lib/alb" is a prefix of the path as text but not a folder that holds it.
  EXPECT_FALSE(ctl->isPlayingUnder("/lib/alb"));
  // The context names a file other than the current one, so it must not take hold.
  ctl->setAlbumContext("coll", "/other/file", "NES");
  EXPECT_EQ(ctl->collectionSlug(), "");
  ctl->setAlbumContext("coll", "/lib/album/a.mod", "NES");
  EXPECT_EQ(ctl->collectionSlug(), "coll");
}

TEST_F(Ctl, LoggedSongIdNamesTheSubsong) {
  struct Case {
    QString onlineId;
    int subsong;
    std::optional<int> count;
    QString sent;
  };
  // A song with several subsongs gets "#" and the index, even for index 0. An id that already
  // carries a suffix keeps it, so "abc#7" does not become "abc#7#0", and a single-subsong song
  // goes out bare.
  const Case cases[] = {{"abc", 2, 5, "abc#2"},
                        {"abc", 0, 5, "abc#0"},
                        {"abc#7", 0, 5, "abc#7"},
                        {"abc", 0, 1, "abc"}};
  for (const Case& c : cases) {
    FakePlayerEngine e;
    TestSettings s;
    s.setToken(true);
    QString sent;
    ScriptedServices sv;
    // The coroutine uses its capture through the stored function object, so sv must outlive the
    // controller; it is declared before it for that reason.
    sv.logPlay = [&sent](QString, qint64, QString id) -> QCoro::Task<bool> {
      sent = id;
      co_return true;
    };
    auto clk = std::make_shared<qint64>(1000);
    PlayerController p(&e, sv.services(), [clk] { return *clk; });
    TrackLoad l = track("/m/a.nsf", c.subsong, 600);
    l.track.onlineId = c.onlineId;
    l.track.subsongCount = c.count;
    p.loadFile(l);
    // 130 ticks of 250 ms make 32.5 s of listening, well inside the 600 s track and long enough
    // here for the play to be logged.
    for (int i = 0; i < 130; ++i) {
      *clk += 250;
      p.tick();
    }
    EXPECT_EQ(sent, c.sent);
  }
}

// A play record written for one track must never land on the next one.
TEST_F(Ctl, LateRecordOfOlderLoadKeepsToItsOwnPlay) {
  settings.setToken(true);
  QList<std::pair<qint64, qint64>> durations;  // event id, listened ms
  QList<qint64> offAccount;
  qint64 nextId = 1;
  svc.upsertTrack = [&](Track up) -> QCoro::Task<QString> {
    // Only the slow track's write waits, so the fast one, loaded later, gets its record first.
    if (up.filePath.endsWith("slow.mod")) co_await QCoro::sleepFor(60ms);
    co_return up.filePath.endsWith("slow.mod") ? "100" : "200";
  };
  svc.recordPlay = [&](QString trackId, QString) -> QCoro::Task<qint64> {
    // The counter is shared, so ids show both track and order: the fast track writes first and
    // gets 200 + 1 = 201, the slow one then gets 100 + 2 = 102.
    co_return trackId.toLongLong() + nextId++;
  };
  svc.setPlayEventDuration = [&](qint64 id, qint64 ms) { durations.append({id, ms}); };
  svc.markPlayEventOffAccount = [&](qint64 id) { offAccount << id; };
  make();
  ctl->loadFile(track("/m/slow.mod"));
  // Ticks without running the event loop, so the 60 ms sleep cannot end before the next load.
  play(5000);
  ctl->loadFile(track("/m/fast.mod"));  // the first record is still being written
  ASSERT_EQ(ctl->trackId(), "200");
  // Long enough for the slow write to finish while the fast track is current.
  spin(150);
  EXPECT_EQ(ctl->trackId(), "200") << "the older write did not relabel the current track";
  EXPECT_EQ(ctl->playEventId(), 201);
  ASSERT_EQ(durations.size(), 1);
  EXPECT_EQ(durations[0], std::make_pair(qint64(102), qint64(5000)))
      << "its listened time landed on its own event";
  EXPECT_EQ(offAccount, QList<qint64>{102});
  // 12 more ticks, all counted for the second track; stop() then closes its event with those 3000
  // ms.
  play(3000);
  ctl->stop();
  EXPECT_EQ(durations.last(), std::make_pair(qint64(201), qint64(3000)));
}

// A slow favourite read of the previous track must not mark the next one.
TEST_F(Ctl, LateFavouriteAnswerOfPreviousTrackIsDropped) {
  svc.libraryItemFavourite = [](QString ref) -> QCoro::Task<std::optional<bool>> {
    // Compares the start only, so the reference may carry more after the path.
    if (ref.startsWith("/m/fav.mod")) {
      co_await QCoro::sleepFor(60ms);
      co_return true;
    }
    co_return false;
  };
  make();
  ctl->loadFile(track("/m/fav.mod"));
  ctl->loadFile(track("/m/plain.mod"));
  // The late "true" for the first track arrives in this time and must be ignored.
  spin(150);
  EXPECT_FALSE(ctl->isFavourite());
  // The counter-check: the same slow answer does count when its track is still the current one.
  ctl->loadFile(track("/m/fav.mod"));
  spin(150);
  EXPECT_TRUE(ctl->isFavourite());
}

TEST_F(Ctl, TrackNotificationOnlyForATrackStillPlayingAfterTheDelay) {
  settings.set("ui.notify_track_change", true);
  QList<QVariantMap> sent;
  svc.notifyTrack = [&](QVariantMap args) { sent << args; };
  make();
  TrackLoad first = track("/m/a.mod");
  first.track.title = "<i>First</i>";
  ctl->loadFile(first);
  // Shorter than the notification delay, so the first track is replaced before it can be
  // announced.
  spin(500);
  ctl->loadFile(track("/m/b.mod"));
  spin(int(PlayerController::kNotifyDelayMs) + 300);
  ASSERT_EQ(sent.size(), 1);
  // "T" is the second track's title, which shows that the single notification was not for the
  // first.
  EXPECT_EQ(sent[0]["title"].toString(), "T");
  settings.set("ui.notify_track_change", false);
  ctl->loadFile(first);
  // Waits as long as before, so that a notification sent despite the setting would have been seen.
  spin(int(PlayerController::kNotifyDelayMs) + 300);
  EXPECT_EQ(sent.size(), 1);
}

TEST(NotifyChannelHost, TrackGoesToTheHostsNotifyChannel) {
  MethodChannelRegistry registry;
  // The receiving end shares the registry with the sender below, and its handler is set before
  // anything is sent.
  MethodChannel hostEnd(QStringLiteral("quaven/notify"), ChannelEnd::Host, &registry);
  QStringList methods;
  QVariantMap got;
  hostEnd.setMethodCallHandler(
      [&](const QString& method, const QVariant& args, const MethodResult& result) {
        methods << method;
        got = args.toMap();
        result.success();
      });
  NotifyChannelHost host(&registry);
  host.notifyTrack({{"title", "T"}, {"artist", "A"}, {"artwork", ""}});
  // Gives the message time to arrive through the event loop before the results are read.
  spin(50);
  EXPECT_EQ(methods, QStringList{"track"});
  EXPECT_EQ(got.value("title").toString(), "T");
}

}  // namespace

QUAVEN_TEST_MAIN(int argc, char** argv) {
  // Must exist before any test runs, since spin() and the timers depend on it.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
