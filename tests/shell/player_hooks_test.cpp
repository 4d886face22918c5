// The player screen's hooks as the shell fills them: the visualizer's full screen against
// the host's window channel, and the information button's rule.

#include <gtest/gtest.h>

#include "support/test_entries.h"

#include <QApplication>
#include <QAbstractButton>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QPointer>
#include <QJsonDocument>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "catalogue/download_status.h"
#include "l10n/app_localizations.h"
#include "catalogue/quaven_db.h"
#include "persistence/library_items.h"
#include "persistence/local_db.h"
#include "persistence/user_settings.h"
#include "support/catalogue_server.h"
#include "support/fake_router.h"
#include "support/fake_shell_services.h"
#include "support/qstring_print.h"
#include "support/run_task.h"
#include "playback/local_db_library_store.h"
#include "playback/player_fakes.h"
#include "playback/queue_controller.h"
#include "player/fullscreen_seek_bar.h"
#include "playback/track_enrichment.h"
#include "player/fullscreen_viz_mode.h"
#include "player/mini_window.h"
#include "player/mini_window_widgets.h"
#include "player/player_chrome.h"
#include "player/player_library_actions.h"
#include "player/player_options_sheet.h"
#include "platform/method_channel.h"
#include "platform/window_control.h"
#include "player/player_screen.h"
#include "player/player_tint.h"
#include "player/shown_colours.h"
#include "player/track_info_sheet.h"
#include "player/track_info_flash.h"
#include "player/window_channel_host.h"
#include "shell/player_wiring.h"
#include "ui/app_snack.h"
#include "ui/chip.h"
#include "ui/list_row.h"
#include "ui/modal_sheet.h"
#include "ui/shared_widgets.h"
#include "ui/theme.h"
#include "visualizers/viz_selector_widget.h"
#include "support/catalogue_access.h"
#include "run_services.h"

namespace {

void flushEvents() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

using Host = WindowChannelHost;

struct Rig {
  FakePlayerEngine engine;
  ScriptedServices svc;
  std::unique_ptr<PlayerController> ctl;
  std::unique_ptr<QueueController> queue;
  FakeRouter router;
  PlayerScreenPieces* pieces = nullptr;
  Rig() {
    ctl = std::make_unique<PlayerController>(&engine, svc.services(), [] { return qint64(1000); });
    queue = std::make_unique<QueueController>(ctl.get(), &engine, nullptr);
    pieces = wirePlayerScreens(context());
  }
  // Kept by the rig: the pieces keep pointing at it.
  const AppContext& context() {
    ctx.player = ctl.get();
    ctx.queue = queue.get();
    ctx.router = &router;
    return ctx;
  }
  AppContext ctx;
  void load(const QString& path) {
    TrackLoad l;
    l.track.filePath = path;
    ctl->loadFile(l);
    flushEvents();
  }
  // The screen's visualizer in full screen with its controls shown by a tap (the transport
  // bar among them); null when it did not go full screen or the controls never showed.
  VizSelectorWidget* fullScreenControls(PlayerScreen* screen) {
    pieces->toggleFullScreen(screen);
    flushEvents();
    auto* viz = screen->findChild<VizSelectorWidget*>();
    if (!screen->fullScreen() || !viz) return nullptr;
    QTest::mouseClick(viz, Qt::LeftButton, {}, viz->rect().center());
    return QTest::qWaitFor([&] { return viz->overlayReveal() >= 1.0; }) ? viz : nullptr;
  }
  // The player's parts of the shell as the root makes them over this rig's player; the tabs,
  // the banners and the account are left out.
  struct ShellParts : FakeShellServices {
    Rig* rig = nullptr;
    QWidget* playerScreen(AppShell* s) override {
      return makePlayerScreen(s, rig->ctx, rig->pieces);
    }
    QWidget* miniPlayer(AppShell* s, bool wide) override {
      return makeMiniPlayer(s, wide, rig->ctx, rig->pieces);
    }
    QWidget* queuePanel(AppShell* s) override { return makeQueuePanel(s, rig->ctx, rig->pieces); }
    bool hasFile() const override { return rig->ctl->hasFile(); }
  } shellParts;
  // The whole shell over this rig's player (its start-up tasks left out), shown.
  std::unique_ptr<AppShell> appShell(QSize size) {
    shellParts.rig = this;
    auto shell = std::make_unique<AppShell>(shellParts.wiring());
    shell->resize(size);
    shell->show();
    return shell;
  }
  std::unique_ptr<PlayerScreen> screen(PlayerScreenServices* with = nullptr) {
    AppContext c = context();
    c.router = pieces->router();
    auto s = std::make_unique<PlayerScreen>(c, with ? with : pieces, PlayerScreen::Overlay{});
    s->resize(420, 800);
    s->show();
    flushEvents();
    return s;
  }
  // The screen of a catalogue song with `videos` videos, its video panel opened by its button.
  std::unique_ptr<PlayerScreen> screenWithVideo(int videos = 1) {
    TrackLoad l;
    l.track.filePath = QStringLiteral("/m/signal_bloom.mod");
    l.track.onlineId = QStringLiteral("5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5e01");  // has a video
    ctl->loadFile(l);
    auto s = screen();
    const bool came = QTest::qWaitFor([&] { return ctl->enrichment().videos().size() == videos; }, 5000);
    EXPECT_TRUE(came) << "the song's context never came";
    flushEvents();
    auto* video = s->findChild<QWidget*>(QStringLiteral("ps-video"));
    EXPECT_TRUE(video && video->isVisible());
    if (video) QTest::mouseClick(video, Qt::LeftButton);
    flushEvents();
    EXPECT_TRUE(s->videoShown());
    return s;
  }
};

// The visualizer opened on the player is reached by Tab where it sits, from the screen before
// the track's options, also after another effect is chosen from the keys.
TEST(PlayerHooks, TabReachesTheVisualizerWhereItSits) {
  Rig rig;
  rig.load(QStringLiteral("/m/tune.mod"));
  UserSettings::instance()->setShowVisualizer(false);
  auto screen = rig.screen();
  screen->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(screen.get()));
  auto* vizButton = screen->findChild<QWidget*>(QStringLiteral("ps-act-viz"));
  ASSERT_TRUE(vizButton);
  QTest::mouseClick(vizButton, Qt::LeftButton);
  flushEvents();
  ASSERT_TRUE(screen->visualizerShown());
  auto* viz = screen->findChild<VizSelectorWidget*>();
  ASSERT_TRUE(viz);
  const auto walk = [&] {
    QStringList names;
    screen->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 8; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QWidget* w = QApplication::focusWidget();
      if (w && w->objectName() == QLatin1String("ps-options")) break;
      names << (w && viz->isAncestorOf(w) ? w->accessibleName() : QStringLiteral("elsewhere"));
    }
    return names;
  };
  const auto& t = l10n();
  const QStringList first = walk();
  EXPECT_TRUE(first.contains(t.vizClose()) && !first.contains(QStringLiteral("elsewhere")))
      << first.join(QStringLiteral(", ")).toStdString();
  QAbstractButton* tile = nullptr;
  for (auto* b : viz->findChildren<QAbstractButton*>())
    if (b->isCheckable() && b->isChecked()) tile = b;
  ASSERT_TRUE(tile);
  tile->setFocus(Qt::TabFocusReason);
  QTest::keyClick(tile, Qt::Key_Right);
  flushEvents();
  const QStringList second = walk();
  EXPECT_TRUE(second.contains(t.vizClose()) && !second.contains(QStringLiteral("elsewhere")))
      << second.join(QStringLiteral(", ")).toStdString();
  UserSettings::instance()->setShowVisualizer(false);
  UserSettings::instance()->removeValue(QStringLiteral("vis.viz_effect"), false);
}

TEST(PlayerHooks, TheVisualizerFillsTheWindowAndTheHostIsAskedOnlyForWhatItEntered) {
  Rig rig;
  rig.load(QStringLiteral("/m/tune.mod"));
  UserSettings::instance()->setShowVisualizer(true);
  auto screen = rig.screen();
  ASSERT_TRUE(screen->visualizerShown());
  // The screen's full-screen state is made with its visualizer, on the application's channel.
  Host host(&MethodChannelRegistry::instance());
  PlayerFullScreen* full = PlayerFullScreen::of(screen.get());
  ASSERT_EQ(PlayerFullScreen::of(screen.get()), full) << "one per screen";

  // The area's full-screen button: the screen shows the area alone, the host is asked.
  rig.pieces->toggleFullScreen(screen.get());
  flushEvents();
  EXPECT_TRUE(screen->fullScreen());
  EXPECT_EQ(host.toggles, 1);
  const auto* visual = screen->findChild<QWidget*>(QStringLiteral("player-visual-panel"));
  ASSERT_TRUE(visual);
  EXPECT_EQ(QRect(visual->mapTo(screen.get(), QPoint()), visual->size()), screen->rect())
      << "edge to edge, no margin";
  host.report(true);
  rig.pieces->toggleFullScreen(screen.get());  // leaving takes the window out again
  flushEvents();
  EXPECT_FALSE(screen->fullScreen());
  EXPECT_EQ(host.toggles, 2);
  host.report(false);

  // The user leaves the system's full screen by other means.
  rig.pieces->toggleFullScreen(screen.get());
  host.report(true);
  EXPECT_TRUE(screen->fullScreen());
  host.report(false);
  EXPECT_FALSE(screen->fullScreen());
  EXPECT_FALSE(full->mode().vizFullScreen());

  // Closing the visualizer in full screen leaves it first, and the window with it.
  rig.pieces->toggleFullScreen(screen.get());
  host.report(true);
  const int before = host.toggles;
  screen->closeVisualizer();
  flushEvents();
  EXPECT_FALSE(screen->fullScreen());
  EXPECT_FALSE(full->mode().vizFullScreen());
  EXPECT_FALSE(screen->visualizerShown());
  EXPECT_EQ(host.toggles, before + 1);
  UserSettings::instance()->setShowVisualizer(false);
  QTest::qWait(300);
}

// A window already in the system's full screen when the visualizer goes full screen stays
// there: the area's full-screen button neither asks the host to enter it nor, on the way
// out, to leave it. The window got there either while the player was open, before any
// visualizer was made (the host's report), or by F11 before the player opened (no screen
// heard that report).
TEST(PlayerHooks, AFullScreenTheVisualizerDidNotMakeIsKept) {
  for (const bool beforeThePlayer : {false, true}) {
    SCOPED_TRACE(beforeThePlayer ? "F11 before the player opened" : "reported to the open player");
    UserSettings::instance()->setShowVisualizer(false);
    Host host(&MethodChannelRegistry::instance());
    Rig rig;
    rig.load(QStringLiteral("/m/tune.mod"));
    auto owned = rig.appShell(QSize(900, 700));
    AppShell& shell = *owned;
    struct Restore {
      QPointer<QWidget> window = WindowControl::window();
      ~Restore() { WindowControl::setWindow(window); }
    } restore;
    WindowControl::setWindow(&shell);
    shell.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shell));
    if (beforeThePlayer) {
      QTest::keyClick(&shell, Qt::Key_F11);
      ASSERT_TRUE(shell.isFullScreen()) << "F11 left the window as it was";
    }
    shell.openFullPlayer();
    QTest::qWait(600);
    auto* screen = shell.findChild<PlayerScreen*>();
    ASSERT_TRUE(screen);
    ASSERT_FALSE(screen->findChild<VizSelectorWidget*>()) << "no visualizer made yet";
    if (!beforeThePlayer) host.report(true);

    screen->toggleVisualizer();
    VizSelectorWidget* viz = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (viz = screen->findChild<VizSelectorWidget*>()) && viz->isVisible(); }));
    // The area's own button, shown by a click on the area.
    const auto pressFullScreenButton = [&] {
      QTest::mouseClick(viz, Qt::LeftButton, {}, viz->rect().center());
      QAbstractButton* button = nullptr;
      if (!QTest::qWaitFor([&] {
            button = viz->findChild<QAbstractButton*>(QStringLiteral("viz-fullscreen"));
            return button && button->isVisible() && viz->overlayReveal() >= 1.0;
          }))
        return false;
      QTest::mouseClick(button, Qt::LeftButton);
      flushEvents();
      return true;
    };
    ASSERT_TRUE(pressFullScreenButton());
    EXPECT_TRUE(screen->fullScreen());
    EXPECT_EQ(host.toggles, 0) << "the window was in full screen already";
    ASSERT_TRUE(pressFullScreenButton());
    EXPECT_FALSE(screen->fullScreen());
    EXPECT_EQ(host.toggles, 0) << "a window this did not put in full screen stays there";
    screen->closeVisualizer();
    WindowControl::setFullScreen(false);
    shell.closePlayerOverlay();
    UserSettings::instance()->setShowVisualizer(false);
    QTest::qWait(300);
  }
}

// The window that the visualizer's full screen put in the system's full screen comes out of
// it however the player goes: Escape leaves the full screen first and keeps the player, and
// a player closed, or gone, from its full screen asks the host to leave it.
TEST(PlayerHooks, AClosedPlayerNeverLeavesTheWindowInFullScreen) {
  UserSettings::instance()->setShowVisualizer(true);
  Host host(&MethodChannelRegistry::instance());
  Rig rig;
  rig.load(QStringLiteral("/m/tune.mod"));
  auto owned = rig.appShell(QSize(900, 700));
  AppShell& shell = *owned;
  shell.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&shell));
  const auto escape = [&] {
    QWidget* to = QApplication::focusWidget();
    QTest::keyClick(to ? to : &shell, Qt::Key_Escape);
    flushEvents();
  };
  // The player open, its visualizer in full screen and the window in the system's.
  const auto fullScreenPlayer = [&]() -> PlayerScreen* {
    if (!QTest::qWaitFor([&] { return !shell.playerMounted(); })) return nullptr;
    shell.openFullPlayer();
    PlayerScreen* screen = nullptr;
    if (!QTest::qWaitFor([&] {
          screen = shell.findChild<PlayerScreen*>();
          return screen && screen->findChild<VizSelectorWidget*>();
        }))
      return nullptr;
    host.toggles = 0;
    rig.pieces->toggleFullScreen(screen);
    flushEvents();
    host.report(true);
    return screen->fullScreen() && host.toggles == 1 ? screen : nullptr;
  };

  PlayerScreen* screen = fullScreenPlayer();
  ASSERT_TRUE(screen);
  escape();
  EXPECT_FALSE(screen->fullScreen());
  QTest::qWait(400);  // longer than the player's closing
  EXPECT_TRUE(shell.playerMounted()) << "Escape closed the player from its full screen";
  EXPECT_EQ(host.toggles, 2) << "the window stayed in the system's full screen";
  host.report(false);
  escape();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !shell.playerMounted(); })) << "a second Escape";

  // Closed by the shell (its close button, a route away, the track unloaded).
  screen = fullScreenPlayer();
  ASSERT_TRUE(screen);
  shell.closePlayerOverlay();
  flushEvents();
  EXPECT_EQ(host.toggles, 2) << "the closed player left the window in full screen";
  host.report(false);

  // A screen that goes without a close.
  auto alone = rig.screen();
  host.toggles = 0;
  rig.pieces->toggleFullScreen(alone.get());
  host.report(true);
  ASSERT_TRUE(alone->fullScreen());
  alone.reset();
  flushEvents();
  EXPECT_EQ(host.toggles, 2) << "the screen went and left the window in full screen";
  host.report(false);
  UserSettings::instance()->setShowVisualizer(false);
  QTest::qWait(300);
}

TEST(PlayerHooks, TrackInfoAndVideoFollowTheTrack) {
  Rig rig;
  auto screen = rig.screen();
  rig.load(QStringLiteral("/m/tune.mod"));
  EXPECT_FALSE(rig.pieces->trackInfoAvailable(screen.get()));
  rig.load(QStringLiteral("/m/Tune.SID"));
  EXPECT_TRUE(rig.pieces->trackInfoAvailable(screen.get()));
  EXPECT_FALSE(rig.pieces->hasVideo(screen.get())) << "a local file has no videos";
  EXPECT_EQ(rig.pieces->makeVideoPanel(screen.get()), nullptr);
  QTest::qWait(300);
}

// The download banner lies low in the player's visual area while a download runs, and never
// in full screen.
TEST(PlayerHooks, DownloadBannersShowWhileADownloadRunsOutsideFullScreen) {
  Rig rig;
  rig.load(QStringLiteral("/m/tune.mod"));
  UserSettings::instance()->setShowVisualizer(true);
  auto screen = rig.screen();
  const auto shownBanners = [&] {
    int shown = 0;
    for (QWidget* w : screen->findChildren<QWidget*>(QStringLiteral("ps-download-banner")))
      shown += w->isVisible() ? 1 : 0;
    return shown;
  };
  ASSERT_EQ(screen->findChildren<QWidget*>(QStringLiteral("ps-download-banner")).size(), 1);
  EXPECT_EQ(shownBanners(), 0);
  DownloadInfo info;
  info.label = QStringLiteral("Second Reality");
  info.fraction = 0.4;
  DownloadStatus::instance().set(info);
  flushEvents();
  EXPECT_EQ(shownBanners(), 1);
  const QWidget* visual = screen->visualArea();
  for (QWidget* w : screen->findChildren<QWidget*>(QStringLiteral("ps-download-banner"))) {
    const QRect r(w->mapTo(screen.get(), QPoint()), w->size());
    EXPECT_TRUE(screen->rect().contains(r));
    ASSERT_EQ(w->parentWidget(), visual);
    EXPECT_EQ(r.bottom() + 1 + 8, visual->mapTo(screen.get(), QPoint(0, visual->height())).y());
  }
  Host host(&MethodChannelRegistry::instance());
  rig.pieces->toggleFullScreen(screen.get());
  flushEvents();
  EXPECT_EQ(shownBanners(), 0) << "full screen shows the visual alone";
  rig.pieces->toggleFullScreen(screen.get());
  flushEvents();
  EXPECT_EQ(shownBanners(), 1);
  DownloadStatus::instance().set(std::nullopt);
  flushEvents();
  EXPECT_EQ(shownBanners(), 0);
}

// The compact seek bar over pictures is one widget wherever it floats: the full-screen
// visualizer's transport bar and the mini window's visualizer bar both seek through it.
TEST(PlayerHooks, TheSeekBarOverPicturesIsOneWidgetInItsPlaces) {
  Rig rig;
  rig.engine.dur = 200;
  rig.load(QStringLiteral("/m/tune.mod"));
  UserSettings::instance()->setShowVisualizer(true);
  auto screen = rig.screen();
  Host host(&MethodChannelRegistry::instance());
  ASSERT_TRUE(rig.fullScreenControls(screen.get()));

  UserSettings::instance()->setMiniWindowVizMode(true);
  MiniWindowPlayer mini(rig.ctl.get(), rig.queue.get(), rig.pieces->visualAreaMaker());
  mini.resize(480, 360);
  mini.show();
  QTest::qWait(60);

  const QList<QWidget*> places = {screen.get(), &mini};
  for (QWidget* place : places) {
    const auto bars = place->findChildren<FullscreenSeekBar*>();
    ASSERT_EQ(bars.size(), 1) << place->metaObject()->className();
    FullscreenSeekBar* bar = bars[0];
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->totalText(), QStringLiteral("3:20"));
    // A press a quarter along the bar seeks there.
    const QRect hit = bar->hitRect();
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(hit.left() + 37, hit.center().y()));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(hit.left() + 37, hit.center().y()));
    flushEvents();
    EXPECT_TRUE(rig.engine.calls.contains(QStringLiteral("seek:50")))
        << place->metaObject()->className() << rig.engine.calls.join(' ').toStdString();
    rig.engine.calls.clear();
  }
  UserSettings::instance()->setMiniWindowVizMode(false);
  rig.pieces->toggleFullScreen(screen.get());
  flushEvents();
}

// Every visible button, seek bar and track flash under root lies clear of every other.
void expectNoControlCovers(QWidget* root, int atLeast) {
  QList<QWidget*> controls;
  for (QWidget* w : root->findChildren<QWidget*>())
    if (w->isVisible() && (qobject_cast<QAbstractButton*>(w) ||
                           qobject_cast<FullscreenSeekBar*>(w) || qobject_cast<TrackInfoFlash*>(w)))
      controls << w;
  ASSERT_GE(controls.size(), atLeast) << "the chooser, the corner and the bar are shown";
  const auto name = [](QWidget* w) {
    return (QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') +
            w->objectName() + w->accessibleName())
        .toStdString();
  };
  for (int i = 0; i < controls.size(); ++i)
    for (int j = i + 1; j < controls.size(); ++j) {
      const QRect a(controls[i]->mapTo(root, QPoint()), controls[i]->size());
      const QRect b(controls[j]->mapTo(root, QPoint()), controls[j]->size());
      EXPECT_FALSE(a.intersects(b)) << name(controls[i]) << " covers " << name(controls[j]);
    }
}

// In full screen the transport bar and the effect chooser each keep their own place, wide
// and narrow: no visible control covers another, and a click on pause pauses.
TEST(PlayerHooks, TheFullScreenBarAndTheChooserNeverCoverEachOther) {
  Rig rig;
  rig.load(QStringLiteral("/m/tune.mod"));
  UserSettings::instance()->setShowVisualizer(true);
  const QString effect = UserSettings::instance()->vizEffect();
  Host host(&MethodChannelRegistry::instance());
  for (const QSize size : {QSize(1400, 900), QSize(480, 640), QSize(360, 640)}) {
    SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
    auto screen = rig.screen();
    screen->resize(size);
    rig.pieces->toggleFullScreen(screen.get());
    flushEvents();
    ASSERT_TRUE(screen->fullScreen());
    auto* viz = screen->findChild<VizSelectorWidget*>();
    ASSERT_TRUE(viz);
    QTest::mouseClick(viz, Qt::LeftButton, {}, viz->rect().center());
    auto* play = viz->findChild<QAbstractButton*>(QStringLiteral("fs-play"));
    ASSERT_TRUE(play);
    ASSERT_TRUE(QTest::qWaitFor([&] { return play->isVisible() && viz->overlayReveal() >= 1.0; }));
    expectNoControlCovers(screen.get(), 6);

    // The pointer finds pause wherever the window's hit-testing puts it.
    ASSERT_TRUE(rig.ctl->isPlaying());
    const QPoint onPause = play->mapTo(screen->window(), play->rect().center());
    QTest::mouseClick(screen->window()->windowHandle(), Qt::LeftButton, {}, onPause);
    flushEvents();
    EXPECT_FALSE(rig.ctl->isPlaying()) << "the click on pause did not pause";
    EXPECT_EQ(UserSettings::instance()->vizEffect(), effect) << "the click picked an effect";
    rig.queue->togglePlay();
    rig.pieces->toggleFullScreen(screen.get());
    host.report(false);
    flushEvents();
  }
  UserSettings::instance()->setShowVisualizer(false);

  // The mini window's visualizer has its own bar under the area's controls.
  UserSettings::instance()->setMiniWindowVizMode(true);
  for (const QSize size : {QSize(480, 360), QSize(240, 180)}) {
    SCOPED_TRACE(QStringLiteral("mini %1x%2").arg(size.width()).arg(size.height()).toStdString());
    MiniWindowPlayer mini(rig.ctl.get(), rig.queue.get(), rig.pieces->visualAreaMaker());
    mini.resize(size);
    mini.show();
    VizSelectorWidget* viz = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (viz = mini.findChild<VizSelectorWidget*>()) != nullptr; }));
    QTest::mouseClick(viz, Qt::LeftButton, {}, viz->rect().center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return viz->overlayReveal() >= 1.0; }));
    expectNoControlCovers(&mini, 8);
  }
  UserSettings::instance()->setMiniWindowVizMode(false);
  QTest::qWait(300);
}

// The transport lines written while a test runs.
struct TransportLines {
  static QStringList& lines() {
    static QStringList l;
    return l;
  }
  TransportLines() {
    lines().clear();
    previous_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
      if (m.startsWith(QStringLiteral("[transport]"))) lines() << m;
    });
  }
  ~TransportLines() { qInstallMessageHandler(previous_); }
  QtMessageHandler previous_;
};

// The full-screen bar's buttons are the player's: their lines carry what the player row's
// carry, the playing flag, the position and the title.
TEST(PlayerHooks, TheFullScreenBarLogsWhatThePlayersRowLogs) {
  Rig rig;
  rig.engine.dur = 200;
  QTemporaryDir dir;
  QList<TrackRecord> tracks;
  for (const char* name : {"first", "second"}) {
    const QString f = dir.path() + "/" + name + ".mod";
    QFile file(f);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    tracks << localRecord(f, QString(), QString::fromLatin1(name));
  }
  rig.queue->startLocalTrackQueue(tracks, 0);
  flushEvents();
  rig.engine.pos = 12.34;
  rig.ctl->tick();
  UserSettings::instance()->setShowVisualizer(true);
  Host host(&MethodChannelRegistry::instance());
  auto screen = rig.screen();
  VizSelectorWidget* viz = rig.fullScreenControls(screen.get());
  ASSERT_TRUE(viz);
  const QString pos = QString::number(rig.ctl->position(), 'f', 1);
  ASSERT_EQ(pos, QStringLiteral("12.3"));
  TransportLines log;
  for (const char* name : {"fs-play", "fs-next"}) {
    auto* b = viz->findChild<QAbstractButton*>(QString::fromLatin1(name));
    ASSERT_TRUE(b && b->isVisible()) << name;
    QTest::mouseClick(b, Qt::LeftButton);
    flushEvents();
  }
  ASSERT_EQ(log.lines().size(), 2) << log.lines().join("\n").toStdString();
  EXPECT_EQ(log.lines()[0],
            QStringLiteral("[transport] pause ← bouton lecteur | jouait=true pos=") + pos +
                QStringLiteral("s piste=\"first\""));
  EXPECT_EQ(log.lines()[1], QStringLiteral("[transport] suivant ← bouton lecteur | jouait=false "
                                           "pos=") +
                                pos + QStringLiteral("s piste=\"first\""));
  rig.pieces->toggleFullScreen(screen.get());
  host.report(false);
  UserSettings::instance()->setShowVisualizer(false);
  QTest::qWait(300);
}

// In full screen the pointer hides 3 s after it last moved, over the visualizer where it
// stands; a change of the settings (a spectrum mode chosen from the keyboard on the effect's
// own bar) brings it back at once.
TEST(PlayerHooks, TheHiddenPointerComesBackWithAChangedSetting) {
  Rig rig;
  rig.load(QStringLiteral("/m/tune.mod"));
  UserSettings* settings = UserSettings::instance();
  settings->setShowVisualizer(true);
  const QString effect = settings->vizEffect();
  const qint64 palette = settings->spectrumPalette();
  settings->setVizEffect(QStringLiteral("spectrum"));
  settings->setSpectrumPalette(0);
  Host host(&MethodChannelRegistry::instance());
  auto screen = rig.screen();
  VizSelectorWidget* viz = rig.fullScreenControls(screen.get());
  ASSERT_TRUE(viz);
  // The keys on the bar keep the controls shown.
  QAbstractButton* mode1 = nullptr;
  for (auto* b : viz->findChildren<QAbstractButton*>())
    if (b->isVisible() && b->accessibleName() == l10n().settingsSpectrumModeColored()) mode1 = b;
  ASSERT_TRUE(mode1) << "no spectrum modes on the bar";
  mode1->setFocus(Qt::TabFocusReason);
  FullscreenVizMode& mode = PlayerFullScreen::of(screen.get())->mode();
  ASSERT_TRUE(QTest::qWaitFor([&] { return mode.cursorHidden(); },
                              FullscreenVizMode::kCursorHideMs + 1000));
  EXPECT_EQ(viz->cursor().shape(), Qt::BlankCursor) << "the pointer shows over the visualizer";
  QTest::keyClick(mode1, Qt::Key_Space);
  flushEvents();
  ASSERT_EQ(settings->spectrumPalette(), 1) << "Space chose no mode";
  EXPECT_FALSE(mode.cursorHidden()) << "the pointer stayed hidden after the settings changed";
  EXPECT_NE(viz->cursor().shape(), Qt::BlankCursor);
  settings->setSpectrumPalette(palette);
  settings->setVizEffect(effect);
  rig.pieces->toggleFullScreen(screen.get());
  host.report(false);
  settings->setShowVisualizer(false);
  QTest::qWait(300);
}

// A visualizer that lived through the end of a track, and one made after it, still go full
// screen from their button, clicked where the window's hit-testing finds it.
TEST(PlayerHooks, TheFullScreenButtonWorksAfterTheTrackEnded) {
  Rig rig;
  rig.engine.dur = 5;
  rig.load(QStringLiteral("/m/tune.mod"));
  UserSettings::instance()->setShowVisualizer(true);
  Host host(&MethodChannelRegistry::instance());
  auto screen = rig.screen();
  screen->resize(1400, 900);
  const auto endTrack = [&] {
    rig.engine.pos = rig.engine.dur;
    rig.engine.playing = false;
    for (int i = 0; i < 4; ++i) rig.ctl->tick();
    flushEvents();
  };
  const auto revealFullScreenButton = [&]() -> QAbstractButton* {
    auto* viz = screen->findChild<VizSelectorWidget*>();
    if (!viz) return nullptr;
    QTest::mouseClick(viz, Qt::LeftButton, {}, viz->rect().center());
    if (!QTest::qWaitFor([&] { return viz->overlayReveal() >= 1.0; })) return nullptr;
    QAbstractButton* button = nullptr;
    for (auto* b : viz->findChildren<QAbstractButton*>())
      if (b->isVisible() && (b->accessibleName() == l10n().vizFullscreen() ||
                             b->accessibleName() == l10n().vizExitFullscreen()))
        button = b;
    return button;
  };
  const auto clickFullScreen = [&] {
    QAbstractButton* button = revealFullScreenButton();
    if (!button) return false;
    const QPoint at = button->mapTo(screen->window(), button->rect().center());
    QTest::mouseClick(screen->window()->windowHandle(), Qt::LeftButton, {}, at);
    flushEvents();
    QTest::qWait(20);
    return true;
  };
  endTrack();
  ASSERT_TRUE(clickFullScreen());
  EXPECT_TRUE(screen->fullScreen()) << "the button of a visualizer that saw the end did nothing";
  ASSERT_TRUE(clickFullScreen());
  EXPECT_FALSE(screen->fullScreen());
  host.report(false);

  // Off and on again after the end, then another track and its end.
  screen->toggleVisualizer();
  screen->toggleVisualizer();
  flushEvents();
  ASSERT_TRUE(clickFullScreen());
  EXPECT_TRUE(screen->fullScreen()) << "a visualizer made after the end did nothing";
  ASSERT_TRUE(clickFullScreen());
  host.report(false);
  rig.load(QStringLiteral("/m/other.mod"));
  endTrack();
  ASSERT_TRUE(clickFullScreen());
  EXPECT_TRUE(screen->fullScreen());
  ASSERT_TRUE(clickFullScreen());
  host.report(false);

  // The next track loads between the press and the release: the button pressed is still
  // the one released, so the click counts.
  QAbstractButton* pressed = revealFullScreenButton();
  ASSERT_TRUE(pressed);
  const QPoint at = pressed->mapTo(screen->window(), pressed->rect().center());
  QTest::mousePress(screen->window()->windowHandle(), Qt::LeftButton, {}, at);
  rig.load(QStringLiteral("/m/third.mod"));
  QTest::mouseRelease(screen->window()->windowHandle(), Qt::LeftButton, {}, at);
  flushEvents();
  QTest::qWait(20);
  EXPECT_TRUE(screen->fullScreen()) << "a press the next track's load interrupted was lost";
  ASSERT_TRUE(clickFullScreen());
  host.report(false);
  UserSettings::instance()->setShowVisualizer(false);
  QTest::qWait(300);
}

// The options sheet's ways out go through the router, each after the player has left; a route
// the router refuses is not offered.
TEST(PlayerHooks, TheOptionsSheetLeadsThroughTheRouter) {
  Rig rig;
  TrackLoad l;
  l.track.filePath = QStringLiteral("/m/tune.mod");
  l.track.album = QStringLiteral("Chip Voyage");
  l.track.albumId = QStringLiteral("alb-1");
  rig.ctl->loadFile(l);
  flushEvents();
  int closes = 0;
  PlayerScreen::Overlay overlay;
  overlay.close = [&closes] { ++closes; };
  PlayerScreen screen(rig.context(), rig.pieces, overlay);

  const PlayerOptionsActions a = rig.pieces->optionsActions(&screen);
  ASSERT_TRUE(a.onViewAlbum && a.onViewArtist && a.onOpenSettings && a.onOpenEngineSettings &&
              a.onShowNotes && a.onAddToPlaylist && a.onRedownload && a.onFileDeleted);
  EXPECT_FALSE(a.onViewSubsongs) << "a file of one song";
  a.onViewAlbum(playingAlbumPage(*rig.ctl));
  a.onViewArtist(QStringLiteral("Nova Drift"));
  a.onOpenEngineSettings(QStringLiteral("libopenmpt"));
  a.onOpenSettings();
  flushEvents();
  EXPECT_EQ(rig.router.of(Route::Album),
            (QList<QStringList>{{"Chip Voyage", "alb-1", "", "", ""}}));
  EXPECT_EQ(rig.router.of(Route::Artist), (QList<QStringList>{{"Nova Drift", ""}}));
  EXPECT_EQ(rig.router.of(Route::EngineSettings), (QList<QStringList>{{"libopenmpt"}}));
  EXPECT_EQ(rig.router.of(Route::Settings).size(), 1);
  EXPECT_EQ(closes, 4) << "the player leaves before each move";

  rig.router.refused = {Route::Album,    Route::Artist,    Route::Settings,
                        Route::EngineSettings, Route::SongNotes, Route::AddToPlaylist};
  const PlayerOptionsActions none = rig.pieces->optionsActions(&screen);
  EXPECT_FALSE(none.onViewAlbum || none.onViewArtist || none.onOpenSettings ||
               none.onOpenEngineSettings || none.onShowNotes || none.onAddToPlaylist);
}

// The star of a file outside the library asks the library first (it may import the file);
// a refusal leaves the favourite alone.
TEST(PlayerHooks, TheStarOfAFileOutsideTheLibraryImportsItFirst) {
  Rig rig;
  rig.load(QStringLiteral("/m/outside.mod"));
  QStringList asked;
  PlayerScreenPieces pieces(
      rig.context(),
      [&asked](QWidget*, QString ref) -> QCoro::Task<std::optional<QString>> {
        asked << ref;
        co_return std::nullopt;  // the user said no to the import
      },
      nullptr);
  auto screen = rig.screen(&pieces);
  auto* star = screen->findChild<QWidget*>(QStringLiteral("ps-favorite"));
  ASSERT_TRUE(star && star->isVisible() && star->isEnabled());
  QTest::mouseClick(star, Qt::LeftButton);
  flushEvents();
  ASSERT_EQ(asked.size(), 1) << "the star stored a favourite without asking";
  EXPECT_EQ(asked.first(), rig.ctl->libraryRefId().value_or(QString()));
  EXPECT_FALSE(rig.ctl->isFavourite());
}

// The video's full-screen button fills the window although no visualizer was shown first.
TEST(PlayerHooks, TheVideoGoesFullScreenWithoutTheVisualizer) {
  CatalogueServer server;
  ASSERT_TRUE(server.listen());
  TestAccess<QuavenDb>::setBaseUrl(server.baseUrl());
  UserSettings::instance()->setShowVisualizer(false);
  Rig rig;
  auto screen = rig.screenWithVideo();
  ASSERT_TRUE(screen->videoShown());
  auto* full = screen->findChild<QAbstractButton*>(QStringLiteral("video-fullscreen"));
  ASSERT_TRUE(full);
  full->click();
  flushEvents();
  EXPECT_TRUE(screen->videoFullScreen());
  EXPECT_TRUE(screen->fullScreen()) << "the video's full screen did nothing";
  QTest::qWait(300);
}

// What the desktop was asked to open, by scheme.
class UrlCatcher : public QObject {
  Q_OBJECT
public:
  UrlCatcher() {
    for (const char* scheme : {"http", "https", "mailto", "file"})
      QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
  }
  ~UrlCatcher() override {
    for (const char* scheme : {"http", "https", "mailto", "file"})
      QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
  }
  Q_INVOKABLE void open(const QUrl& url) { opened << url.toString(); }
  QStringList opened;
};

// A video leaves for the desktop only as a web page: a mail address (whose headers can ask the
// mail program to attach a local file) gets no open button, on the cover or in the overlay.
TEST(PlayerHooks, AVideoOpensOutsideOnlyAsAWebPage) {
  CatalogueServer server;
  ASSERT_TRUE(server.listen());
  TestAccess<QuavenDb>::setBaseUrl(server.baseUrl());
  const QString mail = QStringLiteral("mailto:crew@example.org?attach=/home/user/.ssh/id_rsa");
  const QString web = QStringLiteral("https://video.example/watch?v=sb101");
  server.setRpc("get_song_context", [base = server.rpcHandler("get_song_context"), mail,
                                     web](const ServerRequest& r) {
    ServerResponse answer = base(r);
    QJsonArray rows = QJsonDocument::fromJson(answer.body).array();
    QJsonObject context = rows.at(0).toObject();
    context["videos"] = QJsonArray{QJsonObject{{"url", mail}, {"provider", "example"}},
                                   QJsonObject{{"url", web}, {"provider", "example"}}};
    rows[0] = context;
    answer.body = QJsonDocument(rows).toJson();
    return answer;
  });
  UrlCatcher desktop;
  Rig rig;
  auto screen = rig.screenWithVideo(2);
  ASSERT_TRUE(screen->videoShown());
  // Without a web view here, each video shows its cover with the "Open link" button.
  const auto openButtons = [&] {
    return QList<QAbstractButton*>{
        screen->findChild<QAbstractButton*>(QStringLiteral("video-cover-open")),
        screen->findChild<QAbstractButton*>(QStringLiteral("video-open"))};
  };
  for (QAbstractButton* b : openButtons()) {
    ASSERT_TRUE(b);
    EXPECT_FALSE(b->isVisible()) << b->objectName().toStdString();
    b->click();  // not even a click that reaches it
  }
  flushEvents();
  EXPECT_TRUE(desktop.opened.isEmpty()) << desktop.opened.join(' ').toStdString();

  auto* next = screen->findChild<QAbstractButton*>(QStringLiteral("video-next"));
  ASSERT_TRUE(next && next->isVisible());
  QTest::mouseClick(next, Qt::LeftButton);
  flushEvents();
  for (QAbstractButton* b : openButtons()) {
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->isVisible()) << b->objectName().toStdString();
    QTest::mouseClick(b, Qt::LeftButton);
  }
  flushEvents();
  EXPECT_EQ(desktop.opened, (QStringList{web, web}));
}

// The tag chips of the track information read on its sheet, plain or in the artwork's tint,
// whichever theme the application is in.
TEST(PlayerHooks, TheTagChipsOfTheTrackInformationReadInBothThemes) {
  CatalogueServer server;
  ASSERT_TRUE(server.listen());
  TestAccess<QuavenDb>::setBaseUrl(server.baseUrl());
  struct Restore {
    ColorScheme scheme = Theme::current();
    ~Restore() {
      PlayerTint::clear();
      Theme::apply(qApp, scheme);
    }
  } restore;
  Rig rig;
  TrackLoad l;
  l.track.filePath = QStringLiteral("/m/signal_bloom.mod");
  l.track.onlineId = QStringLiteral("5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5e01");  // tagged
  rig.ctl->loadFile(l);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.ctl->enrichment().tags().isEmpty(); }, 5000))
      << "the song's context never came";
  for (Brightness b : {Brightness::Light, Brightness::Dark})
    for (const std::optional<QColor> seed :
         {std::optional<QColor>(), std::optional(QColor(200, 60, 40)),
          std::optional(QColor(60, 90, 200))}) {
      SCOPED_TRACE(std::string(b == Brightness::Light ? "light" : "dark") +
                   (seed ? " tinted" : ""));
      Theme::apply(qApp, ColorScheme::fromSeed(Theme::seed(), b));
      auto screen = rig.screen();
      PlayerTint::publish(seed, std::nullopt);
      flushEvents();
      auto* info = screen->findChild<QWidget*>(QStringLiteral("ps-act-info"));
      ASSERT_TRUE(info && info->isVisible() && info->isEnabled());
      QTest::mouseClick(info, Qt::LeftButton);
      TrackInfoSheet* sheet = nullptr;
      ASSERT_TRUE(QTest::qWaitFor([&] { return (sheet = screen->findChild<TrackInfoSheet*>()); }));
      QTest::qWait(400);  // the sheet rises
      const QList<Chip*> chips = sheet->findChildren<Chip*>();
      ASSERT_EQ(chips.size(), 2);
      for (Chip* chip : chips)
        EXPECT_GE(shownContrast(chip), 4.5) << chip->text().toStdString();
      ModalSheet::of(sheet)->finish();
      QTest::qWait(300);
    }
}

// The song's context comes from the catalogue after the track plays: a track information sheet
// opened before it shows the tag chips once it comes, not only after the next track.
TEST(PlayerHooks, TheTrackInformationShowsTagsThatCameAfterItOpened) {
  CatalogueServer server;
  ASSERT_TRUE(server.listen());
  server.setLatencyMs(600);
  TestAccess<QuavenDb>::setBaseUrl(server.baseUrl());
  Rig rig;
  TrackLoad l;
  l.track.filePath = QStringLiteral("/m/signal_bloom.sid");  // a SID file: information at once
  l.track.onlineId = QStringLiteral("5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5e01");  // tagged
  rig.ctl->loadFile(l);
  auto screen = rig.screen();
  flushEvents();
  ASSERT_TRUE(rig.ctl->enrichment().tags().isEmpty()) << "the context came too soon";
  auto* info = screen->findChild<QWidget*>(QStringLiteral("ps-act-info"));
  ASSERT_TRUE(info && info->isVisible() && info->isEnabled());
  QTest::mouseClick(info, Qt::LeftButton);
  TrackInfoSheet* sheet = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (sheet = screen->findChild<TrackInfoSheet*>()); }));
  EXPECT_TRUE(sheet->findChildren<Chip*>().isEmpty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.ctl->enrichment().tags().isEmpty(); }, 5000))
      << "the song's context never came";
  flushEvents();
  QStringList tags, shown;
  for (const QStringList& inCategory : rig.ctl->enrichment().tags()) tags << inCategory;
  for (Chip* chip : sheet->findChildren<Chip*>())
    if (chip->isVisibleTo(sheet)) shown << chip->text();
  EXPECT_EQ(shown, tags);
  ModalSheet::of(sheet)->finish();
  QTest::qWait(300);
}

// The library button removes the track at one click, so the message it shows offers to take
// the removal back; taken back, the track is in the library again as it was, a favourite
// since the same time, and the button, the star, the track's row and the account say so.
TEST(PlayerHooks, ARemovalByTheLibraryButtonCanBeUndone) {
  QTemporaryDir dir;
  LocalDb db(dir.filePath("quaven_local.db"));
  ASSERT_TRUE(runTask(db.initialize()));
  TestAccess<QuavenDb>::setLibrary(&db);
  runTask(UserSettings::instance()->setAuthToken(QStringLiteral("t0k")));
  struct Clear {
    ~Clear() {
      TestAccess<QuavenDb>::setLibrary(nullptr);
      runTask(UserSettings::instance()->clearAuthToken());
    }
  } clear;
  Rig rig;
  rig.svc.libraryItemFavourite = [&db](QString ref) -> QCoro::Task<std::optional<bool>> {
    co_return co_await db.libraryItemFavourite(ref);
  };
  followLibraryChanges(rig.ctl.get(), &db);
  TrackLoad l;
  l.track.filePath = QStringLiteral("/m/signal_bloom.mod");
  l.track.title = QStringLiteral("Signal Bloom");
  l.track.onlineId = QStringLiteral("5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5e01");
  rig.ctl->loadFile(l);
  const QString ref = rig.ctl->libraryRefId().value_or(QString());
  ASSERT_FALSE(ref.isEmpty());
  // In the library and a favourite for a while: the item and the track's row say so.
  constexpr qint64 kStarredAt = 1700000000;
  const QString trackId = runTask(db.runBatchWrites([&](sqlite3* c) {
    localdb::UpsertTrack t;
    t.filePath = l.track.filePath;
    t.onlineId = l.track.onlineId;
    t.title = l.track.title;
    t.source = QStringLiteral("online");
    const QString id = localdb::upsertTrack(c, t);
    localdb::addToLibrary(
        c, {.type = "track", .refId = ref, .name = "Signal Bloom", .isFavorite = true});
    localdb::exec(c, "UPDATE library_items SET favorited_at = ? WHERE ref_id = ?",
                  {kStarredAt, ref});
    localdb::exec(c, "UPDATE tracks SET is_favorite = 1, in_library = 1 WHERE id = ?", {id});
    return id;
  }));
  const auto stored = [&] {
    const localdb::Rows item = runTask(db.rawQuery(
        QStringLiteral("SELECT is_favorite, favorited_at FROM library_items WHERE ref_id = '%1'")
            .arg(ref)));
    const localdb::Rows track = runTask(db.rawQuery(
        QStringLiteral("SELECT is_favorite, in_library FROM tracks WHERE id = '%1'").arg(trackId)));
    if (item.isEmpty() || track.isEmpty()) return QString();
    return QStringLiteral("item %1 since %2, track %3 %4")
        .arg(item[0].value("is_favorite").toInt())
        .arg(item[0].value("favorited_at").toLongLong())
        .arg(track[0].value("is_favorite").toInt())
        .arg(track[0].value("in_library").toInt());
  };
  const QString asItWas = QStringLiteral("item 1 since %1, track 1 1").arg(kStarredAt);
  ASSERT_EQ(stored(), asItWas);
  auto screen = rig.screen();
  auto* button = screen->findChild<LibraryToggleButton*>();
  auto* star = screen->findChild<PlayerIconButton*>(QStringLiteral("ps-favorite"));
  ASSERT_TRUE(button && button->isVisible() && star);
  ASSERT_TRUE(QTest::qWaitFor([&] { return button->inLibrary(); }));
  ASSERT_TRUE(QTest::qWaitFor([&] { return star->codePoint() == 0xE5F9u; })) << "no star at first";

  QTest::mouseClick(button, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !button->inLibrary(); }));
  EXPECT_FALSE(runTask(db.isInLibrary(QStringLiteral("track"), ref)));
  QWidget* bar = AppSnack::currentBar();
  ASSERT_TRUE(bar);
  auto* undo = bar->findChild<QAbstractButton*>(QStringLiteral("snackAction"));
  ASSERT_TRUE(undo && undo->isVisible());
  EXPECT_EQ(undo->text(), l10n().commonUndo());
  QTest::mouseClick(undo, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return button->inLibrary(); }));
  EXPECT_EQ(stored(), asItWas) << "the undo did not bring back what the removal took";
  EXPECT_TRUE(QTest::qWaitFor([&] { return star->codePoint() == 0xE5F9u; })) << "the star is gone";
  EXPECT_FALSE(AppSnack::currentVisible()) << "the message stays after its action";
  // The account is told the track is back, and a favourite.
  const localdb::Rows queued = runTask(
      db.rawQuery(QStringLiteral("SELECT kind, value, favourite FROM sync_outbox ORDER BY kind")));
  ASSERT_EQ(queued.size(), 2);
  EXPECT_EQ(queued[0].value("kind").toString(), QStringLiteral("favourite"));
  EXPECT_EQ(queued[0].value("favourite").toInt(), 1);
  EXPECT_EQ(queued[1].value("kind").toString(), QStringLiteral("library"));
  EXPECT_EQ(queued[1].value("value").toInt(), 1);

  // A click on the message elsewhere only hides it: the track stays out.
  QTest::mouseClick(button, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !button->inLibrary(); }));
  ASSERT_TRUE(AppSnack::currentBar());
  QTest::mouseClick(AppSnack::currentBar(), Qt::LeftButton, {}, QPoint(4, 4));
  QTest::qWait(300);
  EXPECT_FALSE(runTask(db.isInLibrary(QStringLiteral("track"), ref)));
  AppSnack::dismiss();
  QTest::qWait(300);
}

// The delete question by the keys alone: Escape keeps the sheet open with the keys on its
// delete row; Delete closes the sheet, the file goes and the keys are back on the player.
// Either way the player's window is active again, with no window manager to hand it back
// when the question's window goes.
// A library of its own for the catalogue's deletes, and a file to delete.
struct DeleteRig {
  QTemporaryDir dir;
  LocalDb db{dir.filePath("quaven_local.db")};
  bool ready = false;
  explicit DeleteRig(const QString& file) {
    QFile f(file);
    ready = runTask(db.initialize()) && QDir().mkpath(QFileInfo(file).absolutePath()) &&
            f.open(QIODevice::WriteOnly) && f.write("M.K.") == 4;
    TestAccess<QuavenDb>::setLibrary(&db);
  }
  ~DeleteRig() { TestAccess<QuavenDb>::setLibrary(nullptr); }
};

TEST(PlayerHooks, TheDeleteQuestionGivesTheKeysBack) {
  const QString file = QuavenDb::onlineLibraryDir() + QStringLiteral("/demo/Chip Voyage/tune.mod");
  DeleteRig files(file);
  ASSERT_TRUE(files.ready);
  Rig rig;
  rig.load(file);
  auto screen = rig.screen();
  screen->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(screen.get()));
  auto* options = screen->findChild<QWidget*>(QStringLiteral("ps-options"));
  ASSERT_TRUE(options && options->isVisible());
  const auto question = [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) return d;
    return static_cast<QDialog*>(nullptr);
  };
  struct Step {
    const char* what;
    QList<Qt::Key> keys;  // in the question
    bool kept;
  };
  // The sheet makes its rows anew as its lookups answer: rows are known by their names.
  const auto focused = [] {
    QWidget* w = QApplication::focusWidget();
    return w ? w->objectName() : QStringLiteral("nothing");
  };
  const QString del = QStringLiteral("options-delete");
  for (const Step& step : {Step{"cancelled", {Qt::Key_Escape}, true},
                           Step{"confirmed", {Qt::Key_Tab, Qt::Key_Space}, false}}) {
    SCOPED_TRACE(step.what);
    options->setFocus(Qt::TabFocusReason);
    QTest::keyClick(options, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] {
      auto* row = screen->findChild<ListRow*>(del);
      return row && row->isVisible();
    }));
    for (int i = 0; i < 12 && QApplication::focusWidget() && focused() != del; ++i)
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    ASSERT_EQ(focused(), del) << "the delete row is out of the keys' reach";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return question() != nullptr; }));
    // The window system gives the question the keys, as it does to a new window.
    QApplication::setActiveWindow(question());
    for (Qt::Key key : step.keys) {
      ASSERT_TRUE(question()->isAncestorOf(QApplication::focusWidget()));
      QTest::keyClick(QApplication::focusWidget(), key);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !question(); }));
    QTest::qWait(400);  // past the sheet's closing
    EXPECT_EQ(QApplication::activeWindow(), screen.get()) << "no window has the keys";
    if (step.kept) {
      EXPECT_EQ(focused(), del);
    } else {
      // The player let go of the file: the keys are on one of its controls, the sheet gone.
      QWidget* f = QApplication::focusWidget();
      EXPECT_TRUE(f && screen->isAncestorOf(f) && !ModalSheet::of(f)) << focused().toStdString();
    }
    EXPECT_EQ(QFile::exists(file), step.kept);
    if (auto* row = screen->findChild<ListRow*>(del)) ModalSheet::of(row)->finish();
    QTest::qWait(400);
  }
}

// A delete that cannot be done (here refused: a folder named "online" outside the app's own)
// says so, and the file stays.
TEST(PlayerHooks, ADeleteDownloadThatFailsSaysSo) {
  QTemporaryDir elsewhere;
  const QString file = elsewhere.filePath(QStringLiteral("online/tune.mod"));
  DeleteRig files(file);
  ASSERT_TRUE(files.ready);
  Rig rig;
  rig.load(file);
  auto screen = rig.screen();
  auto* options = screen->findChild<QWidget*>(QStringLiteral("ps-options"));
  ASSERT_TRUE(options && options->isVisible());
  QTest::mouseClick(options, Qt::LeftButton);
  ListRow* row = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    row = screen->findChild<ListRow*>(QStringLiteral("options-delete"));
    return row && row->isVisible();
  }));
  QTest::mouseClick(row, Qt::LeftButton);
  QDialog* question = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) question = d;
    return question != nullptr;
  }));
  QAbstractButton* confirm = nullptr;
  for (auto* b : question->findChildren<QAbstractButton*>())
    if (b->text() == l10n().commonDelete()) confirm = b;
  ASSERT_TRUE(confirm);
  QTest::mouseClick(confirm, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([] { return AppSnack::currentVisible(); }));
  QStringList shown;
  for (auto* text : AppSnack::currentBar()->findChildren<SweepText*>()) shown << text->text();
  EXPECT_TRUE(shown.contains(l10n().localManageFailed())) << shown.join(u'|').toStdString();
  EXPECT_TRUE(QFile::exists(file));
  AppSnack::dismiss();
  QTest::qWait(300);
}

}  // namespace

QUAVEN_TEST_MAIN(int argc, char** argv) {
  QApplication app(argc, argv);
  UserSettings::initInMemory();
  RunServices services;
  ::testing::InitGoogleTest(&argc, argv);
  const int failed = RUN_ALL_TESTS();
  // Artwork decodes still running post their answers: let them land before the application
  // object goes (a continuation posting during its destruction deadlocks).
  QTest::qWait(500);
  return failed;
}

#include "player_hooks_test.moc"
