// The seven shaders drawn by OpenGL (software rendering on an X server of the test's own):
// each effect grabbed at three points of its timeline, with its overlay and emblem above it
// and a stand-in for the shell below, into the test output folder; the processor's drawing
// of each matches them. A shader that does not compile is reported as a failure, and the
// intro widget plays its effect to its end.
#include <QDir>
#include <QPainter>
#include <gtest/gtest.h>

#include <QCoro/QCoroTask>

#include "shell/splash_intro.h"
#include "splash_test_util.h"

namespace {

QString outputDir() {
  QString dir = qEnvironmentVariable("QUAVEN_TEST_OUTPUT");
  if (dir.isEmpty()) dir = QDir::tempPath();
  dir += QStringLiteral("/splash");
  QDir().mkpath(dir);
  return dir;
}

QString effectName(const SplashEffect& e) {
  return QString::fromUtf8(e.shaderAsset)
      .section(QLatin1Char('/'), -1)
      .remove(QStringLiteral("splash_fx_"))
      .remove(QStringLiteral(".frag"));
}

struct Rendered {
  bool loaded = false;
  QString error;
  QImage frame;
};

// Loads the effect's program and draws one frame at each t; empty frames on failure.
std::vector<Rendered> renderAt(const SplashEffect& effect, const QImage& logo, QSize size,
                               const std::vector<double>& times, bool onTheProcessor = false) {
  std::vector<Rendered> out(times.size());
  auto renderer = onTheProcessor ? makeCpuSplashRenderer(effect, logo, 0.37, 0)
                                 : makeGlSplashRenderer(effect, logo, 0.37);
  bool loaded = false;
  QString error;
  QImage last;
  bool got = false;
  QObject::connect(renderer.get(), &SplashShaderRenderer::loaded, [&] { loaded = true; });
  QObject::connect(renderer.get(), &SplashShaderRenderer::failed,
                   [&](const QString& e) { error = e.isEmpty() ? QStringLiteral("?") : e; });
  QObject::connect(renderer.get(), &SplashShaderRenderer::frameReady, [&](const QImage& f, double) {
    last = f;
    got = true;
  });
  renderer->load();
  waitUntil([&] { return loaded || !error.isEmpty(); }, 20000);
  for (size_t i = 0; i < times.size(); ++i) {
    out[i].loaded = loaded;
    out[i].error = error;
    if (!loaded) continue;
    got = false;
    renderer->render(size, 1.0, times[i]);
    waitUntil([&] { return got; }, 20000);
    out[i].frame = last;
  }
  return out;
}

// What the window shows: a stand-in for the shell, the shader's image, then the overlay and
// the emblem.
QImage compose(const QImage& frame, const SplashEffect& effect, const QImage& logo, double t) {
  QImage out(frame.size(), QImage::Format_ARGB32_Premultiplied);
  QPainter p(&out);
  p.fillRect(out.rect(), QColor(236, 232, 240));
  p.setPen(QColor(200, 190, 210));
  for (int x = 0; x < out.width(); x += 40) p.drawLine(x, 0, x, out.height());
  for (int y = 0; y < out.height(); y += 40) p.drawLine(0, y, out.width(), y);
  p.drawImage(0, 0, frame);
  SplashIntro::paintAbove(p, QSizeF(frame.size()), effect, logo, t, 0.37);
  return out;
}

double transparentShare(const QImage& frame) {
  qint64 clear = 0;
  for (int y = 0; y < frame.height(); y += 2)
    for (int x = 0; x < frame.width(); x += 2) clear += qAlpha(frame.pixel(x, y)) < 255;
  return double(clear) / (double((frame.height() + 1) / 2) * double((frame.width() + 1) / 2));
}

TEST(SplashGrab, EveryEffectAtThreePointsOfItsTimeline) {
  const QImage logo = QCoro::waitFor(loadSplashImage());
  ASSERT_FALSE(logo.isNull());
  const QSize size(960, 600);
  const std::vector<double> times = {0.3, 0.6, 0.93};
  for (const SplashEffect& effect : splashEffects()) {
    const QString name = effectName(effect);
    SCOPED_TRACE(name.toStdString());
    const auto frames = renderAt(effect, logo, size, times);
    ASSERT_TRUE(frames[0].loaded) << frames[0].error.toStdString();
    QImage previous;
    for (size_t i = 0; i < times.size(); ++i) {
      const QImage& frame = frames[i].frame;
      ASSERT_EQ(frame.size(), size);
      const QImage shot = compose(frame, effect, logo, times[i]);
      shot.save(outputDir() + QStringLiteral("/%1_t%2.png").arg(name).arg(int(times[i] * 100)));
      // The effect covers the shell until its end dissolves it.
      if (times[i] < 0.82)
        EXPECT_EQ(transparentShare(frame), 0.0) << "t=" << times[i];
      else
        EXPECT_GT(transparentShare(frame), 0.3) << "t=" << times[i];
      EXPECT_NE(shot, previous) << "t=" << times[i];
      previous = shot;
    }
  }
}

// The effects as the processor draws them (the intro's renderer) against their fragment
// programs drawn by OpenGL: the same picture, up to the rounding of the two.
TEST(SplashGrab, TheProcessorDrawsWhatTheShadersDraw) {
  const QImage logo = QCoro::waitFor(loadSplashImage());
  const QSize size(480, 300);
  const std::vector<double> times = {0.3, 0.6};
  for (const SplashEffect& effect : splashEffects()) {
    const QString name = effectName(effect);
    SCOPED_TRACE(name.toStdString());
    const auto gl = renderAt(effect, logo, size, times);
    const auto cpu = renderAt(effect, logo, size, times, true);
    ASSERT_TRUE(gl[0].loaded && cpu[0].loaded);
    for (size_t i = 0; i < times.size(); ++i) {
      const QImage a = gl[i].frame.convertToFormat(QImage::Format_ARGB32_Premultiplied);
      const QImage b = cpu[i].frame.convertToFormat(QImage::Format_ARGB32_Premultiplied);
      ASSERT_EQ(a.size(), b.size());
      // Mean difference per channel, and the share of pixels that differ visibly.
      double sum = 0;
      qint64 far = 0, n = 0;
      for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
          const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
          const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                  std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
          sum += d;
          far += d > 24;
          ++n;
        }
      EXPECT_LT(sum / double(n), 4.0) << "t=" << times[i];
      EXPECT_LT(double(far) / double(n), 0.03) << "t=" << times[i];
      b.save(outputDir() + QStringLiteral("/%1_t%2_cpu.png").arg(name).arg(int(times[i] * 100)));
    }
  }
}

TEST(SplashGrab, AShaderThatDoesNotCompileIsAFailure) {
  const SplashEffect broken{"shaders/splash_fx_broken.frag", 1000, nullptr, false};
  const SplashEffect missing{"shaders/splash_fx_absent.frag", 1000, nullptr, false};
  QImage logo(8, 8, QImage::Format_RGBA8888_Premultiplied);
  logo.fill(Qt::white);
  for (const SplashEffect* e : {&broken, &missing}) {
    const auto frames = renderAt(*e, logo, QSize(100, 100), {0.5});
    EXPECT_FALSE(frames[0].loaded) << e->shaderAsset;
    EXPECT_FALSE(frames[0].error.isEmpty()) << e->shaderAsset;
  }
}

TEST(SplashGrab, TheIntroPlaysItsShaderToTheEndAndEndsOnce) {
  const QImage logo = QCoro::waitFor(loadSplashImage());
  int ends = 0;
  bool sawShader = false;
  // Laid over a window already on screen, as a start lays it over the shell: the effect's
  // clock runs from its creation, so a loaded X server mapping a new window would eat it.
  QWidget shell;
  ASSERT_TRUE(showAsWindow(shell, QSize(640, 480))->isExposed());
  auto* intro = new SplashIntro(splashEffects()[0], logo, [&] { ++ends; }, &shell);
  intro->resize(shell.size());
  intro->show();
  EXPECT_TRUE(playToEnd(intro, ends, sawShader, 10000));
  EXPECT_TRUE(sawShader);
  EXPECT_FALSE(intro->failed());
  EXPECT_EQ(intro->t(), 1.0);
  spin(200);
  EXPECT_EQ(ends, 1);
  delete intro;
  spin(200);  // its render thread lets go of the context on its own
}

}  // namespace
