/*
 * Carries an engine-drawn picture from a registered texture to the widget. A queued initGpuNow()
 * registers the texture once the view is visible and has a size. From then on the frame clock's
 * ticks reach renderAndShow(), which has the engine render, reads the result into picture_ and
 * asks for a repaint. textureId_ and picture_ link these steps: without an id a tick renders
 * nothing, and without an image paintEvent() has no frame to draw. The oscilloscope adds two other
 * ways to draw for when the texture path is missing; the spectrum adds only its own engine calls
 * and settings.
 */
#include "visualizers/engine_effect_view.h"

#include "engine/quaven_audio.h"
#include "persistence/user_settings.h"
#include "visualizers/frame_clock.h"
#include "visualizers/viz_texture_slot.h"
#include "platform/app_log.h"

#include <QEvent>
#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QWindow>

#include <cmath>
#include <mutex>

// The module is a static library: its resources are registered by hand.
static void initVisualizerShadersOnce() { Q_INIT_RESOURCE(visualizer_shaders); }

namespace {
// Q_INIT_RESOURCE cannot be used inside a namespace, so the macro sits in the global function
// above and only the once-guard is here.
void initVisualizerShaders() {
  static std::once_flag once;
  std::call_once(once, initVisualizerShadersOnce);
}

void rgbFractions(qint64 rgb, double& r, double& g, double& b) {
  // Bits above the low 24 are masked off: 0xFF8000 gives 1, about 0.502 and 0.
  r = ((rgb >> 16) & 0xFF) / 255.0;
  g = ((rgb >> 8) & 0xFF) / 255.0;
  b = (rgb & 0xFF) / 255.0;
}
}  // namespace

void pushStereoColours(QuavenAudio& audio) {
  const auto* s = UserSettings::instance();
  if (!s) return;
  double r, g, b;
  rgbFractions(s->stereoMonoColor(), r, g, b);
  audio.setStereoMonoColor(r, g, b);
  rgbFractions(s->stereoLeftColor(), r, g, b);
  audio.setStereoLeftColor(r, g, b);
  rgbFractions(s->stereoRightColor(), r, g, b);
  audio.setStereoRightColor(r, g, b);
  audio.setStereoBicolor(s->stereoBicolor());
}

EngineEffectView::EngineEffectView(QuavenAudio& audio, QWidget* parent, VizFrameReader reader)
    : QWidget(parent),
      audio_(audio),
      reader_(reader ? std::move(reader) : engineFrameReader(audio)) {
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  setFocusPolicy(Qt::ClickFocus);
  FrameClock::instance().attach(this, [this](qint64 us) { onTick(us); });
}

EngineEffectView::~EngineEffectView() {
  // A view outliving the run's clock and slot has nothing left to leave.
  if (FrameClock* clock = FrameClock::current()) clock->detach(this);
  if (VizTextureSlot* slot = VizTextureSlot::current()) slot->viewDisposed(this, holder_, audio_);
}

bool EngineEffectView::usesTexture() const { return audio_.vizGpuAvailable(); }

QSize EngineEffectView::wantedSize() const {
  const double s = pixelScale();
  // Part pixels are dropped: a width of 333 at scale 1.5 asks for 499, not 500.
  return QSize(int(std::trunc(width() * s)), int(std::trunc(height() * s)));
}

void EngineEffectView::initGpuNow() {
  // A view nobody sees leaves the one slot to the views that are seen.
  if (!usesTexture() || !isVisible()) return;
  const QSize size = wantedSize();
  if (size.width() <= 0 || size.height() <= 0) return;
  auto& slot = VizTextureSlot::instance();
  // Three cases: the slot is ours at this size, and nothing is done; it is ours at another size,
  // and the registration is resized under the same id; or it is not ours, and a new registration
  // is made. The last stores its id and size only on success, so a refusal leaves the earlier
  // values in place.
  if (textureId_ >= 0 && size == texSize_ && slot.owns(this)) return;
  if (textureId_ >= 0 && slot.owns(this)) {
    audio_.vizResizeRegister(size.width(), size.height());
    texSize_ = size;
    return;
  }
  const qint64 id = registerTexture(size.width(), size.height());
  afterRegister(id);
  if (id >= 0) {
    textureId_ = id;
    texSize_ = size;
    slot.registered(this, holder_);
    update();
  }
}

void EngineEffectView::setBlackBeneath(bool on) {
  blackBeneath_ = on;
  audio_.vizSetFrameOnBlack(on);
}

void EngineEffectView::onTick(qint64) {
  if (textureId_ >= 0 && audio_.vizFrameDue()) renderAndShow();
}

void EngineEffectView::renderAndShow() {
  if (textureId_ < 0) return;
  if (!VizTextureSlot::instance().owns(this)) {
    // Another area's view took the one slot: register ours again at our size.
    const qint64 id = registerTexture(texSize_.width(), texSize_.height());
    afterRegister(id);
    // Without an id nothing is rendered this time; the last picture stays, and the slot is not
    // marked as ours.
    if (id < 0) return;
    textureId_ = id;
    VizTextureSlot::instance().registered(this, holder_);
  }
  renderTexture();
  if (reader_(textureId_, picture_)) {
    // Flattening changes the image, so the opaque flag is worked out again from its format, for
    // syncOpaque() to read below.
    if (blackBeneath_ && !picture_.opaque && !picture_.image.isNull()) {
      flattenOntoBlack(picture_.image);
      picture_.opaque = picture_.image.format() == QImage::Format_RGB32;
    }
    syncOpaque();
    // Only what changed, where the picture is shown pixel for pixel: the rest of the view
    // already shows the same.
    if (picture_.changed && shownOneToOne())
      update(*picture_.changed);
    else
      update();
  }
}

// The changed rectangle is in picture pixels, while update() takes widget coordinates. If a 400 x
// 300 picture filled an 800 x 600 view, a change at (10, 10) would show at (20, 20), so a partial
// repaint would miss it.
bool EngineEffectView::shownOneToOne() const {
  return picture_.image.size() == size() && devicePixelRatioF() == 1.0;
}

void EngineEffectView::syncOpaque() {
  // An opaque frame covers the view: the area and the screen beneath need not be painted
  // again under each frame.
  const bool opaque = textureId_ >= 0 && !picture_.image.isNull() && picture_.opaque;
  if (testAttribute(Qt::WA_OpaquePaintEvent) != opaque)
    setAttribute(Qt::WA_OpaquePaintEvent, opaque);
}

void EngineEffectView::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  // While a texture is expected but no image has come yet, neither branch runs and only the
  // overlay is painted.
  if (textureId_ >= 0 && !picture_.image.isNull()) {
    // The area's rounded mask makes the clip a region of many rectangles, over which the
    // painter blends a picture span by span through its thread pool; within one rectangle
    // it copies rows (a source rectangle instead of the clip went to the pool again).
    for (const QRect& r : e->region()) {
      p.setClipRect(r);
      p.drawImage(QRectF(rect()), picture_.image);
    }
    // Otherwise the overlay would be cut to the last rectangle of the loop.
    p.setClipping(false);
  } else if (!usesTexture()) {
    paintFallback(p);
  }
  paintOverlay(p);
}

void EngineEffectView::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  QPointer<EngineEffectView> self(this);
  // Runs once control is back in the event loop, so several resizes in one layout pass all see the
  // final size: the first call registers it and the later ones find it already done.
  QTimer::singleShot(0, this, [self] {
    if (self) self->initGpuNow();
  });
}

void EngineEffectView::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  if (window() != watchedWindow_) {
    if (watchedWindow_) watchedWindow_->removeEventFilter(this);
    watchedWindow_ = window();
    watchedWindow_->installEventFilter(this);
  }
  updateClock();
  QPointer<EngineEffectView> self(this);
  QTimer::singleShot(0, this, [self] {
    if (self) self->initGpuNow();
  });
}

void EngineEffectView::hideEvent(QHideEvent* e) {
  QWidget::hideEvent(e);
  updateClock();
}

bool EngineEffectView::eventFilter(QObject* watched, QEvent* event) {
  // A filter sees the event before the window has handled it, so the state is read one turn of the
  // event loop later.
  if (watched == watchedWindow_ && (event->type() == QEvent::WindowStateChange ||
                                    event->type() == QEvent::Show || event->type() == QEvent::Hide))
    QTimer::singleShot(0, this, [this] { updateClock(); });
  return QWidget::eventFilter(watched, event);
}

void EngineEffectView::updateClock() {
  const QWidget* w = window();
  // Qt still calls a widget in a minimized window visible, so that state is asked for separately.
  const bool seen = isVisible() && w && !w->isMinimized();
  FrameClock::instance().setVisible(this, seen);
}

// ---------------------------------------------------------------- oscilloscope

OscilloscopeWidget::OscilloscopeWidget(QuavenAudio& audio, QWidget* parent, VizFrameReader reader)
    : EngineEffectView(audio, parent, std::move(reader)) {
  applySettings();
  if (auto* s = UserSettings::instance())
    connect(s, &UserSettings::changed, this, [this] { applySettings(); });
  // The other ways are set up only when there is no texture path: the engine's own renderer if
  // vizInit() accepts, else the program. engineViz_ also tells the destructor whether a
  // vizUninit() is owed.
  if (audio_.vizGpuAvailable()) return;  // the texture path
  if (audio_.vizInit())
    engineViz_ = true;
  else
    loadProgram(QStringLiteral("OscilloscopeWidget: shader load failed — "));
}

OscilloscopeWidget::~OscilloscopeWidget() {
  if (engineViz_) audio_.vizUninit();
}

void OscilloscopeWidget::applySettings() {
  const auto* s = UserSettings::instance();
  if (!s) return;
  audio_.vizWake();
  audio_.setVizLineWidth(s->vizLineThickness());
  audio_.setCrtFlags(int(s->crtFlags()));
  pushStereoColours(audio_);
}

void OscilloscopeWidget::loadProgram(const QString& failure) {
  initVisualizerShaders();
  QFile f(QStringLiteral(":/shaders/oscilloscope.frag"));
  QByteArray source;
  if (f.open(QIODevice::ReadOnly)) source = f.readAll();
  if (source.trimmed().isEmpty()) {
    logLine(logVisualizers(),
            failure + (f.error() != QFileDevice::NoError ? f.errorString()
                                                         : QStringLiteral("empty program")));
    return;
  }
  // The text is not compiled here. That it is not empty is what lets onTick() build waveform
  // pictures and paintFallback() draw them; the drawing itself is done by paintProgram().
  program_ = source;
  update();
}

bool OscilloscopeWidget::usesTexture() const { return audio_.vizGpuAvailable() && !gpuGivenUp_; }

qint64 OscilloscopeWidget::registerTexture(int w, int h) {
  const qint64 id = audio_.vizRegister(w, h);
  // Refusals add up over the view's life, with no reset on success. The third turns usesTexture()
  // false for good and loads the program directly, without trying vizInit().
  if (id < 0 && !gpuGivenUp_ && ++gpuFailures_ >= 3) {
    gpuGivenUp_ = true;
    loadProgram(QStringLiteral("OscilloscopeWidget: fallback shader load failed — "));
  }
  return id;
}

void OscilloscopeWidget::renderTexture() { audio_.vizRenderAndNotify(); }

void OscilloscopeWidget::onTick(qint64 us) {
  if (usesTexture()) {
    EngineEffectView::onTick(us);
    return;
  }
  if (!audio_.vizFrameDue()) return;
  if (engineViz_) {
    audio_.vizRender();
  } else if (!program_.isEmpty()) {
    buildWaveImage();
    update();
  }
}

void OscilloscopeWidget::buildWaveImage() {
  audio_.getWaveform(left_, right_);
  QImage img(256, 2, QImage::Format_RGBA8888);
  for (int row = 0; row < 2; ++row) {
    const auto& v = row == 0 ? left_ : right_;
    uchar* px = img.scanLine(row);
    for (int i = 0; i < 256; ++i) {
      // Maps -1..1 to 0..255, cutting off what lies outside: 0.5 becomes 0.75 and is stored as
      // 191, which paintProgram() turns back into about 0.498. Silence is stored as 127, a hair
      // below the middle.
      const double a = std::clamp(double(v[i]) * 0.5 + 0.5, 0.0, 1.0);
      px[i * 4] = uchar(std::trunc(a * 255.0));
      px[i * 4 + 1] = 0;
      px[i * 4 + 2] = 0;
      px[i * 4 + 3] = 255;
    }
  }
  waveImage_ = std::move(img);
}

void OscilloscopeWidget::paintFallback(QPainter& p) {
  // The engine's own renderer shows nothing here; the program needs a waveform first.
  if (engineViz_ || program_.isEmpty() || waveImage_.isNull()) return;
  // Keeps the clip, pen and render hint set here from reaching the overlay, which uses the same
  // painter.
  p.save();
  p.setClipRect(rect());
  paintProgram(p, waveImage_, size());
  p.restore();
}

void OscilloscopeWidget::paintProgram(QPainter& p, const QImage& wave, const QSizeF& size) {
  // As shaders/oscilloscope.frag: the left trace through the upper half, the right through
  // the lower, 2 px wide, in the default stereo colours, left over right.
  const double w = size.width(), h = size.height();
  const QColor colours[2] = {QColor(0xF3, 0xF1, 0xF9), QColor(0xDD, 0x49, 0x8D)};
  p.setRenderHint(QPainter::Antialiasing);
  for (int row : {1, 0}) {
    const uchar* px = wave.constScanLine(row);
    // With a height of 100 the left trace is centred on 25 and the right on 75, each swinging by
    // at most 22, so their centre lines stay within 3..47 and 53..97 and cannot cross.
    const double mid = h * (row == 0 ? 0.25 : 0.75);
    QPainterPath path;
    for (int i = 0; i < 256; ++i) {
      const double v = std::clamp(px[i * 4] / 255.0 * 2.0 - 1.0, -1.0, 1.0);
      // The half step centres each sample in its column: at a width of 512 the points run from 1
      // to 511.
      const QPointF pt((i + 0.5) * w / 256.0, mid - v * h * 0.22);
      if (i == 0)
        path.moveTo(pt);
      else
        path.lineTo(pt);
    }
    p.setPen(QPen(colours[row], 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
  }
}

// ---------------------------------------------------------------- spectrum

SpectrumWidget::SpectrumWidget(QuavenAudio& audio, QWidget* parent, VizFrameReader reader)
    : EngineEffectView(audio, parent, std::move(reader)) {
  applySettings();
  if (auto* s = UserSettings::instance())
    connect(s, &UserSettings::changed, this, [this] { applySettings(); });
}

void SpectrumWidget::applySettings() {
  const auto* s = UserSettings::instance();
  if (!s) return;
  audio_.vizWake();
  pushStereoColours(audio_);
  audio_.setSpectrumPalette(int(s->spectrumPalette()));
}

// There is no fallback here: without the texture path the base class's empty paintFallback()
// leaves the view bare.
qint64 SpectrumWidget::registerTexture(int w, int h) { return audio_.spectrumRegister(w, h); }
void SpectrumWidget::renderTexture() { audio_.spectrumRenderAndNotify(); }
