// projectM where no OpenGL context can be made (this test runs with no EGL driver at all): the
// engine's registration answers -1, so the projectM view stays black and asks again at each
// layout; projectM stays the chosen effect and on offer, for when a context can be made.
#include <gtest/gtest.h>

#include "engine/quaven_audio.h"
#include "persistence/user_settings.h"
#include "visualizers/projectm_widget.h"
#include "visualizers/viz_selector_widget.h"

#include <QTest>

TEST(ProjectmWithoutOpenGl, TheViewStaysBlackAndTheChoiceStays) {
  auto audio = QuavenAudio::bind();
  ASSERT_TRUE(audio->init());
  ASSERT_TRUE(audio->projectmAvailable());  // the functions are there; the context is not
  UserSettings::instance()->setVizEffect(QStringLiteral("projectm"));
  VizSelectorWidget area(*audio, {});
  auto* view = qobject_cast<ProjectMWidget*>(area.view());
  ASSERT_NE(view, nullptr);
  for (QSize size : {QSize(480, 270), QSize(520, 300)}) {
    area.resize(size);
    area.show();
    QTest::qWait(300);  // the registration after the layout
  }
  EXPECT_EQ(area.effective(), VizEffect::projectm);
  EXPECT_EQ(area.view(), view);
  EXPECT_LT(view->textureId(), 0);
  EXPECT_TRUE(area.offered().contains(VizEffect::projectm));
  const QImage shot = area.grab().toImage();
  EXPECT_LT(qGray(shot.pixel(shot.width() / 2, shot.height() / 2)), 16) << "a black box";
  EXPECT_EQ(audio->projectmRegister(480, 270), -1);
  EXPECT_EQ(UserSettings::instance()->vizEffect(), "projectm");
  audio->uninit();
}
