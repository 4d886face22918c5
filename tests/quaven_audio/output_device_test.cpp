// The engine's hold on the output device, through a stand-in for a driver that offers two
// devices but opens only one at a time: switching devices, rest and play.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include <unistd.h>

#include "engine.h"
#include "registry.h"
#include "test_backend.h"

namespace qa {
namespace {

using namespace std::chrono_literals;

// A quiet tone that never ends.
class ToneDecoder final : public Decoder {
public:
  bool open(const std::string&) override { return true; }
  // Stereo interleaved, so a request for 512 frames fills 1024 floats. It returns the full count
  // each time and never reports an end, so playback stops only when a test pauses it or shuts the
  // engine down.
  ReadResult render(float* out, int frames) override {
    std::fill(out, out + frames * 2, 0.1f);
    return {ReadStatus::Decoded, frames};
  }
  uint32_t capabilities() const override { return CapNeverEnds; }
  int64_t positionMs() const override { return -1; }
  int64_t durationMs() const override { return -1; }
};

// Lives in the fixture, not in the driver, because the engine takes ownership of the driver while
// the tests still need to read what happened to it.
struct DriverState {
  std::mutex lock;
  int open = -2;  // the open device's index (-1: default), -2: none
  bool paused = true;
  int opens = 0;
  // The default -3 matches no index the tests ask for, so nothing is refused until a test sets it.
  int refuse = -3;  // an index the driver fails to open
};

class OneDeviceDriver final : public AudioOutput {
public:
  explicit OneDeviceDriver(DriverState& s) : s_(s) {}
  bool open(int index, Callback, void*, std::string& error) override {
    std::lock_guard g(s_.lock);
    // An open while another device is held fails, whatever the index: with 0 open, asking for 1
    // gives "device busy". A switch can therefore succeed only if the old device was closed first.
    if (s_.open != -2 || index == s_.refuse) {
      error = s_.open != -2 ? "device busy" : "device gone";
      return false;
    }
    s_.open = index;
    // Each open starts paused, so a later paused() == false shows that the engine resumed this
    // device, not that the flag was left over from the previous one.
    s_.paused = true;
    ++s_.opens;
    return true;
  }
  void close() override {
    std::lock_guard g(s_.lock);
    s_.open = -2;
  }
  bool isOpen() const override {
    std::lock_guard g(s_.lock);
    return s_.open != -2;
  }
  void pause(bool paused) override {
    std::lock_guard g(s_.lock);
    s_.paused = paused;
  }
  // Nothing to exclude: open() drops the callback, so this driver never pulls audio.
  void lock() override {}
  void unlock() override {}
  int periodFrames() const override { return Engine::kPeriodFrames; }
  std::vector<std::string> devices() override { return {"Speakers", "Headphones"}; }
  std::string defaultDevice() override { return "Speakers"; }

private:
  DriverState& s_;
};

constexpr auto kRest = 100ms;

class OutputDevice : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    test::addTestBackend<ToneDecoder>("tone", "tone");
    // Named per process: other checkouts run the same test at the same time.
    path = (std::filesystem::temp_directory_path() /
            ("qa-output-device-" + std::to_string(::getpid()) + ".tone"))
               .string();
    std::ofstream(path) << "tone";
  }
  static void TearDownTestSuite() { std::filesystem::remove(path); }

  void SetUp() override {
    // The engine is one instance for the whole process, so whatever an earlier test left running
    // is shut down first.
    Engine::instance().uninit();
    ASSERT_TRUE(
        Engine::instance().initWithOutput(std::make_unique<OneDeviceDriver>(driver), kRest));
    ASSERT_EQ(Engine::instance().load(path), 0);
  }
  // Must run before the fixture's members go, since the driver holds a reference to `driver`.
  void TearDown() override { Engine::instance().uninit(); }

  int openDevice() {
    std::lock_guard g(driver.lock);
    return driver.open;
  }
  bool paused() {
    std::lock_guard g(driver.lock);
    return driver.paused;
  }

  static inline std::string path;
  DriverState driver;
};

TEST_F(OutputDevice, SwitchingClosesTheOldDeviceBeforeOpeningTheNew) {
  Engine& e = Engine::instance();
  ASSERT_EQ(e.play(), 0);
  EXPECT_EQ(openDevice(), -1);
  EXPECT_EQ(e.setOutputDevice(1), 0);
  EXPECT_EQ(openDevice(), 1);
  EXPECT_FALSE(paused()) << "playing goes on on the new device";
  EXPECT_NE(e.outputDevicesJson().find("{\"i\":1,\"name\":\"Headphones\",\"def\":0,\"sel\":1}"),
            std::string::npos);
}

TEST_F(OutputDevice, FailedSwitchReopensThePreviousDeviceAndSaysSo) {
  Engine& e = Engine::instance();
  ASSERT_EQ(e.play(), 0);
  // Chosen explicitly, so that falling back to 0 can be told from falling back to the default, -1.
  ASSERT_EQ(e.setOutputDevice(0), 0);
  driver.refuse = 1;
  EXPECT_NE(e.setOutputDevice(1), 0);
  EXPECT_EQ(openDevice(), 0);
  EXPECT_FALSE(paused());
  // The driver itself would accept 5 once free, so the refusal has to come from the engine.
  EXPECT_NE(e.setOutputDevice(5), 0) << "no such device";
  EXPECT_EQ(openDevice(), 0);
}

TEST_F(OutputDevice, RestClosesTheDeviceAndPlayReopensIt) {
  Engine& e = Engine::instance();
  EXPECT_EQ(openDevice(), -2) << "nothing plays yet: no device";
  ASSERT_EQ(e.play(), 0);
  EXPECT_EQ(openDevice(), -1);
  ASSERT_EQ(e.pause(), 0);
  ASSERT_EQ(e.play(), 0);  // a short pause keeps the device
  ASSERT_EQ(e.pause(), 0);
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (e.outputOpen() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(e.outputOpen());
  // Still the first open: the short pause did not close and reopen the device.
  EXPECT_EQ(driver.opens, 1);

  // At rest nothing in the engine wakes.
  std::this_thread::sleep_for(kRest);
  const int64_t waits = e.stats().producerWaits;
  std::this_thread::sleep_for(3 * kRest);
  EXPECT_EQ(e.stats().producerWaits, waits);

  ASSERT_EQ(e.play(), 0);
  EXPECT_EQ(openDevice(), -1);
  EXPECT_FALSE(paused());
  EXPECT_EQ(driver.opens, 2);
}

}  // namespace
}  // namespace qa
