/*
 * Shows and steers the current track from a slim bar, and sorts presses on it into a click, an
 * upward pull or a sideways swipe. Controller and queue changes go to refresh, which compares
 * before it sets; position ticks go to followPosition, which hands a target to the glide, and the
 * glide answers through setProgress. Both return early while the bar is hidden, so showEvent has
 * to catch up. layoutRow places the children by hand and must run again after a change in which of
 * them are shown. The mouse handlers share the press point, drag kind and recent samples from
 * press to release.
 */
#include "player/mini_player.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "l10n/app_localizations.h"
#include "playback/player_controller.h"
#include "playback/queue_controller.h"
#include "player/artwork_image.h"
#include "player/current_track_art.h"
#include "player/player_chrome.h"
#include "player/player_gestures.h"
#include "player/progress_glide.h"
#include "playback/transport_log.h"
#include "ui/shared_widgets.h"
#include "ui/theme.h"
#include "ui/accessible_roles.h"

namespace pg = playergestures;

namespace {
// The second padding fills a button up to about 40: size 34 gets 3 (34 + 6 = 40), size 23 gets 8
// by integer division (23 + 16 = 39). The max keeps it at zero for a glyph larger than 40.
PlayerIconButton* miniButton(QWidget* parent, uint cp, int size, const char* name) {
  auto* b = new PlayerIconButton(cp, size, parent);
  b->setPadding(2, std::max(0, (40 - size) / 2));
  b->setObjectName(QString::fromLatin1(name));
  return b;
}
}  // namespace

void MiniPlayer::setBackdrop(QWidget* backdrop) { glass_->setBackdrop(backdrop); }

MiniPlayer::MiniPlayer(PlayerController* controller, QueueController* queue, Shell shell, bool wide,
                       QWidget* parent)
    : QWidget(parent),
      controller_(controller),
      queue_(queue),
      shell_(std::move(shell)),
      wide_(wide),
      glass_(new GlassChrome(26, this)),
      art_(new ArtworkImage(this)),
      title_(new ScrollingText(QString(), this, 1500, 40.0)),
      sub_(new ScrollingText(QString(), this, 1500, 40.0)),
      shuffle_(new ShuffleButton(14, this)),
      prev_(miniButton(this, 0xE259, 23, "mp-prev")),
      play_(miniButton(this, 0xE4CB, 34, "mp-play")),
      next_(miniButton(this, 0xE258, 23, "mp-next")),
      loop_(new LoopButton(14, this)),
      queueBtn_(miniButton(this, 0xF2DE, 22, "mp-queue")),
      line_(new QWidget(this)),
      lineGlide_(new ProgressGlide(line_, [this](double v) { setProgress(v); })) {
  setObjectName(QStringLiteral("mini-player-bar"));
  // Tab reaches the bar, but a click or a drag on it does not take the keyboard focus away from
  // elsewhere.
  setFocusPolicy(Qt::TabFocus);
  a11y::setRole(this, QAccessible::Button);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_TranslucentBackground);
  art_->setFit(ArtworkFit::Cover);
  art_->setBorderRadius(6);
  // Presses on the artwork, the texts and the line fall through to the bar, so a click or a drag
  // may begin on them too.
  art_->setAttribute(Qt::WA_TransparentForMouseEvents);
  for (QWidget* w : {static_cast<QWidget*>(title_), static_cast<QWidget*>(sub_), line_})
    w->setAttribute(Qt::WA_TransparentForMouseEvents);
  QFont tf = title_->font();
  tf.setWeight(QFont::Medium);
  title_->setStyleFont(tf);
  QFont sf = sub_->font();
  sf.setPointSizeF(sf.pointSizeF() * 0.85);
  sub_->setStyleFont(sf);
  sub_->setColor(Theme::current().onSurfaceVariant);
  shuffle_->setObjectName(QStringLiteral("mp-shuffle"));
  // 14 plus twice 13 makes 40, in step with the buttons from miniButton.
  shuffle_->setPadding(2, 13);
  loop_->setObjectName(QStringLiteral("mp-loop"));
  loop_->setPadding(2, 13);
  connect(shuffle_, &PlayerIconButton::clicked, this, [this] {
    if (queue_) queue_->toggleShuffle();
  });
  connect(loop_, &PlayerIconButton::clicked, this, [this] {
    if (controller_) controller_->cycleLoopMode();
  });
  connect(prev_, &PlayerIconButton::clicked, this, [this] { tap(transport::Action::Previous); });
  connect(play_, &PlayerIconButton::clicked, this, [this] { tap(transport::Action::PlayPause); });
  connect(next_, &PlayerIconButton::clicked, this, [this] { tap(transport::Action::Next); });
  // No signal connected here tells that the queue panel opened or closed, so the button's glyph
  // and tooltip are refreshed right after the toggle.
  connect(queueBtn_, &PlayerIconButton::clicked, this, [this] {
    if (shell_.toggleQueue) shell_.toggleQueue();
    refresh();
  });
  if (shell_.miniWindowButton) {
    // In a box of its own: the button shows and hides itself as the mode is available, the
    // box as this layout places it (the phone form has no place for it).
    if (QWidget* button = shell_.miniWindowButton(nullptr)) {
      miniWin_ = new QWidget(this);
      auto* box = new QHBoxLayout(miniWin_);
      box->setContentsMargins(0, 0, 0, 0);
      button->setParent(miniWin_);
      button->setObjectName(QStringLiteral("mp-miniwin"));
      box->addWidget(button);
      // Made last, it sits between loop and the queue button: Tab takes it there.
      QWidget::setTabOrder(loop_, button);
      QWidget::setTabOrder(button, queueBtn_);
    }
  }
  line_->setObjectName(QStringLiteral("mp-line"));
  title_->setObjectName(QStringLiteral("mp-title"));
  sub_->setObjectName(QStringLiteral("mp-subtitle"));
  // The line is a plain QWidget; its painting is done in eventFilter.
  line_->installEventFilter(this);
  if (controller_) {
    // A change refreshes the whole bar, while a position tick goes straight to the line and leaves
    // texts and buttons alone.
    connect(controller_, &PlayerController::changed, this, &MiniPlayer::refresh);
    connect(controller_, &PlayerController::positionChanged, this, &MiniPlayer::followPosition);
  }
  if (queue_) connect(queue_, &QueueController::changed, this, &MiniPlayer::refresh);
  refresh();
}

void MiniPlayer::changeEvent(QEvent* e) {
  // The bar lives across a change of theme; its album line has a colour of its own.
  if (e->type() == QEvent::PaletteChange || e->type() == QEvent::ApplicationPaletteChange)
    sub_->setColor(Theme::current().onSurfaceVariant);
  QWidget::changeEvent(e);
}

// refresh does nothing while the bar is hidden, so the row is laid out here in either case.
void MiniPlayer::setWide(bool wide) {
  wide_ = wide;
  refresh();
  layoutRow();
}

void MiniPlayer::tap(transport::Action action) {
  if (!controller_ || !queue_) return;
  transport::act(action, queue_, controller_, QStringLiteral("bouton mini-lecteur"));
}

// Setters are called behind a comparison where a repeated call could disturb something, such as a
// label or the layout. While hidden it returns at once; showEvent runs it again.
void MiniPlayer::refresh() {
  if (!controller_ || !isVisible()) return;
  const bool loaded = controller_->hasFile();
  const ArtworkRef ref = currentTrackArtwork(*controller_, true);
  if (!(ref == art_->ref())) art_->setRef(ref);
  const QString t = controller_->displayTitle();
  if (title_->text() != t) {
    title_->setLabel(t);
    setAccessibleName(l10n().playerNowPlaying(t));  // the bar opens the player
  }
  QStringList parts;
  if (!controller_->album().isEmpty()) parts << controller_->album();
  if (queue_)
    if (auto label = queue_->positionLabel()) parts << *label;
  const QString s = parts.join(QStringLiteral(" · "));
  if (sub_->text() != s) sub_->setLabel(s);
  // isHidden is the label's own flag, whatever the state of the bar around it. A subtitle that
  // comes or goes shifts the title, which is centred alone without it, so the row is laid out
  // again.
  if (sub_->isHidden() != s.isEmpty()) {
    sub_->setVisible(!s.isEmpty());
    layoutRow();
  }
  play_->setCodePoint(controller_->isPlaying() ? 0xE47C : 0xE4CB);
  transport::name(prev_, play_, next_, controller_->isPlaying());
  play_->setEnabled(loaded);
  // Previous stays enabled on the first track as long as a file is loaded. mouseReleaseEvent gives
  // the same condition to the swipe.
  prev_->setEnabled(queue_ && (queue_->hasPrevious() || loaded));
  next_->setEnabled(queue_ && queue_->hasNext());
  shuffle_->setShuffle(queue_ && queue_->shuffle());
  loop_->setLoopMode(int(controller_->loopMode()));
  const bool qOpen = shell_.queueOpen && shell_.queueOpen();
  queueBtn_->setCodePoint(qOpen ? 0xE4FC : 0xF2DE);
  queueBtn_->setColor(qOpen ? std::optional(palette().color(QPalette::Highlight)) : std::nullopt);
  const QString tip = qOpen ? l10n().playerHideQueue() : l10n().playerShowQueue();
  if (queueBtn_->toolTip() != tip) queueBtn_->setToolTip(tip);
  followPosition();
  const bool showWide = wide_;
  // isVisibleTo tells whether the child would show if the bar did, so the test does not depend on
  // the bar being on screen. Loop is always switched together with shuffle and needs no test of
  // its own.
  if (shuffle_->isVisibleTo(this) != showWide ||
      queueBtn_->isVisibleTo(this) != (showWide && bool(shell_.toggleQueue))) {
    shuffle_->setVisible(showWide);
    loop_->setVisible(showWide);
    queueBtn_->setVisible(showWide && bool(shell_.toggleQueue));
    layoutRow();
  }
}

// Played share from 0 to 1: position 45 of 180 gives 0.25. No controller or a duration of zero
// gives 0, which also avoids the division; a position past the end is held at 1.
double MiniPlayer::target() const {
  const double d = controller_ ? controller_->duration() : 0.0;
  return d > 0 ? std::clamp(controller_->position() / d, 0.0, 1.0) : 0.0;
}

// The last argument is the share of the line that one unit of time covers: a duration of 200 gives
// 0.005, an unknown duration 0.
void MiniPlayer::followPosition() {
  if (!controller_ || !isVisible()) return;
  const double d = controller_->duration();
  lineGlide_->moveTo(progress_, target(), line_->width(), d > 0 ? 1.0 / d : 0.0);
}

int MiniPlayer::fillPixels() const { return int(std::lround(line_->width() * progress_)); }

void MiniPlayer::setProgress(double v) {
  progress_ = v;
  const int fill = fillPixels();
  if (fill == paintedFill_) return;
  // Only the strip between the old and the new end is painted (with the rounded end's
  // width on both sides): the line lies over the translucent bar, so whatever it repaints,
  // the bar, its buttons and the page beneath paint again, four times a second.
  QRect strip = line_->rect();
  // paintedFill_ is -1 until the first paint, and then the whole line is painted. Later, a step
  // from 75 to 76 repaints from 72 to 79, clipped to the line.
  if (paintedFill_ >= 0) {
    constexpr int kEnd = 3;
    strip.setLeft(std::min(fill, paintedFill_) - kEnd);
    strip.setRight(std::max(fill, paintedFill_) + kEnd);
    strip &= line_->rect();
  }
  // A tick's step paints at once: a queued update would cost the event loop a second pass
  // for each tick. A glide's frames are queued with the rest of the frame.
  if (lineGlide_->gliding())
    line_->update(strip);
  else
    line_->repaint(strip);
}

void MiniPlayer::showEvent(QShowEvent* e) {
  // What moved out of sight is shown as it stands, without a glide.
  lineGlide_->stop();
  // The value is set before refresh, so that followPosition starts from the target itself and has
  // no distance to cover.
  progress_ = target();
  refresh();
  QWidget::showEvent(e);
}

// Works from both edges: artwork from the left, buttons from the right, and the texts get what
// remains. With a height of 64 the row is 51 high and the artwork sits at y = 4 + 6 = 10.
void MiniPlayer::layoutRow() {
  glass_->setGeometry(rect());
  const int h = height();
  const int rowH = h - 4 - 4 - 5;  // the progress line and its gap below the row
  int x = 14;
  art_->setGeometry(x, 4 + (rowH - 38) / 2, 38, 38);
  x += 38 + 12;
  QList<QWidget*> right;
  if (wide_) right << shuffle_;
  right << prev_ << play_ << next_;
  if (wide_) right << loop_;
  // This hides the box, not the button in it, which keeps its own visibility.
  if (miniWin_) miniWin_->setVisible(wide_);
  if (wide_ && miniWin_) right << miniWin_;
  if (wide_ && shell_.toggleQueue) right << queueBtn_;
  int rx = width() - 14;
  // Walked backwards because rx moves left from the right margin; the last widget in the list ends
  // up rightmost.
  for (auto it = right.rbegin(); it != right.rend(); ++it) {
    QWidget* w = *it;
    const QSize s = w->sizeHint();
    rx -= s.width();
    w->setGeometry(rx, 4 + (rowH - s.height()) / 2, s.width(), s.height());
  }
  // A bar too narrow for its buttons gives the texts a width of zero, never a negative one.
  const int textW = std::max(0, rx - 12 - x);
  const int th = title_->sizeHint().height(),
            sh = !sub_->isHidden() ? sub_->sizeHint().height() : 0;
  const int ty = 4 + (rowH - th - sh) / 2;
  title_->setGeometry(x, ty, textW, th);
  sub_->setGeometry(x, ty + th, textW, sh);
  // At a height of 64 the line starts at y = 55, just where the row ends, and leaves 6 pixels
  // below it.
  line_->setGeometry(14, h - 4 - 3 - 2, width() - 28, 3);
}

void MiniPlayer::resizeEvent(QResizeEvent*) { layoutRow(); }

void MiniPlayer::paintEvent(QPaintEvent*) {}

// Paints the line in its place: the track first, then the filled part over it. Returning true
// keeps the widget's own paint handler from running.
bool MiniPlayer::eventFilter(QObject* o, QEvent* e) {
  if (o == line_ && e->type() == QEvent::Paint) {
    QPainter p(line_);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF r(line_->rect());
    p.setBrush(withOpacity(Theme::current().onSurface, 0.22));
    p.drawRoundedRect(r, 2, 2);
    // Recorded at paint time, not in setProgress, so the next comparison is made with what was
    // really drawn.
    paintedFill_ = fillPixels();
    if (paintedFill_ > 0) {
      p.setBrush(palette().color(QPalette::Highlight));
      p.drawRoundedRect(QRectF(r.left(), r.top(), paintedFill_, r.height()), 2, 2);
    }
    return true;
  }
  return QWidget::eventFilter(o, e);
}

void MiniPlayer::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    if (shell_.open) shell_.open();
    e->accept();
    return;
  }
  QWidget::keyPressEvent(e);
}

// Starts a gesture with a first sample at time 0. Positions are global, so distances do not depend
// on where the bar itself lies.
void MiniPlayer::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
  pressed_ = true;
  drag_ = Drag::None;
  pressPos_ = e->globalPosition();
  samples_.clear();
  clock_.restart();
  samples_.emplace_back(0, pressPos_);
  e->accept();
}

void MiniPlayer::mouseMoveEvent(QMouseEvent* e) {
  if (!pressed_) return;
  const QPointF d = e->globalPosition() - pressPos_;
  samples_.emplace_back(clock_.elapsed(), e->globalPosition());
  // Keeps roughly the last 100 ms, so the speed at release reflects the final movement. With
  // samples at 0, 40, 90 and 130 the first is dropped, leaving a span of 90. Two samples always
  // stay, as a speed needs both.
  while (samples_.size() > 2 && samples_.back().first - samples_.front().first > 100)
    samples_.pop_front();
  // The direction is chosen once, by the larger axis past its threshold, and holds until release.
  // An upward pull has a negative y.
  if (drag_ == Drag::None) {
    if (d.y() <= pg::kMiniPullStart && std::abs(d.y()) > std::abs(d.x())) {
      drag_ = Drag::Vertical;
      // At least 1, because the pull is divided by it: 200 pixels up in a window 800 high gives an
      // open value of 0.25.
      screenH_ = window() ? std::max(1, window()->height()) : 1.0;
      if (shell_.dragBegin) shell_.dragBegin();
      if (shell_.setOpenValue) shell_.setOpenValue(0.0);
    } else if (std::abs(d.x()) > 8 && std::abs(d.x()) > std::abs(d.y())) {
      drag_ = Drag::Horizontal;
    }
  }
  if (drag_ == Drag::Vertical && shell_.setOpenValue)
    shell_.setOpenValue(std::clamp(-d.y() / screenH_, 0.0, 1.0));
}

// Ends the gesture: a vertical drag settles the player open or closed, a horizontal one may skip,
// and a press that never became a drag counts as a click.
void MiniPlayer::mouseReleaseEvent(QMouseEvent* e) {
  if (!pressed_ || e->button() != Qt::LeftButton) return;
  pressed_ = false;
  const QPointF d = e->globalPosition() - pressPos_;
  QPointF v(0, 0);
  if (samples_.size() >= 2) {
    const auto& a = samples_.front();
    const auto& b = samples_.back();
    // Milliseconds become seconds, with at least 1 ms so two samples of the same instant do not
    // divide by zero. 30 pixels in 60 ms give 500 px/s.
    const double dt = std::max<qint64>(1, b.first - a.first) / 1000.0;
    v = (b.second - a.second) / dt;
  }
  // Cleared before any callback runs, so none of them finds a drag still in progress.
  const Drag drag = std::exchange(drag_, Drag::None);
  if (drag == Drag::Vertical) {
    const double value = shell_.openValue ? shell_.openValue() : 0.0;
    if (pg::miniDragOpens(v.y(), value)) {
      if (shell_.flingOpen) shell_.flingOpen();
    } else if (shell_.flingClosed) {
      shell_.flingClosed();
    }
    // Sent last, after the fling either way, to match the dragBegin sent when the pull started.
    if (shell_.dragEnd) shell_.dragEnd();
    return;
  }
  if (drag == Drag::Horizontal) {
    if (!controller_ || !queue_) return;
    const pg::Skip skip = pg::miniSwipe(d.x(), v.x(), queue_->hasNext(),
                                        queue_->hasPrevious() || controller_->hasFile());
    if (skip == pg::Skip::None) return;
    transport::act(
        skip == pg::Skip::Next ? transport::Action::Next : transport::Action::Previous, queue_,
        controller_, QStringLiteral("glissement mini-lecteur"),
        QStringLiteral("v=%1 px/s dist=%2 px").arg(std::lround(v.x())).arg(std::lround(d.x())));
    return;
  }
  // A release outside the bar opens nothing, so a press can be given up by moving off it.
  if (rect().contains(e->position().toPoint()) && shell_.open) shell_.open();
}
