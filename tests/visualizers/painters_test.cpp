// The fallback painters: pattern rows around the cursor, texts of cells, volume bars; the
// channel scopes' grids, names and waveforms; the note window.
#include <gtest/gtest.h>

#include "engine/fake_engine.h"
#include "visualizers/pattern_painters.h"
#include "visualizers/scope_logic.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdlib>

namespace {

// Two orders of 4-row patterns (pattern 0 then 1) of 2 channels, and an empty pattern 2.
PatternSong smallSong() {
  PatternSong s;
  s.channels = 2;
  s.orders = {0, 1, 2};
  // The pattern with 0 rows gives the tests a song whose order list runs on into something
  // unplayable, the case where a walk over the rows has to stop.
  s.rowCounts = {4, 4, 0};
  for (int p = 0; p < 2; ++p) {
    // Cells lie row by row, so 4 rows of 2 channels make 8, and index 0 is channel 0 of row 0. The
    // other seven cells keep their defaults.
    QList<PatternCell> cells(8);
    cells[0].note = 48;
    cells[0].instrument = 1;
    cells[0].effects = {{"F", 6}, {"A", 1}};
    s.patterns << cells;
  }
  s.patterns << QList<PatternCell>{};
  return s;
}

QImage paint(const PatternSong& song, int order, int row, int palette, int mode,
             QSize size = {300, 120}) {
  QImage img(size, QImage::Format_ARGB32_Premultiplied);
  // Magenta stands in for "not painted": a pixel that later equals the palette's background was
  // really filled by the painter, not left over from the image.
  img.fill(Qt::magenta);
  QPainter p(&img);
  pattern_paint::paintPattern(p, size, song, order, row, PatternPalette::at(palette), mode);
  return img;
}

}  // namespace

TEST(PatternTexts, NotesHexAndShades) {
  using namespace pattern_paint;
  // Notes count semitones from C-0, so 48 = 4 x 12 is C-4 and 119 = 9 x 12 + 11 is B-9. Negative
  // values are markers, and one without a text of its own (-9) reads like an empty cell.
  const struct {
    int note;
    const char* text;
  } notes[] = {{0, "C-0"},  {48, "C-4"}, {119, "B-9"}, {-1, "..."},
               {-2, "==="}, {-3, "^^^"}, {-4, "~~~"},  {-9, "..."}};
  for (const auto& n : notes) EXPECT_EQ(noteText(n.note), n.text) << n.note;
  EXPECT_EQ(hex2(-1), "..");
  EXPECT_EQ(hex2(6), "06");
  // Two digits are a minimum, not a cut: 300 is 0x12C and keeps all three.
  EXPECT_EQ(hex2(300), "12C");
  // A positive shift moves each component towards 255, alpha included: 100 + 155 x 0.5 = 177.5,
  // rounded to 178. A negative one scales the colours towards 0 (100 x 0.5 = 50) but leaves alpha
  // at 255.
  EXPECT_EQ(shiftColor(QColor(100, 100, 100, 100), 0.5), QColor(178, 178, 178, 178));
  EXPECT_EQ(shiftColor(QColor(100, 100, 100, 255), -0.5), QColor(50, 50, 50, 255));
  // 34 px at the left plus 20 channels of 118 px: 34 + 2360 = 2394.
  EXPECT_DOUBLE_EQ(contentWidth(20), 2394);
}

TEST(PatternTexts, LocateCrossesPatternsAndStopsAtEnds) {
  const PatternSong s = smallSong();
  using pattern_paint::locate;
  using L = pattern_paint::RowLoc;
  EXPECT_EQ(locate(s, 0, 3, 1), (L{1, 0}));
  // Two rows back from row 0 of order 1: the first step lands on row 3 of order 0, the second on
  // row 2.
  EXPECT_EQ(locate(s, 1, 0, -2), (L{0, 2}));
  EXPECT_FALSE(locate(s, 0, 0, -1));  // nothing before the first row
  EXPECT_FALSE(locate(s, 1, 3, 1));   // the next pattern has 0 rows: the walk stops
  EXPECT_EQ(pattern_paint::rowsOf(s, 5), 0);
}

TEST(PatternPainter, CursorBarNeighboursAndEnds) {
  const PatternSong s = smallSong();
  const auto& pal = PatternPalette::at(0);
  // Fixed mode: the bar at mid-height; at row 0 of the first order nothing is drawn above it.
  QImage img = paint(s, 0, 0, 0, 0);
  // Rows are 15 px high and the bar is centred, so it starts at int(60 - 7.5) = 52. Adding 7
  // samples the middle of a row, y = 59 for the bar and y = 44 for the row above.
  const int top = int(120 / 2 - 7.5);
  const QColor bg = QColor::fromRgba(pal.background);
  // Two channels end at 34 + 2 x 118 = 270, so x = 290 is right of all cell text and shows only
  // the bar or the background.
  EXPECT_NE(img.pixelColor(290, top + 7), bg);  // cursor bar over the background
  EXPECT_EQ(img.pixelColor(290, top + 7 - 15), bg);
  // An order index past the end draws only the background.
  img = paint(s, 3, 0, 0, 0);
  for (int y : {5, 60, 115}) EXPECT_EQ(img.pixelColor(150, y), bg);
  // Moving mode: the bar stands on the playing row from the top.
  img = paint(s, 0, 2, 0, 1);
  EXPECT_NE(img.pixelColor(290, 2 * 15 + 7), bg);
  EXPECT_EQ(img.pixelColor(290, 1 * 15 + 7), bg);
  // ProTracker draws the whole playing row in white.
  img = paint(s, 0, 0, 1, 0);
  bool white = false;
  // Where the glyphs fall depends on the font, so the start of channel 0 is searched across the
  // bar's height for one nearly white pixel. The 230 limit leaves room for smoothed edges.
  for (int x = 34; x < 80; ++x)
    for (int y = top; y < top + 15; ++y) {
      const QColor c = img.pixelColor(x, y);
      white = white || (c.red() > 230 && c.green() > 230 && c.blue() > 230);
    }
  EXPECT_TRUE(white);
}

TEST(PatternPainter, SegmentedVolumeBars) {
  PatternSong s = smallSong();
  const auto& pal = PatternPalette::at(2);  // ScreamTracker 3: segmented, low green, high red
  auto bars = [&](int volume) {
    QImage img(300, 200, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::black);
    QPainter p(&img);
    pattern_paint::paintVolumeBars(p, img.size(), s, pal, {volume, 0});
    return img;
  };
  // For a height of 200 the full bar is min(72, 85) = 72 px, cut into 20 segments of 3.6 px.
  const double m = std::min(0.36 * 200, 85.0), step = m / 20;
  // The middle of channel 0: 34 px at the left and half of its 118 px.
  const int cx = 34 + 59;
  QImage full = bars(255);
  // y = int(200 - 1.08) = 198 lies in the lowest segment; the next check, int(200 - 68.4 - 1.08) =
  // 130, lies in the twentieth. Sampling 0.3 of a step up keeps clear of the segment's edges.
  EXPECT_EQ(full.pixelColor(cx, int(200 - 0.3 * step)).rgb(),
            QColor::fromRgba(*pal.volumeLow).rgb());
  EXPECT_EQ(full.pixelColor(cx, int(200 - 19 * step - 0.3 * step)).rgb(),
            QColor::fromRgba(*pal.volumeHigh).rgb());
  // Volume 1 of 255 is only 0.08 of a segment, so not even the lowest one lights.
  QImage one = bars(1);
  EXPECT_EQ(one.pixelColor(cx, 199), QColor(Qt::black));
}

TEST(ChannelScopes, GridsAndNoteNames) {
  using namespace scopes;
  EXPECT_EQ(glBestCols(4, 800, 400), 2);
  EXPECT_EQ(glBestCols(4, 800, 200), 3);
  // No voices still gives one column, so the result can be used as a divisor.
  EXPECT_EQ(glBestCols(0, 800, 200), 1);
  EXPECT_EQ(glBestCols(16, 800, 400), 4);
  EXPECT_EQ(glBestCols(16, 1280, 400), 6);  // 3 rows of 213 x 133, not 4 rows of 5
  EXPECT_EQ(glBestCols(16, 420, 300), 4);
  // Both results are the smaller of the two arguments.
  EXPECT_EQ(fallbackCols(4, 5), 4);
  EXPECT_EQ(fallbackCols(4, 3), 3);
  const struct {
    double hz;
    const char* name;
  } notes[] = {{440, "A4"}, {261.63, "C4"}, {27.5, "A0"}, {0, ""}, {13000, ""}};
  // Frequencies of 0 and 13000 Hz have no name and give an empty text rather than a wrong note.
  for (const auto& n : notes) EXPECT_EQ(noteFromHz(n.hz), n.name) << n.hz;
}

TEST(ChannelScopes, SamplerKeepsNewSamplesAndFlattensStaleVoices) {
  FakeEngine fake;
  int64_t writePos = 1;
  bool playing = true;
  fake.quaven_channel_count = [] { return 40; };  // shown: 32
  fake.quaven_is_playing = [&] { return int32_t(playing); };
  // Only voice 0 follows writePos; the others report the same position at every tick, which is how
  // the sampler sees a voice that has stopped. The captures are by reference, so changing the
  // variables below steers the next tick.
  fake.quaven_channel_write_ptr = [&](int32_t ch) { return ch == 0 ? writePos : int64_t(5); };
  fake.quaven_channel_buf_triggered = [](int32_t, int8_t* buf, int32_t cap) {
    for (int i = 0; i < cap; ++i) buf[i] = -128;
    return cap;
  };
  fake.quaven_channel_freq_hz = [](int32_t) { return 440.0f; };
  auto audio = fake.bind();
  scopes::ScopeSampler s;
  EXPECT_TRUE(s.tick(*audio));
  EXPECT_EQ(s.channels(), 32);
  EXPECT_EQ(s.samples()[1][0], -128);
  // After the delivering first tick these are three ticks without new samples, and the picture is
  // still kept. The tick after writePos moves is voice 1's fourth stale one, which clears its
  // samples and its frequency.
  for (int i = 0; i < 3; ++i) s.tick(*audio);  // voice 1 stopped delivering: flat on the 4th
  EXPECT_EQ(s.samples()[1][0], -128);
  ++writePos;
  s.tick(*audio);
  EXPECT_EQ(s.samples()[1][0], 0);
  EXPECT_EQ(s.freqs()[1], 0.0);
  EXPECT_EQ(s.samples()[0][0], -128);  // voice 0 delivered again
  playing = false;                     // paused: the last picture stays
  ++writePos;
  s.tick(*audio);
  // Seven paused ticks in all, more than the four that flatten a stale voice while playing.
  for (int i = 0; i < 6; ++i) s.tick(*audio);
  EXPECT_EQ(s.samples()[0][0], -128);
}

TEST(ChannelScopes, InstrumentNamesFallBackToVoiceNamesPerVoice) {
  FakeEngine fake;
  fake.quaven_notes_voice_instruments = [](int32_t* buf, int32_t) {
    buf[0] = 3;
    // Instrument 0 means none, so voice 1 takes its voice name while voice 0 gets "Bass 3".
    buf[1] = 0;
    return 2;
  };
  fake.quaven_voice_instruments = [](int32_t* buf, int32_t) {
    buf[0] = 0;
    buf[1] = 0;
    return 2;
  };
  fake.quaven_instrument_name = [](int32_t i, char* buf, int32_t cap) {
    qstrncpy(buf, QByteArray("Bass ").append(QByteArray::number(i)).constData(), cap);
    return 0;
  };
  fake.quaven_voice_name = [](int32_t v, char* buf, int32_t cap) {
    qstrncpy(buf, QByteArray("Voice ").append(QByteArray::number(v)).constData(), cap);
    return 0;
  };
  auto audio = fake.bind();
  scopes::VoiceNames names;
  EXPECT_FALSE(names.instrumentsChanged(*audio, 2, true, 0));  // source: voices
  // The calls depend on each other: the object remembers the last instruments it saw, so the same
  // question answers true once and then false.
  EXPECT_TRUE(names.instrumentsChanged(*audio, 2, true, 1));
  EXPECT_FALSE(names.instrumentsChanged(*audio, 2, true, 1));  // unchanged
  EXPECT_EQ(names.names(*audio, 2, true, 1), (QStringList{"Bass 3", "Voice 1"}));
  EXPECT_EQ(names.names(*audio, 2, true, 0), (QStringList{"Voice 0", "Voice 1"}));
  EXPECT_TRUE(names.names(*audio, 2, false, 1).isEmpty());
}

// The kept name pictures show what drawing the names in place shows, through every change
// a view goes through, and are set again only on a change.
TEST(ChannelScopes, KeptNamesShowWhatNamesDrawnInPlaceShow) {
  const QStringList four = {"Bass drum", "Snare", "A very long instrument name indeed", "Lead"};
  QFont serif;
  serif.setFamily(QStringLiteral("DejaVu Serif"));
  // Each row is judged against the one before it, so the order matters: "nothing changed" must
  // repeat "first" exactly, and "resized" also brings back the four names.
  const struct {
    const char* name;
    QSize size;
    QStringList names;
    int voices, cols;
    qreal dpr;
    QFont font;
    bool sets;  // the pictures are set again
  } steps[] = {
      {"first", {400, 200}, four, 4, 2, 1, QFont(), true},
      {"nothing changed", {400, 200}, four, 4, 2, 1, QFont(), false},
      {"a name changed", {400, 200}, {"Bass drum", "Hat", "", "Lead"}, 4, 2, 1, QFont(), true},
      {"resized", {640, 180}, four, 4, 2, 1, QFont(), true},
      {"another grid", {640, 180}, four, 4, 4, 1, QFont(), true},
      {"fewer voices", {640, 180}, four, 3, 4, 1, QFont(), true},
      {"another face", {640, 180}, four, 3, 4, 1, serif, true},
      {"twice the pixels", {640, 180}, four, 3, 4, 2, serif, true},
  };
  // One layer serves all steps; a new one for each would have to set its pictures every time.
  scopes::VoiceNameLayer layer;
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    // The image has size x dpr real pixels, while painting stays in logical units, so both
    // painters below get the unscaled size.
    QImage ground(s.size * s.dpr, QImage::Format_ARGB32_Premultiplied);
    ground.setDevicePixelRatio(s.dpr);
    // Red rises with x and blue with y, so a kept picture blended wrongly or holding some of the
    // ground shows up as a colour difference.
    for (int y = 0; y < ground.height(); ++y)
      for (int x = 0; x < ground.width(); ++x)
        ground.setPixel(x, y, qRgb(x * 255 / ground.width(), 40, y * 255 / ground.height()));
    QImage inPlace = ground, kept = ground;
    {
      QPainter p(&inPlace);
      p.setFont(s.font);
      scopes::paintVoiceNames(p, QSizeF(s.size), s.names, s.voices, s.cols);
    }
    const int before = layer.builds();
    {
      QPainter p(&kept);
      p.setFont(s.font);
      layer.paint(p, QSizeF(s.size), s.names, s.voices, s.cols);
    }
    EXPECT_EQ(layer.builds() - before, s.sets ? 1 : 0);
    // Without this check, two pictures with no names at all would count as equal.
    ASSERT_NE(inPlace, ground) << "no name drawn";
    int worst = 0, named = 0;
    for (int y = 0; y < ground.height(); ++y)
      for (int x = 0; x < ground.width(); ++x) {
        const QRgb a = inPlace.pixel(x, y), b = kept.pixel(x, y);
        named += a != ground.pixel(x, y);
        worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                          std::abs(qBlue(a) - qBlue(b))});
      }
    // Blending through a picture in between rounds once more than drawing directly, hence a
    // tolerance of 2 per colour component.
    EXPECT_LE(worst, 2) << "of " << named << " named pixels";
  }
}

TEST(NotesWindow, BarsAtTheirPitchAndSilenceDrawsNothing) {
  // 256 time steps of 2 voices, interleaved by step, each value a frequency in Hz.
  std::vector<float> data(256 * 2, 0.f);
  for (int t = 0; t < 256; ++t) {
    data[t * 2] = 440.f;     // voice 0: A4
    data[t * 2 + 1] = 1.0f;  // voice 1: silent
  }
  QImage img(512, 840, QImage::Format_ARGB32_Premultiplied);
  QPainter p(&img);
  scopes::paintNotesWindow(p, img.size(), data, 2);
  p.end();
  // The 840 px span 84 semitones, 10 px each, counted up from C1 at the bottom. A4 is 45 semitones
  // above it, so its bar lies around y = 390.
  const int y = int((1 - 45.0 / 84.0) * 840);
  EXPECT_NE(img.pixelColor(100, y), QColor::fromRgba(0xFF0A0A0A));
  int lit = 0;
  for (int yy = 0; yy < 840; ++yy) lit += img.pixelColor(300, yy) != QColor::fromRgba(0xFF0A0A0A);
  EXPECT_EQ(lit, 10);  // one bar only, 10 px high (840 / 84 x 1.6 clamped)
}
