// A tracker module's channels in the player's voices sheet, in the whole application on the
// real engine: the sheet opened from the full player shows the module's channels under its
// format, and muting and soloing them by mouse and by keyboard is heard in what SDL's disk
// driver wrote.

#include <gtest/gtest.h>

#include "support/test_entries.h"

#include <cmath>
#include <filesystem>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include "audio_fixtures.h"
#include "player/voices_sheet.h"
#include "support/qstring_print.h"
#include "whole_app.h"

namespace voicesapp {
namespace {

using wholeapp::settle;
using wholeapp::visible;
using wholeapp::waitStep;

struct Fixture {
  QTemporaryDir home;
  CatalogueServer server;
  QWidget window;
  std::string capture;
  QString module;  // four channels, notes on the first alone
};
Fixture* fx = nullptr;

constexpr double kRate = 48000;

double capturedSeconds() {
  std::error_code ec;
  const auto bytes = std::filesystem::file_size(fx->capture, ec);
  return ec ? 0.0 : double(bytes) / (2 * sizeof(float)) / kRate;
}

// The level of the last 0.3 s the device played, once a second more than now was played:
// what the engine had decoded before a change has played out by then.
double levelHeardNext() {
  const double from = capturedSeconds();
  if (!waitStep([&] { return capturedSeconds() >= from + 1.0; }, 20000)) return -1;
  const std::vector<float> all = qa::fixtures::readCapture(fx->capture);
  const size_t n = std::min(all.size(), size_t(0.3 * kRate) * 2);
  double sum = 0;
  for (size_t i = all.size() - n; i < all.size(); ++i) sum += double(all[i]) * all[i];
  return n ? std::sqrt(sum / double(n)) : 0.0;
}

constexpr double kHeard = 0.01, kSilent = 0.001;

VoicesSheet* sheet() { return visible<VoicesSheet>(); }

QWidget* focus() { return QApplication::focusWidget(); }

// A key as the user types it: to whatever has the key focus.
void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QTest::keyClick(focus() ? focus() : &fx->window, Qt::Key(k), mods);
}

// The sheet's pills in voice order, once it has been built again after a gesture.
QList<VoicePill*> pills() {
  settle(100);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QList<VoicePill*> shown;
  if (VoicesSheet* s = sheet())
    for (VoicePill* p : s->findChildren<VoicePill*>())
      if (p->isVisible()) shown << p;
  return shown;
}

QList<bool> onStates() {
  QList<bool> on;
  for (VoicePill* p : pills()) on << p->isOn();
  return on;
}

TEST(VoicesApp, AModulesChannelsAreShownMutedAndSoloedAndHeard) {
  wholeapp::appRouter()->openLocalPaths({fx->module});
  ASSERT_TRUE(waitStep([] {
    PlayerController* c = PlayerController::current();
    return c && c->filePath() == fx->module && c->isPlaying() && c->position() > 0.2;
  }));
  wholeapp::shell()->openFullPlayer();
  QWidget* voices = nullptr;
  ASSERT_TRUE(waitStep([&] { return (voices = visible<QWidget>("ps-act-voices")) != nullptr; }));
  settle(400);  // the player has risen
  QTest::mouseClick(voices, Qt::LeftButton);
  ASSERT_TRUE(waitStep([] { return sheet() && pills().size() == 4; }))
      << "a pill for each of the module's four channels";
  bool named = false;
  for (QLabel* l : sheet()->findChildren<QLabel*>()) named = named || (l->isVisible() && l->text() == "MOD");
  EXPECT_TRUE(named) << "the channels' group is named for the format";
  EXPECT_EQ(pills()[0]->text(), QStringLiteral("Channel 1"));
  ASSERT_GT(levelHeardNext(), kHeard) << "the module is heard";

  // A click on another channel's pill mutes that channel alone: the first one plays on.
  QTest::mouseClick(pills()[1], Qt::LeftButton);
  EXPECT_EQ(onStates(), (QList<bool>{true, false, true, true}));
  EXPECT_GT(levelHeardNext(), kHeard);
  // The playing channel's pill: silence.
  QTest::mouseClick(pills()[0], Qt::LeftButton);
  EXPECT_EQ(onStates(), (QList<bool>{false, false, true, true}));
  EXPECT_LT(levelHeardNext(), kSilent) << "the muted channel is still heard";

  // By keyboard, the key focus staying on the pill it was on as the sheet is built again:
  // Enter unmutes, Tab goes on to the next channel, Shift+Enter solos a silent one.
  pills()[0]->setFocus(Qt::TabFocusReason);
  ASSERT_EQ(focus(), pills()[0]);
  key(Qt::Key_Return);
  EXPECT_EQ(onStates(), (QList<bool>{true, false, true, true}));
  EXPECT_EQ(focus(), pills()[0]);
  EXPECT_GT(levelHeardNext(), kHeard);
  key(Qt::Key_Tab);
  key(Qt::Key_Return);  // the mask the solo's end comes back to: all on
  EXPECT_EQ(onStates(), (QList<bool>{true, true, true, true}));
  key(Qt::Key_Tab);
  key(Qt::Key_Return, Qt::ShiftModifier);
  EXPECT_EQ(onStates(), (QList<bool>{false, false, true, false}));
  EXPECT_TRUE(pills()[2]->isSolo());
  EXPECT_LT(levelHeardNext(), kSilent) << "a channel without notes soloed";

  // A long press moves the solo to the playing channel, and a second one ends it.
  for (int press = 0; press < 2; ++press) {
    QPointer<VoicePill> held(pills()[0]);
    QTest::mousePress(held, Qt::LeftButton);
    settle(VoicePill::kLongPressMs + 150);
    if (held) QTest::mouseRelease(held, Qt::LeftButton);  // built again under the finger
    if (press == 0) {
      EXPECT_EQ(onStates(), (QList<bool>{true, false, false, false}));
      EXPECT_TRUE(pills()[0]->isSolo());
      EXPECT_GT(levelHeardNext(), kHeard) << "the soloed channel is heard";
    }
  }
  EXPECT_EQ(onStates(), (QList<bool>{true, true, true, true}));
  EXPECT_FALSE(pills()[0]->isSolo());
}

}  // namespace
}  // namespace voicesapp

QUAVEN_TEST_MAIN(int argc, char** argv) {
  // The output is written to a file as the device would play it, in real time.
  const QTemporaryDir captureDir;
  const std::string capture = (captureDir.path() + QStringLiteral("/capture.raw")).toStdString();
  qputenv("SDL_AUDIODRIVER", "disk");
  qputenv("SDL_DISKAUDIOFILE", QByteArray::fromStdString(capture));
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("quaven-voices-test"));
  ::testing::InitGoogleTest(&argc, argv);
  voicesapp::Fixture fixture;
  voicesapp::fx = &fixture;
  fixture.capture = capture;
  const QString home = fixture.home.path();
  if (!wholeapp::loopbackProfile(home, fixture.server)) return 2;
  qa::fixtures::ModSpec spec;
  spec.rows = 64;
  spec.speed = 16;  // twenty seconds
  spec.channels = 0x1;
  fixture.module = home + QStringLiteral("/four.mod");
  qa::fixtures::writeFile(fixture.module.toStdString(), qa::fixtures::mod(spec));
  fixture.window.resize(1280, 800);
  if (!wholeapp::startIn(fixture.window)) return 3;
  if (!wholeapp::waitForIntro(fixture.window)) return 4;
  fixture.window.activateWindow();
  if (!QTest::qWaitForWindowActive(&fixture.window)) return 5;
  const int failed = RUN_ALL_TESTS();
  wholeapp::stopIn(fixture.window);
  return failed;
}
