#include "decoders/ffmpeg_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>

#include "registry.h"

namespace qa {

namespace {

std::string tag(AVDictionary* dict, const char* key) {
  const AVDictionaryEntry* e = av_dict_get(dict, key, nullptr, 0);
  return e && e->value ? e->value : "";
}

std::string firstTag(AVFormatContext* fmt, AVStream* st, const char* key) {
  std::string v = tag(fmt->metadata, key);
  if (v.empty() && st) v = tag(st->metadata, key);
  return v;
}

}  // namespace

FfmpegDecoder::~FfmpegDecoder() {
  av_frame_free(&frame);
  av_packet_free(&packet);
  swr_free(&swr);
  avcodec_free_context(&codec);
  avformat_close_input(&fmt);
}

bool FfmpegDecoder::open(const std::string& path) {
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) {
    lastError = "unreadable media file";
    return false;
  }
  if (avformat_find_stream_info(fmt, nullptr) < 0) {
    lastError = "no stream information";
    return false;
  }
  const AVCodec* dec = nullptr;
  stream = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, &dec, 0);
  if (stream < 0 || !dec) {
    lastError = "no audio stream";
    return false;
  }
  AVStream* st = fmt->streams[stream];
  codec = avcodec_alloc_context3(dec);
  if (!codec || avcodec_parameters_to_context(codec, st->codecpar) < 0 ||
      avcodec_open2(codec, dec, nullptr) < 0) {
    lastError = "cannot open audio codec";
    return false;
  }
  AVChannelLayout outLayout = AV_CHANNEL_LAYOUT_STEREO;
  AVChannelLayout inLayout{};
  if (codec->ch_layout.nb_channels > 0)
    av_channel_layout_copy(&inLayout, &codec->ch_layout);
  else
    av_channel_layout_default(&inLayout, 2);
  if (inLayout.order == AV_CHANNEL_ORDER_UNSPEC)
    av_channel_layout_default(&inLayout, inLayout.nb_channels);
  const int rc = swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_FLT, kSampleRate, &inLayout,
                                     codec->sample_fmt, codec->sample_rate, 0, nullptr);
  av_channel_layout_uninit(&inLayout);
  if (rc < 0 || swr_init(swr) < 0) {
    lastError = "cannot convert this sample format";
    return false;
  }
  packet = av_packet_alloc();
  frame = av_frame_alloc();
  if (!packet || !frame) {
    lastError = "out of memory";
    return false;
  }
  if (fmt->duration > 0)
    duration = fmt->duration / (AV_TIME_BASE / 1000);
  else if (st->duration > 0)
    duration = static_cast<int64_t>(st->duration * av_q2d(st->time_base) * 1000);

  meta.title = firstTag(fmt, st, "title");
  meta.artist = firstTag(fmt, st, "artist");
  meta.album = firstTag(fmt, st, "album");
  meta.date = firstTag(fmt, st, "date");
  meta.genre = firstTag(fmt, st, "genre");
  meta.comment = firstTag(fmt, st, "comment");
  for (unsigned i = 0; i < fmt->nb_streams; ++i) {
    AVStream* s = fmt->streams[i];
    if (!(s->disposition & AV_DISPOSITION_ATTACHED_PIC) || s->attached_pic.size <= 0) continue;
    meta.artwork.assign(s->attached_pic.data, s->attached_pic.data + s->attached_pic.size);
    switch (s->codecpar->codec_id) {
      case AV_CODEC_ID_PNG:
        meta.artworkMime = "image/png";
        break;
      case AV_CODEC_ID_BMP:
        meta.artworkMime = "image/bmp";
        break;
      case AV_CODEC_ID_GIF:
        meta.artworkMime = "image/gif";
        break;
      case AV_CODEC_ID_WEBP:
        meta.artworkMime = "image/webp";
        break;
      default:
        meta.artworkMime = "image/jpeg";
    }
    break;
  }
  const AVDictionaryEntry* e = nullptr;
  while ((e = av_dict_get(fmt->metadata, "", e, AV_DICT_IGNORE_SUFFIX)))
    meta.tags.emplace_back(e->key, e->value ? e->value : "");
  return true;
}

void FfmpegDecoder::convert(AVFrame* in) {
  const int maxOut = swr_get_out_samples(swr, in ? in->nb_samples : 0);
  if (maxOut <= 0) return;
  if (fifoAt > 0) {
    fifo.erase(fifo.begin(), fifo.begin() + static_cast<std::ptrdiff_t>(fifoAt));
    fifoAt = 0;
  }
  const size_t old = fifo.size();
  fifo.resize(old + static_cast<size_t>(maxOut) * 2);
  uint8_t* outPtr = reinterpret_cast<uint8_t*>(fifo.data() + old);
  const int got = swr_convert(swr, &outPtr, maxOut,
                              in ? const_cast<const uint8_t**>(in->extended_data) : nullptr,
                              in ? in->nb_samples : 0);
  fifo.resize(old + static_cast<size_t>(std::max(got, 0)) * 2);
}

bool FfmpegDecoder::decodeMore() {
  for (;;) {
    const int r = avcodec_receive_frame(codec, frame);
    if (r == 0) {
      convert(frame);
      av_frame_unref(frame);
      return true;
    }
    if (r == AVERROR_EOF) {
      convert(nullptr);  // what the resampler still holds
      return false;
    }
    if (r != AVERROR(EAGAIN)) {
      failed = true;
      return false;
    }
    if (draining) continue;
    const int rr = av_read_frame(fmt, packet);
    if (rr < 0) {
      draining = true;
      avcodec_send_packet(codec, nullptr);
      continue;
    }
    if (packet->stream_index == stream) {
      const int s = avcodec_send_packet(codec, packet);
      if (s < 0 && s != AVERROR(EAGAIN) && s != AVERROR_INVALIDDATA) {
        av_packet_unref(packet);
        failed = true;
        return false;
      }
    }
    av_packet_unref(packet);
  }
}

ReadResult FfmpegDecoder::render(float* out, int frames) {
  int done = 0;
  while (done < frames) {
    size_t avail = (fifo.size() - fifoAt) / 2;
    if (avail == 0) {
      if (ended || !decodeMore()) {
        ended = true;
        avail = (fifo.size() - fifoAt) / 2;
        if (avail == 0) break;
      }
      continue;
    }
    if (skipFrames > 0) {
      const size_t drop = std::min<size_t>(avail, static_cast<size_t>(skipFrames));
      fifoAt += drop * 2;
      skipFrames -= static_cast<int64_t>(drop);
      continue;
    }
    const size_t n = std::min(avail, static_cast<size_t>(frames - done));
    std::memcpy(out + done * 2, fifo.data() + fifoAt, n * 2 * sizeof(float));
    fifoAt += n * 2;
    done += static_cast<int>(n);
    framesOut += static_cast<int64_t>(n);
  }
  if (failed && done < frames) return {ReadStatus::Error, done};
  return {ended && done < frames ? ReadStatus::EndOfStream : ReadStatus::Decoded, done};
}

int64_t FfmpegDecoder::seek(int64_t ms) {
  if (!fmt) return -1;
  ms = std::max<int64_t>(ms, 0);
  AVStream* st = fmt->streams[stream];
  const int64_t ts = av_rescale_q(ms, AVRational{1, 1000}, st->time_base);
  if (av_seek_frame(fmt, stream, ts, AVSEEK_FLAG_BACKWARD) < 0 &&
      av_seek_frame(fmt, -1, ms * (AV_TIME_BASE / 1000), AVSEEK_FLAG_BACKWARD) < 0)
    return -1;
  avcodec_flush_buffers(codec);
  swr_free(&swr);
  // Rebuild the resampler: its delay line holds audio from before the seek.
  AVChannelLayout outLayout = AV_CHANNEL_LAYOUT_STEREO;
  AVChannelLayout inLayout{};
  av_channel_layout_copy(&inLayout, &codec->ch_layout);
  if (inLayout.nb_channels <= 0) av_channel_layout_default(&inLayout, 2);
  if (inLayout.order == AV_CHANNEL_ORDER_UNSPEC)
    av_channel_layout_default(&inLayout, inLayout.nb_channels);
  swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_FLT, kSampleRate, &inLayout,
                      codec->sample_fmt, codec->sample_rate, 0, nullptr);
  av_channel_layout_uninit(&inLayout);
  swr_init(swr);
  fifo.clear();
  fifoAt = 0;
  draining = ended = failed = false;
  // The demuxer lands on the packet at or before the target: decode up to it and drop
  // the samples before the target so the position is exact.
  int64_t landedMs = -1;
  while (landedMs < 0) {
    const int r = avcodec_receive_frame(codec, frame);
    if (r == 0) {
      const int64_t pts = frame->best_effort_timestamp;
      landedMs = pts == AV_NOPTS_VALUE ? ms : av_rescale_q(pts, st->time_base, AVRational{1, 1000});
      convert(frame);
      av_frame_unref(frame);
      break;
    }
    if (r != AVERROR(EAGAIN)) break;
    if (av_read_frame(fmt, packet) < 0) {
      ended = true;
      break;
    }
    if (packet->stream_index == stream) avcodec_send_packet(codec, packet);
    av_packet_unref(packet);
  }
  if (landedMs < 0) landedMs = ms;
  skipFrames = landedMs < ms ? (ms - landedMs) * kSampleRate / 1000 : 0;
  positionBase = std::max(landedMs, ms);
  framesOut = 0;
  return positionBase;
}

int64_t FfmpegDecoder::positionMs() const { return positionBase + framesOut * 1000 / kSampleRate; }

BackendInfo ffmpegBackend() {
  BackendInfo info;
  info.name = "ffmpeg";
  info.priority = 0;
  av_log_set_level(AV_LOG_ERROR);  // its per-packet warnings are not ours to print
  info.factory = [] { return std::make_unique<FfmpegDecoder>(); };
  info.probe = [](const std::string& path, const std::string&, const uint8_t* header, size_t size) {
    std::vector<uint8_t> padded(header, header + size);
    padded.resize(size + AVPROBE_PADDING_SIZE, 0);
    AVProbeData pd{};
    pd.filename = path.c_str();
    pd.buf = padded.data();
    pd.buf_size = static_cast<int>(size);
    int score = 0;
    const AVInputFormat* f = av_probe_input_format2(&pd, 1, &score);
    // Low scores are guesses from the name alone; open() still insists on an audio stream.
    return f && score >= AVPROBE_SCORE_EXTENSION / 2 ? 3 : 0;
  };
  return info;
}

}  // namespace qa
