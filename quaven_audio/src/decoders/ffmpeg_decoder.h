// FfmpegDecoder: recorded audio (MP3, OGG, Opus, FLAC, WAV, AIFF, M4A...) through
// libavformat/libavcodec, resampled by libswresample to the engine format. Tags and the
// embedded cover come from the container. See decoder.h for the lifecycle.
#pragma once

#include <vector>

#include "declick.h"
#include "decoder.h"

struct AVChannelLayout;
struct AVFormatContext;
struct AVIOContext;
struct AVCodecContext;
struct SwrContext;
struct AVPacket;
struct AVFrame;

namespace qa {

class FfmpegDecoder final : public Decoder {
public:
  FfmpegDecoder() = default;
  ~FfmpegDecoder() override;
  FfmpegDecoder(const FfmpegDecoder&) = delete;
  FfmpegDecoder& operator=(const FfmpegDecoder&) = delete;

  bool open(const std::string& path) override;
  ReadResult render(float* out, int frames) override;
  int64_t seek(int64_t ms) override;
  uint32_t capabilities() const override { return CapCanSeek | CapFastSeek; }
  int64_t positionMs() const override;
  int64_t durationMs() const override { return duration; }
  Metadata metadata() const override { return meta; }
  bool setParameter(const std::string& key, double value) override;

  // The file as the demuxer reads it: our own descriptor, and for the step under way (the
  // opening, one packet, one seek) a budget of bytes and of zero bytes read in a row, past
  // which the demuxer gets an end of file (-1: no bound). A run of zeros that long is a
  // scan through a tail that holds nothing: the file ends where it began (`wall`).
  struct Io {
    int fd = -1;
    int64_t size = 0;
    int64_t budget = -1;
    int64_t zeroLimit = -1;
    int64_t zeroRun = 0;
    int64_t wall = -1;
    void bound(int64_t bytes, int64_t zeros) {
      budget = bytes;
      zeroLimit = zeros;
      zeroRun = 0;
    }
  };

private:
  bool decodeMore();                           // false at end of stream or error
  int readNextPacket();                        // av_read_frame, within a packet's budget
  int64_t seekWithin(int64_t ms, int64_t ts);  // seek() once its budget is set
  int convert(AVFrame* frame, bool flush);     // frames added to the fifo
  bool setUpResampler(const AVChannelLayout& layout, int format, int rate);

  Io io;
  AVIOContext* avio = nullptr;
  AVFormatContext* fmt = nullptr;
  AVCodecContext* codec = nullptr;
  SwrContext* swr = nullptr;
  int swrLayout = 0, swrFormat = -1, swrRate = 0;  // what `swr` was made for
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  int stream = -1;
  int64_t duration = -1;
  int64_t framesOut = 0;     // frames handed out since positionBase
  int64_t positionBase = 0;  // ms
  int64_t skipFrames = 0;    // frames still to drop after a seek
  bool draining = false;
  bool ended = false;
  bool failed = false;
  std::vector<float> fifo;
  size_t fifoAt = 0;
  Metadata meta;
  Declicker declick;
};

}  // namespace qa
