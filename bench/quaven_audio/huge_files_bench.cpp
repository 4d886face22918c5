// can_play followed by the load, on a 2 GB file of each kind the engine reads: a small
// well-formed file followed by a sparse tail of zeros, as a damaged download or a crafted
// file would be. Printed per kind: the time of the two calls and the peak memory they
// added (each kind in its own child process, its high-water mark reset first).
// Goal: under 50 ms and 64 MB each.
//
//   quaven_audio_huge_files_bench [--folder DIR]   (a file system with sparse files)
#include <fcntl.h>
#include <sys/wait.h>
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
  double ms = 0;
  long peakKb = 0;
  int canPlay = 0, load = 0;
};

Result measureChild(const std::string& path) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDERR_FILENO);
    Result r;
    std::ofstream("/proc/self/clear_refs") << "5";  // the high-water mark starts again here
    const long before = statusKb("VmRSS:");
    const auto t0 = std::chrono::steady_clock::now();
    r.canPlay = quaven_can_play(path.c_str());
    r.load = quaven_load_file(path.c_str()) == 0;
    r.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    r.peakKb = statusKb("VmHWM:") - before;
    (void)!::write(fds[1], &r, sizeof r);
    ::_exit(0);
  }
  ::close(fds[1]);
  Result r;
  (void)!::read(fds[0], &r, sizeof r);
  ::close(fds[0]);
  ::waitpid(pid, nullptr, 0);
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
  // Every backend library loads here, once: the children measure the calls, not that.
  quaven_probe_subsong_count(wav.c_str());

  std::printf("2 GB files (sparse): can_play + load\n");
  std::printf("%-5s %10s %10s  %s\n", "kind", "time", "peak", "can_play / load");
  for (const Kind& k : kinds) {
    const std::string path = folder + "/huge." + k.ext;
    fx::writeFile(path, k.head);
    if (::truncate(path.c_str(), kSize) != 0) {
      std::printf("%-5s cannot make a 2 GB file here\n", k.ext);
      continue;
    }
    const Result r = measureChild(path);
    std::printf("%-5s %7.1f ms %7.1f MB  %d / %d\n", k.ext, r.ms, r.peakKb / 1024.0, r.canPlay,
                r.load);
    std::fflush(stdout);
    fs::remove(path);
  }
  return 0;
}
