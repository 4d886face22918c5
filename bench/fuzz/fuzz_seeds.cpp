#include "fuzz_seeds.h"

#include <archive.h>
#include <archive_entry.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "audio_fixtures.h"
#include "quaven_audio/backends/fixtures.h"

namespace qa::fuzz {

namespace {

namespace fx = qa::fixtures;
namespace t = qa::test;

void le16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void le32(Bytes& b, uint32_t v) {
  le16(b, v & 0xFFFF);
  le16(b, v >> 16);
}
void be16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
void text(Bytes& b, const std::string& s, size_t n) {
  for (size_t i = 0; i < n; ++i) b.push_back(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
}
void append(Bytes& b, std::initializer_list<uint8_t> l) { b.insert(b.end(), l); }

Bytes rsid() {
  // RSID: the load address sits in the data, play is 0 (the tune installs its own IRQ).
  Bytes b = t::psidTune(2);
  std::memcpy(b.data(), "RSID", 4);
  b[0x0C] = b[0x0D] = 0;  // play
  return b;
}

Bytes nsfe() {
  const Bytes nsf = t::nsfTune(2);
  Bytes b;
  text(b, "NSFE", 4);
  le32(b, 10);
  text(b, "INFO", 4);
  le16(b, 0x8000);  // load
  le16(b, 0x8000);  // init
  le16(b, 0x8020);  // play
  b.push_back(0);   // NTSC
  b.push_back(0);   // no expansion
  b.push_back(2);   // songs
  b.push_back(0);   // first
  const Bytes code(nsf.begin() + 0x80, nsf.end());
  le32(b, static_cast<uint32_t>(code.size()));
  text(b, "DATA", 4);
  b.insert(b.end(), code.begin(), code.end());
  using namespace std::string_literals;
  const std::string auth =
      "Game\0"
      "Tester\0"
      "2026\0"
      "x\0"s;
  le32(b, static_cast<uint32_t>(auth.size()));
  text(b, "auth", 4);
  b.insert(b.end(), auth.begin(), auth.end());
  le32(b, 8);
  text(b, "time", 4);
  le32(b, 3000);
  le32(b, 4000);
  le32(b, 0);
  text(b, "NEND", 4);
  return b;
}

Bytes gbs() {
  Bytes b;
  text(b, "GBS", 3);
  b.push_back(1);  // version
  b.push_back(2);  // songs
  b.push_back(1);  // first song
  le16(b, 0x400);  // load
  le16(b, 0x400);  // init
  le16(b, 0x410);  // play
  le16(b, 0xFFFE);
  b.push_back(0);  // timer modulo
  b.push_back(0);  // timer control: vertical blank
  text(b, "Seed", 32);
  text(b, "Tester", 32);
  text(b, "2026", 32);
  // init: square 1 at full volume, about 440 Hz, then return; play: return.
  Bytes code = {0x3E, 0x80, 0xE0, 0x26,  // NR52 on
                0x3E, 0x77, 0xE0, 0x24,  // NR50
                0x3E, 0x11, 0xE0, 0x25,  // NR51
                0x3E, 0xF0, 0xE0, 0x12,  // NR12 volume
                0x3E, 0x9E, 0xE0, 0x13,  // NR13
                0x3E, 0x87, 0xE0, 0x14,  // NR14 trigger
                0xC9};
  code.resize(0x10, 0x00);
  code.push_back(0xC9);
  b.insert(b.end(), code.begin(), code.end());
  return b;
}

Bytes spc() {
  Bytes b;
  text(b, "SNES-SPC700 Sound File Data v0.30", 33);
  append(b, {0x1A, 0x1A, 0x1A, 30});
  le16(b, 0x0200);                // PC
  append(b, {0, 0, 0, 0, 0xEF});  // A X Y PSW SP
  le16(b, 0);
  text(b, "Seed", 32);
  text(b, "Game", 32);
  text(b, "Tester", 16);
  text(b, "", 32);
  text(b, "", 11);
  text(b, "60", 3);
  text(b, "1000", 5);
  text(b, "Tester", 32);
  b.resize(0x100, 0);
  Bytes ram(0x10000, 0);
  ram[0x200] = 0x2F;  // BRA to itself
  ram[0x201] = 0xFE;
  b.insert(b.end(), ram.begin(), ram.end());
  Bytes dsp(128, 0);
  dsp[0x0C] = dsp[0x1C] = 0x7F;  // main volume
  dsp[0x6C] = 0x20;              // echo writes off
  b.insert(b.end(), dsp.begin(), dsp.end());
  b.resize(0x10200, 0);
  return b;
}

Bytes hes() {
  Bytes b;
  text(b, "HESM", 4);
  b.push_back(0);                                   // version
  b.push_back(0);                                   // first song
  le16(b, 0xE000);                                  // init address
  append(b, {0xFF, 0xF8, 0x00, 0x00, 0, 0, 0, 0});  // memory map registers
  text(b, "DATA", 4);
  Bytes code = {0xA9, 0x00, 0x8D, 0x00, 0x08,  // channel select 0
                0xA9, 0xFF, 0x8D, 0x01, 0x08,  // main volume
                0xA9, 0x80, 0x8D, 0x02, 0x08,  // frequency
                0xA9, 0xDF, 0x8D, 0x04, 0x08,  // channel on, full volume
                0x60};
  code.resize(0x2000, 0x60);
  le32(b, static_cast<uint32_t>(code.size()));
  le32(b, 0);  // load address: bank 0
  le32(b, 0);
  b.insert(b.end(), code.begin(), code.end());
  return b;
}

Bytes kss() {
  Bytes b;
  text(b, "KSCC", 4);
  le16(b, 0x0100);                                                     // load address
  const Bytes code = {0x3E, 0x08, 0xD3, 0xA0, 0x3E, 0x0F, 0xD3, 0xA1,  // AY volume A
                      0x3E, 0x00, 0xD3, 0xA0, 0x3E, 0xFE, 0xD3, 0xA1,  // tone A
                      0x3E, 0x07, 0xD3, 0xA0, 0x3E, 0x3E, 0xD3, 0xA1,  // mixer
                      0xC9, 0xC9};
  le16(b, static_cast<uint32_t>(code.size()));
  le16(b, 0x0100);  // init
  le16(b, 0x0119);  // play
  b.push_back(0);   // first bank
  b.push_back(0);   // banks
  b.push_back(0);   // extra header
  b.push_back(0);   // devices
  b.insert(b.end(), code.begin(), code.end());
  return b;
}

Bytes ay() {
  // Header with relative pointers, one song, its data, points and one memory block.
  Bytes b;
  text(b, "ZXAYEMUL", 8);
  append(b, {0, 0, 0, 0});        // file, player version, special player
  be16(b, 0x14 + 16 - 0x0C);      // author, at 0x24 (relative to 0x0C)
  be16(b, 0x14 + 16 + 7 - 0x0E);  // misc
  b.push_back(0);                 // last song
  b.push_back(0);                 // first song
  be16(b, 0x14 - 0x12);           // song table at 0x14
  // 0x14: song table: name, data
  be16(b, 0x14 + 16 + 12 - 0x14);  // name at 0x30
  be16(b, 0x14 + 16 + 17 - 0x16);  // song data at 0x35
  b.resize(0x24, 0);
  text(b, "Tester", 7);  // 0x24 author
  text(b, "Seed", 5);    // 0x2B misc
  text(b, "Song", 5);    // 0x30 name
  // 0x35: song data
  append(b, {0, 1, 2, 3});  // channel map
  be16(b, 100);             // length in frames
  be16(b, 10);              // fade
  append(b, {0, 0});        // HiReg, LoReg
  be16(b, 0x43 - 0x3F);     // points at 0x43
  be16(b, 0x49 - 0x41);     // addresses at 0x49
  // 0x43: points: stack, init, interrupt
  be16(b, 0xF000);
  be16(b, 0x8000);
  be16(b, 0x8010);
  // 0x49: addresses: address, length, offset of the block; then 0
  be16(b, 0x8000);
  be16(b, 0x20);
  be16(b, 0x55 - 0x4D);
  be16(b, 0);
  b.resize(0x55, 0);
  Bytes code = {0x3E, 0x08, 0x01, 0xFD, 0xFF, 0xED, 0x79,  // register 8
                0x3E, 0x0F, 0x01, 0xFD, 0xBF, 0xED, 0x79,  // volume 15
                0xC9};
  code.resize(0x10, 0);
  code.push_back(0xC9);
  code.resize(0x20, 0);
  b.insert(b.end(), code.begin(), code.end());
  return b;
}

Bytes sap() {
  const std::string head =
      "SAP\r\nAUTHOR \"Tester\"\r\nNAME \"Seed\"\r\nDATE \"2026\"\r\nSONGS 2\r\nDEFSONG 1\r\n"
      "TYPE B\r\nINIT 2000\r\nPLAYER 2010\r\n";
  Bytes b(head.begin(), head.end());
  append(b, {0xFF, 0xFF});
  le16(b, 0x2000);
  le16(b, 0x2010);
  Bytes code = {0xA9, 0xAF, 0x8D, 0x01, 0xD2,  // AUDC1: pure tone, volume 15
                0xA9, 0x40, 0x8D, 0x00, 0xD2,  // AUDF1
                0x60};
  code.resize(0x10, 0xEA);
  code.push_back(0x60);
  b.insert(b.end(), code.begin(), code.end());
  return b;
}

Bytes gym() {
  Bytes b;
  for (int i = 0; i < 120; ++i) {
    append(b, {0x03, 0x9F});  // PSG: channel 0 loud
    append(b, {0x03, static_cast<uint8_t>(0x80 | (i & 0x0F)), 0x03, 0x10});
    b.push_back(0x00);  // wait one frame
  }
  return b;
}

Bytes dro() {
  // DOSBox raw OPL, version 2: one note for half a second.
  Bytes b;
  text(b, "DBRAWOPL", 8);
  le16(b, 2);
  le16(b, 0);
  const Bytes pairs = {0, 0x01, 1, 0x20, 2, 0x10, 3,  0xF0, 4,    0x77, 5,  0x01, 6, 0x00,
                       7, 0xF0, 8, 0x77, 9, 0x98, 10, 0x31, 0xFF, 0xFF, 10, 0x11};
  le32(b, static_cast<uint32_t>(pairs.size() / 2));
  le32(b, 500);
  b.push_back(0);     // OPL2
  b.push_back(0);     // interleaved
  b.push_back(0);     // no compression
  b.push_back(0xFF);  // short delay code
  b.push_back(0xFE);  // long delay code
  const uint8_t regs[] = {0x01, 0x20, 0x40, 0x60, 0x80, 0x23, 0x43, 0x63, 0x83, 0xA0, 0xB0};
  b.push_back(sizeof regs);
  b.insert(b.end(), std::begin(regs), std::end(regs));
  b.insert(b.end(), pairs.begin(), pairs.end());
  return b;
}

// The AdLib formats below each hold one instrument and one note. An instrument's eleven
// OPL register values: characteristic, level, attack/decay, sustain/release (modulator,
// carrier), then feedback/connection and the two wave selects; the order differs by format.
constexpr uint8_t kOplVoice[] = {0x01, 0x01, 0x10, 0x00, 0xF0, 0xF0, 0x77, 0x77, 0x00, 0x00, 0x00};

Bytes rad() {
  // Reality AdLib Tracker 1.0: signature, version, flags (speed 6, no description),
  // instruments (number, 11 bytes; 0 ends), the order list, 32 pattern offsets, patterns of
  // lines (line number, bit 7 on the last) of channel entries (channel, bit 7 on the last;
  // octave and note; instrument and effect; a parameter when there is an effect).
  Bytes b;
  text(b, "RAD by REALiTY!!", 16);
  append(b, {0x10, 0x06, 0x01});
  b.insert(b.end(), std::begin(kOplVoice), std::end(kOplVoice));
  append(b, {0x00, 0x01, 0x00});  // end of instruments; one order: pattern 0
  const size_t patternAt = b.size() + 32 * 2;
  le16(b, static_cast<uint32_t>(patternAt));
  for (int i = 1; i < 32; ++i) le16(b, 0);
  append(b, {0x00, 0x80, 0x41, 0x10});               // line 0: C#4 with instrument 1
  append(b, {0x10, 0x80, 0x0F, 0x00});               // line 16: key off
  append(b, {0x80 | 0x20, 0x80, 0x00, 0x0D, 0x00});  // line 32: pattern break
  return b;
}

Bytes hsc() {
  // HSC-Tracker: 128 instruments of 12 bytes, 51 orders (0xFF ends), then patterns of
  // 64 rows of 9 channels, each a note and an effect byte. No signature: taken by extension.
  Bytes b(128 * 12, 0);
  std::copy(std::begin(kOplVoice), std::end(kOplVoice), b.begin());
  Bytes orders(51, 0xFF);
  orders[0] = 0;
  b.insert(b.end(), orders.begin(), orders.end());
  Bytes pattern(64 * 9 * 2, 0);
  pattern[0] = 0x0D;        // row 0, channel 0: a note
  pattern[32 * 18] = 0x7F;  // row 32: key off
  b.insert(b.end(), pattern.begin(), pattern.end());
  return b;
}

Bytes cmf() {
  // Creative Music File 1.1: a header of offsets and timing, instruments of 16 bytes, then
  // MIDI events with variable-length delta times.
  constexpr uint16_t kInstruments = 40, kTitle = kInstruments + 16, kMusic = kTitle + 5;
  Bytes b;
  text(b, "CTMF", 4);
  le16(b, 0x0101);
  le16(b, kInstruments);
  le16(b, kMusic);
  le16(b, 48);  // ticks per quarter note
  le16(b, 96);  // ticks per second
  le16(b, kTitle);
  le16(b, 0);  // composer
  le16(b, 0);  // remarks
  Bytes used(16, 0);
  used[0] = 1;
  b.insert(b.end(), used.begin(), used.end());
  le16(b, 1);    // instruments
  le16(b, 120);  // tempo
  b.insert(b.end(), std::begin(kOplVoice), std::end(kOplVoice));
  b.resize(kTitle, 0);
  text(b, "Seed", 5);
  append(b, {0x00, 0xC0, 0x00, 0x00, 0x90, 0x3C, 0x7F, 0x60, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F,
             0x00});
  return b;
}

Bytes rawOpl() {
  // Raw OPL capture: signature and clock, then {value, register} pairs; register 0 is a
  // delay of `value` ticks, 0xFFFF ends.
  Bytes b;
  text(b, "RAWADATA", 8);
  le16(b, 1193);  // ticks of 1 ms
  const uint8_t pairs[] = {0x20, 0x01, 0x01, 0x20, 0x10, 0x40, 0xF0, 0x60, 0x77, 0x80, 0x01,
                           0x23, 0x00, 0x43, 0xF0, 0x63, 0x77, 0x83, 0x98, 0xA0, 0x31, 0xB0,
                           250,  0x00, 250,  0x00, 0x11, 0xB0, 100,  0x00, 0xFF, 0xFF};
  b.insert(b.end(), std::begin(pairs), std::end(pairs));
  return b;
}

Bytes readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An archive of the given libarchive format holding a few files and a folder.
Bytes archiveOf(int format, const std::vector<std::pair<std::string, Bytes>>& members) {
  archive* a = archive_write_new();
  archive_write_set_format(a, format);
  Bytes out(1 << 20);
  size_t used = 0;
  archive_write_open_memory(a, out.data(), out.size(), &used);
  for (const auto& [name, data] : members) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, name.c_str());
    archive_entry_set_filetype(e, name.back() == '/' ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_size(e, static_cast<la_int64_t>(data.size()));
    archive_write_header(a, e);
    if (!data.empty()) archive_write_data(a, data.data(), data.size());
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
  out.resize(used);
  return out;
}

// A standard MIDI file in a RIFF RMID wrapper, with a chunk before its data chunk so that
// the walk over the chunks has a step to take.
Bytes rmi(const Bytes& smf, bool listFirst) {
  Bytes body;
  text(body, "RMID", 4);
  if (listFirst) {
    text(body, "LIST", 4);
    le32(body, 12);
    text(body, "INFOISFT", 8);
    le32(body, 0);
  }
  text(body, "data", 4);
  le32(body, static_cast<uint32_t>(smf.size()));
  body.insert(body.end(), smf.begin(), smf.end());
  if (smf.size() % 2) body.push_back(0);
  Bytes b;
  text(b, "RIFF", 4);
  le32(b, static_cast<uint32_t>(body.size()));
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// An archive of the given libarchive format and filter holding one file: packed modules.
Bytes packedOne(int format, int filter, const std::string& name, const Bytes& data) {
  archive* a = archive_write_new();
  archive_write_set_format(a, format);
  if (filter != ARCHIVE_FILTER_NONE) archive_write_add_filter(a, filter);
  Bytes out(data.size() * 2 + (1 << 16));
  size_t used = 0;
  archive_write_open_memory(a, out.data(), out.size(), &used);
  archive_entry* e = archive_entry_new();
  archive_entry_set_pathname(e, name.c_str());
  archive_entry_set_filetype(e, AE_IFREG);
  archive_entry_set_perm(e, 0644);
  archive_entry_set_size(e, static_cast<la_int64_t>(data.size()));
  archive_write_header(a, e);
  archive_write_data(a, data.data(), data.size());
  archive_entry_free(e);
  archive_write_close(a);
  archive_write_free(a);
  out.resize(used);
  return out;
}

}  // namespace

std::vector<Seed> allSeeds(const std::string& scratch) {
  fx::ModSpec twoSongs;
  twoSongs.twoSubsongs = true;
  const Bytes mod = fx::mod(), mod2 = fx::mod(twoSongs);
  std::vector<Seed> seeds = {
      {"mod", "mod", "", false, {mod, mod2}},
      {"mod-xmp", "mod", "xmp", false, {mod, mod2}},
      {"psid", "sid", "", false, {t::psidTune(1), t::psidTune(3)}},
      {"rsid", "sid", "", false, {rsid()}},
      {"nsf", "nsf", "", false, {t::nsfTune(1), t::nsfTune(3)}},
      {"nsfe", "nsfe", "", false, {nsfe()}},
      {"gbs", "gbs", "", false, {gbs()}},
      {"spc", "spc", "", false, {spc()}},
      {"hes", "hes", "", false, {hes()}},
      {"kss", "kss", "", false, {kss()}},
      {"ay", "ay", "", false, {ay()}},
      {"sap", "sap", "", false, {sap()}},
      {"vgm", "vgm", "", false, {t::vgmTone("Seed")}},
      {"vgz", "vgz", "", false, {fx::gzipped(t::vgmTone("Seed"))}},
      {"gym", "gym", "", false, {gym()}},
      {"mid", "mid", "", false, {t::midiFile(), fx::midi()}},
      {"imf", "imf", "", false, {t::imfTone()}},
      {"dro", "dro", "", false, {dro()}},
      {"rad", "rad", "", false, {rad()}},
      {"hsc", "hsc", "", false, {hsc()}},
      {"cmf", "cmf", "", false, {cmf()}},
      {"raw", "raw", "", false, {rawOpl()}},
      {"wav",
       "wav",
       "",
       false,
       {fx::wav({.seconds = 0.5}), fx::wav({.seconds = 0.3, .sampleRate = 8000})}},
      {"rmi", "rmi", "", false, {rmi(t::midiFile(), false), rmi(fx::midi(), true)}},
      // Packed modules as libxmp takes them: gzip, bzip2 and xz streams, and ZIPs (.mdz).
      {"mod-packed",
       "mod",
       "xmp",
       false,
       {fx::gzipped(mod), packedOne(ARCHIVE_FORMAT_RAW, ARCHIVE_FILTER_BZIP2, "a.mod", mod2),
        packedOne(ARCHIVE_FORMAT_RAW, ARCHIVE_FILTER_XZ, "a.mod", mod),
        packedOne(ARCHIVE_FORMAT_ZIP, ARCHIVE_FILTER_NONE, "a.mod", mod2)}},
      // Audio, then 2 GiB of nothing: a demuxer that looks for the next chunk reads it all.
      {"wav-tail", "wav", "", false, {fx::wav({.seconds = 0.15, .sampleRate = 44100})}},
  };
  for (Seed& s : seeds) {
    const std::string& f = s.format;
    if (f.rfind("mod", 0) == 0)
      s.family = "tracker";
    else if (f == "psid" || f == "rsid")
      s.family = "sid";
    else if (f == "mid" || f == "rmi")
      s.family = "midi";
    else if (f == "imf" || f == "dro" || f == "rad" || f == "hsc" || f == "cmf" || f == "raw")
      s.family = "adlib";
    else if (f.rfind("wav", 0) == 0)
      s.family = "recorded";
    else
      s.family = "console";
    if (f == "wav-tail") s.tail = 2LL << 30;
  }
  // Compressed formats from the ffmpeg tool, with tags and a cover.
  const std::string wav = scratch + "/seed.wav";
  fx::writeFile(wav, fx::wav({.seconds = 0.5}));
  for (const char* ext : {"mp3", "ogg", "flac", "m4a", "opus", "aiff"}) {
    const std::string out = scratch + "/seed." + ext;
    const bool cover = std::string(ext) != "opus" && std::string(ext) != "ogg";
    if (fx::encode(wav, out, cover))
      seeds.push_back({ext, ext, "", false, {readAll(out)}, "recorded"});
  }
  // A playlist naming a local file: it must never be played.
  const std::string hls =
      "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\n" + wav + "\n#EXT-X-ENDLIST\n";
  seeds.push_back({"m3u8", "m3u8", "", false, {Bytes(hls.begin(), hls.end())}, "recorded"});
  const std::vector<std::pair<std::string, Bytes>> members = {{"album/", {}},
                                                              {"album/a.mod", mod},
                                                              {"album/b.sid", t::psidTune(1)},
                                                              {"c.nsf", t::nsfTune(1)}};
  seeds.push_back({"zip", "zip", "", true, {archiveOf(ARCHIVE_FORMAT_ZIP, members)}, "archive"});
  seeds.push_back(
      {"tar", "tar", "", true, {archiveOf(ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, members)}, "archive"});
  seeds.push_back({"7z", "7z", "", true, {archiveOf(ARCHIVE_FORMAT_7ZIP, members)}, "archive"});
  seeds.push_back({"gz", "gz", "", true, {fx::gzipped(mod)}, "archive"});
  return seeds;
}

}  // namespace qa::fuzz
