// The tracker pattern view: the song's rows scrolling past the playing one, rows that only
// moved since the frame before copied from it instead of drawn again.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "engine.h"
#include <quaven_audio_frames.h>

#include "viz/view_ground.h"
#include "viz/views.h"

namespace qa::viz {

// ---- the tracker pattern ----

namespace {

// Colours are 0xAARRGGBB with straight alpha. The table below fills the fields by position, so
// their order here must match each row of it.
struct Palette {
  uint32_t background, headerBackground, headerText, rowNumber, rowNumberBeat, note, empty,
      instrument, volume, effect, cursorBar, cursorText, beatTint, separator, volumeBar;
};
// cursorText 0: none.
constexpr Palette kPalettes[7] = {
    {0xFF0A0A0A, 0xFF16181C, 0xFFB4BCC8, 0xFF6A6A6A, 0xFF9AA4B0, 0xFFE8F0FF, 0xFF3A3A3A, 0xFF5FC9F8,
     0xFFA8E063, 0xFFF7A85C, 0x33FFFFFF, 0, 0x0EFFFFFF, 0x18FFFFFF, 0xFFA8E063},
    {0xFF000000, 0xFFA0A0A0, 0xFF202020, 0xFF4E6CE0, 0xFFFFFFFF, 0xFF4E6CE0, 0xFF23305E, 0xFF4E6CE0,
     0xFF4E6CE0, 0xFF4E6CE0, 0x24FFFFFF, 0xFFFFFFFF, 0x14304AC0, 0xFF3A3A5A, 0xFF35C935},
    {0xFF000000, 0xFFA99A66, 0xFF1A1400, 0xFF7A7A6A, 0xFFD8D8C0, 0xFFE8E8E0, 0xFF3A3A32, 0xFFB8B8A8,
     0xFFB8B8A8, 0xFFB8B8A8, 0x55A08A3A, 0, 0x14A08A3A, 0xFFA99A66, 0xFF44CC44},
    {0xFF000000, 0xFF000000, 0xFFFFFFFF, 0xFF8090B0, 0xFFE0E4EC, 0xFFBFC4CE, 0xFF303848, 0xFF7E98CC,
     0xFF7E98CC, 0xFF7E98CC, 0xE02E50B0, 0, 0x1A2E50B0, 0xFF3A6AD0, 0xFF9EC2F0},
    {0xFF000000, 0xFFB6A784, 0xFF241C0A, 0xFFC8C0AC, 0xFFECE4D0, 0xFF5CBE5C, 0xFF244A24, 0xFF4AA24A,
     0xFF4AA24A, 0xFF4AA24A, 0x99542A2A, 0, 0x14FFFFFF, 0xFFB6A784, 0xFF4EA84E},
    {0xFF000000, 0xFF1A1A2A, 0xFFE8E030, 0xFF5A5A5A, 0xFFE8E030, 0xFFE8ECF0, 0xFF2A2A34, 0xFF3FD23F,
     0xFF50B8E8, 0xFFE060E0, 0x66701460, 0, 0x14283048, 0xFF3A5AC0, 0xFF3FD23F},
    {0xFF120A11, 0xFF1C1019, 0xFFB4BCC8, 0xFF6A6A6A, 0xFF9AA4B0, 0xFFE8F0FF, 0xFF3A3A3A, 0xFF5FC9F8,
     0xFFA8E063, 0xFFF7A85C, 0x33FFFFFF, 0, 0x00000000, 0x00000000, 0xFFA8E063},
};

constexpr const char* kNoteNames[12] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                        "F#", "G-", "G#", "A-", "A#", "B-"};

// Gives three characters for the notes the view draws: 61 is octave 5, name 1, so "C#5". Octaves
// from 10 on become letters (120 gives "C-A"), and negative values without a case of their own
// read as an empty cell.
std::string noteText(int note) {
  switch (note) {
    case -2:
      return "===";
    case -3:
      return "^^^";
    case -4:
      return "~~~";
    default:
      break;
  }
  if (note < 0) return "...";
  const int oct = note / 12;
  return std::string(kNoteNames[note % 12]) +
         static_cast<char>(oct < 10 ? '0' + oct : 'A' + oct - 10);
}

// One row's cells for the view: from the pattern data or from the notes heard.
struct RowSource {
  const PatternData* data = nullptr;
  int channels = 0;
};

// Sizes in pixels, all multiples of the text scale, so that rows and columns stay on whole pixels.
struct Layout {
  int scale, gw, gh, rowH, headerH, numberW, channelW, channels;
};

// Draws the cell's fields from left to right, each starting half a glyph after the advance text()
// returned. `columns` takes fields away as it grows: 0 shows them all, 1 note and instrument, 2
// the note alone.
void drawCell(Canvas& c, const Layout& L, const Palette& p, int x, int y, const QuavenPatCell& cell,
              int columns, bool cursor) {
  const Rgba ct = argb(p.cursorText);
  // The cursor colour wins over both the field's own and the empty one, but only in palettes that
  // have one.
  auto col = [&](uint32_t v, bool present) {
    return cursor && p.cursorText ? ct : argb(present ? v : p.empty);
  };
  // The codes -2 to -4 have signs of their own and count as present; -1 and anything below -4 is
  // drawn as dots in the empty colour.
  x += c.text(x, y, noteText(cell.note), L.scale, col(p.note, cell.note != -1 && cell.note > -5));
  if (columns >= 2) return;
  x += L.gw / 2;
  x += c.text(x, y, cell.instrument >= 0 ? cellNumber(cell.instrument) : "..", L.scale,
              col(p.instrument, cell.instrument >= 0));
  if (columns >= 1) return;
  x += L.gw / 2;
  x += c.text(x, y, cell.volume >= 0 ? cellNumber(cell.volume) : "..", L.scale,
              col(p.volume, cell.volume >= 0));
  x += L.gw / 2;
  // Only the cell's first effect is shown. The clamp keeps its value to two hex digits, which v
  // has room for.
  if (cell.fxCount > 0) {
    char t[2] = {static_cast<char>(cell.fx[0][0]), 0};
    char v[4];
    std::snprintf(v, sizeof v, "%02X", std::clamp(cell.fxval[0], 0, 255));
    c.text(x, y, std::string(t) + v, L.scale, col(p.effect, true));
  } else {
    c.text(x, y, "...", L.scale, col(p.effect, false));
  }
}

// Width of a channel in glyphs, gaps included: note and instrument take 3 + 0.5 + 2 = 5.5, rounded
// up to 6. All four fields take 11.5, and 13 leaves some air.
int channelChars(int columns) { return columns >= 2 ? 3 : columns == 1 ? 6 : 13; }

}  // namespace

// Finds the playing row and how far it has run, lays the rows out around it, then decides row by
// row whether to copy from the frame before or draw afresh. The copies are made after that loop,
// separators and header go on top, and the source and place kept in `st` let the next call copy in
// turn.
void drawPattern(Canvas& c, const Styles& s, ViewState& st) {
  const Palette& p = kPalettes[std::clamp(s.patternPalette, 0, 6)];
  if (s.opaqueBg)
    background(c, s, st, argb(p.background));
  else
    c.clear({0, 0, 0, frameOnBlack() ? 1.0f : 0.0f});
  Engine& e = Engine::instance();
  auto info = e.audibleInfo();
  const PatternData* data = info && info->patterns ? info->patterns.get() : nullptr;
  const int64_t now = e.viewIndex();

  Layout L{};
  L.scale = std::max(1, static_cast<int>(std::lround(s.patternSize * s.pixelScale * 2)));
  L.gw = Canvas::glyphWidth(L.scale);
  L.gh = Canvas::glyphHeight(L.scale);
  L.rowH = L.gh + L.scale;
  L.headerH = L.gh + 4 * L.scale;
  L.numberW = L.gw * 3 + L.gw / 2;
  const int columns = std::clamp(s.columns, 0, 2);
  L.channelW = channelChars(columns) * L.gw + L.gw;

  // Where playback stands: order, row and how far into the row, from the slices heard.
  const int64_t rowFrames = kSampleRate / 8;  // rows made from notes last 1/8 s
  // Fills st.span with the slices from 4 s before now to 2 s after it; the row position, the cells
  // made from notes and the volume bars below all read it.
  e.notesBetween(now - 4 * kSampleRate, now + 2 * kSampleRate, st.span);
  int order = -1, row = 0;
  float frac = 0;
  const long k = st.span.find(now);
  if (data) {
    // A slice with a negative order carries no pattern position, so the engine's cursor is asked
    // instead, and frac stays 0.
    if (k >= 0 && st.span.order[static_cast<size_t>(k)] >= 0) {
      order = st.span.order[static_cast<size_t>(k)];
      row = st.span.row[static_cast<size_t>(k)];
      // The row began at the first slice of the run and ends where the next row starts.
      size_t a = static_cast<size_t>(k), b = static_cast<size_t>(k) + 1;
      auto same = [&](size_t i) { return st.span.order[i] == order && st.span.row[i] == row; };
      while (a > 0 && same(a - 1)) --a;
      while (b < st.span.size() && same(b)) ++b;
      const int64_t start = st.span.index[a];
      int64_t end = b < st.span.size() ? st.span.index[b] : -1;
      if (end < 0 && a > 0) end = start + (start - st.span.index[a - 1]);
      // An end still at -1 fails this test and leaves frac at 0. Otherwise a row from 1000 to 7000
      // with now at 4000 gives 0.5; the cap below 1 keeps the scroll short of a whole row.
      if (end > start)
        frac = std::clamp(static_cast<float>(now - start) / (end - start), 0.0f, 0.999f);
    } else {
      int o = 0, r = 0;
      if (e.patternCursor(o, r)) {
        order = o;
        row = r;
      }
    }
  } else {
    // Without pattern data `row` stays 0 and stands for the slice of time being played; the other
    // rows count from it.
    frac = static_cast<float>((now % rowFrames)) / rowFrames;
  }
  if (!s.smooth) frac = 0;
  L.channels = data ? data->channels : std::max(1, st.span.voices);
  if (!data) e.wantLookahead(s.lookaheadSeconds);

  // The cells of row r of order o (data), or of the time slice r rows from now (notes).
  auto patternOf = [&](int o) -> int {
    // Answers -1 for an order outside the song or one naming no existing pattern, so callers must
    // test it before indexing.
    if (!data || o < 0 || o >= static_cast<int>(data->orders.size())) return -1;
    const int pat = data->orders[static_cast<size_t>(o)];
    return pat >= 0 && pat < static_cast<int>(data->patterns.size()) ? pat : -1;
  };
  QuavenPatCell empty{};
  empty.note = -1;
  empty.instrument = -1;
  empty.volume = -1;
  std::vector<QuavenPatCell> noteCells(static_cast<size_t>(L.channels), empty);
  // Fills noteCells, which the next call overwrites, with what each voice began during one row of
  // time. The first onset in the row wins and ends the search; a note-off only marks the cell, so
  // a note starting after it in the same row replaces the mark.
  auto cellsFromNotes = [&](int64_t sliceStart) {
    std::fill(noteCells.begin(), noteCells.end(), empty);
    // a is the slice found just before the row and b the one found at its last frame, so the row's
    // own slices are a + 1 to b.
    const long a = st.span.find(sliceStart - 1), b = st.span.find(sliceStart + rowFrames - 1);
    if (b < 0) return;
    for (int v = 0; v < std::min(L.channels, st.span.voices); ++v) {
      const VoiceNote& before = a >= 0 ? st.span.at(static_cast<size_t>(a))[v] : VoiceNote{};
      // A note starts in this slice when the voice goes from silence, or moves a semitone.
      for (long i = std::max(0L, a + 1); i <= b; ++i) {
        const VoiceNote& n = st.span.at(static_cast<size_t>(i))[v];
        const VoiceNote& prev = i > 0 ? st.span.at(static_cast<size_t>(i - 1))[v] : before;
        if (n.hz <= 1.0f) {
          if (prev.hz > 1.0f) noteCells[v].note = -2;
          continue;
        }
        // Neighbouring slices are compared, so vibrato or a slow glide moving less than half a
        // semitone per slice does not count as a new note.
        if (prev.hz > 1.0f && std::fabs(hzToMidi(n.hz) - hzToMidi(prev.hz)) < 0.5f) continue;
        QuavenPatCell& cell = noteCells[v];
        // The upper limit of 119 keeps the octave at one digit, 0 to 9. Instruments are shown
        // counting from 1, and volume on a scale to 64: 0.5 becomes 32.
        cell.note =
            static_cast<int16_t>(std::clamp(static_cast<int>(std::lround(hzToMidi(n.hz))), 0, 119));
        cell.instrument = n.instrument >= 0 ? n.instrument + 1 : -1;
        cell.volume = static_cast<int16_t>(std::lround(std::clamp(n.volume, 0.0f, 1.0f) * 64));
        break;
      }
    }
  };

  const int bodyTop = L.headerH;
  const int bodyH = c.height() - bodyTop;
  // The two extra rows cover those cut by the top and bottom edges.
  const int visibleRows = bodyH / L.rowH + 2;
  const int xs = static_cast<int>(std::max(0.0f, s.xscroll));
  const int left = L.numberW - xs;
  const int scrollMode = data ? std::clamp(s.scrollMode, 0, 1) : 0;
  // Row positions: mode 0 keeps the playing row at mid-height, mode 1 pages.
  const int mid = bodyTop + bodyH / 2 - L.rowH / 2;
  int rowsPerPage = std::max(1, bodyH / L.rowH);
  const int rowsInPattern =
      data && patternOf(order) >= 0 ? data->rowCounts[static_cast<size_t>(patternOf(order))] : 64;
  int firstRow, cursorY, origin;  // row r stands at origin + r * L.rowH
  float shift = 0;
  if (scrollMode == 0) {
    shift = frac * L.rowH;
    cursorY = mid;
    // Starts one row above those that fit over the middle, for the row partly under the header.
    // With bodyTop 24, mid 203 and rowH 18, 179 / 18 = 9 rows fit, so playing row 20 starts the
    // view at row 10.
    firstRow = row - (mid - bodyTop) / L.rowH - 1;
    origin = mid - row * L.rowH - static_cast<int>(shift);
  } else {
    // Pages stand still while the bar moves down them: with 20 rows per page, row 45 is on page 2,
    // which starts at row 40, and the bar begins five rows below bodyTop.
    const int page = row / rowsPerPage;
    firstRow = page * rowsPerPage;
    cursorY = bodyTop + (row - firstRow) * L.rowH + static_cast<int>(frac * L.rowH);
    origin = bodyTop - firstRow * L.rowH;
    (void)rowsInPattern;
  }
  // Drawn before the rows so that their text lies over the bar.
  c.fillRect(0, cursorY, c.width(), L.rowH, argb(p.cursorBar));

  // Rows that only moved since the frame before (the same song, order and look on a plain
  // ground) are copied from it: drawing their text again cost more than the rest of the frame.
  // The playing row's band, the rows it left or reached and the rows coming in are drawn.
  const bool pinned = s.pinnedRow && scrollMode == 0;
  // Left empty when copying is ruled out, which also stops the next frame from copying out of this
  // one.
  PatternSource source;
  // Copied pixels bring their ground along, so it must look the same at every height; a picture
  // would be dragged with the rows.
  const bool plainGround = !s.opaqueBg || s.art.empty() || s.artOpacity <= 0;
  if (data && plainGround) {
    const uint32_t ground =
        s.opaqueBg ? pack(argb(p.background)) : pack({0, 0, 0, frameOnBlack() ? 1.0f : 0.0f});
    // Holds what decides a row's pixels apart from its position. A new setting that changes how
    // rows look must be added here, or rows in the old look would be copied.
    source = {.data = info->patterns,
              .width = c.width(),
              .height = c.height(),
              .palette = std::clamp(s.patternPalette, 0, 6),
              .scale = L.scale,
              .columns = columns,
              .xscroll = xs,
              .order = order,
              .scrollMode = scrollMode,
              .ground = ground,
              .bgra = frameBgra(),
              .pinned = pinned};
  }
  const PatternPlace place{origin, cursorY, row, firstRow};
  // A reference, not a copy: it shows the frame before only until st.patternPlace is overwritten
  // after the copies.
  const PatternPlace& was = st.patternPlace;
  const bool copying = source.data && st.previous && source == st.patternSource;
  const auto clearOfCursor = [&](int top, int bottom, int cursor) {
    return bottom <= cursor || top >= cursor + L.rowH;
  };
  // Rows from `top` to before `bottom`, copied from the rows `delta` pixels lower in the frame
  // before.
  struct Copy {
    int top, bottom, delta;
  };
  std::vector<Copy> copied;
  st.unchangedRows.clear();

  for (int i = 0; i <= visibleRows; ++i) {
    const int r = firstRow + i;
    int y =
        scrollMode == 0 ? mid + (r - row) * L.rowH - static_cast<int>(shift) : bodyTop + i * L.rowH;
    const bool isCursor = r == row;
    // A pinned playing row stays put; the rows after it keep clear of it (one row lower)
    // instead of sliding underneath it while the row plays.
    if (s.pinnedRow && scrollMode == 0) {
      if (isCursor)
        y = mid;
      else if (r > row)
        y += L.rowH;
    }
    if (y + L.rowH < bodyTop || y > c.height()) continue;
    if (copying && r != row && r != was.row && r >= was.firstRow &&
        r <= was.firstRow + visibleRows) {
      const int top = std::max(y, bodyTop), bottom = std::min(y + L.rowH, c.height());
      // Where the row stood before, less where it stands now. In centred mode, if the origin was
      // -157 and half an 18-pixel row has since scrolled by, it is now -166 and delta is 9. Pinned
      // rows after the playing one stood a row lower, hence the extra term.
      const int delta = was.origin + r * L.rowH + (pinned && r > was.row ? L.rowH : 0) - y;
      // The source rows must lie wholly in the old frame's body, since the header was painted over
      // anything above it, and both places must miss the bar, whose colour would otherwise be
      // copied or left out.
      if (top < bottom && top + delta >= bodyTop && bottom + delta <= c.height() &&
          clearOfCursor(top, bottom, cursorY) &&
          clearOfCursor(top + delta, bottom + delta, was.cursorY)) {
        // Adjoining rows that moved alike become one band. Rows come from top to bottom, so the
        // bands stay sorted, which the separator loop relies on.
        if (!copied.empty() && copied.back().bottom == top && copied.back().delta == delta)
          copied.back().bottom = bottom;
        else
          copied.push_back({top, bottom, delta});
        continue;
      }
    }
    // Which pattern row this is: rows before 0 and past the end belong to the neighbouring
    // orders, drawn dimmer.
    int o = order, rr = r;
    bool neighbour = false;
    const QuavenPatCell* cells = nullptr;
    if (data) {
      int pat = patternOf(o);
      // Row -3 before an order of 64 rows becomes row 61 of it. Before the first order rr stays
      // negative, and the row is skipped below.
      while (pat >= 0 && rr < 0 && o > 0) {
        --o;
        pat = patternOf(o);
        if (pat >= 0) rr += data->rowCounts[static_cast<size_t>(pat)];
        neighbour = true;
      }
      while (pat >= 0 && rr >= data->rowCounts[static_cast<size_t>(pat)]) {
        rr -= data->rowCounts[static_cast<size_t>(pat)];
        ++o;
        pat = patternOf(o);
        neighbour = true;
      }
      if (pat < 0 || rr < 0) continue;
      const auto& pc = data->patterns[static_cast<size_t>(pat)];
      // A pattern holding fewer cells than its row count promises leaves `cells` null, and the row
      // shows its number alone.
      if (static_cast<size_t>(rr + 1) * data->channels <= pc.size())
        cells = &pc[static_cast<size_t>(rr) * data->channels];
    } else {
      const int64_t slice = (now / rowFrames + (r - row)) * rowFrames;
      // Rows later than the notes known ahead, or before the start of time, stay blank.
      if (slice > now + static_cast<int64_t>(e.notesLeadSeconds() * kSampleRate) || slice < 0)
        continue;
      cellsFromNotes(slice);
      cells = noteCells.data();
      rr = static_cast<int>((slice / rowFrames) % 1000);
    }
    if (p.beatTint & 0xFF000000u) {
      // A row divisible by 16 passes both tests and is tinted twice, so it stands out more than
      // the other fourth rows.
      if (rr % 4 == 0) c.fillRect(0, y, c.width(), L.rowH, argb(p.beatTint));
      if (rr % 16 == 0) c.fillRect(0, y, c.width(), L.rowH, argb(p.beatTint));
    }
    const float dim = neighbour ? 0.45f : 1.0f;
    char num[8];
    std::snprintf(num, sizeof num, data ? "%02d" : "%03d", data ? rr % 100 : rr);
    Rgba numCol = argb(rr % 4 == 0 ? p.rowNumberBeat : p.rowNumber);
    if (isCursor && p.cursorText) numCol = argb(p.cursorText);
    c.text(L.gw / 4, y + L.scale / 2, num, L.scale, withAlpha(numCol, dim));
    if (!cells) continue;
    for (int ch = 0; ch < L.channels; ++ch) {
      const int x = left + ch * L.channelW;
      if (x + L.channelW < L.numberW || x > c.width()) continue;
      Palette q = p;
      if (neighbour) {
        // Scales alpha by 115 / 255, about the 0.45 used for the row number: 255 becomes 115. It
        // works on a copy of the palette, so the dimming does not build up from channel to
        // channel.
        for (uint32_t* v : {&q.note, &q.instrument, &q.volume, &q.effect, &q.empty})
          *v = (*v & 0x00FFFFFFu) | (static_cast<uint32_t>(((*v >> 24) * 115) / 255) << 24);
      }
      drawCell(c, L, q, x + L.gw / 2, y + L.scale / 2, cells[ch], columns, isCursor);
    }
  }
  for (const Copy& k : copied) {
    c.copyRows(k.top, k.bottom, st.previous, k.top + k.delta, st.previousOpaque, st.previousRows);
    // A band that did not move, as on a standing page, is reported as unchanged.
    if (k.delta == 0) st.unchangedRows.emplace_back(k.top, k.bottom);
  }
  st.patternSource = std::move(source);
  st.patternPlace = place;
  // Separators (copied rows hold theirs), then the header strip with channel numbers and
  // volume bars over it all.
  const Rgba sep = argb(p.separator);
  for (int ch = 0; ch <= L.channels; ++ch) {
    const int x = left + ch * L.channelW, sw = std::max(1, L.scale / 2);
    if (x < L.numberW || x >= c.width()) continue;
    int top = bodyTop;
    // Fills only the gaps between copied bands. Some separator colours are translucent, and
    // blending them again over copied rows would make the lines stronger with each frame.
    for (const Copy& k : copied) {
      c.fillRect(x, top, sw, k.top - top, sep);
      top = k.bottom;
    }
    c.fillRect(x, top, sw, c.height() - top, sep);
  }
  // Painted after the rows, so that it covers those sliding up under it.
  c.fillRect(0, 0, c.width(), L.headerH, argb(p.headerBackground));
  c.fillRect(0, L.headerH - 1, c.width(), 1, sep);
  const long nowK = st.span.find(now);
  for (int ch = 0; ch < L.channels; ++ch) {
    const int x = left + ch * L.channelW;
    if (x + L.channelW < L.numberW || x > c.width()) continue;
    c.text(x + L.gw / 2, 2 * L.scale, std::to_string(ch + 1), L.scale, argb(p.headerText));
    if (s.volumeColumn && nowK >= 0 && ch < st.span.voices) {
      const VoiceNote& n = st.span.at(static_cast<size_t>(nowK))[ch];
      const float v = n.hz > 1.0f ? std::clamp(n.volume * 1.5f, 0.0f, 1.0f) : 0.0f;
      // The bar takes what the channel number leaves: with the note column alone a channel is 4
      // glyphs wide, and the bar's width comes to 0.
      const int bw = L.channelW - 4 * L.gw;
      const int bx = x + 3 * L.gw;
      c.fillRect(bx, L.headerH / 2 - L.scale, bw, 2 * L.scale, withAlpha(argb(p.volumeBar), 0.16f));
      c.fillRect(bx, L.headerH / 2 - L.scale, static_cast<int>(bw * v), 2 * L.scale,
                 argb(p.volumeBar));
    }
  }
  // Covers channel numbers that scrolled sideways into the row number column.
  c.fillRect(0, 0, L.numberW, L.headerH, argb(p.headerBackground));
}

}  // namespace qa::viz
