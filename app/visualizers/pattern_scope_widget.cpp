/*
 * Connects the pattern view to either the engine's renderer or its own painting, a choice useGl
 * makes anew at each call. Ticks drive both paths: one keeps options and look-ahead up to date and
 * renders, the other fetches the song, follows the cursor and volumes, and repaints on change.
 * Mouse and touch input goes through pointer_, which calls back into dragBy and the pinch
 * handlers; wheel and keys go to gestures_ or to the local scroll offset. The fallback's song,
 * cursor and volumes are filled by fetch and onTick and only read by paintFallback.
 */
#include "visualizers/pattern_scope_widget.h"

#include "engine/quaven_audio.h"
#include "persistence/user_settings.h"
#include "visualizers/pattern_painters.h"
#include "visualizers/pattern_palette.h"
#include "visualizers/viz_icons.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTouchEvent>
#include <QWheelEvent>

#include <cmath>

// UserSettings::instance() is dereferenced here, so the settings must exist before the view. The
// ended callback clears columnsDragging_, so that the next vertical drag takes a fresh starting
// column set.
PatternScopeWidget::PatternScopeWidget(QuavenAudio& audio, const QString& localFilePath,
                                       QWidget* parent, VizFrameReader reader)
    : EngineEffectView(audio, parent, std::move(reader)),
      localFilePath_(localFilePath),
      gestures_(audio, *UserSettings::instance()),
      pointer_(DragArbiter::Axis::either, 18.0,
               {.drag = [this](QPointF d, DragArbiter::Decision axis) { dragBy(d, axis); },
                .pinchStart = [this](QPointF) { gestures_.pinchStart(); },
                .pinchUpdate =
                    [this](double scale, QPointF, int pointers) {
                      if (useGl()) gestures_.pinchUpdate(scale, pointers);
                    },
                .ended = [this] { columnsDragging_ = false; }}) {
  // Qt sends touch events only to widgets that ask for them, and strong focus lets a click or Tab
  // bring the keyboard here.
  setAttribute(Qt::WA_AcceptTouchEvents);
  setFocusPolicy(Qt::StrongFocus);
  pushOptions();
  if (!useGl()) fetch();
  connect(UserSettings::instance(), &UserSettings::changed, this, [this] {
    pushOptions();
    update();
  });
}

bool PatternScopeWidget::useGl() const {
  return audio_.patternVizAvailable() && audio_.vizGpuAvailable();
}

// Above 1.0 only on the renderer path, where the texture is sized in device pixels and scroll
// distances must be scaled to match.
double PatternScopeWidget::pixelScale() const {
  const double dpr = devicePixelRatioF();
  return useGl() && dpr > 1.0 ? dpr : 1.0;
}

// Drops everything tied to the old file. Resetting fetchTries_ gives the new one its full number
// of attempts if the fetch below comes too early.
void PatternScopeWidget::setLocalFilePath(const QString& path) {
  if (path == localFilePath_) return;
  localFilePath_ = path;
  song_.reset();
  order_ = row_ = -1;
  fetchTries_ = 0;
  fetch();
  update();
}

void PatternScopeWidget::pushOptions() {
  pushPatternViz(audio_, patternVizPushFor(*UserSettings::instance(), audio_.patternSupported()));
}

// A failed fetch leaves song_ as it was; while it is empty, onTick tries again.
void PatternScopeWidget::fetch() {
  if (!audio_.patternSupported()) return;
  if (auto s = audio_.fetchPatternSong()) {
    song_ = std::move(*s);
    update();
  }
}

qint64 PatternScopeWidget::registerTexture(int w, int h) {
  audio_.setPatternVizPixelScale(pixelScale());
  return audio_.patternvizRegister(w, h);
}

void PatternScopeWidget::renderTexture() { audio_.patternvizRenderAndNotify(); }

void PatternScopeWidget::onTick(qint64 us) {
  if (useGl()) {
    const bool supported = audio_.patternSupported();
    // The options depend on whether the song has pattern data, so they are pushed again when that
    // changes. lastSupported_ starts empty, which makes the first tick push as well.
    if (!lastSupported_ || *lastSupported_ != supported) {
      lastSupported_ = supported;
      pushOptions();
    }
    const bool unsupported = !supported;
    const double ahead =
        unsupported ? patternLookahead(audio_.patternVizFutureSeconds(), textureSize().height())
                    : 0.0;
    // The look-ahead is sent when support changes or when it has moved by more than 0.2 s: after
    // 2.5, a value of 2.6 is held back and 2.8 is sent. Going back to a supported song sends 0.
    if (unsupported != lookaheadOn_ || (unsupported && std::abs(ahead - lastLookahead_) > 0.2)) {
      lookaheadOn_ = unsupported;
      lastLookahead_ = ahead;
      audio_.setLookaheadSeconds(ahead);
    }
    if (textureId() >= 0 && audio_.vizFrameDue()) {
      audio_.vizSetFrameTime(us / 1'000'000.0);
      renderAndShow();
    }
    return;
  }
  if (!song_) {
    // Gives up after 30 attempts, about half a second of 60 Hz ticks. Ticks without pattern
    // support do not count.
    if (fetchTries_ < 30 && audio_.patternSupported()) {
      ++fetchTries_;
      fetch();
    }
    return;
  }
  bool changed = false;
  if (const auto c = audio_.patternCursor(); c && (c->order != order_ || c->row != row_)) {
    order_ = c->order;
    row_ = c->row;
    changed = true;
  }
  // Volumes are read again and repainted on every tick while shown. Once switched off, the list is
  // cleared with one last repaint, and an empty list keeps the bars from being drawn.
  if (UserSettings::instance()->patternShowVolume()) {
    QList<int> v;
    for (int c = 0; c < song_->channels; ++c) v << audio_.channelVolume(c);
    volumes_ = v;
    changed = true;
  } else if (!volumes_.isEmpty()) {
    volumes_.clear();
    changed = true;
  }
  if (changed) update();
}

void PatternScopeWidget::paintFallback(QPainter& p) {
  const auto& pal = PatternPalette::at(UserSettings::instance()->patternPalette());
  p.fillRect(rect(), QColor::fromRgba(pal.background));
  if (!song_ || song_->channels <= 0) {
    paintVizIcon(p, QRectF(width() / 2.0 - 20, height() / 2.0 - 20, 40, 40), 0xE2E8,
                 QColor::fromRgba(pal.empty));
    return;
  }
  const double header =
      pal.headerStyle == PatternHeaderStyle::strip ? pattern_paint::kHeaderHeight : 0;
  const double content = pattern_paint::contentWidth(song_->channels);
  // The right-hand limit is applied here, where the content width is known; scrollFallback keeps
  // only the lower bound. Four channels take 34 + 4 * 118 = 506 px, so a 400 px view scrolls at
  // most 106.
  fallbackX_ = std::clamp(fallbackX_, 0.0, std::max(0.0, content - width()));
  p.save();
  p.translate(-fallbackX_, 0);
  if (header > 0) pattern_paint::paintHeader(p, QSizeF(content, header), song_->channels, pal);
  // Moves the origin below the header, so the body is painted from y = 0 with the header's height
  // taken off.
  p.translate(0, header);
  const QSizeF body(content, std::max(0.0, height() - header));
  pattern_paint::paintPattern(p, body, *song_, order_, row_, pal,
                              int(UserSettings::instance()->patternScrollMode()));
  if (!volumes_.isEmpty()) pattern_paint::paintVolumeBars(p, body, *song_, pal, volumes_);
  p.restore();
}

void PatternScopeWidget::scrollFallback(double dx) {
  fallbackX_ = std::max(0.0, fallbackX_ - dx);
  update();
}

// Acts only once the arbiter has decided on an axis. Vertical drags choose the column set and do
// nothing on the fallback path. The first vertical step records the starting set before its
// movement is added.
void PatternScopeWidget::dragBy(QPointF d, DragArbiter::Decision axis) {
  if (axis == DragArbiter::Decision::horizontal) {
    if (useGl())
      gestures_.scrollBy(d.x(), pixelScale());
    else
      scrollFallback(d.x());
  } else if (axis == DragArbiter::Decision::vertical && useGl()) {
    if (!columnsDragging_) {
      columnsDragging_ = true;
      gestures_.columnsDragStart();
    }
    gestures_.columnsDragUpdate(d.y());
  }
}

void PatternScopeWidget::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) pointer_.press(e->position());
}

void PatternScopeWidget::mouseMoveEvent(QMouseEvent* e) {
  if (e->buttons() & Qt::LeftButton) pointer_.move(e->position());
}

void PatternScopeWidget::mouseReleaseEvent(QMouseEvent*) { pointer_.release(); }

void PatternScopeWidget::wheelEvent(QWheelEvent* e) {
  const bool ctrl = e->modifiers() & Qt::ControlModifier;
  if (useGl()) {
    if (gestures_.wheel(e->angleDelta(), e->pixelDelta(), ctrl, pixelScale())) e->accept();
    return;
  }
  if (!ctrl) {
    // Without pixel deltas, a wheel notch of 120 angle units counts as 100 px. Horizontal movement
    // wins; otherwise vertical movement scrolls sideways.
    const QPoint d = e->pixelDelta().isNull() ? e->angleDelta() * 100 / 120 : e->pixelDelta();
    scrollFallback(d.x() != 0 ? d.x() : d.y());
    e->accept();
  }
}

void PatternScopeWidget::keyPressEvent(QKeyEvent* e) {
  if (useGl() && gestures_.key(e->key(), pixelScale())) {
    e->accept();
    return;
  }
  if (!useGl() && (e->key() == Qt::Key_Left || e->key() == Qt::Key_Right)) {
    // One press moves by one channel width. A positive distance lowers the offset, so Left shows
    // channels further to the left.
    scrollFallback(e->key() == Qt::Key_Left ? 118 : -118);
    e->accept();
    return;
  }
  EngineEffectView::keyPressEvent(e);
}

// Touch events go straight to pointer_, and its result tells Qt whether they were handled.
bool PatternScopeWidget::event(QEvent* e) {
  switch (e->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
      return pointer_.touch(static_cast<QTouchEvent*>(e));
    default:
      return EngineEffectView::event(e);
  }
}
