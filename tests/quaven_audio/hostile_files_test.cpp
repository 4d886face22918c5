// Files made to hurt: each is refused, as a file of an unknown format is, or played; none
// takes the process down. The cases found by hand are made here; the fuzz driver's finds
// (bench/fuzz) are kept in corpus/ and go through the same steps.
#include <gtest/gtest.h>
#include <quaven_audio_exports.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "audio_fixtures.h"
#include "engine.h"
#include "quaven_audio/backends/fixtures.h"

namespace qa::test {
namespace {

namespace fs = std::filesystem;
namespace fx = qa::fixtures;

enum class Outcome { Refused, Played, Either };

// What the player does with a file: check, probe, load, play, seek, stop.
bool playsThrough(const std::string& path) {
  const bool playable = quaven_can_play(path.c_str()) != 0;
  const int subsongs = quaven_probe_subsong_count(path.c_str());
  for (int i = 0; i < subsongs; ++i) quaven_probe_get_title(i);
  if (quaven_load_file(path.c_str()) != 0) return false;
  EXPECT_TRUE(playable) << "loaded what can_play refused";
  quaven_play();
  float buf[1024 * 2];
  int64_t got = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (got < kSampleRate / 2 && std::chrono::steady_clock::now() < deadline) {
    const int n = Engine::instance().pullAvailable(buf, 1024);
    got += n;
    if (n == 0 && !quaven_is_playing()) break;
    if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  quaven_seek_seconds(3.0);
  while (quaven_is_seeking() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  quaven_get_position_seconds();
  quaven_stop();
  quaven_unload();
  return true;
}

void setBe16(Bytes& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}

Bytes withPsidDataOffset(uint32_t offset) {
  Bytes b = psidTune(1);
  setBe16(b, 6, offset);
  return b;
}

Bytes vgmWith(size_t at, uint32_t value, size_t keep = 0) {
  Bytes b = vgmTone("Hostile");
  setLe32(b, at, value);
  if (keep) b.resize(keep);
  return b;
}

Bytes wavAtRate(uint32_t rate) {
  Bytes b = fx::wav({.seconds = 0.05});
  setLe32(b, 24, rate);          // sample rate
  setLe32(b, 28, rate * 2 * 2);  // byte rate
  return b;
}

class HostileFiles : public ::testing::Test {
protected:
  static void SetUpTestSuite() { ASSERT_TRUE(Engine::instance().initNullOutput()); }
  TempDir dir;
};

TEST_F(HostileFiles, EachIsRefusedOrPlayedAsItShouldBe) {
  const std::string wav = dir.file("tone.wav");
  fx::writeFile(wav, fx::wav({.seconds = 0.2}));
  const std::string hls =
      "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\n" + wav + "\n#EXT-X-ENDLIST\n";
  const struct {
    const char* name;
    Bytes data;
    Outcome outcome;
  } cases[] = {
      {"clock-flag.vgm", vgmWith(0x0C, 0x80000000), Outcome::Refused},
      {"clock-huge.vgm", vgmWith(0x0C, 0x0FFFFFFF), Outcome::Refused},
      {"data-past-end.vgm", vgmWith(0x34, 0xFF, 0x80), Outcome::Refused},
      {"minimal.sid", minimalPsid(), Outcome::Played},
      {"data-offset.sid", withPsidDataOffset(0xFFFF), Outcome::Refused},
      {"one-hertz.wav", wavAtRate(1), Outcome::Played},
      {"sixteen-megahertz.wav", wavAtRate(16'777'215), Outcome::Either},
      {"local.m3u8", Bytes(hls.begin(), hls.end()), Outcome::Refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(c.name);
    writeBytes(path, c.data);
    const bool played = playsThrough(path);
    if (c.outcome != Outcome::Either) {
      EXPECT_EQ(played, c.outcome == Outcome::Played);
    }
    if (!played) {
      EXPECT_EQ(quaven_can_play(path.c_str()), 0);
    }
  }
}

TEST_F(HostileFiles, PathsThatAreNoMusicFilesAreRefusedWithoutBlocking) {
  const std::string fifo = dir.file("pipe.mod");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string link = dir.file("status.mod");
  fs::create_symlink("/proc/self/status", link);
  for (const std::string& path : {fifo, link, std::string("/dev/zero"),
                                  std::string("/proc/self/maps"), dir.path().string()}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(quaven_can_play(path.c_str()), 0);
    EXPECT_EQ(quaven_probe_subsong_count(path.c_str()), 0);
    EXPECT_NE(quaven_load_file(path.c_str()), 0);
  }
}

// A module of more than its format allows is refused from its size alone, unread.
TEST_F(HostileFiles, FilesLargerThanTheirFormatAllowsAreRefused) {
  const std::string path = dir.file("huge.mod");
  writeBytes(path, fx::mod());
  ASSERT_EQ(::truncate(path.c_str(), 300LL << 20), 0);  // sparse: no disk is used
  EXPECT_EQ(quaven_can_play(path.c_str()), 0);
  EXPECT_NE(quaven_load_file(path.c_str()), 0);
}

TEST_F(HostileFiles, FuzzFindsAreRefusedOrPlayed) {
  std::error_code ec;
  int files = 0;
  for (const auto& entry : fs::directory_iterator(QA_CORPUS_DIR, ec)) {
    if (!entry.is_regular_file() || entry.path().extension() == ".md") continue;
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    std::string path = entry.path().string();
    if (name.find("zero-tail") != std::string::npos) {
      // Kept without its tail: 2 GiB of zeros put back here, sparse, so no disk is used.
      path = dir.file(name);
      fs::copy_file(entry.path(), path, fs::copy_options::overwrite_existing);
      ASSERT_EQ(::truncate(path.c_str(), 2LL << 30), 0);
    }
    playsThrough(path);
    ++files;
  }
  EXPECT_GT(files, 0) << "corpus at " << QA_CORPUS_DIR;
}

}  // namespace
}  // namespace qa::test
