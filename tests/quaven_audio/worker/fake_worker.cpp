// A decoder worker that breaks the protocol in the way its name says (the tests start it
// through links named after each mode), for the tests of what the player's side accepts.
// Serves one subsong of a steady level otherwise.
#include <unistd.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>

#include "worker/protocol.h"

using namespace qa::worker;

namespace {

void facts(Writer& w, int subsongs) {
  w.i32(subsongs);
  for (int i = 0; i < subsongs && i < 2; ++i) {
    w.text("song");
    w.i64(1000);
  }
  w.i32(1);
  w.text("Voice");
  w.i32(0);
  for (int i = 0; i < 7; ++i) w.text("");
  w.i32(0);  // tags
  w.i32(0);  // instruments
  w.i32(0);  // companion files
}

void state(Writer& w, int subsong = 0) { w.state({qa::CapHasChannelData, 0, 1000, subsong}); }

}  // namespace

int main(int, char** argv) {
  std::string mode = argv[0];
  mode = mode.substr(mode.rfind('/') + 1);
  constexpr int fd = 3;
  FrameHeader h;
  std::vector<uint8_t> in;
  if (mode == "slow-start") std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  while (readFrame(fd, h, in)) {
    Writer w;
    Op op = static_cast<Op>(h.op);
    if (op == Op::Ready) {
      // answered empty
    } else if (op == Op::Open) {
      if (mode == "open-silent") std::this_thread::sleep_for(std::chrono::seconds(30));
      w.u32(1);
      w.text("");
      if (mode == "open-text-past-end") {
        w.i32(1);
        w.u32(1u << 20);  // a title longer than the frame
      } else {
        facts(w, mode == "open-too-many-subsongs" ? 100000 : 1);
        state(w, mode == "open-subsong-out-of-range" ? 1 : 0);
      }
    } else if (op == Op::Render) {
      Reader r(in.data(), in.size());
      const int frames = r.i32();
      if (mode == "render-silent") std::this_thread::sleep_for(std::chrono::seconds(30));
      if (mode == "render-exits") return 7;
      if (mode == "render-huge-frame") {
        const FrameHeader huge{h.op, 0xFFFFFFFFu};
        (void)!::write(fd, &huge, sizeof huge);
        continue;
      }
      if (mode == "render-wrong-op") op = Op::Seek;
      const int n = mode == "render-more-frames" ? frames + 1 : frames;
      w.u32(0);
      w.i32(n);
      state(w);
      std::vector<float> samples(static_cast<size_t>(n) * 2, 0.25f);
      if (mode == "render-wild-samples") {
        samples[0] = std::numeric_limits<float>::quiet_NaN();
        samples[1] = std::numeric_limits<float>::infinity();
        samples[2] = 7.0f;
        samples[3] = -7.0f;
      }
      w.floats(samples.data(), mode == "render-short" ? samples.size() / 2 : samples.size());
      if (mode != "render-short") {
        const int voices = mode == "render-too-many-voices" ? kMaxVoices + 1 : 1;
        w.i32(voices);
        std::vector<float> v(static_cast<size_t>(voices) * n, 0.5f);
        w.floats(v.data(), v.size());
        w.i32(mode == "render-too-many-notes" ? kMaxVoices + 1 : 0);  // notes
        w.text("");
      }
    } else {
      return 3;
    }
    if (!writeFrame(fd, op, w.data())) return 0;
  }
  return 0;
}
