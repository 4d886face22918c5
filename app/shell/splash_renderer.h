#pragma once
// SplashShaderRenderer: paints the intro effect's fragment shader into images, away from the
// GUI thread. load() prepares the program once and answers loaded() or failed(error);
// afterwards each render() answers one frameReady() with the shader's image for a window of
// that logical size at progress t (premultiplied ARGB, at the device pixel ratio given).
// The GUI thread asks for the next frame only once the last one has arrived.
//
// The OpenGL renderer draws in an offscreen context on a thread of its own: a context and
// a program compiled under software rendering can take tens of milliseconds, and a window
// holding an OpenGL child would be composed through OpenGL for the rest of the run. Where
// no context can be made, load() fails at once. The renderer is created and destroyed on
// the GUI thread; destroying it never waits for its thread.

#include <QImage>
#include <QObject>
#include <QSize>
#include <functional>
#include <memory>

struct SplashEffect;

class SplashShaderRenderer : public QObject {
  Q_OBJECT
public:
  using QObject::QObject;
  virtual void load() = 0;
  virtual void render(QSize logicalSize, qreal devicePixelRatio, double t) = 0;

signals:
  void loaded();
  void failed(const QString& error);
  void frameReady(const QImage& frame, double t);
};

// image: the splash image as premultiplied RGBA bytes (QImage::Format_RGBA8888_Premultiplied).
using SplashRendererFactory = std::function<std::unique_ptr<SplashShaderRenderer>(
    const SplashEffect& effect, const QImage& image, double seed)>;

std::unique_ptr<SplashShaderRenderer> makeGlSplashRenderer(const SplashEffect& effect,
                                                           const QImage& image, double seed);

// The same effects drawn on the processor, so that a start loads no OpenGL (its software
// stack alone is tens of megabytes): each program written again in C++ from its asset, run
// on a pool thread. A frame holds at most pixelBudget pixels (0: the window's own), scaled up
// when shown. The intro's renderer unless its options name another.
inline constexpr qint64 kSplashCpuPixelBudget = 160000;
std::unique_ptr<SplashShaderRenderer> makeCpuSplashRenderer(
    const SplashEffect& effect, const QImage& image, double seed,
    qint64 pixelBudget = kSplashCpuPixelBudget);

// The shader source of an effect (the common part first), or empty when an asset is missing.
QByteArray splashShaderSource(const char* shaderAsset);

// Registers the splash assets (the logo and the shaders) with Qt's resource system; the
// module is a static library, so nothing else would keep them linked. Idempotent.
void initSplashAssets();
