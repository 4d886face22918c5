#include "player/player_screen.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <deque>
#include <tuple>

#include "catalogue/quaven_db.h"
#include "l10n/app_localizations.h"
#include "persistence/local_db.h"
#include "persistence/user_settings.h"
#include "playback/player_controller.h"
#include "playback/queue_controller.h"
#include "playback/transport_log.h"
#include "player/artwork_panel.h"
#include "player/audio_route.h"
#include "player/current_track_art.h"
#include "player/player_art_tint.h"
#include "player/player_backdrop.h"
#include "player/player_chrome.h"
#include "player/player_gestures.h"
#include "player/player_seek_bar.h"
#include "player/player_tint.h"
#include "player/queue_panel.h"
#include "player/screen_wakelock.h"
#include "ui/easing.h"
#include "ui/shared_widgets.h"
#include "ui/theme.h"

namespace pg = playergestures;

namespace {

constexpr int kContentMax = 640;
constexpr QMargins kVisualMargins(16, 4, 16, 0);

// The queue's own sheet over the visual area: the artwork's tint, else a dark veil.
QColor queueFill() {
  if (auto tint = PlayerTint::queueReveal()) return withOpacity(*tint, 0.94);
  const QColor surface = Theme::current().surface;
  const double a = 0.42;
  return QColor::fromRgbF(surface.redF() * (1 - a), surface.greenF() * (1 - a),
                          surface.blueF() * (1 - a), 0.88);
}

// A one-line text that may be a link: primary and underlined while it leads somewhere.
class LinkLine : public QLabel {
public:
  explicit LinkLine(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setFocusPolicy(Qt::NoFocus);
  }
  void setLine(const QString& text, bool link, std::function<void()> action) {
    action_ = std::move(action);
    // Called on every tick of the player: only a change is drawn again.
    if (shaped_ && text == full_ && link == link_) return;
    shaped_ = true;
    full_ = text;
    link_ = link;
    QFont f = font();
    f.setUnderline(link);
    setFont(f);
    setCursor(link ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFocusPolicy(link ? Qt::TabFocus : Qt::NoFocus);
    recolour();
    elide();
  }
  void recolour() {
    QPalette pal = palette();
    const QColor c = link_
                         ? readableOnBackdrop(parentWidget()->palette().color(QPalette::Highlight))
                         : withOpacity(parentWidget()->palette().color(QPalette::WindowText), 0.7);
    pal.setColor(QPalette::WindowText, c);
    setPalette(pal);
  }
  bool isLink() const { return link_; }
  QString fullText() const { return full_; }
  void activate() {
    if (link_ && action_) action_();
  }

protected:
  void resizeEvent(QResizeEvent* e) override {
    QLabel::resizeEvent(e);
    elide();
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton && link_) {
      e->accept();
      activate();
      return;
    }
    QLabel::mouseReleaseEvent(e);
  }
  void keyPressEvent(QKeyEvent* e) override {
    if (link_ &&
        (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space)) {
      activate();
      return;
    }
    QLabel::keyPressEvent(e);
  }
  QSize minimumSizeHint() const override { return QSize(10, QLabel::minimumSizeHint().height()); }

private:
  void elide() {
    const QString shown = fontMetrics().elidedText(full_, Qt::ElideRight, std::max(10, width()));
    if (shown != text()) setText(shown);
  }
  QString full_;
  bool link_ = false;
  bool shaped_ = false;
  std::function<void()> action_;
};

PlayerIconButton* actionButton(QWidget* parent, uint cp, int size, const char* name) {
  auto* b = new PlayerIconButton(cp, size, parent);
  b->setObjectName(QString::fromLatin1(name));
  return b;
}

void setTip(QWidget* w, const QString& tip) {
  if (w->toolTip() == tip) return;
  w->setToolTip(tip);
  w->setAccessibleName(tip);
}

}  // namespace

// ---------------------------------------------------------------- the screen's parts

class PlayerScreen::Impl {
public:
  PlayerScreen* q;
  PlayerBackdrop* backdrop = nullptr;
  PlayerArtTint* tint = nullptr;
  QWidget* content = nullptr;  // the centred column
  QWidget* pill = nullptr;
  QWidget* visual = nullptr;         // "player-visual-panel"
  QBoxLayout* visualWrap = nullptr;  // its margins, dropped in full screen
  ArtworkPanel* artwork = nullptr;
  QPointer<QWidget> viz;
  QPointer<QWidget> video;
  QWidget* queueLayer = nullptr;
  QueuePanel* queuePanel = nullptr;
  QueueFlight* flight = nullptr;
  QVariantAnimation* flightCtrl = nullptr;
  bool queueClosing = false;
  bool flightHasRects = false;
  // track information
  QWidget* trackInfo = nullptr;
  ScrollingText* title = nullptr;
  LinkLine* album = nullptr;
  LinkLine* artist = nullptr;
  QLabel* subtitle = nullptr;
  PlayerIconButton* videoBtn = nullptr;
  PlayerIconButton* optionsBtn = nullptr;
  PlayerIconButton* favBtn = nullptr;
  QHBoxLayout* libraryRow = nullptr;
  QPointer<QWidget> libraryToggle;
  QString libraryRef;
  // seek and transport
  PlayerSeekBar* seek = nullptr;
  QWidget* transport = nullptr;
  ShuffleButton* shuffle = nullptr;
  PlayerIconButton* prev = nullptr;
  PlayerIconButton* play = nullptr;
  PlayerIconButton* next = nullptr;
  LoopButton* loop = nullptr;
  // action bar
  QWidget* actions = nullptr;
  PlayerIconButton* vizBtn = nullptr;
  PlayerIconButton* voicesBtn = nullptr;
  PlayerIconButton* routeBtn = nullptr;
  QPointer<QWidget> miniWinBtn;
  PlayerIconButton* infoBtn = nullptr;
  PlayerIconButton* queueBtn = nullptr;

  // album line
  std::optional<QString> container;  // asked once per track: it may probe the file
  bool localAlbumFound = false;
  QString albumCheckKey;  // the track the pending local-album answer is for
  // pull-down
  std::optional<QPointF> dragOrigin;
  bool dragBlocked = false;
  bool suppressNextDrag = false;
  bool sheetDragging = false;
  bool sheetDragClaimed = false;
  int pointerCount = 0;
  std::tuple<int, quint64, QPointF> lastPointer{0, 0, {}};
  QElapsedTimer dragClock;
  // swipe on the visual area
  bool swipeTracking = false;
  double swipeDistance = 0;
  std::deque<std::pair<qint64, double>> swipeSamples;  // ms, x
  QElapsedTimer swipeClock;

  explicit Impl(PlayerScreen* screen) : q(screen) {}

  void build();
  void buildTrackInfo(QVBoxLayout* column);
  void buildTransport(QVBoxLayout* column);
  void buildActions(QVBoxLayout* column);
  void layoutVisual();
  void updateTrackInfo();
  void updateTransport();
  void updateActions();
  void updateQueue();
  void checkLocalAlbum(QString key, QString album);
  void tapTransport(const QString& action);
  void applyFlight(double v);
  void flightRested();
  ArtworkRef artworkRef() const;
  bool visualInteractive() const;
};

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
  pill->installEventFilter(q);
  column->addWidget(pill);

  visual = new QWidget(content);
  visual->setObjectName(QStringLiteral("player-visual-panel"));
  visual->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  visual->setMinimumHeight(80);
  visual->installEventFilter(q);
  visualWrap = new QHBoxLayout;
  visualWrap->setContentsMargins(kVisualMargins);
  visualWrap->addWidget(visual);
  column->addLayout(visualWrap, 1);

  artwork = new ArtworkPanel(visual);
  QObject::connect(artwork, &ArtworkPanel::clicked, q, &PlayerScreen::toggleVisualizer);

  queueLayer = new QWidget(visual);
  queueLayer->setObjectName(QStringLiteral("queue-layer"));
  queueLayer->setAttribute(Qt::WA_StyledBackground);
  auto* qlay = new QVBoxLayout(queueLayer);
  qlay->setContentsMargins(0, 0, 0, 0);
  queuePanel = new QueuePanel(l10n().playerQueue(), {}, queueLayer);
  qlay->addWidget(queuePanel);
  queueLayer->hide();
  flight = new QueueFlight(visual);
  flightCtrl = new QVariantAnimation(q);
  flightCtrl->setStartValue(0.0);
  flightCtrl->setEndValue(1.0);
  flightCtrl->setDuration(420);
  QObject::connect(flightCtrl, &QVariantAnimation::valueChanged, q,
                   [this](const QVariant& v) { applyFlight(v.toDouble()); });
  QObject::connect(flightCtrl, &QVariantAnimation::finished, q, [this] { flightRested(); });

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
  auto* texts = new QVBoxLayout;
  texts->setSpacing(1);
  title = new ScrollingText(QString(), trackInfo, 1500, 40.0);
  title->setObjectName(QStringLiteral("ps-title"));
  QFont tf = title->font();
  tf.setPointSizeF(tf.pointSizeF() * 1.35);
  tf.setBold(true);
  title->setStyleFont(tf);
  texts->addWidget(title);
  album = new LinkLine(trackInfo);
  album->setObjectName(QStringLiteral("ps-album"));
  texts->addWidget(album);
  artist = new LinkLine(trackInfo);
  artist->setObjectName(QStringLiteral("ps-artist"));
  QFont af = artist->font();
  af.setItalic(true);
  af.setPointSizeF(af.pointSizeF() * 0.92);
  artist->setFont(af);
  texts->addWidget(artist);
  subtitle = new QLabel(trackInfo);
  subtitle->setObjectName(QStringLiteral("ps-subtitle"));
  subtitle->setTextFormat(Qt::PlainText);
  QFont sf = subtitle->font();
  sf.setPointSizeF(sf.pointSizeF() * 0.85);
  subtitle->setFont(sf);
  subtitle->setContentsMargins(0, 2, 0, 0);
  subtitle->setMinimumWidth(10);
  texts->addWidget(subtitle);
  row->addLayout(texts, 1);

  auto* buttons = new QVBoxLayout;
  buttons->setSpacing(0);
  auto* first = new QHBoxLayout;
  first->setSpacing(0);
  first->addStretch();
  videoBtn = actionButton(trackInfo, 0xE457, 22, "ps-video");
  QObject::connect(videoBtn, &PlayerIconButton::clicked, q,
                   [this] { q->setVideoShown(!q->showVideo_); });
  optionsBtn = actionButton(trackInfo, 0xE404, 22, "ps-options");
  QObject::connect(optionsBtn, &PlayerIconButton::clicked, q, [this] {
    if (PlayerScreenHooks::openTrackOptions) PlayerScreenHooks::openTrackOptions(q);
  });
  first->addWidget(videoBtn);
  first->addWidget(optionsBtn);
  libraryRow = new QHBoxLayout;
  libraryRow->setSpacing(0);
  libraryRow->addStretch();
  favBtn = actionButton(trackInfo, 0xE5FA, 22, "ps-favorite");
  QObject::connect(favBtn, &PlayerIconButton::clicked, q, [this] {
    if (q->controller_->hasFile()) q->controller_->toggleFavorite();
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
  row->addStretch();
  shuffle = new ShuffleButton(18, transport);
  shuffle->setObjectName(QStringLiteral("ps-shuffle"));
  shuffle->setPadding(14, 14);
  QObject::connect(shuffle, &PlayerIconButton::clicked, q, [this] { q->queue_->toggleShuffle(); });
  prev = actionButton(transport, 0xE259, 40, "ps-prev");
  QObject::connect(prev, &PlayerIconButton::clicked, q,
                   [this] { tapTransport(QStringLiteral("précédent")); });
  play = actionButton(transport, 0xE4CB, 52, "ps-play");
  QObject::connect(play, &PlayerIconButton::clicked, q, [this] {
    tapTransport(q->controller_->isPlaying() ? QStringLiteral("pause") : QStringLiteral("lecture"));
  });
  next = actionButton(transport, 0xE258, 40, "ps-next");
  QObject::connect(next, &PlayerIconButton::clicked, q,
                   [this] { tapTransport(QStringLiteral("suivant")); });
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
  QObject::connect(vizBtn, &PlayerIconButton::clicked, q, &PlayerScreen::toggleVisualizer);
  voicesBtn = actionButton(actions, 0xE683, 24, "ps-act-voices");
  QObject::connect(voicesBtn, &PlayerIconButton::clicked, q, [this] {
    if (PlayerScreenHooks::openVoices) PlayerScreenHooks::openVoices(q);
  });
  routeBtn = actionButton(actions, 0xE070, 24, "ps-act-route");
  QObject::connect(routeBtn, &PlayerIconButton::clicked, q,
                   [this] { AudioRoute::show(routeBtn, AudioOutputs::engine()); });
  infoBtn = actionButton(actions, 0xE33D, 24, "ps-act-info");
  QObject::connect(infoBtn, &PlayerIconButton::clicked, q, [this] {
    if (PlayerScreenHooks::openTrackInfo) PlayerScreenHooks::openTrackInfo(q);
  });
  queueBtn = actionButton(actions, 0xE4FC, 24, "ps-act-queue");
  QObject::connect(queueBtn, &PlayerIconButton::clicked, q, &PlayerScreen::toggleQueue);
  row->addWidget(vizBtn);
  row->addStretch();
  row->addWidget(voicesBtn);
  row->addStretch();
  row->addWidget(routeBtn);
  if (PlayerScreenHooks::miniWindowButton) {
    if (QWidget* b = PlayerScreenHooks::miniWindowButton(actions)) {
      miniWinBtn = b;
      b->setObjectName(QStringLiteral("ps-act-miniwin"));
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

ArtworkRef PlayerScreen::Impl::artworkRef() const {
  return currentTrackArtwork(*q->controller_, true);
}

bool PlayerScreen::Impl::visualInteractive() const {
  if (q->queueOpen_ || queueClosing || q->showVideo_ || q->videoFullScreen_) return true;
  if (q->showVisualizer_ && viz) {
    UserSettings* us = UserSettings::instance();
    const QString effect = us ? us->vizEffect() : QString();
    return effect == QLatin1String("notes") || effect == QLatin1String("patterns");
  }
  return false;
}

void PlayerScreen::Impl::tapTransport(const QString& action) {
  PlayerController* c = q->controller_;
  logTransport(action, QStringLiteral("bouton lecteur"),
               QStringLiteral("jouait=%1 pos=%2s piste=\"%3\"")
                   .arg(c->isPlaying() ? QStringLiteral("true") : QStringLiteral("false"))
                   .arg(c->position(), 0, 'f', 1)
                   .arg(c->displayTitle()));
  if (action == QLatin1String("suivant"))
    q->queue_->next();
  else if (action == QLatin1String("précédent"))
    q->queue_->previous();
  else
    q->queue_->togglePlay();
}

void PlayerScreen::Impl::updateTrackInfo() {
  PlayerController* c = q->controller_;
  const bool loaded = c->hasFile();
  const QString t = c->displayTitle();
  if (title->text() != t) title->setLabel(t);

  // Album line: the album, else the container's name, else "View subsongs".
  const QString albumText = c->album();
  const bool albumLink = !albumText.isEmpty() && (!c->albumId().isEmpty() || localAlbumFound) &&
                         bool(q->nav_.openAlbum);
  const bool subsongLink = !albumLink && container && bool(q->nav_.openSubsongs);
  if (!albumText.isEmpty() || container) {
    const QString text = !albumText.isEmpty()    ? albumText
                         : !container->isEmpty() ? *container
                                                 : l10n().playerViewSubsongs();
    QPointer<PlayerScreen> self(q);
    album->setLine(text, albumLink || subsongLink, [self, albumLink] {
      if (!self) return;
      PlayerController* ctl = self->controller_;
      const QString a = ctl->album(), id = ctl->albumId(), art = ctl->artworkUrl(),
                    coll = ctl->collectionSlug(), plat = ctl->platformName();
      const Nav nav = self->nav_;
      self->dismiss();
      if (albumLink)
        nav.openAlbum(a, id, art, coll, plat);
      else if (nav.openSubsongs)
        nav.openSubsongs();
    });
    album->show();
  } else {
    album->hide();
  }

  // Artist line: a link for catalogue tracks.
  const QString credit = c->artist();
  if (!credit.isEmpty()) {
    const bool link = !c->onlineId().isEmpty() && bool(q->nav_.openArtist);
    QPointer<PlayerScreen> self(q);
    artist->setLine(credit, link, [self, credit] {
      if (!self) return;
      const Nav nav = self->nav_;
      self->dismiss();
      nav.openArtist(credit, QString());
    });
    artist->show();
  } else {
    artist->hide();
  }

  // Subtitle: queue position · collection (or "local") · platform.
  QStringList parts;
  if (auto label = q->queue_->positionLabel()) parts << *label;
  QString collection =
      c->collectionSlug().isEmpty() ? QString() : QuavenDb::collectionLabel(c->collectionSlug());
  if (collection.isEmpty() && loaded && c->onlineId().isEmpty())
    collection = l10n().playerSourceLocal();
  if (!collection.isEmpty()) parts << collection;
  if (!c->platformName().isEmpty()) parts << c->platformName();
  const QString sub = parts.join(QStringLiteral(" · "));
  subtitle->setVisible(!sub.isEmpty());
  const QString elided =
      subtitle->fontMetrics().elidedText(sub, Qt::ElideRight, std::max(10, subtitle->width()));
  if (subtitle->text() != elided) subtitle->setText(elided);
  if (subtitle->palette().color(QPalette::WindowText) != q->palette().color(QPalette::Highlight)) {
    QPalette sp = subtitle->palette();
    sp.setColor(QPalette::WindowText, q->palette().color(QPalette::Highlight));
    subtitle->setPalette(sp);
  }

  // Track buttons.
  const bool hasVideo = PlayerScreenHooks::hasVideo && PlayerScreenHooks::videoPanel &&
                        PlayerScreenHooks::hasVideo(q);
  videoBtn->setVisible(hasVideo);
  videoBtn->setColor(q->showVideo_ ? std::optional(q->palette().color(QPalette::Highlight))
                                   : std::nullopt);
  setTip(videoBtn, l10n().videoWatchDemo());
  optionsBtn->setVisible(bool(PlayerScreenHooks::openTrackOptions));
  optionsBtn->setEnabled(loaded);
  setTip(optionsBtn, l10n().playerMoreOptions());
  const bool fav = loaded && c->isFavourite();
  favBtn->setCodePoint(fav ? 0xE5F9 : 0xE5FA);
  favBtn->setColor(fav ? std::optional(QColor(0xFF, 0xB3, 0x00)) : std::nullopt);
  favBtn->setEnabled(loaded);
  setTip(favBtn,
         fav ? l10n().trackOptionsRemoveFromFavorites() : l10n().trackOptionsAddToFavorites());
  const QString ref = c->libraryRefId().value_or(QString());
  if (ref != libraryRef || (!loaded && libraryToggle)) {
    libraryRef = ref;
    if (libraryToggle) libraryToggle->deleteLater();
    libraryToggle = nullptr;
    if (loaded && !ref.isEmpty() && PlayerScreenHooks::libraryToggle)
      if (QWidget* w = PlayerScreenHooks::libraryToggle(trackInfo, ref)) {
        libraryToggle = w;
        libraryRow->addWidget(w);
      }
  }
}

void PlayerScreen::Impl::updateTransport() {
  PlayerController* c = q->controller_;
  const bool loaded = c->hasFile();
  seek->setState(c->position(), c->elapsed(), c->duration(),
                 c->effectiveForceLoopMode() == ForcedLoopMode::Infinite, c->backendName());
  shuffle->setShuffle(q->queue_->shuffle());
  loop->setLoopMode(int(c->loopMode()));
  prev->setEnabled(q->queue_->hasPrevious() || loaded);
  play->setEnabled(loaded);
  play->setCodePoint(c->isPlaying() ? 0xE47C : 0xE4CB);
  next->setEnabled(q->queue_->hasNext());
  artwork->setPlaying(c->isPlaying());
  queuePanel->setModes(q->queue_->shuffle(), int(c->loopMode()));
}

void PlayerScreen::Impl::updateActions() {
  const bool loaded = q->controller_->hasFile();
  vizBtn->setCodePoint(q->showVisualizer_ ? 0xF120 : 0xE236);
  setTip(vizBtn, q->showVisualizer_ ? l10n().playerArtwork() : l10n().playerVisualizer());
  vizBtn->setVisible(bool(PlayerScreenHooks::visualizer));
  voicesBtn->setVisible(bool(PlayerScreenHooks::openVoices));
  setTip(voicesBtn, l10n().playerVoices());
  setTip(routeBtn, l10n().settingsAudioOutput());
  infoBtn->setVisible(bool(PlayerScreenHooks::openTrackInfo));
  infoBtn->setEnabled(loaded && (!PlayerScreenHooks::trackInfoAvailable ||
                                 PlayerScreenHooks::trackInfoAvailable(q)));
  setTip(infoBtn, l10n().playerTrackInfo());
  queueBtn->setCodePoint(q->queueOpen_ ? 0xF2DE : 0xE4FC);
  queueBtn->setColor(q->queueOpen_ && loaded
                         ? std::optional(q->palette().color(QPalette::Highlight))
                         : std::nullopt);
  queueBtn->setEnabled(loaded);
  setTip(queueBtn, q->queueOpen_ ? l10n().playerHideQueue() : l10n().playerShowQueue());
}

void PlayerScreen::Impl::updateQueue() {
  if (!q->queueOpen_ && !queueClosing) return;
  queuePanel->setEntries(q->queue_->entries(), q->queue_->index());
}

void PlayerScreen::Impl::checkLocalAlbum(QString key, QString albumName) {
  albumCheckKey = key;
  localAlbumFound = false;
  QPointer<PlayerScreen> self(q);
  auto ask = [](QString name) -> QCoro::Task<bool> {
    if (PlayerScreenHooks::hasLocalAlbum) co_return co_await PlayerScreenHooks::hasLocalAlbum(name);
    LocalDb* db = LocalDb::instance();
    if (!db) co_return false;
    co_return co_await db->hasLocalAlbum(name);
  };
  auto run = [](QPointer<PlayerScreen> self, QString key,
                QCoro::Task<bool> answer) -> QCoro::Task<void> {
    bool found = false;
    try {
      found = co_await std::move(answer);
    } catch (...) {
      co_return;
    }
    // A late answer for another track (or a gone screen) is dropped.
    if (!self || self->d_->albumCheckKey != key || self->trackKey_ != key) co_return;
    self->d_->localAlbumFound = found;
    self->d_->updateTrackInfo();
  };
  run(self, std::move(key), ask(std::move(albumName)));
}

void PlayerScreen::Impl::layoutVisual() {
  const QRect r = visual->rect();
  artwork->setGeometry(r);
  if (viz) viz->setGeometry(r);
  if (video) video->setGeometry(r);
  queueLayer->setGeometry(r);
  flight->setGeometry(r);
}

void PlayerScreen::Impl::applyFlight(double v) {
  const bool running = flightCtrl->state() == QAbstractAnimation::Running;
  const double r = !flightHasRects ? v : (v < 0.8 ? 0.0 : (v - 0.8) / 0.2);
  auto* fx = qobject_cast<QGraphicsOpacityEffect*>(queueLayer->graphicsEffect());
  if (running || r < 1.0) {
    if (!fx) {
      fx = new QGraphicsOpacityEffect(queueLayer);
      queueLayer->setGraphicsEffect(fx);
    }
    fx->setOpacity(r);
  }
  const bool artShown = q->showVisualizer_ || (!running && !(q->queueOpen_ && v >= 1.0));
  artwork->setVisible(artShown && !viz && !video);
  if (flight->flying())
    flight->setProgress(cubicEasing(0.645, 0.045, 0.355, 1.0).valueForProgress(v));
}

void PlayerScreen::Impl::flightRested() {
  const double v = flightCtrl->currentValue().toDouble();
  flight->stop();
  if (v <= 0.0 && queueClosing) {
    queueClosing = false;
    queueLayer->hide();
  }
  if (v >= 1.0 && q->queueOpen_)
    queueLayer->setGraphicsEffect(nullptr);  // no off-screen pass at rest
  applyFlight(v);
  q->rebuildVisual();
}

// ---------------------------------------------------------------- PlayerScreen

PlayerScreen::PlayerScreen(PlayerController* controller, QueueController* queue, Nav nav,
                           Overlay overlay, QWidget* parent)
    : QWidget(parent),
      controller_(controller),
      queue_(queue),
      nav_(std::move(nav)),
      overlay_(std::move(overlay)),
      d_(new Impl(this)) {
  setObjectName(QStringLiteral("player-screen"));
  setFocusPolicy(Qt::StrongFocus);
  d_->build();
  QueuePanel::Callbacks cb;
  cb.onTap = [this](int i) { queue_->goTo(i); };
  cb.onToggleShuffle = [this] { queue_->toggleShuffle(); };
  cb.onCycleLoop = [this] { controller_->cycleLoopMode(); };
  cb.onClose = [this] { toggleQueue(); };
  cb.onClear = [this] { queue_->clearQueue(); };
  cb.onReorder = [this](int from, int to) { queue_->reorderQueue(from, to); };
  cb.onRemove = [this](const QSet<int>& rows) { queue_->removeFromQueue(rows); };
  d_->queuePanel->setCallbacks(std::move(cb));

  if (UserSettings* us = UserSettings::instance()) {
    showVisualizer_ = us->showVisualizer() && bool(PlayerScreenHooks::visualizer);
    connect(us, &UserSettings::changed, this, &PlayerScreen::onSettingsChanged);
  }
  connect(controller_, &PlayerController::changed, this, &PlayerScreen::onControllerChanged);
  connect(queue_, &QueueController::changed, this, [this] {
    onControllerChanged();
    d_->updateQueue();
  });
  connect(&PlayerTint::notifier(), &PlayerTint::changed, this, [this] {
    applyPlayerTheme(this);
    d_->queuePanel->setBackdrop(withOpacity(queueFill(), 1.0));
    d_->album->recolour();
    d_->artist->recolour();
    d_->updateTrackInfo();
    d_->updateActions();
  });
  applyPlayerTheme(this);
  d_->queuePanel->setBackdrop(withOpacity(queueFill(), 1.0));
  qApp->installEventFilter(this);
  syncWakelock();
  onControllerChanged();
  rebuildVisual();
}

PlayerScreen::~PlayerScreen() {
  qApp->removeEventFilter(this);
  // The children go after this body: what they still announce must not reach the parts.
  disconnect(&PlayerTint::notifier(), nullptr, this, nullptr);
  disconnect(controller_, nullptr, this, nullptr);
  disconnect(queue_, nullptr, this, nullptr);
  if (UserSettings* us = UserSettings::instance()) disconnect(us, nullptr, this, nullptr);
  if (wakeLockHeld_) ScreenWakelock::instance().release();
  delete d_;
}

QWidget* PlayerScreen::visualArea() const { return d_->visual; }
QueuePanel* PlayerScreen::queuePanel() const { return d_->queuePanel; }

void PlayerScreen::onTrackChanged() {
  const QString album = controller_->album();
  d_->localAlbumFound = false;
  d_->albumCheckKey.clear();
  d_->container =
      nav_.containerName && controller_->hasFile() ? nav_.containerName() : std::nullopt;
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
  if (showVideo_ && !(PlayerScreenHooks::hasVideo && PlayerScreenHooks::hasVideo(this)))
    setVideoShown(false);
}

void PlayerScreen::onControllerChanged() {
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
      if (showVideo_ && controller_->isPlaying()) setVideoShown(false);
    });
  d_->updateTrackInfo();
  d_->updateTransport();
  d_->updateActions();
}

void PlayerScreen::onSettingsChanged() {
  UserSettings* us = UserSettings::instance();
  if (!us) return;
  const bool want = us->showVisualizer() && bool(PlayerScreenHooks::visualizer);
  if (want != showVisualizer_) {
    showVisualizer_ = want;
    rebuildVisual();
    d_->updateActions();
  }
  syncWakelock();
}

void PlayerScreen::syncWakelock() {
  UserSettings* us = UserSettings::instance();
  const bool wanted = showVisualizer_ && (!us || us->vizKeepAwake());
  if (wanted == wakeLockHeld_) return;
  wakeLockHeld_ = wanted;
  if (wanted)
    ScreenWakelock::instance().acquire();
  else
    ScreenWakelock::instance().release();
}

void PlayerScreen::toggleVisualizer() {
  if (!PlayerScreenHooks::visualizer) return;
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

void PlayerScreen::rebuildVisual() {
  const bool heldElsewhere =
      PlayerScreenHooks::visualizerHeldElsewhere && PlayerScreenHooks::visualizerHeldElsewhere();
  const bool flightDone = queueOpen_ && d_->flightCtrl->state() != QAbstractAnimation::Running &&
                          d_->flightCtrl->currentValue().toDouble() >= 1.0;
  const bool videoOn = showVideo_ && PlayerScreenHooks::videoPanel;
  const bool vizOn =
      !videoOn && showVisualizer_ && PlayerScreenHooks::visualizer && !heldElsewhere && !flightDone;
  if (videoOn && !d_->video) {
    d_->video = PlayerScreenHooks::videoPanel(this);
    if (d_->video) {
      d_->video->setParent(d_->visual);
      d_->video->show();
    }
  } else if (!videoOn && d_->video) {
    d_->video->deleteLater();
    d_->video = nullptr;
  }
  if (vizOn && !d_->viz) {
    d_->viz = PlayerScreenHooks::visualizer(this);
    if (d_->viz) {
      d_->viz->setParent(d_->visual);
      d_->viz->show();
    }
  } else if (!vizOn && d_->viz) {
    d_->viz->deleteLater();
    d_->viz = nullptr;
  }
  d_->layoutVisual();
  if (d_->viz) d_->viz->lower();
  if (d_->video) d_->video->lower();
  d_->queueLayer->raise();
  d_->flight->raise();
  d_->applyFlight(d_->flightCtrl->currentValue().toDouble());
  emit visualChanged();
}

void PlayerScreen::setFullScreen(bool on) {
  if (on == fullScreen_) return;
  fullScreen_ = on;
  d_->backdrop->setFullScreen(on);
  // Full screen gives the visual area every pixel, edge to edge.
  d_->visualWrap->setContentsMargins(on ? QMargins() : kVisualMargins);
  for (QWidget* w :
       {d_->pill, d_->trackInfo, static_cast<QWidget*>(d_->seek), d_->transport, d_->actions})
    w->setVisible(!on);
  relayout();
  emit fullScreenChanged(on);
}

void PlayerScreen::setVideoShown(bool shown) {
  if (shown == showVideo_) return;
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
  if (!controller_->hasFile() && !queueOpen_) return;
  const bool opening = !queueOpen_;
  const bool artworkHidden = bool(d_->viz) || bool(d_->video);
  queueOpen_ = opening;
  if (!opening) d_->queueClosing = true;
  d_->updateQueue();
  d_->queueLayer->show();
  d_->queueLayer->raise();
  d_->flight->raise();
  d_->updateActions();
  emit queueOpenChanged(opening);
  QVariantAnimation* ctrl = d_->flightCtrl;
  const double from = ctrl->currentValue().toDouble();
  ctrl->stop();
  d_->flightHasRects = false;
  d_->flight->stop();
  if (artworkHidden) {
    ctrl->setDuration(std::max(1, int(160 * (opening ? 1.0 - from : from))));
    ctrl->setStartValue(from);
    ctrl->setEndValue(opening ? 1.0 : 0.0);
    ctrl->start();
    return;
  }
  const bool playing = controller_->isPlaying();
  auto flyFrom = [this, playing](bool opening, bool predict) {
    const std::optional<QRectF> target = d_->queuePanel->coverRectIn(d_->visual, predict);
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
  QTimer::singleShot(0, this, [self] {
    if (self && self->nav_.close) self->nav_.close();
  });
}

void PlayerScreen::overlayClosing() {
  if (showVideo_ || videoFullScreen_) {
    showVideo_ = false;
    videoFullScreen_ = false;
    rebuildVisual();
  }
}

void PlayerScreen::relayout() {
  const int W = width(), H = height();
  d_->backdrop->setGeometry(rect());
  const int cw = fullScreen_ ? W : std::min(W, kContentMax);
  d_->content->setGeometry((W - cw) / 2, 0, cw, H);
}

void PlayerScreen::resizeEvent(QResizeEvent*) {
  relayout();
  d_->layoutVisual();
}

bool PlayerScreen::modifierShortcut(QKeyEvent* e) {
  const bool ctrl = e->modifiers() & Qt::ControlModifier;
  if (ctrl && (e->key() == Qt::Key_Right || e->key() == Qt::Key_Left)) {
    // The keyboard's form of the swipe on the visual area.
    const bool forward = e->key() == Qt::Key_Right;
    if (forward ? queue_->hasNext() : (queue_->hasPrevious() || controller_->hasFile()))
      d_->tapTransport(forward ? QStringLiteral("suivant") : QStringLiteral("précédent"));
    e->accept();
    return true;
  }
  return false;
}

void PlayerScreen::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Space && !e->modifiers()) {
    d_->tapTransport(controller_->isPlaying() ? QStringLiteral("pause")
                                              : QStringLiteral("lecture"));
    e->accept();
    return;
  }
  if (modifierShortcut(e)) return;
  QWidget::keyPressEvent(e);
}

void PlayerScreen::mousePressEvent(QMouseEvent* e) {
  // The area around the content closes the player.
  if (e->button() == Qt::LeftButton && !d_->content->geometry().contains(e->position().toPoint())) {
    e->accept();
    dismiss();
    return;
  }
  QWidget::mousePressEvent(e);
}

bool PlayerScreen::eventFilter(QObject* o, QEvent* e) {
  // A focused child (the queue list, the seek bar) keeps its plain keys, not the player's
  // modifier shortcuts: they are taken before the child sees them.
  if (e->type() == QEvent::KeyPress && o != this && o->isWidgetType() &&
      isAncestorOf(static_cast<QWidget*>(o)) && modifierShortcut(static_cast<QKeyEvent*>(e)))
    return true;
  if (o == d_->pill && e->type() == QEvent::MouseButtonRelease) {
    dismiss();
    return true;
  }
  if (o == d_->pill && e->type() == QEvent::Paint) {
    QPainter p(d_->pill);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(palette().color(QPalette::WindowText), 40 / 255.0));
    p.drawRoundedRect(QRectF(d_->pill->width() / 2.0 - 20, 6, 40, 4), 2, 2);
    return true;
  }
  if (o == d_->queueLayer && e->type() == QEvent::Paint) {
    QPainter p(d_->queueLayer);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(queueFill());
    p.drawRoundedRect(QRectF(d_->queueLayer->rect()), 12, 12);
    return true;
  }
  if (o == d_->visual && e->type() == QEvent::Resize) {
    d_->layoutVisual();
    return false;
  }
  // The pull-down and the swipe watch the pointer over the content without taking it.
  const QEvent::Type t = e->type();
  if (t != QEvent::MouseButtonPress && t != QEvent::MouseMove && t != QEvent::MouseButtonRelease)
    return false;
  auto* w = qobject_cast<QWidget*>(o);
  if (!w || !(w == d_->content || d_->content->isAncestorOf(w)) || fullScreen_) return false;
  auto* m = static_cast<QMouseEvent*>(e);
  Impl& d = *d_;
  // An event no widget takes goes on to the parents: seen here once per widget, counted once.
  const auto seen = std::make_tuple(int(t), m->timestamp(), m->globalPosition());
  if (seen == d.lastPointer) return false;
  d.lastPointer = seen;
  const QPointF pos = d_->content->mapFromGlobal(m->globalPosition());
  if (t == QEvent::MouseButtonPress) {
    if (m->button() != Qt::LeftButton) return false;
    ++d.pointerCount;
    // The seek bar's own drags never move the sheet (this filter sees the press first).
    if (w == d.seek || d.seek->isAncestorOf(w)) d.suppressNextDrag = true;
    if (d.suppressNextDrag) {
      d.suppressNextDrag = false;
      d.dragOrigin.reset();
    } else {
      d.dragOrigin = pos;
      d.dragClock.restart();
      d.sheetDragClaimed = false;
      const QRect visualRect(d.visual->mapTo(d.content, QPoint(0, 0)), d.visual->size());
      d.dragBlocked = visualRect.contains(pos.toPoint()) && d.visualInteractive();
    }
    // The swipe on the visual area (not over the queue or a video).
    const QRect visualRect(d.visual->mapTo(d.content, QPoint(0, 0)), d.visual->size());
    d.swipeTracking =
        visualRect.contains(pos.toPoint()) && !queueOpen_ && !d.queueClosing && !showVideo_;
    d.swipeDistance = 0;
    d.swipeSamples.clear();
    d.swipeClock.restart();
    d.swipeSamples.emplace_back(0, pos.x());
    return false;
  }
  if (t == QEvent::MouseMove) {
    if (!(m->buttons() & Qt::LeftButton)) return false;
    if (d.swipeTracking) {
      d.swipeSamples.emplace_back(d.swipeClock.elapsed(), pos.x());
      while (d.swipeSamples.size() > 2 &&
             d.swipeSamples.back().first - d.swipeSamples.front().first > 100)
        d.swipeSamples.pop_front();
      d.swipeDistance = d.sheetDragClaimed ? 0.0 : pos.x() - d.dragOrigin.value_or(pos).x();
    }
    if (!d.dragOrigin || d.dragBlocked) return d.sheetDragging;
    const QPointF delta = pos - *d.dragOrigin;
    if (!d.sheetDragging && pg::pullStarts(delta, d.dragClock.elapsed(), d.pointerCount)) {
      d.sheetDragging = true;
      d.sheetDragClaimed = true;
      d.swipeTracking = false;
    }
    if (d.sheetDragging && overlay_.setValue) overlay_.setValue(pg::pullValue(delta.y(), height()));
    return d.sheetDragging;
  }
  // Release.
  if (m->button() != Qt::LeftButton) return false;
  d.pointerCount = std::max(0, d.pointerCount - 1);
  d.dragOrigin.reset();
  if (d.sheetDragging) {
    d.sheetDragging = false;
    const double v = overlay_.value ? overlay_.value() : 1.0;
    if (pg::pullCloses(v))
      dismiss();
    else if (overlay_.flingOpen)
      overlay_.flingOpen();
    return true;
  }
  if (d.swipeTracking) {
    d.swipeTracking = false;
    double velocity = 0;
    if (d.swipeSamples.size() >= 2) {
      const auto& a = d.swipeSamples.front();
      const auto& b = d.swipeSamples.back();
      const qint64 dt = std::max<qint64>(1, b.first - a.first);
      velocity = (b.second - a.second) * 1000.0 / double(dt);
    }
    const double dist = std::exchange(d.swipeDistance, 0.0);
    const pg::Skip skip = pg::playerSwipe(dist, velocity, d.sheetDragClaimed, queue_->hasNext(),
                                          queue_->hasPrevious() || controller_->hasFile());
    if (skip != pg::Skip::None) {
      logTransport(
          skip == pg::Skip::Next ? QStringLiteral("suivant") : QStringLiteral("précédent"),
          QStringLiteral("glissement lecteur"),
          QStringLiteral("v=%1 px/s dist=%2 px").arg(velocity, 0, 'f', 0).arg(dist, 0, 'f', 0));
      if (skip == pg::Skip::Next)
        queue_->next();
      else
        queue_->previous();
      return true;  // the release that ends a swipe is not a tap
    }
    if (std::abs(dist) > 10) return true;
  }
  return false;
}
