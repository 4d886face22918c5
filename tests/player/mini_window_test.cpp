// The mini-window mode on a real (offscreen) top-level window: bounds, title bar and
// maximised state restored, sizes per mode, the host menu's Always-on-Top protocol, and
// presses while a change is under way.
#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QCoreApplication>
#include <QTest>
#include <QMainWindow>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScreen>
#include <QLabel>
#include <QSlider>
#include <QWidget>

#include "persistence/user_settings.h"
#include "platform/method_channel.h"
#include "platform/window_control.h"
#include "playback/player_controller.h"
#include "player/player_chrome.h"
#include "playback/queue_controller.h"
#include "l10n/app_localizations.h"
#include "player/mini_window.h"
#include "player/mini_player.h"
#include "player/mini_window_widgets.h"
#include "player/player_tint.h"
#include "player/transport_controls.h"
#include "shown_colours.h"
#include "still_player.h"
#include "support/qstring_print.h"
#include "ui/shared_widgets.h"

namespace {

void settleWindow() {
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
}

// A track with an album line, for the surfaces that show one.
void loadToccata(PlayerController& controller) {
  TrackLoad load;
  load.track.filePath = QStringLiteral("/music/online/Demo/toccata.xm");
  load.track.title = QStringLiteral("Toccata in Chip Minor");
  load.track.album = QStringLiteral("Second Reality");
  load.track.durationS = 185.0;
  controller.loadFile(load);
}

// A mini window's content shown at `size`, over a player and its queue.
struct ShownMiniWindow {
  QWidget host;
  MiniWindowPlayer* mini;
  ShownMiniWindow(PlayerController& controller, QueueController& queue, QSize size)
      : mini(new MiniWindowPlayer(&controller, &queue, {}, &host)) {
    host.resize(size);
    mini->resize(size);
    host.show();
    settleWindow();
  }
};

class MiniWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    UserSettings::initInMemory();
    window.setMinimumSize(480, 640);
    window.setGeometry(100, 80, 900, 700);
    window.show();
    settleWindow();
    WindowControl::setWindow(&window);
    host.setMethodCallHandler(
        [this](const QString& m, const QVariant& args, const MethodResult& r) {
          if (m == QLatin1String("setAlwaysOnTop")) pushes << args.toMap();
          if (m == QLatin1String("setMenuTexts")) menuTexts << args.toMap();
          r.success();
        });
    MiniWindow::instance().init(&registry);
    settleWindow();
  }
  void TearDown() override { WindowControl::setWindow(nullptr); }
  MiniWindow& mw() { return MiniWindow::instance(); }

  QWidget window;
  MethodChannelRegistry registry;
  MethodChannel host{QStringLiteral("quaven/window_menu"), ChannelEnd::Host, &registry};
  MiniWindow unit;
  QList<QVariantMap> pushes;
  QList<QVariantMap> menuTexts;
};

TEST(MiniWindowSizes, StoredSizesAreRaisedToTheModesMinimum) {
  struct Case {
    bool viz;
    std::optional<QSizeF> stored;
    QSize expected;
  };
  const Case cases[] = {
      {false, std::nullopt, QSize(440, 132)},       {false, QSizeF(300, 100), QSize(440, 132)},
      {false, QSizeF(600, 150.4), QSize(600, 150)}, {true, std::nullopt, QSize(480, 360)},
      {true, QSizeF(200, 100), QSize(240, 180)},    {true, QSizeF(640, 480), QSize(640, 480)},
  };
  for (const Case& c : cases) EXPECT_EQ(MiniWindow::sizeFor(c.viz, c.stored), c.expected);

  UserSettings::initInMemory();
  UserSettings* s = UserSettings::instance();
  s->setMiniWindowSize(false, 300, 100);
  EXPECT_EQ(MiniWindow::sizeFor(false, s->miniWindowSize(false)), QSize(440, 132));
  EXPECT_FALSE(s->miniWindowSize(true));  // nothing stored for the other mode
}

TEST_F(MiniWindowTest, EnterAndLeaveRestoreTheBounds) {
  const QRect before = window.geometry();
  QCoro::waitFor(mw().enter(window.size()));
  settleWindow();
  EXPECT_TRUE(mw().active());
  EXPECT_FALSE(mw().busy());
  EXPECT_TRUE(mw().vizHeld());
  EXPECT_EQ(mw().restoreBounds(), before);
  EXPECT_EQ(mw().layoutSize(), before.size());
  EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_EQ(window.geometry(), QRect(before.right() + 1 - 440, before.top(), 440, 132));
  EXPECT_EQ(window.minimumSize(), QSize(440, 132));

  window.setGeometry(QRect(30, 40, 500, 140));  // the user moved and resized it
  QCoro::waitFor(mw().exit());
  settleWindow();
  EXPECT_FALSE(mw().active());
  EXPECT_FALSE(mw().layoutSize());
  EXPECT_EQ(window.geometry(), before);
  EXPECT_FALSE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_EQ(window.minimumSize(), QSize(480, 640));
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(mw().miniOrigin(), QPoint(30, 40));
  EXPECT_EQ(UserSettings::instance()->miniWindowSize(false), QSizeF(500, 140));
  // Released a frame after leaving: a wait of a frame's time may end before that frame.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !mw().vizHeld(); }));

  // The next entry comes back where the mini window was, at its size.
  QCoro::waitFor(mw().enter(window.size()));
  EXPECT_EQ(window.geometry(), QRect(30, 40, 500, 140));
  QCoro::waitFor(mw().exit());
  EXPECT_EQ(window.geometry(), before);
}

TEST_F(MiniWindowTest, MaximisedWindowIsRestoredMaximised) {
  window.showMaximized();
  settleWindow();
  ASSERT_TRUE(window.isMaximized());
  QCoro::waitFor(mw().enter(window.size()));
  settleWindow();
  EXPECT_TRUE(mw().wasMaximized());
  ASSERT_TRUE(mw().restoreBounds());
  // The hidden application is laid out at the restored size, not the maximised one.
  EXPECT_EQ(mw().layoutSize(), mw().restoreBounds()->size());
  EXPECT_FALSE(window.isMaximized());
  QCoro::waitFor(mw().exit());
  settleWindow();
  EXPECT_TRUE(window.isMaximized());
}

TEST_F(MiniWindowTest, EnteringFromFullScreenLeavesItFirst) {
  window.showFullScreen();
  settleWindow();
  ASSERT_TRUE(window.isFullScreen());
  QCoro::waitFor(mw().enter(window.size()));
  settleWindow();
  EXPECT_FALSE(window.isFullScreen());
  EXPECT_TRUE(mw().active());
  EXPECT_EQ(window.size(), QSize(440, 132));
}

TEST_F(MiniWindowTest, SecondPressWhileBusyIsIgnored) {
  // A press that arrives while entering is under way (here: when the mode turns active,
  // before the window has its mini size) changes nothing.
  int presses = 0;
  const auto conn = QObject::connect(&mw(), &MiniWindow::changed, [&] {
    if (mw().busy() && presses++ == 0) {
      QCoro::Task<void> second = mw().toggle(window.size());
      QCoro::waitFor(std::move(second));
    }
  });
  QCoro::waitFor(mw().enter(window.size()));
  QObject::disconnect(conn);
  EXPECT_EQ(presses, 1);
  EXPECT_TRUE(mw().active());  // entered once, not entered and left
  EXPECT_EQ(window.size(), QSize(440, 132));
  QCoro::waitFor(mw().exit());
}

TEST_F(MiniWindowTest, ModeSwitchKeepsEachModesSize) {
  QCoro::waitFor(mw().enter(window.size()));
  window.resize(520, 150);
  mw().setVizMode(true);
  EXPECT_TRUE(mw().vizMode());
  EXPECT_EQ(window.size(), QSize(480, 360));
  EXPECT_EQ(UserSettings::instance()->miniWindowSize(false), QSizeF(520, 150));
  mw().setVizMode(false);
  EXPECT_EQ(window.size(), QSize(520, 150));
  QCoro::waitFor(mw().exit());
}

// The compact window sits at the screen's top-right corner; the larger visualizer mode
// would run past the edge and hide its close button, so it moves back onto the screen.
TEST_F(MiniWindowTest, ModeSwitchKeepsTheWindowOnTheScreen) {
  const QRect area = window.screen()->availableGeometry();
  window.setGeometry(area.right() + 1 - 600, area.top(), 600, 640);
  settleWindow();
  QCoro::waitFor(mw().enter(window.size()));
  const QRect compact = window.geometry();
  ASSERT_EQ(compact.right(), area.right());
  mw().setVizMode(true);
  settleWindow();
  EXPECT_EQ(window.geometry(), QRect(area.right() + 1 - 480, compact.top(), 480, 360));
  EXPECT_TRUE(area.contains(window.geometry()));
  mw().setVizMode(false);  // the smaller size stays where it is
  settleWindow();
  EXPECT_EQ(window.geometry(), QRect(area.right() + 1 - 480, compact.top(), 440, 132));
  QCoro::waitFor(mw().exit());
}

TEST_F(MiniWindowTest, AlwaysOnTopFollowsTheSettingAndTheMenu) {
  ASSERT_EQ(pushes.size(), 1);
  EXPECT_EQ(pushes[0].value(QStringLiteral("checked")), QVariant(false));
  EXPECT_FALSE(pushes[0].contains(QStringLiteral("title")));
  mw().setMenuTitle(QStringLiteral("Always on top"));
  settleWindow();
  ASSERT_EQ(pushes.size(), 2);
  EXPECT_EQ(pushes[1].value(QStringLiteral("title")), QVariant(QStringLiteral("Always on top")));

  // The menu item flips the setting; window and tick follow through the settings.
  host.invokeMethod(QStringLiteral("toggleAlwaysOnTop"));
  settleWindow();
  EXPECT_TRUE(UserSettings::instance()->windowAlwaysOnTop());
  EXPECT_TRUE(WindowControl::isAlwaysOnTop());
  ASSERT_EQ(pushes.size(), 3);
  EXPECT_EQ(pushes[2].value(QStringLiteral("checked")), QVariant(true));

  // An unrelated settings change sends nothing.
  UserSettings::instance()->setMiniWindowCoverFill(true);
  mw().setMenuTitle(QStringLiteral("Always on top"));
  settleWindow();
  EXPECT_EQ(pushes.size(), 3);

  host.invokeMethod(QStringLiteral("toggleAlwaysOnTop"));
  settleWindow();
  EXPECT_FALSE(WindowControl::isAlwaysOnTop());
  EXPECT_EQ(pushes.size(), 4);
}

TEST(MiniWindowSetUp, NothingWorksBeforeSetUp) {
  UserSettings::initInMemory();
  MiniWindow unit;
  QWidget window;
  window.resize(600, 700);
  MiniWindowButton button(20, &window);
  MiniWindowHost host([] { return new QWidget; }, new QWidget, &window);
  window.show();
  settleWindow();
  EXPECT_FALSE(button.isVisible());
  QTest::keyClick(&host, Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
  settleWindow();
  EXPECT_FALSE(MiniWindow::instance().active());
  // Without a window set-up fails and the unit stays unavailable.
  WindowControl::setWindow(nullptr);
  MiniWindow::instance().init(nullptr);
  EXPECT_FALSE(MiniWindow::instance().available());
}

// The host's menus are named in the application's language, and again when it changes.
TEST_F(MiniWindowTest, TheHostsMenusAreNamedInTheApplicationsLanguage) {
  setCurrentAppLocale(AppLocale::fromTag(QStringLiteral("de")));
  auto* hostWidget = new MiniWindowHost([] { return new QWidget; }, new QWidget, &window);
  settleWindow();
  ASSERT_EQ(menuTexts.size(), 1);
  EXPECT_EQ(menuTexts[0], (QVariantMap{{QStringLiteral("file"), QStringLiteral("Datei")},
                                       {QStringLiteral("quit"), QStringLiteral("Beenden")},
                                       {QStringLiteral("window"), QStringLiteral("Fenster")},
                                       {QStringLiteral("minimize"), QStringLiteral("Minimieren")}}));
  EXPECT_EQ(pushes.last().value(QStringLiteral("title")),
            QVariant(QStringLiteral("Immer im Vordergrund")));
  setCurrentAppLocale(AppLocale::fromTag(QStringLiteral("en")));
  QEvent change(QEvent::LanguageChange);
  QCoreApplication::sendEvent(hostWidget, &change);
  settleWindow();
  ASSERT_EQ(menuTexts.size(), 2);
  EXPECT_EQ(menuTexts[1].value(QStringLiteral("quit")), QVariant(QStringLiteral("Quit")));
  delete hostWidget;
}

TEST_F(MiniWindowTest, ShortcutTogglesAndTheHostSwapsItsContent) {
  auto* content = new QWidget;
  QWidget* mini = nullptr;
  int made = 0;
  auto* hostWidget = new MiniWindowHost(
      [&] {
        ++made;
        return mini = new QWidget;
      },
      content, &window);
  hostWidget->setGeometry(window.rect());
  hostWidget->show();
  window.activateWindow();
  settleWindow();
  EXPECT_TRUE(content->isVisible());
  EXPECT_EQ(mini, nullptr);  // made only when the mode first shows
  QTest::keyClick(hostWidget, Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
  QTest::qWait(50);
  settleWindow();
  ASSERT_TRUE(mw().active());
  ASSERT_NE(mini, nullptr);
  EXPECT_EQ(mini->parentWidget(), hostWidget);
  EXPECT_FALSE(content->isVisible());
  EXPECT_TRUE(mini->isVisible());
  EXPECT_EQ(content->size(), *mw().layoutSize());
  QTest::keyClick(hostWidget, Qt::Key_M, Qt::MetaModifier | Qt::ShiftModifier);
  QTest::qWait(50);
  settleWindow();
  EXPECT_FALSE(mw().active());
  EXPECT_TRUE(content->isVisible());
  EXPECT_FALSE(mini->isVisible());
  // Entering again reuses the player made the first time.
  QTest::keyClick(hostWidget, Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
  QTest::qWait(50);
  settleWindow();
  EXPECT_TRUE(mini->isVisible());
  EXPECT_EQ(made, 1);
}

// The window's own menu bar goes with its title bar in mini mode and comes back with it.
TEST_F(MiniWindowTest, TheMenuBarLeavesWithTheTitleBar) {
  QMainWindow main;
  main.menuBar()->addMenu(QStringLiteral("File"));
  main.setGeometry(100, 80, 900, 700);
  main.show();
  settleWindow();
  WindowControl::setWindow(&main);
  ASSERT_TRUE(main.menuWidget()->isVisible());
  QCoro::waitFor(mw().enter(main.size()));
  settleWindow();
  EXPECT_FALSE(main.menuWidget()->isVisible()) << "the menu bar stayed in the mini window";
  QCoro::waitFor(mw().exit());
  settleWindow();
  EXPECT_TRUE(main.menuWidget()->isVisible());
}

// In the visualizer size a drag on the top strip moves the window, also where the desktop
// offers no move of its own (here).
TEST_F(MiniWindowTest, TheVisualizerStripMovesTheWindow) {
  auto* player = new MiniWindowPlayer(nullptr, nullptr, {}, &window);
  QCoro::waitFor(mw().enter(window.size()));
  player->setGeometry(window.rect());
  player->show();
  settleWindow();
  mw().setVizMode(true);  // the compact player's visualizer button
  player->setGeometry(window.rect());
  // The visualizer is armed a frame later, over the whole window.
  ASSERT_TRUE(QTest::qWaitFor([&] { return player->vizArmed(); }));
  auto* strip = player->findChild<QWidget*>(QStringLiteral("mwv-drag"));
  ASSERT_TRUE(strip && strip->isVisible());
  QWidget* under = window.childAt(QPoint(20, 10));
  ASSERT_TRUE(under == strip || strip->isAncestorOf(under)) << "something covers the strip";
  const QPoint before = window.pos();
  QTest::mousePress(strip, Qt::LeftButton, {}, QPoint(20, 10));
  QMouseEvent move(QEvent::MouseMove, QPointF(70, 40), strip->mapToGlobal(QPointF(70, 40)),
                   Qt::NoButton, Qt::LeftButton, {});
  QCoreApplication::sendEvent(strip, &move);
  QTest::mouseRelease(strip, Qt::LeftButton, {}, QPoint(70, 40));
  settleWindow();
  EXPECT_EQ(window.pos(), before + QPoint(50, 30));
  QCoro::waitFor(mw().exit());
  mw().setVizMode(false);
}

// The phone form of the mini player has no place for the mini-window button: a change of
// the mode never brings it back over the artwork.
TEST_F(MiniWindowTest, ThePhoneMiniPlayerKeepsItsMiniWindowButtonOut) {
  MiniPlayer::Shell parts;
  parts.miniWindowButton = [](QWidget* parent) -> QWidget* {
    return new MiniWindowButton(22, parent);
  };
  MiniPlayer phone(nullptr, nullptr, parts, false, &window);
  phone.setGeometry(0, 0, 420, 64);
  phone.show();
  settleWindow();
  auto* button = phone.findChild<QWidget*>(QStringLiteral("mp-miniwin"));
  ASSERT_TRUE(button);
  EXPECT_FALSE(button->isVisible());
  mw().setVizMode(true);  // the mode's listeners are told
  mw().setVizMode(false);
  QCoro::waitFor(mw().enter(window.size()));
  QCoro::waitFor(mw().exit());
  settleWindow();
  EXPECT_FALSE(button->isVisible()) << "the button came back over the artwork";
}

// The compact mini window is the theme's surface with the theme's inks, and the wide mini
// player's mini-window button reads on its bar, whatever the artwork's tint, in both themes.
// The seek slider is the thin one: a 3 px track and a thumb of radius 5.
TEST_F(MiniWindowTest, CompactWindowAndMiniPlayerButtonAreReadableInBothThemes) {
  StillEngine engine;
  PlayerController controller(&engine);
  loadToccata(controller);
  struct Restore {
    ColorScheme scheme = Theme::current();
    ~Restore() {
      PlayerTint::clear();
      Theme::apply(qApp, scheme);
    }
  } restore;
  for (Brightness b : {Brightness::Light, Brightness::Dark})
    for (const std::optional<QColor> seed :
         {std::optional<QColor>(), std::optional(QColor(200, 60, 40)), std::optional(QColor(150, 150, 20))}) {
      SCOPED_TRACE(std::string(b == Brightness::Light ? "light" : "dark") + (seed ? " tinted" : ""));
      Theme::apply(qApp, ColorScheme::fromSeed(Theme::seed(), b));
      PlayerTint::publish(seed, std::nullopt);
      QWidget host;
      host.resize(440, 132);
      auto* mini = new MiniWindowPlayer(&controller, nullptr, {}, &host);
      mini->resize(host.size());
      host.show();
      settleWindow();
      EXPECT_EQ(shownGround(shownArea(mini)), Theme::current().surface);
      auto* seek = mini->findChild<SeekRow*>();
      ASSERT_TRUE(seek);
      QList<QWidget*> inks = {seek};
      for (auto* l : mini->findChildren<ScrollingText*>())
        if (l->isVisible()) inks << l;
      ASSERT_GE(inks.size(), 2);
      for (QLabel* l : seek->findChildren<QLabel*>()) inks << l;
      for (QWidget* w : inks) {
        if (!qobject_cast<SeekRow*>(w)) {
          EXPECT_GE(shownContrast(w), 4.5) << w->metaObject()->className();
        }
      }
      // As drawn: the thumb's rows and the played track's rows in the primary colour.
      QSlider* slider = seek->slider();
      {
        const QSignalBlocker quiet(slider);
        slider->setValue((slider->minimum() + slider->maximum()) / 2);
      }
      const QImage drawn = slider->grab().toImage();
      const QColor primary = Theme::current().primary;
      const QColor ground = QColor::fromRgb(drawn.pixel(drawn.width() - 2, 1));
      const auto isPrimary = [&](int x, int y) {
        const QColor c = QColor::fromRgb(drawn.pixel(x, y));
        return contrastRatio(c, primary) < contrastRatio(c, ground);
      };
      int thumbRows = 0, trackRows = 0;
      for (int y = 0; y < drawn.height(); ++y) {
        bool any = false;
        for (int x = 0; x < drawn.width(); ++x) any = any || isPrimary(x, y);
        thumbRows += any ? 1 : 0;
        trackRows += isPrimary(4, y) ? 1 : 0;
      }
      EXPECT_NEAR(thumbRows, 10, 2) << "the thumb is 10 px across";
      EXPECT_EQ(trackRows, 3) << "the track is 3 px high";

      MiniPlayer::Shell parts;
      parts.miniWindowButton = [](QWidget* parent) -> QWidget* {
        return new MiniWindowButton(20, parent);
      };
      MiniPlayer bar(&controller, nullptr, parts, true, &host);
      bar.setGeometry(0, 0, 440, 64);
      bar.show();
      settleWindow();
      auto* button = bar.findChild<QWidget*>(QStringLiteral("mp-miniwin"));
      ASSERT_TRUE(button && button->isVisible());
      EXPECT_GE(shownContrast(button), 4.5);
    }
}

// The mini window's mode buttons look as on every other surface: clicked round its three
// modes, the loop button is in the shared active colour unless off and wears the "1" badge
// (beyond the icon's lower right corner) only for the current track; shuffle on is in the
// same colour.
TEST_F(MiniWindowTest, TheModeButtonsShowTheirStatesAsEverySurfaceDoes) {
  StillEngine engine;
  PlayerController controller(&engine);
  QueueController queue(&controller, &engine, nullptr);
  loadToccata(controller);
  ShownMiniWindow shown(controller, queue, QSize(440, 132));
  MiniWindowPlayer* mini = shown.mini;
  auto* loop = mini->findChild<QWidget*>(QStringLiteral("mw-loop"));
  auto* shuffle = mini->findChild<QWidget*>(QStringLiteral("mw-shuffle"));
  ASSERT_TRUE(loop && shuffle && loop->isVisible() && shuffle->isVisible());
  // Pixels drawn in the active colour within `area` of the button as shown.
  const auto activeIn = [](QWidget* w, std::optional<QRect> area = std::nullopt) {
    const QImage img = w->grab().toImage();
    const QColor want = transportActiveColor();
    int n = 0;
    const QRect r = area.value_or(img.rect()) & img.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) {
        const QColor c = img.pixelColor(x, y);
        n += c.alpha() > 200 && std::abs(c.red() - want.red()) < 30 &&
             std::abs(c.green() - want.green()) < 30 && std::abs(c.blue() - want.blue()) < 30;
      }
    return n;
  };
  const int icon = 15;
  const QRect iconBox(QPoint((loop->width() - icon) / 2, (loop->height() - icon) / 2),
                      QSize(icon, icon));
  const QRect beyondCorner(iconBox.bottomRight() + QPoint(1, 1), QSize(4, 4));
  while (controller.loopMode() != LoopMode::Off) QTest::mouseClick(loop, Qt::LeftButton);
  for (const LoopMode mode : {LoopMode::Queue, LoopMode::Track, LoopMode::Off}) {
    QTest::mouseClick(loop, Qt::LeftButton);
    settleWindow();
    ASSERT_EQ(controller.loopMode(), mode);
    SCOPED_TRACE(int(mode));
    EXPECT_EQ(activeIn(loop) > 0, mode != LoopMode::Off) << "the active colour";
    EXPECT_EQ(activeIn(loop, beyondCorner) > 0, mode == LoopMode::Track) << "the badge";
  }
  for (const bool on : {!queue.shuffle(), queue.shuffle()}) {
    QTest::mouseClick(shuffle, Qt::LeftButton);
    settleWindow();
    ASSERT_EQ(queue.shuffle(), on);
    EXPECT_EQ(activeIn(shuffle) > 0, on) << "shuffle " << on;
  }
}

// Play and pause in the mini window write the transport line with the control's place: the
// compact row's buttons, or the visualizer's bar (" (viz)").
TEST_F(MiniWindowTest, PlayButtonsNameTheirPlaceInTheTransportLine) {
  static QStringList lines;
  lines.clear();
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
        if (m.startsWith(QStringLiteral("[transport]"))) lines << m;
      });
  struct Restore {
    QtMessageHandler previous;
    ~Restore() {
      qInstallMessageHandler(previous);
      UserSettings::instance()->setMiniWindowVizMode(false);
    }
  } restore{previous};
  StillEngine engine;
  PlayerController controller(&engine);
  QueueController queue(&controller, &engine, nullptr);
  loadToccata(controller);
  struct Case {
    bool viz;
    const char* button;
    const char* source;
  };
  for (const Case& c : {Case{false, "mw-play", "bouton fenêtre mini"},
                        Case{true, "mwv-play", "bouton fenêtre mini (viz)"}}) {
    SCOPED_TRACE(c.button);
    UserSettings::instance()->setMiniWindowVizMode(c.viz);
    ShownMiniWindow shown(controller, queue, QSize(440, 240));
    auto* play = shown.mini->findChild<QWidget*>(QLatin1String(c.button));
    ASSERT_TRUE(play && play->isVisible());
    lines.clear();
    const bool playing = controller.isPlaying();
    QTest::mouseClick(play, Qt::LeftButton);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0], QStringLiteral("[transport] %1 ← %2 | jouait=%3")
                            .arg(playing ? "pause" : "lecture", QString::fromUtf8(c.source),
                                 playing ? "true" : "false"));
  }
}

// The mini window and the mini player outlive a change of theme: their surfaces turn to
// the new theme's, and so do the inks of their album lines, chrome and transport, which
// would otherwise keep the old theme's (dark on dark at about 2:1).
TEST_F(MiniWindowTest, CompactWindowAndMiniPlayerFollowAThemeChosenWhileTheyLive) {
  StillEngine engine;
  PlayerController controller(&engine);
  loadToccata(controller);
  struct Restore {
    ColorScheme scheme = Theme::current();
    ~Restore() { Theme::apply(qApp, scheme); }
  } restore;
  for (const Brightness first : {Brightness::Light, Brightness::Dark}) {
    const Brightness then = first == Brightness::Light ? Brightness::Dark : Brightness::Light;
    SCOPED_TRACE(then == Brightness::Dark ? "light, then dark" : "dark, then light");
    Theme::apply(qApp, ColorScheme::fromSeed(Theme::seed(), first));
    QWidget host;
    host.resize(440, 132);
    auto* mini = new MiniWindowPlayer(&controller, nullptr, {}, &host);
    mini->resize(host.size());
    host.show();
    QWidget barHost;
    barHost.resize(440, 64);
    MiniPlayer bar(&controller, nullptr, {}, true, &barHost);
    bar.setGeometry(0, 0, 440, 64);
    barHost.show();
    settleWindow();
    Theme::apply(qApp, ColorScheme::fromSeed(Theme::seed(), then));
    settleWindow();
    auto* barAlbum = bar.findChild<QWidget*>(QStringLiteral("mp-subtitle"));
    ASSERT_TRUE(barAlbum && barAlbum->isVisible());
    EXPECT_GE(shownContrast(barAlbum), 4.5) << "the mini player's album line";
    EXPECT_EQ(shownGround(shownArea(mini)), Theme::current().surface);
    QList<QWidget*> inks;
    for (const char* name : {"mw-viz", "mw-exit", "mw-prev", "mw-play"}) {
      auto* b = mini->findChild<QWidget*>(QLatin1String(name));
      ASSERT_TRUE(b && b->isVisible() && b->isEnabled()) << name;
      inks << b;
    }
    for (auto* l : mini->findChildren<ScrollingText*>())
      if (l->isVisible()) inks << l;
    ASSERT_EQ(inks.size(), 6) << "the title and the album line are shown";
    for (QWidget* w : inks)
      EXPECT_GE(shownContrast(w), 4.5) << w->metaObject()->className() << " "
                                       << w->objectName().toStdString();
    // The played part of the seek bar is drawn in the new theme's primary colour.
    QSlider* slider = mini->findChild<SeekRow*>()->slider();
    {
      const QSignalBlocker quiet(slider);
      slider->setValue((slider->minimum() + slider->maximum()) / 2);
    }
    const QImage drawn = slider->grab().toImage();
    const QColor primary = Theme::current().primary;
    const QColor ground = QColor::fromRgb(drawn.pixel(drawn.width() - 2, 1));
    int trackRows = 0;
    for (int y = 0; y < drawn.height(); ++y) {
      const QColor c = QColor::fromRgb(drawn.pixel(4, y));
      trackRows += contrastRatio(c, primary) < contrastRatio(c, ground) ? 1 : 0;
    }
    EXPECT_EQ(trackRows, 3) << "the played track is not in the theme's primary colour";
  }
}

}  // namespace
