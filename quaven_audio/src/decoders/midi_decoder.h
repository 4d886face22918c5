// MidiDecoder: standard MIDI files (mid, midi, kar, rmi) played through fluidsynth with a
// sound font: the engine's chosen font, else the system's General MIDI font.
//
// Owned by the engine like every Decoder and driven from one thread at a time. open() only
// parses the file (tempo map, names, MT-32 markers), so probes stay cheap; the synthesiser
// and its font are created on the first render or seek, and a font chosen later replaces
// it from the next notes on.
//
// MT-32 fallback rule: the file counts as written for an MT-32 when it holds a Roland SysEx
// (manufacturer 0x41) addressed to model 0x16, or a text/name event containing "MT-32" or
// "MT32" (any case). Since this backend always plays on the sound font, mt32Fallback() is
// then true, and its program changes are mapped to the nearest General MIDI programs
// (mt32_programs.h) unless the "mt32_to_gm" parameter is 0.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "decoder.h"

namespace qa {

// What the decoder learns from the file itself; exposed for tests.
struct MidiFileInfo {
  int64_t durationMs = -1;
  int64_t lastTick = 0;
  std::string title;  // first track's name
  std::string copyright;
  std::string text;  // text events, one per line
  bool meantForMt32 = false;
  // tick -> ms conversion points: (tick, ms at tick, microseconds per tick after it)
  struct TempoPoint {
    int64_t tick;
    double ms;
    double usPerTick;
  };
  std::vector<TempoPoint> tempo;
  double ticksToMs(int64_t tick) const;
  int64_t msToTicks(double ms) const;
};

// Parses a standard MIDI file (RIFF-wrapped .rmi included). False when it isn't one.
bool parseMidiFile(const std::vector<uint8_t>& data, MidiFileInfo& out, std::string& error);

// The SMF inside a RIFF RMID wrapper, or the data as it is.
std::pair<const uint8_t*, size_t> unwrapRmi(const std::vector<uint8_t>& data);

// A fresh MIDI decoder; null when the MIDI backend's library cannot be loaded.
std::unique_ptr<Decoder> makeMidiDecoder();

}  // namespace qa
