#include "shell/player_wiring.h"

#include <QJsonObject>
#include <QPointer>

#include "browse/artist_results_screen.h"
#include "engine/quaven_audio.h"
#include "l10n/app_localizations.h"
#include "playback/player_controller.h"
#include "playback/queue_controller.h"
#include "playback/track_enrichment.h"
#include "player/mini_player.h"
#include "player/mini_window.h"
#include "player/mini_window_widgets.h"
#include "player/fullscreen_viz_mode.h"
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
#include "persistence/local_db.h"
#include "player/queue_panel.h"
#include "player/track_info_sheet.h"
#include "player/voices_sheet.h"
#include "screens/catalogue_routes.h"
#include "persistence/track_record.h"
#include "screens/podium_widgets.h"
#include "screens/song_notes_sheet.h"
#include "shell/engine_settings_wiring.h"
#include "ui/shell_hooks.h"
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
                                  VizSelectorParams params, QWidget* parent) {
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

// The artist's page on the current tab (by id when known, else by name).
void pushArtistScreen(AppShell* shell, const QString& name, const QString& artistId) {
  if (!shell) return;
  const QString route = QStringLiteral("artist:") + (artistId.isEmpty() ? name : artistId);
  shell->pushOnTab(route, [name, artistId]() -> QWidget* {
    return new ArtistResultsScreen(name,
                                   artistId.isEmpty() ? std::nullopt : std::optional(artistId),
                                   std::nullopt, CatalogueActions::fromShell());
  });
}

// A container file's tracks are listed by the subsong page.
bool isContainerTrack(const PlayerController& c) {
  return c.subsongCount().value_or(0) > 1 || c.subsongIdx() > 0;
}

// The queue lets go of a file the user deleted: the player stops when it plays it.
QCoro::Task<bool> letGoOfDeletedFile(QPointer<QueueController> queue, QString path) {
  if (!queue) co_return false;
  co_return co_await queue->handleDeletedTrack(path);
}

}  // namespace

PlayerScreenPieces::PlayerScreenPieces(PlayerController* controller, QueueController* queue,
                                       LibraryRefEnsurer ensureRef, QObject* parent)
    : QObject(parent), controller_(controller), queue_(queue), ensureRef_(std::move(ensureRef)) {}

PlayerOptionsActions PlayerScreenPieces::optionsActions(PlayerScreen* screen) const {
  QPointer<PlayerScreen> s(screen);
  const auto leave = [s] {
    if (s) s->dismiss();
  };
  PlayerOptionsActions a;
  a.onViewAlbum = [leave](QString album, QString albumId, QString art, QString collection,
                          QString platform) {
    leave();
    if (ShellHooks::pushAlbumScreen)
      ShellHooks::pushAlbumScreen(album, albumId, art, collection, platform);
  };
  a.onViewArtist = [leave](QString name) {
    leave();
    pushArtistScreen(AppShell::current(), name, QString());
  };
  if (controller_ && isContainerTrack(*controller_) && ShellHooks::openSubsongListForTrack) {
    const QJsonObject row =
        QJsonObject::fromVariantMap(TrackRecord::fromTrack(controller_->track()).toPersistMap());
    a.onViewSubsongs = [leave, row] {
      leave();
      ShellHooks::openSubsongListForTrack(row);
    };
  }
  if (ShellHooks::redownloadCurrentTrack) a.onRedownload = ShellHooks::redownloadCurrentTrack;
  a.onOpenSettings = [leave] {
    leave();
    if (AppShell* shell = AppShell::current()) shell->onTabSelected(ShellTab::Settings);
  };
  a.onOpenEngineSettings = [leave](QString backend) {
    leave();
    openEngineSettingsPage(backend);
  };
  a.onShowNotes = [](QWidget* context, QList<SongNote> notes) {
    showSongNotesSheet(context, notes);
  };
  a.onAddToPlaylist = [](QWidget* context, std::function<QCoro::Task<QStringList>()> resolve) {
    showAddToPlaylistSheet(context, std::move(resolve));
  };
  a.onFileDeleted = [q = queue_](QString path) { return letGoOfDeletedFile(q, std::move(path)); };
  a.ensureLibraryRef = ensureRef_;
  return a;
}

QWidget* PlayerScreenPieces::makeVisualizer(PlayerScreen* screen) {
  QPointer<PlayerScreen> s(screen);
  PlayerFullScreen* full = PlayerFullScreen::of(screen);
  VizSelectorParams params;
  params.onClose = [s] {
    if (s) s->closeVisualizer();
  };
  QPointer<PlayerScreenPieces> self(this);
  params.onToggleFullscreen = [self, s] {
    if (self && s) self->toggleFullScreen(s);
  };
  auto* viz = ::makeVisualizer(controller_, queue_, std::move(params), nullptr);
  full->setVisualizer(viz);
  return viz;
}

void PlayerScreenPieces::toggleFullScreen(PlayerScreen* screen) {
  if (PlayerFullScreen* full = PlayerFullScreen::of(screen)) full->mode().toggleVizFullscreen();
}

bool PlayerScreenPieces::visualizerHeldElsewhere() const {
  return MiniWindow::instance().vizHeld();
}

void PlayerScreenPieces::openTrackInfo(PlayerScreen* screen) {
  QPointer<PlayerScreen> s(screen);
  TrackInfoSheet::show(screen, screen->controller(), QuavenAudio::instance(), [s] {
    if (s) s->dismiss();
  });
}

bool PlayerScreenPieces::trackInfoAvailable(PlayerScreen* screen) const {
  PlayerController* pc = screen->controller();
  return pc && trackinfo::available(QuavenAudio::instance().trackMessage(), pc->filePath(),
                                    pc->backendName(), !pc->enrichment().tags().isEmpty());
}

QCoro::Task<QSet<QString>> PlayerScreenPieces::catalogueArtists(QStringList names) {
  return playeroptions::knownCatalogueArtists(std::move(names));
}

QCoro::Task<bool> PlayerScreenPieces::hasLocalAlbum(QString album) {
  LocalDb* db = LocalDb::instance();
  if (!db) co_return false;
  co_return co_await db->hasLocalAlbum(album);
}

void PlayerScreenPieces::toggleFavourite(PlayerScreen* screen) {
  togglePlayerFavourite(screen, screen->controller(), ensureRef_);
}

void PlayerScreenPieces::openTrackOptions(PlayerScreen* screen) {
  PlayerOptionsSheet::show(screen, screen->controller(), optionsActions(screen));
}

void PlayerScreenPieces::openVoices(PlayerScreen* screen) {
  VoicesSheet::show(screen, QuavenAudio::instance());
}

QWidget* PlayerScreenPieces::makeMiniWindowButton(QWidget* parent) {
  return new MiniWindowButton(22, parent);
}

QWidget* PlayerScreenPieces::makeLibraryToggle(QWidget* parent, const QString&) {
  return controller_ ? new LibraryToggleButton(controller_, ensureRef_, parent) : nullptr;
}

bool PlayerScreenPieces::hasVideo(PlayerScreen* screen) const {
  return screen->controller() && !screen->controller()->enrichment().videos().isEmpty();
}

QWidget* PlayerScreenPieces::makeVideoPanel(PlayerScreen* screen) {
  return ::makeVideoPanel(screen);
}

QWidget* PlayerScreenPieces::makeDownloadBanner(QWidget* parent) {
  return new DownloadBanner(parent);
}

QString PlayerScreenPieces::podiumLabel(const CompoPodium& podium) const {
  return ::podiumLabel(podium);
}

void PlayerScreenPieces::openPodium(PlayerScreen* screen, const CompoPodium& podium) {
  // The page opens on the current tab (from its top page); the player is on its way out.
  AppShell* shell = AppShell::current();
  Navigator* nav = shell ? shell->navigator(shell->tabIndex()) : nullptr;
  QWidget* context = nav && nav->topPage() ? nav->topPage() : screen->window();
  ::openPodium(context, podium);
}

VisualAreaMaker PlayerScreenPieces::visualAreaMaker() {
  QPointer<PlayerController> c = controller_;
  QPointer<QueueController> q = queue_;
  return [c, q](const VisualAreaRequest& request, QWidget* parent) -> QWidget* {
    VizSelectorParams params;
    params.fullscreen = request.fullscreen;
    params.cornerRadius = request.cornerRadius;
    params.onClose = request.onExit;
    params.bottomReserve = request.bottomReserve;
    return ::makeVisualizer(c, q, std::move(params), parent);
  };
}

PlayerScreenPieces* wirePlayerScreens(AppShell::Services& services, PlayerController* controller,
                                      QueueController* queue) {
  if (!controller || !queue) return nullptr;
  QPointer<PlayerController> c(controller);
  QPointer<QueueController> q(queue);
  QPointer<PlayerScreenPieces> pieces = new PlayerScreenPieces(
      controller, queue,
      [](QWidget* context, QString refId) {
        return ensureLibraryRefForAdd(QPointer<QWidget>(context), std::move(refId));
      },
      controller);

  services.playerScreen = [c, q, pieces](AppShell* shell) -> QWidget* {
    if (!c || !q || !pieces) return nullptr;
    QPointer<AppShell> s(shell);
    PlayerScreen::Nav nav;
    nav.openAlbum = [](const QString& album, const QString& albumId, const QString& art,
                       const QString& collection, const QString& platform) {
      if (ShellHooks::pushAlbumScreen)
        ShellHooks::pushAlbumScreen(album, albumId, art, collection, platform);
    };
    nav.openArtist = [s](const QString& name, const QString& artistId) {
      pushArtistScreen(s, name, artistId);
    };
    nav.tagSearch = [](const QString& tag) {
      if (ShellHooks::pushTagSearch) ShellHooks::pushTagSearch(tag, QString());
    };
    nav.containerName = [q]() -> std::optional<QString> {
      if (!q) return std::nullopt;
      const auto row = q->currentContainerResult();
      if (!row) return std::nullopt;
      return row->displayTitle();
    };
    nav.openSubsongs = [q] {
      if (!q || !ShellHooks::openSubsongList) return;
      if (const auto row = q->currentContainerResult()) ShellHooks::openSubsongList(*row);
    };
    nav.redownload = [] {
      if (ShellHooks::redownloadCurrentTrack) ShellHooks::redownloadCurrentTrack();
    };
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
    auto* screen = new PlayerScreen(c, q, pieces, std::move(nav), std::move(overlay));
    // The host's full-screen reports are heard from the start: the window may enter or leave
    // the system's full screen before any visualizer is made.
    PlayerFullScreen::of(screen);
    QObject::connect(shell, &AppShell::playerClosing, screen, &PlayerScreen::overlayClosing);
    return screen;
  };

  services.miniPlayerBar = [c, q, pieces](AppShell* shell, bool wide) -> QWidget* {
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
    if (pieces)
      parts.miniWindowButton = [pieces](QWidget* parent) {
        return pieces ? pieces->makeMiniWindowButton(parent) : nullptr;
      };
    return new MiniPlayer(c, q, std::move(parts), wide);
  };

  services.queuePanel = [c, q](AppShell* shell) -> QWidget* {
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
    if (ShellHooks::addQueueToPlaylist)
      cb.onAddToPlaylist = [s] {
        if (s && ShellHooks::addQueueToPlaylist) ShellHooks::addQueueToPlaylist(s);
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
  return pieces;
}
