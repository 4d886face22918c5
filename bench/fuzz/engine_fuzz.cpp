// Fuzz driver for the engine's contract with outside input. Mutates generated seeds of
// every format (bit flips, truncations, zeroed headers, huge length fields, splices), walks
// them (every header field set to each boundary value in turn, a cut at every offset) and
// gives them huge sizes (gigabytes of zeros behind the data, sparse); each mutant, in a
// forked child, runs what a person's file goes through: can_play, the subsong probe, the
// load, rendering, seeks, stop and a second subsong; archives are extracted. Built with
// AddressSanitizer and UBSan (-DQUAVEN_FUZZ=ON); the plain build runs a short pass in CI. A
// child that crashes, reports a sanitizer error, makes a call last over the time limit (twice:
// a slow mutant runs again alone, as a busy machine slows every call), peaks over the memory
// limit, writes a file of over 64 MB, leaves a file in its temporary folder or hangs is a
// failure, and its file is kept in the output folder. A child takes a
// batch of mutants in turn and reports each as it is done, so that one that dies names the
// mutant it was on; the rest of its batch runs again in other children. Decoder workers
// (libgme's emulation and the AdLib players run in them) write into the child's log: a sanitizer
// report of theirs in our own code is a failure too; one inside the library is a crash the worker
// contained, counted apart.
//
//   quaven_audio_fuzz [--mutants N] [--jobs J] [--batch B] [--formats a,b] [--out DIR]
//                     [--seed S] [--budget SECONDS-PER-FORMAT] [--call-limit SECONDS]
//   quaven_audio_fuzz --replay FILE [PREFERRED-BACKEND]   (one file, in this process)
//
// Build: cmake -S . -B build-fuzz -G Ninja -DQUAVEN_FUZZ=ON && cmake --build build-fuzz
// --target quaven_audio_fuzz. The machine is shared: keep --jobs at 2 and run it under nice.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <quaven_audio_exports.h>

#include "engine.h"
#include "extract/extract.h"
#include "fuzz_seeds.h"
#include "registry.h"

namespace fs = std::filesystem;
using qa::fuzz::Bytes;
using qa::fuzz::Seed;
using Clock = std::chrono::steady_clock;

namespace {

struct Options {
  int mutants = 1000;
  int jobs = 2;
  int batch = 64;
  std::vector<std::string> formats;
  std::string out = "fuzz-out";
  uint64_t seed = 1;
  double callLimitSeconds = 1.0;
  long memoryLimitMb = 256;
  double hangSeconds = 20.0;
  double budgetSeconds = 0;  // per format; 0: no limit but --mutants
};

// No file a child writes may grow past this (the temporary folder's copies of unpacked
// files among them): the write past it ends the child with SIGXFSZ.
constexpr rlim_t kMaxFileWrite = 64 << 20;

// A mutant: its bytes, and zeros behind them that the file gets without their being written.
struct Mutant {
  Bytes data;
  int64_t tail = 0;
};

// What a child reports through its pipe.
struct Report {
  int index = -1;
  double slowestCall = 0;  // seconds
  char slowestName[24] = {};
  int loaded = 0;
  int outside = 0;    // archive: something was written outside the destination
  int contained = 0;  // a decoder worker died or timed out (its library's fault), 0 or 1
  int ours = 0;       // sanitizer reports of a decoder worker in our own code
  int tempLeft = 0;   // files left in the temporary folder
};

// ---- mutations ----

Bytes mutate(const Bytes& in, const std::vector<Bytes>& others, std::mt19937_64& rng) {
  Bytes b = in;
  auto pick = [&](size_t n) {
    return n ? std::uniform_int_distribution<size_t>(0, n - 1)(rng) : 0;
  };
  // Most format fields sit near the start: aim there more often than not.
  auto offset = [&](size_t n) { return rng() % 2 ? pick(std::min<size_t>(n, 0x200)) : pick(n); };
  const int rounds = 1 + static_cast<int>(rng() % 3);
  for (int r = 0; r < rounds && !b.empty(); ++r) {
    switch (rng() % 8) {
      case 0:  // bit flips
        for (int i = 0, n = 1 + static_cast<int>(rng() % 8); i < n; ++i)
          b[offset(b.size())] ^= static_cast<uint8_t>(1u << (rng() % 8));
        break;
      case 1:  // random bytes
        for (int i = 0, n = 1 + static_cast<int>(rng() % 8); i < n; ++i)
          b[offset(b.size())] = static_cast<uint8_t>(rng());
        break;
      case 2:  // truncation
        b.resize(pick(b.size()));
        break;
      case 3: {  // a zeroed stretch of the header
        const size_t at = offset(b.size());
        const size_t len = std::min(b.size() - at, 1 + pick(64));
        std::fill(b.begin() + static_cast<std::ptrdiff_t>(at),
                  b.begin() + static_cast<std::ptrdiff_t>(at + len), 0);
        break;
      }
      case 4: {  // a huge or odd length field, either byte order
        static const uint32_t values[] = {0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, 0x0FFFFFFF,
                                          0xFFFFFFF8, 0xFFFFFFF7, 0xFFFF,     0x8000,
                                          0xFF,       0};
        const uint32_t v = rng() % 4 ? values[rng() % std::size(values)]
                                     : static_cast<uint32_t>(b.size() + rng() % 17 - 8);
        const int width = rng() % 2 ? 4 : 2;
        const size_t at = offset(b.size()) & ~size_t(width - 1);
        const bool big = rng() % 2;
        for (int i = 0; i < width && at + i < b.size(); ++i)
          b[at + i] = static_cast<uint8_t>(v >> (8 * (big ? width - 1 - i : i)));
        break;
      }
      case 5: {  // splice with another seed
        const Bytes& o = others[pick(others.size())];
        const size_t cut = pick(b.size()), from = pick(o.size());
        b.resize(cut);
        b.insert(b.end(), o.begin() + static_cast<std::ptrdiff_t>(from), o.end());
        break;
      }
      case 6: {  // a stretch repeated
        const size_t at = pick(b.size());
        const size_t len = std::min(b.size() - at, 1 + pick(256));
        const Bytes chunk(b.begin() + static_cast<std::ptrdiff_t>(at),
                          b.begin() + static_cast<std::ptrdiff_t>(at + len));
        b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), chunk.begin(), chunk.end());
        break;
      }
      default:  // random tail
        for (int i = 0, n = 1 + static_cast<int>(rng() % 64); i < n; ++i)
          b.push_back(static_cast<uint8_t>(rng()));
    }
  }
  return b;
}

// The walks: the k-th step over a seed, so that over a run every offset near the start
// gets each boundary value, in each width and byte order, and the seed is cut everywhere.
Bytes sweepField(const Bytes& in, uint64_t k) {
  if (in.empty()) return in;
  const uint32_t size = static_cast<uint32_t>(in.size());
  const uint32_t values[] = {0,          1,      0x7F,       0x80,       0xFF,       0x7FFF,
                             0x8000,     0xFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFF7, 0xFFFFFFF8,
                             0xFFFFFFFF, size,   size - 8,   size + 8};
  const uint64_t span = std::min<uint64_t>(in.size(), 0x200);
  const size_t at = static_cast<size_t>(k % span);
  const uint32_t v = values[(k / span) % std::size(values)];
  const uint64_t shape = k / span / std::size(values);
  const int width = shape % 2 ? 2 : 4;
  const bool big = (shape / 2) % 2;
  Bytes b = in;
  for (int i = 0; i < width && at + i < b.size(); ++i)
    b[at + i] = static_cast<uint8_t>(v >> (8 * (big ? width - 1 - i : i)));
  return b;
}

Bytes cutAt(const Bytes& in, uint64_t k) {
  return Bytes(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(k % (in.size() + 1)));
}

// A mutant of the seed by the strategy its number falls to: the walks, a huge size (the
// data mutated or not, then zeros up to past 4 GiB), or random mutations.
Mutant makeMutant(const Bytes& base, const std::vector<Bytes>& others, std::mt19937_64& rng,
                  uint64_t index, int64_t seedTail) {
  Mutant m;
  m.tail = seedTail;
  switch (index % 8) {
    case 0:
      m.data = sweepField(base, index / 8);
      break;
    case 1:
      m.data = cutAt(base, index / 8);
      break;
    case 2: {
      static const int64_t tails[] = {256LL << 20, 1LL << 30, (2LL << 30) + 8, (4LL << 30) + 16};
      m.data = rng() % 2 ? mutate(base, others, rng) : base;
      m.tail = tails[rng() % std::size(tails)];
      break;
    }
    default:
      m.data = mutate(base, others, rng);
  }
  return m;
}

void writeMutant(const std::string& path, const Mutant& m) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(m.data.data()),
             static_cast<std::streamsize>(m.data.size()));
  if (m.tail > 0) (void)!::truncate(path.c_str(), static_cast<off_t>(m.data.size()) + m.tail);
}

// ---- the child ----

bool verbose = false;  // --replay: every call's time printed

class Timer {
public:
  explicit Timer(Report& r, const char* name) : r_(r), name_(name), t0_(Clock::now()) {}
  ~Timer() {
    const double s = std::chrono::duration<double>(Clock::now() - t0_).count();
    if (verbose) std::printf("  %-9s %8.3f ms\n", name_, s * 1000);
    if (s > r_.slowestCall) {
      r_.slowestCall = s;
      std::snprintf(r_.slowestName, sizeof r_.slowestName, "%s", name_);
    }
  }

private:
  Report& r_;
  const char* name_;
  Clock::time_point t0_;
};

// Pulls up to `seconds` of audio from the producer, or less when the track ends.
void render(Report& r, double seconds) {
  Timer t(r, "render");
  qa::Engine& e = qa::Engine::instance();
  float buf[1024 * 2];
  int64_t got = 0;
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (got < static_cast<int64_t>(seconds * qa::kSampleRate) && Clock::now() < deadline) {
    const int n = e.pullAvailable(buf, 1024);
    got += n;
    if (n == 0) {
      if (!e.isPlaying()) break;
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  }
}

void playFile(const std::string& path, Report& r) {
  {
    Timer t(r, "can_play");
    quaven_can_play(path.c_str());
  }
  int subsongs;
  {
    Timer t(r, "probe");
    subsongs = quaven_probe_subsong_count(path.c_str());
  }
  for (int i = 0; i < subsongs; ++i) {
    quaven_probe_get_title(i);
    quaven_probe_get_duration_ms(i);
  }
  int rc;
  {
    Timer t(r, "load");
    rc = quaven_load_file(path.c_str());
  }
  if (rc != 0) return;
  r.loaded = 1;
  quaven_get_duration_seconds();
  quaven_voice_count();
  quaven_chip_count();
  quaven_tag_title();
  quaven_track_message();
  quaven_play();
  render(r, 0.05);
  {
    Timer t(r, "seek");
    quaven_seek_seconds(0.1);
  }
  render(r, 0.02);
  {
    Timer t(r, "seek");
    quaven_seek_seconds(2.5);  // past the first step of a seek made in steps
  }
  const auto seekDeadline = Clock::now() + std::chrono::seconds(3);
  while (quaven_is_seeking() && Clock::now() < seekDeadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  render(r, 0.02);
  quaven_set_voice_mute_mask(5);
  quaven_get_position_seconds();
  {
    Timer t(r, "stop");
    quaven_stop();
  }
  if (subsongs > 1) {
    {
      Timer t(r, "load");
      rc = quaven_load_file((path + "?subsong=" + std::to_string(subsongs - 1)).c_str());
    }
    if (rc == 0) {
      quaven_play();
      render(r, 0.02);
    }
  }
  Timer t(r, "unload");
  quaven_unload();
}

// Sizes of everything under `dir`, by path.
std::map<std::string, uintmax_t> listing(const fs::path& dir) {
  std::map<std::string, uintmax_t> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
       it.increment(ec))
    out[it->path().string()] = it->is_regular_file() ? it->file_size() : 0;
  return out;
}

void extractFile(const std::string& path, const fs::path& work, Report& r) {
  const fs::path dest = work / "dest";
  const auto before = listing(work);
  {
    Timer t(r, "extract");
    r.loaded = quaven_extract_archive(path.c_str(), dest.c_str()) == 0;
  }
  for (const auto& [p, size] : listing(work)) {
    (void)size;
    if (before.count(p) == 0 && p.rfind(dest.string(), 0) != 0) r.outside = 1;
  }
  for (const auto& [p, size] : listing(dest))
    if (p.find(".quaven-staging") != std::string::npos) r.outside = 1;  // left behind
}

// What the log says since `from` of the decoder workers. A worker that died or outlived its
// time limit was contained. Of the sanitizer reports a worker wrote, those whose first frame
// of a known place is inside the library are crashes the worker contained, the others
// (UBSan's among them: only our code is instrumented) are faults of ours.
void scanWorkerReports(long from, Report& r) {
  std::FILE* log = std::fopen("/proc/self/fd/2", "r");
  if (!log) return;
  std::fseek(log, from, SEEK_SET);
  char line[4096];
  bool inReport = false;
  while (std::fgets(line, sizeof line, log)) {
    const std::string l = line;
    if (l.find("_worker: the decoder worker") != std::string::npos) {
      r.contained = 1;  // it died or outlived its time limit, and the track failed
    } else if (l.find("runtime error:") != std::string::npos) {
      ++r.ours;
    } else if (l.find("ERROR: AddressSanitizer") != std::string::npos) {
      inReport = true;
    } else if (inReport && l.find(" #") != std::string::npos) {
      if (l.find("libgme.so") != std::string::npos || l.find("libadplug") != std::string::npos ||
          l.find("libbinio") != std::string::npos) {
        r.contained = 1;
        inReport = false;
      } else if (l.find("/quaven_audio/") != std::string::npos ||
                 l.find("quaven_gme_worker") != std::string::npos ||
                 l.find("quaven_adplug_worker") != std::string::npos) {
        ++r.ours;
        inReport = false;
      }
    } else if (inReport && l.find("SUMMARY:") != std::string::npos) {
      ++r.ours;  // no frame of a known place: counted against us, to be looked at
      inReport = false;
    }
  }
  std::fclose(log);
}

// Whatever a child left in its temporary folder.
bool leftFiles(const fs::path& tmp) {
  std::error_code ec;
  return fs::exists(tmp, ec) && !fs::is_empty(tmp, ec);
}

struct Job {
  int index;
  std::string path;
  fs::path work;
  int64_t tail = 0;
  bool recheck = false;  // run again alone: it was slow once, maybe only the machine was
};

[[noreturn]] void child(const Seed& seed, const std::vector<Job>& jobs, int fd,
                        const std::string& warm) {
  const int null = ::open("/dev/null", O_WRONLY);
  if (null >= 0) ::dup2(null, STDOUT_FILENO);
  // Its own temporary folder, looked at once it is done; an extraction writes its members
  // by design, and its own caps bound them.
  const fs::path tmp = jobs.front().work / "tmp";
  fs::create_directories(tmp);
  ::setenv("TMPDIR", tmp.c_str(), 1);
  if (!seed.archive) {
    const rlimit fsize{kMaxFileWrite, kMaxFileWrite};
    ::setrlimit(RLIMIT_FSIZE, &fsize);
  }
  if (!seed.preferred.empty())
    quaven_registry_set_preferred_plugin(seed.extension.c_str(), seed.preferred.c_str());
  // A decoder worker's report unsymbolised: symbolising takes longer than the player waits
  // for an answer, and the library's frames are known by their file alone.
  if (const char* asan = std::getenv("ASAN_OPTIONS"))
    ::setenv("ASAN_OPTIONS", (std::string(asan) + ":symbolize=0").c_str(), 1);
  if (!seed.archive) {
    qa::Engine::instance().initNullOutput();
    // A decoder worker is started ahead of the next file, as in a player that has played one
    // already: the well-formed seed once, so that no mutant pays for the first start.
    quaven_probe_subsong_count(warm.c_str());
  }
  for (const Job& job : jobs) {
    Report r;
    r.index = job.index;
    const long logAt = ::lseek(STDERR_FILENO, 0, SEEK_END);
    if (seed.archive)
      extractFile(job.path, job.work, r);
    else
      playFile(job.path, r);
    if (logAt >= 0) scanWorkerReports(logAt, r);
    r.tempLeft = leftFiles(tmp);
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(tmp, ec)) fs::remove_all(e.path(), ec);
    (void)!::write(fd, &r, sizeof r);
  }
  if (!seed.archive) qa::Engine::instance().uninit();
  ::_exit(0);
}

// ---- the parent ----

struct Running {
  pid_t pid;
  int fd;
  Clock::time_point lastProgress;
  std::vector<Job> jobs;
  std::vector<Report> reports;
  std::string log;
};

struct Tally {
  int runs = 0, loaded = 0, crashes = 0, sanitizer = 0, slow = 0, heavy = 0, hangs = 0, outside = 0,
      contained = 0, written = 0;
  double slowest = 0;
  std::string slowestCall;
  long peakKb = 0;
};

std::string describeExit(int status) {
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "exit " + std::to_string(WEXITSTATUS(status));
}

// A mutant with a tail is kept without it, named for the corpus's convention (see
// tests/quaven_audio/corpus/README.md).
void keepFile(const Job& job, const std::string& base, const std::string& extension) {
  std::error_code ec;
  if (job.tail <= 0) {
    fs::copy_file(job.path, base + "." + extension, fs::copy_options::overwrite_existing, ec);
    return;
  }
  const auto size = fs::file_size(job.path, ec);
  std::ifstream in(job.path, std::ios::binary);
  std::ofstream out(base + "-zero-tail." + extension, std::ios::binary);
  std::vector<char> data(static_cast<size_t>(ec ? 0 : size - static_cast<uintmax_t>(job.tail)));
  in.read(data.data(), static_cast<std::streamsize>(data.size()));
  out.write(data.data(), in.gcount());
}

void keep(const Options& o, const Job& job, const std::string& log, const std::string& why,
          const std::string& format, const std::string& extension) {
  fs::create_directories(o.out);
  const std::string base = o.out + "/" + format + "-" + std::to_string(job.index);
  keepFile(job, base, extension);
  std::ofstream(base + ".txt") << why << (job.tail > 0 ? " (zero tail of " : "")
                               << (job.tail > 0 ? std::to_string(job.tail) + " bytes)" : "")
                               << "\n";
  std::error_code ec;
  if (fs::exists(log)) fs::copy_file(log, base + ".log", fs::copy_options::overwrite_existing, ec);
}

// A mutant whose decoder worker died or timed out, kept apart to be replayed.
void keepContained(const Options& o, const Job& job, const std::string& format,
                   const std::string& extension) {
  const fs::path dir = fs::path(o.out) / "contained";
  fs::create_directories(dir);
  keepFile(job, (dir / (format + "-" + std::to_string(job.index))).string(), extension);
}

// Reads whatever reports the child has written so far.
void drain(Running& run) {
  Report r;
  while (::read(run.fd, &r, sizeof r) == static_cast<ssize_t>(sizeof r)) {
    run.reports.push_back(r);
    run.lastProgress = Clock::now();
  }
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string k = argv[i], v = argv[i + 1];
    if (k == "--mutants")
      o.mutants = std::stoi(v);
    else if (k == "--jobs")
      o.jobs = std::max(1, std::stoi(v));
    else if (k == "--batch")
      o.batch = std::max(1, std::stoi(v));
    else if (k == "--out")
      o.out = v;
    else if (k == "--seed")
      o.seed = std::stoull(v);
    else if (k == "--budget")
      o.budgetSeconds = std::stod(v);
    else if (k == "--call-limit")
      o.callLimitSeconds = std::stod(v);
    else if (k == "--formats") {
      std::stringstream ss(v);
      for (std::string f; std::getline(ss, f, ',');) o.formats.push_back(f);
    }
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  // The sanitizers read their options when the process starts; children inherit them.
  if (!std::getenv("QUAVEN_FUZZ_STARTED")) {
    ::setenv("QUAVEN_FUZZ_STARTED", "1", 1);
    ::setenv("ASAN_OPTIONS",
             "exitcode=86:detect_leaks=0:quarantine_size_mb=16:allocator_may_return_null=1:"
             "hard_rss_limit_mb=2048:handle_abort=1",
             0);
    ::setenv("UBSAN_OPTIONS", "halt_on_error=1:exitcode=87:print_stacktrace=1", 0);
    ::execv("/proc/self/exe", argv);
  }
  // --replay FILE [EXT-PREFERENCE]: one file's steps in this process, for debugging.
  if (argc >= 3 && std::string(argv[1]) == "--replay") {
    Seed seed;
    seed.extension = fs::path(argv[2]).extension().string().substr(1);
    seed.archive = seed.extension == "zip" || seed.extension == "tar" || seed.extension == "7z" ||
                   seed.extension == "gz";
    if (argc >= 4) seed.preferred = argv[3];
    Report r;
    verbose = true;
    if (!seed.preferred.empty())
      quaven_registry_set_preferred_plugin(seed.extension.c_str(), seed.preferred.c_str());
    if (seed.archive) {
      extractFile(argv[2], fs::temp_directory_path() / "quaven-fuzz-replay", r);
    } else {
      qa::Engine::instance().initNullOutput();
      playFile(argv[2], r);
      std::printf("again, warm:\n");  // as a fuzz child's mutants after its first
      r = {};
      playFile(argv[2], r);
      qa::Engine::instance().uninit();
    }
    std::printf("loaded %d, slowest call %s %.3f s, outside %d\n", r.loaded, r.slowestName,
                r.slowestCall, r.outside);
    return 0;
  }
  // --seeds DIR: the generated seeds written out, for --replay.
  if (argc >= 3 && std::string(argv[1]) == "--seeds") {
    fs::create_directories(argv[2]);
    for (const Seed& seed : qa::fuzz::allSeeds(argv[2]))
      for (size_t i = 0; i < seed.files.size(); ++i)
        std::ofstream(
            fs::path(argv[2]) / (seed.format + "-" + std::to_string(i) + "." + seed.extension),
            std::ios::binary)
            .write(reinterpret_cast<const char*>(seed.files[i].data()),
                   static_cast<std::streamsize>(seed.files[i].size()));
    return 0;
  }
  const Options o = parse(argc, argv);
  const fs::path scratch =
      fs::temp_directory_path() / ("quaven-fuzz-" + std::to_string(::getpid()));
  fs::create_directories(scratch);
  std::vector<Seed> seeds = qa::fuzz::allSeeds(scratch.string());
  // Every backend library is loaded once here, so that the children only fork.
  qa::Registry::instance().backendNames();

  std::printf(
      "format      mutants loaded crash sanitizer slow>%.0fs mem>%ldMB hang outside written "
      "contained  slowest call        peak RSS    time\n",
      o.callLimitSeconds, o.memoryLimitMb);
  int failures = 0;
  struct FamilyTotal {
    int runs = 0, failures = 0;
    double seconds = 0, slowest = 0;
  };
  std::map<std::string, FamilyTotal> families;
  for (const Seed& seed : seeds) {
    if (!o.formats.empty() &&
        std::find(o.formats.begin(), o.formats.end(), seed.format) == o.formats.end())
      continue;
    std::vector<Bytes> others;
    for (const Seed& s : seeds) others.insert(others.end(), s.files.begin(), s.files.end());
    std::mt19937_64 rng(o.seed * 1000003 + std::hash<std::string>{}(seed.format));
    // Libraries build their tables on first use (libsidplayfp's filters take a second):
    // built once here, the children inherit them, as calls after the first in the player.
    if (!seed.archive) {
      const fs::path warm = scratch / ("warm." + seed.extension);
      std::ofstream(warm, std::ios::binary)
          .write(reinterpret_cast<const char*>(seed.files[0].data()),
                 static_cast<std::streamsize>(seed.files[0].size()));
      if (!seed.preferred.empty())
        quaven_registry_set_preferred_plugin(seed.extension.c_str(), seed.preferred.c_str());
      quaven_probe_subsong_count(warm.c_str());
      quaven_registry_set_preferred_plugin(seed.extension.c_str(), nullptr);
    }
    Tally tally;
    std::vector<Running> running;
    std::vector<Job> again;  // the rest of a batch whose child died, one per child
    int next = 0;
    const auto started = Clock::now();
    int mutants = o.mutants;
    auto fail = [&](const Job& job, const std::string& log, const std::string& why) {
      keep(o, job, log, why, seed.format, seed.extension);
      ++failures;
    };
    // False when the mutant runs again, alone: a call over the limit counts only when it is
    // over it twice, so that a busy machine is not taken for a slow decoder.
    auto judge = [&](const Job& job, const Report& r, const std::string& log) {
      if (r.slowestCall > o.callLimitSeconds && !job.recheck) {
        Job alone = job;
        alone.recheck = true;
        again.push_back(alone);
        return false;
      }
      ++tally.runs;
      tally.loaded += r.loaded;
      tally.contained += r.contained;
      if (r.contained) keepContained(o, job, seed.format, seed.extension);
      if (r.slowestCall > tally.slowest) {
        tally.slowest = r.slowestCall;
        tally.slowestCall = r.slowestName;
      }
      if (r.slowestCall > o.callLimitSeconds) {
        ++tally.slow;
        fail(job, log,
             std::string("slow call: ") + r.slowestName + " " + std::to_string(r.slowestCall) +
                 " s");
      } else if (r.ours) {
        ++tally.sanitizer;
        fail(job, log, "sanitizer report in a decoder worker's own code");
      } else if (r.outside) {
        ++tally.outside;
        fail(job, log, "extraction wrote outside its destination or left its staging folder");
      } else if (r.tempLeft) {
        ++tally.written;
        fail(job, log, "left files in its temporary folder");
      }
      return true;
    };
    auto reap = [&] {
      for (auto it = running.begin(); it != running.end();) {
        drain(*it);
        int status = 0;
        rusage ru{};
        pid_t done = ::wait4(it->pid, &status, WNOHANG, &ru);
        bool hung = false;
        if (done == 0 && std::chrono::duration<double>(Clock::now() - it->lastProgress).count() >
                             o.hangSeconds) {
          ::kill(it->pid, SIGKILL);
          done = ::wait4(it->pid, &status, 0, &ru);
          hung = true;
        }
        if (done == 0) {
          ++it;
          continue;
        }
        drain(*it);
        ::close(it->fd);
        const size_t finished = std::min(it->reports.size(), it->jobs.size());
        const bool heavy = ru.ru_maxrss > o.memoryLimitMb * 1024;
        if (heavy && it->jobs.size() > 1) {
          // Which one was it: each again on its own.
          for (const Job& job : it->jobs) again.push_back(job);
          it = running.erase(it);
          continue;
        }
        tally.peakKb = std::max(tally.peakKb, ru.ru_maxrss);
        std::vector<bool> rechecked(it->jobs.size(), false);
        for (size_t i = 0; i < finished; ++i)
          rechecked[i] = !judge(it->jobs[i], it->reports[i], it->log);
        if (heavy) {
          ++tally.heavy;
          fail(it->jobs[0], it->log, "peak memory " + std::to_string(ru.ru_maxrss / 1024) + " MB");
        }
        const bool clean = !hung && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (!clean && finished < it->jobs.size()) {
          ++tally.runs;
          std::string why;
          if (hung) {
            ++tally.hangs;
            why = "hang";
          } else if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) {
            ++tally.written;
            why = "wrote a file of over " + std::to_string(kMaxFileWrite >> 20) + " MB";
          } else if (WIFEXITED(status) &&
                     (WEXITSTATUS(status) == 86 || WEXITSTATUS(status) == 87)) {
            ++tally.sanitizer;
            why = "sanitizer report";
          } else {
            ++tally.crashes;
            why = "crash: " + describeExit(status);
          }
          fail(it->jobs[finished], it->log, why);
          for (size_t i = finished + 1; i < it->jobs.size(); ++i) again.push_back(it->jobs[i]);
        }
        std::error_code ec;
        for (size_t i = 0; i <= std::min(finished, it->jobs.size() - 1); ++i)
          if (!rechecked[i]) fs::remove_all(it->jobs[i].work, ec);
        it = running.erase(it);
      }
    };
    auto launch = [&](std::vector<Job> jobs) {
      const std::string log = (jobs.front().work / "child.log").string();
      int pipefd[2];
      if (::pipe(pipefd) != 0) std::exit(2);
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::close(pipefd[0]);
        const int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (err >= 0) ::dup2(err, STDERR_FILENO);
        child(seed, jobs, pipefd[1], (scratch / ("warm." + seed.extension)).string());
      }
      ::close(pipefd[1]);
      ::fcntl(pipefd[0], F_SETFL, O_NONBLOCK);
      running.push_back({pid, pipefd[0], Clock::now(), std::move(jobs), {}, log});
    };
    while (next < mutants || !running.empty() || !again.empty()) {
      if (o.budgetSeconds > 0 &&
          std::chrono::duration<double>(Clock::now() - started).count() > o.budgetSeconds)
        mutants = std::min(mutants, next);
      while (static_cast<int>(running.size()) < o.jobs && (!again.empty() || next < mutants)) {
        if (!again.empty()) {
          launch({again.back()});
          again.pop_back();
          continue;
        }
        std::vector<Job> jobs;
        while (next < mutants && static_cast<int>(jobs.size()) < o.batch) {
          const int index = next++;
          const Bytes& base = seed.files[rng() % seed.files.size()];
          const Mutant m = makeMutant(base, others, rng, static_cast<uint64_t>(index), seed.tail);
          const fs::path work = scratch / (seed.format + "-" + std::to_string(index));
          fs::create_directories(work);
          const std::string path = (work / ("m." + seed.extension)).string();
          writeMutant(path, m);
          jobs.push_back({index, path, work, m.tail});
        }
        launch(std::move(jobs));
      }
      reap();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double took = std::chrono::duration<double>(Clock::now() - started).count();
    std::printf("%-11s %7d %6d %5d %9d %7d %9d %4d %7d %7d %9d  %-10s %5.3f s %6ld MB %6.0f s\n",
                seed.format.c_str(), tally.runs, tally.loaded, tally.crashes, tally.sanitizer,
                tally.slow, tally.heavy, tally.hangs, tally.outside, tally.written, tally.contained,
                tally.slowestCall.c_str(), tally.slowest, tally.peakKb / 1024, took);
    std::fflush(stdout);
    FamilyTotal& f = families[seed.family];
    f.runs += tally.runs;
    f.failures += tally.crashes + tally.sanitizer + tally.slow + tally.heavy + tally.hangs +
                  tally.outside + tally.written;
    f.seconds += took;
    f.slowest = std::max(f.slowest, tally.slowest);
  }
  std::printf("\nfamily      mutants failures slowest call    time\n");
  for (const auto& [name, f] : families)
    std::printf("%-11s %7d %8d %10.3f s %6.0f s\n", name.c_str(), f.runs, f.failures, f.slowest,
                f.seconds);
  std::error_code ec;
  fs::remove_all(scratch, ec);
  std::printf("%s\n", failures ? "FAILURES: see the output folder" : "no failure");
  return failures ? 1 : 0;
}
