// A generated 32-channel module playing in a loop, its output pulled at real time by a thread
// standing in for the device: the playback the view benchmarks measure beside.
#pragma once

#include <quaven_audio_exports.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "audio_fixtures.h"
#include "engine.h"

class PulledPlayback {
public:
  // False when the engine or the module would not start.
  bool start(const std::string& scratch) {
    auto& e = qa::Engine::instance();
    if (!e.initNullOutput()) return false;
    namespace fx = qa::fixtures;
    const std::string path = fx::scratchDir(scratch) + "/32ch.mod";
    fx::writeFile(path, fx::patternMod({.channels = 32, .patterns = 16, .speed = 3}));
    quaven_set_forced_loop(2, 0, 0, 0, 0);
    if (quaven_load_file(path.c_str()) != 0 || quaven_play() != 0) return false;
    device_ = std::thread([this, &e] {
      std::vector<float> buf(1024 * 2);
      auto next = std::chrono::steady_clock::now();
      while (!stop_) {
        e.pull(buf.data(), 1024);
        next += std::chrono::microseconds(1024 * 1'000'000LL / qa::kSampleRate);
        std::this_thread::sleep_until(next);
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return true;
  }
  ~PulledPlayback() { stop(); }
  void stop() {
    if (!device_.joinable()) return;
    stop_ = true;
    device_.join();
    quaven_stop();
  }

private:
  std::atomic<bool> stop_{false};
  std::thread device_;
};
