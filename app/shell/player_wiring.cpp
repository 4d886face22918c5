#include "shell/player_wiring.h"

#include <QJsonObject>
#include <QPointer>

#include "engine/quaven_audio.h"
#include "l10n/app_localizations.h"
#include "playback/play_intents.h"
#include "playback/player_controller.h"
#include "playback/queue_controller.h"
#include "playback/track_enrichment.h"
#include "player/mini_player.h"
#include "player/mini_window.h"
#include "player/mini_window_widgets.h"
#include "player/fullscreen_viz_mode.h"
#include "player/player_sheet_hooks.h"
#include "player/track_info_flash.h"
#include "player/track_info_text.h"
#include "player/transport_controls.h"
#include "player/video_panel.h"
#include "library/download_banner.h"
#include "library/library_ref_add.h"
#include "library/playlists/add_to_playlist_sheet.h"
#include "player/player_library_actions.h"
#include "player/player_options_sheet.h"
#include "player/player_screen.h"
#include "player/queue_panel.h"
#include "player/track_info_sheet.h"
#include "player/visual_area_seam.h"
#include "player/voices_sheet.h"
#include "screens/catalogue_routes.h"
#include "ui/app_context.h"
#include "ui/router.h"
#include "screens/podium_widgets.h"
#include "ui/app_snack.h"
#include "ui/navigator.h"
#include "visualizers/viz_selector_widget.h"

Mt32FallbackWarning::Mt32FallbackWarning(PlayerController* controller,
                                         std::function<bool()> fellBack,
                                         std::function<void(const QString&)> show, QObject* parent)
    : QObject(parent),
      controller_(controller),
      fellBack_(std::move(fellBack)),
      show_(std::move(show)) {
  connect(controller_, &PlayerController::loadFinished, this, &Mt32FallbackWarning::onLoadResult);
}

void Mt32FallbackWarning::onLoadResult(bool ok) {
  if (!ok || !controller_->hasFile()) return;
  const QString path = controller_->filePath();
  if (path == warnedPath_ || !fellBack_ || !fellBack_()) return;
  warnedPath_ = path;
  if (show_) show_(l10n().playbackMt32NoRoms());
}

namespace {

// The rows the side panel shows: the queue, or the current track alone.
void feedSidePanel(QueuePanel* panel, PlayerController* controller, QueueController* queue) {
  QList<QueueEntry> entries = queue->entries();
  int index = queue->index();
  if (entries.isEmpty() && controller->hasFile()) {
    QueueEntry e;
    e.title = controller->displayTitle();
    e.artist = controller->artist();
    e.artworkUrl = controller->artworkUrl();
    e.album = controller->album();
    e.filePath = controller->filePath();
    e.platformName = controller->platformName();
    entries << e;
    index = 0;
  }
  panel->setEntries(entries, std::max(0, index));
  panel->setModes(queue->shuffle(), int(controller->loopMode()));
}

// A visualizer area that follows the controller's track. In full screen it shows a
// transport bar and the track flash, made here and owned by the area.
VizSelectorWidget* makeVisualizer(PlayerController* controller, QueueController* queue,
                                  Router* router, VizSelectorParams params, QWidget* parent) {
  if (router->can(Route::Presets)) params.onManagePresets = [router] { router->openPresets(); };
  TrackInfoFlash* flash = nullptr;
  QWidget* bar = nullptr;
  if (controller) {
    params.artworkUrl = controller->artworkUrl();
    params.localFilePath = controller->filePath();
    params.albumDir = controller->artworkTargetDir();
    params.album = controller->album();
    params.trackInfoFlash = flash = new TrackInfoFlash(controller);
    if (queue && params.onToggleFullscreen)
      params.fullscreenBar = bar =
          new FullscreenTransportBar(controller, queue, QStringLiteral("bouton lecteur"));
  }
  auto* viz = new VizSelectorWidget(QuavenAudio::instance(), std::move(params), parent);
  for (QWidget* w : {static_cast<QWidget*>(flash), bar})
    if (w && !w->parent()) {
      w->setParent(viz);
      w->hide();
    }
  if (flash)
    QObject::connect(viz, &VizSelectorWidget::overlayRevealChanged, flash,
                     &TrackInfoFlash::setReveal);
  if (controller) {
    QPointer<PlayerController> c(controller);
    QObject::connect(controller, &PlayerController::loadFinished, viz, [viz, c](bool ok) {
      if (!ok || !c) return;
      viz->setTrack(c->artworkUrl(), c->filePath(), c->artworkTargetDir(), c->album());
      viz->refresh();
    });
  }
  return viz;
}

}  // namespace

PlayerFullScreen* PlayerFullScreen::of(PlayerScreen* screen, MethodChannelRegistry* registry) {
  if (!screen) return nullptr;
  if (auto* found = screen->findChild<PlayerFullScreen*>(QString(), Qt::FindDirectChildrenOnly))
    return found;
  return new PlayerFullScreen(screen, registry);
}

PlayerFullScreen::PlayerFullScreen(PlayerScreen* screen, MethodChannelRegistry* registry)
    : QObject(screen), screen_(screen), mode_(new FullscreenVizMode(registry, this)) {
  new FullscreenCursorWrap(screen, mode_);
  connect(mode_, &FullscreenVizMode::changed, this, &PlayerFullScreen::follow);
  connect(screen, &PlayerScreen::visualChanged, this, &PlayerFullScreen::observe);
  // The screen's own close of the visualizer (or of the video) leaves full screen too.
  connect(screen, &PlayerScreen::fullScreenChanged, this, [this](bool on) {
    if (!on) mode_->leaveVizFullscreen();
  });
  observe();
}

void PlayerFullScreen::setVisualizer(VizSelectorWidget* viz) {
  viz_ = viz;
  if (viz_) viz_->setFullscreen(mode_->vizFullScreen());
}

void PlayerFullScreen::observe() {
  if (!screen_) return;
  mode_->setVisualizerShown(screen_->visualizerShown());
  mode_->setVideo(screen_->videoShown(), screen_->videoFullScreen());
}

void PlayerFullScreen::follow() {
  if (!screen_) return;
  if (viz_) viz_->setFullscreen(mode_->vizFullScreen());
  screen_->setFullScreen(mode_->active());
}

namespace {

// The video panel of the player screen: the track's videos, closed and made full screen
// through the screen.
QWidget* makeVideoPanel(PlayerScreen* screen) {
  PlayerController* c = screen->controller();
  if (!c || c->enrichment().videos().isEmpty()) return nullptr;
  // The screen's full-screen state follows the video too, whether or not a visualizer made it.
  PlayerFullScreen::of(screen);
  QPointer<PlayerScreen> s(screen);
  VideoPlayerPanel::Options o;
  o.videos = c->enrichment().videos();
  o.onClose = [s] {
    if (s) s->setVideoShown(false);
  };
  o.onToggleFullScreen = [s](int) {
    if (s) s->setVideoFullScreen(!s->videoFullScreen());
  };
  if (!c->onlineId().isEmpty()) o.songId = c->onlineId();
  o.fullScreen = screen->videoFullScreen();
  o.compact = !o.fullScreen;
  auto* panel = new VideoPlayerPanel(std::move(o));
  // Inline the panel is compact; in its own full screen it is full size and offers the exit.
  QObject::connect(screen, &PlayerScreen::visualChanged, panel, [s, panel] {
    if (s) panel->setForm(s->videoFullScreen(), !s->videoFullScreen());
  });
  return panel;
}

// What the player's sheets reach beyond the player, for the screen now mounted (the song
// notes sheet is wired with the Home tab, the engine pages with the settings).
void wireSheetHooks(QPointer<AppShell> shell, PlayerScreen* screen, Router* router) {
  QPointer<PlayerScreen> s(screen);
  PlayerSheetHooks::dismissPlayer = [s] {
    if (s) s->dismiss();
  };
  PlayerSheetHooks::openArtist = [router](const QString& name) {
    router->openArtist(nullptr, name, QString());
  };
  PlayerSheetHooks::openSettings = [shell] {
    if (shell) shell->onTabSelected(ShellTab::Settings);
  };
  PlayerSheetHooks::addToPlaylist = [](QWidget* context,
                                       std::function<QCoro::Task<QStringList>()> resolve) {
    showAddToPlaylistSheet(context, std::move(resolve));
  };
  PlayerSheetHooks::ensureLibraryRef = [](QWidget* context, QString refId) {
    return ensureLibraryRefForAdd(QPointer<QWidget>(context), std::move(refId));
  };
}

// The sheets and modes of the player screen and the mini window.
void wirePlayerHooks(const AppContext& ctx) {
  QPointer<PlayerController> c(ctx.player);
  QPointer<QueueController> q(ctx.queue);
  Router* router = ctx.router;
  const AppContext* app = &ctx;
  PlayerScreenHooks::visualizer = [c, q, router](PlayerScreen* screen) -> QWidget* {
    QPointer<PlayerScreen> s(screen);
    PlayerFullScreen* full = PlayerFullScreen::of(screen);
    VizSelectorParams params;
    params.onClose = [s] {
      if (s) s->closeVisualizer();
    };
    params.onToggleFullscreen = [s] {
      if (s && PlayerScreenHooks::enterFullScreen) PlayerScreenHooks::enterFullScreen(s);
    };
    auto* viz = makeVisualizer(c, q, router, std::move(params), nullptr);
    full->setVisualizer(viz);
    return viz;
  };
  PlayerScreenHooks::enterFullScreen = [](PlayerScreen* screen) {
    if (PlayerFullScreen* full = PlayerFullScreen::of(screen)) full->mode().toggleVizFullscreen();
  };
  PlayerScreenHooks::visualizerHeldElsewhere = [] { return MiniWindow::instance().vizHeld(); };
  PlayerScreenHooks::openTrackInfo = [app](PlayerScreen* screen) {
    TrackInfoSheet::show(screen, screen->controller(), QuavenAudio::instance(), app);
  };
  PlayerScreenHooks::trackInfoAvailable = [](PlayerScreen* screen) {
    PlayerController* pc = screen->controller();
    return pc && trackinfo::available(QuavenAudio::instance().trackMessage(), pc->filePath(),
                                      pc->backendName(), !pc->enrichment().tags().isEmpty());
  };
  PlayerScreenHooks::catalogueArtists = [](QStringList names) {
    return playeroptions::knownCatalogueArtists(std::move(names));
  };
  PlayerScreenHooks::toggleFavourite = [](PlayerScreen* screen) {
    togglePlayerFavourite(screen, screen->controller());
  };
  PlayerScreenHooks::openTrackOptions = [app](PlayerScreen* screen) {
    PlayerOptionsSheet::show(screen, screen->controller(), app);
  };
  PlayerScreenHooks::openVoices = [](PlayerScreen* screen) {
    VoicesSheet::show(screen, QuavenAudio::instance());
  };
  PlayerScreenHooks::miniWindowButton = [](QWidget* parent) -> QWidget* {
    return new MiniWindowButton(22, parent);
  };
  PlayerScreenHooks::libraryToggle = [c](QWidget* parent, const QString&) -> QWidget* {
    return c ? new LibraryToggleButton(c, parent) : nullptr;
  };
  PlayerScreenHooks::hasVideo = [](PlayerScreen* screen) {
    return screen->controller() && !screen->controller()->enrichment().videos().isEmpty();
  };
  PlayerScreenHooks::videoPanel = makeVideoPanel;
  PlayerScreenHooks::downloadBanner = [](QWidget* parent) -> QWidget* {
    return new DownloadBanner(parent);
  };
  PlayerScreenHooks::podiumLabel = [](const CompoPodium& podium) { return ::podiumLabel(podium); };
  PlayerScreenHooks::openPodium = [router](PlayerScreen* screen, const CompoPodium& podium) {
    router->openPodium(screen->window(), podium);
  };
  VisualAreaSeam::make = [c, q, router](const VisualAreaRequest& request,
                                        QWidget* parent) -> QWidget* {
    VizSelectorParams params;
    params.fullscreen = request.fullscreen;
    params.cornerRadius = request.cornerRadius;
    params.onClose = request.onExit;
    params.bottomReserve = request.bottomReserve;
    return makeVisualizer(c, q, router, std::move(params), parent);
  };
}

}  // namespace

void wirePlayerScreens(AppShell::Services& services, const AppContext& ctx) {
  PlayerController* controller = ctx.player;
  QueueController* queue = ctx.queue;
  if (!controller || !queue) return;
  Router* router = ctx.router;
  PlayIntents* play = ctx.play;
  QPointer<PlayerController> c(controller);
  QPointer<QueueController> q(queue);
  wirePlayerHooks(ctx);

  services.playerScreen = [c, q, router, play, &ctx](AppShell* shell) -> QWidget* {
    if (!c || !q) return nullptr;
    QPointer<AppShell> s(shell);
    PlayerScreen::Nav nav;
    nav.openAlbum = [&ctx](const QString& album, const QString& albumId, const QString& art,
                           const QString& collection, const QString& platform) {
      CatalogueActions::of(ctx).openAlbum(nullptr,
                                          {album, albumId, platform, collection, art});
    };
    nav.openArtist = [router](const QString& name, const QString& artistId) {
      router->openArtist(nullptr, name, artistId);
    };
    nav.tagSearch = [router](const QString& tag) { router->openTagSearch(tag, QString()); };
    nav.containerName = [q]() -> std::optional<QString> {
      if (!q) return std::nullopt;
      const auto row = q->currentContainerResult();
      if (!row) return std::nullopt;
      return row->displayTitle();
    };
    nav.openSubsongs = [q, router] {
      if (!q) return;
      if (const auto row = q->currentContainerResult()) router->openSubsongs(*row);
    };
    nav.redownload = [play] { play->redownloadCurrent(); };
    if (router->can(Route::QueueToPlaylist))
      nav.addQueueToPlaylist = [router](QWidget* context) { router->addQueueToPlaylist(context); };
    nav.openSettings = [s] {
      if (s) s->onTabSelected(ShellTab::Settings);
    };
    nav.close = [s] {
      if (s) s->closePlayerOverlay();
    };
    PlayerScreen::Overlay overlay;
    overlay.value = [s] { return s ? s->playerExpansion() : 1.0; };
    overlay.setValue = [s](double v) {
      if (s) s->setPlayerExpansion(v);
    };
    overlay.flingOpen = [s] {
      if (s) s->openFullPlayer();
    };
    auto* screen = new PlayerScreen(c, q, std::move(nav), std::move(overlay));
    // The host's full-screen reports are heard from the start: the window may enter or leave
    // the system's full screen before any visualizer is made.
    PlayerFullScreen::of(screen);
    QObject::connect(shell, &AppShell::playerClosing, screen, &PlayerScreen::overlayClosing);
    wireSheetHooks(s, screen, router);
    return screen;
  };

  services.miniPlayerBar = [c, q](AppShell* shell, bool wide) -> QWidget* {
    if (!c || !q) return nullptr;
    QPointer<AppShell> s(shell);
    MiniPlayer::Shell parts;
    parts.open = [s] {
      if (s) s->openFullPlayer();
    };
    parts.queueOpen = [s] { return s && s->sideQueueOpen(); };
    if (wide)
      parts.toggleQueue = [s] {
        if (s) s->setSideQueueOpen(!s->sideQueueOpen());
      };
    parts.setOpenValue = [s](double v) {
      if (s) s->setPlayerExpansion(v);
    };
    parts.openValue = [s] { return s ? s->playerExpansion() : 0.0; };
    parts.flingOpen = [s] {
      if (s) s->openFullPlayer();
    };
    parts.flingClosed = [s] {
      if (s) s->closePlayerOverlay();
    };
    parts.dragBegin = [s] {
      if (s) s->onPlayerDragBegin();
    };
    parts.dragEnd = [s] {
      if (s) s->onPlayerDragEnd();
    };
    parts.miniWindowButton = PlayerScreenHooks::miniWindowButton;
    return new MiniPlayer(c, q, std::move(parts), wide);
  };

  services.queuePanel = [c, q, router](AppShell* shell) -> QWidget* {
    if (!c || !q) return nullptr;
    QPointer<AppShell> s(shell);
    QueuePanel::Callbacks cb;
    cb.onTap = [q](int i) {
      if (q) q->goTo(i);
    };
    cb.onToggleShuffle = [q] {
      if (q) q->toggleShuffle();
    };
    cb.onCycleLoop = [c] {
      if (c) c->cycleLoopMode();
    };
    cb.onClose = [s] {
      if (s) s->setSideQueueOpen(false);
    };
    cb.onClear = [q] {
      if (q && !q->queue().isEmpty()) q->clearQueue();
    };
    cb.onReorder = [q](int from, int to) {
      if (q) q->reorderQueue(from, to);
    };
    cb.onRemove = [q](const QSet<int>& rows) {
      if (q) q->removeFromQueue(rows);
    };
    if (router->can(Route::QueueToPlaylist))
      cb.onAddToPlaylist = [s, router] {
        if (s) router->addQueueToPlaylist(s);
      };
    auto* panel = new QueuePanel(l10n().playerQueue(), std::move(cb));
    panel->setAttribute(Qt::WA_TranslucentBackground);
    auto feed = [panel, c, q] {
      if (c && q) feedSidePanel(panel, c, q);
    };
    QObject::connect(q, &QueueController::changed, panel, feed);
    QObject::connect(c, &PlayerController::loopModeChanged, panel, feed);
    QObject::connect(c, &PlayerController::loadFinished, panel, feed);
    feed();
    return panel;
  };

  new Mt32FallbackWarning(
      controller, [] { return QuavenAudio::instance().midiMt32Fallback(); },
      [](const QString& text) { AppSnack::showOn(AppSnack::rootWindow(), text, 6000); },
      controller);
}
