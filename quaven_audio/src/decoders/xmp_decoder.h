// XmpDecoder: modules libopenmpt cannot read, through libxmp. One subsong per file.
// See decoder.h for the lifecycle.
#pragma once

#include <vector>

#include "decoder.h"

namespace qa {

class XmpDecoder final : public Decoder {
public:
  XmpDecoder();
  ~XmpDecoder() override;
  XmpDecoder(const XmpDecoder&) = delete;
  XmpDecoder& operator=(const XmpDecoder&) = delete;

  bool open(const std::string& path) override;
  ReadResult render(float* out, int frames) override;
  int64_t seek(int64_t ms) override;
  uint32_t capabilities() const override;
  int64_t positionMs() const override { return position; }
  int64_t durationMs() const override { return duration; }
  void setRepeat(int count) override { repeat = count; }

  int voiceCount() const override { return channels; }
  std::string voiceName(int index) const override;
  void setMuteMask(uint64_t mask) override;
  std::vector<ChipInfo> chips() const override;
  std::vector<std::string> instrumentNames() const override;
  void activeInstruments(std::vector<int>& out) const override {
    out.assign(active.begin(), active.end());
  }
  Metadata metadata() const override;
  bool setParameter(const std::string& key, double value) override;
  std::shared_ptr<const PatternData> patternData() const override;
  bool patternPosition(int& order, int& row) const override;
  int voiceNotes(VoiceNote* out, int maxVoices) const override;

private:
  void* ctx = nullptr;  // xmp_context
  bool loaded = false;
  bool started = false;
  int channels = 0;
  int repeat = 0;  // -1 forever
  int64_t position = 0;
  int64_t duration = -1;
  bool ended = false;
  std::vector<int16_t> pending;
  size_t pendingAt = 0;
  std::vector<int> active;
  int order = 0, row = 0;        // of the frame being played out of `pending`
  std::vector<VoiceNote> notes;  // per channel, of that frame
};

}  // namespace qa
