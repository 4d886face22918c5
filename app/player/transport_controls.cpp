/*
 * Draws the player's small transport surfaces and turns clicks, drags and keys on them into calls
 * on the player and the queue. Button actions go through transport::act with a source name for the
 * log; seeks go straight to PlayerController::seek. In the other direction, the controller's
 * changed and positionChanged signals make the widgets read its state afresh, and the seek
 * displays skip this while hidden and catch up when shown. Controllers are held in guarded
 * pointers, so code here tests them before use. Times from the controller are in seconds, while
 * SeekRow's slider counts milliseconds.
 */
#include "player/transport_controls.h"

#include <QApplication>
#include <algorithm>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>
#include <QStyle>

#include <QVBoxLayout>

#include "l10n/app_localizations.h"
#include "player/fullscreen_seek_bar.h"
#include "player/transport_glyphs.h"
#include "player/player_chrome.h"
#include "playback/player_controller.h"
#include "playback/queue_controller.h"
#include "playback/transport_log.h"
#include "player/player_icons.h"
#include "player/fullscreen_viz_mode.h"
#include "player/player_gestures.h"
#include "player/player_time_labels.h"
#include "ui/theme.h"

using namespace transport_glyphs;

namespace {

// Passed along with the duration to the total label and the compact bar, so that both know when
// the track loops without end.
bool infinite(const PlayerController& c) {
  return c.effectiveForceLoopMode() == ForcedLoopMode::Infinite;
}

}  // namespace

namespace transport {

void previous(QueueController* queue, PlayerController* c, const QString& source) {
  act(Action::Previous, queue, c, source);
}

void playPause(QueueController* queue, PlayerController* c, const QString& source) {
  act(Action::PlayPause, queue, c, source);
}

void next(QueueController* queue, PlayerController* c, const QString& source) {
  act(Action::Next, queue, c, source);
}

// The guarded pointers turn null when a controller is destroyed, so a later click passes null on
// instead of a dangling pointer. The connections end with context or with the button, whichever
// goes first.
void wire(QAbstractButton* prev, QAbstractButton* play, QAbstractButton* next,
          QueueController* queue, PlayerController* c, const QString& source, QObject* context) {
  QPointer<QueueController> q(queue);
  QPointer<PlayerController> pc(c);
  QObject::connect(prev, &QAbstractButton::clicked, context,
                   [q, pc, source] { previous(q, pc, source); });
  QObject::connect(play, &QAbstractButton::clicked, context,
                   [q, pc, source] { playPause(q, pc, source); });
  // The qualification is needed: a plain next would name the button parameter, which hides the
  // function.
  QObject::connect(next, &QAbstractButton::clicked, context,
                   [q, pc, source] { transport::next(q, pc, source); });
}

}  // namespace transport

// ---------------------------------------------------------------- glyph button

OutlinedGlyphButton::OutlinedGlyphButton(uint codePoint, int size, QWidget* parent)
    : QAbstractButton(parent), code_(codePoint), size_(size) {
  setCursor(Qt::PointingHandCursor);
  // Only the Tab key gives focus, so a mouse click doesn't leave the focus frame from paintEvent
  // behind.
  setFocusPolicy(Qt::TabFocus);
}

// The full-screen bar calls this on every controller change; the early return avoids a repaint
// when the icon stays the same.
void OutlinedGlyphButton::setGlyph(uint codePoint) {
  if (code_ == codePoint) return;
  code_ = codePoint;
  update();
}

// Paints the glyph five times: four dark copies shifted left, right, up and down, then the light
// one on top, so it stays readable on light and dark pictures alike.
void OutlinedGlyphButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box((width() - size_) / 2.0, (height() - size_) / 2.0, size_, size_);
  const qreal a = isEnabled() ? 1.0 : 0.38;
  // The outline: the glyph in a dark tone, nudged around its place.
  QColor dark(0, 0, 0, int(150 * a));
  // The shift grows with the glyph but is at least one pixel: size 40 gives about 1.8, and sizes
  // up to 22 give 1.
  const qreal d = std::max<qreal>(1.0, size_ / 22.0);
  for (const QPointF off : {QPointF(-d, 0), QPointF(d, 0), QPointF(0, -d), QPointF(0, d)})
    PlayerIcons::paint(p, box.translated(off), code_, dark);
  // Pressed dims the light glyph to 70 percent, disabled to 38 percent; the outline follows the
  // disabled state alone.
  QColor light(255, 255, 255, int(255 * a * (isDown() ? 0.7 : 1.0)));
  PlayerIcons::paint(p, box, code_, light);
  if (hasFocus()) {
    p.setPen(QPen(QColor(255, 255, 255, 120), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
  }
}

// ---------------------------------------------------------------- seek row

SeekRow::SeekRow(PlayerController* controller, QWidget* parent, std::optional<QColor> textColor)
    : QWidget(parent), controller_(controller) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  elapsed_ = new QLabel(this);
  total_ = new QLabel(this);
  for (QLabel* l : {elapsed_, total_}) {
    QFont f = l->font();
    f.setPointSizeF(f.pointSizeF() * 0.8);
    l->setFont(f);
    if (textColor)
      l->setStyleSheet(QStringLiteral("color: rgba(%1,%2,%3,%4);")
                           .arg(textColor->red())
                           .arg(textColor->green())
                           .arg(textColor->blue())
                           .arg(textColor->alpha()));
  }
  slider_ = new QSlider(Qt::Horizontal, this);
  // A placeholder range until refresh sets the real one from the track's duration.
  slider_->setRange(0, 1000);
  slider_->setFixedHeight(20);
  styleSlider();
  slider_->setFocusPolicy(Qt::TabFocus);
  slider_->setAccessibleName(l10n().transportSeek());
  // The range is in milliseconds: the arrows step as the full player's bar does.
  slider_->setSingleStep(int(playergestures::kSeekKeyStep * 1000));
  slider_->setPageStep(int(6 * playergestures::kSeekKeyStep * 1000));
  row->addWidget(elapsed_);
  row->addWidget(slider_, 1);
  row->addWidget(total_);
  // dragging_ holds the drag's target in seconds from press to release. While it is set, refresh
  // leaves the thumb and the elapsed label alone, so position ticks can't pull the thumb from
  // under the pointer.
  connect(slider_, &QSlider::sliderPressed, this, [this] {
    emit pressed();
    dragging_ = slider_->value() / 1000.0;
  });
  connect(slider_, &QSlider::sliderMoved, this, [this](int v) {
    if (!controller_) return;
    dragging_ = v / 1000.0;
    elapsed_->setText(playertime::format(*dragging_));
  });
  // The seek comes first, since it needs dragging_. The value must be cleared before refresh,
  // which would otherwise return before updating the slider.
  connect(slider_, &QSlider::sliderReleased, this, [this] {
    if (controller_ && dragging_) controller_->seek(*dragging_);
    dragging_.reset();
    refresh();
  });
  // A click or a key on the bar seeks too.
  connect(slider_, &QSlider::actionTriggered, this, [this](int action) {
    // Drags are left to the press, move and release handlers above; without this test a drag would
    // seek at each step.
    if (action == QAbstractSlider::SliderMove || slider_->isSliderDown() || !controller_) return;
    // actionTriggered is emitted before the slider takes its new value, so the seek is queued and
    // reads the value once it has been updated.
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (controller_) controller_->seek(slider_->value() / 1000.0);
        },
        Qt::QueuedConnection);
  });
  // A row out of sight skips the tick's updates and catches up when it shows.
  if (controller_) {
    const auto refreshShown = [this] {
      if (isVisible()) refresh();
    };
    connect(controller_, &PlayerController::changed, this, refreshShown);
    connect(controller_, &PlayerController::positionChanged, this, refreshShown);
  }
  // Sets the labels and the slider's enabled state at once, also when there is no controller and
  // no signal will ever come.
  refresh();
}

void SeekRow::styleSlider() {
  // The thin slider: a 3 px track and a thumb of radius 5 (margins -4/-3 make it 10 high).
  const ColorScheme& cs = Theme::current();
  slider_->setStyleSheet(
      QStringLiteral("QSlider { background: transparent; }"
                     "QSlider::groove:horizontal { height: 3px; border-radius: 1px;"
                     " background: %1; }"
                     "QSlider::sub-page:horizontal { height: 3px; border-radius: 1px; background: %2; }"
                     "QSlider::handle:horizontal { width: 10px; margin: -4px 0 -3px 0;"
                     " border-radius: 5px; background: %2; }"
                     "QSlider::handle:horizontal:disabled, QSlider::sub-page:horizontal:disabled"
                     " { background: %3; }")
          .arg(cssColor(withOpacity(cs.onSurface, 0.22)), cssColor(cs.primary),
               cssColor(withOpacity(cs.onSurface, 0.38))));
}

// slider_ is null until the constructor has created it, hence the test before restyling.
void SeekRow::changeEvent(QEvent* e) {
  // The row outlives a change of theme (the mini window keeps it): its slider takes the new
  // colours, which its own style sheet would otherwise keep.
  if (slider_ &&
      (e->type() == QEvent::PaletteChange || e->type() == QEvent::ApplicationPaletteChange))
    styleSlider();
  QWidget::changeEvent(e);
}

void SeekRow::showEvent(QShowEvent* e) {
  refresh();
  QWidget::showEvent(e);
}

QString SeekRow::elapsedText() const { return elapsed_->text(); }
QString SeekRow::totalText() const { return total_->text(); }

// Copies the controller's state into the row. With no controller, no file or no positive duration
// the slider is disabled and rests at 0. The total is updated even during a drag, the rest is not.
void SeekRow::refresh() {
  const PlayerController* c = controller_;
  const double duration = c && c->hasFile() ? c->duration() : 0.0;
  const bool seekable = duration > 0;
  total_->setText(playertime::total(duration, c && infinite(*c)));
  if (dragging_) return;
  elapsed_->setText(playertime::format(c && c->hasFile() ? c->elapsed() : 0.0));
  // Keeps updates that come from the player from going out as slider signals, as if the user had
  // changed the value.
  const QSignalBlocker block(slider_);
  slider_->setEnabled(seekable);
  // The range must be set before the value, because setValue clamps to the current range: going
  // from a 60 s track to second 100 of a longer one would otherwise stop at 60000.
  slider_->setRange(0, seekable ? int(duration * 1000) : 1000);
  // The position is limited to the track's length before conversion; 12.3456 s becomes 12345.
  slider_->setValue(seekable ? int(std::clamp(c->position(), 0.0, duration) * 1000) : 0);
}

// ---------------------------------------------------------------- compact seek bar

namespace {

// Feeds a compact seek bar from the controller while it is shown, and once as it shows.
class SeekBarFeed : public QObject {
public:
  SeekBarFeed(FullscreenSeekBar* bar, PlayerController* controller)
      : QObject(bar), bar_(bar), c_(controller) {
    // Installed before the null test, so a bar without a controller is still set to its empty
    // state when shown.
    bar->installEventFilter(this);
    if (!controller) return;
    const auto shownOnly = [this] {
      if (bar_->isVisible()) feed();
    };
    connect(controller, &PlayerController::changed, this, shownOnly);
    connect(controller, &PlayerController::positionChanged, this, shownOnly);
    connect(bar, &FullscreenSeekBar::seekRequested, this, [this](double s) {
      if (c_) c_->seek(s);
    });
    feed();
  }
  // Hands over position, elapsed time, duration and loop state in one call; all the times are 0
  // while no file is loaded.
  void feed() {
    const bool loaded = c_ && c_->hasFile();
    bar_->setState(loaded ? c_->position() : 0.0, loaded ? c_->elapsed() : 0.0,
                   loaded ? c_->duration() : 0.0, c_ && infinite(*c_));
  }

protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    // The Show event is only observed and passed on; it brings the bar up to date after the
    // signals ignored while it was hidden.
    if (o == bar_ && e->type() == QEvent::Show) feed();
    return QObject::eventFilter(o, e);
  }

private:
  FullscreenSeekBar* bar_;
  QPointer<PlayerController> c_;
};

}  // namespace

FullscreenSeekBar* followingSeekBar(PlayerController* controller, QWidget* parent) {
  auto* bar = new FullscreenSeekBar(parent);
  bar->setObjectName(QStringLiteral("fs-seek-bar"));
  // The feed is a child of the bar, which deletes it, so no pointer is kept and its raw bar_ stays
  // valid for its whole life.
  new SeekBarFeed(bar, controller);
  return bar;
}

// ---------------------------------------------------------------- full-screen bar

FullscreenTransportBar::FullscreenTransportBar(PlayerController* controller, QueueController* queue,
                                               QString logSource, QWidget* parent)
    : QWidget(parent), controller_(controller), queue_(queue), source_(std::move(logSource)) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(4);
  auto* row = new QHBoxLayout;
  row->setSpacing(0);
  row->addStretch(1);
  prev_ = new OutlinedGlyphButton(kPrev, 30, this);
  play_ = new OutlinedGlyphButton(kPlay, 40, this);
  next_ = new OutlinedGlyphButton(kNext, 30, this);
  prev_->setObjectName(QStringLiteral("fs-prev"));
  play_->setObjectName(QStringLiteral("fs-play"));
  next_->setObjectName(QStringLiteral("fs-next"));
  for (auto* b : {prev_, play_, next_}) row->addWidget(b);
  row->addStretch(1);
  col->addLayout(row);
  seek_ = followingSeekBar(controller, this);
  col->addWidget(seek_, 0, Qt::AlignHCenter);
  // The full player's own buttons: their line carries the player's detail.
  const auto press = [this](transport::Action a) {
    if (controller_)
      transport::act(a, queue_, controller_, source_, transport::playerDetail(*controller_));
  };
  connect(prev_, &QAbstractButton::clicked, this, [press] { press(transport::Action::Previous); });
  connect(play_, &QAbstractButton::clicked, this, [press] { press(transport::Action::PlayPause); });
  connect(next_, &QAbstractButton::clicked, this, [press] { press(transport::Action::Next); });
  if (controller_)
    connect(controller_, &PlayerController::changed, this, &FullscreenTransportBar::refresh);
  if (queue_) connect(queue_, &QueueController::changed, this, &FullscreenTransportBar::refresh);
  refresh();
}

// Play needs a loaded file and next needs a following queue entry. Previous is enabled by either a
// loaded file or an earlier entry, so it works on the first track too.
void FullscreenTransportBar::refresh() {
  const PlayerController* c = controller_;
  const bool loaded = c && c->hasFile();
  prev_->setEnabled(loaded || (queue_ && queue_->hasPrevious()));
  play_->setEnabled(loaded);
  play_->setGlyph(c && c->isPlaying() ? kPause : kPlay);
  next_->setEnabled(queue_ && queue_->hasNext());
  transport::name(prev_, play_, next_, c && c->isPlaying());
}

// ---------------------------------------------------------------- pointer hiding

FullscreenCursorWrap::FullscreenCursorWrap(QWidget* target, FullscreenVizMode* mode)
    : QObject(target), target_(target), mode_(mode) {
  // Without tracking, the target would get move events only while a mouse button is held.
  target->setMouseTracking(true);
  // Movements reach the child under the pointer, not the frame: watch them all.
  qApp->installEventFilter(this);
  connect(mode, &FullscreenVizMode::cursorHiddenChanged, this, [this](bool hidden) {
    if (!target_) return;
    // The pointer is blanked only while the mode is active; in any other case the widget's own
    // cursor setting is removed, so it inherits its parent's again.
    if (hidden && mode_ && mode_->active())
      target_->setCursor(Qt::BlankCursor);
    else
      target_->unsetCursor();
  });
}

// Sees the events of the whole application, so the cheap type test comes before the cast and the
// ancestor search. Movements elsewhere don't count, and the event is handed on, not consumed.
bool FullscreenCursorWrap::eventFilter(QObject* watched, QEvent* e) {
  if (mode_ && target_ && (e->type() == QEvent::MouseMove || e->type() == QEvent::HoverMove)) {
    auto* w = qobject_cast<QWidget*>(watched);
    if (w && (w == target_ || target_->isAncestorOf(w))) mode_->pokeCursor();
  }
  return QObject::eventFilter(watched, e);
}
