/*
 * Plays the launch intro in one widget: a timer turns elapsed time into progress, asks the
 * renderer for a shader image at that progress and repaints. The renderer answers by signals, so a
 * frame arrives later than its request and stays on show until a newer one replaces it. Before the
 * first frame, and after a failure, the still splash is painted instead. The renderer is created
 * after the first paint, and once the intro is done, late ticks and frames are ignored. A separate
 * coroutine draws the logo image on a pool thread.
 */
#include "shell/splash_intro.h"

#include <QPainter>
#include <QRandomGenerator>
#include <QSvgRenderer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <stdexcept>

#include "platform/app_log.h"

namespace {

QImage premultipliedRgba(const QImage& image) {
  // The overlays read the pixels as tightly packed RGBA bytes, which this four-byte format gives
  // without row padding. A null image passes through unchanged.
  if (image.isNull() || image.format() == QImage::Format_RGBA8888_Premultiplied) return image;
  return image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
}

// The frame borrows the image: its pixel pointer and image pointer refer to the caller's object,
// so it must not outlive that. A null image leaves both null.
SplashFrame frameFor(QSizeF size, const QImage& image, double t, double seed) {
  SplashFrame f;
  f.t = t;
  f.seed = seed;
  f.logo = splashLogoRect(size);
  f.centre = splashLogoCentre(size);
  if (!image.isNull()) {
    f.pixels = image.constBits();
    f.width = image.width();
    f.height = image.height();
    f.image = &image;
  }
  return f;
}

}  // namespace

// The effect is held by reference and must outlive the widget. The seed is drawn once and given to
// both the renderer and the overlay, so the two work from the same value.
SplashIntro::SplashIntro(const SplashEffect& effect, const QImage& image,
                         std::function<void()> onDone, QWidget* parent, Options options)
    : QWidget(parent),
      effect_(effect),
      image_(premultipliedRgba(image)),
      onDone_(std::move(onDone)),
      options_(std::move(options)),
      ticker_(new QTimer(this)),
      seed_(QRandomGenerator::global()->generateDouble()) {
  setObjectName(QStringLiteral("splash"));
  ticker_->setTimerType(Qt::PreciseTimer);
  ticker_->setInterval(kTickMs);
  connect(ticker_, &QTimer::timeout, this, &SplashIntro::tick);
  clock_.start();
  ticker_->start();
}

SplashIntro::~SplashIntro() = default;

bool SplashIntro::showingShader() const {
  return !options_.reducedMotion && !failed_ && !frame_.isNull();
}

void SplashIntro::startRenderer() {
  if (done_ || options_.reducedMotion || renderer_) return;
  renderer_ = options_.renderer ? options_.renderer(effect_, image_, seed_)
                                : makeCpuSplashRenderer(effect_, image_, seed_);
  connect(renderer_.get(), &SplashShaderRenderer::loaded, this, [this] {
    programReady_ = true;
    requestFrame();
  });
  connect(renderer_.get(), &SplashShaderRenderer::failed, this, &SplashIntro::onFailed);
  connect(renderer_.get(), &SplashShaderRenderer::frameReady, this, &SplashIntro::onFrame);
  renderer_->load();
}

void SplashIntro::tick() {
  if (done_) return;
  const qint64 elapsed = clock_.elapsed();
  // With a duration of 4000 ms, 1000 ms elapsed gives 0.25, and a late tick at 4100 ms is held at
  // 1. A duration of zero or less counts as over at once, which also avoids the division.
  t_ = effect_.durationMs <= 0 ? 1.0 : std::clamp(double(elapsed) / effect_.durationMs, 0.0, 1.0);
  if ((options_.reducedMotion || failed_) && elapsed > kStillEndMs) return finish();
  requestFrame();
  update();
  if (t_ >= 1) finish();
}

void SplashIntro::requestFrame() {
  // One request is outstanding at a time: a renderer slower than the tick skips moments instead of
  // building up a queue.
  if (!programReady_ || inFlight_ || failed_ || done_) return;
  inFlight_ = true;
  renderer_->render(size(), devicePixelRatioF(), t_);
}

void SplashIntro::onFrame(const QImage& frame, double t) {
  // Cleared before the checks, because an empty answer must also allow the next request; the
  // previous frame then stays on show.
  inFlight_ = false;
  if (done_ || failed_ || frame.isNull()) return;
  frame_ = frame;
  // The shell below needs painting only where the frame does not cover it: from the
  // dissolve on, or when the window grew since the frame was asked for.
  const bool covers = QSizeF(frame.size()) / frame.devicePixelRatio() == QSizeF(size());
  setAttribute(Qt::WA_OpaquePaintEvent, covers && t < 0.82);
  update();
}

void SplashIntro::onFailed(const QString& error) {
  logLine(logShell(), QStringLiteral("SplashIntro: shader load failed (") +
                          QString::fromUtf8(effect_.shaderAsset) + QStringLiteral(") — ") + error);
  if (done_) return;
  failed_ = true;
  frame_ = QImage();
  setAttribute(Qt::WA_OpaquePaintEvent, true);
  update();
  if (clock_.elapsed() > kStillEndMs) finish();
}

void SplashIntro::finish() {
  if (done_) return;
  done_ = true;
  ticker_->stop();
  update();
  // The callback runs from the event loop, outside tick and onFailed, and is dropped if the widget
  // is destroyed first.
  QTimer::singleShot(0, this, [this] {
    if (onDone_) onDone_();
  });
}

void SplashIntro::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QSizeF area(size());
  if (showingShader()) {
    // A frame drawn smaller than the window is scaled up to it.
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF(QPointF(0, 0), QSizeF(frame_.size()) / frame_.devicePixelRatio()), frame_);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // The overlay uses the current progress while the shader image shows the moment it was
    // requested for, so the overlay can be slightly ahead.
    paintAbove(p, area, effect_, image_, t_, seed_);
  } else {
    paintStill(p, area, image_, !options_.reducedMotion && !failed_);
  }
  if (!painted_) {
    painted_ = true;
    // The first frame shows the shell beneath it; from now on the still splash covers it.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    // The renderer starts once that frame is out, so that nothing of it delays the shell.
    QTimer::singleShot(0, this, &SplashIntro::startRenderer);
  }
}

void SplashIntro::paintStill(QPainter& p, QSizeF size, const QImage& image, bool loading) {
  p.fillRect(QRectF(QPointF(0, 0), size), background());
  if (image.isNull()) return;
  // The same fraction cuts target and source, so the emblem keeps its proportions: 250 × 0.582 =
  // 145.5 pixels high, taken from the top 298 or so of 512 rows.
  const double f = loading ? kSplashLogoTopFraction : 1.0;
  const QRectF logo = splashLogoRect(size);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(QRectF(logo.left(), logo.top(), kSplashLogoSide, kSplashLogoSide * f), image,
              QRectF(0, 0, image.width(), image.height() * f));
}

void SplashIntro::paintAbove(QPainter& p, QSizeF size, const SplashEffect& effect,
                             const QImage& image, double t, double seed) {
  const SplashFrame frame = frameFor(size, image, t, seed);
  if (effect.overlay) effect.overlay(p, size, frame);
  if (!effect.logoTop || image.isNull()) return;
  const double a = splashDissolveAlpha(t);
  if (a <= 0) return;
  p.save();
  p.setOpacity(a);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(QRectF(frame.logo.left(), frame.logo.top(), kSplashLogoSide,
                     kSplashLogoSide * kSplashLogoTopFraction),
              image, frame.logoSrc());
  p.restore();
}

QCoro::Task<QImage> loadSplashImage() {
  initSplashAssets();
  const QImage image = co_await QtConcurrent::run([] {
    QSvgRenderer svg(QStringLiteral(":/branding/splash/splash_logo.svg"));
    // Failure leaves the pool thread as a null image and becomes the exception after the await.
    if (!svg.isValid()) return QImage();
    QImage out(512, 512, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    svg.render(&p);
    p.end();
    return out.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  });
  if (image.isNull()) throw std::runtime_error("the splash logo asset cannot be read");
  co_return image;
}
