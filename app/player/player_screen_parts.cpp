/*
 * Builds the widget tree of the now-playing screen, together with two helper widgets that lie over
 * its visual area. PlayerScreen's constructor runs Impl::build, which stacks the pill, the visual
 * area, the track lines, the seek bar, the transport row and the action bar in one column, so the
 * order of the calls is the order on screen. Clicks lead to the screen, the two controllers or the
 * services; the services may be null, so handlers test them before use. BannerSlot follows the
 * visibility and height of the banner it holds, while QueueLayer keeps a blurred picture of what
 * lies beneath it and takes it again once it is marked stale.
 */
#include "player/player_screen_parts.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "l10n/app_localizations.h"
#include "playback/player_controller.h"
#include "playback/queue_controller.h"
#include "player/artwork_image.h"
#include "player/artwork_viewer.h"
#include "player/audio_route.h"
#include "player/player_art_tint.h"
#include "player/player_screen_services.h"
#include "player/player_seek_bar.h"
#include "playback/track_enrichment.h"
#include "player/queue_panel.h"
#include "ui/glass_surface.h"

namespace {

PlayerIconButton* actionButton(QWidget* parent, uint cp, int size, const char* name) {
  auto* b = new PlayerIconButton(cp, size, parent);
  b->setObjectName(QString::fromLatin1(name));
  return b;
}

}  // namespace

namespace playerscreen {

BannerSlot::BannerSlot(const std::function<QWidget*(QWidget*)>& make, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("ps-download-banner"));
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  // The factory may answer null or a widget without a parent. Both cases are evened out here, so
  // banner_ is set and owned through the widget tree, and follow() can use it without a test.
  banner_ = make(this);
  if (!banner_) banner_ = new QWidget(this);
  if (!banner_->parent()) banner_->setParent(this);
  lay->addWidget(banner_);
  banner_->installEventFilter(this);
  follow();
}

void BannerSlot::setAllowed(bool allowed) {
  allowed_ = allowed;
  follow();
}

void BannerSlot::place(const QRect& area, int bottomGap) {
  area_ = area;
  gap_ = bottomGap;
  follow();
}

bool BannerSlot::eventFilter(QObject* o, QEvent* e) {
  // The ToParent events arrive when the banner itself is shown or hidden, even while this slot is
  // hidden; a plain Show would not come then, and the slot could not reappear. The call is queued
  // so that follow() runs after the banner has finished its change.
  if (o == banner_ && (e->type() == QEvent::ShowToParent || e->type() == QEvent::HideToParent ||
                       e->type() == QEvent::LayoutRequest))
    QMetaObject::invokeMethod(this, [this] { follow(); }, Qt::QueuedConnection);
  return QWidget::eventFilter(o, e);
}

void BannerSlot::follow() {
  // isHidden() asks whether the banner itself was hidden. isVisible() would also be false whenever
  // this slot is hidden, and the slot would then stay hidden for good.
  const bool on = allowed_ && !banner_->isHidden() && !area_.isEmpty();
  if (on) {
    const int h = banner_->sizeHint().height();
    // QRect::bottom() is the last row inside the area, hence the + 1. For an area from 0 with
    // height 300, a gap of 12 and a banner 40 high, the top is 299 + 1 - 12 - 40 = 248, which
    // leaves 12 free rows below.
    setGeometry(area_.left(), area_.bottom() + 1 - gap_ - h, area_.width(), h);
    raise();
  }
  setVisible(on);
}

QueueLayer::QueueLayer(QWidget* root, QWidget* parent) : QWidget(parent), root_(root) {}

// Takes the reveal between 0 and 1 and clamps values outside it. An unchanged value returns early,
// which spares a new capture and blur; a changed one marks the picture stale and asks for a
// repaint.
void QueueLayer::setReveal(double r) {
  r = std::clamp(r, 0.0, 1.0);
  if (r == reveal_) return;
  reveal_ = r;
  stale_ = true;
  update();
}

// Covers the widget and the descendants it has at the time of the call, so it belongs after their
// construction.
void QueueLayer::watch(QWidget* w) {
  w->installEventFilter(this);
  for (QWidget* child : w->findChildren<QWidget*>()) child->installEventFilter(this);
}

bool QueueLayer::eventFilter(QObject* o, QEvent* e) {
  // A watched widget that paints makes the stored picture out of date. The capture in paintEvent
  // makes those same widgets paint, and without the rendering_ test it would mark its own result
  // stale each time. The event itself is passed on untouched.
  if (e->type() == QEvent::Paint && !rendering_) stale_ = true;
  return QWidget::eventFilter(o, e);
}

void QueueLayer::resizeEvent(QResizeEvent* e) {
  stale_ = true;
  QWidget::resizeEvent(e);
}

// Paints in two steps inside one rounded clip: first the blurred picture of what lies beneath, if
// there is any blur, then the translucent queueFill over it. The panel's own content is a child
// widget and comes on top.
void QueueLayer::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(rect()), 12, 12);
  if (blurSigma() > 0.0) {
    // Half size: the blur hides the detail, and the capture stays within a frame's time.
    constexpr double kScale = 0.5;
    if (stale_ || blurred_.isNull()) {
      rendering_ = true;
      const QImage beneath = renderBeneath(this, root_, kScale);
      rendering_ = false;
      // The capture is half size, so the blur is halved with it: a sigma of 20 on screen is 10 in
      // the small picture, and looks the same once drawImage stretches it to the full rectangle.
      blurred_ = GlassSurface::blurred(beneath, GlassSurface::radiusForSigma(blurSigma() * kScale));
      stale_ = false;
    }
    p.save();
    p.setClipPath(clip);
    p.drawImage(QRectF(rect()), blurred_);
    p.restore();
  }
  p.fillPath(clip, queueFill());
}

}  // namespace playerscreen

void PlayerScreen::Impl::build() {
  backdrop = new PlayerBackdrop(q);
  backdrop->setObjectName(QStringLiteral("player-backdrop"));
  tint = new PlayerArtTint(q);
  content = new QWidget(q);
  content->setObjectName(QStringLiteral("player-content"));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // The drag pill closes the player when tapped.
  pill = new QWidget(content);
  pill->setObjectName(QStringLiteral("ps-pill"));
  pill->setFixedHeight(16);
  pill->setCursor(Qt::PointingHandCursor);
  // The pill is a plain widget: the screen's eventFilter draws its bar and answers the mouse
  // release.
  pill->installEventFilter(q);
  column->addWidget(pill);

  visual = new QWidget(content);
  visual->setObjectName(QStringLiteral("player-visual-panel"));
  visual->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  visual->setMinimumHeight(80);
  // The filter hears the resize of this area and lays out its children again, as they are not in a
  // layout.
  visual->installEventFilter(q);
  visualWrap = new QHBoxLayout;
  visualWrap->setContentsMargins(playerscreen::kVisualMargins);
  visualWrap->addWidget(visual);
  // This is the one item of the column with a stretch factor, so the visual area takes the height
  // the other rows leave.
  column->addLayout(visualWrap, 1);

  artwork = new ArtworkPanel(visual);
  QObject::connect(artwork, &ArtworkPanel::clicked, q, &PlayerScreen::toggleVisualizer);
  QObject::connect(artwork, &ArtworkPanel::viewRequested, q, [this] {
    // Only a real cover is worth a closer look, not the platform's placeholder.
    const ArtworkImage* image = artwork->image();
    const ArtworkSource shown = image->shownSource();
    if (shown.isNull() || !artworkKeyIsRealCover(image->shownKey())) return;
    QStringList caption{q->controller_->displayTitle(), q->controller_->artist()};
    // Empty parts are dropped before joining, so a track without an artist shows its title alone,
    // with no stray separator.
    caption.removeAll(QString());
    showFullscreenArtwork(q, shown, caption.join(QStringLiteral(" · ")));
  });

  queueLayer = new playerscreen::QueueLayer(q, visual);
  queueLayer->setObjectName(QStringLiteral("queue-layer"));
  queueLayer->watch(backdrop);
  queueLayer->watch(artwork);
  auto* qlay = new QVBoxLayout(queueLayer);
  qlay->setContentsMargins(0, 0, 0, 0);
  // Starts without callbacks; the PlayerScreen constructor sets them once build() has returned.
  queuePanel = new QueuePanel(l10n().playerQueue(), {}, queueLayer);
  qlay->addWidget(queuePanel);
  queueLayer->hide();
  flight = new QueueFlight(visual);
  flightCtrl = new QVariantAnimation(q);
  // 0 stands for the queue closed and 1 for it open. These are starting values: toggleQueue sets
  // the bounds and the duration anew for each run, and rebuildVisual may read the current value
  // before the first one.
  flightCtrl->setStartValue(0.0);
  flightCtrl->setEndValue(1.0);
  flightCtrl->setDuration(420);
  QObject::connect(flightCtrl, &QVariantAnimation::valueChanged, q,
                   [this](const QVariant& v) { applyFlight(v.toDouble()); });
  // Qt emits finished when an animation reaches its end, not when stop() cuts it short. A flight
  // that toggleQueue interrupts therefore does not count as rested.
  QObject::connect(flightCtrl, &QVariantAnimation::finished, q, [this] { flightRested(); });

  // One banner, low in the visual area: a second one over the frame would repeat it and
  // lie over the transport row.
  if (PlayerScreenServices* services = q->services_)
    vizBanner = new playerscreen::BannerSlot(
        [services](QWidget* parent) { return services->makeDownloadBanner(parent); }, visual);

  buildTrackInfo(column);
  seek = new PlayerSeekBar(content);
  QObject::connect(seek, &PlayerSeekBar::seekRequested, q,
                   [this](double s) { q->controller_->seek(s); });
  QObject::connect(seek, &PlayerSeekBar::pointerDown, q, [this] { suppressNextDrag = true; });
  column->addWidget(seek);
  buildTransport(column);
  buildActions(column);
}

void PlayerScreen::Impl::buildTrackInfo(QVBoxLayout* column) {
  trackInfo = new QWidget(content);
  trackInfo->setObjectName(QStringLiteral("ps-track-info"));
  auto* row = new QHBoxLayout(trackInfo);
  row->setContentsMargins(16, 6, 8, 4);
  row->setSpacing(8);
  texts = new QVBoxLayout;
  texts->setSpacing(1);
  title = new ScrollingText(QString(), trackInfo, 1500, 40.0);
  title->setObjectName(QStringLiteral("ps-title"));
  QFont tf = title->font();
  tf.setPointSizeF(tf.pointSizeF() * 1.35);
  tf.setBold(true);
  title->setStyleFont(tf);
  texts->addWidget(title);
  album = new playerscreen::LinkLine(trackInfo);
  album->setObjectName(QStringLiteral("ps-album"));
  texts->addWidget(album);
  artist = new playerscreen::LinkLine(trackInfo);
  artist->setObjectName(QStringLiteral("ps-artist"));
  QFont af = artist->font();
  af.setItalic(true);
  af.setPointSizeF(af.pointSizeF() * 0.92);
  artist->setFont(af);
  texts->addWidget(artist);
  subtitle = new playerscreen::ElidedLine(trackInfo);
  subtitle->setObjectName(QStringLiteral("ps-subtitle"));
  QFont sf = subtitle->font();
  sf.setPointSizeF(sf.pointSizeF() * 0.85);
  subtitle->setFont(sf);
  subtitle->setContentsMargins(0, 2, 0, 0);
  texts->addWidget(subtitle);
  row->addLayout(texts, 1);

  auto* buttons = new QVBoxLayout;
  buttons->setSpacing(0);
  auto* first = new QHBoxLayout;
  first->setSpacing(0);
  first->addStretch();
  podiumBtn = actionButton(trackInfo, 0xE22C, 22, "ps-podium");
  QObject::connect(podiumBtn, &PlayerIconButton::clicked, q, [this] {
    // Read at the moment of the click and kept as a local copy, so a track change after the button
    // was drawn cannot open an outdated podium.
    const std::optional<CompoPodium> podium = q->controller_->enrichment().compoPodium();
    if (!podium || !q->services_) return;
    // dismiss only queues the closing of the overlay, so the screen still exists for the call on
    // the next line.
    q->dismiss();
    q->services_->openPodium(q, *podium);
  });
  first->addWidget(podiumBtn);
  videoBtn = actionButton(trackInfo, 0xE457, 22, "ps-video");
  QObject::connect(videoBtn, &PlayerIconButton::clicked, q,
                   [this] { q->setVideoShown(!q->showVideo_); });
  optionsBtn = actionButton(trackInfo, 0xE404, 22, "ps-options");
  QObject::connect(optionsBtn, &PlayerIconButton::clicked, q, [this] {
    if (q->services_) q->services_->openTrackOptions(q);
  });
  first->addWidget(videoBtn);
  first->addWidget(optionsBtn);
  libraryRow = new QHBoxLayout;
  libraryRow->setSpacing(0);
  libraryRow->addStretch();
  favBtn = actionButton(trackInfo, 0xE5FA, 22, "ps-favorite");
  QObject::connect(favBtn, &PlayerIconButton::clicked, q, [this] {
    if (q->controller_->hasFile() && q->services_) q->services_->toggleFavourite(q);
  });
  libraryRow->addWidget(favBtn);
  buttons->addLayout(first);
  buttons->addLayout(libraryRow);
  buttons->addStretch();
  row->addLayout(buttons);
  column->addWidget(trackInfo);
}

void PlayerScreen::Impl::buildTransport(QVBoxLayout* column) {
  transport = new QWidget(content);
  transport->setObjectName(QStringLiteral("ps-transport"));
  auto* row = new QHBoxLayout(transport);
  row->setContentsMargins(0, 0, 0, 6);
  row->setSpacing(0);
  // The stretches at both ends centre the group. Shuffle and loop share size and padding, as do
  // previous and next, so the play button ends up in the middle; a change to one of a pair needs
  // the same change to the other.
  row->addStretch();
  shuffle = new ShuffleButton(18, transport);
  shuffle->setObjectName(QStringLiteral("ps-shuffle"));
  shuffle->setPadding(14, 14);
  QObject::connect(shuffle, &PlayerIconButton::clicked, q, [this] { q->queue_->toggleShuffle(); });
  prev = actionButton(transport, 0xE259, 40, "ps-prev");
  // The three transport buttons go through tapTransport, as the keyboard shortcuts do, so both
  // behave alike.
  QObject::connect(prev, &PlayerIconButton::clicked, q,
                   [this] { tapTransport(transport::Action::Previous); });
  play = actionButton(transport, 0xE4CB, 52, "ps-play");
  QObject::connect(play, &PlayerIconButton::clicked, q,
                   [this] { tapTransport(transport::Action::PlayPause); });
  next = actionButton(transport, 0xE258, 40, "ps-next");
  QObject::connect(next, &PlayerIconButton::clicked, q,
                   [this] { tapTransport(transport::Action::Next); });
  loop = new LoopButton(18, transport);
  loop->setObjectName(QStringLiteral("ps-loop"));
  loop->setPadding(14, 14);
  QObject::connect(loop, &PlayerIconButton::clicked, q,
                   [this] { q->controller_->cycleLoopMode(); });
  row->addWidget(shuffle);
  row->addWidget(prev);
  row->addSpacing(4);
  row->addWidget(play);
  row->addSpacing(4);
  row->addWidget(next);
  row->addWidget(loop);
  row->addStretch();
  column->addWidget(transport);
}

void PlayerScreen::Impl::buildActions(QVBoxLayout* column) {
  actions = new QWidget(content);
  actions->setObjectName(QStringLiteral("ps-action-bar"));
  auto* row = new QHBoxLayout(actions);
  row->setContentsMargins(24, 0, 24, 8);
  vizBtn = actionButton(actions, 0xE236, 24, "ps-act-viz");
  // toggleVisualizer returns at once without services, so no test is needed here.
  QObject::connect(vizBtn, &PlayerIconButton::clicked, q, &PlayerScreen::toggleVisualizer);
  voicesBtn = actionButton(actions, 0xE683, 24, "ps-act-voices");
  QObject::connect(voicesBtn, &PlayerIconButton::clicked, q, [this] {
    if (q->services_) q->services_->openVoices(q);
  });
  routeBtn = actionButton(actions, 0xE070, 24, "ps-act-route");
  QObject::connect(routeBtn, &PlayerIconButton::clicked, q,
                   [this] { AudioRoute::show(routeBtn, AudioOutputs::engine()); });
  infoBtn = actionButton(actions, 0xE33D, 24, "ps-act-info");
  QObject::connect(infoBtn, &PlayerIconButton::clicked, q, [this] {
    if (q->services_) q->services_->openTrackInfo(q);
  });
  queueBtn = actionButton(actions, 0xE4FC, 24, "ps-act-queue");
  QObject::connect(queueBtn, &PlayerIconButton::clicked, q, &PlayerScreen::toggleQueue);
  // A stretch between neighbours, and none at the ends, spreads the buttons evenly with the first
  // and last at the margins. Five buttons have four gaps; the mini window button brings its own
  // stretch and makes it six with five.
  row->addWidget(vizBtn);
  row->addStretch();
  row->addWidget(voicesBtn);
  row->addStretch();
  row->addWidget(routeBtn);
  if (q->services_) {
    // The services may answer null, and then neither the button nor its extra stretch is added,
    // which keeps the spacing even.
    if (QWidget* b = q->services_->makeMiniWindowButton(actions)) {
      miniWinBtn = b;
      b->setObjectName(QStringLiteral("ps-act-miniwin"));
      // The button is created after the info and queue buttons, so without this Tab would reach it
      // last.
      QWidget::setTabOrder(routeBtn, b);  // where it sits in the row
      row->addStretch();
      row->addWidget(b);
    }
  }
  row->addStretch();
  row->addWidget(infoBtn);
  row->addStretch();
  row->addWidget(queueBtn);
  column->addWidget(actions);
}
