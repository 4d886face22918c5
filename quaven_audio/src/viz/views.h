// The engine-drawn views, each a function of the styles, its cached state and what the
// engine hears. Drawn on the main loop into a Canvas.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "note_history.h"
#include "viz/canvas.h"
#include "viz/fft.h"

namespace qa {
struct PatternData;
}

namespace qa::viz {

enum class Kind { None, Scope, Channels, Notes, Pattern, Spectrum, Piano, ProjectM };

// CRT flags of the oscilloscope.
enum CrtFlag : int {
  CrtGlow = 1,         // a wide faint trace under the line
  CrtScanlines = 2,    // every other row darkened
  CrtPersistence = 4,  // the previous frame fades out instead of being cleared
  CrtVignette = 8,     // darker towards the corners
};

struct Styles {
  bool grid = true;
  float lineWidth = 2.0f;
  int crtFlags = 0;
  Rgba scope{0.30f, 1.0f, 0.55f, 1};
  Rgba mono{0.85f, 0.90f, 1.0f, 1};
  Rgba left{0.30f, 0.75f, 1.0f, 1};
  Rgba right{1.0f, 0.45f, 0.35f, 1};
  bool bicolor = false;
  int spectrumPalette = 0;  // the spectrum's mode, see paintSpectrum
  int notePalette = 0, noteStyle = 1, noteColorMode = 0;
  int pianoMode = 0, pianoColorMode = 0;
  bool pianoGlow = true, pianoLight = false;
  int patternPalette = 0, scrollMode = 0, columns = 0;
  bool volumeColumn = true, smooth = true, opaqueBg = true, pinnedRow = false;
  float patternSize = 1.0f, pixelScale = 1.0f, xscroll = 0.0f;
  double lookaheadSeconds = 0;
  bool noteManual = false;
  float noteLo = 4.5f, noteHi = 12.5f;  // log2 of Hz
  bool pianoManual = false;
  float pianoLo = 14.0f, pianoSpan = 28.0f;  // white keys from C0
  // Artwork behind the views: straight RGBA as handed over.
  std::vector<uint8_t> art;
  int artWidth = 0, artHeight = 0;
  float artOpacity = 0;
  uint64_t artSerial = 0;
};

// What the pattern view's rows were drawn from, beside where they stood: two frames of one
// source show each pattern row alike wherever it stands.
struct PatternSource {
  // Held, so that another song's data never comes at the same address.
  std::shared_ptr<const PatternData> data;
  int width = 0, height = 0, palette = 0, scale = 0, columns = 0, xscroll = 0, order = -1,
      scrollMode = 0;
  uint32_t ground = 0;
  bool bgra = false, pinned = false;
  bool operator==(const PatternSource&) const = default;
};

// Where a pattern frame's rows stood: row r at origin + r * row height, one row lower after
// a pinned playing row.
struct PatternPlace {
  int origin = 0, cursorY = 0, row = 0, firstRow = 0;
};

// What a view keeps between frames.
struct ViewState {
  double dt = 1.0 / 60;  // seconds since the previous frame
  bool fresh = true;     // no frame drawn yet: automatic ranges jump to what they need
  std::vector<float> left, right, mix;
  std::vector<int8_t> channel;
  Fft fft{2048};
  std::vector<float> mags, bars, peaks;
  NoteSpan span;
  // The frame's ground: the artwork covering it at its opacity over the view's colour, each
  // frame's picture to clear to (groundId, from newPictureId); made again when any of what it
  // was made from changes.
  std::vector<uint32_t> ground;
  uint64_t groundId = 0;
  uint64_t groundSerial = 0;
  int groundW = 0, groundH = 0;
  uint32_t groundOpacity = 0, groundBase = 0;
  bool groundBgra = false;
  bool groundOpaque = false;
  float autoNoteLo = 4.5f, autoNoteHi = 12.5f;
  float autoPianoLo = 14.0f, autoPianoHi = 42.0f;
  // The frame published before this one, when it is of this size and was drawn by this
  // view through a canvas (null otherwise): the caller's, for the frame being drawn.
  const uint32_t* previous = nullptr;
  const RowMemo* previousRows = nullptr;
  bool previousOpaque = false;
  // Rows of the frame just drawn, from the first to before the second, that hold exactly
  // the previous frame's same rows.
  std::vector<std::pair<int, int>> unchangedRows;
  // What the pattern view's last frame was drawn from (no data: nothing to copy from).
  PatternSource patternSource;
  PatternPlace patternPlace;
};

void drawScope(Canvas& c, const Styles& s, ViewState& st, bool persistence);
void drawChannels(Canvas& c, const Styles& s, ViewState& st);
void drawNotes(Canvas& c, Styles& s, ViewState& st);
void drawPattern(Canvas& c, const Styles& s, ViewState& st);
void drawSpectrum(Canvas& c, const Styles& s, ViewState& st);
// The spectrum's picture of the levels held in st.bars and st.peaks (0..1 per band, lowest
// frequency first), in the mode s.spectrumPalette names: 0 bars, 1 coloured bars, 2 beams,
// 3 a line, 4 a ring.
void paintSpectrum(Canvas& c, const Styles& s, ViewState& st);
void drawPiano(Canvas& c, Styles& s, ViewState& st);

// How far ahead the piano and pattern views show notes, in seconds.
double pianoFutureSeconds(const Styles& s);
double patternFutureSeconds(const Styles& s, int height);

// The colour of note-colour slot i in note palette p (quaven_note_colours.h): a voice's slot
// is its number; instrumentOrVoiceColour takes an internal instrument (from 0, -1 none) to
// its slot, or the voice's when there is none.
Rgba noteColour(int palette, int i);
Rgba instrumentOrVoiceColour(int palette, int instrument, int voice);
// A cell's instrument or volume in the pattern view: two upper-case hexadecimal digits, as
// every other number of the view (0..255).
std::string cellNumber(int v);

}  // namespace qa::viz
