// Small music files and archives built by the tests themselves, and helpers to listen to a
// decoder's output.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "decoder.h"

namespace qa::test {

using Bytes = std::vector<uint8_t>;

// A fresh folder under the test output directory, removed with everything in it.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
  std::filesystem::path path_;
};

void writeBytes(const std::string& path, const Bytes& data);
// Writes v little-endian into b[at..at+4).
void setLe32(Bytes& b, size_t at, uint32_t v);
Bytes readBytes(const std::string& path);

// PSID v2 whose init sets up a sawtooth on voice 1, about 420 Hz for song 0 and an octave
// higher for each further song, and whose play routine re-gates it. `startSong` is the
// header's default song, counted from 1.
Bytes psidTune(int songs, const std::string& title = "Test Tune",
               const std::string& author = "Test Author", int startSong = 1);

// PSID of one song: a sawtooth of about 210 Hz on voice 1 routed through the low-pass filter
// at full resonance (cutoff low by default, so the filter's settings are heard), 6581 on a
// PAL machine.
Bytes filteredPsid(uint8_t cutoffHigh = 0x18);

// The smallest well-formed PSID: version 2, load address from the data, init at $1000 and
// play at $1003 each an RTS, one song, speed 0, every other field zero.
Bytes minimalPsid();

struct MidiSpec {
  std::string title = "Test Song";
  std::string text;         // a text meta event when not empty
  bool mt32SysEx = false;   // a Roland DT1 message addressed to the MT-32 model
  uint32_t tempoAt960 = 0;  // a tempo change at tick 960 when not 0
  int program = 0;          // the channel's program, as the file numbers it
  int chord = 1;            // notes struck together from C4 upward (1 = C4 alone)
  bool effectSends = false; // reverb and chorus sends turned full up
  bool restrike = false;    // the notes struck again for ticks 960-1920
};
// Format 1, 480 ticks per quarter, 120 bpm: one C4 on channel 1 for ticks 0-960, end at 1920.
Bytes midiFile(const MidiSpec& spec = {});

// Impulse Tracker module in sample mode: a looped sawtooth struck on channel 1 every half
// second for four seconds, each time with the channel's filter cutoff set (Z20).
Bytes itFilteredTune();

// VGM with an SN76489 tone on channel 0 for two seconds and a GD3 title.
Bytes vgmTone(const std::string& title);

// NSF with `songs` songs; each init starts a steady pulse tone.
Bytes nsfTune(int songs);

// IMF (type 0) holding one OPL note on channel 0 for `seconds`.
Bytes imfTone(double seconds = 1.0);

// Renders `frames` frames and returns the RMS of both channels together.
double renderRms(Decoder& d, int frames);

}  // namespace qa::test
