// The splash gate at launch: a press held before the gate exists chooses the intro's
// effect by its place in the window, and each later touch is logged and judged.
#include <QMouseEvent>
#include <QWindow>
#include <gtest/gtest.h>

#include "shell/launch_touch_probe.h"
#include "shell/splash.h"
#include "splash_test_util.h"
#include "support/fake_shell_services.h"

namespace {

QStringList& logged() {
  static QStringList lines;
  return lines;
}

void keepLog(QtMsgType, const QMessageLogContext&, const QString& message) {
  logged().append(message);
}

SplashGate::Hooks hooksWith(const SplashEffect& effect) {
  SplashGate::Hooks hooks;
  hooks.effect = &effect;
  // A shader that is never ready: the intro runs its whole timeline on the still splash.
  hooks.intro.renderer = [](const SplashEffect&, const QImage&, double) {
    return std::make_unique<ScriptedRenderer>();
  };
  return hooks;
}

QImage logo() {
  QImage image(64, 64, QImage::Format_RGBA8888_Premultiplied);
  image.fill(Qt::white);
  return image;
}

TEST(SplashGate, APressHeldDuringLaunchPicksTheEffectByItsPlace) {
  // The application's probe, watching from before the window exists.
  LaunchTouchProbe probe;
  probe.install();
  // The shell under the gate has nothing behind it, and starts no tasks of its own.
  FakeShellServices quietShell;
  // The host's window, before the application's root exists.
  QWidget window;
  QWindow* handle = showAsWindow(window, QSize(300, 500));
  ASSERT_TRUE(handle);
  const qreal dpr = handle->devicePixelRatio();
  sendMouse(handle, QEvent::MouseButtonPress, QPointF(250 / dpr, 150 / dpr));  // laser's cell
  spin(LaunchTouchProbe::kHoldMs + 100);

  logged().clear();
  qInstallMessageHandler(keepLog);
  auto* gate = new SplashGate(logo(), quietShell.wiring(), hooksWith(splashEffects()[0]), &window);
  gate->setGeometry(window.rect());
  gate->show();
  const SplashIntro* first = gate->intro();
  EXPECT_TRUE(
      waitUntil([&] { return QByteArray(gate->effect().shaderAsset).contains("laser"); }, 2000));
  qInstallMessageHandler(nullptr);
  EXPECT_NE(gate->intro(), first);  // a new intro, with the new effect's timeline
  EXPECT_EQ(&gate->intro()->effect(), &gate->effect());
  EXPECT_TRUE(logged().contains(QStringLiteral(
      "[launch touch] @250,150 sur 300x500 → colonne 3, rangée 2 → shaders/splash_fx_laser.frag")))
      << logged().join(QLatin1Char('\n')).toStdString();
  delete gate;
}

TEST(SplashGate, LaterTouchesAreLoggedAndJudgedByTheirCell) {
  FakeShellServices quietShell;
  QWidget window;
  QWindow* handle = showAsWindow(window, QSize(300, 500));
  ASSERT_TRUE(handle);
  const qreal dpr = handle->devicePixelRatio();
  auto* gate = new SplashGate(logo(), quietShell.wiring(), hooksWith(splashEffects()[1]), &window);
  gate->setGeometry(window.rect());
  gate->show();
  const struct {
    const char* name;
    QPointF at;  // physical pixels
    const char* line;
    bool restarts;
  } cases[] = {
      {"a cell without an effect",
       {150 * dpr, 250 * dpr},
       "→ colonne 2, rangée 3 → AUCUN effet sur cette case",
       false},
      {"the effect already on show",
       {150 * dpr, 20 * dpr},
       "→ colonne 2, rangée 1 → shaders/splash_fx_copper.frag",
       false},
      {"another effect",
       {20 * dpr, 20 * dpr},
       "→ colonne 1, rangée 1 → shaders/splash_fx_raster.frag",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SplashIntro* before = gate->intro();
    logged().clear();
    qInstallMessageHandler(keepLog);
    gate->onLaunchTouch(c.at);
    qInstallMessageHandler(nullptr);
    ASSERT_EQ(logged().size(), 1);
    EXPECT_TRUE(logged()[0].endsWith(QString::fromUtf8(c.line))) << logged()[0].toStdString();
    EXPECT_EQ(gate->intro() != before, c.restarts);
  }
  // Once the intro is over, touches are ignored without a word.
  gate->onIntroDone();
  logged().clear();
  qInstallMessageHandler(keepLog);
  gate->onLaunchTouch(QPointF(20 * dpr, 400 * dpr));
  qInstallMessageHandler(nullptr);
  EXPECT_TRUE(logged().isEmpty());
  delete gate;
}

}  // namespace
