// The engine on an output that keeps a queue of its own (a sound server's stream), through
// a stand-in the test drives by hand: what is still queued is not heard yet, a seek drops it
// without losing or mixing frames, a pause keeps it, and the end of a file is heard only
// once the queue has played out.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

#include "engine.h"
#include "registry.h"
#include "test_backend.h"

namespace qa {
namespace {

using namespace std::chrono_literals;

// Each frame carries its own number (plus one, so that none is silent), exact in a float.
constexpr float kScale = 1.0f / (1 << 24);
int64_t frameOf(float sample) { return static_cast<int64_t>(sample / kScale) - 1; }

// Frames as many as the file says, seekable to the frame.
class CountingDecoder final : public Decoder {
public:
  bool open(const std::string& path) override {
    std::ifstream(path) >> length_;
    return length_ > 0;
  }
  ReadResult render(float* out, int frames) override {
    const int n = static_cast<int>(std::min<int64_t>(frames, length_ - at_));
    for (int i = 0; i < n; ++i)
      out[i * 2] = out[i * 2 + 1] = static_cast<float>(at_ + i + 1) * kScale;
    at_ += n;
    return {at_ < length_ ? ReadStatus::Decoded : ReadStatus::EndOfStream, n};
  }
  int64_t seek(int64_t ms) override {
    at_ = std::min(length_, ms * kSampleRate / 1000);
    return at_ * 1000 / kSampleRate;
  }
  uint32_t capabilities() const override { return CapCanSeek | CapFastSeek; }
  int64_t positionMs() const override { return at_ * 1000 / kSampleRate; }
  int64_t durationMs() const override { return length_ * 1000 / kSampleRate; }

private:
  int64_t length_ = 0, at_ = 0;
};

// Takes periods when the test says, keeps them queued until the test says they were heard.
class QueueOutput final : public AudioOutput {
public:
  bool open(int, Callback callback, void* user, std::string&) override {
    std::lock_guard g(lock_);
    callback_ = callback;
    user_ = user;
    open_ = true;
    return true;
  }
  void close() override {
    std::lock_guard g(lock_);
    open_ = false;
  }
  bool isOpen() const override { return open_; }
  void pause(bool paused) override {
    std::lock_guard g(lock_);
    paused_ = paused;
  }
  void lock() override { lock_.lock(); }
  void unlock() override { lock_.unlock(); }
  int periodFrames() const override { return Engine::kPeriodFrames; }
  std::vector<std::string> devices() override { return {"Server"}; }
  std::string defaultDevice() override { return "Server"; }

  bool queues() const override { return true; }
  void discard() override {
    queued_.clear();  // under the engine's hold of lock()
    held_ = 0;
    ++discards_;
  }
  int64_t heldFrames() const override { return held_; }
  void drain() override { draining_ = true; }
  bool playedOut() const override { return draining_ && held_ == 0; }

  // One period through the engine's callback, as the device would ask for it. A sound
  // server's stream counts what it took only after the callback returns (`lag` widens
  // that moment): the engine must not take the frames for heard meanwhile.
  void take(std::chrono::milliseconds lag = {}) {
    std::lock_guard g(lock_);
    std::vector<float> period(static_cast<size_t>(Engine::kPeriodFrames) * kChannels);
    callback_(user_, period.data(), Engine::kPeriodFrames);
    for (size_t i = 0; i < period.size(); i += kChannels) queued_.push_back(period[i]);
    std::this_thread::sleep_for(lag);
    held_ += Engine::kPeriodFrames;
  }
  void hear(int64_t frames) { held_ = std::max<int64_t>(0, held_ - frames); }

  std::mutex lock_;
  std::vector<float> queued_;  // the left channel of what was taken since the last discard
  std::atomic<int64_t> held_{0};
  std::atomic<int> discards_{0};
  std::atomic<bool> draining_{false}, paused_{true}, open_{false};
  Callback callback_ = nullptr;
  void* user_ = nullptr;
};

template <typename Done>
bool waitFor(Done done) {
  for (int i = 0; i < 400 && !done(); ++i) std::this_thread::sleep_for(5ms);
  return done();
}

class QueuedOutput : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    test::addTestBackend<CountingDecoder>("counting", "count");
  }

  void SetUp() override {
    Engine::instance().uninit();
    auto out = std::make_unique<QueueOutput>();
    output = out.get();
    ASSERT_TRUE(Engine::instance().initWithOutput(std::move(out), 5s));
  }
  void TearDown() override {
    Engine::instance().uninit();
    for (const auto& f : files) std::filesystem::remove(f);
  }

  // Loads a file of `frames` frames and waits until the engine has a ring's worth ready.
  void load(int64_t frames) {
    // Named per process: other checkouts run the same test at the same time.
    const std::string path =
        (std::filesystem::temp_directory_path() /
         ("qa-queued-" + std::to_string(::getpid()) + "-" + std::to_string(frames) + ".count"))
            .string();
    std::ofstream(path) << frames;
    files.push_back(path);
    ASSERT_EQ(Engine::instance().load(path), 0);
    const int64_t ready = std::min<int64_t>(frames, Engine::kRingFrames);
    ASSERT_TRUE(waitFor([&] { return Engine::instance().buffered() >= ready; }));
    discardsAtLoad = output->discards_;
  }

  // Takes the file's next period once the producer has it.
  void takeReady(int64_t fileFrames) {
    const int64_t left = fileFrames - output->held_ - heardSoFar;
    const int64_t want = std::min<int64_t>(Engine::kPeriodFrames, std::max<int64_t>(0, left));
    ASSERT_TRUE(waitFor([&] { return Engine::instance().buffered() >= want; }));
    output->take();
  }

  QueueOutput* output = nullptr;
  std::vector<std::string> files;
  int discardsAtLoad = 0;
  int64_t heardSoFar = 0;
};

TEST_F(QueuedOutput, WhatIsStillQueuedIsNotHeardYet) {
  Engine& e = Engine::instance();
  load(60 * kSampleRate);
  ASSERT_EQ(e.play(), 0);
  // The producer refills the room the takes free while their counts lag.
  output->take(150ms);
  output->take(150ms);
  EXPECT_NEAR(e.positionSeconds(), 0.0, 0.002) << "two periods queued, none heard";
  EXPECT_EQ(e.viewIndex(), 0);
  output->hear(3000);
  EXPECT_NEAR(e.positionSeconds(), 3000.0 / kSampleRate, 0.002);
  EXPECT_EQ(e.viewIndex(), 3000);

  // The waveform ends at the heard frame, not at the last one taken.
  float left[256], right[256];
  e.waveform(left, right, 256);
  EXPECT_EQ(frameOf(left[255]), 2999);
  EXPECT_EQ(frameOf(left[0]), 2744);

  // A pause keeps the queue for the resume.
  ASSERT_EQ(e.pause(), 0);
  EXPECT_TRUE(output->paused_);
  EXPECT_EQ(output->discards_, discardsAtLoad);
  EXPECT_EQ(output->held_, 2 * Engine::kPeriodFrames - 3000);
  EXPECT_EQ(e.viewIndex(), 3000);
}

TEST_F(QueuedOutput, SeekDropsTheQueueAndTheNewAudioFollowsWhole) {
  Engine& e = Engine::instance();
  load(60 * kSampleRate);
  ASSERT_EQ(e.play(), 0);
  output->take();
  output->take();
  output->hear(1000);
  ASSERT_EQ(e.seek(10.0), 0);
  EXPECT_NEAR(e.positionSeconds(), 10.0, 0.002) << "the old queue no longer counts";
  // The device may ask before the producer has the new position: it gets silence, which
  // the discard drops with the rest.
  output->take();
  ASSERT_TRUE(waitFor([&] { return output->discards_.load() == discardsAtLoad + 1; }));
  output->take();
  output->take();
  std::lock_guard g(output->lock_);
  ASSERT_FALSE(output->queued_.empty());
  const int64_t first = 10 * kSampleRate;
  for (size_t i = 0; i < output->queued_.size(); ++i)
    ASSERT_EQ(frameOf(output->queued_[i]), first + static_cast<int64_t>(i)) << "at " << i;
}

TEST_F(QueuedOutput, TheEndIsHeardOnlyOnceTheQueueHasPlayedOut) {
  Engine& e = Engine::instance();
  constexpr int64_t kLength = 20000;
  load(kLength);
  ASSERT_EQ(e.play(), 0);
  for (int i = 0; i < 4; ++i) takeReady(kLength);
  output->hear(4 * Engine::kPeriodFrames - 3000);
  heardSoFar = 4 * Engine::kPeriodFrames - 3000;
  takeReady(kLength);  // the last 3,616 frames and silence after them
  ASSERT_TRUE(waitFor([&] { return output->draining_.load(); }))
      << "all of the file taken: the output is told to play out";
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(e.isPlaying()) << "still queued";
  EXPECT_FALSE(output->paused_);
  EXPECT_NEAR(e.positionSeconds(), static_cast<double>(heardSoFar) / kSampleRate, 0.002);

  output->hear(2000);
  EXPECT_NEAR(e.positionSeconds(), static_cast<double>(heardSoFar + 2000) / kSampleRate, 0.002);
  output->hear(output->held_);
  EXPECT_FALSE(e.isPlaying());
  ASSERT_TRUE(waitFor([&] { return output->paused_.load(); })) << "rest begins";
  EXPECT_NEAR(e.positionSeconds(), static_cast<double>(kLength) / kSampleRate, 0.002);
  EXPECT_EQ(output->discards_, discardsAtLoad) << "nothing was cut";
}

}  // namespace
}  // namespace qa
