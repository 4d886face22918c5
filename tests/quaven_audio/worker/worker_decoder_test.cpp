// Decoders in worker processes: what comes back from a worker is checked before it is used,
// and a worker that crashes, stalls or lies fails its track within the time limit, leaving no
// process behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>

#include "decoders/gme_decoder.h"
#include "quaven_audio/backends/fixtures.h"
#include "worker/worker_decoder.h"

namespace qa::test {
namespace {

using Clock = std::chrono::steady_clock;

// Where the subject is not the open limit: a worker started on a busy machine (tests run
// side by side on two cores) may take longer than the player's half second to be ready.
constexpr WorkerLimits kPatientOpen{.openMs = 5000, .callMs = 400};

// Gone within a moment: a killed worker is reaped on another thread.
bool processGone(pid_t pid) {
  for (int i = 0; i < 200; ++i) {
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// The worker processes this test process started (children of any of its threads).
std::vector<pid_t> workers() {
  std::vector<pid_t> pids;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream in(task.path() / "children");
    for (pid_t p; in >> p;) pids.push_back(p);
  }
  return pids;
}

// The fake worker under the name of `mode`, which it reads to know how to misbehave.
std::string fakeWorker(const TempDir& dir, const std::string& mode) {
  const std::string link = dir.file(mode);
  std::error_code ec;
  std::filesystem::create_symlink(QA_FAKE_WORKER, link, ec);
  return link;
}

double secondsSince(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// What the engine reads once after an open, and the notes of each block, arrive as sent;
// a note that is not finite arrives as silence.
TEST(WorkerProtocol, FactsAndNotesCrossTheWire) {
  worker::Facts f;
  f.subsongs = {{"Intro", 1500}, {"", -1}};
  f.voiceNames = {"OPL 1", "OPL 2"};
  f.chips = {{"OPL2", 0, 9}};
  f.metadata.title = "Title";
  f.metadata.tags = {{"format", "AdLib"}};
  f.instrumentNames = {"Piano", "", "Bass"};
  f.companionFiles = {"/music/standard.bnk"};
  const float inf = std::numeric_limits<float>::infinity();
  const VoiceNote notes[] = {{440.0f, 1.0f, 2}, {std::nanf(""), 0.5f, 0}, {220.0f, inf, -7}};
  worker::Writer w;
  w.facts(f);
  w.notes(notes, 3);

  worker::Reader r(w.data().data(), w.data().size());
  const worker::Facts g = r.facts();
  VoiceNote got[worker::kMaxVoices];
  ASSERT_EQ(r.notes(got), 3);
  EXPECT_TRUE(r.atEnd());
  EXPECT_EQ(g.subsongs.size(), 2u);
  EXPECT_EQ(g.subsongs[0].durationMs, 1500);
  EXPECT_EQ(g.metadata.tags, f.metadata.tags);
  EXPECT_EQ(g.instrumentNames, f.instrumentNames);
  EXPECT_EQ(g.companionFiles, f.companionFiles);
  EXPECT_EQ(got[0].hz, 440.0f);
  EXPECT_EQ(got[0].instrument, 2);
  for (int i : {1, 2}) {
    EXPECT_EQ(got[i].hz, 0.0f) << i;
    EXPECT_EQ(got[i].volume, 0.0f) << i;
  }
  EXPECT_EQ(got[2].instrument, -1);
}

TEST(WorkerDecoder, RepliesThatBreakTheProtocolFailTheTrack) {
  TempDir dir;
  const std::string path = dir.file("any.bin");
  writeBytes(path, Bytes(64, 1));
  const struct {
    const char* mode;
    bool opens;
    const char* error;
  } cases[] = {
      {"open-subsong-out-of-range", false, "malformed"},
      {"open-too-many-subsongs", false, "malformed"},
      {"open-text-past-end", false, "malformed"},
      {"render-more-frames", true, "malformed"},
      {"render-short", true, "malformed"},
      {"render-too-many-voices", true, "malformed"},
      {"render-too-many-notes", true, "malformed"},
      {"render-wrong-op", true, "malformed"},
      {"render-huge-frame", true, "malformed"},
      {"render-silent", true, "no answer within 200 ms"},
      {"render-exits", true, "ended: exit status 7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    WorkerDecoder d(fakeWorker(dir, c.mode), 1 << 20, {.openMs = 2000, .callMs = 200});
    const bool opened = d.open(path);
    ASSERT_EQ(opened, c.opens) << d.error();
    pid_t pid = d.workerPid();
    if (opened) {
      ASSERT_GT(pid, 0);
      std::vector<float> out(256 * 2);
      const auto t0 = Clock::now();
      EXPECT_EQ(d.render(out.data(), 256).status, ReadStatus::Error);
      EXPECT_LT(secondsSince(t0), 1.0);
      // Nothing more is asked of it.
      EXPECT_EQ(d.seek(0), -1);
      EXPECT_EQ(d.render(out.data(), 256).status, ReadStatus::Error);
    }
    EXPECT_NE(d.error().find(c.error), std::string::npos) << d.error();
    EXPECT_EQ(d.workerPid(), -1);
    if (pid > 0) {
      EXPECT_TRUE(processGone(pid)) << "left behind: " << pid;
    }
  }
}

// A worker slow to come up (a busy machine) still opens its file under the player's own
// limits; a worker that takes the file and then stalls fails within the open's limit.
TEST(WorkerDecoder, ASlowStartIsNotAFailedOpen) {
  TempDir dir;
  const std::string path = dir.file("any.bin");
  writeBytes(path, Bytes(64, 1));
  WorkerDecoder slow(fakeWorker(dir, "slow-start"), 1 << 20);
  EXPECT_TRUE(slow.open(path)) << slow.error();

  WorkerDecoder stalled(fakeWorker(dir, "open-silent"), 1 << 20, {.openMs = 300});
  EXPECT_FALSE(stalled.open(path));
  EXPECT_NE(stalled.error().find("no answer within 300 ms"), std::string::npos) << stalled.error();
  EXPECT_EQ(stalled.workerPid(), -1);
}

TEST(WorkerDecoder, SamplesAreKeptFiniteAndInRange) {
  TempDir dir;
  const std::string path = dir.file("any.bin");
  writeBytes(path, Bytes(64, 1));
  WorkerDecoder d(fakeWorker(dir, "render-wild-samples"), 1 << 20);
  ASSERT_TRUE(d.open(path)) << d.error();
  std::vector<float> out(64 * 2);
  const ReadResult r = d.render(out.data(), 64);
  ASSERT_EQ(r.status, ReadStatus::Decoded);
  ASSERT_EQ(r.frames, 64);
  for (float s : out) EXPECT_TRUE(std::isfinite(s) && s >= -1.0f && s <= 1.0f) << s;
  EXPECT_EQ(out[2], 1.0f);
  EXPECT_EQ(out[3], -1.0f);
  std::vector<float> voices(4 * 64);
  EXPECT_EQ(d.channelData(voices.data(), 4, 64), 1);
}

// The real worker, ended from outside as a crash inside the emulation would end it, or
// stopped as an emulation that spins would seem.
TEST(GmeWorker, ACrashOrStallEndsTheTrackNotThePlayer) {
  TempDir dir;
  const std::string path = dir.file("tune.nsf");
  writeBytes(path, nsfTune(2));
  const struct {
    int signal;
    const char* error;
  } cases[] = {
      {SIGSEGV, "signal 11"},
      {SIGKILL, "signal 9"},
      {SIGSTOP, "no answer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signal);
    WorkerDecoder d(QA_GME_WORKER, kMaxGmeFile, kPatientOpen);
    ASSERT_TRUE(d.open(path)) << d.error();
    std::vector<float> out(2048 * 2);
    ASSERT_EQ(d.render(out.data(), 2048).status, ReadStatus::Decoded);
    const pid_t pid = d.workerPid();
    ASSERT_EQ(::kill(pid, c.signal), 0);

    const auto t0 = Clock::now();
    EXPECT_EQ(d.render(out.data(), 2048).status, ReadStatus::Error);
    EXPECT_LT(secondsSince(t0), 1.5);
    EXPECT_NE(d.error().find(c.error), std::string::npos) << d.error();
    EXPECT_TRUE(processGone(pid)) << "left behind";
    EXPECT_EQ(d.seek(1000), -1);
    EXPECT_FALSE(d.selectSubsong(1));
    EXPECT_LT(secondsSince(t0), 1.5) << "later calls wait for nothing";
  }
}

// A decoder dropped while its worker plays leaves no process behind; the next file finds a
// worker started ahead and takes no longer to open than the first.
TEST(GmeWorker, ClosingTheDecoderEndsItsWorker) {
  TempDir dir;
  const std::string path = dir.file("tune.nsf");
  writeBytes(path, nsfTune(1));
  for (int i = 0; i < 2; ++i) {
    auto d = std::make_unique<WorkerDecoder>(QA_GME_WORKER, kMaxGmeFile, kPatientOpen);
    ASSERT_TRUE(d->open(path)) << d->error();
    const pid_t pid = d->workerPid();
    ASSERT_GT(pid, 0);
    d.reset();
    EXPECT_TRUE(processGone(pid));
  }
  const std::vector<pid_t> all = workers();
  const auto gmeWorkers = std::count_if(all.begin(), all.end(), [](pid_t p) {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/" + std::to_string(p) + "/exe", ec) ==
           std::filesystem::path(QA_GME_WORKER);
  });
  EXPECT_LE(gmeWorkers, 1) << "one worker waits, started ahead";
}

// A process forked while a worker is being started ahead (as the fuzz driver and any
// forking host do) opens files with workers of its own and never waits on the parent's.
TEST(GmeWorker, AForkedProcessStartsItsOwnWorkers) {
  TempDir dir;
  const std::string path = dir.file("tune.nsf");
  writeBytes(path, nsfTune(1));
  {
    WorkerDecoder d(QA_GME_WORKER, kMaxGmeFile, kPatientOpen);
    ASSERT_TRUE(d.open(path)) << d.error();
  }
  const pid_t child = ::fork();
  if (child == 0) {
    WorkerDecoder d(QA_GME_WORKER, kMaxGmeFile, kPatientOpen);
    std::vector<float> out(2048 * 2);
    const bool ok = d.open(path) && d.render(out.data(), 2048).status == ReadStatus::Decoded;
    if (!ok) std::fprintf(stderr, "the child: %s\n", d.error().c_str());
    ::_exit(ok ? 0 : 1);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  pid_t done = 0;
  const auto t0 = Clock::now();
  while ((done = ::waitpid(child, &status, WNOHANG)) == 0 && secondsSince(t0) < 10)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (done == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
  ASSERT_EQ(done, child) << "the child hung";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                              : "exit " + std::to_string(WEXITSTATUS(status)));
}

}  // namespace
}  // namespace qa::test
