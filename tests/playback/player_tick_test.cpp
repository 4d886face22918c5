// The playback tick as a table of scenarios: a scripted engine, a hand-wound clock and the
// controller's tick called directly, 250 ms of engine time per step.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <functional>
#include <memory>

#include "playback/playback_tick.h"
#include "playback/player_controller.h"
#include "player_fakes.h"

namespace {

struct Rig {
  FakePlayerEngine engine;
  TestSettings settings;
  ScriptedServices svc;
  std::shared_ptr<qint64> clock = std::make_shared<qint64>(100000);
  std::unique_ptr<PlayerController> ctl;
  int endedCount = 0;
  qint64 endedAtListened = -1;
  QList<QPair<QString, qint64>> logged;   // song id, listened ms
  bool silenceGrows = false;              // the engine renders silence from the start
  std::function<void(Rig&, int)> script;  // per-step engine changes (step index)

  Rig() { settings.setToken(true); }

  void make() {
    svc.logPlay = [this](QString, qint64 ms, QString id) -> QCoro::Task<bool> {
      logged.append({id, ms});
      co_return true;
    };
    auto c = clock;
    ctl = std::make_unique<PlayerController>(&engine, svc.services(), [c] { return *c; });
    QObject::connect(ctl.get(), &PlayerController::trackEnded, [this] {
      if (endedCount++ == 0) endedAtListened = ctl->listenedMs();
    });
  }

  void load(double durationS, const QString& onlineId = QStringLiteral("song-1")) {
    if (!ctl) make();
    TrackLoad l;
    l.track.filePath = QStringLiteral("/music/a.mod");
    l.track.title = QStringLiteral("A");
    if (durationS > 0) l.track.durationS = durationS;
    l.track.onlineId = onlineId;
    ASSERT_TRUE(ctl->loadFile(l));
  }

  void step(int i) {
    *clock += 250;
    if (engine.playing) {
      engine.pos += 0.25;
      if (silenceGrows) engine.silent += 0.25;
    }
    if (script) script(*this, i);
    ctl->tick();
  }

  void run(int ms) {
    for (int i = 0; i < ms / 250; ++i) step(i);
  }
};

struct TickCase {
  const char* name;
  std::function<void(Rig&)> arrange;  // before the load
  double durationS;                   // given length, 0 for none
  int runMs;
  std::function<void(Rig&)> check;
};

void PrintTo(const TickCase& c, std::ostream* os) { *os << c.name; }

class TickScenarios : public ::testing::TestWithParam<TickCase> {};

TEST_P(TickScenarios, Behaves) {
  const TickCase& c = GetParam();
  Rig rig;
  if (c.arrange) c.arrange(rig);
  rig.load(c.durationS);
  rig.run(c.runMs);
  c.check(rig);
}

const TickCase kCases[] = {
    {"WatchdogGivesUpAfterFiveSeconds", [](Rig& r) { r.engine.startsOnPlay = false; }, 0, 5250,
     [](Rig& r) {
       EXPECT_FALSE(r.ctl->isPlaying());
       EXPECT_FALSE(r.ctl->engineStartPending());
       EXPECT_EQ(r.endedCount, 0) << "no end of track while the watchdog waits";
     }},
    {"WatchdogStillWaitsBeforeFiveSeconds", [](Rig& r) { r.engine.startsOnPlay = false; }, 0, 4750,
     [](Rig& r) {
       EXPECT_TRUE(r.ctl->isPlaying());
       EXPECT_TRUE(r.ctl->engineStartPending());
       EXPECT_EQ(r.endedCount, 0);
     }},
    {"KnownLengthStopsTrackAtIt", nullptr, 120, 121000,
     [](Rig& r) {
       EXPECT_EQ(r.endedCount, 1);
       // the tick that reaches 120.0 s stops the engine and sees it stopped
       EXPECT_EQ(r.endedAtListened, 120000);
     }},
    {"ArmedNextGetsTwoMoreSeconds",
     [](Rig& r) {
       r.make();
       QObject::connect(r.ctl.get(), &PlayerController::loadFinished, [&r](bool) {
         r.ctl->armNextTrack(60.0, QStringLiteral("/music/b.mod"), 0);
       });
     },
     120, 123000,
     [](Rig& r) {
       EXPECT_EQ(r.endedCount, 1);
       EXPECT_EQ(r.endedAtListened, 122000);
     }},
    {"EngineStoppingByItselfEndsTrackAndLogsForced",
     [](Rig& r) {
       r.script = [](Rig& rr, int i) {
         if (i == 48) rr.engine.playing = false;  // 12.25 s
       };
     },
     600, 14000,
     [](Rig& r) {
       EXPECT_EQ(r.endedCount, 1);
       ASSERT_EQ(r.logged.size(), 1) << "a forced end after 12 s logs at once";
       EXPECT_EQ(r.logged[0].first, QStringLiteral("song-1"));
     }},
    {"TenSecondsOfSilenceSkip", [](Rig& r) { r.silenceGrows = true; }, 0, 10000,
     [](Rig& r) {
       EXPECT_EQ(r.endedCount, 1);
       EXPECT_EQ(r.endedAtListened, 10000);
     }},
    {"SilenceJustUnderThresholdPlaysOn",
     [](Rig& r) { r.script = [](Rig& rr, int) { rr.engine.silent = 9.9; }; }, 0, 20000,
     [](Rig& r) { EXPECT_EQ(r.endedCount, 0); }},
    {"SilenceSkipWithNothingAfterStopsEngine", [](Rig& r) { r.silenceGrows = true; }, 0, 15000,
     [](Rig& r) {
       EXPECT_EQ(r.endedCount, 1);
       EXPECT_FALSE(r.engine.playing) << "no silence played for ever";
       EXPECT_FALSE(r.ctl->isPlaying());
     }},
    {"SilenceSkipOffPlaysOn",
     [](Rig& r) {
       r.silenceGrows = true;
       r.settings.set("playback.silence_skip", false);
     },
     0, 15000, [](Rig& r) { EXPECT_EQ(r.endedCount, 0); }},
    {"ForcedLoopOnStopsAfterLoopsOfListenedTime",
     [](Rig& r) { r.settings.set("playback.force_loop_mode", "on"); }, 30, 95000,
     [](Rig& r) {
       EXPECT_EQ(r.ctl->displayedDuration().value_or(0), 90.0);
       EXPECT_EQ(r.endedCount, 1);
       EXPECT_EQ(r.endedAtListened, 90000);
       EXPECT_EQ(r.engine.trackEnd, 90.0);
     }},
    {"ForcedLoopFadesOutOverLastSeconds",
     [](Rig& r) {
       r.settings.set("playback.force_loop_mode", "on");
       r.settings.set("playback.force_fadeout", true);
       r.script = [](Rig& rr, int i) {
         if (i == 347) {
           EXPECT_FALSE(rr.ctl->fadingOut()) << "86.75 s: not yet";
         } else if (i == 348) {
           EXPECT_TRUE(rr.ctl->fadingOut()) << "87 s: fading";
         } else if (i == 355) {
           EXPECT_LT(rr.engine.volume, 0.6);
         }
       };
     },
     30, 95000,
     [](Rig& r) {
       EXPECT_EQ(r.endedCount, 1);
       EXPECT_EQ(r.endedAtListened, 90000);
       EXPECT_EQ(r.engine.volume, 1.0) << "volume restored after the fade";
     }},
    {"InfiniteLoopCapsPositionButCountsElapsed",
     [](Rig& r) {
       r.make();
       r.ctl->cycleLoopMode();
       r.ctl->cycleLoopMode();  // mode 2: one track, infinite forced loop
       r.script = [](Rig& rr, int) {
         if (rr.engine.pos >= 30) rr.engine.pos = 0;  // the engine loops by itself
       };
     },
     30, 75000,
     [](Rig& r) {
       EXPECT_EQ(r.ctl->loopMode(), LoopMode::Track);
       EXPECT_EQ(r.endedCount, 0);
       EXPECT_LE(r.ctl->position(), 30.0);
       EXPECT_DOUBLE_EQ(r.ctl->elapsed(), 75.0);
       EXPECT_EQ(r.engine.trackEnd, 0.0) << "the engine never ends an infinite loop";
     }},
    {"ForcedLoopRestartsEarlyStopAfterGuard",
     [](Rig& r) {
       r.settings.set("playback.force_loop_mode", "on");
       r.script = [](Rig& rr, int i) {
         if (i == 7) rr.engine.playing = false;  // stopped after 2 s
       };
     },
     30, 2500,
     [](Rig& r) {
       EXPECT_TRUE(r.engine.calls.contains(QStringLiteral("seek:0")));
       EXPECT_TRUE(r.engine.playing) << "restarted from 0";
     }},
    {"ForcedLoopIgnoresStopBeforeGuard",
     [](Rig& r) {
       r.settings.set("playback.force_loop_mode", "on");
       r.script = [](Rig& rr, int i) {
         if (i == 3) rr.engine.playing = false;  // stopped after 1 s
       };
     },
     30, 1000,
     [](Rig& r) {
       EXPECT_FALSE(r.engine.calls.contains(QStringLiteral("seek:0")));
       EXPECT_FALSE(r.engine.playing);
     }},
    {"HalfOfShortTrackLogsPlay", nullptr, 40, 20000,
     [](Rig& r) {
       ASSERT_EQ(r.logged.size(), 1);
       EXPECT_EQ(r.logged[0].second, 20000);
     }},
    {"ThirtySecondsLogLongTrack", nullptr, 600, 31000,
     [](Rig& r) {
       ASSERT_EQ(r.logged.size(), 1);
       EXPECT_EQ(r.logged[0].second, 30000);
     }},
    {"UnderTenSecondsNeverLogs",
     [](Rig& r) {
       r.script = [](Rig& rr, int i) {
         if (i == 38) rr.engine.playing = false;  // 9.75 s heard, then the track ends
       };
     },
     40, 12000,
     [](Rig& r) {
       EXPECT_EQ(r.endedCount, 1);
       EXPECT_TRUE(r.logged.isEmpty());
     }},
    {"NoTokenNeverLogs", [](Rig& r) { r.settings.setToken(false); }, 40, 60000,
     [](Rig& r) { EXPECT_TRUE(r.logged.isEmpty()); }},
};

INSTANTIATE_TEST_SUITE_P(Tick, TickScenarios, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Tick, SeekProgressIsShownUntilTheEngineLands) {
  Rig rig;
  rig.load(200);
  rig.run(2000);
  rig.engine.seekingNow = true;
  rig.ctl->seek(100.0);
  EXPECT_TRUE(rig.ctl->seeking());
  rig.engine.seekProgress = 60.0;
  rig.ctl->tick();
  EXPECT_DOUBLE_EQ(rig.ctl->position(), 60.0);
  rig.engine.seekingNow = false;
  rig.engine.pos = 100.0;
  rig.ctl->tick();
  EXPECT_FALSE(rig.ctl->seeking());
  EXPECT_DOUBLE_EQ(rig.ctl->position(), 100.0);
}

// Views that show no position follow `changed` alone, so a tick must tell a step of the
// position from a change of what else is shown.
TEST(Tick, APositionStepIsToldApartFromAChange) {
  Rig rig;
  rig.load(200);
  rig.run(1000);
  int changed = 0, moved = 0;
  QObject::connect(rig.ctl.get(), &PlayerController::changed, [&] { ++changed; });
  QObject::connect(rig.ctl.get(), &PlayerController::positionChanged, [&] { ++moved; });
  rig.run(1000);
  EXPECT_EQ(moved, 4) << "each playing step moves the position";
  EXPECT_EQ(changed, 0);

  rig.engine.seekingNow = true;
  rig.ctl->seek(100.0);
  changed = moved = 0;
  rig.engine.seekProgress = 60.0;
  rig.ctl->tick();
  EXPECT_EQ(std::pair(changed, moved), std::pair(0, 1)) << "a seek's progress is a step";
  rig.engine.seekingNow = false;
  rig.engine.pos = 100.0;
  rig.ctl->tick();
  EXPECT_EQ(std::pair(changed, moved), std::pair(1, 1)) << "landing ends the seek";

  changed = moved = 0;
  rig.engine.playing = false;  // the engine stopped by itself
  rig.ctl->tick();
  EXPECT_GE(changed, 1);
  EXPECT_FALSE(rig.ctl->isPlaying());
}

TEST(Tick, SuspendOrClockJumpAddsAtMostOneStep) {
  Rig rig;
  rig.load(600);
  rig.run(1000);
  const qint64 before = rig.ctl->listenedMs();
  *rig.clock += 3600 * 1000;  // an hour asleep
  rig.ctl->tick();
  EXPECT_LE(rig.ctl->listenedMs() - before, PlayerController::kMaxTickDeltaMs);
  *rig.clock -= 7200 * 1000;  // and a clock that went backwards adds nothing
  rig.ctl->tick();
  EXPECT_LE(rig.ctl->listenedMs() - before, PlayerController::kMaxTickDeltaMs);
}

// A busy machine may run the engine to its end between two readings within one tick: the
// track still ends, once.
TEST(Tick, AnEndBetweenTwoReadingsOfTheEngineIsNotLost) {
  Rig rig;
  rig.load(60);
  rig.run(1000);
  rig.engine.endsAfterReads = 1;
  rig.run(1000);
  EXPECT_EQ(rig.endedCount, 1);
  EXPECT_FALSE(rig.ctl->isPlaying());
}

TEST(Tick, HandOffIsAdoptedOnce) {
  Rig rig;
  rig.load(60);
  int handoffs = 0;
  QObject::connect(rig.ctl.get(), &PlayerController::handoffDetected, [&] { ++handoffs; });
  rig.ctl->armNextTrack(60, QStringLiteral("/music/b.mod"), 2);
  EXPECT_EQ(rig.engine.nextFile.value_or(QString()), QStringLiteral("/music/b.mod?subsong=2"));
  rig.engine.handOff();
  rig.ctl->tick();
  rig.ctl->tick();
  EXPECT_EQ(handoffs, 1);
  EXPECT_EQ(rig.ctl->lastHandoffSerial(), 1);
}

TEST(Tick, LoopSwitchedOffPlaysToNominalEndOrCutsAtOnce) {
  struct Case {
    int listenedS;
    bool fade;
    bool expectStopNow;
    bool expectFade;
  };
  for (const Case& c : {Case{60, false, false, false}, Case{200, false, true, false},
                        Case{200, true, false, true}}) {
    Rig rig;
    rig.settings.set("playback.force_fadeout", c.fade);
    rig.make();
    rig.ctl->cycleLoopMode();
    rig.ctl->cycleLoopMode();  // loop the track (infinite)
    rig.load(150);
    rig.script = [](Rig& rr, int) {
      if (rr.engine.pos >= 150) rr.engine.pos = 0;
    };
    rig.run(c.listenedS * 1000);
    ASSERT_EQ(rig.endedCount, 0);
    rig.ctl->cycleLoopMode();  // back to 0 with the forced loop setting "off"
    EXPECT_EQ(rig.endedCount, c.expectStopNow ? 1 : 0) << c.listenedS;
    EXPECT_EQ(rig.ctl->fadingOut(), c.expectFade) << c.listenedS;
    if (!c.expectStopNow && !c.expectFade) {
      rig.run(89000);
      EXPECT_EQ(rig.endedCount, 0);
      rig.run(1500);
      EXPECT_EQ(rig.endedCount, 1);
      EXPECT_EQ(rig.endedAtListened, 150000);
    }
  }
}

// A file of the user's own comes without a length: the engine's forced loop must count
// passes of what the engine says the file lasts, not of the default length.
TEST(Tick, AForcedLoopCountsPassesOfTheFilesOwnLength) {
  Rig rig;
  rig.settings.set("playback.force_loop_mode", "on");
  rig.engine.nativeLoop = true;
  rig.engine.dur = 4.0;
  rig.load(0, QString());
  EXPECT_EQ(rig.engine.calls.filter("forcedLoop:").last(), "forcedLoop:1,2,0,3,4");

  // The next file was armed before its length was known: adopted, it is told again.
  rig.ctl->armNextTrack(std::nullopt, QStringLiteral("/music/b.mod"), 0);
  rig.engine.handOff();
  rig.engine.dur = 7.5;
  TrackLoad adopted;
  adopted.track.filePath = QStringLiteral("/music/b.mod");
  adopted.adoptHandoff = true;
  ASSERT_TRUE(rig.ctl->loadFile(adopted));
  EXPECT_EQ(rig.engine.calls.filter("forcedLoop:").last(), "forcedLoop:1,2,0,3,7.5");
}

// A slider dragged on an engine page notifies on every move: the loop goes to the engine
// again only when one of its own settings changed.
TEST(Tick, OnlyALoopSettingSendsTheForcedLoopAgain) {
  Rig rig;
  rig.engine.dur = 4.0;
  rig.load(0, QString());
  const qsizetype sent = rig.engine.calls.filter("forcedLoop:").size();
  rig.settings.set("xmp_stereo_sep", 30);
  rig.settings.set("playback.crossfade_secs", 2.0);
  EXPECT_EQ(rig.engine.calls.filter("forcedLoop:").size(), sent);
  rig.settings.set("playback.loop_count", 5);
  EXPECT_EQ(rig.engine.calls.filter("forcedLoop:").size(), sent + 1);
  EXPECT_EQ(rig.engine.calls.filter("forcedLoop:").last(), "forcedLoop:0,5,0,3,4");
}

// Looping the track, the thumb runs round the length while the elapsed time counts on, also
// when the engine's position runs past the length (a tune that never ends by itself).
TEST(Tick, ALoopedTrackShowsWhereItIsWithinItsLength) {
  Rig rig;
  rig.make();
  rig.ctl->cycleLoopMode();
  rig.ctl->cycleLoopMode();  // loop the track
  rig.engine.nativeLoop = true;
  rig.engine.dur = 23;
  rig.load(23);
  rig.run(92000);
  EXPECT_DOUBLE_EQ(rig.ctl->elapsed(), 92.0);
  EXPECT_DOUBLE_EQ(rig.ctl->position(), 0.0);  // a fourth pass begins
  rig.run(5000);
  EXPECT_DOUBLE_EQ(rig.ctl->position(), 5.0);
  EXPECT_DOUBLE_EQ(rig.ctl->duration(), 23.0);
}

// The timer runs only while a tick has work: at rest, paused or with nothing loaded,
// nothing wakes the process.
TEST(Tick, TimerRunsOnlyWhileATickIsDue) {
  Rig rig;
  rig.make();
  PlaybackTick tick(rig.ctl.get());
  tick.start();
  EXPECT_FALSE(tick.isActive()) << "nothing loaded";
  rig.load(60);
  ASSERT_TRUE(tick.isActive()) << "playing";
  rig.engine.pos = 5.0;
  QEventLoop loop;
  QTimer::singleShot(PlayerController::kTickMs + 100, &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_EQ(rig.ctl->position(), 5.0) << "the timer drives the tick";

  rig.ctl->togglePlay();
  EXPECT_FALSE(tick.isActive()) << "paused";
  rig.engine.seekingNow = true;
  rig.ctl->seek(10);
  EXPECT_TRUE(tick.isActive()) << "a seek made while paused still has to land";
  rig.engine.seekingNow = false;
  rig.step(0);
  EXPECT_FALSE(tick.isActive()) << "landed, still paused";
  rig.ctl->togglePlay();
  EXPECT_TRUE(tick.isActive()) << "resumed";
  rig.engine.playing = false;  // the track ends and nothing follows it
  rig.step(0);
  EXPECT_EQ(rig.endedCount, 1);
  EXPECT_FALSE(tick.isActive()) << "ended";
  rig.load(60);
  tick.stop();
  EXPECT_FALSE(tick.isActive()) << "stopped for good";
  rig.ctl->togglePlay();
  rig.ctl->togglePlay();
  EXPECT_FALSE(tick.isActive());
}

}  // namespace
