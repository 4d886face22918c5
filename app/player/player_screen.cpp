/*
 * Keeps the now-playing screen in step with the player, the queue, the settings and the tint,
 * whose signals end in updates of the widgets held by d_. onControllerChanged builds a key for the
 * playing track and runs the heavier onTrackChanged when that key differs. rebuildVisual decides
 * from the flags showVideo_, showVisualizer_ and queueOpen_ which panel fills the visual area, so
 * a method sets its flags first and calls it afterwards. The queue is the exception: toggleQueue
 * starts flightCtrl, whose value runs between 0 (closed) and 1 (open).
 */
#include "player/player_screen.h"

#include <QApplication>
#include <QBoxLayout>
#include <QTimer>
#include <QVariantAnimation>

#include "persistence/user_settings.h"
#include "playback/player_controller.h"
#include "playback/queue_controller.h"
#include "player/player_art_tint.h"
#include "player/player_screen_parts.h"
#include "player/player_screen_services.h"
#include "player/player_seek_bar.h"
#include "player/player_tint.h"
#include "player/queue_panel.h"
#include "player/screen_wakelock.h"
#include "ui/app_context.h"
#include "ui/focus_order.h"
#include "ui/router.h"

// The queue's own sheet over the visual area: the artwork's tint, else a dark veil.
QColor playerscreen::queueFill() {
  if (auto tint = PlayerTint::queueReveal()) return withOpacity(*tint, 0.94);
  const QColor surface = Theme::current().surface;
  // Without a tint each channel of the surface colour is scaled by 1 - 0.42, so a channel of 0.50
  // becomes 0.29, and the result is painted at 88 % opacity.
  const double a = 0.42;
  return QColor::fromRgbF(surface.redF() * (1 - a), surface.greenF() * (1 - a),
                          surface.blueF() * (1 - a), 0.88);
}

PlayerScreen::PlayerScreen(const AppContext& context, PlayerScreenServices* services,
                           Overlay overlay, QWidget* parent)
    : QWidget(parent),
      controller_(context.player),
      queue_(context.queue),
      router_(context.router),
      services_(services),
      overlay_(std::move(overlay)),
      d_(new Impl(this)) {
  setObjectName(QStringLiteral("player-screen"));
  // Its keys work from any of its controls; the screen itself is no stop of Tab.
  setFocusPolicy(Qt::ClickFocus);
  // The widgets must exist before the callbacks and connections below, and before the calls that
  // end the constructor, since these reach into d_.
  d_->build();
  QueuePanel::Callbacks cb;
  cb.onTap = [this](int i) { queue_->goTo(i); };
  cb.onToggleShuffle = [this] { queue_->toggleShuffle(); };
  cb.onCycleLoop = [this] { controller_->cycleLoopMode(); };
  cb.onClose = [this] {
    // Closed from the keyboard, the queue hands it to the button that opens it again.
    const bool keys = d_->queuePanel->isAncestorOf(QApplication::focusWidget());
    // The focus is looked up before this call, because closing the queue can take it away from the
    // panel.
    toggleQueue();
    if (keys) d_->queueBtn->setFocus(Qt::OtherFocusReason);
  };
  cb.onClear = [this] { queue_->clearQueue(); };
  cb.onReorder = [this](int from, int to) { queue_->reorderQueue(from, to); };
  cb.onRemove = [this](const QSet<int>& rows) { queue_->removeFromQueue(rows); };
  if (router_ && router_->can(Route::QueueToPlaylist))
    cb.onAddToPlaylist = [this] { router_->addQueueToPlaylist(this); };
  d_->queuePanel->setCallbacks(std::move(cb));

  if (UserSettings* us = UserSettings::instance()) {
    showVisualizer_ = us->showVisualizer() && services_;
    connect(us, &UserSettings::changed, this, &PlayerScreen::onSettingsChanged);
  }
  connect(controller_, &PlayerController::changed, this, &PlayerScreen::onControllerChanged);
  connect(controller_, &PlayerController::positionChanged, this, [this] { d_->updateTransport(); });
  connect(queue_, &QueueController::changed, this, [this] {
    onControllerChanged();
    d_->updateQueue();
  });
  connect(&PlayerTint::notifier(), &PlayerTint::changed, this, &PlayerScreen::retint);
  applyPlayerTheme(this);
  d_->queuePanel->setBackdrop(withOpacity(playerscreen::queueFill(), 1.0));
  // Installed on the application so that presses on nested children are seen too; eventFilter
  // therefore receives events of widgets outside this screen and sorts them out with isAncestorOf.
  qApp->installEventFilter(this);
  syncWakelock();
  onControllerChanged();
  rebuildVisual();
}

PlayerScreen::~PlayerScreen() {
  // The filter reads d_, so it has to go before d_ is deleted at the end of this body.
  qApp->removeEventFilter(this);
  // The children go after this body: what they still announce must not reach the parts.
  disconnect(&PlayerTint::notifier(), nullptr, this, nullptr);
  if (controller_) disconnect(controller_, nullptr, this, nullptr);
  if (queue_) disconnect(queue_, nullptr, this, nullptr);
  if (UserSettings* us = UserSettings::instance()) disconnect(us, nullptr, this, nullptr);
  // Released when this screen holds it, which keeps acquire and release in pairs; current() is
  // checked for null, as no lock may exist at this point.
  if (ScreenWakelock* lock = ScreenWakelock::current(); lock && wakeLockHeld_) lock->release();
  delete d_;
}

PlayerController* PlayerScreen::controller() const { return controller_; }
QueueController* PlayerScreen::queue() const { return queue_; }
QWidget* PlayerScreen::visualArea() const { return d_->visual; }
QueuePanel* PlayerScreen::queuePanel() const { return d_->queuePanel; }

// Resets what belonged to the previous track, then fills it in for the new one. trackKey_ must
// already hold the new key, because it is handed to the local album check. That check starts when
// the track names an album but carries no album id.
void PlayerScreen::onTrackChanged() {
  const QString album = controller_->album();
  d_->localAlbumFound = false;
  d_->albumCheckKey.clear();
  d_->container = std::nullopt;
  if (controller_->hasFile())
    if (const std::optional<SearchResult> row = queue_->currentContainerResult())
      d_->container = row->displayTitle();
  if (!album.isEmpty() && controller_->albumId().isEmpty()) d_->checkLocalAlbum(trackKey_, album);
  d_->artwork->setRef(d_->artworkRef());
  PlayerTrackArt art;
  art.path = controller_->filePath();
  art.artworkUrl = controller_->artworkUrl();
  art.album = controller_->album();
  art.albumDir = controller_->artworkTargetDir();
  art.backend = controller_->backendName();
  art.platformLabel = controller_->platformName();
  d_->tint->trackChanged(art);
  // A video panel does not outlive its track: it closes when the services have no video for the
  // new one.
  if (showVideo_ && !(services_ && services_->hasVideo(this)))
    setVideoShown(false);
}

void PlayerScreen::onControllerChanged() {
  // Path, subsong, album and artwork address together identify what is displayed: "/m/a.sid",
  // subsong 2, album "Demo" and no artwork give "/m/a.sid#2|Demo|". An album or artwork address
  // that arrives later changes the key and counts as a new track. Without a file the key is empty,
  // which is also its starting value, so a screen opened with nothing loaded skips onTrackChanged.
  const QString key = controller_->hasFile()
                          ? controller_->filePath() + QLatin1Char('#') +
                                QString::number(controller_->subsongIdx()) + QLatin1Char('|') +
                                controller_->album() + QLatin1Char('|') + controller_->artworkUrl()
                          : QString();
  if (key != trackKey_) {
    trackKey_ = key;
    onTrackChanged();
  } else {
    // The artwork may arrive later for the same file.
    d_->artwork->setRef(d_->artworkRef());
  }
  // Playing again closes a video panel that paused the music.
  if (showVideo_ && controller_->isPlaying())
    QTimer::singleShot(0, this, [this] {
      // Both conditions are tested again, since the event loop ran in between and the video may be
      // closed or the music paused by now.
      if (showVideo_ && controller_->isPlaying()) setVideoShown(false);
    });
  d_->updateTrackInfo();
  d_->updateTransport();
  d_->updateActions();
}

void PlayerScreen::retint() {
  applyPlayerTheme(this);
  d_->queuePanel->setBackdrop(withOpacity(playerscreen::queueFill(), 1.0));
  d_->album->recolour();
  d_->artist->recolour();
  d_->artistsKey.clear();  // the names row takes the new colours when it is built again
  d_->updateTrackInfo();
  d_->updateActions();
}

void PlayerScreen::onSettingsChanged() {
  UserSettings* us = UserSettings::instance();
  if (!us) return;
  const bool want = us->showVisualizer() && services_;
  // toggleVisualizer changes showVisualizer_ before it writes the setting, so when that write is
  // announced here the two already agree and the visual area is not rebuilt a second time.
  if (want != showVisualizer_) {
    showVisualizer_ = want;
    rebuildVisual();
    d_->updateActions();
  }
  // Runs even when the visualizer did not change, because the keep-awake setting may be what did.
  syncWakelock();
}

void PlayerScreen::syncWakelock() {
  UserSettings* us = UserSettings::instance();
  // With no settings object, keep-awake counts as on.
  const bool wanted = showVisualizer_ && (!us || us->vizKeepAwake());
  // wakeLockHeld_ remembers the last request, so repeated calls neither acquire twice nor release
  // a lock this screen does not hold.
  if (wanted == wakeLockHeld_) return;
  wakeLockHeld_ = wanted;
  if (wanted)
    ScreenWakelock::instance().acquire();
  else
    ScreenWakelock::instance().release();
}

void PlayerScreen::toggleVisualizer() {
  if (!services_) return;
  showVisualizer_ = !showVisualizer_;
  if (UserSettings* us = UserSettings::instance()) us->setShowVisualizer(showVisualizer_);
  rebuildVisual();
  d_->updateActions();
  syncWakelock();
}

void PlayerScreen::closeVisualizer() {
  if (fullScreen_) setFullScreen(false);
  if (showVisualizer_) toggleVisualizer();
}

void PlayerScreen::refreshVisual() { rebuildVisual(); }

// Compares what should be shown with the panels that exist, and creates or drops them accordingly;
// calling it again with nothing changed keeps them. The video takes precedence over the
// visualizer. A factory may answer null, in which case the pointer stays empty and the next call
// asks again.
void PlayerScreen::rebuildVisual() {
  const bool heldElsewhere = services_ && services_->visualizerHeldElsewhere();
  // True once the queue has come to rest fully open. While the flight is running, say at 0.4, the
  // visualizer is kept; at rest on 1.0 the queue covers it and it is dropped.
  const bool flightDone = queueOpen_ && d_->flightCtrl->state() != QAbstractAnimation::Running &&
                          d_->flightCtrl->currentValue().toDouble() >= 1.0;
  const bool videoOn = showVideo_ && services_;
  const bool vizOn = !videoOn && showVisualizer_ && services_ && !heldElsewhere && !flightDone;
  if (videoOn && !d_->video) {
    d_->video = services_->makeVideoPanel(this);
    if (d_->video) {
      d_->video->setParent(d_->visual);
      d_->video->show();
    }
  } else if (!videoOn && d_->video) {
    // The deletion waits for the event loop, so a panel whose own signal led here can finish its
    // handler; the pointer is cleared at once so that the code below no longer sees it.
    d_->video->deleteLater();
    d_->video = nullptr;
  }
  if (vizOn && !d_->viz) {
    d_->viz = services_->makeVisualizer(this);
    if (d_->viz) {
      d_->viz->setParent(d_->visual);
      // Made after the rows below it, it would come last in the Tab order: it goes where the
      // artwork it stands in for is.
      focusorder::placeAfter(d_->artwork, focusorder::stops(d_->viz));
      d_->viz->show();
    }
  } else if (!vizOn && d_->viz) {
    d_->viz->deleteLater();
    d_->viz = nullptr;
  }
  d_->layoutVisual();
  // The order of these calls sets the stacking: the visualizer or video at the back, then the
  // queue layer over it, the flying cover, and the banner on top.
  if (d_->viz) d_->viz->lower();
  if (d_->video) d_->video->lower();
  d_->queueLayer->raise();
  d_->flight->raise();
  if (d_->vizBanner) d_->vizBanner->raise();
  // Applies the present flight value again, since a panel made just above has not received it yet.
  d_->applyFlight(d_->flightCtrl->currentValue().toDouble());
  emit visualChanged();
}

void PlayerScreen::setFullScreen(bool on) {
  if (on == fullScreen_) return;
  fullScreen_ = on;
  d_->backdrop->setFullScreen(on);
  // Full screen gives the visual area every pixel, edge to edge.
  d_->visualWrap->setContentsMargins(on ? QMargins() : playerscreen::kVisualMargins);
  for (QWidget* w :
       {d_->pill, d_->trackInfo, static_cast<QWidget*>(d_->seek), d_->transport, d_->actions})
    w->setVisible(!on);
  if (d_->vizBanner) d_->vizBanner->setAllowed(!on);
  // Reads fullScreen_, set above, to choose between the full width and the capped one.
  relayout();
  emit fullScreenChanged(on);
}

void PlayerScreen::setVideoShown(bool shown) {
  if (shown == showVideo_) return;
  // Pausing comes before showVideo_ is set, because onControllerChanged closes the video when it
  // finds music playing while that flag is on. The isPlaying test matters too: togglePlay on
  // paused music would start it.
  if (shown && controller_->isPlaying()) queue_->togglePlay();  // the demo plays alone
  showVideo_ = shown;
  if (!shown) videoFullScreen_ = false;
  rebuildVisual();
  d_->updateTrackInfo();
}

void PlayerScreen::setVideoFullScreen(bool on) {
  videoFullScreen_ = on;
  emit visualChanged();
}

void PlayerScreen::toggleQueue() {
  // Without a file the queue cannot be opened, but one that is already open can still be closed.
  if (!controller_->hasFile() && !queueOpen_) return;
  const bool opening = !queueOpen_;
  const bool artworkHidden = bool(d_->viz) || bool(d_->video);
  queueOpen_ = opening;
  // Keeps the swipe in eventFilter switched off while the queue is on its way out, when queueOpen_
  // is already false.
  if (!opening) d_->queueClosing = true;
  d_->updateQueue();
  d_->queueLayer->show();
  d_->queueLayer->raise();
  d_->flight->raise();
  if (d_->vizBanner) d_->vizBanner->raise();
  d_->updateActions();
  emit queueOpenChanged(opening);
  QVariantAnimation* ctrl = d_->flightCtrl;
  const double from = ctrl->currentValue().toDouble();
  ctrl->stop();
  d_->flightHasRects = false;
  d_->flight->stop();
  if (artworkHidden) {
    // With no artwork visible there is no cover to fly, so the reveal continues from where it
    // stands and the time shrinks with the distance left: from 0.25, opening takes 160 * 0.75 =
    // 120 ms and closing 40 ms. The minimum of 1 ms covers a distance of zero.
    ctrl->setDuration(std::max(1, int(160 * (opening ? 1.0 - from : from))));
    ctrl->setStartValue(from);
    ctrl->setEndValue(opening ? 1.0 : 0.0);
    ctrl->start();
    return;
  }
  const bool playing = controller_->isPlaying();
  auto flyFrom = [this, playing](bool opening, bool predict) {
    const std::optional<QRectF> target = d_->queuePanel->coverRectIn(d_->visual, predict);
    // The frame is relative to the artwork; adding the artwork's position puts it in the visual
    // area's coordinates, the same as the target.
    const QRectF source = d_->artwork->frameRect().translated(d_->artwork->pos());
    QVariantAnimation* ctrl = d_->flightCtrl;
    ctrl->setDuration(420);
    if (!target || source.isEmpty()) {
      // Nothing to fly: the queue appears or goes at once.
      ctrl->setStartValue(opening ? 1.0 : 0.0);
      ctrl->setEndValue(opening ? 1.0 : 0.0);
      ctrl->setDuration(1);
      ctrl->start();
      return;
    }
    d_->flightHasRects = true;
    // The artwork is the source and the queue's cover the target in both directions; closing is
    // the same path with the value running from 1 back to 0.
    d_->flight->start(d_->artwork->snapshot(), source, *target, playing);
    ctrl->setStartValue(opening ? 0.0 : 1.0);
    ctrl->setEndValue(opening ? 1.0 : 0.0);
    ctrl->start();
  };
  if (opening) {
    d_->applyFlight(0.0);
    d_->artwork->setVisible(true);
    QPointer<PlayerScreen> self(this);
    // Measured once the queue is laid out and scrolled.
    QTimer::singleShot(0, this, [self, flyFrom] {
      if (self && self->queueOpen_) flyFrom(true, true);
    });
  } else {
    // On closing, the panel is already laid out, so the cover can be measured right away.
    flyFrom(false, false);
  }
}

void PlayerScreen::dismiss() {
  const bool hadVideo = showVideo_ || videoFullScreen_;
  if (hadVideo) {
    showVideo_ = false;
    videoFullScreen_ = false;
    rebuildVisual();
  }
  QPointer<PlayerScreen> self(this);
  // The overlay closes from the event loop, so the mouse or button handler that called dismiss has
  // returned by then.
  QTimer::singleShot(0, this, [self] {
    if (self && self->overlay_.close) self->overlay_.close();
  });
}

// Covers closings that did not start in dismiss; after dismiss the video flags are already clear
// and the first block does nothing.
void PlayerScreen::overlayClosing() {
  if (showVideo_ || videoFullScreen_) {
    showVideo_ = false;
    videoFullScreen_ = false;
    rebuildVisual();
  }
  // A closed player leaves no window in the system's full screen that it asked for.
  if (fullScreen_) setFullScreen(false);
}

void PlayerScreen::relayout() {
  const int W = width(), H = height();
  d_->backdrop->setGeometry(rect());
  const int cw = fullScreen_ ? W : std::min(W, playerscreen::kContentMax);
  // Centres the content: if the cap were 600, a width of 1000 would leave 200 on each side.
  // mousePressEvent treats a click on those margins as a request to close.
  d_->content->setGeometry((W - cw) / 2, 0, cw, H);
}

void PlayerScreen::resizeEvent(QResizeEvent*) {
  relayout();
  d_->layoutVisual();
}
