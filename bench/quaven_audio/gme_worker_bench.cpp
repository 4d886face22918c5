// libgme's emulation runs in a worker process. For a small file of each kind libgme plays:
//  (a) can_play followed by the load, through the engine, in a child process that has
//      played one file already (its next worker started ahead): the time of the two calls,
//      the peak memory they added to the player, and the worker's own peak;
//  (b) time to first sound - open, then blocks of the engine's size rendered until one is
//      not silent - with the emulation in this process and in the worker (median of rounds;
//      "first" is the worker started for the open, "ahead" the one started in advance).
//
//   quaven_audio_gme_worker_bench [--rounds N]
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <quaven_audio_exports.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio_fixtures.h"
#include "decoders/gme_decoder.h"
#include "fuzz/fuzz_seeds.h"
#include "worker/worker_decoder.h"

namespace fs = std::filesystem;
namespace fx = qa::fixtures;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kBlock = 2048;  // the engine's block

long statusKb(const std::string& file, const char* key) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::string(key).size());
  return 0;
}

double msSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

struct LoadResult {
  double ms = 0;
  long playerKb = 0, workerKb = 0;
  int canPlay = 0, load = 0;
};

// The peak of this process's workers (the one playing and the one started ahead).
long workersPeakKb() {
  long kb = 0;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream in(task.path() / "children");
    for (pid_t p; in >> p;)
      kb = std::max(kb, statusKb("/proc/" + std::to_string(p) + "/status", "VmHWM:"));
  }
  return kb;
}

LoadResult measureLoad(const std::string& path, const std::string& warm) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDERR_FILENO);
    quaven_load_file(warm.c_str());
    quaven_unload();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // its successor starts
    LoadResult r;
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = statusKb("/proc/self/status", "VmRSS:");
    const auto t0 = Clock::now();
    r.canPlay = quaven_can_play(path.c_str());
    r.load = quaven_load_file(path.c_str()) == 0;
    r.ms = msSince(t0);
    r.playerKb = statusKb("/proc/self/status", "VmHWM:") - before;
    r.workerKb = workersPeakKb();
    (void)!::write(fds[1], &r, sizeof r);
    ::_exit(0);
  }
  ::close(fds[1]);
  LoadResult r;
  (void)!::read(fds[0], &r, sizeof r);
  ::close(fds[0]);
  ::waitpid(pid, nullptr, 0);
  return r;
}

// Open, then blocks until one is not silent (or two seconds of silence): milliseconds.
double firstSound(qa::Decoder& d, const std::string& path) {
  const auto t0 = Clock::now();
  if (!d.open(path)) return -1;
  std::vector<float> out(kBlock * 2);
  for (int done = 0; done < 2 * qa::kSampleRate; done += kBlock) {
    const qa::ReadResult r = d.render(out.data(), kBlock);
    if (std::any_of(out.begin(), out.begin() + r.frames * 2,
                    [](float s) { return std::abs(s) > 1e-4f; }) ||
        r.status != qa::ReadStatus::Decoded)
      break;
  }
  return msSince(t0);
}

double median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 9;
  if (argc == 3 && std::string(argv[1]) == "--rounds") rounds = std::max(1, std::atoi(argv[2]));
  const std::string folder = fx::scratchDir("gme-worker");
  std::vector<qa::fuzz::Seed> seeds;
  const std::vector<std::string> kinds = {"nsf", "nsfe", "gbs", "spc", "hes", "kss",
                                          "ay",  "sap",  "vgm", "vgz", "gym"};
  for (auto& s : qa::fuzz::allSeeds(folder))
    if (std::find(kinds.begin(), kinds.end(), s.format) != kinds.end()) seeds.push_back(s);
  // Every backend library loads here, once: the children measure the calls, not that.
  const std::string warm = folder + "/warm.nsf";
  fx::writeFile(warm, seeds.front().files.front());
  quaven_probe_subsong_count(warm.c_str());

  std::printf("libgme in its worker process; (a) through the engine, (b) time to first sound\n");
  std::printf("%-5s %21s %9s %9s   %19s %9s %9s\n", "kind", "can_play + load", "player", "worker",
              "first sound: here", "worker", "ahead");
  const std::string program = qa::findWorkerProgram("quaven_gme_worker");
  for (const auto& seed : seeds) {
    const std::string path = folder + "/seed." + seed.extension;
    fx::writeFile(path, seed.files.front());
    const LoadResult l = measureLoad(path, warm);

    std::vector<double> here, ahead;
    double first = -1;
    for (int i = 0; i < rounds; ++i) {
      auto in = qa::makeGmeInProcessDecoder();
      here.push_back(firstSound(*in, path));
    }
    // A process of its own, so that no worker was started ahead for the first open.
    int fds[2];
    if (::pipe(fds) == 0) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        qa::WorkerDecoder d(program, qa::kMaxGmeFile);
        const double ms = firstSound(d, path);
        (void)!::write(fds[1], &ms, sizeof ms);
        ::_exit(0);
      }
      (void)!::read(fds[0], &first, sizeof first);
      ::close(fds[0]);
      ::close(fds[1]);
      ::waitpid(pid, nullptr, 0);
    }
    for (int i = 0; i < rounds; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the next one starts
      qa::WorkerDecoder d(program, qa::kMaxGmeFile);
      ahead.push_back(firstSound(d, path));
    }
    std::printf("%-5s %7.1f ms (%d / %d) %6.1f MB %6.1f MB   %10.2f ms %6.2f ms %6.2f ms\n",
                seed.format.c_str(), l.ms, l.canPlay, l.load, l.playerKb / 1024.0,
                l.workerKb / 1024.0, median(here), first, median(ahead));
    std::fflush(stdout);
  }
  return 0;
}
