// The launch intro as a start plays it, on an X server of the test's own: its effect shows
// and plays to its end without OpenGL, so that no software rendering stack (its driver and
// compiler, tens of megabytes) is loaded into the player.
#include <QFile>
#include <gtest/gtest.h>

#include <QCoro/QCoroTask>

#include "shell/splash_intro.h"
#include "splash_test_util.h"

namespace {

// The libraries of an OpenGL driver mapped into this process.
QStringList glDriverLibraries() {
  QFile maps(QStringLiteral("/proc/self/maps"));
  if (!maps.open(QIODevice::ReadOnly)) return {QStringLiteral("(no /proc/self/maps)")};
  QStringList found;
  for (const QByteArray& line : maps.readAll().split('\n'))
    for (const char* lib : {"swrast_dri", "libLLVM", "libGLX_mesa", "libEGL_mesa", "_dri.so"})
      if (line.contains(lib)) {
        const QString path = QString::fromLocal8Bit(line.mid(line.indexOf('/')));
        if (!found.contains(path)) found << path;
      }
  return found;
}

TEST(SplashIntro, PlaysItsEffectWithoutLoadingOpenGL) {
  const QImage logo = QCoro::waitFor(loadSplashImage());
  // Over a window already on screen, as a start lays it over the shell: the effect's clock
  // runs from its creation, so a loaded X server mapping a new window would eat it.
  QWidget shell;
  ASSERT_TRUE(showAsWindow(shell, QSize(960, 600))->isExposed());
  for (const SplashEffect& effect : splashEffects()) {
    SCOPED_TRACE(effect.shaderAsset);
    int ends = 0;
    bool sawShader = false;
    SplashIntro intro(effect, logo, [&] { ++ends; }, &shell);
    intro.resize(shell.size());
    intro.show();
    EXPECT_TRUE(playToEnd(&intro, ends, sawShader, 10000));
    EXPECT_TRUE(sawShader) << "the effect never showed";
    EXPECT_FALSE(intro.failed());
  }
  EXPECT_EQ(glDriverLibraries(), QStringList()) << "an OpenGL driver was loaded";
}

}  // namespace
