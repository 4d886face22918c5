// WorkerDecoder: a Decoder whose library runs in a worker process of its own (serve.h on
// the other side), so that a file that crashes the library or makes it spin ends the worker,
// never the player.
//
// open() reads the file here (the engine's shared read) and sends its bytes; every call after
// that is one request and one reply within a time limit. A worker that dies, breaks the
// protocol or outlives a limit is killed and reaped at once: open() then fails, render()
// reports Error, seek() -1, selectSubsong() false, each with a clear error(), and no call
// waits again. What the engine reads without a call (positions, facts, channel data) comes
// from the last reply, so those stay cheap and never block.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "decoder.h"
#include "worker/protocol.h"

namespace qa {

struct WorkerLimits {
  // The worker coming up: a busy machine may start a process slowly, and that says nothing
  // of the file.
  int startMs = 10000;
  int openMs = 500;  // sending the file and opening it
  int callMs = 400;  // any later call (a render block, a seek step)
};

class WorkerDecoder final : public Decoder {
public:
  // `program`: the worker's executable; `maxFileBytes`: the format's size limit.
  WorkerDecoder(std::string program, int64_t maxFileBytes, WorkerLimits limits = {});
  ~WorkerDecoder() override;

  bool open(const std::string& path) override;
  ReadResult render(float* interleavedStereo, int frames) override;
  int64_t seek(int64_t ms) override;

  uint32_t capabilities() const override { return state_.caps; }
  int64_t positionMs() const override { return state_.positionMs; }
  int64_t durationMs() const override { return state_.durationMs; }
  void setRepeat(int count) override;

  int subsongCount() const override;
  int currentSubsong() const override { return state_.subsong; }
  bool selectSubsong(int index) override;
  SubsongInfo subsongInfo(int index) const override;

  int voiceCount() const override { return static_cast<int>(facts_.voiceNames.size()); }
  std::string voiceName(int index) const override;
  void setMuteMask(uint64_t mask) override;
  std::vector<ChipInfo> chips() const override { return facts_.chips; }
  int channelData(float* out, int maxVoices, int frames) const override;
  Metadata metadata() const override { return facts_.metadata; }
  std::vector<std::string> instrumentNames() const override { return facts_.instrumentNames; }
  std::vector<std::string> companionFiles() const override { return facts_.companionFiles; }
  int voiceNotes(VoiceNote* out, int maxVoices) const override;
  bool setParameter(const std::string& key, double value) override;

  // The worker's process id while it runs, else -1 (tests).
  pid_t workerPid() const { return pid_; }

private:
  bool spawn();
  // Sends a request and waits for its reply of the same op, within `limitMs`.
  bool call(worker::Op op, const std::vector<uint8_t>& request, std::vector<uint8_t>& reply,
            int limitMs);
  // A call whose reply is the state alone.
  void callForState(worker::Op op, worker::Writer& request);
  // Kills and reaps the worker; `why` becomes the error of this and every later call.
  void fail(const std::string& why);
  void stop();
  // Reads a reply's state (and facts) after the fields before them; false fails the worker.
  bool takeState(worker::Reader& r);
  bool takeFacts(worker::Reader& r);

  std::string program_;
  int64_t maxFileBytes_;
  WorkerLimits limits_;
  pid_t pid_ = -1;
  int fd_ = -1;
  bool failed_ = false;
  worker::State state_;
  worker::Facts facts_;
  std::vector<float> voices_;  // voice-major, voiceFrames_ each
  std::vector<float> voiceScratch_;
  std::vector<uint8_t> renderReply_;  // kept: the render thread allocates per block no more
  int voiceCount_ = 0;
  int voiceFrames_ = 0;
  std::vector<VoiceNote> notes_, noteScratch_;  // of the last render, swapped as the voices
  int noteCount_ = 0;
};

// The worker executable named `name`, from the places this build puts it: beside the running
// program, the install's bin folder, then the build tree. Empty when none is there.
std::string findWorkerProgram(const std::string& name);

}  // namespace qa
