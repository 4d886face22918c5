// projectM where no OpenGL context can be made (this test runs with no EGL driver at all):
// the engine's registration answers -1, the area falls back to the oscilloscope and projectM
// leaves the chooser, while the stored choice stays for a machine that can show it.
#include <gtest/gtest.h>

#include "engine/quaven_audio.h"
#include "persistence/user_settings.h"
#include "visualizers/projectm_widget.h"
#include "visualizers/viz_selector_widget.h"

#include <QElapsedTimer>
#include <QTest>

TEST(ProjectmWithoutOpenGl, TheAreaHidesProjectm) {
  auto audio = QuavenAudio::bind();
  ASSERT_TRUE(audio->init());
  ASSERT_TRUE(audio->projectmAvailable());  // the functions are there; the context is not
  UserSettings::instance()->setVizEffect(QStringLiteral("projectm"));
  VizSelectorWidget area(*audio, {});
  ASSERT_TRUE(area.offered().contains(VizEffect::projectm));
  ASSERT_NE(qobject_cast<ProjectMWidget*>(area.view()), nullptr);
  area.resize(480, 270);
  area.show();
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 10000 && area.effective() == VizEffect::projectm) QTest::qWait(20);
  EXPECT_EQ(area.effective(), VizEffect::stereo);
  EXPECT_FALSE(area.offered().contains(VizEffect::projectm));
  EXPECT_EQ(audio->projectmRegister(480, 270), -1);
  EXPECT_EQ(UserSettings::instance()->vizEffect(), "projectm");
  // A new area does not offer it either.
  VizSelectorWidget second(*audio, {});
  EXPECT_FALSE(second.offered().contains(VizEffect::projectm));
  EXPECT_EQ(second.effective(), VizEffect::stereo);
  audio->uninit();
}
