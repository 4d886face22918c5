#include "quaven_audio/backends/fixtures.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace qa::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  const char* base = std::getenv("QUAVEN_TEST_OUTPUT");
  fs::path root = base && *base ? fs::path(base) : fs::temp_directory_path();
  fs::create_directories(root);
  std::string tmpl = (root / "backends-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

void writeBytes(const std::string& path, const Bytes& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

Bytes readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

namespace {

void be16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
void be32(Bytes& b, uint32_t v) {
  be16(b, static_cast<uint16_t>(v >> 16));
  be16(b, static_cast<uint16_t>(v));
}
void le16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void le32(Bytes& b, uint32_t v) {
  le16(b, static_cast<uint16_t>(v));
  le16(b, static_cast<uint16_t>(v >> 16));
}
void fixed(Bytes& b, const std::string& s, size_t n) {
  for (size_t i = 0; i < n; ++i) b.push_back(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
}
void varlen(Bytes& b, uint32_t v) {
  uint8_t tmp[5];
  int n = 0;
  tmp[n++] = v & 0x7f;
  while (v >>= 7) tmp[n++] = static_cast<uint8_t>((v & 0x7f) | 0x80);
  while (n--) b.push_back(tmp[n]);
}
void append(Bytes& b, std::initializer_list<uint8_t> l) { b.insert(b.end(), l); }

}  // namespace

void setLe32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

Bytes psidTune(int songs, const std::string& title, const std::string& author, int startSong) {
  // init at $1000 (the song in A), play right after it.
  const Bytes init = {0xAA,                          // song to X
                      0xA9, 0x0F, 0x8D, 0x18, 0xD4,  // volume 15
                      0xA9, 0x00, 0x8D, 0x05, 0xD4,  // attack/decay 0
                      0xA9, 0xF0, 0x8D, 0x06, 0xD4,  // sustain 15, release 0
                      0xA9, 0x00, 0x8D, 0x00, 0xD4,  // frequency low
                      0xA9, 0x1C,                    // frequency high: about 420 Hz,
                      0xE0, 0x00, 0xF0, 0x04,        // doubled song times
                      0x0A, 0xCA, 0xD0, 0xFC, 0x8D, 0x01,
                      0xD4, 0xA9, 0x21, 0x8D, 0x04, 0xD4,  // sawtooth + gate
                      0x60};
  const Bytes play = {0xA9, 0x21, 0x8D, 0x04, 0xD4, 0x60};
  Bytes b;
  fixed(b, "PSID", 4);
  be16(b, 2);                                            // version
  be16(b, 0x7C);                                         // data offset
  be16(b, 0);                                            // load address in the data
  be16(b, 0x1000);                                       // init
  be16(b, static_cast<uint16_t>(0x1000 + init.size()));  // play
  be16(b, static_cast<uint16_t>(songs));
  be16(b, static_cast<uint16_t>(startSong));
  be32(b, 0);  // speed: vertical blank for all songs
  fixed(b, title, 32);
  fixed(b, author, 32);
  fixed(b, "2026 Tests", 32);
  be16(b, 0x14);    // PAL, 6581
  b.push_back(0);   // relocation start page
  b.push_back(0);   // relocation pages
  be16(b, 0);       // second/third SID
  le16(b, 0x1000);  // load address
  b.insert(b.end(), init.begin(), init.end());
  b.insert(b.end(), play.begin(), play.end());
  return b;
}

Bytes filteredPsid(uint8_t cutoffHigh) {
  const Bytes init = {0xA9, 0x1F, 0x8D, 0x18, 0xD4,  // low-pass, volume 15
                      0xA9, 0xF1, 0x8D, 0x17, 0xD4,  // resonance 15, voice 1 filtered
                      0xA9, 0x00, 0x8D, 0x15, 0xD4,  // cutoff low bits
                      0xA9, cutoffHigh, 0x8D, 0x16, 0xD4,  // cutoff high bits
                      0xA9, 0x00, 0x8D, 0x05, 0xD4,  // attack/decay 0
                      0xA9, 0xF0, 0x8D, 0x06, 0xD4,  // sustain 15, release 0
                      0xA9, 0x00, 0x8D, 0x00, 0xD4,  // frequency low
                      0xA9, 0x0E, 0x8D, 0x01, 0xD4,  // frequency high: about 210 Hz
                      0xA9, 0x21, 0x8D, 0x04, 0xD4,  // sawtooth + gate
                      0x60};
  const Bytes play = {0x60};
  Bytes b = psidTune(1);
  b.resize(0x7C);
  b[0x0A] = 0x10;  // init
  b[0x0B] = 0x00;
  b[0x0C] = static_cast<uint8_t>((0x1000 + init.size()) >> 8);  // play
  b[0x0D] = static_cast<uint8_t>(0x1000 + init.size());
  le16(b, 0x1000);  // load address
  b.insert(b.end(), init.begin(), init.end());
  b.insert(b.end(), play.begin(), play.end());
  return b;
}

Bytes minimalPsid() {
  Bytes b;
  fixed(b, "PSID", 4);
  be16(b, 2);       // version
  be16(b, 0x7C);    // data offset
  be16(b, 0);       // load address in the data
  be16(b, 0x1000);  // init
  be16(b, 0x1003);  // play
  be16(b, 1);       // songs
  b.resize(0x7C, 0);
  for (uint8_t byte : {0x00, 0x10, 0x60, 0x00, 0x00, 0x60}) b.push_back(byte);
  return b;
}

Bytes midiFile(const MidiSpec& spec) {
  Bytes t0;
  varlen(t0, 0);
  append(t0, {0xFF, 0x03});
  varlen(t0, static_cast<uint32_t>(spec.title.size()));
  t0.insert(t0.end(), spec.title.begin(), spec.title.end());
  varlen(t0, 0);
  append(t0, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20});  // 500000 us per quarter
  if (!spec.text.empty()) {
    varlen(t0, 0);
    append(t0, {0xFF, 0x01});
    varlen(t0, static_cast<uint32_t>(spec.text.size()));
    t0.insert(t0.end(), spec.text.begin(), spec.text.end());
  }
  if (spec.mt32SysEx) {
    varlen(t0, 0);
    t0.push_back(0xF0);
    const Bytes sysex = {0x41, 0x10, 0x16, 0x12, 0x7F, 0x00, 0x00, 0x01, 0xF7};
    varlen(t0, static_cast<uint32_t>(sysex.size()));
    t0.insert(t0.end(), sysex.begin(), sysex.end());
  }
  if (spec.tempoAt960) {
    varlen(t0, 960);
    append(t0, {0xFF, 0x51, 0x03, static_cast<uint8_t>(spec.tempoAt960 >> 16),
                static_cast<uint8_t>(spec.tempoAt960 >> 8), static_cast<uint8_t>(spec.tempoAt960)});
  }
  varlen(t0, 0);
  append(t0, {0xFF, 0x2F, 0x00});

  Bytes t1;
  varlen(t1, 0);
  append(t1, {0xC0, static_cast<uint8_t>(spec.program & 0x7F)});
  if (spec.effectSends) {
    varlen(t1, 0);
    append(t1, {0xB0, 91, 127});  // reverb send
    varlen(t1, 0);
    append(t1, {0xB0, 93, 127});  // chorus send
  }
  const int notes = std::clamp(spec.chord, 1, 64);
  // The chord held for ticks 0-960, and again for 960-1920 when restruck.
  for (int strike = 0; strike < (spec.restrike ? 2 : 1); ++strike) {
    for (int i = 0; i < notes; ++i) {
      varlen(t1, 0);
      append(t1, {0x90, static_cast<uint8_t>(0x3C + i), 0x64});
    }
    for (int i = 0; i < notes; ++i) {
      varlen(t1, i == 0 ? 960 : 0);
      append(t1, {0x80, static_cast<uint8_t>(0x3C + i), 0x40});
    }
  }
  varlen(t1, spec.restrike ? 0 : 960);
  append(t1, {0xFF, 0x2F, 0x00});

  Bytes b;
  fixed(b, "MThd", 4);
  be32(b, 6);
  be16(b, 1);
  be16(b, 2);
  be16(b, 480);
  for (const Bytes* t : {&t0, &t1}) {
    fixed(b, "MTrk", 4);
    be32(b, static_cast<uint32_t>(t->size()));
    b.insert(b.end(), t->begin(), t->end());
  }
  return b;
}

Bytes itFilteredTune() {
  constexpr int kRows = 32;  // at speed 6, tempo 125: 120 ms a row
  constexpr uint32_t kSampleLength = 64;
  Bytes b;
  fixed(b, "IMPM", 4);
  fixed(b, "Filter Test", 26);
  le16(b, 0x1004);  // pattern row highlight
  le16(b, 2);       // orders
  le16(b, 0);       // instruments
  le16(b, 1);       // samples
  le16(b, 1);       // patterns
  le16(b, 0x0214);  // made with
  le16(b, 0x0214);  // compatible with
  le16(b, 0x0009);  // stereo, linear slides, sample mode
  le16(b, 0);       // special
  append(b, {128, 48, 6, 125, 128, 0});  // global and mix volume, speed, tempo, separation
  le16(b, 0);                            // message length
  le32(b, 0);                            // message offset
  le32(b, 0);
  for (int c = 0; c < 64; ++c) b.push_back(c == 0 ? 32 : 32 | 128);  // channel 1 alone
  for (int c = 0; c < 64; ++c) b.push_back(64);
  append(b, {0, 255});  // pattern 0, end of song
  const size_t sampleOffsetAt = b.size();
  le32(b, 0);
  const size_t patternOffsetAt = b.size();
  le32(b, 0);

  const size_t sampleHeader = b.size();
  setLe32(b, sampleOffsetAt, static_cast<uint32_t>(sampleHeader));
  fixed(b, "IMPS", 4);
  fixed(b, "saw.raw", 12);
  append(b, {0, 64, 0x11, 64});  // global volume, has data + loop, volume
  fixed(b, "Saw", 26);
  append(b, {0x01, 32});  // signed, pan
  le32(b, kSampleLength);
  le32(b, 0);
  le32(b, kSampleLength);
  le32(b, 8363 * 4);  // C-5 two octaves up: a sawtooth of about 520 Hz
  le32(b, 0);
  le32(b, 0);
  const size_t dataPointerAt = b.size();
  le32(b, 0);
  append(b, {0, 0, 0, 0});

  setLe32(b, patternOffsetAt, static_cast<uint32_t>(b.size()));
  Bytes packed;
  for (int row = 0; row < kRows; ++row) {
    if (row % 4 == 0) append(packed, {0x81, 0x0B, 60, 1, 26, 0x20});  // C-5, sample 1, Z20
    packed.push_back(0x00);
  }
  le16(b, static_cast<uint16_t>(packed.size()));
  le16(b, kRows);
  le32(b, 0);
  b.insert(b.end(), packed.begin(), packed.end());

  setLe32(b, dataPointerAt, static_cast<uint32_t>(b.size()));
  for (uint32_t i = 0; i < kSampleLength; ++i)
    b.push_back(static_cast<uint8_t>(static_cast<int8_t>(-120 + static_cast<int>(i * 240 / kSampleLength))));
  return b;
}

Bytes vgmTone(const std::string& title) {
  Bytes b(0x40, 0);
  std::memcpy(b.data(), "Vgm ", 4);
  setLe32(b, 0x08, 0x150);
  setLe32(b, 0x0C, 3579545);  // SN76489 clock
  setLe32(b, 0x18, 88200);    // two seconds at 44100 Hz
  setLe32(b, 0x24, 60);
  b[0x28] = 0x09;                                 // SN76489 feedback
  b[0x2A] = 16;                                   // shift register width
  setLe32(b, 0x34, 0x40 - 0x34);                  // data right after the header
  append(b, {0x50, 0x8E, 0x50, 0x0F,              // channel 0 period 254: about 440 Hz
             0x50, 0x90,                          // channel 0 loudest
             0x50, 0xBF, 0x50, 0xDF, 0x50, 0xFF,  // the others silent
             0x61, 0xFF, 0xFF});
  b.push_back(0x61);
  le16(b, static_cast<uint16_t>(88200 - 65535));
  b.push_back(0x66);
  const size_t gd3 = b.size();
  setLe32(b, 0x14, static_cast<uint32_t>(gd3 - 0x14));
  Bytes strings;
  auto utf16 = [&](const std::string& s) {
    for (char c : s) le16(strings, static_cast<uint8_t>(c));
    le16(strings, 0);
  };
  for (const std::string& s :
       {title, std::string(), std::string("Test Game"), std::string(),
        std::string("Sega Master System"), std::string(), std::string("Tester"), std::string(),
        std::string("2026"), std::string("tests"), std::string()})
    utf16(s);
  fixed(b, "Gd3 ", 4);
  le32(b, 0x100);
  le32(b, static_cast<uint32_t>(strings.size()));
  b.insert(b.end(), strings.begin(), strings.end());
  setLe32(b, 0x04, static_cast<uint32_t>(b.size() - 4));
  return b;
}

Bytes nsfTune(int songs) {
  Bytes b;
  fixed(b, "NESM\x1A", 5);
  b.push_back(1);  // version
  b.push_back(static_cast<uint8_t>(songs));
  b.push_back(1);   // first song
  le16(b, 0x8000);  // load
  le16(b, 0x8000);  // init
  le16(b, 0x8020);  // play
  fixed(b, "Test NSF", 32);
  fixed(b, "Tester", 32);
  fixed(b, "2026", 32);
  le16(b, 16666);   // NTSC frame period in us
  fixed(b, "", 8);  // no bank switching
  le16(b, 20000);
  b.push_back(0);  // NTSC
  b.push_back(0);  // no expansion chips
  fixed(b, "", 4);
  Bytes code = {0xA9, 0x01, 0x8D, 0x15, 0x40,  // enable pulse 1
                0xA9, 0xBF, 0x8D, 0x00, 0x40,  // duty 50%, halt, constant volume 15
                0xA9, 0x08, 0x8D, 0x01, 0x40,  // sweep off
                0xA9, 0xFD, 0x8D, 0x02, 0x40,  // period low: about 440 Hz
                0xA9, 0x00, 0x8D, 0x03, 0x40,  // period high, starts the note
                0x60};
  code.resize(0x20, 0xEA);
  code.push_back(0x60);  // play: nothing to do
  b.insert(b.end(), code.begin(), code.end());
  return b;
}

Bytes imfTone(double seconds) {
  const auto held = static_cast<uint16_t>(std::clamp(seconds * 560, 1.0, 65535.0));  // 560 Hz ticks
  struct W {
    uint8_t reg, val;
    uint16_t delay;
  };
  const W writes[] = {{0x01, 0x20, 0}, {0x20, 0x01, 0}, {0x40, 0x10, 0},   {0x60, 0xF0, 0},
                      {0x80, 0x77, 0}, {0x23, 0x01, 0}, {0x43, 0x00, 0},   {0x63, 0xF0, 0},
                      {0x83, 0x77, 0}, {0xA0, 0x98, 0}, {0xB0, 0x31, held},
                      {0xB0, 0x11, 10}};
  // Type 0: no length word, so the first record is an empty write.
  Bytes b(4, 0);
  for (const W& w : writes) {
    b.push_back(w.reg);
    b.push_back(w.val);
    le16(b, w.delay);
  }
  return b;
}

double renderRms(Decoder& d, int frames) {
  std::vector<float> buf(4096 * 2);
  double sum = 0;
  int64_t count = 0;
  while (frames > 0) {
    const int want = std::min(frames, 4096);
    const ReadResult r = d.render(buf.data(), want);
    for (int i = 0; i < r.frames * 2; ++i) sum += double(buf[i]) * buf[i];
    count += r.frames * 2;
    frames -= want;
    if (r.status != ReadStatus::Decoded) break;
  }
  return count ? std::sqrt(sum / double(count)) : 0.0;
}

}  // namespace qa::test
