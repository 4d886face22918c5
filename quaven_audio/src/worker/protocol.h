// The framed protocol between a decoder in the player and the worker process that runs the
// library for it (worker_decoder.h, serve.h). One request, one reply, in turn, over a
// stream socket: each frame is a header {op, payload size} and the payload, fields in the
// machine's own byte order (both ends are this build on this machine).
//
// The reader of a payload trusts nothing in it: every count and length is checked against
// what is left of the frame and against the limits below, and a frame that fails is the
// end of the worker.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "decoder.h"

namespace qa::worker {

enum class Op : uint32_t {
  Open = 1,  // {path, extension, file bytes} -> {ok, error, Facts, State}
  Render,    // {frames} -> {status, frames, State, stereo, voices, voice samples, notes, error}
  Seek,      // {ms} -> {reached, State}
  SelectSubsong,  // {index} -> {ok, error, Facts, State}
  SetRepeat,      // {count} -> {State}
  SetMuteMask,    // {mask} -> {State}
  SetParameter,   // {key, value} -> {applied, State}
  Ready,          // {} -> {}: started and warmed, the file may come
};

struct FrameHeader {
  uint32_t op = 0;
  uint32_t size = 0;
};

// The largest file a worker is sent is its format's limit; this is the frame's ceiling.
inline constexpr uint32_t kMaxFrame = (64u << 20) + (1u << 16);
inline constexpr int kMaxRenderFrames = 1 << 15;
inline constexpr int kMaxVoices = 64;
inline constexpr int kMaxSubsongs = 4096;
inline constexpr int kMaxChips = 64;
inline constexpr int kMaxTags = 256;
inline constexpr int kMaxInstruments = 1024;
inline constexpr int kMaxCompanions = 64;
inline constexpr uint32_t kMaxText = 1u << 16;

// What changes as the decoder plays; carried by every reply.
struct State {
  uint32_t caps = 0;
  int64_t positionMs = -1;
  int64_t durationMs = -1;
  int32_t subsong = 0;
};

// What the engine reads once after an open or a subsong change.
struct Facts {
  std::vector<SubsongInfo> subsongs;
  std::vector<std::string> voiceNames;
  std::vector<ChipInfo> chips;
  Metadata metadata;
  std::vector<std::string> instrumentNames;
  std::vector<std::string> companionFiles;  // full paths the worker read beside the file
};

class Writer {
public:
  void u32(uint32_t v) { raw(&v, sizeof v); }
  void i32(int32_t v) { raw(&v, sizeof v); }
  void i64(int64_t v) { raw(&v, sizeof v); }
  void u64(uint64_t v) { raw(&v, sizeof v); }
  void f64(double v) { raw(&v, sizeof v); }
  void text(const std::string& s);
  void bytes(const uint8_t* p, size_t n);
  void floats(const float* p, size_t n) { raw(p, n * sizeof(float)); }
  void state(const State& s);
  void facts(const Facts& f);
  void notes(const VoiceNote* p, int n);

  std::vector<uint8_t>& data() { return out_; }

private:
  void raw(const void* p, size_t n);
  std::vector<uint8_t> out_;
};

// Reads fields until one does not fit; from then on `ok()` is false and every field reads
// as zero or empty.
class Reader {
public:
  Reader(const uint8_t* p, size_t n) : p_(p), left_(n) {}
  uint32_t u32() { return pod<uint32_t>(); }
  int32_t i32() { return pod<int32_t>(); }
  int64_t i64() { return pod<int64_t>(); }
  uint64_t u64() { return pod<uint64_t>(); }
  double f64() { return pod<double>(); }
  std::string text();
  // A length-prefixed byte run, at most `limit` long.
  std::vector<uint8_t> bytes(uint32_t limit);
  // Exactly `n` floats into `out`, each made finite and kept to [-1, 1].
  bool floats(float* out, size_t n);
  State state();
  Facts facts();
  // The notes of a render reply into `out` (room for kMaxVoices); their count. A pitch or
  // volume that is not finite reads as silence.
  int notes(VoiceNote* out);

  // A count read from the frame, refused above `limit`.
  int32_t count(int32_t limit);
  bool ok() const { return ok_; }
  bool atEnd() const { return ok_ && left_ == 0; }
  void fail() { ok_ = false; }

private:
  template <typename T>
  T pod() {
    T v{};
    if (!take(&v, sizeof v)) return T{};
    return v;
  }
  bool take(void* out, size_t n);
  const uint8_t* p_;
  size_t left_;
  bool ok_ = true;
};

// Whole frames over a blocking descriptor (the worker's side). False on end of stream,
// an error or a frame larger than kMaxFrame.
bool readFrame(int fd, FrameHeader& header, std::vector<uint8_t>& payload);
bool writeFrame(int fd, Op op, const std::vector<uint8_t>& payload);

}  // namespace qa::worker
