// Small audio files the engine tests build themselves: a 4-channel MOD, a WAV, files
// encoded by the ffmpeg tool, a standard MIDI file, and a reader for SDL's disk capture.
// Plain C++, any thread.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qa::fixtures {

struct ModSpec {
  std::string title = "Fixture Tune";
  std::string sampleName = "Gr\xFCn";  // Latin-1, as old trackers wrote it
  int rows = 16;                       // rows of each pattern before a break (1..64)
  int speed = 3;                       // ticks per row at 125 BPM (3 ticks = 60 ms per row)
  uint8_t channels = 0xF;              // bit i: channel i plays notes
  bool twoSubsongs = false;  // order 0 loops on itself, order 1 is an unreachable second tune
};
// A 4-channel "M.K." module with one looped square-wave sample, notes on every row.
// Returns the bytes; writeFile() stores them.
std::vector<uint8_t> mod(const ModSpec& spec = {});
// Seconds one pass of mod(spec) lasts.
double modSeconds(const ModSpec& spec);

// A module of 4 to 32 channels ("M.K.", "6CHN" ... "32CH") with `patterns` patterns of 64
// rows played in order, two looped square-wave samples. Cell (pattern p, row r, channel c)
// is patternModCell(p, r, c); row 0 of channel 0 also sets the speed.
struct PatternModSpec {
  int channels = 8;
  int patterns = 2;
  int speed = 3;  // ticks per row at 125 BPM
};
struct PatternModCell {
  int semitone = -1;   // 0..11 above C-2, -1 no note
  int instrument = 0;  // 0 none
  int effect = 0;      // effect nibble
  int param = 0;
};
PatternModCell patternModCell(int pattern, int row, int channel);
std::vector<uint8_t> patternMod(const PatternModSpec& spec);

struct WavSpec {
  double seconds = 1.0;
  double hz = 440.0;
  double amplitude = 0.5;
  int sampleRate = 48000;
};
// 16-bit stereo PCM sine.
std::vector<uint8_t> wav(const WavSpec& spec = {});

// A format 0 standard MIDI file: a C major arpeggio on a piano, about two seconds.
std::vector<uint8_t> midi();

// A SoundFont 2 file with one preset (bank 0, program 0) of one looped sine sample near
// 441 Hz over every key, so that it sounds unlike any General MIDI font.
std::vector<uint8_t> soundFont(const std::string& name = "Loopback Sine");

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes);

// The bytes as one gzip stream, at the best compression.
std::vector<uint8_t> gzipped(const std::vector<uint8_t>& data);

// A ZIP archive of the members (UTF-8 name, bytes), each stored without compression.
std::vector<uint8_t> storedZip(
    const std::vector<std::pair<std::string, std::vector<uint8_t>>>& members);

// Runs the ffmpeg tool (no shell): ffmpeg -y -loglevel error <args...>. True on exit 0.
bool runFfmpeg(const std::vector<std::string>& args);
// Encodes `wavPath` into `outPath` (format from its extension) with title/artist/album
// tags, and a small PNG cover when withCover. True on success.
bool encode(const std::string& wavPath, const std::string& outPath, bool withCover = false);

// Raw float32 stereo as SDL's disk driver writes it.
std::vector<float> readCapture(const std::string& path);

// A fresh empty folder for one test, under $QUAVEN_TEST_OUTPUT or the temp folder.
std::string scratchDir(const std::string& name);

}  // namespace qa::fixtures
