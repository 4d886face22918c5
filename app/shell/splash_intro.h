#pragma once
// SplashIntro: the animated intro laid over the shell at launch. It plays one effect: the
// effect's shader image (made off the GUI thread by a SplashShaderRenderer), the effect's
// overlay painted above it and, for the effects that ask for it, the emblem, all fading out
// at the end so that the shell shows through. The timeline starts when the widget is
// created: a shader that is ready late joins the effect part-way, and one that is not ready
// before the end leaves the intro on the still splash (the emblem on the dark background).
//
// It never holds the shell back: where the shader cannot be had (an effect without a program,
// or with another renderer no OpenGL context, a program that does not compile, a missing
// asset) or reduced motion is asked for, the whole
// logo shows still at once and the intro ends 350 ms after its start; onDone runs exactly
// once, after the frame in which the intro ended. Until then the shell below is painted
// with the intro's first frame only, and again wherever the intro is no longer opaque.
//
// GUI thread. The image is the splash logo (premultiplied RGBA is used as it is; anything
// else is converted once).

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QImage>
#include <QWidget>
#include <functional>
#include <memory>

#include "shell/splash_effects.h"
#include "shell/splash_renderer.h"

class QTimer;

struct SplashIntroOptions {
  // The desktop's wish for fewer animations; Qt 6.4 reports none here, so start-up leaves
  // it off.
  bool reducedMotion = false;
  // Makes the shader renderer; empty: the one on the processor (no OpenGL at start).
  SplashRendererFactory renderer;
};

class SplashIntro : public QWidget {
  Q_OBJECT
public:
  static constexpr int kStillEndMs = 350;
  static constexpr int kTickMs = 16;
  static QColor background() { return QColor(22, 10, 30); }

  using Options = SplashIntroOptions;

  SplashIntro(const SplashEffect& effect, const QImage& image, std::function<void()> onDone,
              QWidget* parent = nullptr, Options options = {});
  ~SplashIntro() override;

  const SplashEffect& effect() const { return effect_; }
  double t() const { return t_; }
  double seed() const { return seed_; }
  bool done() const { return done_; }
  bool failed() const { return failed_; }
  // Whether a shader frame is on show (else the still splash).
  bool showingShader() const;

  // The still splash: the dark background and the emblem alone while loading, the whole
  // logo otherwise.
  static void paintStill(QPainter& p, QSizeF size, const QImage& image, bool loading);
  // What the intro paints above the shader image at t: the overlay and the emblem.
  static void paintAbove(QPainter& p, QSizeF size, const SplashEffect& effect, const QImage& image,
                         double t, double seed);

protected:
  void paintEvent(QPaintEvent*) override;

private:
  void startRenderer();
  void tick();
  void requestFrame();
  void onFrame(const QImage& frame, double t);
  void onFailed(const QString& error);
  void finish();

  const SplashEffect& effect_;
  QImage image_;  // premultiplied RGBA
  std::function<void()> onDone_;
  Options options_;
  std::unique_ptr<SplashShaderRenderer> renderer_;
  QTimer* ticker_;
  QElapsedTimer clock_;
  QImage frame_;
  double seed_;
  double t_ = 0;
  bool programReady_ = false;
  bool inFlight_ = false;
  bool failed_ = false;
  bool done_ = false;
  bool painted_ = false;
};

// The splash logo, drawn from its vector asset on a pool thread, as premultiplied RGBA
// (512 × 512). Throws std::runtime_error when the asset cannot be read.
QCoro::Task<QImage> loadSplashImage();
