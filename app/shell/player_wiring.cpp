/*
 * Joins the player's screens to the shell, the router, the engine and the playback controllers.
 * wirePlayerScreens comes first: it makes the pieces, which makePlayerScreen requires and the mini
 * player and the queue panel can do without. User actions go out through callbacks that mostly
 * hold guarded pointers, so one fired after its target has gone does nothing; track and queue
 * changes come back through signals tied to the receiving widget. Full-screen state runs in a
 * circle: the screen reports what it shows to a mode object, whose changes drive the screen, the
 * visualizer area and the layer stack.
 */
#include "shell/player_wiring.h"

#include <QJsonObject>
#include <QPointer>

#include "browse/artist_results_screen.h"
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
#include "player/track_info_flash.h"
#include "player/track_info_text.h"
#include "player/transport_controls.h"
#include "player/video_panel.h"
#include "library/download_banner.h"
#include "blocks/library_ref_add.h"
#include "library/playlists/add_to_playlist_sheet.h"
#include "player/player_library_actions.h"
#include "player/player_options_sheet.h"
#include "player/player_screen.h"
#include "persistence/local_db.h"
#include "player/queue_panel.h"
#include "player/track_info_sheet.h"
#include "player/voices_sheet.h"
#include "blocks/catalogue_routes.h"
#include "persistence/track_record.h"
#include "persistence/user_settings.h"
#include "platform/window_control.h"
#include "blocks/podium_widgets.h"
#include "screens/song_notes_sheet.h"
#include "shell/app_shell.h"
#include "shell/engine_settings_wiring.h"
#include "ui/app_context.h"
#include "ui/router.h"
#include "ui/app_snack.h"
#include "ui/layer_stack.h"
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

// The path is remembered only when a warning is due. Loading A, A, B with every load falling back
// warns for the first A and for B. If B did not fall back, a later A stays silent, because A is
// still the remembered path.
void Mt32FallbackWarning::onLoadResult(bool ok) {
  if (!ok || !controller_->hasFile()) return;
  const QString path = controller_->filePath();
  if (path == warnedPath_ || !fellBack_ || !fellBack_()) return;
  // Stored before show_ runs, so a load result for the same path arriving from inside it does not
  // warn twice.
  warnedPath_ = path;
  if (show_) show_(l10n().playbackMt32NoRoms());
}

namespace {

// A callback that calls member on object while the object lives, and does nothing after.
template <class T, class... Args>
auto whileAlive(T* object, void (T::*member)(Args...)) {
  // The argument types are deduced from the member's signature, so the result fits a std::function
  // with the same parameters. Only non-const members returning void match.
  return [o = QPointer<T>(object), member](Args... args) {
    if (o) (o.data()->*member)(args...);
  };
}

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
  // A queue index of -1 becomes 0, so the panel is not handed a negative row; with no entries at
  // all it gets 0 too.
  panel->setEntries(entries, std::max(0, index));
  panel->setModes(queue->shuffle(), int(controller->loopMode()));
}

// A visualizer area that follows the controller's track. In full screen it shows a
// transport bar and the track flash, made here and owned by the area.
VizSelectorWidget* makeVisualizer(PlayerController* controller, QueueController* queue,
                                  Router* router, VizSelectorParams params, QWidget* parent) {
  // The router is captured as a plain pointer and must outlive the visualizer.
  if (router && router->can(Route::Presets))
    params.onManagePresets = [router] { router->openPresets(); };
  TrackInfoFlash* flash = nullptr;
  QWidget* bar = nullptr;
  if (controller) {
    // These values describe the track loaded now; later loads arrive through loadFinished below.
    params.artworkUrl = controller->artworkUrl();
    params.localFilePath = controller->filePath();
    params.albumDir = controller->artworkTargetDir();
    params.album = controller->album();
    params.trackInfoFlash = flash = new TrackInfoFlash(controller);
    // The bar is made only for a caller that set a full-screen toggle.
    // PlayerScreenPieces::makeVisualizer sets one; visualAreaMaker does not, so its areas have no
    // bar.
    if (queue && params.onToggleFullscreen)
      params.fullscreenBar = bar =
          new FullscreenTransportBar(controller, queue, QStringLiteral("bouton lecteur"));
  }
  auto* viz = new VizSelectorWidget(QuavenAudio::instance(), std::move(params), parent);
  // params has been moved from by now, which is why both pointers were kept aside. A widget that
  // the constructor left without a parent would have no owner, so the area adopts it here, hidden.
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
    // The area is the connection's context object: the connection ends with it, which keeps the
    // plain viz capture valid. A failed load leaves the previous track's artwork and paths in
    // place.
    QObject::connect(controller, &PlayerController::loadFinished, viz, [viz, c](bool ok) {
      if (!ok || !c) return;
      viz->setTrack(c->artworkUrl(), c->filePath(), c->artworkTargetDir(), c->album());
      viz->refresh();
    });
  }
  return viz;
}

}  // namespace

// Finds the screen's one instance among its direct children, or makes it; the constructor parents
// it to the screen, so the next call finds it. The registry matters only to the call that makes
// the object and is ignored afterwards.
PlayerFullScreen* PlayerFullScreen::of(PlayerScreen* screen, MethodChannelRegistry* registry) {
  if (!screen) return nullptr;
  if (auto* found = screen->findChild<PlayerFullScreen*>(QString(), Qt::FindDirectChildrenOnly))
    return found;
  return new PlayerFullScreen(screen, registry);
}

PlayerFullScreen::PlayerFullScreen(PlayerScreen* screen, MethodChannelRegistry* registry)
    : QObject(screen), screen_(screen), mode_(new FullscreenVizMode(registry, this)) {
  // The screen is made anew each time the player opens; the host reported an earlier F11
  // to no one.
  mode_->startFrom(WindowControl::isFullScreen());
  new FullscreenCursorWrap(screen, mode_);
  // A change of the settings shows the pointer again and re-arms its timer, as a movement does.
  if (UserSettings* us = UserSettings::instance())
    connect(us, &UserSettings::changed, mode_, &FullscreenVizMode::pokeCursor);
  // The two directions meet here: follow carries the mode's state out to the screen, observe
  // carries the screen's state into the mode.
  connect(mode_, &FullscreenVizMode::changed, this, &PlayerFullScreen::follow);
  connect(screen, &PlayerScreen::visualChanged, this, &PlayerFullScreen::observe);
  // The screen's own close of the visualizer (or of the video) leaves full screen too.
  connect(screen, &PlayerScreen::fullScreenChanged, this, [this](bool on) {
    if (!on) mode_->leaveVizFullscreen();
  });
  // Runs last, once the connections are in place, so that a change the mode reports from this
  // first look already reaches follow.
  observe();
}

// A new area is given the current state at once, since the mode may have entered full screen
// before the area existed. The layer is not touched here; follow deals with it at the mode's next
// change.
void PlayerFullScreen::setVisualizer(VizSelectorWidget* viz) {
  viz_ = viz;
  if (viz_) viz_->setFullscreen(mode_->vizFullScreen());
}

void PlayerFullScreen::observe() {
  if (!screen_) return;
  mode_->setVisualizerShown(screen_->visualizerShown());
  mode_->setVideo(screen_->videoShown(), screen_->videoFullScreen());
}

// Sends the mode's state outwards. The area and the screen take different flags: vizFullScreen for
// the area's own form, active for the screen's layout.
void PlayerFullScreen::follow() {
  if (!screen_) return;
  if (viz_) viz_->setFullscreen(mode_->vizFullScreen());
  screen_->setFullScreen(mode_->active());
  // The visualizer's full screen is a layer over the player: Escape leaves it before the
  // player closes, and Tab stays among the controls it shows.
  VizSelectorWidget* wanted = mode_->vizFullScreen() && screen_->fullScreen() ? viz_.data() : nullptr;
  // Calls that leave the layer as it is stop here, so the same area is not pushed twice.
  if (layer_ == wanted) return;
  // The old layer leaves before another is pushed. layer_ is guarded, so an area destroyed in the
  // meantime reads as null and is skipped.
  if (layer_) layers::leave(layer_);
  // Recorded before the push, so a nested follow call finds the layer already current and returns.
  layer_ = wanted;
  if (!wanted) return;
  QPointer<FullscreenVizMode> mode(mode_);
  // The callback changes only the mode. The layer itself is taken off in follow, when the mode
  // reports the change.
  layers::push(wanted, [mode] {
    if (mode) mode->leaveVizFullscreen();
  });
}

namespace {

// The video panel of the player screen: the track's videos, closed and made full screen
// through the screen.
QWidget* makeVideoPanel(PlayerScreen* screen) {
  PlayerController* c = screen->controller();
  // The same test as hasVideo: a screen without a controller or a track without videos gets no
  // panel.
  if (!c || c->enrichment().videos().isEmpty()) return nullptr;
  // The screen's full-screen state follows the video too, whether or not a visualizer made it.
  PlayerFullScreen::of(screen);
  QPointer<PlayerScreen> s(screen);
  VideoPlayerPanel::Options o;
  o.videos = c->enrichment().videos();
  o.onClose = [s] {
    if (s) s->setVideoShown(false);
  };
  // The panel's int argument is ignored; the new state is the opposite of what the screen reports
  // at that moment.
  o.onToggleFullScreen = [s](int) {
    if (s) s->setVideoFullScreen(!s->videoFullScreen());
  };
  if (!c->onlineId().isEmpty()) o.songId = c->onlineId();
  // compact is the opposite of fullScreen, and the visualChanged handler below keeps that pairing:
  // full screen gives (true, false), inline gives (false, true).
  o.fullScreen = screen->videoFullScreen();
  o.compact = !o.fullScreen;
  auto* panel = new VideoPlayerPanel(std::move(o));
  // Inline the panel is compact; in its own full screen it is full size and offers the exit.
  QObject::connect(screen, &PlayerScreen::visualChanged, panel, [s, panel] {
    if (s) panel->setForm(s->videoFullScreen(), !s->videoFullScreen());
  });
  return panel;
}

// A container file's tracks are listed by the subsong page.
bool isContainerTrack(const PlayerController& c) {
  // An unknown count reads as 0. A count of 5 at index 0 qualifies by the count, an unknown count
  // at index 2 by the index; a count of 1 at index 0 does not.
  return c.subsongCount().value_or(0) > 1 || c.subsongIdx() > 0;
}

// The queue lets go of a file the user deleted: the player stops when it plays it.
QCoro::Task<bool> letGoOfDeletedFile(QPointer<QueueController> queue, QString path) {
  // Both parameters are taken by value, so the coroutine frame owns them while it is suspended. A
  // queue that has already gone answers false.
  if (!queue) co_return false;
  co_return co_await queue->handleDeletedTrack(path);
}

}  // namespace

PlayerScreenPieces::PlayerScreenPieces(const AppContext& context, LibraryRefEnsurer ensureRef,
                                       QObject* parent)
    : QObject(parent),
      controller_(context.player),
      queue_(context.queue),
      play_(context.play),
      router_(context.router),
      ensureRef_(std::move(ensureRef)) {
  // play_ is what the rest of the class uses, whoever owns the object. ownPlay_ is filled only
  // when the context brought no intents, so borrowed ones are not deleted here.
  if (!play_) {
    ownPlay_ = std::make_unique<PlayIntents>(context.queue, context.player);
    play_ = ownPlay_.get();
  }
}

// Defined here because the header only declares PlayIntents, and the unique_ptr needs the complete
// type to delete it.
PlayerScreenPieces::~PlayerScreenPieces() = default;

// Actions whose route the router cannot open stay unset. Those that navigate dismiss the player
// first; notes and playlists open over the widget they are given and leave the player in place.
// The set is built anew each time the options sheet opens, so it fits the track of that moment.
PlayerOptionsActions PlayerScreenPieces::optionsActions(PlayerScreen* screen) const {
  QPointer<PlayerScreen> s(screen);
  const auto leave = [s] {
    if (s) s->dismiss();
  };
  // Copied to a local so that the lambdas capture the router itself and not this object.
  Router* router = router_;
  PlayerOptionsActions a;
  if (router->can(Route::Album))
    a.onViewAlbum = [leave, router](AlbumRef album) {
      leave();
      router->openAlbum(nullptr, album);
    };
  if (router->can(Route::Artist))
    a.onViewArtist = [leave, router](QString name) {
      leave();
      router->openArtist(nullptr, name, QString());
    };
  if (controller_ && isContainerTrack(*controller_) && router->can(Route::Subsongs)) {
    // The record is taken now, not at the click, so the subsong page opens for the track the sheet
    // was made for even if playback has moved on.
    const TrackRecord track = TrackRecord::fromTrack(controller_->track());
    a.onViewSubsongs = [leave, router, track] {
      leave();
      router->openSubsongsOfTrack(track);
    };
  }
  // The intents are captured as a plain pointer, so their owner, the pieces or the context, must
  // outlive the sheet.
  a.onRedownload = [play = play_] { play->redownloadCurrent(); };
  if (router->can(Route::Settings))
    a.onOpenSettings = [leave, router] {
      leave();
      router->openSettings();
    };
  if (router->can(Route::EngineSettings))
    a.onOpenEngineSettings = [leave, router](QString backend) {
      leave();
      router->openEngineSettings(backend);
    };
  if (router->can(Route::SongNotes))
    a.onShowNotes = [router](QWidget* context, QList<SongNote> notes) {
      router->showSongNotes(context, notes);
    };
  if (router->can(Route::AddToPlaylist))
    a.onAddToPlaylist = [router](QWidget* context,
                                 std::function<QCoro::Task<QStringList>()> resolve) {
      router->addToPlaylist(context, std::move(resolve));
    };
  a.onFileDeleted = [q = queue_](QString path) { return letGoOfDeletedFile(q, std::move(path)); };
  a.ensureLibraryRef = ensureRef_;
  return a;
}

// The area is returned without a parent, for the caller to place. Making the PlayerFullScreen
// first gives the area something to register with, and setVisualizer then brings it to the current
// full-screen state.
QWidget* PlayerScreenPieces::makeVisualizer(PlayerScreen* screen) {
  QPointer<PlayerScreen> s(screen);
  PlayerFullScreen* full = PlayerFullScreen::of(screen);
  VizSelectorParams params;
  params.onClose = [s] {
    if (s) s->closeVisualizer();
  };
  QPointer<PlayerScreenPieces> self(this);
  // Setting this toggle is also what makes the free function add the transport bar.
  params.onToggleFullscreen = [self, s] {
    if (self && s) self->toggleFullScreen(s);
  };
  // The leading :: selects the free function above; without it the name would find this member.
  auto* viz = ::makeVisualizer(controller_, queue_, router_, std::move(params), nullptr);
  full->setVisualizer(viz);
  return viz;
}

void PlayerScreenPieces::toggleFullScreen(PlayerScreen* screen) {
  // Only the mode is switched; the screen, the area and the layer follow through its changed
  // signal.
  if (PlayerFullScreen* full = PlayerFullScreen::of(screen)) full->mode().toggleVizFullscreen();
}

bool PlayerScreenPieces::visualizerHeldElsewhere() const {
  return MiniWindow::instance().vizHeld();
}

void PlayerScreenPieces::openTrackInfo(PlayerScreen* screen) {
  QPointer<PlayerScreen> s(screen);
  TrackInfoSheet::show(screen, screen->controller(), QuavenAudio::instance(), router_, [s] {
    if (s) s->dismiss();
  });
}

bool PlayerScreenPieces::trackInfoAvailable(PlayerScreen* screen) const {
  PlayerController* pc = screen->controller();
  // The track message comes from the engine, the rest from the controller. Without a controller
  // the answer is false before anything else is read.
  return pc && trackinfo::available(QuavenAudio::instance().trackMessage(), pc->filePath(),
                                    pc->backendName(), !pc->enrichment().tags().isEmpty());
}

QCoro::Task<QSet<QString>> PlayerScreenPieces::catalogueArtists(QStringList names) {
  return playeroptions::knownCatalogueArtists(std::move(names));
}

QCoro::Task<bool> PlayerScreenPieces::hasLocalAlbum(QString album) {
  LocalDb* db = LocalDb::instance();
  // No database counts as no local album. The name lives in the coroutine frame, so it stays valid
  // while the query is awaited.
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

// The reference id is unused: the button is built from the controller, and without one there is no
// button.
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
  router_->openPodium(screen->window(), podium);
}

// The maker captures guarded copies instead of this, so it can be called after the pieces have
// gone. If the controller has gone too, the area is made without a track and follows no loads.
VisualAreaMaker PlayerScreenPieces::visualAreaMaker() {
  QPointer<PlayerController> c = controller_;
  QPointer<QueueController> q = queue_;
  Router* router = router_;
  return [c, q, router](const VisualAreaRequest& request, QWidget* parent) -> QWidget* {
    VizSelectorParams params;
    params.fullscreen = request.fullscreen;
    params.cornerRadius = request.cornerRadius;
    params.onClose = request.onExit;
    params.bottomReserve = request.bottomReserve;
    return ::makeVisualizer(c, q, router, std::move(params), parent);
  };
}

// The pieces and the warning are both children of the player and live as long as it does. Call it
// once per player: a second call would add a second warning object with its own remembered path,
// and each fall-back would be announced twice.
PlayerScreenPieces* wirePlayerScreens(const AppContext& context) {
  if (!context.player || !context.queue) return nullptr;
  auto* pieces = new PlayerScreenPieces(
      context,
      [](QWidget* context, QString refId) {
        return ensureLibraryRefForAdd(QPointer<QWidget>(context), std::move(refId));
      },
      context.player);
  // The pointer is not kept; the object works through its own connection and its parent deletes
  // it.
  new Mt32FallbackWarning(
      context.player, [] { return QuavenAudio::instance().midiMt32Fallback(); },
      [](const QString& text) { AppSnack::showOn(AppSnack::rootWindow(), text, 6000); },
      context.player);
  return pieces;
}

QWidget* makePlayerScreen(AppShell* shell, const AppContext& context,
                          PlayerScreenPieces* pieces) {
  if (!context.player || !context.queue || !pieces) return nullptr;
  // The context is copied so that its router can be replaced by the pieces' one. The screen's own
  // links and its options sheet then lead to the same place.
  AppContext screens = context;
  screens.router = pieces->router();
  QPointer<AppShell> s(shell);
  PlayerScreen::Overlay overlay;
  // With the shell gone the overlay reads as fully open, 1.0; the mini player's openValue below
  // falls back to 0.0 instead.
  overlay.value = [s] { return s ? s->playerExpansion() : 1.0; };
  overlay.setValue = whileAlive(shell, &AppShell::setPlayerExpansion);
  overlay.flingOpen = whileAlive(shell, &AppShell::openFullPlayer);
  overlay.close = whileAlive(shell, &AppShell::closePlayerOverlay);
  auto* screen = new PlayerScreen(screens, pieces, std::move(overlay));
  // The host's full-screen reports are heard from the start: the window may enter or leave
  // the system's full screen before any visualizer is made.
  PlayerFullScreen::of(screen);
  QObject::connect(shell, &AppShell::playerClosing, screen, &PlayerScreen::overlayClosing);
  return screen;
}

QWidget* makeMiniPlayer(AppShell* shell, bool wide, const AppContext& context,
                        PlayerScreenPieces* pieces) {
  if (!context.player || !context.queue) return nullptr;
  QPointer<AppShell> s(shell);
  MiniPlayer::Shell parts;
  parts.open = whileAlive(shell, &AppShell::openFullPlayer);
  parts.queueOpen = [s] { return s && s->sideQueueOpen(); };
  // The phone form leaves toggleQueue unset, while queueOpen is set for both forms.
  if (wide)
    parts.toggleQueue = [s] {
      if (s) s->setSideQueueOpen(!s->sideQueueOpen());
    };
  parts.setOpenValue = whileAlive(shell, &AppShell::setPlayerExpansion);
  parts.openValue = [s] { return s ? s->playerExpansion() : 0.0; };
  parts.flingOpen = whileAlive(shell, &AppShell::openFullPlayer);
  parts.flingClosed = whileAlive(shell, &AppShell::closePlayerOverlay);
  parts.dragBegin = whileAlive(shell, &AppShell::onPlayerDragBegin);
  parts.dragEnd = whileAlive(shell, &AppShell::onPlayerDragEnd);
  // Without pieces the hook stays unset; with pieces that have since gone it answers null.
  if (pieces)
    parts.miniWindowButton = [p = QPointer<PlayerScreenPieces>(pieces)](QWidget* parent) {
      return p ? p->makeMiniWindowButton(parent) : nullptr;
    };
  auto* mini = new MiniPlayer(context.player, context.queue, std::move(parts), wide);
  // The shell is used directly here, so it must not be null, although the callbacks above tolerate
  // its loss.
  mini->setBackdrop(shell->pages());
  return mini;
}

QWidget* makeQueuePanel(AppShell* shell, const AppContext& context, PlayerScreenPieces* pieces) {
  if (!context.player || !context.queue) return nullptr;
  QPointer<PlayerController> c(context.player);
  QPointer<QueueController> q(context.queue);
  QPointer<AppShell> s(shell);
  QueuePanel::Callbacks cb;
  cb.onTap = whileAlive(context.queue, &QueueController::goTo);
  cb.onToggleShuffle = whileAlive(context.queue, &QueueController::toggleShuffle);
  cb.onCycleLoop = whileAlive(context.player, &PlayerController::cycleLoopMode);
  cb.onClose = [s] {
    if (s) s->setSideQueueOpen(false);
  };
  // When the panel shows the current track alone, the queue behind it is empty and clearing does
  // nothing.
  cb.onClear = [q] {
    if (q && !q->queue().isEmpty()) q->clearQueue();
  };
  cb.onReorder = whileAlive(context.queue, &QueueController::reorderQueue);
  cb.onRemove = whileAlive(context.queue, &QueueController::removeFromQueue);
  // Without pieces there is no router, and the add-to-playlist action stays unset, as it does when
  // the route is unavailable.
  if (Router* router = pieces ? pieces->router() : nullptr;
      router && router->can(Route::QueueToPlaylist))
    cb.onAddToPlaylist = [s, router] {
      if (s) router->addQueueToPlaylist(s);
    };
  auto* panel = new QueuePanel(l10n().playerQueue(), std::move(cb));
  panel->setAttribute(Qt::WA_TranslucentBackground);
  // Reads everything again on each call, so no signal has to say what changed. The panel is a
  // plain capture, valid because it is the context object of the connections below.
  auto feed = [panel, c, q] {
    if (c && q) feedSidePanel(panel, c, q);
  };
  QObject::connect(q, &QueueController::changed, panel, feed);
  // The loop mode belongs to the player, so the queue's own signal does not cover it.
  QObject::connect(c, &PlayerController::loopModeChanged, panel, feed);
  // Needed for an empty queue, where the one row shown is built from the player's loaded file.
  QObject::connect(c, &PlayerController::loadFinished, panel, feed);
  // The first fill; without it the panel would stay empty until one of the signals fired.
  feed();
  return panel;
}
