// The engine settings as a user meets them, in the whole application started as at launch
// with the real engine and the loopback catalogue: start-up fetches the catalogue's default
// sound font and chooses it; a MIDI file plays, the player's options open the MIDI engine's
// page on the current tab, where the other catalogue font is downloaded and chosen and a
// broken .sf2 is refused; a module's page lowers its volume while it plays and the output,
// written by SDL's disk driver, drops with it; a file of an engine without options offers
// no engine page.

#include <gtest/gtest.h>

#include "support/test_entries.h"

#include <cmath>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include "audio_fixtures.h"
#include "catalogue/quaven_db.h"
#include "l10n/app_localizations.h"
#include "persistence/user_settings.h"
#include "platform/worker_pools.h"
#include "playback/player_controller.h"
#include "playback/queue_controller.h"
#include "settings/settings_page.h"
#include "settings/soundfont_manager.h"
#include "settings/soundfont_picker.h"
#include "shell/app_shell.h"
#include "shell/app_startup.h"
#include "support/catalogue_server.h"
#include "support/fake_file_picker.h"
#include "ui/app_snack.h"
#include "ui/navigator.h"
#include "ui/shared_widgets.h"
#include "whole_app.h"
#include "support/catalogue_access.h"

using wholeapp::skipFirstRunPages;
using wholeapp::visible;

namespace {

using wholeapp::waitStep;

QString snackText() {
  QWidget* bar = AppSnack::currentBar();
  auto* text = bar ? bar->findChild<SweepText*>() : nullptr;
  return text ? text->text() : QString();
}

QString write(const QString& path, const std::vector<uint8_t>& bytes) {
  qa::fixtures::writeFile(path.toStdString(), bytes);
  return path;
}

// Plays a local file as the Local tab would and waits until it is heard.
bool play(const QString& path) {
  if (!wholeapp::appRouter()) return false;
  // A player holding a queue or a file asks first what to do with the new one: now.
  PlayerController* was = PlayerController::current();
  QueueController* queue = wholeapp::appContext()->queue;
  const bool asks = (was && !was->filePath().isEmpty()) || (queue && !queue->queue().isEmpty());
  wholeapp::appRouter()->openLocalPaths({path});
  if (asks) {
    QWidget* choice = nullptr;
    if (!waitStep([&] { return (choice = visible<QWidget>("play-choice-0")) != nullptr; })) return false;
    QTest::qWait(400);  // the sheet has slid in
    if (!waitStep([&] { return (choice = visible<QWidget>("play-choice-0")) != nullptr; }))
      return false;
    QTest::mouseClick(choice, Qt::LeftButton);
  }
  return waitStep([&] {
    PlayerController* c = PlayerController::current();
    return c && c->filePath() == path && c->isPlaying() && c->position() > 0.2;
  });
}

// The player's options as a user opens them: the full player, then its more button.
bool openPlayerOptions() {
  AppShell::current()->openFullPlayer();
  QWidget* more = nullptr;
  if (!waitStep([&] { return (more = visible<QWidget>("ps-options")) && more->isEnabled(); }))
    return false;
  QTest::qWait(400);  // the player has risen
  QTest::mouseClick(more, Qt::LeftButton);
  return true;
}

// What the device was last given, as SDL's disk driver writes it: the level of its last
// `seconds` of output.
std::string gCapture;
double recentLevel(double seconds = 0.3) {
  const std::vector<float> all = qa::fixtures::readCapture(gCapture);
  const size_t n = std::min(all.size(), size_t(seconds * 48000) * 2);
  double sum = 0;
  for (size_t i = all.size() - n; i < all.size(); ++i) sum += double(all[i]) * all[i];
  return n ? std::sqrt(sum / double(n)) : 0.0;
}

}  // namespace

TEST(EngineSettingsApp, TheSoundFontIsChosenFromThePlayerAndABrokenOneIsRefused) {
  QTemporaryDir home;
  for (const char* v : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
    qputenv(v, (home.path() + "/" + v).toUtf8());
  skipFirstRunPages();
  CatalogueServer server;
  ASSERT_TRUE(server.listen());
  TestAccess<QuavenDb>::setBaseUrl(server.baseUrl());

  QWidget window;
  window.resize(1280, 800);
  FakeFilePicker files;
  startApplicationWith(
      [&window](QWidget* root) {
        auto* lay = new QVBoxLayout(&window);
        lay->setContentsMargins(0, 0, 0, 0);
        lay->addWidget(root);
        root->show();
      },
      &files);
  struct Stop {
    ~Stop() { stopApplication(); }
  } stop;
  window.show();
  ASSERT_TRUE(waitStep([] { return AppShell::current() && PlayerController::current(); }, 20000));

  // Start-up: nothing chosen, so the catalogue's default font is fetched and chosen.
  ASSERT_TRUE(waitStep(
      [] { return UserSettings::instance()->midiSoundfont() == QStringLiteral("timgm6mb"); },
      20000));

  const QString midi = write(home.filePath("song.mid"), qa::fixtures::midi());
  ASSERT_TRUE(play(midi));
  PlayerController* c = PlayerController::current();
  EXPECT_EQ(c->backendName(), QStringLiteral("fluidlite"));
  ASSERT_TRUE(openPlayerOptions());
  ASSERT_TRUE(waitStep([] { return visible<QWidget>("options-engine") != nullptr; }));
  QTest::mouseClick(visible<QWidget>("options-engine"), Qt::LeftButton);
  AppShell* shell = AppShell::current();
  SettingsPage* page = nullptr;
  ASSERT_TRUE(waitStep([&] {
    page = qobject_cast<SettingsPage*>(shell->navigator(shell->tabIndex())->topPage());
    return page != nullptr;
  }));
  EXPECT_EQ(page->title(), QStringLiteral("FluidLite"));

  // The other catalogue font: downloaded, chosen, and the engine told.
  SoundfontPicker* picker = nullptr;
  QWidget* sine = nullptr;
  ASSERT_TRUE(waitStep([&] {
    picker = page->findChild<SoundfontPicker*>();
    sine = nullptr;
    for (QWidget* e :
         picker ? picker->findChildren<QWidget*>("soundfont-entry") : QList<QWidget*>())
      if (e->accessibleName() == QLatin1String("Loopback Sine")) sine = e;
    return sine != nullptr;
  }));
  QTest::mouseClick(sine, Qt::LeftButton);
  ASSERT_TRUE(waitStep(
      [] { return UserSettings::instance()->midiSoundfont() == QStringLiteral("loopback-sine"); }));
  EXPECT_TRUE(SoundfontManager::instance().isInstalled(QStringLiteral("loopback-sine")));
  ASSERT_TRUE(play(midi)) << "the file plays on with the font chosen";

  // A broken file is refused with its message and the choice stays.
  const QString broken = home.filePath("broken.sf2");
  QFile f(broken);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("RIFF\x10\0\0\0sfbk and then nothing");
  f.close();
  files.open = [broken](const QString&) { return broken; };
  QWidget* import = nullptr;
  for (QWidget* e : picker->findChildren<QWidget*>("soundfont-entry"))
    if (e->accessibleName() == l10n().settingsSoundfontImport()) import = e;
  ASSERT_TRUE(import);
  QTest::mouseClick(import, Qt::LeftButton);
  ASSERT_TRUE(waitStep([] { return snackText() == l10n().settingsSoundfontInvalid(); }));
  EXPECT_EQ(UserSettings::instance()->midiSoundfont(), QStringLiteral("loopback-sine"));
  files.open = nullptr;

  // A module: its engine's page from the player, where lowering the master volume while it
  // plays is heard at once.
  qa::fixtures::ModSpec tuneSpec;
  tuneSpec.rows = 64;
  tuneSpec.speed = 8;  // about ten seconds
  const QString tune = write(home.filePath("tune.mod"), qa::fixtures::mod(tuneSpec));
  ASSERT_TRUE(play(tune));
  ASSERT_TRUE(openPlayerOptions());
  ASSERT_TRUE(waitStep([] { return visible<QWidget>("options-engine") != nullptr; }));
  QTest::mouseClick(visible<QWidget>("options-engine"), Qt::LeftButton);
  ASSERT_TRUE(waitStep([&] {
    page = qobject_cast<SettingsPage*>(shell->navigator(shell->tabIndex())->topPage());
    return page && page->title() == QLatin1String("libopenmpt");
  }));
  // The page fills its rows once it has pushed.
  QSlider* volume = nullptr;
  ASSERT_TRUE(waitStep([&] {
    for (QSlider* sl : page->findChildren<QSlider*>())
      if (sl->accessibleName() == l10n().settingsMasterVolume()) volume = sl;
    return volume != nullptr;
  }));
  QTest::qWait(500);
  const double loud = recentLevel();
  ASSERT_GT(loud, 0.01) << "the module is heard";
  volume->setFocus();
  QTest::keyClick(volume, Qt::Key_Home);
  EXPECT_NEAR(UserSettings::instance()->omptMasterVolume(), 0.1, 1e-9);
  // Heard once the device has played what was queued before the change.
  EXPECT_TRUE(waitStep([&] { return recentLevel() < loud * 0.3; })) << "a tenth of the volume";
  EXPECT_TRUE(PlayerController::current()->isPlaying());

  // A file whose engine has no options: no engine row in the player's options.
  const QString wav = write(home.filePath("tone.wav"), qa::fixtures::wav());
  ASSERT_TRUE(play(wav));
  ASSERT_TRUE(openPlayerOptions());
  QTest::qWait(500);
  EXPECT_EQ(visible<QWidget>("options-engine"), nullptr);
}

QUAVEN_TEST_MAIN(int argc, char** argv) {
  // The output is written to a file as the device would play it, in real time.
  const QTemporaryDir captureDir;
  gCapture = (captureDir.path() + QStringLiteral("/capture.raw")).toStdString();
  qputenv("SDL_AUDIODRIVER", "disk");
  qputenv("SDL_DISKAUDIOFILE", QByteArray::fromStdString(gCapture));
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("quaven-engine-settings-test"));
  ::testing::InitGoogleTest(&argc, argv);
  const int failed = RUN_ALL_TESTS();
  QTest::qWait(300);
  workerpools::drainBeforeExit(10000);
  return failed;
}
