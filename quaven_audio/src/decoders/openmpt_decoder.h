// OpenmptDecoder: tracker modules through libopenmpt. Channel mute, instrument activity
// and subsong titles come from the library; see decoder.h for the lifecycle.
#pragma once

#include <memory>

#include "decoder.h"

namespace openmpt {
class module_ext;
}

namespace qa {

class OpenmptDecoder final : public Decoder {
public:
  OpenmptDecoder();
  ~OpenmptDecoder() override;

  bool open(const std::string& path) override;
  ReadResult render(float* out, int frames) override;
  int64_t seek(int64_t ms) override;
  uint32_t capabilities() const override;
  int64_t positionMs() const override;
  int64_t durationMs() const override;
  void setRepeat(int count) override;

  int subsongCount() const override;
  int currentSubsong() const override { return subsong; }
  bool selectSubsong(int index) override;
  SubsongInfo subsongInfo(int index) const override;

  int voiceCount() const override;
  std::string voiceName(int index) const override;
  void setMuteMask(uint64_t mask) override;
  std::vector<ChipInfo> chips() const override;
  std::vector<std::string> instrumentNames() const override;
  void activeInstruments(std::vector<int>& out) const override;
  Metadata metadata() const override;
  bool setParameter(const std::string& key, double value) override;
  std::shared_ptr<const PatternData> patternData() const override;
  bool patternPosition(int& order, int& row) const override;
  int voiceNotes(VoiceNote* out, int maxVoices) const override;
  bool setRenderRate(int hz) override {
    if (hz < 8000 || hz > 192000) return false;
    rate = hz;
    return true;
  }

  // The module itself, for pattern data and for the render-rate benchmark.
  openmpt::module_ext* module() const { return mod.get(); }

private:
  // The library's answers about where it is, each asked at most once between two calls that
  // move it: the engine asks the same ones after a slice and again before the next.
  struct Asked {
    bool hasPosition = false, hasOrder = false, hasRow = false, hasVu = false;
    int64_t positionMs = -1;
    int order = -1, row = -1;
  };
  void moved() { asked = {}; }
  const std::vector<float>& channelVu() const;

  std::unique_ptr<openmpt::module_ext> mod;
  mutable Asked asked;
  mutable std::vector<float> vu;  // per channel, while asked.hasVu
  std::vector<SubsongInfo> subsongs;
  std::vector<int> lastInstrument;  // per channel, last instrument number struck (1-based)
  // Per channel, the pitch of the note struck last (0: none), from the cells: worked out
  // once per note rather than each time the notes are asked for.
  std::vector<float> lastHz;
  bool usesInstruments = false;
  int scannedPattern = -1, scannedRow = -1;  // the cell row last read into lastInstrument
  int subsong = 0;
  int rate = kSampleRate;
  bool ended = false;
};

}  // namespace qa
