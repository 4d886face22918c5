/*
 * Checks the audio decoders and the backend registry on small tunes that are built in memory and
 * written to a temporary directory. A decoder is opened on such a tune, its loudness is measured,
 * and the measurement is repeated with a voice muted to show which mask bit belongs to which
 * voice. Digests are compared with the md5sum and sha1sum commands, which must be installed.
 * Engine, Registry and the chosen sound font belong to the whole process, so a test that changes
 * them has to put them back or stop playback.
 */
#include <gtest/gtest.h>
#include <quaven_audio_exports.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <thread>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <zlib.h>

#include "decoders/adplug_decoder.h"
#include "decoders/backends.h"
#include "decoders/gme_decoder.h"
#include "decoders/midi_decoder.h"
#include "decoders/sid_decoder.h"
#include "engine.h"
#include "md5.h"
#include "mt32_roms.h"
#include "sha1.h"
#include "modules/module_loader.h"
#include "quaven_audio/backends/fixtures.h"
#include "registry.h"

namespace qa::test {
namespace {

// Kept a factor of ten above kSilent: a level between the two fails either check, so a faint
// residue passes neither as sound nor as silence.
constexpr double kAudible = 0.01;
constexpr double kSilent = 1e-3;
// Counted in frames, not samples; a stereo buffer for it holds twice as many floats.
constexpr int kHalfSecond = kSampleRate / 2;

// EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value. After a
// failed open the caller therefore still gets the decoder and goes on with it.
std::unique_ptr<Decoder> openWith(std::unique_ptr<Decoder> d, const std::string& path) {
  EXPECT_TRUE(d->open(path)) << path << ": " << d->error();
  return d;
}

// Digest from the system's own tool, so the check doesn't trust our implementation.
std::string md5sumOf(const std::string& path) {
  std::string cmd = "md5sum '" + path + "'";
  std::FILE* p = ::popen(cmd.c_str(), "r");
  // An empty result cannot equal a real digest, so a failed start of the tool makes the caller's
  // comparison fail.
  if (!p) return {};
  char buf[128] = {};
  const size_t n = std::fread(buf, 1, sizeof buf - 1, p);
  ::pclose(p);
  // The tool prints the 32 hex digits first and the file name after them.
  return std::string(buf, std::min<size_t>(n, 32));
}

// Renders a while before measuring so attack transients are out of the way.
double settledRms(Decoder& d, int skip, int frames) {
  // Called just to move the decoder on by skip frames; the level it returns is dropped.
  renderRms(d, skip);
  return renderRms(d, frames);
}

TEST(SidDecoder, PlaysToneAndMutingItsVoiceSilencesIt) {
  TempDir dir;
  const std::string path = dir.file("tone.sid");
  writeBytes(path, psidTune(3));

  auto d = openWith(makeSidDecoder(), path);
  EXPECT_EQ(d->subsongCount(), 3);
  EXPECT_EQ(d->currentSubsong(), 0);
  EXPECT_EQ(d->voiceCount(), 3);
  ASSERT_EQ(d->chips().size(), 1u);
  EXPECT_EQ(d->chips()[0].name, "SID 6581");
  EXPECT_EQ(d->chips()[0].voiceCount, 3);
  EXPECT_EQ(d->metadata().title, "Test Tune");
  EXPECT_EQ(d->metadata().artist, "Test Author");
  // The tune states no length, so it has to be reported as one without an end.
  EXPECT_TRUE(d->has(CapNeverEnds));
  EXPECT_GT(settledRms(*d, 4800, kHalfSecond), kAudible);

  // The volume write at init clicks even with every voice muted; let it settle.
  auto muted = openWith(makeSidDecoder(), path);
  // A set bit mutes. Bit 0 is the voice that carries the tone; the mask 2 further down hits the
  // second voice, which is quiet anyway.
  muted->setMuteMask(1);
  EXPECT_LT(settledRms(*muted, kHalfSecond, kHalfSecond), kSilent);

  // Muting another voice leaves the one that plays alone.
  auto other = openWith(makeSidDecoder(), path);
  other->setMuteMask(2);
  EXPECT_GT(settledRms(*other, 4800, kHalfSecond), kAudible);

  EXPECT_TRUE(d->selectSubsong(2));
  EXPECT_EQ(d->currentSubsong(), 2);
  // Three songs make 0 to 2 the valid range, so 3 is the first refused index.
  EXPECT_FALSE(d->selectSubsong(3));
  EXPECT_FALSE(d->selectSubsong(-1));
}

// Audio the engine plays, pulled as a device would but only once the producer made it.
std::vector<float> heard(int frames) {
  std::vector<float> out(static_cast<size_t>(frames) * 2);
  int got = 0;
  // Limits the wait in real time: if the producer stalls, the function returns fewer frames than
  // asked for and does not hang the run.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (got < frames && std::chrono::steady_clock::now() < deadline) {
    // Asks for no more than the room left, and writes behind what is already there; got counts
    // frames, hence the factor of two.
    const int n =
        Engine::instance().pullAvailable(out.data() + got * 2, std::min(1024, frames - got));
    got += n;
    // Nothing was ready, so give the producer thread a moment before asking again.
    if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Cut to what really arrived, otherwise trailing zeros would lower the pitch that pitchOf
  // computes.
  out.resize(static_cast<size_t>(got) * 2);
  return out;
}

// Rises of the left channel through its mean, per second, with a margin of half its RMS
// so that ripple on a falling or rising edge counts once.
double pitchOf(const std::vector<float>& pcm) {
  const size_t frames = pcm.size() / 2;
  double mean = 0, power = 0;
  for (size_t i = 0; i < frames; ++i) mean += pcm[i * 2];
  // With a constant offset in the signal, crossings of zero would be missed or miscounted;
  // crossings of the mean are not affected.
  mean /= static_cast<double>(frames);
  for (size_t i = 0; i < frames; ++i) power += (pcm[i * 2] - mean) * (pcm[i * 2] - mean);
  const double margin = 0.5 * std::sqrt(power / static_cast<double>(frames));
  int rises = 0;
  bool low = false;
  for (size_t i = 0; i < frames; ++i) {
    const double v = pcm[i * 2] - mean;
    // A rise counts once the signal has been below -margin and then goes above +margin. With a
    // margin of 0.1 the values -0.2, 0.05, -0.02, 0.2 are one rise, although they cross zero twice
    // on the way up.
    if (v < -margin) low = true;
    if (low && v > margin) {
      ++rises;
      low = false;
    }
  }
  // Rises per frame times frames per second: 210 rises in half a second give 420.
  return rises * double(kSampleRate) / static_cast<double>(frames);
}

// The player names subsong 0 by the bare path; the header's default song must not win.
TEST(SidDecoder, BarePathPlaysSubsongZeroWhateverTheHeaderDefault) {
  TempDir dir;
  const std::string path = dir.file("three.sid");
  // The last argument is the header's default song, which the PSID format counts from one, so 3
  // means subsong 2.
  writeBytes(path, psidTune(3, "Test Tune", "Test Author", 3));
  // No sound device takes the audio, so heard() has to pull it.
  ASSERT_TRUE(Engine::instance().initNullOutput());
  auto pitch = [&](const std::string& enginePath) {
    EXPECT_EQ(quaven_load_file(enginePath.c_str()), 0) << enginePath;
    EXPECT_EQ(quaven_play(), 0);
    heard(kSampleRate / 10);  // the attack
    return pitchOf(heard(kSampleRate / 2));
  };
  const double bare = pitch(path);
  // Has to be read before the next load makes another subsong the audible one.
  EXPECT_EQ(Engine::instance().audibleInfo()->subsong, 0);
  const double first = pitch(path + "?subsong=0");
  const double third = pitch(path + "?subsong=2");
  quaven_stop();
  EXPECT_NEAR(first, 420.0, 40.0);
  EXPECT_NEAR(bare, first, first * 0.05);
  // The third song sounds at four times the first one's pitch, about 1680 against 420, so a bare
  // path that followed the header's default would miss the 5 percent window above by far.
  EXPECT_NEAR(third, 4 * first, first * 0.4);
}

// libsidplayfp crashes when two threads set up or run its players at once: the player
// renders on the producer while the main loop probes the next tune.
TEST(SidDecoder, TunesSetUpAndPlayOnTwoThreadsAtOnce) {
  TempDir dir;
  const std::string path = dir.file("minimal.sid");
  writeBytes(path, minimalPsid());
  // Each thread makes its own buffer and decoders and shares just the path, so what can collide is
  // state inside the library.
  auto work = [&] {
    std::vector<float> buf(2048 * 2);
    // Many short rounds, so that opening in one thread falls together with opening and with
    // rendering in the other.
    for (int i = 0; i < 60; ++i) {
      auto d = makeSidDecoder();
      // In a lambda this assertion leaves the lambda alone: one thread stops early, the other
      // finishes, and the join still happens.
      ASSERT_TRUE(d->open(path)) << d->error();
      for (int k = 0; k < 4; ++k) d->render(buf.data(), 2048);
    }
  };
  std::thread other(work);
  work();
  // Must come before the end of the test, since the thread uses path and the directory by
  // reference.
  other.join();
}

TEST(SidDecoder, SeekMovesForwardAndBack) {
  TempDir dir;
  const std::string path = dir.file("tone.sid");
  writeBytes(path, psidTune(1));
  auto d = openWith(makeSidDecoder(), path);
  // Returns the position reached, which may be off by up to 50 ms here; the same tolerance applies
  // to positionMs() after it.
  const int64_t at = d->seek(3000);
  EXPECT_NEAR(static_cast<double>(at), 3000.0, 50.0);
  EXPECT_NEAR(static_cast<double>(d->positionMs()), 3000.0, 50.0);
  // A backward seek, from about 3000 to 500.
  EXPECT_EQ(d->seek(500), 500);
  EXPECT_GT(renderRms(*d, 4800), kAudible);
}

TEST(SidMd5, IsTheDigestOfTheWholeFile) {
  TempDir dir;
  const std::string sid = dir.file("tone.sid");
  writeBytes(sid, psidTune(3));
  const std::string md5 = sidMd5(sid.c_str());
  EXPECT_EQ(md5.size(), 32u);
  EXPECT_EQ(md5, md5sumOf(sid));

  const std::string text = dir.file("notes.sid");
  // The name ends in .sid but the content has no SID header, so there is no digest. A missing file
  // and a null path give the same empty answer.
  writeBytes(text, Bytes(200, 'x'));
  EXPECT_EQ(sidMd5(text.c_str()), "");
  EXPECT_EQ(sidMd5(dir.file("missing.sid").c_str()), "");
  EXPECT_EQ(sidMd5(nullptr), "");
}

// Bytes of code-like variety: what a size-and-content guess took for a ROM.
Bytes variedBytes(size_t size, uint8_t salt = 0) {
  Bytes b(size);
  // Multiplying by a large odd constant and taking higher bits makes neighbouring bytes differ,
  // yet the result is the same on each run. The salt yields different content of the same size.
  for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>((i * 2654435761u) >> 13) ^ salt;
  return b;
}

std::string sha1Of(const Bytes& b) {
  Sha1 sha;
  sha.update(b.data(), b.size());
  return sha.hex();
}

// A ROM is known by its published checksum: a file of an image's size and varied bytes is
// refused, through the C interface as the ROM manager asks; a table holding its checksum
// names it, and only at the image's own size.
TEST(Mt32Roms, ImagesAreKnownByTheirChecksumOnly) {
  TempDir dir;
  for (const size_t size : {size_t(32) << 10, size_t(64) << 10, size_t(128) << 10,
                            size_t(256) << 10, size_t(512) << 10, size_t(1024) << 10}) {
    SCOPED_TRACE(size);
    const std::string path = dir.file("made_up.rom");
    writeBytes(path, variedBytes(size));
    EXPECT_STREQ(quaven_mt32_identify_rom(path.c_str()), "");
  }
  EXPECT_STREQ(quaven_mt32_identify_rom(dir.file("missing.rom").c_str()), "");
  EXPECT_STREQ(quaven_mt32_rom_status(), "") << "no synthesiser: no set is ever in use";

  const Bytes image = variedBytes(64 << 10);
  // The table below keeps a pointer into this string, so it must stay alive and unchanged as long
  // as the table is used.
  const std::string digest = sha1Of(image);
  // Both rows hold the image's digest, but the second claims 128 KiB; the 64 KiB file must get the
  // first row's name.
  const Mt32RomImage table[] = {{64 << 10, digest.c_str(), "Control ROM (test)"},
                                {128 << 10, digest.c_str(), "Control ROM (larger)"}};
  Bytes changed = image;
  // One flipped bit keeps the size and changes the digest. The "longer" case does the opposite and
  // adds a zero byte, giving 65537 bytes.
  changed[1000] ^= 1;
  const struct {
    const char* file;
    Bytes bytes;
    const char* name;
  } cases[] = {
      {"ctrl.rom", image, "Control ROM (test)"},
      {"changed.rom", changed, ""},
      {"longer.rom", [&] { Bytes b = image; b.push_back(0); return b; }(), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    writeBytes(dir.file(c.file), c.bytes);
    EXPECT_EQ(identifyMt32Rom(dir.file(c.file), table), c.name);
  }
  // The built-in table: whole images of the sizes the units hold, digests as published.
  for (const Mt32RomImage& i : knownMt32Roms()) {
    SCOPED_TRACE(i.name);
    EXPECT_TRUE(i.size == 64 << 10 || i.size == 128 << 10 || i.size == 512 << 10 ||
                i.size == 1024 << 10);
    // Sha1::hex() writes lower-case digits, so a table entry with a capital letter or a stray
    // space could not match as text.
    EXPECT_EQ(std::string(i.sha1).find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(std::strlen(i.sha1), 40u);
  }
}

TEST(Sha1, MatchesKnownDigestsAndTheSystemTool) {
  const auto of = [](const std::string& text) {
    Sha1 sha;
    sha.update(text.data(), text.size());
    return sha.hex();
  };
  EXPECT_EQ(of(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(of("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  TempDir dir;
  // The lengths sit around the padding limits. SHA-1 adds one marker byte and an eight-byte length
  // to 64-byte blocks: 55 + 9 is exactly one block, 56 needs a second; 119 + 9 is exactly two, 120
  // needs a third. 70000 spans many blocks.
  for (size_t len : {1, 55, 56, 63, 64, 65, 119, 120, 1000, 70000}) {
    const Bytes data = variedBytes(len, 0x5a);
    const std::string path = dir.file("data.bin");
    writeBytes(path, data);
    std::FILE* p = ::popen(("sha1sum '" + path + "'").c_str(), "r");
    ASSERT_TRUE(p);
    char buf[128] = {};
    const size_t n = std::fread(buf, 1, sizeof buf - 1, p);
    ::pclose(p);
    EXPECT_EQ(sha1Of(data), std::string(buf, std::min<size_t>(n, 40))) << "length " << len;
  }
}

TEST(Md5, MatchesSystemToolAcrossBlockBoundaries) {
  TempDir dir;
  // MD5 pads to the same block limits as SHA-1. Length 0 is tried here as well, where data() of
  // the empty vector may be null.
  for (size_t len : {0, 1, 55, 56, 63, 64, 65, 119, 120, 1000, 70000}) {
    Bytes data(len);
    // Adding len shifts the pattern, so the files also differ in their first bytes; the sum wraps
    // at 256.
    for (size_t i = 0; i < len; ++i) data[i] = static_cast<uint8_t>(i * 7 + len);
    const std::string path = dir.file("blob" + std::to_string(len));
    writeBytes(path, data);
    EXPECT_EQ(md5Hex(data.data(), data.size()), md5sumOf(path)) << "length " << len;
  }
}

struct MidiCase {
  const char* name;
  MidiSpec spec;
  int64_t durationMs;
  // The expected mt32Fallback(), set by a SysEx message or by a mention in the text.
  bool mt32;
  bool riff = false;
};

// The same SMF inside a RIFF RMID wrapper, as .rmi files carry it.
Bytes riffWrapped(const Bytes& smf) {
  // The four zeros are room for the outer size, which is known only once the whole chunk has been
  // added.
  Bytes b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'R', 'M', 'I', 'D', 'd', 'a', 't', 'a'};
  const uint32_t n = static_cast<uint32_t>(smf.size());
  // RIFF sizes are little-endian, lowest byte first.
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(n >> (8 * i)));
  b.insert(b.end(), smf.begin(), smf.end());
  // RIFF chunks are padded to an even length. The pad byte is not part of the data size n but does
  // count in the outer size.
  if (n & 1) b.push_back(0);
  // Leaves out the first eight bytes, the "RIFF" tag and the size itself. For an SMF of 101 bytes:
  // 20 + 101 + 1 pad = 122 in total, so 114 is written.
  const uint32_t riff = static_cast<uint32_t>(b.size() - 8);
  for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<uint8_t>(riff >> (8 * i));
  return b;
}

TEST(MidiDecoder, ReadsDurationTitleAndMt32Markers) {
  // MIDI starts at 500000 microseconds per quarter note, so 250000 doubles the speed; 1500 ms fits
  // a change halfway, 1000 + 1000 / 2. The marker is found with and without the hyphen and in
  // lower case, while "General MIDI" must not set it.
  const MidiCase cases[] = {
      {"plain", {}, 2000, false},
      {"tempo change", {"Test Song", "", false, 250000}, 1500, false},
      {"MT-32 SysEx", {"Test Song", "", true, 0}, 2000, true},
      {"MT-32 in text", {"Test Song", "Use an MT-32 for this", false, 0}, 2000, true},
      {"MT32 in text, lower case", {"Test Song", "mt32 version", false, 0}, 2000, true},
      {"General MIDI text", {"Test Song", "General MIDI", false, 0}, 2000, false},
      {"RIFF wrapped", {}, 2000, false, true},
  };
  TempDir dir;
  for (const MidiCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(c.riff ? "song.rmi" : "song.mid");
    writeBytes(path, c.riff ? riffWrapped(midiFile(c.spec)) : midiFile(c.spec));
    auto d = openWith(makeMidiDecoder(), path);
    EXPECT_EQ(d->durationMs(), c.durationMs);
    EXPECT_EQ(d->subsongCount(), 1);
    EXPECT_EQ(d->subsongInfo(0).title, "Test Song");
    EXPECT_EQ(d->subsongInfo(0).durationMs, c.durationMs);
    EXPECT_EQ(d->mt32Fallback(), c.mt32);
  }
}

TEST(MidiDecoder, DamagedFilesNeverReadPastTheirEnd) {
  // Every truncation and a sweep of single-byte corruptions: the parser either accepts
  // the bytes with a sane length or says why not.
  Bytes full = midiFile({"Test Song", "text", true, 250000});
  // Accepts both outcomes, as many damaged files are still valid MIDI. What fails is a negative
  // duration, or a refusal without a message.
  auto check = [](const Bytes& data) {
    MidiFileInfo info;
    std::string error;
    if (parseMidiFile(data, info, error)) {
      EXPECT_GE(info.durationMs, 0);
    } else {
      EXPECT_FALSE(error.empty());
    }
  };
  // Runs from the empty file to the complete one, both included.
  for (size_t n = 0; n <= full.size(); ++n) check(Bytes(full.begin(), full.begin() + n));
  for (size_t i = 0; i < full.size(); ++i) {
    // 0x7f and 0x80 lie on either side of the top bit, which marks a status byte and also a
    // continued variable-length number; 0xff introduces a meta event.
    for (uint8_t v : {0x00, 0x7f, 0x80, 0xff}) {
      Bytes bad = full;
      bad[i] = v;
      check(bad);
    }
  }
}

TEST(MidiDecoder, SoundFontPlaysNoteMutedChannelIsSilentAndTrackEnds) {
  if (::access("/usr/share/sounds/sf2/TimGM6mb.sf2", R_OK) != 0)
    GTEST_SKIP() << "default sound font not installed";
  TempDir dir;
  const std::string path = dir.file("song.mid");
  writeBytes(path, midiFile());

  auto d = openWith(makeMidiDecoder(), path);
  // One voice for each of the sixteen MIDI channels; mask bit 0 below is the channel that plays
  // the note.
  EXPECT_EQ(d->voiceCount(), 16);
  EXPECT_GT(settledRms(*d, 2400, kHalfSecond), kAudible);

  auto muted = openWith(makeMidiDecoder(), path);
  muted->setMuteMask(1);
  // Measured from the first frame, without settling: the mask was set before any rendering, so not
  // even the attack may be heard.
  EXPECT_LT(renderRms(*muted, kHalfSecond), kSilent);

  const std::string rmi = dir.file("song.rmi");
  writeBytes(rmi, riffWrapped(midiFile()));
  auto wrapped = openWith(makeMidiDecoder(), rmi);
  EXPECT_GT(settledRms(*wrapped, 2400, kHalfSecond), kAudible);

  // The file is two seconds long: it must report its end soon after.
  std::vector<float> buf(4800 * 2);
  // Starts at zero although this decoder has already rendered more than half a second above, so
  // the limit of three seconds leaves room for the note's release.
  int64_t frames = 0;
  ReadResult r;
  // The ten-second cap turns a decoder that does not report its end into a wrong status instead of
  // an endless loop.
  do {
    r = d->render(buf.data(), 4800);
    frames += r.frames;
  } while (r.status == ReadStatus::Decoded && frames < 10 * kSampleRate);
  EXPECT_EQ(r.status, ReadStatus::EndOfStream);
  EXPECT_LT(frames, 3 * kSampleRate);

  // Seeking back after the end must make the decoder playable again, which the next render
  // confirms.
  EXPECT_NEAR(static_cast<double>(d->seek(1000)), 1000.0, 5.0);
  EXPECT_EQ(d->render(buf.data(), 480).status, ReadStatus::Decoded);

  // A chosen font that is gone or broken gives way to the system's.
  for (const std::string& font : {dir.file("gone.sf2"), dir.file("broken.sf2")}) {
    // A valid RIFF start with nothing behind the form type. Only this file is written; gone.sf2
    // stays missing.
    writeBytes(dir.file("broken.sf2"), Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 's', 'f', 'b', 'k'});
    // The choice belongs to the process, not to a decoder, so it is made before the decoder is
    // created.
    quaven_midi_set_soundfont(font.c_str());
    auto fallback = openWith(makeMidiDecoder(), path);
    EXPECT_GT(settledRms(*fallback, 2400, kHalfSecond), kAudible) << font;
  }
  // Clears the choice, or later MIDI tests in this process would begin with the broken font.
  quaven_midi_set_soundfont("");
}

TEST(GmeDecoder, VgmTagsLengthVoicesAndMute) {
  TempDir dir;
  const std::string path = dir.file("tone.vgm");
  writeBytes(path, vgmTone("Chip Tune"));

  auto d = openWith(makeGmeDecoder(), path);
  EXPECT_EQ(d->subsongCount(), 1);
  EXPECT_EQ(d->subsongInfo(0).title, "Chip Tune");
  EXPECT_NEAR(static_cast<double>(d->durationMs()), 2000.0, 20.0);
  EXPECT_EQ(d->metadata().album, "Test Game");
  EXPECT_EQ(d->metadata().artist, "Tester");
  ASSERT_GE(d->voiceCount(), 4);
  EXPECT_FALSE(d->voiceName(0).empty());
  ASSERT_EQ(d->chips().size(), 1u);
  EXPECT_GT(renderRms(*d, kHalfSecond), kAudible);

  if (d->has(CapHasChannelData)) {
    // Laid out voice after voice: the first 256 floats are voice 0, the next 256 voice 1.
    std::vector<float> voices(8 * 256);
    ASSERT_GT(d->channelData(voices.data(), 8, 256), 0);
    double energy = 0;
    for (int i = 0; i < 256; ++i) energy += std::abs(voices[i]);
    EXPECT_GT(energy, 0.0) << "voice 0 carries the tone";
  }

  auto muted = openWith(makeGmeDecoder(), path);
  muted->setMuteMask(1);
  EXPECT_LT(renderRms(*muted, kHalfSecond), kSilent);

  // Played once, the track ends at its stated length.
  std::vector<float> buf(4096 * 2);
  // Counts the half second that the loudness check above already took from this decoder; starting
  // at zero, the total would miss the stated two seconds by that much.
  int64_t frames = kHalfSecond;
  ReadResult r;
  do {
    r = d->render(buf.data(), 4096);
    frames += r.frames;
  } while (r.status == ReadStatus::Decoded && frames < 10 * kSampleRate);
  EXPECT_EQ(r.status, ReadStatus::EndOfStream);
  // Allows 20 ms either way.
  EXPECT_NEAR(static_cast<double>(frames), 2.0 * kSampleRate, 0.02 * kSampleRate);
}

TEST(GmeDecoder, GzippedVgmOpensLikeThePlainOne) {
  TempDir dir;
  const std::string path = dir.file("tone.vgz");
  const Bytes vgm = vgmTone("Packed Tune");
  gzFile gz = gzopen(path.c_str(), "wb");
  ASSERT_NE(gz, nullptr);
  gzwrite(gz, vgm.data(), static_cast<unsigned>(vgm.size()));
  // Flushes the compressed data, so it has to happen before the decoder opens the file.
  gzclose(gz);

  auto d = openWith(makeGmeDecoder(), path);
  EXPECT_EQ(d->subsongInfo(0).title, "Packed Tune");
  EXPECT_GT(renderRms(*d, kHalfSecond), kAudible);
}

// libgme ends a tune of unknown length once it has been silent a while, only when asked to.
TEST(GmeDecoder, SilenceDetectionEndsASilentTuneOfUnknownLength) {
  TempDir dir;
  const std::string path = dir.file("quiet.nsf");
  Bytes quiet = nsfTune(1);
  // 0x80 skips the 128-byte NSF header, which puts the change in the tune's code.
  quiet[0x80 + 6] = 0xB0;  // the pulse's constant volume 0: the tune is silent throughout
  writeBytes(path, quiet);
  for (const bool detect : {false, true}) {
    SCOPED_TRACE(detect ? "detection on" : "detection off");
    auto d = openWith(makeGmeDecoder(), path);
    // Set after open(), and it must still take effect: the tune then stops claiming that it has no
    // end.
    d->setParameter("silence_detection", detect ? 1 : 0);
    EXPECT_EQ(d->has(CapNeverEnds), !detect);
    std::vector<float> block(2 * 4096);
    int64_t frames = 0;
    ReadStatus status = ReadStatus::Decoded;
    // With detection off, the 30-second limit is the expected way out of this loop.
    while (status == ReadStatus::Decoded && frames < 30 * kSampleRate) {
      const ReadResult r = d->render(block.data(), 4096);
      frames += r.frames;
      status = r.status;
    }
    // Checks both directions: an end with detection on, and none within the limit with it off.
    EXPECT_EQ(status == ReadStatus::EndOfStream, detect) << "after " << frames << " frames";
  }
}

TEST(GmeDecoder, NsfSubsongsPlay) {
  TempDir dir;
  const std::string path = dir.file("tune.nsf");
  writeBytes(path, nsfTune(3));

  auto d = openWith(makeGmeDecoder(), path);
  EXPECT_EQ(d->subsongCount(), 3);
  EXPECT_TRUE(d->has(CapNeverEnds)) << "NSF states no length";
  ASSERT_TRUE(d->selectSubsong(2));
  EXPECT_EQ(d->currentSubsong(), 2);
  // The refused index must not disturb the chosen song, which the loudness check after it still
  // hears.
  EXPECT_FALSE(d->selectSubsong(3));
  EXPECT_GT(settledRms(*d, 4800, kHalfSecond), kAudible);
  EXPECT_FALSE(d->chips().empty());
  EXPECT_EQ(d->metadata().album, "Test NSF");

  // Per-voice output is real: the tone sits on the first pulse voice only.
  ASSERT_TRUE(d->has(CapHasChannelData));
  std::vector<float> voices(8 * 512);
  // The result is the number of voices filled; at least two are needed for the comparison of
  // voices 0 and 1.
  ASSERT_GE(d->channelData(voices.data(), 8, 512), 2);
  auto energy = [&](int v) {
    double e = 0;
    for (int i = 0; i < 512; ++i) e += std::abs(voices[v * 512 + i]);
    return e;
  };
  // A sum over 512 samples, so 1.0 is a mean level of about 0.002. The second voice has to be
  // exactly zero, which shows that the voices are not mixed into one another.
  EXPECT_GT(energy(0), 1.0);
  EXPECT_EQ(energy(1), 0.0);

  // Muting while playing lets the stereo echo die away first.
  d->setMuteMask(~0ull);
  EXPECT_LT(settledRms(*d, kHalfSecond, kHalfSecond), kSilent);
}

TEST(AdplugDecoder, ImfNoteLengthAndMute) {
  TempDir dir;
  const std::string path = dir.file("note.imf");
  writeBytes(path, imfTone());

  auto d = openWith(makeAdplugDecoder(), path);
  EXPECT_EQ(d->subsongCount(), 1);
  EXPECT_NEAR(static_cast<double>(d->durationMs()), 1000.0, 60.0);
  // An OPL2 chip has nine melodic channels.
  EXPECT_GE(d->voiceCount(), 9);
  EXPECT_FALSE(d->chips().empty());
  EXPECT_GT(settledRms(*d, 2400, kHalfSecond / 2), kAudible);

  auto muted = openWith(makeAdplugDecoder(), path);
  muted->setMuteMask(1);
  EXPECT_LT(settledRms(*muted, 2400, kHalfSecond / 2), kSilent);

  std::vector<float> buf(4096 * 2);
  ReadResult r;
  int64_t frames = 0;
  do {
    r = d->render(buf.data(), 4096);
    frames += r.frames;
  } while (r.status == ReadStatus::Decoded && frames < 10 * kSampleRate);
  EXPECT_EQ(r.status, ReadStatus::EndOfStream);
}

TEST(Backends, RegistersEveryBackendOnceAndRefusesText) {
  const auto backends = moduleBackends();
  std::vector<std::string> names;
  for (const auto& b : backends) names.push_back(b.name);
  // Comparing whole vectors checks the order too, and a backend registered twice would make the
  // list longer.
  EXPECT_EQ(names,
            (std::vector<std::string>{"openmpt", "xmp", "ffmpeg", "gme", "sid", "adplug", "midi"}));
  EXPECT_EQ(Registry::instance().backendNames(), names);

  // The stand-ins learn their extensions from the loaded library.
  const BackendInfo* gmeInfo = loadModuleBackend("gme");
  ASSERT_NE(gmeInfo, nullptr);
  const auto& gme = gmeInfo->extensions;
  for (const char* ext :
       {"nsf", "nsfe", "gbs", "spc", "hes", "kss", "sap", "ay", "vgm", "vgz", "gym", "rsn"})
    EXPECT_NE(std::find(gme.begin(), gme.end(), ext), gme.end()) << ext;

  TempDir dir;
  const std::string text = "This is a plain text file, not music.\n";
  const Bytes textBytes(text.begin(), text.end());
  const std::pair<const char*, const char*> cases[] = {
      {"gme", "nsf"}, {"sid", "sid"}, {"adplug", "rad"}, {"midi", "mid"}};
  for (const auto& [name, ext] : cases) {
    SCOPED_TRACE(name);
    const auto it = std::find_if(backends.begin(), backends.end(),
                                 [&](const BackendInfo& b) { return b.name == name; });
    ASSERT_NE(it, backends.end());
    // A probe is optional for a backend; where there is one, 0 means refusal.
    if (it->probe) {
      EXPECT_EQ(it->probe("notes.txt", "txt", textBytes.data(), textBytes.size()), 0);
    }
    // The text now carries an extension the backend accepts, so the refusal has to come from the
    // content.
    const std::string path = dir.file(std::string("notes.") + ext);
    writeBytes(path, textBytes);
    // Goes straight to the backend's factory, past the registry, so that the decoder's own check
    // is tested and not the probe.
    auto d = it->factory();
    EXPECT_FALSE(d->open(path));
    EXPECT_FALSE(d->error().empty());
  }
}

// libgme knows every kind but GYM by its signature alone and refuses a file without it, so
// the probe refuses such a file before a worker starts for it.
TEST(Backends, GmeProbeWantsTheSignatureOfItsKind) {
  const BackendInfo* gme = loadModuleBackend("gme");
  ASSERT_NE(gme, nullptr);
  const Bytes vgm = vgmTone("x");
  Bytes unsigned_ = vgm;
  // One byte is changed and the rest stays a valid VGM, so a refusal can only be due to the
  // signature.
  unsigned_[0] = 0xd0;  // "Vgm " no more
  // Just the start of a gzip header: the real signature is hidden inside the compressed data, so
  // the probe has to let such a file through, under .vgm as well as .vgz.
  const Bytes gzipped = {0x1f, 0x8b, 0x08, 0x00, 0, 0, 0, 0};
  const Bytes rar = {'R', 'a', 'r', '!', 0x1a, 0x07, 0x00};
  const Bytes gymLog = {0x00, 0x01, 0x2a, 0x00};  // a headerless log: a wait, a write
  const struct {
    const char* ext;
    // Refers to the buffers above without copying. The temporary in the last row lives as long as
    // the table, because brace initialisation of an aggregate extends its lifetime.
    const Bytes& head;
    bool wanted;
  } cases[] = {
      {"vgm", vgm, true},         {"nsf", vgm, true},  // the signature names the kind
      {"vgm", unsigned_, false},  {"nsf", unsigned_, false}, {"spc", unsigned_, false},
      {"ay", unsigned_, false},   {"vgz", gzipped, true},    {"vgm", gzipped, true},
      {"nsf", rar, true},         {"gym", gymLog, true},     {"gym", unsigned_, true},
      {"vgm", Bytes{'V'}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.ext) + " " + std::to_string(c.head[0]));
    // Any positive score means the backend wants the file. The one-byte head is shorter than a
    // signature and has to be refused by its size.
    EXPECT_EQ(gme->probe("f." + std::string(c.ext), c.ext, c.head.data(), c.head.size()) > 0,
              c.wanted);
  }
  TempDir dir;
  writeBytes(dir.file("mangled.vgm"), unsigned_);
  const OpenedDecoder od = Registry::instance().open(dir.file("mangled.vgm"));
  EXPECT_EQ(od.decoder, nullptr);
  // rfind with position 0 looks at the start of the text only. An error beginning with "gme:"
  // would mean that the backend was tried, not turned away by its probe.
  EXPECT_EQ(od.error.rfind("gme:", 0), std::string::npos) << od.error;
}

// With every engine backend present, each fixture reaches the backend made for it and
// plain text reaches none.
TEST(Backends, RegistryRoutesEachFormatToItsBackend) {
  TempDir dir;
  const struct {
    const char* file;
    Bytes data;
    const char* backend;
  } cases[] = {
      {"tone.sid", psidTune(1), "sid"},  {"tune.nsf", nsfTune(2), "gme"},
      {"tone.vgm", vgmTone("x"), "gme"}, {"song.mid", midiFile(), "midi"},
      {"note.imf", imfTone(), "adplug"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    writeBytes(dir.file(c.file), c.data);
    const OpenedDecoder od = Registry::instance().open(dir.file(c.file));
    // ASSERT stops the test here, with the registry's error shown, as the backend's name means
    // nothing without a decoder.
    ASSERT_NE(od.decoder, nullptr) << od.error;
    EXPECT_EQ(od.backend, c.backend);
  }
  const std::string text = "Plain words, no music at all.\n";
  // Three of the names carry a music extension, so routing by the extension alone would hand the
  // text to a backend.
  for (const char* name : {"notes.txt", "notes.sid", "notes.nsf", "notes.mid"}) {
    SCOPED_TRACE(name);
    writeBytes(dir.file(name), Bytes(text.begin(), text.end()));
    EXPECT_EQ(Registry::instance().open(dir.file(name)).decoder, nullptr);
  }
}

}  // namespace
}  // namespace qa::test
