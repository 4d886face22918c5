// The engine-drawn views and the data behind them: pattern data read at load, notes kept
// per slice, the FFT, the one texture slot, and each view drawn while a module plays
// (output pulled by the test; frames also written as PNG artefacts for a look).
#include <gtest/gtest.h>
#include <quaven_audio_exports.h>
#include <quaven_audio_frames.h>

#include <QDir>
#include <QImage>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <utility>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "audio_fixtures.h"
#include "decoders/openmpt_decoder.h"
#include "decoders/xmp_decoder.h"
#include "engine.h"
#include "pulled_engine.h"
#include "registry.h"
#include "viz/fft.h"
#include "viz/views.h"
#include "viz/viz.h"

namespace qa {
namespace {

namespace fx = qa::fixtures;

std::string modFile(const std::string& name, const fx::PatternModSpec& spec) {
  const std::string dir = fx::scratchDir("viz_" + name);
  const std::string path = dir + "/" + name + ".mod";
  fx::writeFile(path, fx::patternMod(spec));
  return path;
}

// ---- pattern data, cell by cell, from both tracker libraries ----

struct Backend {
  const char* name;
  std::unique_ptr<Decoder> (*make)();
};
const Backend kBackends[] = {
    {"openmpt", [] { return std::unique_ptr<Decoder>(new OpenmptDecoder); }},
    {"xmp", [] { return std::unique_ptr<Decoder>(new XmpDecoder); }},
};

TEST(VizPatterns, EveryCellOfAGeneratedModuleReadsBackFromEachLibrary) {
  const fx::PatternModSpec spec{.channels = 6, .patterns = 3, .speed = 4};
  const std::string path = modFile("cells", spec);
  for (const Backend& b : kBackends) {
    SCOPED_TRACE(b.name);
    auto d = b.make();
    ASSERT_TRUE(d->open(path)) << d->error();
    auto data = d->patternData();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->channels, 6);
    ASSERT_GE(data->orders.size(), 3u);
    EXPECT_EQ(std::vector<int32_t>(data->orders.begin(), data->orders.begin() + 3),
              (std::vector<int32_t>{0, 1, 2}));
    ASSERT_GE(data->patterns.size(), 3u);
    // C-2 of the module's octave is the same semitone number in both libraries' reading.
    const int base = data->patterns[0][0].note;  // row 0, channel 0: semitone 0 of pattern 0
    ASSERT_GE(base, 0);
    for (int p = 0; p < 3; ++p) {
      ASSERT_EQ(data->rowCounts[static_cast<size_t>(p)], 64);
      ASSERT_EQ(data->patterns[static_cast<size_t>(p)].size(), 64u * 6);
      for (int r = 0; r < 64; ++r) {
        for (int ch = 0; ch < 6; ++ch) {
          const QuavenPatCell& c =
              data->patterns[static_cast<size_t>(p)][static_cast<size_t>(r * 6 + ch)];
          const fx::PatternModCell want = fx::patternModCell(p, r, ch);
          SCOPED_TRACE(testing::Message() << "pattern " << p << " row " << r << " channel " << ch);
          EXPECT_EQ(c.note, want.semitone >= 0 ? base + want.semitone : -1);
          EXPECT_EQ(c.instrument, want.instrument > 0 ? want.instrument : -1);
          const bool speedCell = p == 0 && r == 0 && ch == 0;
          if (want.effect == 0xC) {
            // Set-volume is a volume-column value in one library, an effect in the other.
            const bool asVolume = c.volume == want.param;
            const bool asEffect = c.fxCount == 1 && c.fxval[0] == want.param;
            EXPECT_TRUE(asVolume || asEffect);
          } else if (!speedCell) {
            EXPECT_EQ(c.fxCount, 0);
            EXPECT_EQ(c.volume, -1);
          } else {
            ASSERT_EQ(c.fxCount, 1);
            EXPECT_EQ(c.fxval[0], spec.speed);
          }
        }
      }
    }
  }
}

// ---- the FFT ----

// Instrument and volume numbers in the pattern view read in one base: 64 and 100 differ.
TEST(VizPatterns, CellNumbersAreHexadecimalThroughout) {
  const std::pair<int, const char*> cases[] = {{0, "00"},  {9, "09"},   {10, "0A"},  {64, "40"},
                                               {99, "63"}, {100, "64"}, {255, "FF"}, {300, "FF"}};
  for (const auto& [v, text] : cases) EXPECT_EQ(viz::cellNumber(v), text) << v;
}

TEST(VizFft, APureSinePeaksAtItsBin) {
  viz::Fft fft(2048);
  std::vector<float> in(2048), mags;
  for (int bin : {5, 64, 300, 1000}) {
    for (int i = 0; i < 2048; ++i) in[i] = 0.8f * std::sin(2 * M_PI * bin * i / 2048.0);
    fft.magnitudes(in.data(), mags);
    ASSERT_EQ(mags.size(), 1025u);
    const auto peak = std::max_element(mags.begin(), mags.end()) - mags.begin();
    EXPECT_EQ(peak, bin);
    EXPECT_NEAR(mags[static_cast<size_t>(bin)], 0.8f, 0.02f);
    EXPECT_LT(mags[static_cast<size_t>(bin + 3)], 0.01f);  // Hann leakage stays near the peak
  }
}

// ---- blending: long spans four pixels at a time, as each pixel alone ----

TEST(VizCanvas, ASpanBlendsEachPixelAsBlendingItAloneDoes) {
  constexpr int kH = 3;
  // Spans of 4 and a remainder; then spans long enough for the library's fill, starting off
  // a row's edge and ending before the other.
  for (const auto& [kW, inset] : {std::pair{37, 0}, std::pair{203, 3}}) {
    std::vector<uint32_t> ground(kW * kH);
    uint32_t seed = 12345;
    for (uint32_t& px : ground) {
      seed = seed * 1664525u + 1013904223u;
      const uint32_t a = seed >> 24, v = seed >> 8;
      // Premultiplied: no channel above the alpha.
      px = a << 24 | std::min(a, v & 0xFF) | std::min(a, (v >> 8) & 0xFF) << 8 |
           std::min(a, (v >> 16) & 0xFF) << 16;
    }
    for (float alpha : {0.0f, 0.004f, 0.25f, 0.5f, 0.9f, 0.997f, 1.0f}) {
      SCOPED_TRACE(testing::Message() << kW << " wide, alpha " << alpha);
      const viz::Rgba colour{0.9f, 0.3f, 0.6f, alpha};
      std::vector<uint32_t> spans = ground, pixels = ground;
      viz::Canvas(spans.data(), kW, kH).fillRect(inset, 0, kW - 2 * inset, kH, colour);
      viz::Canvas each(pixels.data(), kW, kH);
      for (int y = 0; y < kH; ++y)
        for (int x = inset; x < kW - inset; ++x) each.blendPixel(x, y, viz::pack(colour));
      EXPECT_EQ(spans, pixels);
    }
  }
}

// A frame said to cover is shown without its alpha: one see-through pixel under that word
// would show as whatever its colour bytes hold.
TEST(VizCanvas, ACanvasSaysItCoversOnlyWhenEveryPixelDoes) {
  constexpr int kW = 23, kH = 9;
  const viz::Rgba ground{0.1f, 0.2f, 0.3f, 1.0f};
  const struct {
    const char* name;
    std::function<void(viz::Canvas&)> draw;
    bool covers;
  } cases[] = {
      {"translucent ink over a covering ground",
       [&](viz::Canvas& c) {
         c.clear(ground);
         c.line(-3, 2, 30, 7.5f, 3, {0.9f, 0.8f, 0.1f, 0.4f});
         c.line(4, -5, 6, 20, 1, {1, 1, 1, 0.7f});
         c.fillRect(2, 2, 9, 4, {0.2f, 0.9f, 0.4f, 0.3f});
         c.text(1, 1, "A1", 1, {1, 0, 0, 0.6f});
         c.blendPixel(5, 5, 0x80402010u);
       },
       true},
      {"a see-through ground", [](viz::Canvas& c) { c.clear({0, 0, 0, 0}); }, false},
      {"faded", [&](viz::Canvas& c) { c.clear(ground); c.fade(0.55f); }, false},
      {"an additive ink that carries into the alpha",
       [&](viz::Canvas& c) {
         c.clear(ground);
         c.blendPixel(3, 3, 0x00FFFFFFu);
       },
       false},
      {"a colour beyond full", [&](viz::Canvas& c) {
         c.clear(ground);
         c.line(0, 4, kW, 4, 2, {3.0f, 3.0f, 3.0f, 0.5f});
       },
       false},
      {"copied from a picture not known to cover",
       [](viz::Canvas& c) {
         const std::vector<uint32_t> picture(kW * kH, 0xFF000000u);
         c.copyFrom(picture.data(), false);
       },
       false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<uint32_t> px(kW * kH, 0);
    viz::Canvas c(px.data(), kW, kH);
    k.draw(c);
    EXPECT_EQ(c.opaque(), k.covers);
    if (c.opaque()) {
      for (uint32_t v : px) ASSERT_EQ(v >> 24, 255u) << std::hex << v;
    }
  }
}

// A buffer kept from frame to frame (its rows remembered) ends each frame as a buffer drawn
// in full does: cleared rows written only where they differ, fills across whole rows
// folded into the row's colour, frames not starting with a clear, pictures to clear to,
// fills kept from a frame before, fades and a change of size. Three buffers take turns, as
// the engine's do; the tiles said to have changed since the frame before hold every pixel
// that did.
TEST(VizCanvas, KeptBuffersEndEachFrameAsBuffersDrawnInFull) {
  const viz::Rgba ground{0.03f, 0.035f, 0.045f, 1}, other{0.2f, 0.1f, 0.3f, 1};
  const viz::Rgba ink{0.9f, 0.3f, 0.6f, 0.85f}, solid{0.3f, 1.0f, 0.4f, 1};
  std::vector<uint32_t> picture(150 * 40), cover(150 * 40);
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = 0xFF000000u | uint32_t(i * 2654435761u >> 8);
  for (size_t i = 0; i < cover.size(); ++i) cover[i] = 0xFF000000u | uint32_t(i * 40503u);
  const uint64_t pictureId = viz::newPictureId(), coverId = viz::newPictureId();
  // Keys: opaque and see-through fills over rows 20 to 33, with gaps showing the ground.
  auto keys = [&](uint32_t pressed) {
    std::vector<viz::Fill> f;
    for (int k = 0; k < 14; ++k)
      f.push_back({1 + k * 10, 20, 9, 14, k == 5 ? pressed : 0xFFEEEEEEu});
    for (int k = 0; k < 14; k += 2) f.push_back({7 + k * 10, 20, 6, 8, 0x80101010u});
    return f;
  };
  const std::vector<viz::Fill> still = keys(0xFFEEEEEEu), struck = keys(0xFF2060E0u);
  struct Frame {
    const char* name;
    int w, h;
    std::function<void(viz::Canvas&)> draw;
  };
  auto keptFrame = [&](const char* name, bool onCover, const std::vector<viz::Fill>& fills) {
    return Frame{name, 150, 40, [&, onCover](viz::Canvas& c) {
                   if (onCover)
                     c.clearTo(cover.data(), coverId, true);
                   else
                     c.clear(ground);
                   c.keptFills(fills);
                   c.line(0, 2, 149, 12, 2, ink);
                 }};
  };
  std::vector<Frame> frames = {
      keptFrame("keys", false, still),
      keptFrame("the same keys", false, still),
      keptFrame("the same keys again", false, still),
      keptFrame("the same keys a third time", false, still),
      keptFrame("a key struck", false, struck),
      keptFrame("the key still struck", false, struck),
      keptFrame("the key still struck again", false, struck),
      keptFrame("the keys over a cover", true, struck),
      keptFrame("the keys over the cover again", true, struck),
      keptFrame("the keys over the cover a third time", true, struck),
      keptFrame("the keys over the cover, released", true, still),
      keptFrame("released over the cover again", true, still),
      keptFrame("released over the cover a third time", true, still),
      {"the keys, a whole row tinted before them", 150, 40,
       [&](viz::Canvas& c) {
         c.clear(ground);
         c.fillRect(0, 25, 150, 2, {1, 1, 1, 0.2f});
         c.keptFills(still);
       }},
      {"the keys, then a trace across them", 150, 40,
       [&](viz::Canvas& c) {
         c.clear(ground);
         c.keptFills(still);
         c.line(0, 18, 149, 36, 2, ink);
       }},
      {"the keys, a trace drawn first", 150, 40,
       [&](viz::Canvas& c) {
         c.clear(ground);
         c.line(0, 36, 149, 18, 2, ink);
         c.keptFills(still);
       }},
      keptFrame("the keys alone once more", false, still),
      {"a cover and a trace", 150, 40,
       [&](viz::Canvas& c) {
         c.clearTo(cover.data(), coverId, true);
         c.line(3, 35, 140, 4, 2, ink);
       }},
      {"the trace moved over the cover, whole rows tinted", 150, 40,
       [&](viz::Canvas& c) {
         c.clearTo(cover.data(), coverId, true);
         c.fillRect(0, 8, 150, 10, {1, 1, 1, 0.2f});
         c.line(0, 20, 149, 22, 2, ink);
       }},
      {"another picture to clear to", 150, 40,
       [&](viz::Canvas& c) {
         c.clearTo(picture.data(), pictureId, true);
         c.text(5, 3, "A1#", 2, solid);
       }},
      {"a cover left without a trace", 150, 40,
       [&](viz::Canvas& c) { c.clearTo(cover.data(), coverId, true); }},
      {"a trace, text and fills", 150, 40,
       [&](viz::Canvas& c) {
         c.clear(ground);
         c.line(3, 35, 140, 4, 2, ink);
         c.line(70, -5, 75, 50, 3, solid);
         c.text(5, 3, "A1#", 2, solid);
         c.fillRect(100, 10, 30, 12, {1, 1, 1, 0.3f});
         c.blendPixel(149, 39, 0x80402010u);
       }},
      {"the trace moved", 150, 40,
       [&](viz::Canvas& c) {
         c.clear(ground);
         c.line(0, 20, 149, 22, 2, ink);
       }},
      {"whole rows tinted, then drawn over", 150, 40,
       [&](viz::Canvas& c) {
         c.clear(ground);
         c.fillRect(0, 8, 150, 10, {1, 1, 1, 0.2f});
         c.fillRect(-4, 12, 200, 3, {0.1f, 0.2f, 0.9f, 0.5f});
         c.text(-3, 9, "88", 1, solid);
         c.fillRect(0, 30, 150, 4, solid);
       }},
      {"another ground colour", 150, 40, [&](viz::Canvas& c) { c.clear(other); }},
      {"drawn over the frame before, without a clear", 150, 40,
       [&](viz::Canvas& c) { c.line(10, 0, 12, 39, 1, ink); }},
      {"a picture, then a trace", 150, 40,
       [&](viz::Canvas& c) {
         c.copyFrom(picture.data(), true);
         c.line(0, 5, 149, 30, 2, ink);
       }},
      {"faded after a clear and a trace", 150, 40,
       [&](viz::Canvas& c) {
         c.clear(ground);
         c.line(0, 39, 149, 0, 2, solid);
         c.fade(0.55f);
       }},
      {"another size", 97, 40,
       [&](viz::Canvas& c) {
         c.clear(ground);
         c.line(0, 0, 96, 39, 2, ink);
       }},
      {"back to the first size", 150, 40,
       [&](viz::Canvas& c) {
         c.clear(ground);
         c.text(140, 30, "Z", 3, solid);
       }},
      {"a clear alone", 150, 40, [&](viz::Canvas& c) { c.clear(ground); }},
  };
  // A picture drawn through a memo of its own, whose rows other frames copy.
  std::vector<uint32_t> drawn(150 * 40);
  viz::RowMemo drawnRows;
  {
    viz::Canvas c(drawn.data(), 150, 40, &drawnRows);
    c.clear(other);
    c.fillRect(0, 20, 150, 4, {1, 1, 1, 0.2f});
    c.text(20, 12, "C-4", 2, ink);
  }
  const std::vector<Frame> copies = {
      {"rows copied from a kept picture, then drawn over", 150, 40,
       [&](viz::Canvas& c) {
         c.clear(ground);
         c.copyRows(4, 30, drawn.data(), 8, true, &drawnRows);
         c.fillRect(0, 10, 150, 3, {0.1f, 0.2f, 0.9f, 0.5f});
         c.text(60, 22, "7", 1, solid);
       }},
      {"rows copied from a picture, past its end", 150, 40,
       [&](viz::Canvas& c) {
         c.clear(other);
         c.copyRows(-3, 12, picture.data(), 30, true);
         c.line(0, 0, 149, 39, 1, ink);
       }},
  };
  frames.insert(frames.end() - 1, copies.begin(), copies.end());
  std::vector<uint32_t> kept[3], full[3];
  viz::RowMemo memo[3];
  for (int i = 0; i < 3; ++i) kept[i] = full[i] = std::vector<uint32_t>(150 * 40, 0x12345678u);
  int unchangedRows = 0, unchangedKeys = 0;
  // Each frame in each buffer's turn, so every buffer meets every change.
  for (int round = 0; round < 3; ++round) {
    for (size_t f = 0; f < frames.size(); ++f) {
      const Frame& fr = frames[f];
      const size_t b = (f + round) % 3;
      SCOPED_TRACE(testing::Message() << fr.name << ", buffer " << b << ", round " << round);
      bool keptOpaque, fullOpaque;
      {
        viz::Canvas c(kept[b].data(), fr.w, fr.h, &memo[b]);
        fr.draw(c);
        c.finish();
        keptOpaque = c.opaque();
      }
      {
        viz::Canvas c(full[b].data(), fr.w, fr.h);
        fr.draw(c);
        fullOpaque = c.opaque();
      }
      ASSERT_EQ(kept[b], full[b]);
      EXPECT_EQ(keptOpaque, fullOpaque);
      if (f == 0) continue;
      const size_t before = (b + 2) % 3;
      std::vector<uint64_t> changed;
      if (!viz::changedTiles(memo[before], memo[b], changed)) {
        EXPECT_NE(fr.w, frames[f - 1].w) << "only frames of two sizes are not compared";
        continue;
      }
      for (int y = 0; y < fr.h; ++y) {
        const auto r = static_cast<size_t>(y);
        unchangedRows += changed[r] == 0;
        unchangedKeys +=
            changed[r] == 0 && y >= 20 && y < 34 && kept[b][r * fr.w + 3] != kept[b][0];
        for (int x = 0; x < fr.w; ++x) {
          const size_t i = r * fr.w + x;
          if (kept[b][i] != kept[before][i]) {
            ASSERT_TRUE(changed[r] >> (x >> memo[b].tileShift) & 1) << x << ", " << y;
          }
        }
      }
    }
  }
  EXPECT_GT(unchangedRows, 0) << "some rows are known to be the same";
  EXPECT_GT(unchangedKeys, 0) << "rows of keys kept from a frame before";
}

// ---- the spectrum's modes, drawn from known levels ----

// Every band at half height (its peak a little higher), drawn in each mode on a 320 x 200
// frame of 32 bands; what a mode must show is read from the pixels: bright ones differ
// clearly from the frame's ground.
TEST(VizSpectrum, EachModeDrawsWhatItsNameSays) {
  constexpr int kW = 320, kH = 200, kBands = 32;
  auto draw = [&](int mode, bool levels) {
    viz::Styles s;
    s.spectrumPalette = mode;
    viz::ViewState st;
    if (levels) {
      st.bars.assign(kBands, 0.5f);
      st.peaks.assign(kBands, 0.6f);
    }
    std::vector<uint32_t> px(static_cast<size_t>(kW) * kH, 0xDEADBEEFu);
    viz::Canvas c(px.data(), kW, kH);
    viz::paintSpectrum(c, s, st);
    return px;
  };
  const uint32_t ground = draw(0, false)[0];
  auto bright = [&](uint32_t px) {
    int d = 0;
    for (int k = 0; k < 3; ++k)
      d = std::max(d, std::abs(int((px >> (8 * k)) & 0xFF) - int((ground >> (8 * k)) & 0xFF)));
    return d > 96;
  };
  // The share of bright pixels in rows [y0, y1) and columns [x0, x1).
  auto cover = [&](const std::vector<uint32_t>& px, int x0, int x1, int y0, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += bright(px[size_t(y) * kW + x]);
    return double(n) / ((x1 - x0) * (y1 - y0));
  };
  const int below0 = kH * 6 / 10, below1 = kH * 95 / 100;  // under every level's top
  const int bandW = kW / kBands;
  const QString out = QString::fromStdString(fx::scratchDir("viz_spectrum"));
  for (int mode = 0; mode < 5; ++mode) {
    std::vector<uint32_t> px = draw(mode, true);
    QImage(reinterpret_cast<const uchar*>(px.data()), kW, kH, QImage::Format_RGBA8888_Premultiplied)
        .save(out + QStringLiteral("/mode-%1.png").arg(mode));
  }

  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    const auto px = draw(mode, true);
    EXPECT_GT(cover(px, 0, kW, below0, below1), 0.5) << "bars fill most of their bands";
    EXPECT_EQ(cover(px, 0, kW, 0, kH / 3), 0.0) << "nothing above the peaks";
  }
  {
    SCOPED_TRACE("beam");
    const auto px = draw(2, true);
    EXPECT_LT(cover(px, 0, kW, below0, below1), 0.25) << "narrow rays, not bars";
    for (int b = 0; b < kBands; ++b)
      EXPECT_GT(cover(px, b * bandW, (b + 1) * bandW, below0, below1), 0.05)
          << "a ray in band " << b;
  }
  {
    SCOPED_TRACE("line");
    const auto px = draw(3, true);
    EXPECT_EQ(cover(px, 0, kW, below0, kH), 0.0) << "nothing is filled under the line";
    // The line crosses every column between the first band's centre and the last's, at the
    // bands' level.
    const int level = kH - 1 - int(0.5f * kH * 0.95f);
    int crossed = 0;
    for (int x = bandW / 2; x < kW - bandW / 2; ++x)
      crossed += cover(px, x, x + 1, level - 3, level + 4) > 0;
    EXPECT_EQ(crossed, kW - bandW);
  }
  {
    SCOPED_TRACE("ring");
    const auto px = draw(4, true);
    const float r0 = kH * 0.22f;
    EXPECT_EQ(cover(px, kW / 2 - 10, kW / 2 + 10, kH / 2 - 10, kH / 2 + 10), 0.0)
        << "the ring's middle is empty";
    EXPECT_EQ(cover(px, 0, kW / 5, 0, kH), 0.0) << "the sides beyond the ring are empty";
    EXPECT_EQ(cover(px, kW * 4 / 5, kW, 0, kH), 0.0);
    // Spokes leave the circle all around: at a quarter of their reach in eight directions.
    for (int k = 0; k < 8; ++k) {
      const double a = 2 * M_PI * (k * kBands / 8 + 0.5) / kBands;
      const float r = r0 + 6;
      const int x = int(kW / 2.0 + r * std::sin(a)), y = int(kH / 2.0 - r * std::cos(a));
      EXPECT_GT(cover(px, x - 2, x + 3, y - 2, y + 3), 0.0)
          << "a spoke at " << k * 45 << " degrees";
    }
  }
}

// ---- the ground under every view: artwork over the view's colour, kept between frames ----

// Each step changes one thing the kept ground is made of; the frame drawn with the state
// kept from the step before must equal one drawn from a fresh state.
TEST(VizGround, TheKeptGroundFollowsTheArtworkItsOpacityTheSizeAndTheViewsColour) {
  auto cover = [](uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    std::vector<uint8_t> px(6 * 4 * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
      px[i] = r;
      px[i + 1] = g;
      px[i + 2] = b;
      px[i + 3] = a;
    }
    return px;
  };
  viz::Styles s;
  s.art = cover(200, 100, 50);
  s.artWidth = 6;
  s.artHeight = 4;
  s.artOpacity = 1.0f;
  s.artSerial = 1;
  viz::ViewState kept;
  int w = 160, h = 120;
  bool pattern = false;
  auto draw = [&](viz::ViewState& st) {
    std::vector<uint32_t> px(static_cast<size_t>(w) * h, 0xDEADBEEFu);
    viz::Canvas c(px.data(), w, h);
    if (pattern)
      viz::drawPattern(c, s, st);
    else
      viz::drawScope(c, s, st, false);
    return px;
  };
  auto channel = [](uint32_t px, int k) { return static_cast<int>((px >> (8 * k)) & 0xFF); };

  // The first frame: the cover's colour covers the corner, where no trace is drawn.
  const uint32_t corner = draw(kept)[0];
  EXPECT_EQ(corner & 0xFFFFFFu, 200u | 100u << 8 | 50u << 16);

  const struct Step {
    const char* what;
    std::function<void()> change;
    std::function<void(uint32_t corner)> check = {};
  } steps[] = {
      {"half opacity", [&] { s.artOpacity = 0.5f; },
       [&](uint32_t half) {
         // Half the cover over the dark ground (about 10 in each channel).
         for (int k = 0; k < 3; ++k)
           EXPECT_NEAR(channel(half, k), channel(corner, k) / 2.0 + 5, 2.5) << k;
       }},
      {"another cover",
       [&] {
         s.art = cover(20, 220, 120);
         ++s.artSerial;
       }},
      {"a see-through cover",
       [&] {
         s.art = cover(240, 40, 120, 64);
         s.artOpacity = 1.0f;
         ++s.artSerial;
       },
       [&](uint32_t px) {
         const int want[3] = {240, 40, 120};
         for (int k = 0; k < 3; ++k)
           EXPECT_NEAR(channel(px, k), want[k] * 64 / 255.0 + 10 * 191 / 255.0, 2.5) << k;
       }},
      {"another size", [&] { w = 200, h = 150; }},
      {"the screen's byte order", [&] { viz::setFrameBgra(true); },
       [&](uint32_t px) {
         // The cover of the step before at full opacity, its red byte where blue was.
         EXPECT_NEAR(channel(px, 0), 120 * 64 / 255.0 + 10 * 191 / 255.0, 2.5);
         EXPECT_NEAR(channel(px, 2), 240 * 64 / 255.0 + 10 * 191 / 255.0, 2.5);
       }},
      {"RGBA again", [&] { viz::setFrameBgra(false); }},
      {"another view colour", [&] { pattern = true; }},
      {"another pattern palette", [&] { s.patternPalette = 2; }},
      {"cover taken away",
       [&] {
         s.art.clear();
         s.artWidth = s.artHeight = 0;
         ++s.artSerial;
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    const std::vector<uint32_t> got = draw(kept);
    viz::ViewState fresh;
    EXPECT_TRUE(got == draw(fresh)) << "the kept ground is stale";
    if (step.check) step.check(got[0]);
  }
}

// ---- notes kept per slice ----

TEST(VizNotes, HistoryFindsTheSnapshotInForceAndKeepsIndicesIncreasing) {
  NoteHistory h;
  VoiceNote a[2] = {{440, 1, 3}, {0, 0, -1}}, b[2] = {{220, 0.5f, 4}, {330, 1, 5}};
  h.record(0, a, 2);
  h.record(512, b, 2);
  h.record(1024, a, 1);
  NoteSpan s;
  h.between(600, 2000, s);
  ASSERT_EQ(s.size(), 2u);  // the one in force at 600, then 1024
  EXPECT_EQ(s.index, (std::vector<int64_t>{512, 1024}));
  EXPECT_EQ(s.voices, 2);
  EXPECT_EQ(s.at(1)[1].hz, 0.0f);  // the narrower snapshot reads silent beyond its voices
  EXPECT_EQ(s.find(511), -1);
  EXPECT_EQ(s.find(700), 0);
  // A snapshot at an older index (after a flush) drops the newer ones.
  h.record(100, b, 2);
  EXPECT_EQ(h.newestIndex(), 100);
}

// A voice's scope after a new track or a seek shows only what was recorded since: renderers
// that lag behind on a busy machine must not bring back the frames from before.
TEST(VizVoices, FramesBeforeARestartAreNeverShown) {
  VoiceHistory h;
  std::vector<float> loud(4096);
  for (size_t i = 0; i < loud.size(); ++i) loud[i] = (i / 32) % 2 ? 0.9f : -0.9f;
  h.restart(0, 1);
  h.record(0, loud.data(), 1, 4096, 4096);
  int8_t out[735];
  ASSERT_EQ(h.samples(0, 4096, out, 735, true), 735);
  ASSERT_GT(h.volume(0, 4096), 0);

  h.restart(4096, 1);
  EXPECT_EQ(h.samples(0, 4096, out, 735, true), 0) << "nothing recorded since";
  EXPECT_EQ(h.volume(0, 4096), 0);
  EXPECT_EQ(h.freqHz(0, 4096), 0.0f);
  const std::vector<float> quiet(256, 0.0f);
  h.record(4096, quiet.data(), 1, 256, 256);
  const int n = h.samples(0, 4096 + 256, out, 735, true);
  EXPECT_EQ(n, 256);
  for (int i = 0; i < n; ++i) ASSERT_EQ(out[i], 0) << "at " << i;
  EXPECT_EQ(h.volume(0, 4096 + 256), 0);
}

// Narrow, it keeps only its newest slices; widened after going round, it keeps those in
// order and then holds the full length.
TEST(VizNotes, NarrowHistoryWidensKeepingWhatItHas) {
  NoteHistory h(4);
  const auto recordUpTo = [&](int64_t from, int64_t to) {
    for (int64_t i = from; i < to; ++i) {
      const VoiceNote n{static_cast<float>(i), 1, 0};
      h.record(i * 512, &n, 1);
    }
  };
  const auto kept = [&] {
    NoteSpan s;
    h.between(0, INT64_MAX, s);
    std::vector<int64_t> slices;
    for (size_t k = 0; k < s.size(); ++k) {
      EXPECT_EQ(s.at(k)[0].hz, static_cast<float>(s.index[k] / 512));
      slices.push_back(s.index[k] / 512);
    }
    return slices;
  };
  recordUpTo(0, 6);
  EXPECT_EQ(kept(), (std::vector<int64_t>{2, 3, 4, 5}));
  h.widen();
  EXPECT_EQ(h.length(), NoteHistory::kCapacity);
  EXPECT_EQ(kept(), (std::vector<int64_t>{2, 3, 4, 5}));
  recordUpTo(6, 2 + NoteHistory::kCapacity + 1);
  const std::vector<int64_t> all = kept();
  ASSERT_EQ(all.size(), NoteHistory::kCapacity);
  EXPECT_EQ(all.front(), 3);
  EXPECT_EQ(all.back(), 2 + static_cast<int64_t>(NoteHistory::kCapacity));
}

// ---- the slot ----

class VizSlot : public ::testing::Test {
protected:
  void TearDown() override {
    while (quaven_viz_registrations() > 0) quaven_viz_unregister();
  }
};

TEST_F(VizSlot, RegisteringReplacesAndTwoHoldersNeverUnregisterEachOther) {
  const int64_t first = quaven_spectrum_register(64, 32);
  ASSERT_GE(first, 0);
  quaven_spectrum_render_and_notify();
  QuavenVizFrame f{};
  ASSERT_EQ(quaven_viz_frame_acquire(first, &f), 1);
  EXPECT_EQ(f.width, 64);
  EXPECT_EQ(f.height, 32);
  EXPECT_EQ(f.stride, 256);
  quaven_viz_frame_release(f.token);

  // A second selector registers: the slot is its view now, the first id has no frames.
  const int64_t second = quaven_scope_register(48, 48);
  ASSERT_GT(second, first);
  EXPECT_EQ(quaven_viz_registrations(), 2);
  quaven_spectrum_render_and_notify();  // not the slot's kind: draws nothing
  EXPECT_EQ(quaven_viz_frame_acquire(second, &f), 0);
  quaven_scope_render_and_notify();
  EXPECT_EQ(quaven_viz_frame_acquire(first, &f), 0);
  ASSERT_EQ(quaven_viz_frame_acquire(second, &f), 1);
  quaven_viz_frame_release(f.token);

  // The first selector goes away: the second one's view stays.
  quaven_viz_unregister();
  EXPECT_EQ(quaven_viz_registrations(), 1);
  quaven_scope_render_and_notify();
  ASSERT_EQ(quaven_viz_frame_acquire(second, &f), 1);
  quaven_viz_frame_release(f.token);
  quaven_viz_unregister();
  EXPECT_EQ(quaven_viz_registrations(), 0);
  EXPECT_EQ(quaven_viz_frame_acquire(second, &f), 0);
  quaven_viz_unregister();  // one too many: stays at 0
  EXPECT_EQ(quaven_viz_registrations(), 0);
}

TEST_F(VizSlot, AFrameBeingReadIsNeverDrawnOver) {
  const int64_t id = quaven_spectrum_register(16, 16);
  quaven_spectrum_render_and_notify();
  QuavenVizFrame held{};
  ASSERT_EQ(quaven_viz_frame_acquire(id, &held), 1);
  const std::vector<uint8_t> before(held.pixels, held.pixels + 16 * 16 * 4);
  quaven_viz_set_artwork(std::vector<uint8_t>(8 * 8 * 4, 200).data(), 8, 8, 1.0f);
  for (int i = 0; i < 5; ++i) quaven_spectrum_render_and_notify();
  EXPECT_EQ(std::vector<uint8_t>(held.pixels, held.pixels + 16 * 16 * 4), before);
  QuavenVizFrame now{};
  ASSERT_EQ(quaven_viz_frame_acquire(id, &now), 1);
  EXPECT_NE(now.pixels, held.pixels);
  EXPECT_GT(now.serial, held.serial);
  quaven_viz_frame_release(now.token);
  quaven_viz_frame_release(held.token);
  quaven_viz_clear_artwork();
}

// A frame published by a view drawn without a canvas leaves its buffer unknown: the next
// canvas frame in that buffer writes its ground again instead of trusting what it held, and
// what changed is unknown for it and for the first frame of a registration.
TEST_F(VizSlot, AFramePublishedWithoutACanvasIsClearedUnderTheNextView) {
  constexpr int kW = 32, kH = 24;
  const int64_t id = quaven_viz_register(kW, kH);
  ASSERT_GE(id, 0);
  bool changedKnown = false;
  auto corner = [&] {
    QuavenVizFrame f{};
    EXPECT_EQ(quaven_viz_frame_acquire(id, &f), 1);
    uint32_t v = 0;
    if (f.pixels) std::memcpy(&v, f.pixels, sizeof v);
    changedKnown = f.changed != nullptr;
    quaven_viz_frame_release(f.token);
    return v;
  };
  quaven_viz_render_and_notify();
  const uint32_t ground = corner();
  EXPECT_FALSE(changedKnown) << "the first frame";
  for (int i = 0; i < 2; ++i) quaven_viz_render_and_notify();
  EXPECT_EQ(corner(), ground);
  EXPECT_TRUE(changedKnown);
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(viz::Viz::instance().publish(id, kW, kH, [](uint8_t* px, int stride) {
      std::memset(px, 0xFF, static_cast<size_t>(stride) * kH);
      return true;
    }));
  ASSERT_EQ(corner(), 0xFFFFFFFFu);
  EXPECT_FALSE(changedKnown) << "a frame drawn without a canvas";
  for (int i = 0; i < 3; ++i) {
    quaven_viz_render_and_notify();
    EXPECT_EQ(corner(), ground) << "frame " << i;
    EXPECT_EQ(changedKnown, i > 0) << "frame " << i;
  }
}

TEST_F(VizSlot, RefusesSizesItCannotHold) {
  for (auto [w, h] : {std::pair{0, 10}, {10, -1}, {100000, 10}}) {
    EXPECT_LT(quaven_viz_register(w, h), 0);
    EXPECT_EQ(quaven_viz_registrations(), 0);
  }
}

// ---- views drawn while a module plays, pulled by the test ----

class VizPlaying : public qa::test::PulledEngine {};

TEST_F(VizPlaying, NotesWindowLayoutIsColumnMajorAndVoicesAreClamped) {
  ASSERT_EQ(quaven_load_file(modFile("notes", {.channels = 8, .patterns = 2, .speed = 3}).c_str()),
            0);
  ASSERT_EQ(quaven_play(), 0);
  play(1.5);
  std::vector<float> window(64 * 256, -7.0f);
  const int voices = quaven_notes_window(window.data(), 256, 2.0, 44100);
  ASSERT_EQ(voices, 8);
  // Column t, voice i at t * voices + i; nothing past 256 columns is written.
  EXPECT_EQ(window[256 * 8], -7.0f);
  std::set<int> sounding;
  for (int t = 0; t < 256; ++t)
    for (int i = 0; i < voices; ++i) {
      const float hz = window[static_cast<size_t>(t * voices + i)];
      EXPECT_TRUE(hz == 0.0f || (hz > 50.0f && hz < 2000.0f)) << hz;
      if (hz > 1.0f) sounding.insert(i);
    }
  EXPECT_EQ(sounding.size(), 8u);  // every channel plays notes in the generated module
  // The oldest quarter of the window lies before playback began: silent.
  for (int t = 0; t < 48; ++t)
    for (int i = 0; i < voices; ++i) EXPECT_EQ(window[static_cast<size_t>(t * voices + i)], 0.0f);

  int32_t instruments[32];
  const int n = quaven_voice_instruments(instruments, 32);
  EXPECT_EQ(n, 8);
  // Counted from 1 as trackers number them: channel i plays instrument 1 + i % 2.
  for (int i = 0; i < n; ++i) EXPECT_EQ(instruments[i], 1 + i % 2) << i;
  const int m = quaven_voice_instruments(instruments, 3);  // capped by the capacity
  EXPECT_EQ(m, 3);
  char name[32];
  quaven_instrument_name(1, name, sizeof name);
  EXPECT_STREQ(name, "Square") << "the first instrument has a name";
  quaven_instrument_name(2, name, sizeof name);
  EXPECT_STREQ(name, "Narrow");
  quaven_instrument_name(0, name, sizeof name);
  EXPECT_STREQ(name, "") << "0 is none";
}

// Frames are due at the capped rate while playing, at once after a wake, and not at all
// once a frame has shown the rest.
TEST_F(VizPlaying, FramesComeAtTheCappedRateAndRestWhenPlaybackStops) {
  ASSERT_EQ(quaven_load_file(modFile("pace", {.channels = 4, .patterns = 1, .speed = 3}).c_str()),
            0);
  ASSERT_EQ(quaven_play(), 0);
  quaven_viz_set_max_fps(5);
  ASSERT_GE(quaven_spectrum_register(64, 64), 0);
  quaven_spectrum_render_and_notify();
  EXPECT_EQ(quaven_viz_frame_due(), 0);  // 200 ms apart
  quaven_viz_wake();
  EXPECT_EQ(quaven_viz_frame_due(), 1);
  quaven_spectrum_render_and_notify();
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  EXPECT_EQ(quaven_viz_frame_due(), 1);

  quaven_pause();
  quaven_spectrum_render_and_notify();  // the frame that shows the pause
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  EXPECT_EQ(quaven_viz_frame_due(), 0);
  quaven_viz_set_max_fps(60);
}

// The display's frames are handled a little late or early: a frame drawn late leaves the
// next display frame, about 10 ms on, due; a 30 fps cap still skips one in between.
TEST_F(VizPlaying, AFrameDrawnLateDoesNotMakeTheNextDisplayFrameWait) {
  ASSERT_EQ(quaven_load_file(modFile("late", {.channels = 4, .patterns = 1, .speed = 3}).c_str()),
            0);
  ASSERT_EQ(quaven_play(), 0);
  ASSERT_GE(quaven_spectrum_register(64, 64), 0);
  for (const auto& [fps, afterMs, due] :
       {std::tuple{60, 10, 1}, {30, 12, 0}, {30, 27, 1}, {60, 0, 0}}) {
    quaven_viz_set_max_fps(fps);
    quaven_spectrum_render_and_notify();
    std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
    EXPECT_EQ(quaven_viz_frame_due(), due) << fps << " fps, " << afterMs << " ms after a frame";
  }
  quaven_viz_set_max_fps(60);
}

// Past what the producer has decoded, the notes come from a scout playing ahead.
TEST_F(VizPlaying, LookAheadNotesReachPastTheDecodedAudio) {
  ASSERT_EQ(quaven_load_file(modFile("ahead", {.channels = 4, .patterns = 4, .speed = 3}).c_str()),
            0);
  ASSERT_EQ(quaven_play(), 0);
  quaven_set_lookahead_seconds(2.0);
  quaven_set_piano_options(1, 0, 1, 1);  // falling notes
  ASSERT_GE(quaven_pianoviz_register(320, 200), 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (quaven_pianoviz_future_seconds() < 1.9 && std::chrono::steady_clock::now() < deadline) {
    quaven_pianoviz_render_and_notify();
    play(0.02);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // heard at its own pace
  }
  EXPECT_GE(quaven_pianoviz_future_seconds(), 1.9);
  EXPECT_LT(Engine::instance().writtenIndex() - Engine::instance().viewIndex(), kSampleRate / 2);
  int32_t ins[64];
  // Instruments 1 and 2 both play within any second of the module.
  const int n = quaven_notes_instruments_window(1.0, 1.8, ins, 64);
  EXPECT_EQ(std::set<int32_t>(ins, ins + n), (std::set<int32_t>{1, 2}));
  quaven_set_lookahead_seconds(0);
}

TEST_F(VizPlaying, EachViewDrawsSomethingWhileAModulePlays) {
  ASSERT_EQ(quaven_load_file(modFile("views", {.channels = 16, .patterns = 2, .speed = 3}).c_str()),
            0);
  ASSERT_EQ(quaven_play(), 0);
  quaven_set_lookahead_seconds(2.0);
  struct View {
    const char* name;
    int64_t (*reg)(int32_t, int32_t);
    void (*render)();
  };
  const View views[] = {
      {"oscilloscope", quaven_viz_register, quaven_viz_render_and_notify},
      {"channels", quaven_scope_register, quaven_scope_render_and_notify},
      {"notes", quaven_noteviz_register, quaven_noteviz_render_and_notify},
      {"pattern", quaven_patternviz_register, quaven_patternviz_render_and_notify},
      {"spectrum", quaven_spectrum_register, quaven_spectrum_render_and_notify},
      {"piano", quaven_pianoviz_register, quaven_pianoviz_render_and_notify},
      {"falling notes", quaven_pianoviz_register, quaven_pianoviz_render_and_notify},
  };
  const QString out = QString::fromStdString(fx::scratchDir("viz_frames"));
  play(1.0);
  for (const View& v : views) {
    SCOPED_TRACE(v.name);
    quaven_set_piano_options(std::string(v.name) == "falling notes" ? 1 : 0, 0, 1, 1);
    const int64_t id = v.reg(640, 360);
    ASSERT_GE(id, 0);
    play(0.1);
    v.render();
    QuavenVizFrame f{};
    ASSERT_EQ(quaven_viz_frame_acquire(id, &f), 1);
    const QImage image(f.pixels, f.width, f.height, f.stride,
                       QImage::Format_RGBA8888_Premultiplied);
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += 7)
      for (int x = 0; x < image.width(); x += 7) colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 1u) << "a view that draws only its background";
    // Each view draws on a covering ground, so the app need not read its alpha.
    EXPECT_TRUE(f.flags & QUAVEN_VIZ_FRAME_OPAQUE);
    if (f.flags & QUAVEN_VIZ_FRAME_OPAQUE) {
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
          ASSERT_EQ(qAlpha(image.pixel(x, y)), 255) << "said to cover at " << x << "," << y;
    }
    image.save(out + "/" + v.name + ".png");
    quaven_viz_frame_release(f.token);
    quaven_viz_unregister();
  }
}

// While a module plays, the piano's keyboards and a scope over a cover drawn into three
// buffers kept from frame to frame show each frame as it is drawn into a fresh buffer, and
// the tiles said to have changed hold every pixel that did.
TEST_F(VizPlaying, KeptFramesOfThePianoAndACoveredScopeAreTheFramesDrawnInFull) {
  ASSERT_EQ(quaven_load_file(modFile("kept", {.channels = 4, .patterns = 8, .speed = 2}).c_str()),
            0);
  ASSERT_EQ(quaven_play(), 0);
  quaven_set_lookahead_seconds(2.0);
  constexpr int kW = 320, kH = 180;
  std::vector<uint8_t> art(40 * 30 * 4);
  for (size_t i = 0; i < art.size(); ++i) art[i] = static_cast<uint8_t>(i * 7 % 251);
  const struct Case {
    const char* name;
    std::function<void(viz::Styles&)> style;
    std::function<void(viz::Canvas&, viz::Styles&, viz::ViewState&)> draw;
  } cases[] = {
      {"keyboards, lit", [](viz::Styles& s) { s.pianoMode = 0, s.pianoLight = true; },
       [](viz::Canvas& c, viz::Styles& s, viz::ViewState& st) { viz::drawPiano(c, s, st); }},
      {"falling notes over a cover",
       [&](viz::Styles& s) {
         s.pianoMode = 1;
         s.lookaheadSeconds = 2.0;
         s.art = art, s.artWidth = 40, s.artHeight = 30, s.artOpacity = 0.6f, s.artSerial = 1;
       },
       [](viz::Canvas& c, viz::Styles& s, viz::ViewState& st) { viz::drawPiano(c, s, st); }},
      {"a scope over a cover",
       [&](viz::Styles& s) {
         s.art = art, s.artWidth = 40, s.artHeight = 30, s.artOpacity = 0.6f, s.artSerial = 1;
       },
       [](viz::Canvas& c, viz::Styles& s, viz::ViewState& st) { viz::drawScope(c, s, st, false); }},
  };
  play(0.5);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    viz::Styles s;
    k.style(s);
    viz::ViewState st;
    std::vector<uint32_t> kept[3];
    viz::RowMemo memo[3];
    for (auto& b : kept) b.assign(kW * kH, 0x12345678u);
    int unchangedRows = 0, compared = 0;
    for (int f = 0; f < 45; ++f) {
      play(f % 9 == 0 ? 0.3 : 0.02);
      const size_t b = static_cast<size_t>(f % 3), before = static_cast<size_t>((f + 2) % 3);
      // Drawn in full from a copy of the view's state, once the notes looked ahead reach as
      // far as the view shows and two such drawings agree.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (quaven_pianoviz_future_seconds() < 1.99 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      const viz::ViewState stateBefore = st;
      const viz::Styles stylesBefore = s;
      auto drawnInFull = [&] {
        viz::ViewState again = stateBefore;
        viz::Styles same = stylesBefore;
        std::vector<uint32_t> px(kW * kH, 0x12345678u);
        viz::Canvas c(px.data(), kW, kH);
        k.draw(c, same, again);
        return px;
      };
      std::vector<uint32_t> full = drawnInFull();
      for (int tries = 0; tries < 50 && full != drawnInFull(); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        full = drawnInFull();
      }
      {
        viz::Canvas c(kept[b].data(), kW, kH, &memo[b]);
        k.draw(c, s, st);
      }
      // Notes may still arrive from the look-ahead's thread while the kept buffer is drawn:
      // a frame is compared only when the full drawings on either side of it agree.
      if (drawnInFull() == full) {
        ++compared;
        ASSERT_TRUE(kept[b] == full) << "frame " << f;
      }
      std::vector<uint64_t> changed;
      if (f == 0 || !viz::changedTiles(memo[before], memo[b], changed)) continue;
      for (int y = 0; y < kH; ++y) {
        unchangedRows += changed[y] == 0;
        for (int x = 0; x < kW; ++x) {
          if (kept[b][y * kW + x] != kept[before][y * kW + x]) {
            ASSERT_TRUE(changed[y] >> (x >> memo[b].tileShift) & 1) << f << ": " << x << "," << y;
          }
        }
      }
    }
    EXPECT_GT(unchangedRows, 0) << "nothing known to stay";
    EXPECT_GE(compared, 10) << "the notes never settled long enough to compare a frame";
  }
  quaven_set_lookahead_seconds(0);
}

// An app that shows frames on black gets the see-through pattern view drawn on black: the
// picture it would have flattened, with no see-through pixel left to read.
TEST_F(VizPlaying, ASeeThroughGroundOnBlackIsThatGroundFlattened) {
  ASSERT_EQ(quaven_load_file(modFile("on_black", {.channels = 8, .patterns = 2, .speed = 3}).c_str()),
            0);
  ASSERT_EQ(quaven_play(), 0);
  play(0.5);
  ASSERT_EQ(quaven_pause(), 0);
  quaven_patternviz_set_opaque_bg(0);
  const int64_t id = quaven_patternviz_register(480, 270);
  ASSERT_GE(id, 0);
  const auto draw = [&](bool onBlack, int& flags) {
    quaven_viz_set_frame_on_black(onBlack ? 1 : 0);
    quaven_patternviz_render_and_notify();
    QuavenVizFrame f{};
    EXPECT_EQ(quaven_viz_frame_acquire(id, &f), 1);
    flags = f.flags;
    QImage image = QImage(f.pixels, f.width, f.height, f.stride,
                          QImage::Format_RGBA8888_Premultiplied)
                       .copy();
    quaven_viz_frame_release(f.token);
    return image;
  };
  // Paused, but notes looked ahead may still arrive: a pair counts when the see-through frame
  // drawn again after it is unchanged.
  int seeThroughFlags = 0, onBlackFlags = 0;
  QImage seeThrough = draw(false, seeThroughFlags), onBlack;
  for (int tries = 0; tries < 20; ++tries) {
    onBlack = draw(true, onBlackFlags);
    const QImage again = draw(false, seeThroughFlags);
    if (again == seeThrough) break;
    seeThrough = again;
  }
  quaven_viz_set_frame_on_black(0);
  quaven_patternviz_set_opaque_bg(1);
  quaven_viz_unregister();
  EXPECT_FALSE(seeThroughFlags & QUAVEN_VIZ_FRAME_OPAQUE);
  EXPECT_TRUE(onBlackFlags & QUAVEN_VIZ_FRAME_OPAQUE);
  ASSERT_EQ(onBlack.size(), seeThrough.size());
  // Premultiplied colour over black is that colour: only the alpha byte (the top one) fills.
  int clear = 0;
  for (int y = 0; y < seeThrough.height(); ++y)
    for (int x = 0; x < seeThrough.width(); ++x) {
      const uint32_t p = reinterpret_cast<const uint32_t*>(seeThrough.constScanLine(y))[x];
      clear += p >> 24 < 255;
      ASSERT_EQ(reinterpret_cast<const uint32_t*>(onBlack.constScanLine(y))[x], p | 0xFF000000u)
          << x << "," << y;
    }
  EXPECT_GT(clear, 0) << "nothing see-through to flatten";
}

// The pattern view copies the rows that only moved from the frame before instead of drawing
// them again: each frame equals one drawn in full at the same moment while the view
// scrolls by less than a pixel or by many, crosses rows and patterns, seeks, changes its
// look, pages, pins the playing row and goes see-through or under a cover; every pixel that
// differs from the frame before lies in a tile said to have changed.
TEST_F(VizPlaying, PatternFramesEqualFramesDrawnInFull) {
  ASSERT_EQ(quaven_load_file(modFile("scroll", {.channels = 6, .patterns = 3, .speed = 3}).c_str()),
            0);
  ASSERT_EQ(quaven_play(), 0);
  play(0.3);
  constexpr int kW = 480, kH = 270;
  const int64_t id = quaven_patternviz_register(kW, kH);
  ASSERT_GE(id, 0);
  std::vector<uint32_t> before;
  int quietRows = 0;
  const auto frame = [&] {
    // Both pictures are drawn from the same notes: the producer is let ahead of them first.
    for (int i = 0; i < 400 && Engine::instance().buffered() < kSampleRate / 8; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    quaven_patternviz_render_and_notify();
    QuavenVizFrame f{};
    ASSERT_EQ(quaven_viz_frame_acquire(id, &f), 1);
    std::vector<uint32_t> got(static_cast<size_t>(kW) * kH);
    for (int y = 0; y < kH; ++y)
      std::memcpy(&got[static_cast<size_t>(y) * kW], f.pixels + static_cast<size_t>(y) * f.stride,
                  kW * 4);
    std::vector<uint32_t> full(got.size(), 0xDEADBEEFu);
    {
      viz::ViewState fresh;
      viz::Canvas c(full.data(), kW, kH);
      viz::drawPattern(c, viz::Viz::instance().styles(), fresh);
    }
    for (size_t i = 0; i < got.size(); ++i)
      ASSERT_EQ(got[i], full[i]) << "at " << i % kW << "," << i / kW;
    if (f.changed && before.size() == got.size()) {
      for (int y = 0; y < kH; ++y) {
        const uint64_t tiles = f.changed[y];
        quietRows += y >= kH / 2 && tiles == 0;
        for (int x = 0; x < kW; ++x) {
          const size_t i = static_cast<size_t>(y) * kW + x;
          if (got[i] != before[i]) {
            ASSERT_TRUE(tiles >> (x >> f.tileShift) & 1) << x << "," << y;
          }
        }
      }
    }
    before = std::move(got);
    quaven_viz_frame_release(f.token);
  };
  const std::vector<uint8_t> cover(8 * 8 * 4, 180);
  // A pattern lasts 64 rows of 0.06 s, 18 pixels each at this size.
  const struct Step {
    const char* what;
    std::function<void()> change;
    double seconds;  // played before each frame
    int frames;
  } steps[] = {
      {"standing still", [] {}, 0, 3},
      {"a pixel or less a frame", [] {}, 1.0 / 400, 12},
      {"60 frames a second", [] {}, 1.0 / 60, 30},
      {"into the next pattern", [] { play(2.9); }, 1.0 / 60, 30},
      {"back a few rows", [] { quaven_seek_seconds(4.0); }, 1.0 / 60, 10},
      {"back to the start", [] { quaven_seek_seconds(0.2); }, 1.0 / 60, 10},
      {"the playing row in colours of its own", [] { quaven_patternviz_set_options(1, 0, 1, 1); },
       1.0 / 60, 20},
      {"pages", [] { quaven_patternviz_set_options(1, 1, 1, 1); }, 1.0 / 30, 40},
      {"the playing row pinned",
       [] {
         quaven_patternviz_set_options(0, 0, 1, 1);
         quaven_patternviz_set_pinned_row(1);
       },
       1.0 / 60, 30},
      {"rows stepping, no volume column",
       [] {
         quaven_patternviz_set_pinned_row(0);
         quaven_patternviz_set_options(2, 0, 0, 0);
       },
       1.0 / 60, 20},
      {"larger, fewer columns, scrolled sideways",
       [] {
         quaven_patternviz_set_options(0, 0, 1, 1);
         quaven_patternviz_set_layout(1.5f, 1);
         quaven_patternviz_set_xscroll(40);
       },
       1.0 / 60, 10},
      {"see-through",
       [] {
         quaven_patternviz_set_layout(1, 0);
         quaven_patternviz_set_xscroll(0);
         quaven_patternviz_set_opaque_bg(0);
       },
       1.0 / 60, 10},
      {"see-through on black, the playing row pinned",
       [] {
         quaven_viz_set_frame_on_black(1);
         quaven_patternviz_set_pinned_row(1);
       },
       1.0 / 60, 20},
      {"under a cover",
       [&] {
         quaven_patternviz_set_pinned_row(0);
         quaven_viz_set_frame_on_black(0);
         quaven_patternviz_set_opaque_bg(1);
         quaven_viz_set_artwork(cover.data(), 8, 8, 0.5f);
       },
       1.0 / 60, 5},
      {"the cover taken away", [] { quaven_viz_clear_artwork(); }, 1.0 / 60, 10},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    for (int i = 0; i < step.frames && !HasFatalFailure(); ++i) {
      play(step.seconds);
      frame();
    }
    if (HasFatalFailure()) break;
  }
  quaven_patternviz_set_options(0, 0, 1, 1);
  quaven_patternviz_set_pinned_row(0);
  quaven_viz_clear_artwork();
  EXPECT_GT(quietRows, 0) << "a frame that stood still repainted all of its rows";
}

// The names the app lays over the scopes follow the same grid: its lines fall where the
// shared rule puts them (16 voices in 1280 x 400: 6 columns of 3 rows, where a rule of its
// own drew 5 columns of 4 rows).
TEST_F(VizPlaying, ChannelScopesDrawTheSharedGrid) {
  ASSERT_EQ(quaven_load_file(modFile("grid", {.channels = 16, .patterns = 8, .speed = 3}).c_str()),
            0);
  ASSERT_EQ(quaven_play(), 0);
  play(0.5);
  quaven_scope_set_grid(1);
  constexpr int kW = 1280, kH = 400;
  const int cols = quaven_viz_scope_columns(16, kW, kH);
  ASSERT_EQ(cols, 6);
  const int rows = (16 + cols - 1) / cols;
  const int64_t id = quaven_scope_register(kW, kH);
  ASSERT_GE(id, 0);
  // The voices' scopes start with the first frame that asks for them and are heard once
  // the producer's lead has played.
  for (int i = 0; i < 40 && quaven_channel_count() != 16; ++i) {
    quaven_scope_render_and_notify();
    play(0.1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(quaven_channel_count(), 16);
  quaven_scope_render_and_notify();
  QuavenVizFrame f{};
  ASSERT_EQ(quaven_viz_frame_acquire(id, &f), 1);
  const QImage image(f.pixels, f.width, f.height, f.stride, QImage::Format_RGBA8888_Premultiplied);
  image.save(QString::fromStdString(fx::scratchDir("viz_grid")) + "/channels-16-1280x400.png");
  const QRgb ground = image.pixel(kW - 1, 1);
  // A grid line is a column (row) that is drawn over nearly its whole length.
  std::set<int> vertical, horizontal;
  for (int x = 0; x < kW; ++x) {
    int drawn = 0;
    for (int y = 0; y < kH; ++y) drawn += image.pixel(x, y) != ground;
    if (drawn > kH * 9 / 10) vertical.insert(x);
  }
  for (int y = 0; y < kH; ++y) {
    int drawn = 0;
    for (int x = 0; x < kW; ++x) drawn += image.pixel(x, y) != ground;
    if (drawn > kW * 9 / 10) horizontal.insert(y);
  }
  std::set<int> wantV, wantH;
  for (int k = 1; k < cols; ++k) wantV.insert(int(k * float(kW) / cols));
  for (int k = 1; k < rows; ++k) wantH.insert(int(k * float(kH) / rows));
  EXPECT_EQ(vertical, wantV);
  for (int y : wantH) EXPECT_TRUE(horizontal.count(y)) << "row line at " << y;
  quaven_viz_frame_release(f.token);
  quaven_viz_unregister();
}

}  // namespace
}  // namespace qa
