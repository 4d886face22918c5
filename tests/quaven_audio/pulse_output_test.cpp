// The engine's own output to the sound server: which output the engine picks, the buffer it
// asks for, and, against a private server with a null sink, play, pause, discard, drain and
// close.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <numeric>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "decoder.h"
#include "engine.h"
#include "output/pulse_output.h"
#include "registry.h"
#include "test_backend.h"

namespace qa {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(PulseOutputRules, SoundServerOnlyWhereSdlIsNotToldOtherwise) {
  const struct {
    const char* driver;
    bool pulse;
  } cases[] = {{nullptr, true},      {"", true},      {"pulseaudio", true},
               {"PulseAudio", true}, {"pulse", true}, {"dummy", false},
               {"disk", false},      {"alsa", false}, {"pipewire", false}};
  for (const auto& c : cases)
    EXPECT_EQ(pulseWanted(c.driver), c.pulse) << (c.driver ? c.driver : "(unset)");
}

TEST(PulseOutputRules, OneRequestAtATimeAndNoMoreThanTheRingHolds) {
  const int frameBytes = static_cast<int>(sizeof(float)) * kChannels;
  const pa_buffer_attr a = pulseBufferAttr(kPulseRequestFrames, frameBytes);
  const auto request = static_cast<uint32_t>(kPulseRequestFrames * frameBytes);
  EXPECT_EQ(a.minreq, request);
  // The server hands the sink half of what exceeds two requests: some, or it runs at 0.5 ms;
  // not much, since a pause or a seek is heard after what the sink holds.
  const double sinkMs = (a.tlength - 2.0 * a.minreq) / 2 / frameBytes * 1000 / kSampleRate;
  EXPECT_GE(sinkMs, 5.0);
  EXPECT_LE(sinkMs, 50.0);
  // A resume or a seek is answered with all of tlength at once: more than the engine's ring
  // holds would start with made-up silence.
  EXPECT_LE(a.tlength, static_cast<uint32_t>(Engine::kRingFrames) * frameBytes);
  // A stalled stream restarts on what one request brings, and never empty.
  EXPECT_GT(a.prebuf, 0u);
  EXPECT_LE(a.prebuf, a.minreq);
  EXPECT_GE(a.maxlength, a.tlength);
}

bool pulseInstalled() { return ::system("command -v pulseaudio parec > /dev/null 2>&1") == 0; }

// A PulseAudio of the test's own, with one null sink, in folders of its own.
class PrivateServer {
public:
  PrivateServer() {
    char tmpl[] = "/tmp/qa-pulse-XXXXXX";
    if (!::mkdtemp(tmpl)) return;
    dir_ = tmpl;
    const std::string socket = dir_ + "/pulse.sock";
    fs::create_directories(dir_ + "/run");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setenv("HOME", dir_.c_str(), 1);
      ::setenv("XDG_RUNTIME_DIR", (dir_ + "/run").c_str(), 1);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
      const std::string native =
          "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket;
      ::execlp("pulseaudio", "pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n",
               "--disable-shm=yes", "--load=module-null-sink sink_name=null", native.c_str(),
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    for (int i = 0; i < 100 && !fs::exists(socket); ++i) std::this_thread::sleep_for(50ms);
    if (fs::exists(socket)) address_ = "unix:" + socket;
  }
  ~PrivateServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  const std::string& address() const { return address_; }

private:
  pid_t pid_ = -1;
  std::string dir_, address_;
};

struct Heard {
  std::atomic<int> calls{0};
  std::atomic<int> largest{0};
  std::mutex lock;
  std::vector<int> sizes;  // of every call
  static void fill(void* user, float* out, int frames) {
    auto* h = static_cast<Heard*>(user);
    std::fill(out, out + frames * kChannels, 0.0f);
    {
      std::lock_guard g(h->lock);
      h->sizes.push_back(frames);
    }
    h->calls.fetch_add(1);
    if (frames > h->largest.load()) h->largest.store(frames);
  }
  // Frames taken by the `first` calls from call `from` on, then by each of the `count`
  // requests met after them (a request's calls are whole periods up to its last); fewer
  // requests when they do not come.
  std::vector<int> requestsAfter(int from, int period, int first, size_t count) {
    std::vector<int> met;
    for (int i = 0; i < 300 && met.size() < count + 1; ++i) {
      std::this_thread::sleep_for(10ms);
      std::lock_guard g(lock);
      met.assign(1, 0);
      int taken = 0;
      for (size_t k = static_cast<size_t>(from); k < sizes.size() && met.size() < count + 1; ++k) {
        if (k < static_cast<size_t>(from + first)) {
          met[0] += sizes[k];
          continue;
        }
        taken += sizes[k];
        if (sizes[k] < period) met.push_back(std::exchange(taken, 0));
      }
    }
    return met;
  }
  int callsOver(std::chrono::milliseconds span) {
    const int before = calls.load();
    std::this_thread::sleep_for(span);
    return calls.load() - before;
  }
  // The null sink keeps time only on average (it may run ahead), hence the long wait.
  bool asksAgain(int times) {
    const int until = calls.load() + times;
    for (int i = 0; i < 300 && calls.load() < until; ++i) std::this_thread::sleep_for(10ms);
    return calls.load() >= until;
  }
};

TEST(PulseOutput, NoServerAnswersSoSdlServes) {
  ::setenv("PULSE_SERVER", "unix:/nonexistent/qa-pulse.sock", 1);
  std::string error;
  EXPECT_EQ(makePulseOutput(error), nullptr);
  EXPECT_FALSE(error.empty());
  ::unsetenv("PULSE_SERVER");
}

TEST(PulseOutput, PlaysPausesAndClosesOnAPrivateServer) {
  if (!pulseInstalled()) GTEST_SKIP() << "pulseaudio is not installed";
  PrivateServer server;
  if (server.address().empty()) GTEST_SKIP() << "the private sound server did not start";
  ::setenv("PULSE_SERVER", server.address().c_str(), 1);
  std::string error;
  std::unique_ptr<AudioOutput> out = makePulseOutput(error);
  ::unsetenv("PULSE_SERVER");
  ASSERT_NE(out, nullptr) << error;

  const std::vector<std::string> devices = out->devices();
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(out->defaultDevice(), devices[0]) << "the default by the name the list shows";

  Heard heard;
  EXPECT_FALSE(out->isOpen());
  ASSERT_TRUE(out->open(-1, &Heard::fill, &heard, error)) << error;
  EXPECT_TRUE(out->isOpen());
  EXPECT_FALSE(out->open(-1, &Heard::fill, &heard, error)) << "one stream at a time";
  EXPECT_EQ(heard.callsOver(300ms), 0) << "opened paused";

  out->pause(false);
  EXPECT_TRUE(heard.asksAgain(4));
  // A request per call, each at most the size the engine is told, mostly just that.
  EXPECT_LE(heard.largest.load(), out->periodFrames());
  EXPECT_EQ(out->periodFrames(), kPulseRequestFrames);

  // A pause keeps the queue for the resume, and nothing is asked for meanwhile.
  std::this_thread::sleep_for(300ms);
  // Read under the lock, so that no request comes in between.
  out->lock();
  const int64_t queued = out->heldFrames();
  out->pause(true);
  out->unlock();
  EXPECT_GT(queued, out->periodFrames());
  EXPECT_LE(queued, 4 * out->periodFrames());
  EXPECT_EQ(heard.callsOver(400ms), 0) << "nothing asked for while paused";
  EXPECT_NEAR(out->heldFrames(), queued, 1024) << "the queue stays";
  out->pause(false);
  EXPECT_TRUE(heard.asksAgain(2)) << "resumes";

  // A discard drops the queue: the server asks for a whole one again at once (owed requests
  // may be met inside the call, and count towards it).
  std::this_thread::sleep_for(300ms);
  // Read under the lock, before the server's next timing (which adds the sink's own latency)
  // or its next request can come in.
  out->lock();
  const int before = heard.calls.load();
  out->discard();
  const int owed = heard.calls.load();
  EXPECT_LE(out->heldFrames(), (owed - before) * out->periodFrames())
      << "nothing of the old queue counts";
  out->unlock();
  // One request the server sent before the discard may still be on its way; a server asking
  // a request at a time would not have given a whole queue by the next.
  const std::vector<int> met = heard.requestsAfter(before, out->periodFrames(), owed - before, 2);
  EXPECT_GE(std::accumulate(met.begin(), met.end(), 0), out->refillFrames());

  // Drained: what is queued plays out, then nothing more is asked for.
  std::this_thread::sleep_for(300ms);
  const int64_t left = out->heldFrames();
  const int64_t starved = out->starvedRuns();
  const auto drained = std::chrono::steady_clock::now();
  out->drain();
  EXPECT_FALSE(out->playedOut());
  for (int i = 0; i < 300 && !out->playedOut(); ++i) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(out->playedOut());
  // The null sink may run a little ahead of the clock, never far.
  EXPECT_GE(std::chrono::steady_clock::now() - drained,
            std::chrono::milliseconds(left * 1000 / kSampleRate / 2));
  EXPECT_EQ(heard.callsOver(300ms), 0) << "nothing asked for after the drain";
  EXPECT_EQ(out->starvedRuns(), starved) << "a queue played out on purpose is no gap";
  out->discard();
  EXPECT_FALSE(out->playedOut()) << "a discard starts over";
  EXPECT_TRUE(heard.asksAgain(2));

  out->lock();  // the engine moves what the callback reads
  const int held = heard.calls.load();
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(heard.calls.load(), held);
  out->unlock();

  out->close();
  EXPECT_FALSE(out->isOpen());
  EXPECT_EQ(heard.callsOver(300ms), 0);
  ASSERT_TRUE(out->open(0, &Heard::fill, &heard, error)) << "the listed sink by index: " << error;
  out->pause(false);
  EXPECT_TRUE(heard.asksAgain(2));
  out->close();
  EXPECT_FALSE(out->open(5, &Heard::fill, &heard, error)) << "no such device";
}

// A steady tone at a known level that never ends.
class LevelDecoder final : public Decoder {
public:
  static constexpr float kLevel = 0.5f;
  bool open(const std::string&) override { return true; }
  ReadResult render(float* out, int frames) override {
    std::fill(out, out + frames * kChannels, kLevel);
    return {ReadStatus::Decoded, frames};
  }
  uint32_t capabilities() const override { return CapNeverEnds; }
  int64_t positionMs() const override { return -1; }
  int64_t durationMs() const override { return -1; }
};

// What the null sink plays, as it comes out of its monitor: the left channel's level.
class Recorder {
public:
  explicit Recorder(const std::string& server) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(fds[1], STDOUT_FILENO);
      ::close(fds[0]);
      ::execlp("parec", "parec", "-s", server.c_str(), "-d", "null.monitor", "--raw",
               "--format=float32le", "--channels=2", "--rate=48000", "--latency-msec=10",
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    fd_ = fds[0];
    reader_ = std::thread([this] {
      float buf[2048];
      size_t carry = 0;  // bytes of a frame split across reads
      for (ssize_t n;
           (n = ::read(fd_, reinterpret_cast<char*>(buf) + carry, sizeof buf - carry)) > 0;) {
        const size_t bytes = carry + static_cast<size_t>(n);
        const size_t frames = bytes / (2 * sizeof(float));
        {
          std::lock_guard g(lock_);
          for (size_t i = 0; i < frames; ++i) left_.push_back(buf[i * 2]);
        }
        carry = bytes - frames * 2 * sizeof(float);
        std::memmove(buf, reinterpret_cast<char*>(buf) + frames * 2 * sizeof(float), carry);
      }
    });
  }
  ~Recorder() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (reader_.joinable()) reader_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  size_t frames() {
    std::lock_guard g(lock_);
    return left_.size();
  }
  std::vector<float> left() {
    std::lock_guard g(lock_);
    return left_;
  }
  // Waits until `count` frames have come; false when they don't.
  bool waitFor(size_t count) {
    for (int i = 0; i < 500 && frames() < count; ++i) std::this_thread::sleep_for(10ms);
    return frames() >= count;
  }

private:
  pid_t pid_ = -1;
  int fd_ = -1;
  std::thread reader_;
  std::mutex lock_;
  std::vector<float> left_;
};

bool near(float level, float want) { return std::fabs(std::fabs(level) - want) < want * 0.05f; }
// A gap, or what was never written.
bool silent(float level) { return !(std::fabs(level) > 0.05f); }

// The engine on the private server's stream, playing the steady level for a second as the
// null sink's monitor records it.
class PulseEngine : public ::testing::Test {
protected:
  static constexpr size_t kSecond = kSampleRate;

  void SetUp() override {
    if (!pulseInstalled()) GTEST_SKIP() << "pulseaudio is not installed";
    server_.emplace();
    if (server_->address().empty()) GTEST_SKIP() << "the private sound server did not start";
    test::addTestBackend<LevelDecoder>("level", "level");
    path_ = (fs::temp_directory_path() / ("qa-level-" + std::to_string(::getpid()) + ".level"))
                .string();
    std::ofstream(path_) << "level";

    ::setenv("PULSE_SERVER", server_->address().c_str(), 1);
    std::string error;
    std::unique_ptr<AudioOutput> out = makePulseOutput(error);
    ::unsetenv("PULSE_SERVER");
    ASSERT_NE(out, nullptr) << error;
    output = out.get();
    engine.uninit();
    ASSERT_TRUE(engine.initWithOutput(std::move(out), 5s));
    atStart = engine.stats();
    rec.emplace(server_->address());
    ASSERT_EQ(engine.load(path_), 0);
    ASSERT_EQ(engine.play(), 0);
    // Playing for a while: the server holds all it asks for.
    ASSERT_TRUE(rec->waitFor(kSecond));
    const std::vector<float> heard = rec->left();
    while (start < heard.size() && !near(heard[start], LevelDecoder::kLevel)) ++start;
    ASSERT_TRUE(rec->waitFor(start + kSecond));
  }

  void TearDown() override {
    engine.uninit();
    rec.reset();
    if (!path_.empty()) fs::remove(path_);
  }

  // Frames of silence heard from `from` on.
  size_t silentFrom(size_t from) {
    const std::vector<float> heard = rec->left();
    size_t gaps = 0;
    for (size_t i = from; i < heard.size(); ++i)
      if (silent(heard[i])) ++gaps;
    return gaps;
  }

  Engine& engine = Engine::instance();
  AudioOutput* output = nullptr;  // the engine's
  EngineStats atStart;            // before it played
  std::optional<Recorder> rec;
  size_t start = 0;  // the first frame heard at the level

private:
  std::optional<PrivateServer> server_;
  std::string path_;
};

// The stream keeps more queued than a change of volume may wait for: a change rewrites what
// is queued, so that what comes out follows it at once, and rewriting neither drops nor
// repeats audio nor starves the queue.
TEST_F(PulseEngine, AChangeOfVolumeIsHeardAtOnceAndTheQueueStaysWhole) {
  // Each change is heard within 100 ms of being made (what the recorder had by then, plus
  // its own latency); the queue holds more than twice that.
  constexpr size_t kBound = kSecond / 10 + kSecond / 20;
  float was = LevelDecoder::kLevel;
  std::vector<float> heard;
  for (const float gain : {0.25f, 0.5f, 0.125f, 1.0f}) {
    const size_t madeAt = rec->frames();
    engine.setVolume(gain);
    const float want = LevelDecoder::kLevel * gain;
    ASSERT_TRUE(rec->waitFor(madeAt + kSecond / 2));
    heard = rec->left();
    // A gap is judged below, with what the engine counted.
    size_t changed = madeAt, old = 0;
    for (; changed < heard.size() && (near(heard[changed], was) || silent(heard[changed]));
         ++changed)
      if (!silent(heard[changed])) ++old;
    EXPECT_LE(old, kBound) << "volume " << gain;
    ASSERT_LT(changed, heard.size());
    EXPECT_TRUE(near(heard[changed], want)) << "volume " << gain << ": " << heard[changed];
    was = want;
  }
  // Then it plays on as before, and each refill gives the server its whole queue again: what
  // the rewrites took back, they gave again.
  const size_t settled = rec->frames();
  int64_t most = 0;
  for (int i = 0; i < 1000 && rec->frames() < settled + kSecond; ++i) {
    most = std::max(most, output->heldFrames());
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_GE(rec->frames(), settled + kSecond);
  EXPECT_GT(most, output->refillFrames() / 2) << "the queue came short after the rewrites";
  heard = rec->left();
  size_t wrong = 0;
  for (size_t i = settled; i < heard.size(); ++i)
    if (!silent(heard[i]) && !near(heard[i], was)) ++wrong;
  EXPECT_EQ(wrong, 0u);
  // A machine too busy to refill the stream in time is heard as a gap; the engine counts it.
  const size_t gaps = silentFrom(start);
  const int64_t counted = engine.stats().underruns - atStart.underruns;
  EXPECT_TRUE(gaps == 0 || counted > 0) << gaps << " frames of silence not counted";
}

// A stream whose refill comes too late plays a gap of the server's own, which the engine
// counts like one it made up.
TEST_F(PulseEngine, AGapTheServerPlaysForWantOfARefillIsCounted) {
  const int64_t before = engine.stats().underruns;
  const size_t gaps = silentFrom(start);
  // The stream's main loop held for longer than its queue lasts: no refill gets through.
  output->lock();
  std::this_thread::sleep_for(400ms);
  output->unlock();
  ASSERT_TRUE(rec->waitFor(rec->frames() + kSecond / 2));
  EXPECT_GT(silentFrom(start), gaps) << "no gap heard";
  for (int i = 0; i < 300 && engine.stats().underruns == before; ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_GT(engine.stats().underruns, before);
}

}  // namespace
}  // namespace qa
