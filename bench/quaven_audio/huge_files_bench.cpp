// can_play followed by the load, on a 2 GB file of each kind the engine reads: a small
// well-formed file followed by a sparse tail of zeros, as a damaged download or a crafted
// file would be. Printed per kind: the time of the two calls and the peak memory they
// added (its high-water mark reset first).
// Goal: under 50 ms and 64 MB each.
//
//   quaven_audio_huge_files_bench [--folder DIR]   (a file system with sparse files)
#include <fcntl.h>
#include <unistd.h>

#include <quaven_audio_exports.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio_fixtures.h"
#include "fixtures.h"

namespace fs = std::filesystem;
namespace fx = qa::fixtures;

namespace {

constexpr int64_t kSize = 2LL << 30;

long statusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::string(key).size());
  return 0;
}

struct Result {
  double canPlayMs = 0, loadMs = 0;
  long peakKb = 0;
  int canPlay = 0, load = 0;
};

double msSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// In this process, as in a player that has been running: a forked child would fault in
// every page of code and data it touches and count that as the call's time and memory.
Result measure(const std::string& path) {
  Result r;
  std::ofstream("/proc/self/clear_refs") << "5";  // the high-water mark starts again here
  const long before = statusKb("VmRSS:");
  auto t0 = std::chrono::steady_clock::now();
  r.canPlay = quaven_can_play(path.c_str());
  r.canPlayMs = msSince(t0);
  t0 = std::chrono::steady_clock::now();
  r.load = quaven_load_file(path.c_str()) == 0;
  r.loadMs = msSince(t0);
  r.peakKb = statusKb("VmHWM:") - before;
  quaven_unload();
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder = fx::scratchDir("huge-files");
  if (argc == 3 && std::string(argv[1]) == "--folder") folder = argv[2];
  const std::string wav = folder + "/seed.wav";
  fx::writeFile(wav, fx::wav({.seconds = 0.5}));
  struct Kind {
    const char* ext;
    std::vector<uint8_t> head;
  };
  std::vector<Kind> kinds = {
      {"mod", fx::mod()},
      {"xm", fx::mod()},  // named as another tracker format
      {"sid", qa::test::psidTune(1)},
      {"nsf", qa::test::nsfTune(1)},
      {"vgm", qa::test::vgmTone("Huge")},
      {"spc", std::vector<uint8_t>(256, 0)},
      {"mid", qa::test::midiFile()},
      {"imf", qa::test::imfTone()},
      {"wav", fx::wav({.seconds = 0.5})},
      {"bin", std::vector<uint8_t>(16, 0)},
  };
  for (const char* ext : {"mp3", "flac", "ogg", "m4a"}) {
    const std::string out = folder + "/seed." + ext;
    if (fx::encode(wav, out)) {
      std::ifstream in(out, std::ios::binary);
      kinds.push_back({ext, std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {})});
    }
  }
  // Every backend library loads here, once, and each kind's code runs once on its small
  // file: the calls are measured, not the first touch of the code.
  const int null = ::open("/dev/null", O_WRONLY);
  ::dup2(null, STDERR_FILENO);
  for (const Kind& k : kinds) {
    const std::string small = folder + "/small." + k.ext;
    fx::writeFile(small, k.head);
    quaven_can_play(small.c_str());
    if (quaven_load_file(small.c_str()) == 0) quaven_unload();
    fs::remove(small);
  }

  std::printf("2 GB files (sparse): can_play + load\n");
  std::printf("%-5s %10s %10s %10s %10s  %s\n", "kind", "time", "can_play", "load", "peak",
              "can_play / load");
  for (const Kind& k : kinds) {
    const std::string path = folder + "/huge." + k.ext;
    fx::writeFile(path, k.head);
    if (::truncate(path.c_str(), kSize) != 0) {
      std::printf("%-5s cannot make a 2 GB file here\n", k.ext);
      continue;
    }
    const Result r = measure(path);
    std::printf("%-5s %7.1f ms %7.1f ms %7.1f ms %7.1f MB  %d / %d\n", k.ext,
                r.canPlayMs + r.loadMs, r.canPlayMs, r.loadMs, r.peakKb / 1024.0, r.canPlay,
                r.load);
    std::fflush(stdout);
    fs::remove(path);
  }
  return 0;
}
