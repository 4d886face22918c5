// The visualizer area while projectM shows, over a scripted engine: its keys and arrows,
// the settings pushed as they change, the guard against presets too heavy for the machine,
// the pointer passed to the engine, the source sheet of a fresh library and the picker's
// filter; and pictures of the area with its controls, wide and narrow, in English and German.
#include <gtest/gtest.h>

#include "test_output.h"

#include "engine/fake_engine.h"
#include "l10n/app_localizations.h"
#include "persistence/local_db.h"
#include "persistence/user_settings.h"
#include "ui/list_row.h"
#include "ui/modal_sheet.h"
#include "ui/row_look.h"
#include "ui/theme.h"
#include "visualizers/pm_overlay.h"
#include "visualizers/pm_sheets.h"
#include "visualizers/pm_slow_watch.h"
#include "visualizers/preset_manager.h"
#include "visualizers/projectm_widget.h"
#include "visualizers/viz_selector_widget.h"
#include "visualizers/viz_texture_slot.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

namespace {

// An engine whose projectM is there: names, a serial, the last parameters and pointer.
struct ProjectmFake {
  explicit ProjectmFake(FakeEngine& f) {
    f.quaven_projectm_register = [this](int32_t, int32_t) { return int64_t(++registered); };
    f.quaven_projectm_preset_serial = [this] { return serial; };
    f.quaven_projectm_preset_name = [this] { return name.constData(); };
    f.quaven_projectm_preset_path = [this] { return path.constData(); };
    f.quaven_projectm_take_slow_verdict = [this] { return std::exchange(slow, 0); };
    f.quaven_projectm_set_params = [this](int32_t random, int32_t lock, int32_t, double blendTime,
                                          double, int32_t, int32_t, int32_t, double, int32_t,
                                          double, double, int32_t, int32_t, int32_t transition) {
      params = {random, lock, blendTime, transition};
    };
    f.quaven_projectm_set_mouse = [this](float x, float y, int32_t held, int32_t clicked) {
      mouse.push_back({x, y, held, clicked});
    };
    f.quaven_viz_frame_due = [] { return 1; };
  }
  struct Params {
    int random = -1, lock = -1;
    double blendTime = 0;
    int transition = 0;
  } params;
  struct Mouse {
    float x, y;
    int held, clicked;
  };
  std::vector<Mouse> mouse;
  int registered = 0;
  int32_t serial = 1;
  int32_t slow = 0;
  QByteArray name = "Geiss - Sparks";
  QByteArray path = "/p/presets/Geiss - Sparks.milk";
};

void useProjectm() {
  auto* s = UserSettings::instance();
  s->removeValue("vis.pm_lock", false);
  s->removeValue("vis.pm_random", false);
  s->setVizEffect("projectm");
}

// An area showing projectM over the scripted engine.
class ProjectmArea : public ::testing::Test {
protected:
  void show(QSize size) {
    useProjectm();
    audio = fake.bind();
    area = std::make_unique<VizSelectorWidget>(*audio, VizSelectorParams{});
    area->resize(size);
    area->show();
    QTest::qWait(20);
  }
  void TearDown() override {
    area.reset();
    UserSettings::instance()->setVizEffect("stereo");
  }
  FakeEngine fake;
  ProjectmFake pm{fake};
  std::unique_ptr<QuavenAudio> audio;
  VizTextureSlot slot;  // a fresh one for each case's area
  std::unique_ptr<VizSelectorWidget> area;
};

}  // namespace

TEST_F(ProjectmArea, KeysArrowsAndSettingsReachTheEngine) {
  show({640, 360});
  VizSelectorWidget& area = *this->area;
  ASSERT_EQ(area.effective(), VizEffect::projectm);
  ASSERT_NE(qobject_cast<ProjectMWidget*>(area.view()), nullptr);
  EXPECT_EQ(pm.params.random, 1);  // pushed at creation
  EXPECT_EQ(pm.params.lock, 0);

  struct Case {
    int key;
    const char* text;
    const char* call;  // the engine function the key ends in, or none
  };
  for (const Case& c : {Case{Qt::Key_N, "n", "quaven_projectm_next_preset"},
                        Case{Qt::Key_P, "p", "quaven_projectm_prev_preset"}}) {
    SCOPED_TRACE(c.text);
    const int before = fake.callCount(c.call), wakes = fake.callCount("quaven_viz_wake");
    area.overlay().dismiss();
    EXPECT_TRUE(area.handleKey(c.key, c.text, {}));
    EXPECT_EQ(fake.callCount(c.call), before + 1);
    EXPECT_GT(fake.callCount("quaven_viz_wake"), wakes);
    EXPECT_TRUE(area.overlay().shown());
  }
  // H and S flip their settings, push them and flash what they became.
  EXPECT_TRUE(area.handleKey(Qt::Key_H, "h", {}));
  EXPECT_TRUE(UserSettings::instance()->pmLockPreset());
  EXPECT_EQ(pm.params.lock, 1);
  ASSERT_NE(area.centreFlash(), nullptr);
  EXPECT_EQ(area.centreFlash()->kind(), PmCentreFlash::Kind::lock);
  EXPECT_TRUE(area.handleKey(Qt::Key_S, "s", {}));
  EXPECT_FALSE(UserSettings::instance()->pmRandomNext());
  EXPECT_EQ(pm.params.random, 0);
  EXPECT_EQ(area.centreFlash()->kind(), PmCentreFlash::Kind::presetOrder);
  // Not while typing, not with a command modifier.
  EXPECT_FALSE(area.handleKey(Qt::Key_H, "h", Qt::ControlModifier));
  EXPECT_TRUE(UserSettings::instance()->pmLockPreset());
  // The settings pages' keys act as they change.
  UserSettings::instance()->setPmBlendTime(6.5);
  EXPECT_DOUBLE_EQ(pm.params.blendTime, 6.5);
  UserSettings::instance()->setPmTransition(40);  // outside 0..22: the engine chooses
  EXPECT_EQ(pm.params.transition, -1);

  // The arrows, and the pills' lock button (which writes without a flash).
  ASSERT_EQ(area.presetArrows().size(), 2);
  const int next = fake.callCount("quaven_projectm_next_preset");
  area.presetArrows().at(1)->click();
  EXPECT_EQ(fake.callCount("quaven_projectm_next_preset"), next + 1);
  ASSERT_NE(area.projectmControls(), nullptr);
  auto buttons = area.projectmControls()->buttons();
  ASSERT_EQ(buttons.size(), 5);
  QApplication::processEvents();
  buttons = area.projectmControls()->buttons();
  auto lock = std::find_if(buttons.begin(), buttons.end(),
                           [](VizBarButton* b) { return b->iconCode() == 0xE3AE; });
  ASSERT_NE(lock, buttons.end());
  (*lock)->click();
  EXPECT_FALSE(UserSettings::instance()->pmLockPreset());
  EXPECT_EQ(pm.params.lock, 0);
  useProjectm();
}

// A press holds, the release clicks and a frame later lets go; leaving the view says so.
// A registration the engine refuses (no OpenGL context this time) leaves the view black and is
// asked again at the next layout; projectM stays the effect on offer.
TEST_F(ProjectmArea, ARefusedRegistrationIsAskedAgainAtTheNextLayout) {
  bool refuse = true;
  fake.quaven_projectm_register = [&](int32_t, int32_t) {
    return refuse ? int64_t(-1) : int64_t(++pm.registered);
  };
  show({480, 270});
  auto* view = qobject_cast<ProjectMWidget*>(area->view());
  ASSERT_NE(view, nullptr);
  EXPECT_GE(fake.callCount("quaven_projectm_register"), 1);
  EXPECT_LT(view->textureId(), 0);
  EXPECT_EQ(area->effective(), VizEffect::projectm);
  EXPECT_TRUE(area->offered().contains(VizEffect::projectm));
  const QImage shot = area->grab().toImage();
  EXPECT_LT(qGray(shot.pixel(shot.width() / 2, shot.height() / 2)), 16) << "a black box";

  refuse = false;
  area->resize(500, 280);
  QTest::qWait(20);
  EXPECT_GE(view->textureId(), 0);
  EXPECT_EQ(area->view(), view);
}

TEST_F(ProjectmArea, ThePointerReachesTheEngineAsFractions) {
  show({400, 200});
  QWidget* view = area->view();
  pm.mouse.clear();
  QTest::mousePress(view, Qt::LeftButton, {}, QPoint(100, 50));
  QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(100, 50));
  QTest::qWait(40);
  // A move may come first, as the test's cursor reaches the point.
  const auto first = std::find_if(pm.mouse.begin(), pm.mouse.end(),
                                  [](const ProjectmFake::Mouse& m) { return m.held == 1; });
  ASSERT_GE(pm.mouse.end() - first, 3);
  const auto& press = first[0];
  const auto& release = first[1];
  const auto& after = first[2];
  EXPECT_FLOAT_EQ(press.x, 0.25f);
  EXPECT_FLOAT_EQ(press.y, 0.25f);
  EXPECT_EQ(std::pair(press.held, press.clicked), std::pair(1, 0));
  EXPECT_EQ(std::pair(release.held, release.clicked), std::pair(0, 1));
  EXPECT_EQ(std::pair(after.held, after.clicked), std::pair(0, 0));
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(view, &leave);
  EXPECT_FLOAT_EQ(pm.mouse.back().x, -1.0f);
}

// Three verdicts less than 8 s apart strike out; a verdict after a longer quiet counts as
// the first again; a verdict in the background or in the grace after a skip is dropped.
TEST(ProjectmSlowWatch, ThreeStrikesTurnProjectmOff) {
  PresetManager presets;  // not ready: setting aside only logs
  qint64 now = 1'000'000;
  FakeEngine fake;
  ProjectmFake pm(fake);
  auto audio = fake.bind();
  PmSlowWatch watch(*audio, nullptr, [&now] { return now; });
  int dropped = 0, struck = 0;
  QObject::connect(&watch, &PmSlowWatch::presetDropped, [&] { ++dropped; });
  QObject::connect(&watch, &PmSlowWatch::struckOut, [&] { ++struck; });
  auto verdictOn = [&](const char* preset) {
    pm.path = QByteArray("/p/") + preset;
    pm.slow = 1;
    watch.check();
    QTest::qWait(1);
  };
  verdictOn("a.milk");
  EXPECT_EQ(dropped, 1);
  verdictOn("b.milk");  // in the grace after the skip
  EXPECT_EQ(watch.strikes(), 1);
  now += PmSlowWatch::kGraceMs;
  verdictOn("a.milk");  // handled already
  EXPECT_EQ(watch.strikes(), 1);
  watch.setForeground(false);
  verdictOn("c.milk");
  EXPECT_EQ(watch.strikes(), 1);
  watch.setForeground(true);  // back: a new grace
  now += PmSlowWatch::kGraceMs;
  verdictOn("c.milk");
  EXPECT_EQ(watch.strikes(), 2);
  watch.resetStrikes();  // the 8 s reset fired
  now += PmSlowWatch::kGraceMs;
  verdictOn("d.milk");
  now += PmSlowWatch::kGraceMs;
  verdictOn("e.milk");
  now += PmSlowWatch::kGraceMs;
  verdictOn("f.milk");
  EXPECT_EQ(struck, 1);
  EXPECT_EQ(watch.strikes(), 0);
  EXPECT_EQ(fake.callCount("quaven_projectm_next_preset"), 4);
}

TEST(ProjectmSheets, PickerFilterAndTitles) {
  const QStringList entries = {"/pm/presets/wave-1.milk", "/pm/presets/Waves.MILK",
                               "/pm/user/other.milk", "/pm/a.wave/x.milk"};
  struct Case {
    QString query;
    QStringList shown;
  };
  for (const Case& c : {Case{"  WaVe ", {entries[0], entries[1]}}, Case{"", entries},
                        Case{"other", {entries[2]}}, Case{"milk", {}}}) {
    SCOPED_TRACE(c.query.toStdString());
    EXPECT_EQ(filterPresetEntries(entries, c.query), c.shown);
  }
  EXPECT_EQ(preset_paths::presetTitle("/p/Foo.MILK"), "Foo");
  EXPECT_EQ(preset_paths::presetTitle("/p/a.b.milk"), "a.b");
}

// A fresh library: the built-in presets, the way to the preset screen, nothing else. The keys
// work the sheet from the moment it opens: the focus is on its first row, not on the
// scrolling list around the rows, so Down reaches the next row and Space picks it.
TEST(ProjectmSheets, TheSourceSheetOfAFreshLibrary) {
  QTemporaryDir home;
  LocalDb db(home.path() + "/quaven_local.db");
  ASSERT_TRUE(QCoro::waitFor(db.initialize()));
  PresetManager m;
  m.init(home.path(), nullptr, &db);
  QWidget window;
  window.resize(480, 640);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  int managed = 0;
  auto sheet = showPmSourceSheet(&window, [&] { ++managed; });
  QTest::qWait(100);
  QStringList rows;
  for (auto* r : window.findChildren<ListRow*>()) rows << r->title();
  EXPECT_EQ(rows, (QStringList{l10n().pmSourceBundled(), l10n().pmManagePresets()}));
  // The active source ends with the check.
  const QList<ListRow*> shown = window.findChildren<ListRow*>();
  ASSERT_EQ(shown.size(), 2);
  EXPECT_TRUE(rowEndsWithMark(shown[0], Theme::current().primary));
  EXPECT_FALSE(rowEndsWithMark(shown[1], Theme::current().primary));
  ASSERT_EQ(QApplication::focusWidget(), shown[0]) << "the sheet opened with the focus off its rows";
  QTest::keyClick(shown[0], Qt::Key_Down);
  ASSERT_EQ(QApplication::focusWidget(), shown[1]);
  QTest::keyClick(shown[1], Qt::Key_Space);
  QTest::qWait(50);
  EXPECT_EQ(managed, 1) << "Down and Space did not pick the sheet's second row";
}

// Pictures of projectM with its overlay, wide and narrow, in English and German: the engine's
// picture, the preset's name, every control whole and apart, labelled in the language.
TEST(ProjectmControls, PicturesWideAndNarrow) {
  VizTextureSlot slot;
  useProjectm();
  FakeEngine fake;
  ProjectmFake pm(fake);
  // A picture of sorts: a gradient the engine "drew".
  QImage frame(640, 360, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < frame.height(); ++y)
    for (int x = 0; x < frame.width(); ++x) frame.setPixel(x, y, qRgb(x % 256, y % 256, 140));
  auto audio = fake.bind();
  QMap<QString, QStringList> labels;  // language -> the controls' tooltips
  for (const char* lang : {"en", "de"}) {
    setCurrentAppLocale(AppLocale::fromTag(QString::fromLatin1(lang)));
    for (QSize size : {QSize(1280, 720), QSize(420, 700)}) {
      const QString name = QStringLiteral("%1/projectm_%2x%3_%4.png")
                               .arg(vizTestOutputDir())
                               .arg(size.width())
                               .arg(size.height())
                               .arg(QString::fromLatin1(lang));
      SCOPED_TRACE(name.toStdString());
      VizSelectorParams params;
      params.onToggleFullscreen = [] {};
      params.onClose = [] {};
      VizSelectorWidget area(*audio, params, nullptr, [&](qint64, VizFramePicture& into) {
        into.image = frame;
        return true;
      });
      area.resize(size);
      area.show();
      area.view()->tick(0);
      area.overlay().show();
      // The texture registers after the first layout and the frame clock renders into it;
      // the overlay fades in meanwhile.
      ASSERT_TRUE(QTest::qWaitFor([&] { return !area.view()->frame().isNull() && area.overlayReveal() == 1.0; }));
      const QImage img = area.grab().toImage();
      EXPECT_TRUE(img.save(name));
      EXPECT_EQ(area.presetBanner()->name(), "Geiss - Sparks");
      EXPECT_GT(area.presetBanner()->opacity(), 0.5) << "the name shows with the overlay";
      EXPECT_TRUE(area.rect().contains(
          QRect(area.presetBanner()->mapTo(&area, QPoint()), area.presetBanner()->size())));
      EXPECT_EQ(unreachableButtons(&area), QStringList());
      const QRect middle(size.width() / 4, size.height() / 3, size.width() / 2, size.height() / 3);
      EXPECT_GT(inkedShare(img, middle), 0.5) << "the engine's picture is not shown";
      QStringList tips;
      for (auto* b : area.findChildren<QAbstractButton*>())
        if (b->isVisible() && !b->toolTip().isEmpty()) tips << b->toolTip();
      labels[QString::fromLatin1(lang)] += tips;
    }
  }
  EXPECT_TRUE(labelledAnew(labels["en"], labels["de"]))
      << labels["en"].join(", ").toStdString() << " / " << labels["de"].join(", ").toStdString();
  setCurrentAppLocale(AppLocale::fromTag(u"en"));
  UserSettings::instance()->setVizEffect("stereo");
}
