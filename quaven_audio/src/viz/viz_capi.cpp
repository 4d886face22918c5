// The exported C functions of the engine-drawn views, their styles and frames, the notes and
// the pattern data (groups 20 to 24 and 28 to 36). projectM (25 to 27) is in
// projectm/projectm_capi.cpp.
#include <quaven_audio_exports.h>
#include <quaven_audio_frames.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine.h"
#include "text.h"
#include "viz/viz.h"

namespace {

using qa::Engine;
using qa::viz::Kind;
using qa::viz::Viz;

// A live reference into the Viz object, taken without a lock: the setters below write what the
// next frame reads. Those that do not call wake() show with the next frame drawn, and at rest none
// is due until something wakes the view.
qa::viz::Styles& styles() { return Viz::instance().styles(); }

// std::clamp lets NaN through, as its comparisons are false, so a value is replaced here before it
// is clamped. Infinity becomes the fallback too, not the nearer limit.
float finite(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

// colour(1.5, NaN, 0.2) gives 1, 0 and 0.2; alpha is fixed at 1.
qa::viz::Rgba colour(float r, float g, float b) {
  return {std::clamp(finite(r, 0), 0.0f, 1.0f), std::clamp(finite(g, 0), 0.0f, 1.0f),
          std::clamp(finite(b, 0), 0.0f, 1.0f), 1};
}

// Callers keep the returned pointer in a local, which holds the data alive while they read it,
// even if the song changes. Null when there is no info or it has no pattern data.
std::shared_ptr<const qa::PatternData> patterns() {
  auto info = Engine::instance().audibleInfo();
  return info ? info->patterns : nullptr;
}

}  // namespace

extern "C" {

// ---- group 20: renderer core ----
int32_t quaven_viz_init(int32_t width, int32_t height) { return width > 0 && height > 0 ? 0 : -1; }
void quaven_viz_render(void) { Viz::instance().renderAndNotify(Kind::Scope); }
// Frees the frame buffers once no view holds the slot.
void quaven_viz_uninit(void) { Viz::instance().releaseBuffers(); }

// ---- group 21: the slot, the oscilloscope, the channel scopes, the note timeline ----
int64_t quaven_viz_register(int32_t width, int32_t height) {
  // The register functions differ in the Kind they pass, and each view's render function names the
  // same Kind: a render call for a view that is not in the slot returns without drawing. A side
  // outside 1 to 8192 answers -1 and leaves the slot as it was.
  return Viz::instance().registerView(Kind::Scope, width, height);
}
int64_t quaven_scope_register(int32_t width, int32_t height) {
  return Viz::instance().registerView(Kind::Channels, width, height);
}
void quaven_scope_render_and_notify(void) { Viz::instance().renderAndNotify(Kind::Channels); }
int64_t quaven_noteviz_register(int32_t width, int32_t height) {
  return Viz::instance().registerView(Kind::Notes, width, height);
}
void quaven_noteviz_render_and_notify(void) { Viz::instance().renderAndNotify(Kind::Notes); }
void quaven_noteviz_set_range(float lo, float hi) {
  // Reversed, equal or non-finite bounds are refused whole: the range and its mode stay as they
  // were.
  if (!std::isfinite(lo) || !std::isfinite(hi) || hi - lo < 0.05f) return;
  styles().noteManual = true;
  styles().noteLo = std::clamp(lo, 0.0f, 16.0f);
  // Measured from the lo just stored, so lo must be set first: lo 20 and hi 21 become 16 and
  // 16.05.
  styles().noteHi = std::clamp(hi, styles().noteLo + 0.05f, 16.05f);
  Viz::instance().wake();
}
void quaven_noteviz_set_auto(void) {
  styles().noteManual = false;
  Viz::instance().wake();
}
int32_t quaven_noteviz_is_manual(void) { return styles().noteManual ? 1 : 0; }
float quaven_noteviz_range_lo(void) { return styles().noteLo; }
float quaven_noteviz_range_hi(void) { return styles().noteHi; }
int32_t quaven_viz_resize_register(int32_t width, int32_t height) {
  return Viz::instance().resize(width, height);
}
void quaven_viz_render_and_notify(void) { Viz::instance().renderAndNotify(Kind::Scope); }
// Releases one registration whatever its kind; the views share this function.
void quaven_viz_unregister(void) { Viz::instance().unregister(); }

// ---- group 22: the tracker pattern ----
int64_t quaven_patternviz_register(int32_t width, int32_t height) {
  return Viz::instance().registerView(Kind::Pattern, width, height);
}
void quaven_patternviz_render_and_notify(void) { Viz::instance().renderAndNotify(Kind::Pattern); }

// ---- group 23: the spectrum ----
int64_t quaven_spectrum_register(int32_t width, int32_t height) {
  return Viz::instance().registerView(Kind::Spectrum, width, height);
}
void quaven_spectrum_render_and_notify(void) { Viz::instance().renderAndNotify(Kind::Spectrum); }

// ---- group 24: the piano roll ----
int64_t quaven_pianoviz_register(int32_t width, int32_t height) {
  return Viz::instance().registerView(Kind::Piano, width, height);
}
void quaven_pianoviz_render_and_notify(void) { Viz::instance().renderAndNotify(Kind::Piano); }
void quaven_set_piano_options(int32_t mode, int32_t colorMode, int32_t glow, int32_t light) {
  styles().pianoMode = mode;
  styles().pianoColorMode = colorMode;
  styles().pianoGlow = glow != 0;
  styles().pianoLight = light != 0;
}
void quaven_pianoviz_set_view(float lo, float span) {
  // Refused input leaves the view and its mode alone, while a small span is only widened: 0.5 is
  // refused, 3 passes and becomes 7.
  if (!std::isfinite(lo) || !std::isfinite(span) || span < 1.0f) return;
  styles().pianoManual = true;
  styles().pianoLo = std::clamp(lo, 0.0f, 70.0f);
  styles().pianoSpan = std::clamp(span, 7.0f, 75.0f);
  Viz::instance().wake();
}
void quaven_pianoviz_set_auto(void) {
  styles().pianoManual = false;
  Viz::instance().wake();
}
int32_t quaven_pianoviz_is_manual(void) { return styles().pianoManual ? 1 : 0; }
float quaven_pianoviz_view_lo(void) { return styles().pianoLo; }
float quaven_pianoviz_view_span(void) { return styles().pianoSpan; }

// ---- group 28: artwork and pacing ----
void quaven_viz_set_artwork(const uint8_t* rgba, int32_t width, int32_t height, float opacity) {
  // A null pointer or a side outside 1 to 8192 takes the present artwork away instead of being
  // ignored. Accepted pixels are copied, so the caller keeps its array.
  Viz::instance().setArtwork(rgba, width, height, opacity);
}
void quaven_viz_set_artwork_opacity(float opacity) { Viz::instance().setArtworkOpacity(opacity); }
void quaven_viz_set_frame_time(double seconds) { Viz::instance().setFrameTime(seconds); }
void quaven_viz_wake(void) { Viz::instance().wake(); }
// Leaves out the frame cap, which quaven_viz_frame_due() applies: with a song playing and a cap of
// 30 this stays 1 between the frames that are due.
int32_t quaven_viz_should_render(void) { return Viz::instance().shouldRender() ? 1 : 0; }
int32_t quaven_viz_frame_due(void) { return Viz::instance().frameDue() ? 1 : 0; }
void quaven_viz_set_max_fps(int32_t fps) { Viz::instance().setMaxFps(fps); }
void quaven_viz_clear_artwork(void) { Viz::instance().clearArtwork(); }

// ---- groups 29 to 32: oscilloscope styles ----
void quaven_scope_set_grid(int32_t on) { styles().grid = on != 0; }
void quaven_set_viz_line_width(float width) {
  // A width of 0 becomes 0.5, 40 becomes 16, and NaN the default 2.
  styles().lineWidth = std::clamp(finite(width, 2.0f), 0.5f, 16.0f);
}
// A sum of CrtFlag bits: 5 is glow and persistence. renderAndNotify() reads the persistence bit
// too, to copy the last frame in before the drawing.
void quaven_set_crt_flags(int32_t flags) { styles().crtFlags = flags; }
void quaven_set_scope_color(float r, float g, float b) { styles().scope = colour(r, g, b); }
void quaven_set_stereo_mono_color(float r, float g, float b) { styles().mono = colour(r, g, b); }
void quaven_set_stereo_left_color(float r, float g, float b) { styles().left = colour(r, g, b); }
void quaven_set_stereo_right_color(float r, float g, float b) { styles().right = colour(r, g, b); }
void quaven_set_stereo_bicolor(int32_t on) { styles().bicolor = on != 0; }
void quaven_set_spectrum_palette(int32_t palette) { styles().spectrumPalette = palette; }

// ---- group 33: notes ----
int32_t quaven_notes_window(float* out, int32_t rowLength, double windowSeconds,
                            int32_t sampleRate) {
  (void)sampleRate;  // the window is in seconds; the engine keeps its own rate
  return Engine::instance().notesWindow(out, rowLength, windowSeconds);
}
int32_t quaven_notes_voice_count(void) {
  auto info = Engine::instance().audibleInfo();
  return info ? static_cast<int32_t>(std::min<size_t>(info->voiceNames.size(), 64)) : 0;
}
double quaven_notes_lead_seconds(void) { return qa::viz::pianoFutureSeconds(styles()); }
void quaven_set_lookahead(int32_t frames) {
  // Clamped as frames, then divided as doubles, so half of kSampleRate gives 0.5 and not 0.
  // quaven_set_lookahead_seconds() writes the same field; the later call wins.
  styles().lookaheadSeconds = std::clamp(frames, 0, 8 * qa::kSampleRate) / double(qa::kSampleRate);
}
void quaven_set_lookahead_seconds(double seconds) {
  styles().lookaheadSeconds = std::isfinite(seconds) ? std::clamp(seconds, 0.0, 8.0) : 0.0;
}
void quaven_set_note_palette(int32_t palette) { styles().notePalette = palette; }
void quaven_set_note_style(int32_t style) { styles().noteStyle = style; }

// ---- group 34: pattern data ----
int32_t quaven_pattern_supported(void) { return patterns() ? 1 : 0; }
int32_t quaven_pattern_song_info(QuavenPatSongInfo* out) {
  auto p = patterns();
  if (!out || !p) return 0;
  // Cleared first, so that a field not set below reads 0 and not what the caller left there. On
  // failure out is untouched.
  std::memset(out, 0, sizeof *out);
  out->channels = p->channels;
  out->numOrders = static_cast<int32_t>(p->orders.size());
  out->numPatterns = static_cast<int32_t>(p->patterns.size());
  return 1;
}
int32_t quaven_pattern_order(int32_t orderIndex) {
  auto p = patterns();
  if (!p || orderIndex < 0 || orderIndex >= static_cast<int32_t>(p->orders.size())) return -1;
  return p->orders[static_cast<size_t>(orderIndex)];
}
int32_t quaven_pattern_num_rows(int32_t pattern) {
  auto p = patterns();
  if (!p || pattern < 0 || pattern >= static_cast<int32_t>(p->rowCounts.size())) return 0;
  return p->rowCounts[static_cast<size_t>(pattern)];
}
int32_t quaven_pattern_get(int32_t pattern, QuavenPatCell* out, int32_t capacity) {
  auto p = patterns();
  if (!p || !out || capacity <= 0 || pattern < 0 ||
      pattern >= static_cast<int32_t>(p->patterns.size()))
    return 0;
  const auto& cells = p->patterns[static_cast<size_t>(pattern)];
  // The capacity counts cells, not bytes: with 256 cells and a capacity of 100, the first 100 are
  // copied and 100 is returned, so a full buffer may hold a cut pattern. The memcpy needs the
  // stored cells to have the layout of QuavenPatCell.
  const size_t n = std::min(cells.size(), static_cast<size_t>(capacity));
  std::memcpy(out, cells.data(), n * sizeof(QuavenPatCell));
  return static_cast<int32_t>(n);
}
int32_t quaven_pattern_cursor(int32_t* order, int32_t* row) {
  int o = 0, r = 0;
  if (!Engine::instance().patternCursor(o, r)) return 0;
  if (order) *order = o;
  if (row) *row = r;
  return 1;
}

// ---- group 35: instruments ----
void quaven_set_note_color_mode(int32_t mode) { styles().noteColorMode = mode; }
// Instruments leave the engine counted from 1, 0 for none; inside they count from 0.
int32_t quaven_instrument_name(int32_t number, char* out, int32_t capacity) {
  if (!out || capacity <= 0) return 0;
  auto info = Engine::instance().audibleInfo();
  // Number 1 reads instrumentNames[0]; 0, a negative number or one past the end yields the empty
  // name.
  const bool known =
      info && number >= 1 && number <= static_cast<int32_t>(info->instrumentNames.size());
  return qa::copyName(known ? info->instrumentNames[static_cast<size_t>(number - 1)] : "", out,
                      capacity);
}
namespace {
int32_t voiceInstrumentNumbers(int32_t* out, int32_t capacity, bool sounding) {
  const int n = Engine::instance().voiceInstruments(out, capacity, sounding);
  // Shifted in place to the exported count: -1 becomes 0, 0 becomes 1, 4 becomes 5. Entries from n
  // on are left alone.
  for (int i = 0; i < n; ++i) out[i] = out[i] >= 0 ? out[i] + 1 : 0;
  return n;
}
}  // namespace
int32_t quaven_voice_instrument(int32_t voice) {
  int32_t ins[qa::NoteHistory::kMaxVoices];
  const int n = voiceInstrumentNumbers(ins, qa::NoteHistory::kMaxVoices, false);
  // The check against n keeps unfilled entries of ins from being read; 0 means no such voice as
  // well as no instrument.
  return voice >= 0 && voice < n ? ins[voice] : 0;
}
int32_t quaven_voice_instruments(int32_t* out, int32_t capacity) {
  if (!out || capacity <= 0) return 0;
  return voiceInstrumentNumbers(out, capacity, false);
}
uint32_t quaven_instrument_names_generation(void) {
  auto info = Engine::instance().audibleInfo();
  return info ? info->generation : 0;
}
int32_t quaven_notes_instruments_window(double fromSeconds, double toSeconds, int32_t* out,
                                        int32_t capacity) {
  const int n = Engine::instance().instrumentsInWindow(fromSeconds, toSeconds, out, capacity);
  for (int i = 0; i < n; ++i) out[i] += 1;  // only instruments that sounded are listed
  return n;
}
int32_t quaven_notes_voice_instruments(int32_t* out, int32_t capacity) {
  if (!out || capacity <= 0) return 0;
  return voiceInstrumentNumbers(out, capacity, true);
}
double quaven_pianoviz_future_seconds(void) { return qa::viz::pianoFutureSeconds(styles()); }

// ---- group 36: pattern view options ----
void quaven_patternviz_set_options(int32_t palette, int32_t scrollMode, int32_t volumeColumn,
                                   int32_t smooth) {
  styles().patternPalette = std::clamp(palette, 0, 6);
  styles().scrollMode = std::clamp(scrollMode, 0, 1);
  styles().volumeColumn = volumeColumn != 0;
  styles().smooth = smooth != 0;
}
void quaven_patternviz_set_xscroll(float scroll) {
  styles().xscroll = std::clamp(finite(scroll, 0), 0.0f, 1e6f);
}
void quaven_patternviz_set_layout(float size, int32_t columns) {
  // NaN falls back to the default size 1; 3 becomes 2 and 0.05 becomes 0.15.
  styles().patternSize = std::clamp(finite(size, 1.0f), 0.15f, 2.0f);
  styles().columns = std::clamp(columns, 0, 2);
}
void quaven_patternviz_set_pixel_scale(float scale) {
  styles().pixelScale = std::clamp(finite(scale, 1.0f), 0.5f, 4.0f);
}
double quaven_patternviz_future_seconds(void) {
  // A fixed height of 720 is passed, so the answer does not follow the size of the registered
  // view.
  return qa::viz::patternFutureSeconds(styles(), 720);
}
void quaven_patternviz_set_opaque_bg(int32_t on) { styles().opaqueBg = on != 0; }
void quaven_patternviz_set_pinned_row(int32_t on) { styles().pinnedRow = on != 0; }

// ---- frames ----
void quaven_viz_set_frame_notifier(QuavenVizFrameNotifier notifier, void* user) {
  // user comes back as the first argument of each call, so it must stay valid while the notifier
  // is set. A null notifier turns the calls off; frames are still published.
  Viz::instance().setNotifier(notifier, user);
}
int32_t quaven_viz_frame_acquire(int64_t textureId, QuavenVizFrame* out) {
  // Each answer of 1 needs one quaven_viz_frame_release() with the token written to out, or the
  // buffer stays pinned; once no buffer is free, new frames are skipped.
  return Viz::instance().acquire(textureId, out);
}
// The token names a buffer and not a view, so a frame can be released after its view is gone; a
// token out of range is ignored.
void quaven_viz_frame_release(int32_t token) { Viz::instance().release(token); }
int32_t quaven_viz_registrations(void) { return Viz::instance().registrations(); }
void quaven_viz_set_frame_bgra(int32_t bgra) { qa::viz::setFrameBgra(bgra != 0); }
void quaven_viz_set_frame_on_black(int32_t on) { qa::viz::setFrameOnBlack(on != 0); }

}  // extern "C"
