#include "shell/player_wiring.h"

#include <QJsonObject>
#include <QPointer>

#include "browse/artist_results_screen.h"
#include "engine/quaven_audio.h"
#include "l10n/app_localizations.h"
#include "playback/player_controller.h"
#include "playback/queue_controller.h"
#include "player/mini_player.h"
#include "player/mini_window.h"
#include "player/mini_window_widgets.h"
#include "player/player_options_sheet.h"
#include "player/player_screen.h"
#include "player/queue_panel.h"
#include "player/track_info_sheet.h"
#include "player/visual_area_seam.h"
#include "player/voices_sheet.h"
#include "screens/catalogue_routes.h"
#include "shell/shell_hooks.h"
#include "ui/app_snack.h"
#include "visualizers/engine_effect_view.h"  // complete type for the selector's QPointer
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

// A visualizer area that follows the controller's track.
VizSelectorWidget* makeVisualizer(PlayerController* controller, VizSelectorParams params,
                                  QWidget* parent) {
  if (controller) {
    params.artworkUrl = controller->artworkUrl();
    params.localFilePath = controller->filePath();
    params.album = controller->album();
  }
  auto* viz = new VizSelectorWidget(QuavenAudio::instance(), std::move(params), parent);
  if (controller) {
    QPointer<PlayerController> c(controller);
    QObject::connect(controller, &PlayerController::loadFinished, viz, [viz, c](bool ok) {
      if (!ok || !c) return;
      viz->setTrack(c->artworkUrl(), c->filePath(), QString(), c->album());
      viz->refresh();
    });
  }
  return viz;
}

// The sheets and modes of the player screen and the mini window.
void wirePlayerHooks(PlayerController* controller) {
  QPointer<PlayerController> c(controller);
  PlayerScreenHooks::visualizer = [c](PlayerScreen* screen) -> QWidget* {
    QPointer<PlayerScreen> s(screen);
    VizSelectorParams params;
    params.onClose = [s] {
      if (s) s->closeVisualizer();
    };
    if (PlayerScreenHooks::enterFullScreen)
      params.onToggleFullscreen = [s] {
        if (s && PlayerScreenHooks::enterFullScreen) PlayerScreenHooks::enterFullScreen(s);
      };
    return makeVisualizer(c, std::move(params), nullptr);
  };
  PlayerScreenHooks::visualizerHeldElsewhere = [] { return MiniWindow::instance().vizHeld(); };
  PlayerScreenHooks::openTrackInfo = [](PlayerScreen* screen) {
    TrackInfoSheet::show(screen, screen->controller(), QuavenAudio::instance());
  };
  PlayerScreenHooks::openTrackOptions = [](PlayerScreen* screen) {
    PlayerOptionsSheet::show(screen, screen->controller());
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
  VisualAreaSeam::make = [c](const VisualAreaRequest& request, QWidget* parent) -> QWidget* {
    VizSelectorParams params;
    params.fullscreen = request.fullscreen;
    params.cornerRadius = request.cornerRadius;
    params.onClose = request.onExit;
    return makeVisualizer(c, std::move(params), parent);
  };
}

}  // namespace

void wirePlayerScreens(AppShell::Services& services, PlayerController* controller,
                       QueueController* queue) {
  if (!controller || !queue) return;
  QPointer<PlayerController> c(controller);
  QPointer<QueueController> q(queue);
  wirePlayerHooks(controller);

  services.playerScreen = [c, q](AppShell* shell) -> QWidget* {
    if (!c || !q) return nullptr;
    QPointer<AppShell> s(shell);
    PlayerScreen::Nav nav;
    nav.openAlbum = [](const QString& album, const QString& albumId, const QString& art,
                       const QString& collection, const QString& platform) {
      if (ShellHooks::pushAlbumScreen)
        ShellHooks::pushAlbumScreen(album, albumId, art, collection, platform);
    };
    nav.openArtist = [s](const QString& name, const QString& artistId) {
      if (!s) return;
      const QString route = QStringLiteral("artist:") + (artistId.isEmpty() ? name : artistId);
      s->pushOnTab(route, [name, artistId]() -> QWidget* {
        return new ArtistResultsScreen(name,
                                       artistId.isEmpty() ? std::nullopt : std::optional(artistId),
                                       std::nullopt, CatalogueActions::fromShell());
      });
    };
    nav.tagSearch = [](const QString& tag) {
      if (ShellHooks::pushTagSearch) ShellHooks::pushTagSearch(tag, QString());
    };
    nav.containerName = [q]() -> std::optional<QString> {
      if (!q) return std::nullopt;
      const auto row = q->currentContainerResult();
      if (!row) return std::nullopt;
      const QString title = row->value(QStringLiteral("title")).toString();
      return title.isEmpty() ? row->value(QStringLiteral("filename")).toString() : title;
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
    auto* screen = new PlayerScreen(c, q, std::move(nav), std::move(overlay));
    QObject::connect(shell, &AppShell::playerClosing, screen, &PlayerScreen::overlayClosing);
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
