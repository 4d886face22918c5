// The visualizer area over the real engine: while a generated 4- and 16-channel module
// plays, every effect the area offers draws frames, and the pattern view follows the play
// cursor; a WAV shows the oscilloscope and spectrum. Each effect is grabbed to a PNG in the
// test output folder for a look.
#include <gtest/gtest.h>

#include "test_output.h"

#include "audio_fixtures.h"
#include "engine/quaven_audio.h"
#include "persistence/user_settings.h"
#include "visualizers/channel_scope_widget.h"
#include "visualizers/engine_effect_view.h"
#include "visualizers/piano_widget.h"
#include "visualizers/preset_paths.h"
#include "visualizers/viz_selector_widget.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSet>
#include <QTest>
#include <functional>

namespace fx = qa::fixtures;

namespace {

// Shows the area until its view has drawn a few engine frames; answers the last one.
QImage drawnFrame(VizSelectorWidget& area) {
  QElapsedTimer t;
  t.start();
  int frames = 0;
  QImage last;
  while (t.elapsed() < 4000 && frames < 6) {
    QTest::qWait(30);
    const QImage& f = area.view()->frame();
    if (!f.isNull() && f.cacheKey() != last.cacheKey()) {
      last = f;
      ++frames;
    }
  }
  return last;
}

class VizWithEngine : public ::testing::Test {
protected:
  void SetUp() override {
    audio = QuavenAudio::bind();
    ASSERT_TRUE(audio->init());
  }
  void TearDown() override {
    audio->stop();
    audio->uninit();
  }
  void play(const std::string& path) {
    ASSERT_TRUE(audio->loadFile(QString::fromStdString(path)));
    ASSERT_TRUE(audio->play());
    QTest::qWait(300);
  }
  void grabEach(const QString& tag, const QList<VizEffect>& effects) {
    for (VizEffect e : effects) {
      SCOPED_TRACE(viz_effect::nameOf(e).toStdString());
      UserSettings::instance()->setVizEffect(viz_effect::nameOf(e));
      VizSelectorWidget area(*audio, {});
      area.resize(1280, 720);
      area.show();
      ASSERT_EQ(area.effective(), e);
      const QImage frame = drawnFrame(area);
      ASSERT_FALSE(frame.isNull()) << "no engine frame";
      EXPECT_EQ(frame.size(), QSize(1280, 720));
      // Shown from the engine's own buffer, see-through ground or not: no copy per frame.
      const VizFrame newest = audio->vizAcquireFrame(area.view()->textureId());
      EXPECT_EQ(area.view()->frame().constBits(), newest.bits()) << "a copy is shown";
      area.grab().save(QStringLiteral("%1/engine_%2_%3.png")
                           .arg(vizTestOutputDir(), tag, viz_effect::nameOf(e)));
    }
  }
  std::unique_ptr<QuavenAudio> audio;
};

}  // namespace

TEST_F(VizWithEngine, ModulesShowEveryEffectAndThePatternFollowsTheCursor) {
  for (int channels : {4, 16}) {
    SCOPED_TRACE(channels);
    const std::string dir = fx::scratchDir("viz_area_" + std::to_string(channels));
    const std::string path = dir + "/song.mod";
    fx::writeFile(path, fx::patternMod({.channels = channels, .patterns = 4, .speed = 3}));
    play(path);
    const auto facts = VizEngineFacts::read(*audio);
    const QList<VizEffect> want = {VizEffect::stereo, VizEffect::spectrum, VizEffect::voices,
                                   VizEffect::notes,  VizEffect::piano,    VizEffect::patterns};
    EXPECT_EQ(vizAvailableEffects(facts), want + QList<VizEffect>{VizEffect::projectm});
    EXPECT_EQ(facts.voiceCountRaw, channels);
    const auto before = audio->patternCursor();
    grabEach(QStringLiteral("mod%1").arg(channels), want);
    const auto after = audio->patternCursor();
    ASSERT_TRUE(before && after);
    EXPECT_NE(*before, *after);  // the cursor moved on while the effects drew
    audio->stop();
  }
}

namespace {
// Mean brightness of a frame's pixels (0..255) and the mean change between two frames.
double brightness(const QImage& f) {
  const QImage img = f.convertToFormat(QImage::Format_RGB32).scaled(160, 90);
  double sum = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) sum += qGray(img.pixel(x, y));
  return sum / (img.width() * img.height());
}
double difference(const QImage& a, const QImage& b) {
  const QImage x = a.convertToFormat(QImage::Format_RGB32).scaled(160, 90);
  const QImage y = b.convertToFormat(QImage::Format_RGB32).scaled(160, 90);
  double sum = 0;
  for (int r = 0; r < x.height(); ++r)
    for (int c = 0; c < x.width(); ++c) sum += std::abs(qGray(x.pixel(c, r)) - qGray(y.pixel(c, r)));
  return sum / (x.width() * x.height());
}
// The newest frame of the area's view, after waiting ms.
QImage frameAfter(VizSelectorWidget& area, int ms) {
  QTest::qWait(ms);
  return area.view()->frame().copy();
}
// Waits for the view's picture to move on from `from` (software OpenGL on a busy machine draws
// few frames a second); answers how far it got.
double movedFrom(VizSelectorWidget& area, const QImage& from, int ms = 20000) {
  double d = 0;
  (void)QTest::qWaitFor([&] { return (d = difference(from, area.view()->frame())) > 0.5; }, ms);
  return d;
}
}  // namespace

// projectM over the real engine and Mesa's software OpenGL: while a module plays, the view
// shows frames that are not black and keep changing; next and previous move the preset; a
// second area on projectM (the mini window's) closing leaves the first one's frames going.
TEST_F(VizWithEngine, ProjectmMovesWithTheMusic) {
  const std::string dir = fx::scratchDir("viz_area_projectm");
  const std::string path = dir + "/song.mod";
  fx::writeFile(path, fx::patternMod({.channels = 4, .patterns = 8, .speed = 3}));
  play(path);
  ASSERT_TRUE(audio->projectmAvailable());
  // A dozen of the presets the program ships.
  const QStringList presets =
      preset_paths::scanMilk(preset_paths::systemPresetsDir() + QStringLiteral("/presets_stock"));
  ASSERT_GE(presets.size(), 12);
  audio->projectmSetPlaylist(presets.mid(0, 12), 0);
  UserSettings::instance()->setVizEffect(QStringLiteral("projectm"));
  VizSelectorWidget area(*audio, {});
  area.resize(640, 360);
  area.show();
  ASSERT_EQ(area.effective(), VizEffect::projectm);
  ASSERT_TRUE(area.offered().contains(VizEffect::projectm));
  // The first frames come once projectM has loaded its preset.
  QElapsedTimer t;
  t.start();
  QImage first;
  while (t.elapsed() < 20000 && (first.isNull() || brightness(first) < 1.0))
    first = frameAfter(area, 100);
  ASSERT_FALSE(first.isNull()) << "no projectM frame";
  EXPECT_EQ(first.size(), QSize(640, 360));
  EXPECT_GT(brightness(first), 1.0) << "black frames";
  EXPECT_GT(movedFrom(area, first), 0.5) << "the picture stands still";
  area.grab().save(vizTestOutputDir() + QStringLiteral("/engine_projectm.png"));

  const int serial = audio->projectmPresetSerial();
  audio->projectmNextPreset();
  t.restart();
  while (t.elapsed() < 10000 && audio->projectmPresetSerial() == serial) QTest::qWait(50);
  EXPECT_NE(audio->projectmPresetSerial(), serial);
  EXPECT_TRUE(presets.mid(0, 12).contains(audio->projectmPresetPath()));

  {
    VizSelectorParams mini;
    mini.cornerRadius = 0;
    VizSelectorWidget second(*audio, mini);
    second.resize(320, 200);
    second.show();
    frameAfter(second, 800);
  }
  // The first area takes the slot back and goes on drawing.
  const QImage a = frameAfter(area, 600);
  EXPECT_GT(movedFrom(area, a), 0.5);
  EXPECT_EQ(area.view()->frame().size(), QSize(640, 360));
  UserSettings::instance()->setVizEffect(QStringLiteral("stereo"));
}

TEST_F(VizWithEngine, AWavShowsTheOscilloscopeAndSpectrum) {
  const std::string dir = fx::scratchDir("viz_area_wav");
  const std::string path = dir + "/tone.wav";
  fx::writeFile(path,
                fx::wav({.seconds = 8.0, .hz = 440.0, .amplitude = 0.5, .sampleRate = 48000}));
  play(path);
  EXPECT_EQ(vizAvailableEffects(VizEngineFacts::read(*audio)),
            (QList<VizEffect>{VizEffect::stereo, VizEffect::spectrum, VizEffect::projectm}));
  grabEach(QStringLiteral("wav"), {VizEffect::stereo, VizEffect::spectrum});
}

// Instruments as the views name and colour them: the first instrument is named over the
// channel scopes, and the piano's legend shows the instruments heard in the colours the
// engine paints their keys in.
TEST_F(VizWithEngine, InstrumentsAreNamedAndColouredAsTheEngineDrawsThem) {
  const std::string dir = fx::scratchDir("viz_instruments");
  const std::string path = dir + "/song.mod";
  fx::writeFile(path, fx::patternMod({.channels = 8, .patterns = 4, .speed = 3}));
  play(path);  // channel i plays instrument 1 + i % 2: "Square", "Narrow"
  UserSettings* s = UserSettings::instance();
  const auto waitFor = [](const std::function<bool()>& done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 4000) QTest::qWait(30);
    return done();
  };

  s->setVizVoiceNames(true);
  s->setVizVoiceNameSource(1);  // by instrument
  s->setVizEffect(QStringLiteral("voices"));
  {
    VizSelectorWidget area(*audio, {});
    area.resize(800, 500);
    area.show();
    auto* scopes = qobject_cast<ChannelScopeWidget*>(area.view());
    ASSERT_TRUE(scopes);
    EXPECT_TRUE(waitFor([&] { return scopes->names().value(0) == QStringLiteral("Square"); }))
        << scopes->names().join(", ").toStdString();
    EXPECT_EQ(scopes->names().value(1), QStringLiteral("Narrow"));
  }

  s->setNotePalette(0);
  s->setPianoMode(0);  // a keyboard per voice
  s->setPianoColorMode(1);
  s->setPianoVoiceNames(true);
  s->setVizEffect(QStringLiteral("piano"));
  VizSelectorWidget area(*audio, {});
  area.resize(800, 500);
  area.show();
  auto* piano = qobject_cast<PianoWidget*>(area.view());
  ASSERT_TRUE(piano);
  ASSERT_TRUE(waitFor([&] { return piano->legend().names.size() >= 2; }));
  const PianoLegend::Entries legend = piano->legend();
  EXPECT_EQ(QSet<QString>(legend.names.begin(), legend.names.end()),
            (QSet<QString>{QStringLiteral("Square"), QStringLiteral("Narrow")}));
  // A struck white key is 80 % of the note's colour over the key's own.
  const auto struck = [](QRgb c) {
    const auto mix = [](double key, int colour) { return int(std::lround(key * 51 + colour * 0.8)); };
    return qRgb(mix(0.92, qRed(c)), mix(0.92, qGreen(c)), mix(0.94, qBlue(c)));
  };
  for (int i = 0; i < legend.names.size(); ++i) {
    SCOPED_TRACE(legend.names[i].toStdString());
    const QRgb want = struck(legend.colors.value(i));
    const bool seen = waitFor([&] {
      const QImage f = area.view()->frame().convertToFormat(QImage::Format_RGB32);
      for (int y = 0; y < f.height(); y += 2)
        for (int x = 0; x < f.width(); ++x) {
          const QRgb p = f.pixel(x, y);
          if (std::abs(qRed(p) - qRed(want)) <= 3 && std::abs(qGreen(p) - qGreen(want)) <= 3 &&
              std::abs(qBlue(p) - qBlue(want)) <= 3)
            return true;
        }
      return false;
    });
    EXPECT_TRUE(seen) << "no key in the legend's colour " << std::hex << want;
  }
  area.grab().save(QStringLiteral("%1/engine_piano_instruments.png").arg(vizTestOutputDir()));
  s->setPianoColorMode(0);
  s->setPianoVoiceNames(false);
  s->setVizVoiceNameSource(0);
}
