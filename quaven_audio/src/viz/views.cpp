/*
 * Draws the visualiser's views on a Canvas: waveform scopes, channel scopes, a note timeline, a
 * spectrum and piano keyboards. A view usually lays the ground first, then takes audio or note
 * slices from the Engine singleton and turns them into lines and filled rectangles. ViewState
 * carries what must outlive a frame: sample buffers, the scaled artwork, the eased note ranges and
 * the falling spectrum levels. The two note views fetch slices into the same span and ease their
 * visible range towards the sounding notes, so the range has to be updated before positions are
 * worked out. The spectrum is split in two: one function updates the levels from audio, the other
 * paints whatever levels are stored.
 */
#include "viz/views.h"

#include "viz/view_ground.h"

#include <quaven_note_colours.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "engine.h"
#include <quaven_audio_frames.h>

namespace qa::viz {

namespace {

// `t` is not clamped here, so callers keep it within 0 to 1; alpha is mixed along with the
// colours.
Rgba mixRgba(Rgba a, Rgba b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
          a.a + (b.a - a.a) * t};
}

// One unit is an octave, so 440 Hz gives about 8.78. The floor of 1 Hz turns a silent voice's 0 Hz
// into 0 instead of minus infinity.
float hzToLog(float hz) { return std::log2(std::max(hz, 1.0f)); }

// A straight 8-bit RGBA pixel premultiplied as pack() rounds it, looked up: a cover is
// scaled to the frame again at each change of cover, opacity or size (each picture of an
// animated one), and through floats that stalled for tens of milliseconds.
uint32_t premultiplied(const uint8_t* p) {
  // Alpha picks the row, so the three colour channels of a pixel are read from the same 256 bytes.
  struct Table {
    uint8_t channel[256][256];  // [alpha][value]
    uint8_t alpha[256];
  };
  // Built on the first call and kept until the program ends; a static local's initialiser runs
  // once even if threads arrive together.
  static const Table* table = [] {
    auto* t = new Table;
    for (int a = 0; a < 256; ++a) {
      for (int v = 0; v < 256; ++v)
        t->channel[a][v] = static_cast<uint8_t>(pack({v / 255.0f, 0, 0, a / 255.0f}) & 0xFF);
      t->alpha[a] = static_cast<uint8_t>(pack({0, 0, 0, a / 255.0f}) >> 24);
    }
    return t;
  }();
  // The result has red in the lowest byte, then green, blue and alpha, whatever order the frame
  // uses; the caller swaps red and blue where needed.
  const uint8_t* row = table->channel[p[3]];
  return row[p[0]] | static_cast<uint32_t>(row[p[1]]) << 8 |
         static_cast<uint32_t>(row[p[2]]) << 16 | static_cast<uint32_t>(table->alpha[p[3]]) << 24;
}

}  // namespace

// The frame's background: the artwork covering it at its opacity over the dark colour.
void background(Canvas& c, const Styles& s, ViewState& st, Rgba base) {
  // The stored ground stays as it is here, so the same artwork shown again at the same size and
  // opacity needs no rebuild.
  if (s.art.empty() || s.artOpacity <= 0) {
    c.clear(base);
    return;
  }
  const int w = c.width(), h = c.height();
  const float o = std::clamp(s.artOpacity, 0.0f, 1.0f);
  // Opacity in 256ths: 0.5 becomes 128, and 256 leaves a pixel unchanged after the shift by 8.
  // Changes too small to alter `k` do not trigger a rebuild.
  const uint32_t k = static_cast<uint32_t>(std::lround(o * 256));
  const uint32_t basePx = pack(base);
  // Blending the artwork into every pixel of every frame cost more than drawing the view.
  const bool bgra = frameBgra();
  // Everything the stored picture depends on has to be compared here and saved below, or a stale
  // ground is shown. The artwork's pixels and dimensions are represented by artSerial alone, so
  // they must not change without it.
  if (st.groundSerial != s.artSerial || st.groundW != w || st.groundH != h ||
      st.groundOpacity != k || st.groundBase != basePx || st.groundBgra != bgra) {
    st.groundBgra = bgra;
    st.groundSerial = s.artSerial;
    st.groundW = w;
    st.groundH = h;
    st.groundOpacity = k;
    st.groundBase = basePx;
    st.ground.resize(static_cast<size_t>(w) * h);
    // This canvas draws straight into st.ground, so the resize has to come first: it may move the
    // memory.
    Canvas ground(st.ground.data(), w, h);
    ground.clear(base);
    // The larger ratio makes the artwork fill both directions, and the overflow is cut equally on
    // both sides. A 1000x1000 cover on a 1920x1080 frame scales by 1.92 and loses 420 pixels above
    // and below, so frame row 0 reads source row 218.
    const float scale =
        std::max(static_cast<float>(w) / s.artWidth, static_cast<float>(h) / s.artHeight);
    const float ox = (s.artWidth * scale - w) / 2, oy = (s.artHeight * scale - h) / 2;
    // The source column for each x is the same in every row, so it is worked out once. Nearest
    // pixel, without smoothing.
    std::vector<int> columns(static_cast<size_t>(w));
    for (int x = 0; x < w; ++x)
      columns[x] = std::clamp(static_cast<int>((x + ox) / scale), 0, s.artWidth - 1);
    for (int y = 0; y < h; ++y) {
      // The clamp catches rounding at the last row, which could otherwise index past the artwork.
      const int sy = std::clamp(static_cast<int>((y + oy) / scale), 0, s.artHeight - 1);
      const uint8_t* src = &s.art[static_cast<size_t>(sy) * s.artWidth * 4];
      for (int x = 0; x < w; ++x) {
        uint32_t v = premultiplied(src + columns[x] * 4);
        if (bgra) v = swapRedBlue(v);
        // Two channels are scaled in one multiplication, each in its own 16 bits: 255 * 256 =
        // 65280 still fits, so nothing carries into the neighbour. A channel of 200 at k = 128
        // becomes 100. Alpha is scaled too, which keeps the pixel premultiplied.
        const uint32_t rb = (((v & 0x00FF00FFu) * k) >> 8) & 0x00FF00FFu;
        // Green and alpha were shifted down before the multiplication, so the high byte of each
        // product already sits in its final place and needs no shift back.
        const uint32_t ga = (((v >> 8) & 0x00FF00FFu) * k) & 0xFF00FF00u;
        ground.blendPixel(x, y, rb | ga);
      }
    }
    st.groundOpaque = ground.opaque();
    // A new id goes with each rebuild; frames that reuse the ground pass clearTo the same id as
    // before.
    st.groundId = newPictureId();
  }
  c.clearTo(st.ground.data(), st.groundId, st.groundOpaque);
}

namespace {

// Leaves all three buffers exactly `n` long, which trace() relies on for its point count. Halving
// the sum keeps the mix within -1 to 1 when both channels are.
void readWaveform(ViewState& st, int n) {
  st.left.resize(n);
  st.right.resize(n);
  st.mix.resize(n);
  Engine::instance().waveform(st.left.data(), st.right.data(), n);
  for (int i = 0; i < n; ++i) st.mix[i] = 0.5f * (st.left[i] + st.right[i]);
}

// Zero lies in the middle of the band and full scale reaches 45% of `h` either way: with top 0 and
// h 100, +1 is at y 5 and -1 at y 95. Louder samples are clamped to those limits.
void trace(Canvas& c, const std::vector<float>& v, float top, float h, float width, Rgba col,
           bool glow) {
  const int n = static_cast<int>(v.size());
  // The spacing below divides by n - 1, so a single sample cannot be drawn.
  if (n < 2) return;
  std::vector<float> ys(n);
  for (int i = 0; i < n; ++i) ys[i] = top + h * 0.5f - std::clamp(v[i], -1.0f, 1.0f) * h * 0.45f;
  const float dx = static_cast<float>(c.width()) / static_cast<float>(n - 1);
  // The glow is the same line four times as wide and faint, drawn first so that the sharp trace
  // lies over it.
  if (glow) c.polyline(ys.data(), n, 0, dx, width * 4, withAlpha(col, 0.18f));
  c.polyline(ys.data(), n, 0, dx, width, col);
}

}  // namespace

// Two upper-case hex digits, with values outside a byte held at the ends: 10 gives "0A", 300 gives
// "FF", -1 gives "00".
std::string cellNumber(int v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02X", std::clamp(v, 0, 255));
  return b;
}

Rgba noteColour(int palette, int i) { return argb(quaven_note_slot_colour(palette, i)); }

// A negative instrument means none is known, and the voice's own colour is used instead.
Rgba instrumentOrVoiceColour(int palette, int instrument, int voice) {
  // Internal instruments count from 0; the slots and the ABI count them from 1.
  return instrument >= 0
             ? noteColour(palette, static_cast<int>(quaven_instrument_slot(instrument + 1)))
             : noteColour(palette, voice);
}

// With persistence the ground is not drawn: the canvas must still hold the previous frame, whose
// traces fade under the new one.
void drawScope(Canvas& c, const Styles& s, ViewState& st, bool persistence) {
  if (persistence)
    c.fade(0.55f);
  else
    background(c, s, st);
  readWaveform(st, 1024);
  const bool glow = s.crtFlags & CrtGlow;
  const float h = static_cast<float>(c.height());
  if (s.bicolor) {
    // Where both channels agree the traces meet in the mono colour.
    trace(c, st.right, 0, h, s.lineWidth, withAlpha(s.right, 0.85f), glow);
    trace(c, st.left, 0, h, s.lineWidth, withAlpha(s.left, 0.85f), glow);
    // NAN marks the samples where the channels differ by 0.02 or more, so that the mono line has
    // gaps there.
    std::vector<float> same(st.mix.size());
    for (size_t i = 0; i < same.size(); ++i)
      same[i] = std::fabs(st.left[i] - st.right[i]) < 0.02f ? st.mix[i] : NAN;
    const float dx = static_cast<float>(c.width()) / static_cast<float>(same.size() - 1);
    const uint32_t mono = pack(s.mono);
    for (size_t i = 1; i < same.size(); ++i) {
      // A segment needs both of its ends in agreement; a lone matching sample draws nothing.
      if (std::isnan(same[i - 1]) || std::isnan(same[i])) continue;
      // The same mapping as trace() with its top at 0. The two must stay alike for the mono line
      // to cover the channel traces exactly.
      auto y = [&](float v) { return h * 0.5f - std::clamp(v, -1.0f, 1.0f) * h * 0.45f; };
      c.line(dx * (i - 1), y(same[i - 1]), dx * i, y(same[i]), s.lineWidth, mono);
    }
  } else {
    trace(c, st.mix, 0, h, s.lineWidth, s.scope, glow);
  }
  // The CRT effects come after the traces because they darken the finished picture.
  if (s.crtFlags & CrtScanlines)
    for (int y = 1; y < c.height(); y += 2) c.fillRect(0, y, c.width(), 1, {0, 0, 0, 0.35f});
  if (s.crtFlags & CrtVignette) {
    // Strips along the top and bottom, narrower and fainter as they move inwards: alpha runs from
    // 1/24 at the edge to 1/576 in the innermost one. The extra row in each strip's height closes
    // the gaps that integer division would leave between strips.
    const int bands = 24;
    for (int b = 0; b < bands; ++b) {
      const float a = 0.5f * static_cast<float>(bands - b) / bands / bands * 2;
      const int mx = c.width() * b / (4 * bands), my = c.height() * b / (4 * bands);
      c.fillRect(mx, my, c.width() - 2 * mx, 1 + c.height() / (4 * bands), {0, 0, 0, a});
      c.fillRect(mx, c.height() - my - 1 - c.height() / (4 * bands), c.width() - 2 * mx,
                 1 + c.height() / (4 * bands), {0, 0, 0, a});
    }
  }
}

// Shows one cell per channel, numbered from 1. If the engine reports no channels, the left and
// right outputs fill two cells instead.
void drawChannels(Canvas& c, const Styles& s, ViewState& st) {
  background(c, s, st);
  Engine& e = Engine::instance();
  e.wantScopes();
  int n = std::min(e.channelCount(), 64);
  const bool stereo = n <= 0;
  if (stereo) {
    readWaveform(st, 735);
    n = 2;
  }
  const int cols = quaven_viz_scope_columns(n, c.width(), c.height());
  // Rounded up so that a part-filled last row gets its space: 5 cells in 2 columns need 3 rows.
  const int rows = (n + cols - 1) / cols;
  const float cw = static_cast<float>(c.width()) / cols, ch = static_cast<float>(c.height()) / rows;
  constexpr int kSamples = 735;
  st.channel.resize(kSamples);
  // Reused for every cell. The stereo buffers are copied into it at their own length, so the count
  // passed to readWaveform above must not exceed kSamples.
  std::vector<float> ys(kSamples);
  // The text grows by one step per 60 pixels of cell height: a cell 270 high gets scale 4.
  const int label = std::max(1, static_cast<int>(ch / 60));
  for (int i = 0; i < n; ++i) {
    // Cells fill row by row, left to right.
    const float x0 = (i % cols) * cw, y0 = static_cast<float>(i / cols) * ch;
    int got;
    if (stereo) {
      const std::vector<float>& v = i == 0 ? st.left : st.right;
      got = static_cast<int>(v.size());
      for (int k = 0; k < got; ++k)
        ys[k] = y0 + ch * 0.5f - std::clamp(v[k], -1.0f, 1.0f) * ch * 0.42f;
    } else {
      // The engine may return fewer samples than asked for; they are still stretched over the full
      // cell width below.
      got = e.channelSamples(i, st.channel.data(), kSamples, true);
      // Channel samples are divided by 128 to bring them to the scale of the stereo path, where 1
      // reaches 42% of the cell height.
      for (int k = 0; k < got; ++k) ys[k] = y0 + ch * 0.5f - st.channel[k] / 128.0f * ch * 0.42f;
    }
    if (s.grid) {
      c.fillRect(static_cast<int>(x0), static_cast<int>(y0 + ch * 0.5f), static_cast<int>(cw), 1,
                 withAlpha(s.scope, 0.12f));
    }
    // Fewer than two samples would make the spacing a division by zero or negative.
    if (got >= 2) c.polyline(ys.data(), got, x0, cw / (got - 1), s.lineWidth, s.scope);
    c.text(static_cast<int>(x0) + 4 * label, static_cast<int>(y0) + 3 * label,
           std::to_string(i + 1), label, withAlpha(s.scope, 0.55f));
  }
  // Dividers lie between cells only, hence the loops from 1, and are drawn over the traces.
  if (s.grid) {
    const Rgba line = withAlpha(s.scope, 0.3f);
    for (int k = 1; k < cols; ++k) c.fillRect(static_cast<int>(k * cw), 0, 1, c.height(), line);
    for (int k = 1; k < rows; ++k) c.fillRect(0, static_cast<int>(k * ch), c.width(), 1, line);
  }
}

namespace {

// The note range the sounding notes of `span` need, eased towards from `lo`/`hi`.
void easeRange(const NoteSpan& span, float& lo, float& hi, float minSpan, double dt, bool fresh,
               float (*unit)(float)) {
  // The bounds start crossed, so a span in which nothing sounds leaves a > b; the range then stays
  // where it was.
  float a = 1e9f, b = -1e9f;
  for (size_t k = 0; k < span.size(); ++k)
    for (int v = 0; v < span.voices; ++v)
      if (span.at(k)[v].hz > 1.0f) {
        const float u = unit(span.at(k)[v].hz);
        a = std::min(a, u);
        b = std::max(b, u);
      }
  if (a > b) return;
  // The range is centred on the notes, with a margin of a quarter of minSpan in total. With
  // minSpan 2, notes from 7 to 10 aim for 6.75 to 10.25, while a single note at 9 gets the
  // minimum, 8 to 10.
  const float mid = (a + b) / 2, half = std::max(minSpan, b - a + minSpan * 0.25f) / 2;
  // A fresh view jumps to its range at once. Otherwise it covers a share of the remaining
  // distance, 5% for a frame of 1/60 s; the cap at 1 stops a long frame from overshooting.
  const float k = fresh ? 1.0f : static_cast<float>(std::min(1.0, dt * 3.0));
  lo += (mid - half - lo) * k;
  hi += (mid + half - hi) * k;
}

}  // namespace

// A timeline with pitch upwards and time to the right: two seconds of past, then as much future as
// both the setting and the engine's lead allow.
void drawNotes(Canvas& c, Styles& s, ViewState& st) {
  background(c, s, st);
  Engine& e = Engine::instance();
  const int64_t now = e.viewIndex();
  const double future = std::clamp(s.lookaheadSeconds, 0.0, 8.0);
  e.wantLookahead(future);
  const int64_t ahead = static_cast<int64_t>(std::min(future, e.notesLeadSeconds()) * kSampleRate);
  const int64_t past = 2 * kSampleRate;
  const int64_t from = now - past, to = now + ahead;
  e.notesBetween(from, to, st.span);
  easeRange(st.span, st.autoNoteLo, st.autoNoteHi, 2.0f, st.dt, st.fresh, hzToLog);
  const float lo = s.noteManual ? s.noteLo : st.autoNoteLo;
  const float hi = s.noteManual ? s.noteHi : st.autoNoteHi;
  // The minimum keeps the divisions below valid when the manual limits are equal or reversed.
  const float range = std::max(0.1f, hi - lo);
  const float W = static_cast<float>(c.width()), H = static_cast<float>(c.height());
  // The line for now moves with the amount of future available: with 6 s ahead it stands at 2/8 of
  // the width.
  const float xNow = W * static_cast<float>(past) / static_cast<float>(past + ahead);
  auto xOf = [&](int64_t i) { return static_cast<float>(i - from) / (past + ahead) * W; };
  // The range is in octaves, hence the factor of 12.
  const float semitone = H / (range * 12.0f);
  // Octave lines.
  for (int o = static_cast<int>(std::ceil(lo)); o <= static_cast<int>(hi); ++o)
    c.fillRect(0, static_cast<int>(H - (o - lo) / range * H), c.width(), 1, {1, 1, 1, 0.06f});
  // One box per run of a voice's unchanged note: far fewer fills than one per slice.
  auto endOf = [&](size_t k) {
    // A slice lasts until the next one begins. The last has no successor, so it gets the nominal
    // slice length, cut at the window's end.
    return k + 1 < st.span.size()
               ? st.span.index[k + 1]
               : std::min<int64_t>(to, st.span.index[k] + Engine::kNoteSliceFrames);
  };
  auto draw = [&](int i, const VoiceNote& n, int64_t a, int64_t b) {
    // A slice may begin before the window, so its box is cut at the left edge.
    a = std::max(a, from);
    if (b <= a) return;
    const float y = H - (hzToLog(n.hz) - lo) / range * H;
    Rgba col = s.noteColorMode == 1 ? instrumentOrVoiceColour(s.notePalette, n.instrument, i)
                                    : noteColour(s.notePalette, i);
    // Loudness sets the opacity from 0.35 up to 1, which is reached at a volume of 2/3.
    col.a = 0.35f + 0.65f * std::clamp(n.volume * 1.5f, 0.0f, 1.0f);
    if (a >= now) col.a *= 0.5f;  // not heard yet
    const float x0 = xOf(a), x1 = xOf(b);
    if (s.noteStyle == 1)
      c.fillRect(static_cast<int>(x0), static_cast<int>(y - std::max(2.0f, semitone * 0.45f)),
                 std::max(1, static_cast<int>(std::ceil(x1 - x0))),
                 std::max(3, static_cast<int>(semitone * 0.9f)), col);
    else
      c.line(x0, y, x1, y, std::max(2.0f, s.lineWidth), col);
  };
  for (int i = 0; i < st.span.voices; ++i) {
    size_t runStart = 0;
    bool inRun = false;
    VoiceNote run{};
    // Runs one step past the last slice to close a run still open there. The blank note used for
    // that step must count as silence, which also stops the `same` test before it reads index[k]
    // out of range.
    for (size_t k = 0; k <= st.span.size(); ++k) {
      const VoiceNote n = k < st.span.size() ? st.span.at(k)[i] : VoiceNote{};
      const bool sounding = n.hz > 1.0f;
      // A run ends at silence, a new pitch, a new instrument, or where heard meets ahead.
      const bool same = inRun && sounding && std::fabs(hzToMidi(n.hz) - hzToMidi(run.hz)) < 0.5f &&
                        n.instrument == run.instrument &&
                        (st.span.index[runStart] >= now) == (st.span.index[k] >= now);
      if (inRun && !same) {
        // A run lasts until the slice that broke it begins. Past the end, k - 1 is valid because
        // an open run implies at least one slice.
        draw(i, run, st.span.index[runStart], k < st.span.size() ? st.span.index[k] : endOf(k - 1));
        inRun = false;
      }
      // Tested after the closing above, so the slice that ended one run can start the next.
      if (sounding && !inRun) {
        inRun = true;
        runStart = k;
        // Later slices are compared with this first pitch, not with their neighbour: a slide
        // through notes 60.0, 60.3 and 60.6 starts a new run at 60.6.
        run = n;
      } else if (sounding) {
        // The whole run has one opacity, taken from its loudest slice.
        run.volume = std::max(run.volume, n.volume);
      }
    }
  }
  c.fillRect(static_cast<int>(xNow), 0, 1, c.height(), {1, 1, 1, 0.35f});
}

// Turns the latest audio into one level per bar, from 0 to 1, then paints it. The bars and peaks
// stay in ViewState because each frame's fall starts from the previous values.
void drawSpectrum(Canvas& c, const Styles& s, ViewState& st) {
  constexpr int kSize = 2048;
  readWaveform(st, kSize);
  st.fft.magnitudes(st.mix.data(), st.mags);
  // One bar per 10 pixels within the limits: 640 pixels give 64 bars, 1920 give 128.
  const int bars = std::clamp(c.width() / 10, 8, 128);
  // Resizing keeps the levels of existing bars, and added ones rise from 0.
  st.bars.resize(bars, 0.0f);
  st.peaks.resize(bars, 0.0f);
  const float fLo = 30.0f, fHi = 16000.0f;
  const float binHz = static_cast<float>(kSampleRate) / kSize;
  for (int b = 0; b < bars; ++b) {
    // Band edges are spaced by equal ratios, so each bar covers the same musical interval. With 64
    // bars an edge lies about 10% above the one before.
    const float f0 = fLo * std::pow(fHi / fLo, static_cast<float>(b) / bars);
    const float f1 = fLo * std::pow(fHi / fLo, static_cast<float>(b + 1) / bars);
    // Low bands can be narrower than one bin; the minimum of k0 + 1 gives them a bin to read,
    // which neighbouring bars may share.
    int k0 = static_cast<int>(f0 / binHz), k1 = std::max(k0 + 1, static_cast<int>(f1 / binHz));
    float m = 0;
    for (int k = k0; k < k1 && k < static_cast<int>(st.mags.size()); ++k)
      m = std::max(m, st.mags[k]);
    // The floor avoids the logarithm of zero in silence.
    const float db = 20.0f * std::log10(std::max(m, 1e-6f));
    // Maps -70 dB to 0 and 0 dB to 1: a magnitude of 0.1 is -20 dB and gives about 0.71.
    const float v = std::clamp((db + 70.0f) / 70.0f, 0.0f, 1.0f);
    const float fall = static_cast<float>(st.dt * 1.8);
    // Levels rise at once and fall by at most 1.8 full heights per second, whatever the frame
    // rate. Peaks fall at 0.35 of that speed and never drop below their bar.
    st.bars[b] = std::max(v, st.bars[b] - fall);
    st.peaks[b] = std::max(st.bars[b], st.peaks[b] - fall * 0.35f);
  }
  paintSpectrum(c, s, st);
}

namespace {

// Bottom, middle and top colours of each spectrum mode.
constexpr Rgba kSpectrumGradients[][3] = {
    {{0.2f, 0.9f, 0.4f, 1}, {0.95f, 0.9f, 0.2f, 1}, {1.0f, 0.25f, 0.2f, 1}},
    {{0.1f, 0.3f, 0.9f, 1}, {0.2f, 0.85f, 1.0f, 1}, {1, 1, 1, 1}},
    {{0.45f, 0.15f, 0.75f, 1}, {0.95f, 0.3f, 0.6f, 1}, {1.0f, 0.8f, 0.5f, 1}},
    {{0.8f, 0.8f, 0.85f, 1}, {0.9f, 0.9f, 0.95f, 1}, {1, 1, 1, 1}},
    {{0.9f, 0.3f, 0.1f, 1}, {1.0f, 0.6f, 0.1f, 1}, {1.0f, 0.95f, 0.5f, 1}},
};

Rgba gradientAt(const Rgba (&g)[3], float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  // The middle colour sits at 0.5, and each half is stretched to a full mix: t = 0.25 is halfway
  // from bottom to middle.
  return t < 0.5f ? mixRgba(g[0], g[1], t * 2) : mixRgba(g[1], g[2], (t - 0.5f) * 2);
}

// Segmented bars from the bottom, a peak cap over each.
void spectrumBars(Canvas& c, const ViewState& st, const Rgba (&g)[3]) {
  // The bar count is used as a divisor here and in the other spectrum painters; paintSpectrum()
  // returns before calling them when there are no bars.
  const int bars = static_cast<int>(st.bars.size());
  const float bw = static_cast<float>(c.width()) / bars;
  const int H = c.height();
  // A segment's colour depends on its height alone: packed once for every bar.
  std::vector<uint32_t> segment(static_cast<size_t>(H / 4 + 1));
  for (size_t i = 0; i < segment.size(); ++i)
    segment[i] = pack(gradientAt(g, float(static_cast<int>(i) * 4) / H));
  for (int b = 0; b < bars; ++b) {
    const int x = static_cast<int>(b * bw) + 1, w = std::max(1, static_cast<int>(bw) - 2);
    // Full level stops at 95% of the height, leaving room for the peak cap. It also keeps y / 4
    // within the segment table, as long as levels do not exceed 1.
    const int h = static_cast<int>(st.bars[b] * H * 0.95f);
    // Three filled rows in every four leave the gap between segments.
    for (int y = 0; y < h; y += 4) c.fillRect(x, H - y - 3, w, 3, segment[static_cast<size_t>(y / 4)]);
    c.fillRect(x, H - static_cast<int>(st.peaks[b] * H * 0.95f) - 2, w, 2, withAlpha(g[2], 0.9f));
  }
}

// A narrow ray of light per band, bright at its core and fading towards its tip, in a
// faint halo; a spark marks the peak.
void spectrumBeams(Canvas& c, const ViewState& st, const Rgba (&g)[3]) {
  const int bars = static_cast<int>(st.bars.size());
  const float bw = static_cast<float>(c.width()) / bars;
  const int H = c.height();
  const int core = std::max(1, static_cast<int>(bw * 0.18f));
  // At least two pixels wider than the core, so the halo still shows on narrow bars.
  const int halo = std::max(core + 2, static_cast<int>(bw * 0.45f));
  for (int b = 0; b < bars; ++b) {
    const int cx = static_cast<int>((b + 0.5f) * bw);
    const int h = static_cast<int>(st.bars[b] * H * 0.95f);
    // Bands of 4 rows: the beam fades as it rises, from its colour at the bottom.
    for (int y = 0; y < h; y += 4) {
      // The fade follows the beam's own height while the colour follows the frame's: a short beam
      // also fades out at its tip but keeps the lower colours.
      const float rise = static_cast<float>(y) / std::max(1, h);
      const Rgba col = gradientAt(g, float(y) / H);
      // The last band is cut to the rows left, so the beam ends exactly at its level.
      const int rows = std::min(4, h - y);
      c.fillRect(cx - halo / 2, H - y - rows, halo, rows, withAlpha(col, 0.16f * (1 - rise)));
      c.fillRect(cx - core / 2, H - y - rows, core, rows, withAlpha(col, 1.0f - 0.7f * rise));
    }
    const int py = H - static_cast<int>(st.peaks[b] * H * 0.95f);
    c.fillRect(cx - core / 2 - 1, py - 2, core + 2, 2, withAlpha(g[2], 0.95f));
  }
}

// One trace through the bands' levels and a fainter one through their peaks.
void spectrumLine(Canvas& c, const Styles& s, const ViewState& st, const Rgba (&g)[3]) {
  const int bars = static_cast<int>(st.bars.size());
  const float bw = static_cast<float>(c.width()) / bars;
  const float H = static_cast<float>(c.height());
  const float width = std::max(2.0f, s.lineWidth);
  std::vector<float> ys(static_cast<size_t>(bars));
  for (int b = 0; b < bars; ++b) ys[b] = H - 1 - st.peaks[b] * H * 0.95f;
  // Peaks go first so that the level trace lies over them; `ys` is then refilled. Starting at bw /
  // 2 puts each point at the middle of its band.
  c.polyline(ys.data(), bars, bw / 2, bw, std::max(1.0f, width * 0.5f), withAlpha(g[2], 0.45f));
  for (int b = 0; b < bars; ++b) ys[b] = H - 1 - st.bars[b] * H * 0.95f;
  c.polyline(ys.data(), bars, bw / 2, bw, width, g[1]);
}

// The bands as spokes around a circle at the frame's centre, lowest frequency at the top
// going clockwise, each from the circle outwards by its level.
void spectrumRing(Canvas& c, const Styles& s, const ViewState& st, const Rgba (&g)[3]) {
  const int bars = static_cast<int>(st.bars.size());
  const float cx = c.width() / 2.0f, cy = c.height() / 2.0f;
  const float side = static_cast<float>(std::min(c.width(), c.height()));
  // Measured on the shorter side, so the ring fits either orientation: on 1080 pixels the circle's
  // radius is about 238 and a full spoke adds about 281.
  const float r0 = side * 0.22f, reach = side * 0.48f - r0;
  // A spoke takes at most 60% of its share of the circle, so neighbours stay apart, unless the
  // minimum of 2 pixels applies.
  const float spoke =
      std::max(2.0f, std::min(2 * static_cast<float>(M_PI) * r0 / bars * 0.6f, s.lineWidth * 3));
  constexpr int kRim = 180;
  // The circle is made of 180 straight pieces of 2 degrees each.
  for (int i = 0; i < kRim; ++i) {
    const float a0 = 2 * static_cast<float>(M_PI) * i / kRim,
                a1 = 2 * static_cast<float>(M_PI) * (i + 1) / kRim;
    c.line(cx + r0 * std::sin(a0), cy - r0 * std::cos(a0), cx + r0 * std::sin(a1),
           cy - r0 * std::cos(a1), 2.0f, withAlpha(g[0], 0.6f));
  }
  for (int b = 0; b < bars; ++b) {
    const float a = 2 * static_cast<float>(M_PI) * (b + 0.5f) / bars;
    // Sine for x and negative cosine for y put angle 0 at the top and turn clockwise, as y grows
    // downwards.
    const float dx = std::sin(a), dy = -std::cos(a);
    const float r1 = r0 + 2 + st.bars[b] * reach, rp = r0 + 2 + st.peaks[b] * reach;
    c.line(cx + dx * (r0 + 2), cy + dy * (r0 + 2), cx + dx * r1, cy + dy * r1, spoke,
           gradientAt(g, st.bars[b]));
    c.line(cx + dx * rp, cy + dy * rp, cx + dx * (rp + 2), cy + dy * (rp + 2), spoke,
           withAlpha(g[2], 0.9f));
  }
}

}  // namespace

// Paints the stored levels without reading audio or moving them, so it can repeat a spectrum
// unchanged. Before any levels exist only the ground is drawn.
void paintSpectrum(Canvas& c, const Styles& s, ViewState& st) {
  background(c, s, st);
  if (st.bars.empty()) return;
  // The clamp guards the gradient table's index as well as the switch; a setting of 9 is drawn as
  // mode 4.
  const int mode = std::clamp(s.spectrumPalette, 0, 4);
  const auto& g = kSpectrumGradients[mode];
  switch (mode) {
    case 2:
      spectrumBeams(c, st, g);
      break;
    case 3:
      spectrumLine(c, s, st, g);
      break;
    case 4:
      spectrumRing(c, s, st, g);
      break;
    default:  // standard and coloured bars
      spectrumBars(c, st, g);
  }
}

namespace {

bool isBlackKey(int midi) {
  // The second modulo brings negative notes into 0 to 11 too: -2 becomes 10, a black key.
  const int k = ((midi % 12) + 12) % 12;
  return k == 1 || k == 3 || k == 6 || k == 8 || k == 10;
}
// White keys from C0 (MIDI 12) to a MIDI note, as a float position of its left edge.
float whiteIndex(float midi) {
  // White keys take whole positions. A black key starts 0.6 into the white key on its left and is
  // drawn 0.6 wide, so it reaches 0.2 into the next one.
  static constexpr float kPos[12] = {0, 0.6f, 1, 1.6f, 2, 3, 3.6f, 4, 4.6f, 5, 5.6f, 6};
  const float m = midi - 12;
  // Floor, not truncation, so notes below 12 land in octave -1 and keep a key index from 0 to 11.
  // Note 61 gives octave 4 and key 1, so position 28.6.
  const int oct = static_cast<int>(std::floor(m / 12));
  const int k = static_cast<int>(std::floor(m)) - oct * 12;
  return oct * 7 + kPos[std::clamp(k, 0, 11)];
}
// Takes hertz, not a note number, and rounds to the nearest key, which lets easeRange() use it as
// its unit: 440 Hz gives 33.
float midiToWhite(float hz) { return whiteIndex(std::round(hzToMidi(hz))); }

}  // namespace

double pianoFutureSeconds(const Styles& s) {
  // The engine's lead can be shorter than the setting: with 4 s wanted and 0.2 s ready the result
  // is 0.2, which drawPiano() treats as nothing ahead.
  return std::min(std::clamp(s.lookaheadSeconds, 0.0, 8.0), Engine::instance().notesLeadSeconds());
}

double patternFutureSeconds(const Styles& s, int height) {
  auto info = Engine::instance().audibleInfo();
  if (info && info->patterns) return 0.0;  // future rows come from the pattern data
  const int scale = std::max(1, static_cast<int>(std::lround(s.patternSize * s.pixelScale * 2)));
  // Without pattern data, half the rows that fit the height are taken as future, each counted as
  // 0.125 s: 40 rows fitting gives 20 ahead, or 2.5 s.
  const int rows = std::max(1, height / Canvas::glyphHeight(scale) / 2);
  return rows * 0.125;
}

void drawPiano(Canvas& c, Styles& s, ViewState& st) {
  background(c, s, st);
  Engine& e = Engine::instance();
  // Mode 0: a keyboard per voice showing the keys struck now. Mode 1: notes falling onto one
  // keyboard from the look-ahead (rising from it when nothing lies ahead).
  const bool rollMode = s.pianoMode == 1;
  if (rollMode) e.wantLookahead(s.lookaheadSeconds);
  const int64_t now = e.viewIndex();
  const double future = rollMode ? pianoFutureSeconds(s) : 0.0;
  // Below 0.3 s of future the roll turns round and shows the last 3 s rising instead.
  const bool falling = future >= 0.3;
  const int64_t spanFrames = !rollMode ? 0
                             : falling ? static_cast<int64_t>(future * kSampleRate)
                                       : 3 * kSampleRate;
  const int64_t from = falling ? now : now - spanFrames, to = falling ? now + spanFrames : now;
  // Asks for one slice more before the window, so that the slice containing now can be found even
  // when the window is empty, as in mode 0.
  e.notesBetween(from - Engine::kNoteSliceFrames, to, st.span);
  // Measured in white keys here: the automatic range spans at least 14, two octaves.
  easeRange(st.span, st.autoPianoLo, st.autoPianoHi, 14.0f, st.dt, st.fresh, midiToWhite);
  const float lo = s.pianoManual ? s.pianoLo : st.autoPianoLo;
  // At least one octave of white keys stays visible, which also keeps the key width's divisor
  // above zero.
  const float span =
      s.pianoManual ? std::max(7.0f, s.pianoSpan) : std::max(7.0f, st.autoPianoHi - st.autoPianoLo);
  const float W = static_cast<float>(c.width()), H = static_cast<float>(c.height());
  const float keyW = W / span;
  auto xOfWhite = [&](float white) { return (white - lo) * keyW; };
  auto colourOf = [&](const VoiceNote& n, int voice) {
    return s.pianoColorMode == 1 ? instrumentOrVoiceColour(s.notePalette, n.instrument, voice)
                                 : noteColour(s.notePalette, voice);
  };
  const long cur = st.span.find(now);

  // One keyboard from `top`, `h` high; pressed[m] > 0 colours key m in colour[m]. Its keys
  // are fills kept from frame to frame: a keyboard whose keys did not change is not drawn again.
  const int firstMidi = std::max(0, 12 + static_cast<int>(std::floor(lo / 7)) * 12);
  // Whole octaves are drawn past the right edge, so no partly visible key is missed: a right edge
  // at 23.5 white keys ends before note 72. The cap of 128 matches the arrays indexed by key.
  const int lastMidi = std::min(128, 12 + static_cast<int>(std::ceil((lo + span) / 7) + 1) * 12);
  std::vector<Fill> keys, glows;
  std::vector<size_t> glowAfter;  // the number of key fills drawn before each glow
  auto keyboard = [&](float top, float h, const float* pressed, const Rgba* colour) {
    keys.clear();
    glows.clear();
    glowAfter.clear();
    // White keys in the first pass, black in the second, because black keys overlap their white
    // neighbours.
    for (int pass = 0; pass < 2; ++pass) {
      for (int m = firstMidi; m < lastMidi; ++m) {
        const bool black = isBlackKey(m);
        if (black != (pass == 1)) continue;
        const float x = xOfWhite(whiteIndex(static_cast<float>(m)));
        const float w = black ? keyW * 0.6f : keyW;
        const float kh = h * (black ? 0.62f : 1.0f);
        Rgba col = black ? Rgba{0.08f, 0.08f, 0.1f, 1} : Rgba{0.92f, 0.92f, 0.94f, 1};
        // A fifth of the key's own colour remains, so pressed black and white keys still differ.
        if (pressed[m] > 0) col = mixRgba(col, colour[m], 0.8f);
        // White keys give up their first pixel column as the gap between them.
        const int kx = static_cast<int>(x) + (black ? 0 : 1),
                  kw = std::max(1, static_cast<int>(w) - (black ? 0 : 1));
        keys.push_back({kx, static_cast<int>(top), kw, static_cast<int>(kh), pack(col)});
        if (s.pianoLight) {
          // Light from above: a bright lip on top, a shadow at the front edge and beside
          // the black keys.
          keys.push_back({kx, static_cast<int>(top), kw, std::max(1, static_cast<int>(kh * 0.06f)),
                          pack({1, 1, 1, black ? 0.25f : 0.5f})});
          keys.push_back({kx, static_cast<int>(top + kh * 0.88f), kw,
                          std::max(1, static_cast<int>(kh * 0.12f)), pack({0, 0, 0, 0.22f})});
          if (black)
            keys.push_back({kx + kw, static_cast<int>(top), std::max(1, kw / 5),
                            static_cast<int>(kh * 0.95f), pack({0, 0, 0, 0.25f})});
        }
        if (pressed[m] > 0 && s.pianoGlow && rollMode) {  // above the keys, into the roll
          // Half a white key high, ending at the keyboard's top edge, and 0.3 of a key wider on
          // each side.
          glows.push_back({kx - static_cast<int>(keyW * 0.3f), static_cast<int>(top - keyW * 0.5f),
                           kw + static_cast<int>(keyW * 0.6f), static_cast<int>(keyW * 0.5f),
                           pack(withAlpha(colour[m], 0.3f * std::min(1.0f, pressed[m] * 2)))});
          glowAfter.push_back(keys.size());
        }
      }
    }
    // Glows in rows of their own leave the keys alone: drawn after them, they show the same.
    if (glows.empty() || glows.front().y + glows.front().h <= static_cast<int>(top)) {
      // Looking at the first glow is enough, since they all share one top and height. Keeping
      // glows out of the kept list means their changing strength does not alter it.
      c.keptFills(keys);
      for (const Fill& g : glows) c.fillRect(g.x, g.y, g.w, g.h, g.premultiplied);
      return;
    }
    // Where glows reach into the keys, the original order is replayed, so keys added later cover
    // the glow. The loop runs to keys.size() inclusive for glows that follow the last key.
    size_t next = 0;
    for (size_t k = 0; k <= keys.size(); ++k) {
      for (; next < glows.size() && glowAfter[next] == k; ++next)
        c.fillRect(glows[next].x, glows[next].y, glows[next].w, glows[next].h,
                   glows[next].premultiplied);
      if (k < keys.size())
        c.fillRect(keys[k].x, keys[k].y, keys[k].w, keys[k].h, keys[k].premultiplied);
    }
  };

  // colour[m] is set together with pressed[m] and read only where pressed[m] is above 0, so
  // clearing `pressed` is enough between uses.
  float pressed[128];
  Rgba colour[128];
  if (!rollMode) {
    // A keyboard per voice that has sounded in the view's life, at most 16.
    const int voices = std::clamp(st.span.voices, 1, 16);
    const float rowH = H / voices;
    for (int v = 0; v < voices; ++v) {
      std::fill(std::begin(pressed), std::end(pressed), 0.0f);
      // One keyboard is drawn even when the span has no voices, so the voice index needs its own
      // check.
      if (cur >= 0 && v < st.span.voices) {
        const VoiceNote& n = st.span.at(static_cast<size_t>(cur))[v];
        const int m = static_cast<int>(std::lround(hzToMidi(n.hz)));
        if (n.hz > 1.0f && m >= 0 && m < 128) {
          // The floor of 0.2 keeps a sounding note of zero volume visible, since keyboard() takes
          // 0 as not pressed.
          pressed[m] = std::max(0.2f, n.volume);
          colour[m] = colourOf(n, v);
        }
      }
      keyboard(v * rowH + rowH * 0.12f, rowH * 0.84f, pressed, colour);
    }
    return;
  }

  const float keysTop = H * 0.84f;
  std::fill(std::begin(pressed), std::end(pressed), 0.0f);
  if (cur >= 0)
    for (int v = 0; v < st.span.voices; ++v) {
      const VoiceNote& n = st.span.at(static_cast<size_t>(cur))[v];
      const int m = static_cast<int>(std::lround(hzToMidi(n.hz)));
      // When voices share a key, a later one takes it over if it is at least as loud as the stored
      // value.
      if (n.hz > 1.0f && m >= 0 && m < 128 && n.volume >= pressed[m]) {
        pressed[m] = std::max(0.2f, n.volume);
        colour[m] = colourOf(n, v);
      }
    }
  // Falling: now at the keys, the future above. Rising: the past above, now at the keys.
  auto yOf = [&](int64_t i) {
    // 0 at the window's start and 1 at its end, which puts now at the keys in both directions.
    // Falling with 4 s ahead and the keys at 840, a note 1 s away lies at 630.
    const float t =
        static_cast<float>(i - from) / static_cast<float>(std::max<int64_t>(1, to - from));
    return falling ? keysTop * (1 - t) : keysTop * t;
  };
  for (size_t k = 0; k < st.span.size(); ++k) {
    // The extra slice fetched before the window is cut to its start, or skipped below if nothing
    // of it remains.
    const int64_t a = std::max(st.span.index[k], from);
    const int64_t b = k + 1 < st.span.size() ? st.span.index[k + 1]
                                             : std::min<int64_t>(to, a + Engine::kNoteSliceFrames);
    if (b <= a) continue;
    const VoiceNote* v = st.span.at(k);
    for (int i = 0; i < st.span.voices; ++i) {
      if (v[i].hz <= 1.0f) continue;
      const float m = std::round(hzToMidi(v[i].hz));
      const float x = xOfWhite(whiteIndex(m));
      const float w = isBlackKey(static_cast<int>(m)) ? keyW * 0.6f : keyW;
      // Opaque, dimmed by loudness: blending every slice of every lane costs too much.
      const Rgba col = mixRgba(kBackground, colourOf(v[i], i),
                               0.45f + 0.55f * std::clamp(v[i].volume * 1.5f, 0.0f, 1.0f));
      const float y0 = yOf(a), y1 = yOf(b);
      // Later times lie higher when falling and lower when rising, so the ends are sorted before
      // the fill.
      const float top = std::min(y0, y1), bottom = std::max(y0, y1);
      c.fillRect(static_cast<int>(x) + 1, static_cast<int>(top),
                 std::max(1, static_cast<int>(w) - 2),
                 std::max(1, static_cast<int>(std::ceil(bottom - top))), col);
    }
  }
  // Drawn after the roll so that the keys cover notes reaching past their top edge.
  keyboard(keysTop, H - keysTop, pressed, colour);
  c.fillRect(0, static_cast<int>(keysTop) - 2, c.width(), 2, {0.8f, 0.1f, 0.15f, 0.9f});
}

}  // namespace qa::viz
