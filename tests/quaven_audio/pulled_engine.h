#pragma once
// A test fixture over the engine with no device: the test pulls the output as a device would.
#include <gtest/gtest.h>
#include <quaven_audio_exports.h>
#include <quaven_audio_frames.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "engine.h"

namespace qa::test {

class PulledEngine : public ::testing::Test {
protected:
  static void SetUpTestSuite() { ASSERT_TRUE(Engine::instance().initNullOutput()); }
  // The producer must be stopped before the process exits: a tune still rendering while
  // the libraries' static state is torn down crashes.
  static void TearDownTestSuite() { Engine::instance().uninit(); }
  void TearDown() override {
    while (quaven_viz_registrations() > 0) quaven_viz_unregister();
    quaven_stop();
  }
  // Pulls `seconds` of output as a device would.
  static void play(double seconds) {
    std::vector<float> buf(1024 * 2);
    auto& e = Engine::instance();
    int64_t left = static_cast<int64_t>(seconds * kSampleRate);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (left > 0 && std::chrono::steady_clock::now() < deadline) {
      const int k = static_cast<int>(std::min<int64_t>({left, e.buffered(), 1024}));
      if (k <= 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        continue;
      }
      e.pull(buf.data(), k);
      left -= k;
    }
  }
};

}  // namespace qa::test
