// The visualizer area on a screen: areas sharing the one texture slot, the frame clock
// stopping for hidden and minimised windows, fall-backs, the chooser and control bars,
// the pattern view's gestures through real input events, and pictures of the area at a
// wide and a narrow size in English and German (written to the test output folder).
#include <gtest/gtest.h>

#include "test_output.h"

#include "engine/fake_engine.h"
#include "l10n/app_localizations.h"
#include "persistence/user_settings.h"
#include "visualizers/channel_scope_widget.h"
#include "visualizers/engine_effect_view.h"
#include "visualizers/frame_clock.h"
#include "visualizers/auto_range_button.h"
#include "visualizers/notes_scope_widget.h"
#include "visualizers/pattern_scope_widget.h"
#include "ui/menu_look.h"
#include "visualizers/viz_control_bar.h"
#include "visualizers/viz_overlay.h"
#include "visualizers/viz_selector_widget.h"
#include "visualizers/viz_texture_slot.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QMap>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>

#include <cmath>
#include <cstring>
#include <functional>
#include <optional>

namespace {

// A four-channel module: pattern data, a cursor, moving waveforms and names.
struct TrackerFake {
  explicit TrackerFake(FakeEngine& f, int channels = 4) {
    f.quaven_voice_count_raw = [channels] { return channels; };
    f.quaven_get_backend_name = [] { return "libopenmpt"; };
    f.quaven_pattern_supported = [] { return 1; };
    f.quaven_pattern_song_info = [channels](QuavenPatSongInfo* out) {
      out->channels = channels;
      out->numOrders = 2;
      out->numPatterns = 2;
      return 1;
    };
    f.quaven_pattern_order = [](int32_t i) { return i; };
    f.quaven_pattern_num_rows = [](int32_t) { return 64; };
    f.quaven_pattern_get = [channels](int32_t p, QuavenPatCell* cells, int32_t cap) {
      const int n = std::min(cap, 64 * channels);
      for (int i = 0; i < n; ++i) {
        QuavenPatCell& c = cells[i];
        std::memset(&c, 0, sizeof c);
        const int row = i / channels, ch = i % channels;
        const bool on = (row + ch * 3 + p) % 4 == 0;
        c.note = on ? int16_t(36 + (row * 5 + ch * 7) % 36) : -1;
        c.instrument = on ? 1 + ch : -1;
        c.volume = on ? 48 + ch * 4 : -1;
        if (row % 8 == 2) {
          c.fxCount = 1;
          c.fx[0][0] = 'F';
          c.fxval[0] = 6;
        }
      }
      return n;
    };
    f.quaven_pattern_cursor = [](int32_t* o, int32_t* r) {
      *o = 0;
      *r = 21;
      return 1;
    };
    f.quaven_channel_count = [channels] { return channels; };
    f.quaven_channel_volume = [](int32_t ch) { return 90 + ch * 40; };
    f.quaven_channel_write_ptr = [this](int32_t) { return int64_t(++tick); };
    f.quaven_channel_buf_triggered = [](int32_t ch, int8_t* buf, int32_t cap) {
      for (int i = 0; i < cap; ++i)
        buf[i] = int8_t(std::lround(100 * std::sin(i * 0.05 * (ch + 1)) * (ch % 2 ? 0.6 : 1.0)));
      return cap;
    };
    f.quaven_channel_freq_hz = [](int32_t ch) { return 220.0f * float(ch + 1); };
    f.quaven_voice_name = [](int32_t v, char* buf, int32_t cap) {
      qstrncpy(buf, QByteArray("Channel ").append(QByteArray::number(v + 1)).constData(), cap);
      return 0;
    };
    f.quaven_is_playing = [] { return 1; };
    f.quaven_viz_frame_due = [] { return 1; };
    f.quaven_viz_should_render = [] { return 1; };
    // 256 columns of one frequency per voice, oldest first: a little melody each.
    f.quaven_notes_window = [channels](float* out, int32_t rowLength, double, int32_t) {
      for (int t = 0; t < rowLength; ++t)
        for (int v = 0; v < channels; ++v) {
          const int step = (t / 16 + v * 3) % 8;
          out[t * channels + v] =
              (t / 8 + v) % 3 == 0 ? 0.f : float(110.0 * (v + 1) * std::pow(2.0, step / 12.0));
        }
      return channels;
    };
  }
  qint64 tick = 0;
};

// 400 x 300 of red: what shows of it lies behind the area.
void makeRedHost(QWidget& host) {
  host.setAutoFillBackground(true);
  QPalette pal = host.palette();
  pal.setColor(QPalette::Window, QColor(200, 0, 0));
  host.setPalette(pal);
  host.resize(400, 300);
}

void resetSettings() {
  auto* s = UserSettings::instance();
  for (const char* k : {"vis.viz_effect", "vis.pattern_size_f", "vis.pattern_palette",
                        "vis.voice_names", "vis.pattern_columns"})
    s->removeValue(QString::fromLatin1(k), false);
}

// An engine whose views register and always have a frame due, and the red host of an area.
struct TexturedHost {
  TexturedHost() {
    resetSettings();
    fake.quaven_viz_register = [](int32_t, int32_t) { return int64_t(1); };
    fake.quaven_viz_frame_due = [] { return 1; };
    audio = fake.bind();
    makeRedHost(host);
  }
  VizTextureSlot slot;  // fresh: no registration of an earlier case
  FakeEngine fake;
  std::unique_ptr<QuavenAudio> audio;
  QWidget host;
};

}  // namespace

TEST(VizSelector, TwoAreasShareTheSlotAndClosingOneKeepsTheOther) {
  resetSettings();
  VizTextureSlot slot;
  FakeEngine fake;
  // The engine counts registrations: the slot empties when every one is released.
  int64_t nextId = 1;
  int held = 0;
  fake.quaven_viz_register = [&](int32_t, int32_t) {
    ++held;
    return nextId++;
  };
  fake.quaven_spectrum_register = fake.quaven_viz_register;
  fake.quaven_viz_unregister = [&] { --held; };
  fake.quaven_viz_frame_due = [] { return 1; };
  auto audio = fake.bind();
  auto* player = new VizSelectorWidget(*audio, {});
  player->resize(400, 300);
  player->show();
  QTest::qWait(20);
  player->select(VizEffect::spectrum);  // an effect change releases nothing
  QTest::qWait(20);
  EXPECT_EQ(held, 2);
  player->hide();  // the mini window takes over the visualizer
  UserSettings::instance()->setVizEffect("stereo");
  VizSelectorParams miniParams;
  miniParams.cornerRadius = 0;
  auto* mini = new VizSelectorWidget(*audio, miniParams);
  mini->resize(300, 200);
  mini->show();
  QTest::qWait(20);
  EXPECT_EQ(slot.selectorCount(), 2);
  ASSERT_GE(mini->view()->textureId(), 0);
  EXPECT_TRUE(slot.owns(mini->view()));
  EXPECT_EQ(fake.callCount("quaven_viz_unregister"), 0);
  delete player;
  EXPECT_EQ(held, slot.registrationsHeldBy(mini));  // only the player's own were released
  EXPECT_GE(held, 1);
  // Another area's view took the slot: the mini window's registers again before it renders.
  slot.registered(nullptr, nullptr);
  const int registered = fake.callCount("quaven_viz_register");
  mini->view()->tick(16'000);
  EXPECT_EQ(fake.callCount("quaven_viz_register"), registered + 1);
  EXPECT_TRUE(slot.owns(mini->view()));
  EXPECT_GE(fake.callCount("quaven_viz_render_and_notify"), 1);
  delete mini;
  EXPECT_EQ(held, 0);
  EXPECT_FALSE(slot.selectorAlive());
  UserSettings::instance()->removeValue("vis.viz_effect", false);
}

TEST(VizSelector, FrameClockStopsWhenHiddenOrMinimised) {
  resetSettings();
  FakeEngine fake;
  auto audio = fake.bind();
  QWidget window;
  window.resize(400, 300);
  auto* area = new VizSelectorWidget(*audio, {}, &window);
  area->resize(400, 300);
  auto& clock = FrameClock::instance();
  EXPECT_FALSE(clock.running());
  window.show();
  QTest::qWait(10);
  EXPECT_TRUE(clock.running());
  area->hide();
  QTest::qWait(10);
  EXPECT_FALSE(clock.running());
  area->show();
  QTest::qWait(10);
  EXPECT_TRUE(clock.running());
  window.setWindowState(Qt::WindowMinimized);
  QTest::qWait(20);
  EXPECT_FALSE(clock.running());
  window.setWindowState(Qt::WindowNoState);
  QTest::qWait(20);
  EXPECT_TRUE(clock.running());
  window.hide();
  QTest::qWait(10);
  EXPECT_FALSE(clock.running());
}

TEST(VizSelector, FallbacksKeepTheStoredChoice) {
  resetSettings();
  UserSettings::instance()->setVizEffect("patterns");
  FakeEngine fake;
  fake.quaven_voice_count_raw = [] { return 3; };
  fake.quaven_get_backend_name = [] { return "libsidplayfp"; };
  auto audio = fake.bind();
  VizSelectorWidget area(*audio, {});
  EXPECT_EQ(area.effective(), VizEffect::notes);
  EXPECT_NE(qobject_cast<NotesScopeWidget*>(area.view()), nullptr);
  EXPECT_FALSE(area.offered().contains(VizEffect::patterns));
  EXPECT_TRUE(area.offered().contains(VizEffect::projectm));
  EXPECT_EQ(UserSettings::instance()->vizEffect(), "patterns");
  // A track with pattern data brings the chosen effect back by itself.
  fake.quaven_get_backend_name = [] { return "libopenmpt"; };
  fake.quaven_pattern_supported = [] { return 1; };
  area.refresh();
  EXPECT_EQ(area.effective(), VizEffect::patterns);
  // Choosing stores the name; an effect without look-ahead releases it.
  area.select(VizEffect::stereo);
  EXPECT_EQ(UserSettings::instance()->vizEffect(), "stereo");
}

// The oscilloscope without the engine's texture path: the engine's own renderer when it has
// one (the view shows nothing of its own), else the program fed the waveform picture; three
// refused registrations switch to the program for the rest of the view's life.
// The view paints its whole area itself, so nothing beneath it repaints under each frame;
// a frame with see-through parts still shows the area's black there, and the screen behind
// outside the rounded corners.
TEST(EngineEffectViews, SeeThroughFramesShowTheAreasBlack) {
  TexturedHost t;
  auto& audio = t.audio;
  QWidget& host = t.host;
  // Left half see-through, right half green, at the size the view registered.
  std::vector<uchar> rgba;
  QSize size;
  VizSelectorParams params;
  params.cornerRadius = 8;
  auto* area = new VizSelectorWidget(*audio, params, &host, [&](qint64, VizFramePicture& into) {
    into.opaque =
        storeRgbaFrame(rgba.data(), size.width(), size.height(), size.width() * 4, into.image);
    return true;
  });
  area->setGeometry(host.rect());
  host.show();
  QTest::qWait(30);
  EngineEffectView* view = area->view();
  size = view->textureSize();
  ASSERT_FALSE(size.isEmpty());
  rgba.assign(size_t(size.width()) * size.height() * 4, 0);
  for (int y = 0; y < size.height(); ++y)
    for (int x = size.width() / 2; x < size.width(); ++x)
      rgba[(y * size.width() + x) * 4 + 1] = rgba[(y * size.width() + x) * 4 + 3] = 255;
  view->tick(16'000);
  QTest::qWait(30);
  EXPECT_TRUE(view->testAttribute(Qt::WA_OpaquePaintEvent));
  const QImage shown = host.grab().toImage();
  EXPECT_EQ(shown.pixelColor(0, 0), QColor(200, 0, 0)) << "outside the rounded corner";
  EXPECT_EQ(shown.pixelColor(100, 150), QColor(Qt::black));
  EXPECT_EQ(shown.pixelColor(300, 150), QColor(0, 255, 0));
}

// A frame said to differ from the one before only in a band repaints that band alone, and
// the window then shows the new frame whole; a frame whose changes are unknown repaints all.
TEST(EngineEffectViews, AFrameRepaintsOnlyWhatChangedAndTheWindowShowsItWhole) {
  TexturedHost t;
  auto& audio = t.audio;
  QWidget& host = t.host;
  QImage next;
  std::optional<QRegion> changed;
  VizSelectorParams params;
  params.cornerRadius = 8;
  auto* area = new VizSelectorWidget(*audio, params, &host, [&](qint64, VizFramePicture& into) {
    into.image = next;
    into.opaque = true;
    into.changed = changed;
    return true;
  });
  area->setGeometry(host.rect());
  host.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  QTest::qWait(30);
  EngineEffectView* view = area->view();
  const QSize size = view->textureSize();
  ASSERT_EQ(size, view->size());
  struct Paints : QObject {
    QRegion painted;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(e)->region();
      return false;
    }
  } paints;
  view->installEventFilter(&paints);
  auto show = [&](const QImage& frame, std::optional<QRegion> region) {
    next = frame;
    changed = std::move(region);
    paints.painted = QRegion();
    view->tick(16'000);
    QTest::qWait(30);
  };
  auto shown = [&](QPoint p) {
    const QImage window = host.screen()->grabWindow(host.winId()).toImage();
    return window.pixelColor(view->mapTo(&host, p));
  };
  QImage blue(size, QImage::Format_RGB32);
  blue.fill(QColor(0, 0, 255));
  show(blue, std::nullopt);
  EXPECT_EQ(paints.painted.boundingRect(), view->rect());

  QImage band = blue.copy();
  const QRect changedBand(0, 40, size.width(), 20);
  for (int y = changedBand.top(); y <= changedBand.bottom(); ++y)
    for (int x = 0; x < size.width(); ++x) band.setPixelColor(x, y, QColor(0, 255, 0));
  show(band, QRegion(changedBand));
  EXPECT_FALSE(paints.painted.isEmpty());
  EXPECT_TRUE(paints.painted.subtracted(changedBand).isEmpty()) << "repainted beyond the band";
  EXPECT_EQ(shown(QPoint(size.width() / 2, 50)), QColor(0, 255, 0));
  EXPECT_EQ(shown(QPoint(size.width() / 2, 20)), QColor(0, 0, 255));
  EXPECT_EQ(shown(QPoint(size.width() / 2, size.height() - 20)), QColor(0, 0, 255));

  show(blue, std::nullopt);
  EXPECT_EQ(paints.painted.boundingRect(), view->rect());
  EXPECT_EQ(shown(QPoint(size.width() / 2, 50)), QColor(0, 0, 255));
}

TEST(EngineEffectViews, TheOscilloscopeFallsBackToTheEngineRendererThenToTheProgram) {
  resetSettings();
  VizTextureSlot slot;  // fresh: no registration of an earlier case
  // Left: full up in the first half, full down in the second; right: silence.
  const auto wave = [](float* l, float* r, int32_t n) {
    for (int i = 0; i < n; ++i) {
      l[i] = i < n / 2 ? 1.0f : -1.0f;
      r[i] = 0.0f;
    }
  };
  const auto shown = [](QWidget& view) {
    QImage img(view.size(), QImage::Format_ARGB32);
    img.fill(Qt::black);
    view.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
  };
  // An engine without the named functions, due frames and that waveform; a view shown on it.
  const auto script = [&wave](FakeEngine& fake, std::set<std::string> missing) {
    fake.missing = std::move(missing);
    fake.quaven_viz_frame_due = [] { return 1; };
    fake.quaven_get_waveform = wave;
  };
  const auto showAt = [](QWidget& view, QSize size) {
    view.resize(size);
    view.show();
    QTest::qWait(20);
  };
  {
    FakeEngine fake;
    script(fake, {"quaven_viz_register"});
    auto audio = fake.bind();
    {
      OscilloscopeWidget view(*audio);
      showAt(view, {256, 160});
      EXPECT_TRUE(view.engineRenderer());
      EXPECT_FALSE(view.hasProgram());
      // The frame clock may have drawn one already on a slow start.
      const int drawn = fake.callCount("quaven_viz_render");
      view.tick(16'000);
      view.tick(32'000);
      EXPECT_EQ(fake.callCount("quaven_viz_render") - drawn, 2);
      EXPECT_FALSE(fake.called("quaven_get_waveform"));
      const QImage img = shown(view);
      EXPECT_EQ(img.pixel(64, 5), qRgb(0, 0, 0)) << "nothing of the view's own";
    }
    EXPECT_EQ(fake.callCount("quaven_viz_uninit"), 1);
  }
  {
    FakeEngine fake;
    script(fake, {"quaven_viz_register", "quaven_viz_init"});
    auto audio = fake.bind();
    OscilloscopeWidget view(*audio);
    showAt(view, {256, 160});
    EXPECT_FALSE(view.engineRenderer());
    ASSERT_TRUE(view.hasProgram());
    view.tick(16'000);
    const QImage& wavePic = view.waveImage();
    ASSERT_EQ(wavePic.size(), QSize(256, 2));
    EXPECT_EQ(qRed(wavePic.pixel(0, 0)), 255);
    EXPECT_EQ(qRed(wavePic.pixel(255, 0)), 0);
    EXPECT_EQ(qRed(wavePic.pixel(7, 1)), 127) << "silence";
    // On screen: the left trace near the top in the first half and low in the second, the
    // right one flat through the middle of the lower half (its pink).
    const QImage img = shown(view);
    const auto litIn = [&](int x, int from, int to, auto test) {
      for (int y = from; y <= to; ++y)
        if (test(QColor(img.pixel(x, y)))) return true;
      return false;
    };
    const auto white = [](const QColor& c) { return c.lightness() > 180; };
    const auto pink = [](const QColor& c) { return c.red() > 150 && c.green() < 120; };
    EXPECT_TRUE(litIn(64, 2, 8, white));
    EXPECT_FALSE(litIn(64, 30, 70, white));
    EXPECT_TRUE(litIn(192, 72, 78, white));
    EXPECT_TRUE(litIn(128 + 64, 117, 123, pink));
  }
  {
    FakeEngine fake;
    script(fake, {});
    fake.quaven_viz_register = [](int32_t, int32_t) { return int64_t(-1); };
    auto audio = fake.bind();
    OscilloscopeWidget view(*audio);
    showAt(view, {200, 100});
    while (fake.callCount("quaven_viz_register") < 3) {
      EXPECT_FALSE(view.gaveUpTexture());
      EXPECT_FALSE(view.hasProgram());
      view.initGpuNow();
    }
    EXPECT_TRUE(view.gaveUpTexture());
    EXPECT_TRUE(view.hasProgram());
    showAt(view, {300, 120});
    EXPECT_EQ(fake.callCount("quaven_viz_register"), 3) << "given up for the view's life";
    view.tick(16'000);
    EXPECT_EQ(view.waveImage().size(), QSize(256, 2));
  }
}

TEST(VizSelector, TapAndF1RevealTheOverlayButNotMovement) {
  resetSettings();
  FakeEngine fake;
  auto audio = fake.bind();
  VizSelectorWidget area(*audio, {});
  area.resize(400, 300);
  area.show();
  QTest::qWait(10);
  QTest::mouseMove(area.view(), QPoint(100, 100));
  EXPECT_FALSE(area.overlay().shown());
  QTest::mouseClick(area.view(), Qt::LeftButton, {}, QPoint(100, 100));
  EXPECT_TRUE(area.overlay().shown());
  area.overlay().dismiss();
  EXPECT_TRUE(area.handleKey(Qt::Key_F1, {}, {}));
  EXPECT_TRUE(area.overlay().shown());
  EXPECT_FALSE(area.handleKey(Qt::Key_I, "i", Qt::ControlModifier));
}

// Inline the area is a rounded black card on what lies behind it; full screen it fills its
// rectangle edge to edge.
TEST(VizSelector, RoundedCornersInlineSquareFullScreen) {
  resetSettings();
  FakeEngine fake;
  auto audio = fake.bind();
  QWidget host;
  makeRedHost(host);
  VizSelectorParams params;
  params.cornerRadius = 8;
  auto* area = new VizSelectorWidget(*audio, params, &host);
  area->setGeometry(host.rect());
  host.show();
  QTest::qWait(30);
  const auto corner = [&] { return host.grab().toImage().pixelColor(0, 0); };
  const auto centre = [&] { return host.grab().toImage().pixelColor(200, 10); };
  EXPECT_GT(corner().red(), 150) << "the corner shows the red behind";
  area->setFullscreen(true);
  QTest::qWait(30);
  EXPECT_LT(corner().red(), 40) << "full screen: square";
  area->setFullscreen(false);
  QTest::qWait(30);
  EXPECT_GT(corner().red(), 150);
  EXPECT_LT(centre().red(), 60);
}

namespace {

// The overlay's buttons that are on show now, by their tooltips.
QStringList shownControls(const VizSelectorWidget& area) {
  QStringList out;
  for (auto* b : area.findChildren<QAbstractButton*>())
    if (b->isVisible() && !b->toolTip().isEmpty()) out << b->toolTip();
  return out;
}

QAbstractButton* controlNamed(const VizSelectorWidget& area, const QString& tip) {
  for (auto* b : area.findChildren<QAbstractButton*>())
    if (b->isVisible() && b->toolTip() == tip) return b;
  return nullptr;
}

}  // namespace

// After a choice in the chooser, or full screen entered from the overlay, the next tap shows
// the whole overlay again; a tap on a bar button keeps the bar whole.
TEST(VizSelector, TheOverlayComesBackWholeAfterAChoiceAndAModeChange) {
  resetSettings();
  FakeEngine fake;
  TrackerFake tracker(fake);
  auto audio = fake.bind();
  VizSelectorParams params;
  VizSelectorWidget* areaPtr = nullptr;
  params.onToggleFullscreen = [&areaPtr] { areaPtr->setFullscreen(true); };
  params.onClose = [] {};
  VizSelectorWidget area(*audio, params);
  areaPtr = &area;
  area.resize(640, 400);
  area.show();
  QTest::qWait(10);
  const auto& t = l10n();
  const QString spectrum = viz_effect::labelOf(VizEffect::spectrum);
  auto reveal = [&] {
    QTest::mouseClick(area.view(), Qt::LeftButton, {}, QPoint(300, 200));
    ASSERT_TRUE(QTest::qWaitFor([&] { return area.overlayReveal() == 1.0; }));
  };
  reveal();
  const QStringList first = shownControls(area);
  ASSERT_TRUE(first.contains(spectrum) && first.contains(t.vizClose()) &&
              first.contains(t.vizFullscreen()))
      << first.join(", ").toStdString();

  QTest::mouseClick(controlNamed(area, spectrum), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return area.overlayReveal() == 0.0; }));  // chosen; it fades out
  ASSERT_EQ(area.effective(), VizEffect::spectrum);
  EXPECT_FALSE(area.overlay().shown());
  reveal();
  QStringList again = shownControls(area);
  EXPECT_TRUE(again.contains(viz_effect::labelOf(VizEffect::stereo)) &&
              again.contains(t.vizClose()) && again.contains(t.vizFullscreen()) &&
              again.contains(t.settingsSpectrumModeBeam()))
      << "after a choice: " << again.join(", ").toStdString();

  // A bar button writes its setting; the bar is built again, as wide as before.
  const int barWidth = area.controlBar()->width();
  ASSERT_GT(barWidth, 100);
  ASSERT_TRUE(controlNamed(area, t.settingsSpectrumModeBeam()));
  QTest::mouseClick(controlNamed(area, t.settingsSpectrumModeBeam()), Qt::LeftButton);
  QTest::qWait(50);
  EXPECT_EQ(UserSettings::instance()->spectrumPalette(), 2);
  EXPECT_EQ(area.controlBar()->width(), barWidth) << "the bar shrank round nothing";
  EXPECT_EQ(area.controlBar()->buttons().size(), 5);
  for (auto* b : area.controlBar()->buttons()) EXPECT_TRUE(b->isVisible());

  ASSERT_TRUE(controlNamed(area, t.vizFullscreen()));
  QTest::mouseClick(controlNamed(area, t.vizFullscreen()), Qt::LeftButton);
  QTest::qWait(50);
  area.overlay().dismiss();
  ASSERT_TRUE(QTest::qWaitFor([&] { return area.overlayReveal() == 0.0; }));
  reveal();
  again = shownControls(area);
  EXPECT_TRUE(again.contains(t.vizExitFullscreen()) && again.contains(t.vizClose()) &&
              again.contains(viz_effect::labelOf(VizEffect::stereo)))
      << "after full screen: " << again.join(", ").toStdString();
  UserSettings::instance()->setSpectrumPalette(0);
}

// A bar button pressed from the keys writes its setting and the bar is built again: the keys
// stay on that button, also when the press takes another button of the bar away.
TEST(VizControlBars, AButtonPressedFromTheKeysKeepsThem) {
  const auto& t = l10n();
  const struct {
    VizEffect effect;
    QString label;
  } cases[] = {{VizEffect::spectrum, t.settingsSpectrumModeColored()},
               {VizEffect::notes, t.settingsPianoColorInstrument()},
               {VizEffect::patterns, t.patternSmoothScroll()}};  // takes the pinned row away
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label.toStdString());
    resetSettings();
    UserSettings::instance()->setPatternSmoothScroll(true);
    UserSettings::instance()->setVizEffect(viz_effect::nameOf(c.effect));
    FakeEngine fake;
    TrackerFake tracker(fake);
    auto audio = fake.bind();
    VizSelectorParams params;
    params.onClose = [] {};
    VizSelectorWidget area(*audio, params);
    area.resize(640, 400);
    area.show();
    area.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&area));
    ASSERT_EQ(area.effective(), c.effect);
    QAbstractButton* button = nullptr;
    for (auto* b : area.controlBar()->buttons())
      if (b->accessibleName() == c.label) button = b;
    ASSERT_TRUE(button);
    button->setFocus(Qt::TabFocusReason);
    QTest::keyClick(button, Qt::Key_Space);
    QTest::qWait(50);
    QWidget* focus = QApplication::focusWidget();
    ASSERT_TRUE(focus);
    EXPECT_TRUE(area.controlBar()->isAncestorOf(focus) && focus->isVisible() &&
                focus->accessibleName() == c.label)
        << "the keys went to " << focus->metaObject()->className() << " "
        << focus->accessibleName().toStdString();
  }
  resetSettings();
  UserSettings::instance()->setSpectrumPalette(0);
  UserSettings::instance()->setPatternSmoothScroll(true);
  UserSettings::instance()->setValue(QStringLiteral("viz.note_color_mode"), qint64(0));
}

// A click gives the inline area's view the focus; a reader names it in the user's language
// and says which effect it shows, also after another is chosen.
TEST(VizSelector, AReaderNamesTheFocusedAreaAndItsEffect) {
  for (const char* lang : {"en", "de"}) {
    SCOPED_TRACE(lang);
    resetSettings();
    setCurrentAppLocale(AppLocale::fromTag(QString::fromLatin1(lang)));
    FakeEngine fake;
    TrackerFake tracker(fake);
    auto audio = fake.bind();
    QWidget host;
    makeRedHost(host);
    host.resize(640, 400);
    auto* area = new VizSelectorWidget(*audio, {}, &host);
    area->setGeometry(16, 16, 608, 368);
    host.show();
    host.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    const auto reader = [] {
      return QAccessible::queryAccessibleInterface(QApplication::focusWidget());
    };
    for (const VizEffect effect : {area->effective(), VizEffect::spectrum}) {
      if (effect != area->effective()) {
        area->overlay().dismiss();
        ASSERT_TRUE(QTest::qWaitFor([&] { return area->overlayReveal() == 0.0; }));
        QTest::mouseClick(area->view(), Qt::LeftButton, {}, QPoint(300, 200));
        ASSERT_TRUE(QTest::qWaitFor([&] { return area->overlayReveal() == 1.0; }));
        QTest::mouseClick(controlNamed(*area, viz_effect::labelOf(effect)), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return area->effective() == effect; }));
      }
      QTest::mouseClick(area->view(), Qt::LeftButton, {}, QPoint(300, 200));
      ASSERT_EQ(QApplication::focusWidget(), area->view());
      ASSERT_TRUE(reader());
      EXPECT_EQ(reader()->role(), QAccessible::Animation);
      EXPECT_EQ(reader()->text(QAccessible::Name), l10n().playerVisualizer());
      EXPECT_EQ(reader()->text(QAccessible::Description), viz_effect::labelOf(effect));
    }
  }
  setCurrentAppLocale(AppLocale::fromTag(u"en"));
}

// Shown controls stay up while the pointer moves over them, and go 3 s after it stopped.
TEST(VizSelector, PointerMovementOverTheControlsKeepsThemUp) {
  resetSettings();
  FakeEngine fake;
  TrackerFake tracker(fake);
  auto audio = fake.bind();
  VizSelectorWidget area(*audio, {});
  area.resize(640, 400);
  area.show();
  QTest::qWait(10);
  QTest::mouseClick(area.view(), Qt::LeftButton, {}, QPoint(300, 200));
  QTest::qWait(2000);
  QAbstractButton* tile = controlNamed(area, viz_effect::labelOf(VizEffect::spectrum));
  ASSERT_TRUE(tile);
  for (int i = 0; i < 10; ++i) {
    QTest::mouseMove(tile, QPoint(10 + i * 3, 20));
    QTest::qWait(150);
  }
  EXPECT_TRUE(area.overlay().shown()) << "3.5 s after the tap, moved over for the last 1.5 s";
  QTest::qWait(3300);
  EXPECT_FALSE(area.overlay().shown());
}

// With the overlay up, only its controls take the pointer, wherever the window's hit-testing
// sends it: the note scope beneath still zooms under the wheel and its "Auto" pill hands the
// range back, while a chooser tile still picks its effect.
TEST(VizSelector, TheViewBeneathTheShownOverlayTakesThePointer) {
  resetSettings();
  UserSettings::instance()->setVizEffect(QStringLiteral("notes"));
  FakeEngine fake;
  TrackerFake tracker(fake);
  float lo = 36, hi = 96;
  fake.quaven_noteviz_range_lo = [&] { return lo; };
  fake.quaven_noteviz_range_hi = [&] { return hi; };
  int autoCalls = 0;
  fake.quaven_noteviz_set_range = [&](float l, float h) {
    lo = l;
    hi = h;
  };
  fake.quaven_noteviz_set_auto = [&] { ++autoCalls; };
  auto audio = fake.bind();
  VizSelectorWidget area(*audio, {});
  area.resize(640, 400);
  area.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
  auto* notes = qobject_cast<NotesScopeWidget*>(area.view());
  ASSERT_TRUE(notes);
  QWindow* window = area.windowHandle();
  const QPoint middle(320, 180);
  QTest::mouseClick(window, Qt::LeftButton, {}, middle);
  ASSERT_TRUE(QTest::qWaitFor([&] { return area.overlayReveal() == 1.0; }));

  QWheelEvent wheel(QPointF(middle), area.mapToGlobal(QPointF(middle)), {}, QPoint(0, 120),
                    Qt::NoButton, {}, Qt::NoScrollPhase, false);
  QApplication::sendEvent(window, &wheel);
  EXPECT_LT(hi - lo, 60.0f) << "the wheel did not zoom the notes";
  ASSERT_TRUE(notes->manual());
  AutoRangeButton* pill = notes->autoButton();
  // Faded in far enough to take a click.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return !pill->testAttribute(Qt::WA_TransparentForMouseEvents); }));
  QTest::mouseClick(window, Qt::LeftButton, {}, pill->mapTo(&area, pill->rect().center()));
  EXPECT_EQ(autoCalls, 1) << "the Auto pill did nothing";
  EXPECT_FALSE(notes->manual());

  QAbstractButton* tile = controlNamed(area, viz_effect::labelOf(VizEffect::spectrum));
  ASSERT_TRUE(tile);
  QTest::mouseClick(window, Qt::LeftButton, {}, tile->mapTo(&area, tile->rect().center()));
  EXPECT_TRUE(QTest::qWaitFor([&] { return area.effective() == VizEffect::spectrum; }));
  resetSettings();
}

namespace {

// Counts the paints that reach a widget and everything under it.
class PaintSpy : public QObject {
public:
  explicit PaintSpy(QWidget* root) {
    root->installEventFilter(this);
    for (QWidget* w : root->findChildren<QWidget*>()) w->installEventFilter(this);
  }
  int paints = 0;

protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

}  // namespace

// An area between two buttons of its window, shown and active: what Tab passes through.
struct AreaBetweenButtons {
  explicit AreaBetweenButtons(QuavenAudio& audio) {
    host.resize(640, 460);
    before = new QPushButton(QStringLiteral("before"), &host);
    before->setGeometry(0, 0, 120, 30);
    VizSelectorParams params;
    params.onClose = [] {};
    params.onToggleFullscreen = [] {};
    area = new VizSelectorWidget(audio, params, &host);
    area->setGeometry(0, 40, 640, 380);
    after = new QPushButton(QStringLiteral("after"), &host);
    after->setGeometry(0, 428, 120, 30);
    after->setObjectName(QStringLiteral("after"));
    host.show();
    host.activateWindow();
  }
  QWidget host;
  QPushButton* before = nullptr;
  VizSelectorWidget* area = nullptr;
  QPushButton* after = nullptr;
};

// Faded controls cost the view's frames nothing: no paint reaches them however many frames
// it draws. Tab and Shift+Tab still reach them from either side, and bring them back.
TEST(VizSelector, FadedControlsStayOutOfTheFramesYetTabReachesThem) {
  resetSettings();
  FakeEngine fake;
  auto audio = fake.bind();
  AreaBetweenButtons framed(*audio);
  QPushButton* before = framed.before;
  VizSelectorWidget* area = framed.area;
  QPushButton* after = framed.after;
  ASSERT_TRUE(QTest::qWaitForWindowActive(&framed.host));
  auto* controls = area->findChild<QWidget*>(QStringLiteral("vizControls"));
  ASSERT_TRUE(controls);
  const auto fadedOut = [&] {
    area->overlay().dismiss();
    return QTest::qWaitFor([&] { return area->overlayReveal() == 0.0; });
  };
  const auto framesReachingControls = [&] {
    PaintSpy spy(controls->parentWidget());
    for (int i = 0; i < 30; ++i) {
      area->view()->update();
      QTest::qWait(16);
    }
    return spy.paints;
  };
  const auto inControls = [&] { return controls->isAncestorOf(QApplication::focusWidget()); };

  ASSERT_TRUE(fadedOut());
  EXPECT_EQ(framesReachingControls(), 0) << "the faded controls are painted with each frame";

  before->setFocus(Qt::TabFocusReason);
  QTest::keyClick(before, Qt::Key_Tab);
  EXPECT_TRUE(inControls()) << "Tab passes the faded controls by";
  EXPECT_TRUE(QTest::qWaitFor([&] { return area->overlayReveal() == 1.0; }));

  after->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(fadedOut());
  EXPECT_EQ(framesReachingControls(), 0) << "painted again once the keys left them";
  QTest::keyClick(after, Qt::Key_Tab, Qt::ShiftModifier);
  EXPECT_TRUE(inControls()) << "Shift+Tab passes the faded controls by";
  EXPECT_EQ(QApplication::focusWidget()->accessibleName(), l10n().vizFullscreen());
  EXPECT_TRUE(QTest::qWaitFor([&] { return area->overlayReveal() == 1.0; }));

  // A Tab that leads elsewhere leaves them out of the frames.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), after);
  ASSERT_TRUE(fadedOut());
  QTest::keyClick(after, Qt::Key_Tab);
  EXPECT_FALSE(inControls());
  QTest::qWait(20);
  EXPECT_EQ(framesReachingControls(), 0) << "a Tab elsewhere left the faded controls painted";

  // An effect chosen with the pointer: the focus the click left on the chooser goes to the
  // view with the fade, where a click on the area puts it.
  QTest::mouseClick(area->view(), Qt::LeftButton, {}, QPoint(300, 200));
  ASSERT_TRUE(QTest::qWaitFor([&] { return area->overlayReveal() == 1.0; }));
  QAbstractButton* tile = controlNamed(*area, viz_effect::labelOf(VizEffect::spectrum));
  ASSERT_TRUE(tile);
  QTest::mouseClick(tile, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return area->effective() == VizEffect::spectrum; }));
  ASSERT_TRUE(fadedOut());
  EXPECT_EQ(framesReachingControls(), 0) << "the chooser the pointer used is painted with each frame";
  EXPECT_EQ(QApplication::focusWidget(), area->view());
  resetSettings();
}

// The area's controls keep their place in the window's Tab order however they came: an area
// that opened on the spectrum, one switched to it from the keys, and the same after a press on
// its bar are walked alike, from the control before the area to the one after it.
TEST(VizSelector, TheControlsKeepTheirTabPlaceAfterAChoiceFromTheKeys) {
  const auto walk = [](VizEffect effect, const std::function<void(VizSelectorWidget&)>& use) {
    resetSettings();
    UserSettings::instance()->setVizEffect(viz_effect::nameOf(effect));
    FakeEngine fake;
    TrackerFake tracker(fake);
    auto audio = fake.bind();
    AreaBetweenButtons framed(*audio);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&framed.host));
    use(*framed.area);
    QStringList names;
    framed.before->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 30 && QApplication::focusWidget() != framed.after; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QWidget* w = QApplication::focusWidget();
      names << (w ? w->accessibleName() + QLatin1Char('/') + w->objectName() : QString());
    }
    return names;
  };
  const auto& t = l10n();
  const QStringList fresh = walk(VizEffect::spectrum, [](VizSelectorWidget&) {});
  ASSERT_TRUE(fresh.contains(t.settingsSpectrumModeColored() + QLatin1Char('/')))
      << fresh.join(QStringLiteral(", ")).toStdString();
  ASSERT_EQ(fresh.last(), QStringLiteral("/after")) << fresh.join(QStringLiteral(", ")).toStdString();
  const auto chooseSpectrum = [](VizSelectorWidget& area) {
    QAbstractButton* tile = nullptr;
    for (auto* b : area.findChildren<QAbstractButton*>())
      if (b->accessibleName() == viz_effect::labelOf(VizEffect::stereo) && b->isCheckable())
        tile = b;
    ASSERT_TRUE(tile);
    tile->setFocus(Qt::TabFocusReason);
    QTest::keyClick(tile, Qt::Key_Right);
    ASSERT_TRUE(QTest::qWaitFor([&] { return area.effective() == VizEffect::spectrum; }));
  };
  EXPECT_EQ(walk(VizEffect::stereo, chooseSpectrum), fresh);
  EXPECT_EQ(walk(VizEffect::stereo,
                 [&](VizSelectorWidget& area) {
                   chooseSpectrum(area);
                   QAbstractButton* beam = area.controlBar()->buttons().at(2);
                   beam->setFocus(Qt::TabFocusReason);
                   QTest::keyClick(beam, Qt::Key_Space);
                   QTest::qWait(50);
                   beam = area.controlBar()->buttons().at(0);
                   beam->setFocus(Qt::TabFocusReason);
                   QTest::keyClick(beam, Qt::Key_Space);
                   QTest::qWait(50);
                 }),
            fresh);
  resetSettings();
  UserSettings::instance()->setSpectrumPalette(0);
}

TEST(VizControlBars, WhatEachBarOffers) {
  resetSettings();
  auto* s = UserSettings::instance();
  auto icons = [](const VizControlBar& bar) {
    QList<uint> out;
    for (auto* b : bar.findChildren<VizBarButton*>()) out << b->iconCode();
    return out;
  };
  s->setPatternPalette(0);
  s->setPatternSmoothScroll(true);
  EXPECT_EQ(icons(VizControlBar(VizEffect::patterns)),
            (QList<uint>{0xE086, 0xF2D7, 0xF120, 0xE69C, 0xE236, 0xE2BE, 0xE6AF, 0xE46B}));
  s->setPatternSmoothScroll(false);  // the pinned row goes with smooth scrolling
  EXPECT_EQ(icons(VizControlBar(VizEffect::patterns)),
            (QList<uint>{0xE086, 0xF120, 0xE69C, 0xE236, 0xE2BE, 0xE6AF, 0xE46B}));
  s->setPatternPalette(6);  // Visualiser: no smooth, no pinned row, no scroll mode, no volume
  EXPECT_EQ(icons(VizControlBar(VizEffect::patterns)),
            (QList<uint>{0xF120, 0xE2BE, 0xE6AF, 0xE46B}));
  s->setVizVoiceNames(false);
  EXPECT_TRUE(VizControlBar(VizEffect::voices).isEmptyBar());
  s->setVizVoiceNames(true);
  EXPECT_EQ(VizControlBar(VizEffect::voices).buttons().size(), 2);
  EXPECT_EQ(VizControlBar::sizeLabel(1.0), "×1");
  EXPECT_EQ(VizControlBar::sizeLabel(0.15), "×0.15");
  // A tap writes its setting at once.
  s->setSpectrumPalette(0);
  VizControlBar spectrum(VizEffect::spectrum);
  spectrum.findChildren<VizBarButton*>().at(3)->click();
  EXPECT_EQ(s->spectrumPalette(), 3);
  s->setPatternPalette(0);
}

// The pattern bar's menus, opened as a user does: 48 px entries; the current size and columns
// carry a check where a box would be and the other entries none; the colour schemes, whose
// dots stand there, carry the current one's check at the end, clear of its name.
TEST(VizControlBars, TheMenusMarkOnlyTheCurrentValue) {
  resetSettings();
  auto* s = UserSettings::instance();
  s->setPatternPalette(2);
  s->setPatternSize(1.0);
  s->setPatternColumns(1);
  VizControlBar bar(VizEffect::patterns);
  bar.show();
  QTest::qWait(20);
  const auto open = [&](uint icon) {
    VizBarButton* button = nullptr;
    for (auto* b : bar.findChildren<VizBarButton*>())
      if (b->iconCode() == icon) button = b;
    EXPECT_TRUE(button);
    return openAndLook([&] {
      if (button) QTest::mouseClick(button, Qt::LeftButton);
    });
  };
  const MenuLook size = open(0xE2BE);
  EXPECT_EQ(size.texts.size(), 8);
  EXPECT_EQ(size.heights, QList<int>(8, 48));
  EXPECT_EQ(size.markedAtStart, (QList<bool>{false, false, false, false, true, false, false, false}));
  const MenuLook columns = open(0xE6AF);
  EXPECT_EQ(columns.heights, QList<int>(3, 48));
  EXPECT_EQ(columns.markedAtStart, (QList<bool>{false, true, false}));
  const MenuLook schemes = open(0xE46B);
  ASSERT_EQ(schemes.heights.size(), 7);
  EXPECT_EQ(schemes.heights, QList<int>(7, 48));
  EXPECT_EQ(schemes.markedAtEnd, (QList<bool>{false, false, true, false, false, false, false}));
  s->setPatternPalette(0);
  s->setPatternColumns(0);
}

TEST(PatternScope, RegistersAtDeviceSizeAndTakesWheelAndDrag) {
  resetSettings();
  FakeEngine fake;
  TrackerFake tracker(fake);
  QList<QSize> registered;
  float xscroll = -1;
  fake.quaven_patternviz_register = [&](int32_t w, int32_t h) {
    registered << QSize(w, h);
    return int64_t(7);
  };
  fake.quaven_patternviz_set_xscroll = [&](float x) { xscroll = x; };
  auto audio = fake.bind();
  PatternScopeWidget view(*audio, "/music/a.mod");
  view.resize(640, 360);
  view.show();
  QTest::qWait(20);
  ASSERT_TRUE(view.useGl());
  EXPECT_EQ(registered, (QList<QSize>{{640, 360}}));
  view.resize(640, 360);
  view.initGpuNow();
  EXPECT_EQ(fake.callCount("quaven_viz_resize_register"), 0);
  view.resize(641, 360);
  view.initGpuNow();
  EXPECT_EQ(fake.callCount("quaven_viz_resize_register"), 1);

  auto* s = UserSettings::instance();
  s->setPatternSize(1.0);
  QWheelEvent ctrlWheel(QPointF(100, 100), view.mapToGlobal(QPointF(100, 100)), {}, QPoint(0, 120),
                        Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(&view, &ctrlWheel);
  EXPECT_GT(s->patternSize(), 1.0);

  QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(300, 100));
  QTest::qWait(120);
  QTest::mouseMove(&view, QPoint(200, 104));
  QTest::mouseMove(&view, QPoint(150, 104));
  QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(150, 104));
  EXPECT_GT(xscroll, 0.0f);  // dragged left: towards the last channels

  // A song without pattern data gets the note look-ahead.
  fake.quaven_pattern_supported = [] { return 0; };
  view.tick(16'000);
  EXPECT_GT(view.lookaheadPushed(), 1.0);
}

TEST(PatternScope, FallbackReadsThePatternAndFollowsTheCursor) {
  resetSettings();
  FakeEngine fake;
  TrackerFake tracker(fake);
  fake.missing = {"quaven_viz_register"};
  auto audio = fake.bind();
  PatternScopeWidget view(*audio, "/music/a.mod");
  ASSERT_FALSE(view.useGl());
  ASSERT_TRUE(view.song());
  EXPECT_EQ(view.song()->channels, 4);
  view.tick(0);
  EXPECT_EQ(view.cursor(), (PatternCursor{0, 21}));
  view.setLocalFilePath("/music/a.mod");  // same song: data kept
  EXPECT_TRUE(view.song());
}

// Pictures of the area at a wide and a narrow size, in English and German, with the
// overlay shown: the pattern view and the channel scopes drawn by the views themselves. Each
// shows its effect, every control whole and apart, labelled in the language chosen.
TEST(VizPictures, WideAndNarrowInEnglishAndGerman) {
  resetSettings();
  FakeEngine fake;
  TrackerFake tracker(fake);
  fake.missing = {"quaven_viz_register"};
  auto audio = fake.bind();
  const QString dir = vizTestOutputDir();
  QMap<QString, QStringList> labels;  // language -> the controls' tooltips
  for (const char* lang : {"en", "de"}) {
    setCurrentAppLocale(AppLocale::fromTag(QString::fromLatin1(lang)));
    for (VizEffect e : {VizEffect::patterns, VizEffect::voices, VizEffect::notes}) {
      UserSettings::instance()->setVizEffect(viz_effect::nameOf(e));
      for (QSize size : {QSize(1280, 800), QSize(420, 800)}) {
        const QString name = QStringLiteral("%1/area_%2_%3x%4_%5.png")
                                 .arg(dir, viz_effect::nameOf(e))
                                 .arg(size.width())
                                 .arg(size.height())
                                 .arg(QString::fromLatin1(lang));
        SCOPED_TRACE(name.toStdString());
        VizSelectorParams params;
        params.onToggleFullscreen = [] {};
        params.onClose = [] {};
        VizSelectorWidget area(*audio, params);
        area.resize(size);
        area.show();
        for (int i = 0; i < 3; ++i) {
          area.view()->tick(i * 16'000);
          QTest::qWait(5);
        }
        area.overlay().show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return area.overlayReveal() == 1.0; }));
        const QImage img = area.grab().toImage();
        EXPECT_TRUE(img.save(name));
        EXPECT_EQ(unreachableButtons(&area), QStringList());
        // The middle of the area, below the overlay's controls: the effect's own picture.
        const QRect middle(size.width() / 4, size.height() / 3, size.width() / 2, size.height() / 3);
        EXPECT_GT(inkedShare(img, middle), 0.02) << "the effect drew next to nothing";
        labels[QString::fromLatin1(lang)] += shownControls(area);
      }
    }
  }
  EXPECT_TRUE(labelledAnew(labels["en"], labels["de"]))
      << labels["en"].join(", ").toStdString() << " / " << labels["de"].join(", ").toStdString();
  setCurrentAppLocale(AppLocale::fromTag(u"en"));
}
