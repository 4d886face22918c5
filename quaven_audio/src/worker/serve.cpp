/*
 * Runs one decoder behind a request loop: each frame read becomes a call on the decoder, and the
 * result is written back under the same op. Ready may come at any point, Open must succeed before
 * the other ops, and a frame out of turn or with a malformed payload ends the loop. An alarm is
 * set once a request has been read and cleared before its reply is written, so it covers the
 * decoder's work but not the wait for the next request. workerMain() prepares the process and then
 * hands over to this loop.
 */
#include "worker/serve.h"

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

#include <algorithm>
#include <vector>

#include "worker/protocol.h"

namespace qa::worker {

namespace {

// Far beyond the player's own limits: it has killed the worker long before.
constexpr unsigned kRequestAlarmSeconds = 10;
// Returned by serve() through workerMain(), so it becomes the process's exit status.
constexpr int kBroken = 3;

// Times below -1 are raised to -1 because WorkerDecoder::takeState() treats anything lower as a
// malformed reply.
State stateOf(const Decoder& d) {
  State s;
  s.caps = d.capabilities();
  s.positionMs = std::max<int64_t>(-1, d.positionMs());
  s.durationMs = std::max<int64_t>(-1, d.durationMs());
  s.subsong = d.currentSubsong();
  return s;
}

Facts factsOf(const Decoder& d) {
  Facts f;
  // At least one subsong is reported even if the decoder counts none, as the player rejects an
  // empty list.
  const int subsongs = std::clamp(d.subsongCount(), 1, kMaxSubsongs);
  for (int i = 0; i < subsongs; ++i) {
    SubsongInfo s = d.subsongInfo(i);
    s.durationMs = std::max<int64_t>(-1, s.durationMs);
    f.subsongs.push_back(std::move(s));
  }
  const int voices = std::clamp(d.voiceCount(), 0, kMaxVoices);
  for (int i = 0; i < voices; ++i) f.voiceNames.push_back(d.voiceName(i));
  f.chips = d.chips();
  f.metadata = d.metadata();
  f.instrumentNames = d.instrumentNames();
  f.companionFiles = d.companionFiles();
  return f;
}

}  // namespace

int serve(int fd, const OpenFn& open) {
  std::unique_ptr<Decoder> d;
  FrameHeader header;
  std::vector<uint8_t> in;
  std::vector<float> stereo, voices;
  std::vector<VoiceNote> notes(kMaxVoices);
  while (readFrame(fd, header, in)) {
    ::alarm(kRequestAlarmSeconds);
    const Op op = static_cast<Op>(header.op);
    Reader r(in.data(), in.size());
    Writer w;
    if (op == Op::Ready) {
      if (!r.atEnd()) return kBroken;
      ::alarm(0);
      // A failed write means the player has gone, which counts as a normal end.
      if (!writeFrame(fd, op, w.data())) return 0;
      continue;
    }
    // True in both wrong cases: Open while a decoder exists, or another op while none does. After
    // a refused Open `d` is still null, so a further Open is accepted.
    if ((op == Op::Open) == (d != nullptr)) return kBroken;
    switch (op) {
      case Op::Open: {
        const std::string path = r.text();
        const std::string ext = r.text();
        auto file = std::make_shared<const Bytes>(r.bytes(kMaxFrame));
        // atEnd() is false both when a field did not fit and when bytes are left over, so this one
        // test covers all the reads above.
        if (!r.atEnd()) return kBroken;
        std::string error;
        d = open(file, path, ext, error);
        w.u32(d ? 1 : 0);
        w.text(d ? std::string() : error);
        // A refusal carries only the flag and the error text, and the player stops reading there.
        if (d) {
          w.facts(factsOf(*d));
          w.state(stateOf(*d));
        }
        break;
      }
      case Op::Render: {
        const int32_t frames = r.i32();
        if (!r.atEnd() || frames <= 0 || frames > kMaxRenderFrames) return kBroken;
        stereo.resize(static_cast<size_t>(frames) * kChannels);
        const ReadResult rr = d->render(stereo.data(), frames);
        const int n = std::clamp(rr.frames, 0, frames);
        w.u32(static_cast<uint32_t>(rr.status));
        w.i32(n);
        w.state(stateOf(*d));
        // No length is sent with the samples; the player works it out from `n` and kChannels.
        w.floats(stereo.data(), static_cast<size_t>(n) * kChannels);
        int v = 0;
        if ((d->capabilities() & CapHasChannelData) && n > 0) {
          // Voices lie one after another, `n` samples apart, with room for kMaxVoices. The first v
          // * n floats are therefore exactly the voices returned: 4 voices of 512 frames make 2048
          // floats.
          voices.resize(static_cast<size_t>(kMaxVoices) * n);
          v = std::clamp(d->channelData(voices.data(), kMaxVoices, n), 0, kMaxVoices);
        }
        w.i32(v);
        w.floats(voices.data(), static_cast<size_t>(v) * n);
        w.notes(notes.data(), std::clamp(d->voiceNotes(notes.data(), kMaxVoices), 0, kMaxVoices));
        w.text(rr.status == ReadStatus::Error ? d->error() : std::string());
        break;
      }
      case Op::Seek: {
        const int64_t ms = r.i64();
        if (!r.atEnd()) return kBroken;
        w.i64(std::max<int64_t>(-1, d->seek(ms)));
        w.state(stateOf(*d));
        break;
      }
      case Op::SelectSubsong: {
        const int32_t index = r.i32();
        if (!r.atEnd()) return kBroken;
        const bool ok = d->selectSubsong(index);
        w.u32(ok ? 1 : 0);
        w.text(ok ? std::string() : d->error());
        // Facts and state follow even when the selection failed, since the player reads both
        // before it looks at the flag.
        w.facts(factsOf(*d));
        w.state(stateOf(*d));
        break;
      }
      case Op::SetRepeat: {
        const int32_t count = r.i32();
        if (!r.atEnd()) return kBroken;
        d->setRepeat(count);
        w.state(stateOf(*d));
        break;
      }
      case Op::SetMuteMask: {
        const uint64_t mask = r.u64();
        if (!r.atEnd()) return kBroken;
        d->setMuteMask(mask);
        w.state(stateOf(*d));
        break;
      }
      case Op::SetParameter: {
        const std::string key = r.text();
        const double value = r.f64();
        if (!r.atEnd()) return kBroken;
        w.u32(d->setParameter(key, value) ? 1 : 0);
        w.state(stateOf(*d));
        break;
      }
      default:
        return kBroken;
    }
    ::alarm(0);
    if (!writeFrame(fd, op, w.data())) return 0;
  }
  return 0;
}

int workerMain(const char* name, const OpenFn& open, const std::function<void()>& warm) {
  constexpr int kChannel = 3;
  // F_GETFD changes nothing and fails when descriptor 3 is not open, as in a start by hand.
  if (::fcntl(kChannel, F_GETFD) < 0) {
    std::fprintf(stderr, "%s: started by the player only\n", name);
    return 2;
  }
  // A crash here is expected now and then: no core file for it.
  const rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  ::signal(SIGPIPE, SIG_DFL);
  // Buffers allocated once and kept in the heap rather than given back are what the file's
  // decoder will take, so that its first call does not wait for fresh pages.
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 128 << 20);
  // Runs after the mallopt calls, because those settings decide whether the memory it frees stays
  // in the heap.
  if (warm) warm();
  return serve(kChannel, open);
}

}  // namespace qa::worker
