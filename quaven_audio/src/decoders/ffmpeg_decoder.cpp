#include "decoders/ffmpeg_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/avstring.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <vector>

#include "decoders/backends.h"
#include "file_access.h"

namespace qa {

namespace {

// Demuxers of local audio files. Playlists and stream formats (HLS, concat, image2...)
// would open other files or addresses named inside the file.
constexpr const char* kAudioFormats =
    "wav,w64,mp3,ogg,flac,aiff,mov,mp4,m4a,ape,matroska,webm,asf,aac,ac3,eac3,caf,au,wv,tta,"
    "mpc,mpc8,dsf,amr,tak,voc";
// What opening may read: headers, tags with their pictures and the first packets. Past
// this, or past a long run of zeros (no header, tag or packet is made of them), the demuxer
// is scanning (a huge tail of zeros reads as millions of empty chunks) and gets an end of
// file instead.
constexpr int64_t kOpenReadBudget = 64 << 20;
// The same for each packet while playing and for each seek: a packet is a few kilobytes of
// audio, so reading megabytes for one, or a megabyte of zeros, is a demuxer looking for the
// next chunk through a tail that holds none. The track ends there, as at the end of a file;
// a playing track would otherwise hold the decoder, and whoever waits for it, for as long as
// the tail takes to read.
constexpr int64_t kPacketReadBudget = 4 << 20;
constexpr int64_t kSeekReadBudget = 16 << 20;

// A cover's decoder is allowed no pixel on purpose (see open), and the library reports
// each such picture as an error: those reports are dropped, every other one is kept.
void dropPictureSizeReports(void* ptr, int level, const char* fmt, va_list args) {
  const AVClass* cls = ptr ? *static_cast<const AVClass* const*>(ptr) : nullptr;
  if (cls && cls->class_name && std::strcmp(cls->class_name, "IMGUTILS") == 0) return;
  av_log_default_callback(ptr, level, fmt, args);
}
constexpr int64_t kZeroRun = 1 << 20;
// Frames converted per call: a frame of a very low rate would otherwise expand a
// thousandfold into one buffer.
constexpr int kConvertFrames = 4096;
constexpr int kIoBufferSize = 64 << 10;
// Recordings go up to 768 kHz; a rate of megahertz is a damaged header.
constexpr int kMaxSampleRate = 1'000'000;

int readPacket(void* opaque, uint8_t* buf, int size) {
  auto* io = static_cast<FfmpegDecoder::Io*>(opaque);
  if (io->budget >= 0 && io->budget < size)
    size = static_cast<int>(std::max<int64_t>(0, io->budget));
  const off_t at = io->wall >= 0 ? ::lseek(io->fd, 0, SEEK_CUR) : 0;
  if (io->wall >= 0) size = static_cast<int>(std::clamp<int64_t>(io->wall - at, 0, size));
  if (size <= 0) return AVERROR_EOF;
  ssize_t n;
  do {
    n = ::read(io->fd, buf, static_cast<size_t>(size));
  } while (n < 0 && errno == EINTR);
  if (n < 0) return AVERROR(EIO);
  if (n == 0) return AVERROR_EOF;
  if (io->budget >= 0) io->budget -= n;
  if (io->zeroLimit >= 0) {
    ssize_t lastNonZero = n - 1;
    while (lastNonZero >= 0 && buf[lastNonZero] == 0) --lastNonZero;
    io->zeroRun = lastNonZero < 0 ? io->zeroRun + n : n - 1 - lastNonZero;
    if (io->zeroRun > io->zeroLimit) {
      // The run is a scan's: nothing from where it began on is read again, while a seek
      // back to the audio (after a header's) reads on.
      const off_t end = ::lseek(io->fd, 0, SEEK_CUR);
      io->wall = std::max<int64_t>(0, end - io->zeroRun);
      io->zeroRun = 0;
      return AVERROR_EOF;
    }
  }
  return static_cast<int>(n);
}

int64_t seekTo(void* opaque, int64_t offset, int whence) {
  auto* io = static_cast<FfmpegDecoder::Io*>(opaque);
  if (whence & AVSEEK_SIZE) return io->size;
  const off_t at = ::lseek(io->fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
  return at < 0 ? AVERROR(EIO) : static_cast<int64_t>(at);
}

// No file but the one given is ever opened, whatever the file names inside it.
int refuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
  return AVERROR(EPERM);
}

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
  if (avio) av_freep(&avio->buffer);
  avio_context_free(&avio);
  if (io.fd >= 0) ::close(io.fd);
}

bool FfmpegDecoder::open(const std::string& path) {
  io.fd = openChecked(path, kAnySize, lastError);
  if (io.fd < 0) return false;
  io.size = ::lseek(io.fd, 0, SEEK_END);
  ::lseek(io.fd, 0, SEEK_SET);
  io.bound(kOpenReadBudget, kZeroRun);
  auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
  avio = buffer ? avio_alloc_context(buffer, kIoBufferSize, 0, &io, readPacket, nullptr, seekTo)
                : nullptr;
  fmt = avformat_alloc_context();
  if (!avio || !fmt) {
    if (!avio) av_free(buffer);
    lastError = "out of memory";
    return false;
  }
  fmt->pb = avio;
  fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
  fmt->io_open = refuseNestedOpen;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "format_whitelist", kAudioFormats, 0);
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  const int opened = avformat_open_input(&fmt, path.c_str(), nullptr, &options);
  av_dict_free(&options);
  if (opened < 0) {  // the context is freed on failure
    lastError = "unreadable media file";
    return false;
  }
  // Only the audio is decoded to learn the streams: a cover whose header claims a huge
  // picture would otherwise be decoded into a buffer of that size. A picture's decoder is
  // allowed no pixel, so it gives up at once; the cover's bytes stay readable.
  std::vector<AVDictionary*> streamOptions(fmt->nb_streams, nullptr);
  for (unsigned i = 0; i < fmt->nb_streams; ++i)
    if (fmt->streams[i]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
      av_dict_set(&streamOptions[i], "max_pixels", "1", 0);
  const int found = avformat_find_stream_info(fmt, streamOptions.data());
  for (AVDictionary*& d : streamOptions) av_dict_free(&d);
  if (found < 0) {
    lastError = "no stream information";
    return false;
  }
  io.bound(-1, -1);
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
  if (!setUpResampler(codec->ch_layout, codec->sample_fmt, codec->sample_rate)) return false;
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

bool FfmpegDecoder::setUpResampler(const AVChannelLayout& layout, int format, int rate) {
  swr_free(&swr);
  // Past this the resampler's filters grow with the ratio: minutes of work and gigabytes.
  if (rate <= 0 || rate > kMaxSampleRate) {
    lastError = "sample rate is not sane";
    return false;
  }
  AVChannelLayout outLayout = AV_CHANNEL_LAYOUT_STEREO;
  AVChannelLayout inLayout{};
  if (layout.nb_channels > 0)
    av_channel_layout_copy(&inLayout, &layout);
  else
    av_channel_layout_default(&inLayout, 2);
  if (inLayout.order == AV_CHANNEL_ORDER_UNSPEC)
    av_channel_layout_default(&inLayout, inLayout.nb_channels);
  const int rc = swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_FLT, kSampleRate, &inLayout,
                                     static_cast<AVSampleFormat>(format), rate, 0, nullptr);
  av_channel_layout_uninit(&inLayout);
  if (rc < 0 || swr_init(swr) < 0) {
    swr_free(&swr);
    lastError = "cannot convert this sample format";
    return false;
  }
  swrLayout = layout.nb_channels;
  swrFormat = format;
  swrRate = rate;
  return true;
}

// Converts at most kConvertFrames frames into the fifo: the resampler keeps the rest of
// its input for the next call. `in` null with `flush` drains it at the end of the stream.
// A frame whose layout, format or rate differs from the last (a damaged or spliced stream)
// gets a resampler of its own, or is dropped.
int FfmpegDecoder::convert(AVFrame* in, bool flush) {
  if (in && (in->ch_layout.nb_channels != swrLayout || in->format != swrFormat ||
             in->sample_rate != swrRate)) {
    if (!setUpResampler(in->ch_layout, in->format, in->sample_rate)) return 0;
  }
  if (!swr) return 0;
  if (fifoAt > 0) {
    fifo.erase(fifo.begin(), fifo.begin() + static_cast<std::ptrdiff_t>(fifoAt));
    fifoAt = 0;
  }
  const size_t old = fifo.size();
  fifo.resize(old + static_cast<size_t>(kConvertFrames) * 2);
  uint8_t* outPtr = reinterpret_cast<uint8_t*>(fifo.data() + old);
  // Null input flushes the resampler; buffered input alone is converted with a count of 0.
  const uint8_t* none[AV_NUM_DATA_POINTERS] = {};
  const uint8_t** input =
      in ? const_cast<const uint8_t**>(in->extended_data) : (flush ? nullptr : none);
  const int got = swr_convert(swr, &outPtr, kConvertFrames, input, in ? in->nb_samples : 0);
  fifo.resize(old + static_cast<size_t>(std::max(got, 0)) * 2);
  return std::max(got, 0);
}

bool FfmpegDecoder::decodeMore() {
  // What the resampler still holds from the last frame comes first.
  if (convert(nullptr, false) > 0) return true;
  for (;;) {
    const int r = avcodec_receive_frame(codec, frame);
    if (r == 0) {
      convert(frame, false);
      av_frame_unref(frame);
      return true;
    }
    if (r == AVERROR_EOF) {
      if (convert(nullptr, true) > 0) return true;  // the resampler's delay line
      return false;
    }
    if (r != AVERROR(EAGAIN)) {
      failed = true;
      return false;
    }
    if (draining) continue;
    const int rr = readNextPacket();
    if (rr < 0) {
      draining = true;
      avcodec_send_packet(codec, nullptr);
      continue;
    }
    // A read cut short by a budget may leave an empty packet: no audio, no error.
    if (packet->stream_index == stream && packet->size > 0) {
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

int FfmpegDecoder::readNextPacket() {
  io.bound(kPacketReadBudget, kZeroRun);
  const int r = av_read_frame(fmt, packet);
  io.bound(-1, -1);
  return r;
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
  declick.process(out, done);
  if (failed && done < frames) return {ReadStatus::Error, done};
  return {ended && done < frames ? ReadStatus::EndOfStream : ReadStatus::Decoded, done};
}

bool FfmpegDecoder::setParameter(const std::string& key, double value) {
  if (key != "cd_rip_declick") return false;
  declick.setEnabled(value != 0.0);
  return true;
}

int64_t FfmpegDecoder::seek(int64_t ms) {
  if (!fmt) return -1;
  ms = std::max<int64_t>(ms, 0);
  AVStream* st = fmt->streams[stream];
  const int64_t ts = av_rescale_q(ms, AVRational{1, 1000}, st->time_base);
  // One budget for the whole seek, the packets read up to the target included.
  io.bound(kSeekReadBudget, kZeroRun);
  const int64_t reached = seekWithin(ms, ts);
  io.bound(-1, -1);
  // Back at the start the rip's first samples come again; anywhere else there is music.
  if (reached == 0)
    declick.rearm();
  else
    declick.disarm();
  return reached;
}

int64_t FfmpegDecoder::seekWithin(int64_t ms, int64_t ts) {
  AVStream* st = fmt->streams[stream];
  if (av_seek_frame(fmt, stream, ts, AVSEEK_FLAG_BACKWARD) < 0 &&
      av_seek_frame(fmt, -1, ms * (AV_TIME_BASE / 1000), AVSEEK_FLAG_BACKWARD) < 0)
    return -1;
  avcodec_flush_buffers(codec);
  // Rebuild the resampler: its delay line holds audio from before the seek.
  if (!setUpResampler(codec->ch_layout, codec->sample_fmt, codec->sample_rate)) return -1;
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
      convert(frame, false);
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
  info.maxScore = 3;
  info.maxFileBytes = kAnySize;    // streamed, never read whole
  av_log_set_level(AV_LOG_ERROR);  // its per-packet warnings are not ours to print
  av_log_set_callback(dropPictureSizeReports);
  // A damaged length field (a tag, a chunk) makes the library allocate what it says before
  // it reads: no single block of an audio file is this large.
  av_max_alloc(64 << 20);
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
    return f && score >= AVPROBE_SCORE_EXTENSION / 2 &&
                   av_match_list(f->name, kAudioFormats, ',') > 0
               ? 3
               : 0;
  };
  return info;
}

}  // namespace qa
