// The MT-32 fall-back warning: once per loaded file, however often its load result comes.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "playback/player_fakes.h"
#include "shell/player_wiring.h"

// Runs a PlayerController on a fake engine and collects the warning's messages in a list whose
// size is checked as files load. Load results reach the warning through the controller and by
// direct onLoadResult calls.
TEST(Mt32FallbackWarning, ShownOncePerFileAndAgainOnlyAfterAnotherFile) {
  int argc = 0;
  QCoreApplication app(argc, nullptr);
  UserSettings::initInMemory();
  FakePlayerEngine engine;
  ScriptedServices svc;
  PlayerController ctl(&engine, svc.services(), [] { return qint64(100000); });
  // Captured by reference below, so flipping it changes the answer for later loads.
  bool fellBack = true;
  QStringList shown;
  Mt32FallbackWarning warning(
      &ctl, [&] { return fellBack; }, [&](const QString& t) { shown << t; });
  auto load = [&](const QString& path) {
    TrackLoad l;
    l.track.filePath = path;
    ctl.loadFile(l);
    QCoreApplication::processEvents();
  };
  load("/m/a.mid");
  warning.onLoadResult(true);  // the same result again
  EXPECT_EQ(shown.size(), 1);
  EXPECT_TRUE(shown[0].contains("MT-32"));
  fellBack = false;
  load("/m/b.mid");
  EXPECT_EQ(shown.size(), 1) << "a file that plays on the MT-32 model says nothing";
  fellBack = true;
  warning.onLoadResult(false);
  EXPECT_EQ(shown.size(), 1) << "a failed load says nothing";
  // b.mid loaded in between without a warning, so a.mid is still the last file warned about.
  load("/m/a.mid");
  EXPECT_EQ(shown.size(), 1) << "the last file warned about is not warned about again";
  // c.mid warns and takes a.mid's place, so a.mid warns again: 1 + 1 + 1 = 3.
  load("/m/c.mid");
  load("/m/a.mid");
  EXPECT_EQ(shown.size(), 3);
  UserSettings::shutdown();
}
