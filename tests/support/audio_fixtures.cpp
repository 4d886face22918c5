/*
 * Builds test audio in memory, byte by byte from small specs, and leaves compressed formats to the
 * ffmpeg tool. A given spec yields the same bytes each time, so a test can work out what it should
 * hear from the spec: modSeconds() gives the length of a mod() tune and patternModCell() the cells
 * of a patternMod() one. Finished bytes reach the disk through writeFile(), and a WAV stored that
 * way can be the input of encode(). The builders share no state, so they can be called in any
 * order.
 */
#include "audio_fixtures.h"

#include <spawn.h>
#include <zlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

// POSIX leaves this declaration to the program. runFfmpeg() passes it on, so ffmpeg sees the same
// environment as the test.
extern char** environ;

namespace qa::fixtures {

namespace {

// Overwrites two bytes in place, high byte first as MOD headers store words, so b must already
// reach at least at + 2 bytes.
void put16be(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}
void append16le(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void append32le(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// High byte first, as MIDI chunk lengths need it: 40 is written as 00 00 00 28 in hex.
void append32be(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 3; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// MOD headers give sample lengths in two-byte words, so this has to stay even; patternMod() also
// divides it by 4 for its narrow wave.
constexpr int kModSampleBytes = 64;
constexpr uint16_t kPeriods[4] = {428, 381, 339, 320};  // C-2, D-2, E-2, F-2

}  // namespace

// Fills the fixed 1084-byte header by offset, then appends the patterns and last the sample data,
// the order a MOD reader relies on as the format stores no offsets. The default spec gives 1084 +
// 1024 + 64 = 2172 bytes.
std::vector<uint8_t> mod(const ModSpec& spec) {
  const int rows = std::clamp(spec.rows, 1, 64);
  const int patterns = spec.twoSubsongs ? 2 : 1;
  std::vector<uint8_t> b(1084, 0);
  // The title field holds 20 bytes and the sample name below 22. Longer text is cut, and shorter
  // text is followed by the zeros b starts with.
  std::memcpy(b.data(), spec.title.data(), std::min<size_t>(spec.title.size(), 20));
  // Sample 1: name, length in words, volume 64, looped whole.
  uint8_t* s1 = &b[20];
  std::memcpy(s1, spec.sampleName.data(), std::min<size_t>(spec.sampleName.size(), 22));
  // Counted in words: 64 / 2 = 32. The loop start of 0 and loop length of 32 further down cover
  // the whole sample, so a note keeps sounding until the next one.
  put16be(b, 20 + 22, kModSampleBytes / 2);
  b[20 + 25] = 64;
  put16be(b, 20 + 26, 0);
  put16be(b, 20 + 28, kModSampleBytes / 2);
  // The number of order table entries in use. The table itself starts at 952 and plays pattern i
  // at position i.
  b[950] = static_cast<uint8_t>(patterns);
  b[951] = 127;
  for (int i = 0; i < patterns; ++i) b[952 + i] = static_cast<uint8_t>(i);
  std::memcpy(&b[1080], "M.K.", 4);
  for (int p = 0; p < patterns; ++p) {
    // A MOD pattern is 64 rows of 4 cells of 4 bytes whatever spec.rows says; the rows past it
    // stay zero.
    std::vector<uint8_t> pat(64 * 4 * 4, 0);
    for (int r = 0; r < rows; ++r) {
      for (int ch = 0; ch < 4; ++ch) {
        uint8_t* cell = &pat[static_cast<size_t>((r * 4 + ch) * 4)];
        if ((spec.channels >> ch) & 1) {
          // Moves one step through the table per channel, row and pattern, so neighbouring
          // channels differ and each channel changes its note on every row.
          const uint16_t period = kPeriods[(ch + r + p) % 4];
          // The sample number is split: its high nibble shares byte 0 with the top of the period,
          // its low nibble fills the upper half of byte 2. Period 428 is 0x1AC, so sample 1 gives
          // 01 AC 10.
          cell[0] = static_cast<uint8_t>((1 & 0xF0) | (period >> 8));
          cell[1] = static_cast<uint8_t>(period & 0xFF);
          cell[2] = static_cast<uint8_t>((1 & 0x0F) << 4);
        }
        // Channel 3 carries the control effects even when its bit in spec.channels is clear. Only
        // the low nibble of byte 2 is replaced, so a note there keeps its sample number. Effect F
        // reads values below 32 as ticks per row, which limits spec.speed to 1..31.
        if (ch == 3 && r == 0) {
          cell[2] = static_cast<uint8_t>((cell[2] & 0xF0) | 0xF);
          cell[3] = static_cast<uint8_t>(spec.speed);
        } else if (ch == 3 && r == rows - 1) {
          // The jump takes precedence over the break, as a cell has room for one effect. With 16
          // rows and two subsongs, row 15 of pattern 0 gets B00, back to order 0, and row 15 of
          // pattern 1 gets D00.
          if (spec.twoSubsongs && p == 0) {
            cell[2] =
                static_cast<uint8_t>((cell[2] & 0xF0) | 0xB);  // jump back: order 1 never plays
            cell[3] = 0;
          } else if (rows < 64) {
            cell[2] = static_cast<uint8_t>((cell[2] & 0xF0) | 0xD);  // pattern break
            cell[3] = 0;
          }
        }
      }
    }
    b.insert(b.end(), pat.begin(), pat.end());
  }
  // Sample bytes are signed: 0x60 is +96 and 0xA0 is -96, so 32 of each make one cycle of a square
  // wave.
  for (int i = 0; i < kModSampleBytes; ++i) b.push_back(i < kModSampleBytes / 2 ? 0x60 : 0xA0);
  return b;
}

// Depends on nothing but its arguments, so a test can compare a parsed module with it cell by
// cell. Row 2, channel 1 of pattern 0 has both parts: semitone (2 + 2 + 0) % 12 = 4 on instrument
// 2, and volume 4.
PatternModCell patternModCell(int pattern, int row, int channel) {
  PatternModCell c;
  if ((row + channel) % 3 == 0) {
    c.semitone = (row + 2 * channel + pattern) % 12;
    c.instrument = 1 + channel % 2;
  }
  if (channel % 4 == 1 && row % 4 == 2) {
    c.effect = 0xC;  // set volume
    // The mask keeps the volume in 0..63, below the format's maximum of 64: row 62 of pattern 0
    // gives 124 & 63 = 60.
    c.param = (row * 2 + pattern) & 0x3F;
  }
  return c;
}

std::vector<uint8_t> patternMod(const PatternModSpec& spec) {
  // Amiga periods for one octave, indexed by semitone. A smaller period is a higher pitch, and
  // patternModCell() keeps the index in 0..11.
  static constexpr uint16_t kOctave[12] = {428, 404, 381, 360, 339, 320,
                                           302, 285, 269, 254, 240, 226};
  // Clearing the lowest bit rounds odd counts down, so 7 becomes 6. The limits are even themselves
  // and stay in range.
  const int channels = std::clamp(spec.channels, 4, 32) & ~1;
  const int patterns = std::clamp(spec.patterns, 1, 64);
  std::vector<uint8_t> b(1084, 0);
  std::memcpy(b.data(), "Pattern Fixture", 15);
  for (int smp = 0; smp < 2; ++smp) {
    const size_t at = 20 + 30 * static_cast<size_t>(smp);
    // Both names have six letters, which is why one length serves for either.
    std::memcpy(&b[at], smp == 0 ? "Square" : "Narrow", 6);
    put16be(b, at + 22, kModSampleBytes / 2);
    b[at + 25] = 64;
    put16be(b, at + 26, 0);
    put16be(b, at + 28, kModSampleBytes / 2);
  }
  b[950] = static_cast<uint8_t>(patterns);
  b[951] = 127;
  for (int i = 0; i < patterns; ++i) b[952 + i] = static_cast<uint8_t>(i);
  // Five bytes, because snprintf also writes a terminating zero: 8 channels give "8CHN" and 16
  // give "16CH". Only the four letters go into the header, where a reader learns the channel count
  // from them.
  char tag[5] = {};
  if (channels == 4)
    std::memcpy(tag, "M.K.", 4);
  else if (channels < 10)
    std::snprintf(tag, sizeof tag, "%dCHN", channels);
  else
    std::snprintf(tag, sizeof tag, "%02dCH", channels);
  std::memcpy(&b[1080], tag, 4);
  for (int p = 0; p < patterns; ++p) {
    for (int r = 0; r < 64; ++r) {
      for (int ch = 0; ch < channels; ++ch) {
        PatternModCell c = patternModCell(p, r, ch);
        // This cell has a note but no effect of its own, since patternModCell() sets effects only
        // where channel % 4 is 1. Setting the speed here therefore overwrites nothing.
        if (p == 0 && r == 0 && ch == 0) {
          c.effect = 0xF;
          c.param = spec.speed;
        }
        const uint16_t period = c.semitone >= 0 ? kOctave[c.semitone] : 0;
        b.push_back(static_cast<uint8_t>((c.instrument & 0xF0) | (period >> 8)));
        b.push_back(static_cast<uint8_t>(period & 0xFF));
        b.push_back(static_cast<uint8_t>(((c.instrument & 0x0F) << 4) | (c.effect & 0xF)));
        b.push_back(static_cast<uint8_t>(c.param));
      }
    }
  }
  // Sample data follows in header order. The first wave is high for 32 of 64 bytes, the second for
  // 16, which gives the two instruments different timbres.
  for (int smp = 0; smp < 2; ++smp)
    for (int i = 0; i < kModSampleBytes; ++i)
      b.push_back(i < kModSampleBytes / (smp == 0 ? 2 : 4) ? 0x60 : 0xA0);
  return b;
}

// At 125 BPM a tick lasts 2.5 / 125 = 0.02 s, so 16 rows of 3 ticks take 0.96 s. The clamp has to
// match the one in mod(). One pattern is counted even with two subsongs.
double modSeconds(const ModSpec& spec) { return std::clamp(spec.rows, 1, 64) * spec.speed * 0.02; }

// Writes the 44-byte header first, so the frame count must be known before any sample. One second
// at 48000 Hz is 192000 data bytes, and the RIFF length is 36 more, as it leaves out its own first
// 8 bytes.
std::vector<uint8_t> wav(const WavSpec& spec) {
  const auto frames = static_cast<uint32_t>(std::llround(spec.seconds * spec.sampleRate));
  std::vector<uint8_t> b;
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  append32le(b, 36 + frames * 4);
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  append32le(b, 16);
  append16le(b, 1);
  append16le(b, 2);
  append32le(b, static_cast<uint32_t>(spec.sampleRate));
  append32le(b, static_cast<uint32_t>(spec.sampleRate) * 4);
  append16le(b, 4);
  append16le(b, 16);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  append32le(b, frames * 4);
  for (uint32_t i = 0; i < frames; ++i) {
    const double v = spec.amplitude * std::sin(2 * M_PI * spec.hz * i / spec.sampleRate);
    // An amplitude of up to 1 stays within 16 bits. The same value goes out twice below, once for
    // each channel.
    const auto s = static_cast<int16_t>(std::lround(v * 32767));
    append16le(b, static_cast<uint16_t>(s));
    append16le(b, static_cast<uint16_t>(s));
  }
  return b;
}

namespace {

// Appends little-endian values to b and patches chunk lengths afterwards. Chunks nest, so an inner
// one has to be closed before the one around it.
struct RiffWriter {
  std::vector<uint8_t> b;
  void u8(uint8_t v) { b.push_back(v); }
  void u16(uint16_t v) {
    u8(static_cast<uint8_t>(v));
    u8(static_cast<uint8_t>(v >> 8));
  }
  void u32(uint32_t v) {
    u16(static_cast<uint16_t>(v));
    u16(static_cast<uint16_t>(v >> 16));
  }
  // Writes exactly n bytes: longer text is cut and shorter text is filled up with zeros, which
  // keeps fixed-size records aligned.
  void text(const std::string& s, size_t n) {
    for (size_t i = 0; i < n; ++i) u8(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
  }
  // Opens a chunk; close() fills in its length.
  size_t open(const char* id) {
    text(id, 4);
    u32(0);
    // The offset of the body is the handle for close(), which finds the length field in the four
    // bytes before it.
    return b.size();
  }
  void close(size_t body) {
    // The padding goes in before the length is taken, so the stored length counts it and is even.
    if (b.size() % 2) u8(0);
    const auto n = static_cast<uint32_t>(b.size() - body);
    for (int i = 0; i < 4; ++i) b[body - 4 + i] = static_cast<uint8_t>(n >> (8 * i));
  }
  // A chunk of 16-bit words.
  void words(const char* id, std::initializer_list<uint16_t> values) {
    const size_t at = open(id);
    for (uint16_t v : values) u16(v);
    close(at);
  }
  // The returned offset lies before the type, so the four type letters count towards the list's
  // length.
  size_t list(const char* id, const char* type) {
    const size_t at = open(id);
    text(type, 4);
    return at;
  }
};

}  // namespace

// Writes the three lists of a SoundFont in their required order: info, samples, then the tables
// that tie a preset to an instrument and that to the sample. Each table ends in an extra record
// that closes the range of the one before it.
std::vector<uint8_t> soundFont(const std::string& name) {
  constexpr uint32_t kPeriod = 100, kSamples = kPeriod * 20;  // 441 Hz at 44.1 kHz
  RiffWriter w;
  const size_t riff = w.list("RIFF", "sfbk");
  const size_t info = w.list("LIST", "INFO");
  size_t c = w.open("ifil");
  w.u16(2);
  w.u16(1);
  w.close(c);
  c = w.open("isng");
  w.text("EMU8000", 8);
  w.close(c);
  c = w.open("INAM");
  w.text(name, name.size() + 1);
  w.close(c);
  w.close(info);
  const size_t sdta = w.list("LIST", "sdta");
  c = w.open("smpl");
  for (uint32_t i = 0; i < kSamples; ++i)
    w.u16(static_cast<uint16_t>(static_cast<int16_t>(
        std::lround(12000.0 * std::sin(2.0 * 3.14159265358979 * i / kPeriod)))));
  for (int i = 0; i < 46; ++i) w.u16(0);  // the zeros every sample is followed by
  w.close(c);
  w.close(sdta);
  const size_t pdta = w.list("LIST", "pdta");
  c = w.open("phdr");
  // Each record is 38 bytes. "Sine" owns the bags from 0 up to the 1 given by "EOP", so exactly
  // one.
  for (const auto& [preset, bag] : {std::pair<std::string, uint16_t>{"Sine", 0}, {"EOP", 1}}) {
    w.text(preset, 20);
    w.u16(0);  // program
    w.u16(0);  // bank
    w.u16(bag);
    w.u32(0);
    w.u32(0);
    w.u32(0);
  }
  w.close(c);
  w.words("pbag", {0, 0, 1, 0});
  w.words("pmod", {0, 0, 0, 0, 0});
  w.words("pgen", {41, 0, 0, 0});  // instrument 0
  c = w.open("inst");
  w.text("Sine", 20);
  w.u16(0);
  w.text("EOI", 20);
  w.u16(1);
  w.close(c);
  w.words("ibag", {0, 0, 2, 0});
  w.words("imod", {0, 0, 0, 0, 0});
  // Two generators, matching the 2 in the last ibag record, then the closing pair. The sample
  // number comes last, as SoundFont requires for a zone.
  w.words("igen", {54, 1, 53, 0, 0, 0});  // looped while the key is held; sample 0
  c = w.open("shdr");
  w.text("Sine", 20);
  w.u32(0);
  // The end of the sample, and two fields on the end of its loop. 2000 samples are 20 whole
  // periods, so the loop joins without a click.
  w.u32(kSamples);
  w.u32(0);
  w.u32(kSamples);
  w.u32(44100);
  w.u8(69);  // A4
  w.u8(0);
  w.u16(0);
  w.u16(1);  // mono
  // The closing record is all zeros after its name, so one padded text fills its 46 bytes.
  w.text("EOS", 46);
  w.close(c);
  w.close(pdta);
  w.close(riff);
  return w.b;
}

// Builds the track first, because its length has to stand in front of it. At 96 ticks per quarter
// and 120 bpm, the 192 ticks of a note last one second, so the four notes take four.
std::vector<uint8_t> midi() {
  std::vector<uint8_t> track = {
      0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,  // 120 bpm
      0x00, 0xC0, 0x00,                          // piano
  };
  const uint8_t notes[] = {60, 64, 67, 72};
  for (uint8_t n : notes) {
    track.insert(track.end(), {0x00, 0x90, n, 0x64});
    // The delay is a variable-length number with seven bits per byte: 81 40 is 1 * 128 + 64 = 192.
    track.insert(track.end(), {0x81, 0x40, 0x80, n, 0x40});  // 192 ticks later
  }
  track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
  std::vector<uint8_t> b = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96};
  b.insert(b.end(), {'M', 'T', 'r', 'k'});
  append32be(b, static_cast<uint32_t>(track.size()));
  b.insert(b.end(), track.begin(), track.end());
  return b;
}

// Replaces a file that is already there. The folder has to exist, as a stream does not create one.
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

bool runFfmpeg(const std::vector<std::string>& args) {
  std::vector<std::string> all = {"ffmpeg", "-nostdin", "-y", "-loglevel", "error"};
  all.insert(all.end(), args.begin(), args.end());
  // The pointers lead into the strings of all, so that list must be complete before they are
  // gathered and must outlive the spawn call.
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // Returns an error number instead of setting errno, and searches PATH for the tool. On failure
  // there is no child to wait for.
  if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  // A child ended by a signal has no exit code, so it counts as a failure too.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool encode(const std::string& wavPath, const std::string& outPath, bool withCover) {
  std::vector<std::string> args = {"-i", wavPath};
  if (withCover) {
    // The cover is made next to the output and stays there after the call.
    const std::string cover = outPath + ".cover.png";
    if (!runFfmpeg({"-f", "lavfi", "-i", "color=c=red:s=8x8", "-frames:v", "1", cover}))
      return false;
    // Once -map is used, ffmpeg stops choosing streams by itself, so both the audio and the
    // picture are named.
    args.insert(args.end(), {"-i", cover, "-map", "0:a", "-map", "1:v", "-c:v", "png",
                             "-disposition:v", "attached_pic"});
    if (outPath.size() > 4 && outPath.substr(outPath.size() - 4) == ".mp3")
      args.insert(args.end(), {"-id3v2_version", "3"});
  }
  // ffmpeg applies options to the file that follows them, so outPath has to come last.
  args.insert(args.end(), {"-metadata", "title=Fixture Title", "-metadata", "artist=Fixture Artist",
                           "-metadata", "album=Fixture Album", outPath});
  return runFfmpeg(args);
}

std::vector<float> readCapture(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Rounds down, so a capture cut off inside a value loses only that value: 10 bytes give 2
  // floats. A file that cannot be opened gives an empty list.
  std::vector<float> out(raw.size() / sizeof(float));
  std::memcpy(out.data(), raw.data(), out.size() * sizeof(float));
  return out;
}

// Deletes what an earlier run left under the same name, so tests that run at the same time need
// different names. An empty variable counts as unset.
std::string scratchDir(const std::string& name) {
  const char* base = std::getenv("QUAVEN_TEST_OUTPUT");
  std::filesystem::path dir =
      base && *base ? base : std::filesystem::temp_directory_path().string();
  dir /= "audio-" + name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}

std::vector<uint8_t> gzipped(const std::vector<uint8_t>& data) {
  // The whole stream is produced by one deflate() call, so the buffer must hold the worst case.
  // The extra 64 bytes leave room for the gzip header, which is larger than the zlib one.
  std::vector<uint8_t> out(compressBound(static_cast<uLong>(data.size())) + 64);
  z_stream z{};
  // Adding 16 to the window bits makes zlib write a gzip wrapper in place of its own.
  deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Writes each member as header and bytes while collecting the directory on the side, then appends
// the directory and the end record. Sizes and offsets are 32-bit and the member count 16-bit. With
// no members only the 22-byte end record remains.
std::vector<uint8_t> storedZip(
    const std::vector<std::pair<std::string, std::vector<uint8_t>>>& members) {
  constexpr uint16_t kUtf8Names = 1 << 11;
  constexpr uint16_t kDosDate = (2026 - 1980) << 9 | 1 << 5 | 1;  // 2026-01-01, 00:00
  const auto put16 = [](std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
  };
  const auto put32 = [&](std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
  };
  std::vector<uint8_t> out, central;
  for (const auto& [name, data] : members) {
    const auto crc = static_cast<uint32_t>(
        crc32(0, data.data(), static_cast<uInt>(data.size())));
    // Taken before the local header is written, because the directory has to point at that header.
    // After a first member "a.txt" of 3 bytes the next offset is 30 + 5 + 3 = 38.
    const auto offset = static_cast<uint32_t>(out.size());
    const auto size = static_cast<uint32_t>(data.size());
    // Both kinds of header share the middle fields in the same order, so one function writes them
    // and adds the directory's own fields around them.
    const auto header = [&](std::vector<uint8_t>& h, bool centralEntry) {
      put32(h, centralEntry ? 0x02014b50 : 0x04034b50);
      if (centralEntry) put16(h, 20);  // made by
      put16(h, 20);                    // needed to extract
      put16(h, kUtf8Names);
      put16(h, 0);  // stored
      put16(h, 0);  // time
      put16(h, kDosDate);
      put32(h, crc);
      put32(h, size);
      put32(h, size);
      put16(h, static_cast<uint32_t>(name.size()));
      put16(h, 0);  // extra
      if (centralEntry) {
        put16(h, 0);  // comment
        put16(h, 0);  // disk
        put16(h, 0);  // internal attributes
        put32(h, 0);  // external attributes
        put32(h, offset);
      }
      h.insert(h.end(), name.begin(), name.end());
    };
    header(out, false);
    out.insert(out.end(), data.begin(), data.end());
    header(central, true);
  }
  const auto centralAt = static_cast<uint32_t>(out.size());
  out.insert(out.end(), central.begin(), central.end());
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<uint32_t>(members.size()));
  put16(out, static_cast<uint32_t>(members.size()));
  put32(out, static_cast<uint32_t>(central.size()));
  put32(out, centralAt);
  put16(out, 0);
  return out;
}

}  // namespace qa::fixtures
