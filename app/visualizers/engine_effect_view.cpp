#include "visualizers/engine_effect_view.h"

#include "engine/quaven_audio.h"
#include "persistence/user_settings.h"
#include "visualizers/frame_clock.h"
#include "visualizers/viz_texture_slot.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QWindow>

#include <cmath>

namespace {
void rgbFractions(qint64 rgb, double& r, double& g, double& b) {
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
  FrameClock::instance().detach(this);
  VizTextureSlot::instance().viewDisposed(this, holder_, audio_);
}

bool EngineEffectView::usesTexture() const { return audio_.vizGpuAvailable(); }

QSize EngineEffectView::wantedSize() const {
  const double s = pixelScale();
  return QSize(int(std::trunc(width() * s)), int(std::trunc(height() * s)));
}

void EngineEffectView::initGpuNow() {
  // A view nobody sees leaves the one slot to the views that are seen.
  if (!usesTexture() || !isVisible()) return;
  const QSize size = wantedSize();
  if (size.width() <= 0 || size.height() <= 0) return;
  auto& slot = VizTextureSlot::instance();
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

void EngineEffectView::onTick(qint64) {
  if (textureId_ >= 0 && audio_.vizFrameDue()) renderAndShow();
}

void EngineEffectView::renderAndShow() {
  if (textureId_ < 0) return;
  if (!VizTextureSlot::instance().owns(this)) {
    // Another area's view took the one slot: register ours again at our size.
    const qint64 id = registerTexture(texSize_.width(), texSize_.height());
    afterRegister(id);
    if (id < 0) return;
    textureId_ = id;
    VizTextureSlot::instance().registered(this, holder_);
  }
  renderTexture();
  QImage img = reader_(textureId_);
  if (!img.isNull()) {
    frame_ = std::move(img);
    update();
  }
}

void EngineEffectView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (textureId_ >= 0 && !frame_.isNull()) {
    p.drawImage(QRectF(rect()), frame_);
  } else if (!usesTexture()) {
    paintFallback(p);
  }
  paintOverlay(p);
}

void EngineEffectView::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  QPointer<EngineEffectView> self(this);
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
  if (watched == watchedWindow_ && (event->type() == QEvent::WindowStateChange ||
                                    event->type() == QEvent::Show || event->type() == QEvent::Hide))
    QTimer::singleShot(0, this, [this] { updateClock(); });
  return QWidget::eventFilter(watched, event);
}

void EngineEffectView::updateClock() {
  const QWidget* w = window();
  const bool seen = isVisible() && w && !w->isMinimized();
  FrameClock::instance().setVisible(this, seen);
}

// ---------------------------------------------------------------- oscilloscope

OscilloscopeWidget::OscilloscopeWidget(QuavenAudio& audio, QWidget* parent, VizFrameReader reader)
    : EngineEffectView(audio, parent, std::move(reader)) {
  applySettings();
  if (auto* s = UserSettings::instance())
    connect(s, &UserSettings::changed, this, [this] { applySettings(); });
}

void OscilloscopeWidget::applySettings() {
  const auto* s = UserSettings::instance();
  if (!s) return;
  audio_.vizWake();
  audio_.setVizLineWidth(s->vizLineThickness());
  audio_.setCrtFlags(int(s->crtFlags()));
  pushStereoColours(audio_);
}

bool OscilloscopeWidget::usesTexture() const { return audio_.vizGpuAvailable() && !gpuGivenUp_; }

qint64 OscilloscopeWidget::registerTexture(int w, int h) {
  const qint64 id = audio_.vizRegister(w, h);
  if (id < 0 && ++gpuFailures_ >= 3) gpuGivenUp_ = true;
  return id;
}

void OscilloscopeWidget::renderTexture() { audio_.vizRenderAndNotify(); }

void OscilloscopeWidget::onTick(qint64 us) {
  if (usesTexture()) {
    EngineEffectView::onTick(us);
    return;
  }
  if (!audio_.vizFrameDue()) return;
  audio_.getWaveform(left_, right_);
  update();
}

void OscilloscopeWidget::paintFallback(QPainter& p) {
  // The waveform drawn on the CPU: left trace in the upper half, right in the lower.
  const auto* s = UserSettings::instance();
  const QColor left = QColor::fromRgb(QRgb(s ? s->stereoLeftColor() : 0xF3F1F9));
  const QColor right = QColor::fromRgb(QRgb(s ? s->stereoRightColor() : 0xDD498D));
  const double w = width(), h = height();
  p.setRenderHint(QPainter::Antialiasing);
  auto trace = [&](const std::array<float, 256>& v, double mid, double amp, const QColor& c) {
    QPainterPath path;
    for (int i = 0; i < 256; ++i) {
      const QPointF pt(i * w / 255.0, mid - std::clamp(double(v[i]), -1.0, 1.0) * amp);
      if (i == 0)
        path.moveTo(pt);
      else
        path.lineTo(pt);
    }
    p.setPen(QPen(c, s ? s->vizLineThickness() : 2.0));
    p.drawPath(path);
  };
  trace(left_, h * 0.25, h * 0.22, left);
  trace(right_, h * 0.75, h * 0.22, right);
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

qint64 SpectrumWidget::registerTexture(int w, int h) { return audio_.spectrumRegister(w, h); }
void SpectrumWidget::renderTexture() { audio_.spectrumRenderAndNotify(); }
