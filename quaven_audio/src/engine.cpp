#include "engine.h"

#include <SDL.h>
#include <pthread.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "registry.h"
#include "text.h"
#include "log.h"
#include "output/pulse_output.h"

namespace qa {

namespace {

int64_t msOfFrames(int64_t frames) { return frames * 1000 / kSampleRate; }

int64_t fileSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

}  // namespace

struct Engine::Track {
  std::shared_ptr<const TrackInfo> info;
  std::unique_ptr<Decoder> decoder;
  ForcedLoop loop;
  double trackEnd = 0;    // seconds; only with loop mode 0
  int64_t elapsed = 0;    // frames produced for this track, all passes
  int64_t passStart = 0;  // `elapsed` when the current pass began
  int64_t lastPosMs = 0;
  int64_t limit = -1;  // frames after which the track ends; -1: when the decoder ends
  int64_t fadeFrames = 0;
  int emptyPasses = 0;
  bool finished = false;
};

Engine& Engine::instance() {
  static Engine engine;
  return engine;
}

Engine::Engine()
    : scratch(static_cast<size_t>(kBlockFrames) * kChannels),
      scratch2(static_cast<size_t>(kBlockFrames) * kChannels),
      seekScratch(4096 * kChannels),
      perfFrequency(std::max<uint64_t>(1, SDL_GetPerformanceFrequency())) {
  instrumentScratch.reserve(256);
  constexpr size_t kSlices = kBlockFrames / kNoteSliceFrames + 1;
  pendingMarkers.reserve(kSlices);
  pendingNoteSlices.reserve(kSlices);
  pendingNotes.reserve(kSlices * NoteHistory::kMaxVoices);
  // Made first so that it is destroyed last: the scopes' solo renderers open files through
  // it until the engine has stopped them.
  Registry::instance();
}

Engine::~Engine() { uninit(); }

int Engine::init() {
  {
    std::lock_guard lock(state);
    if (initialised) return 0;
  }
  std::string error;
  std::unique_ptr<AudioOutput> out;
  // SDL's drivers stay in charge wherever SDL_AUDIODRIVER names one (tests use dummy and disk).
  if (pulseWanted(std::getenv("SDL_AUDIODRIVER"))) {
    out = makePulseOutput(error);
    if (!out) logLine("quaven_audio: no sound server (%s), using SDL's output", error.c_str());
  }
  if (!out) out = makeSdlOutput(error);
  if (!out) {
    logLine("quaven_audio: audio init failed: %s", error.c_str());
    return -1;
  }
  rest = kRest;
  return start(std::move(out), false) ? 0 : -1;
}

bool Engine::initNullOutput() { return start(nullptr, true); }

bool Engine::initWithOutput(std::unique_ptr<AudioOutput> out, std::chrono::milliseconds restFor) {
  rest = restFor;
  return start(std::move(out), false);
}

bool Engine::start(std::unique_ptr<AudioOutput> out, bool pulled) {
  std::lock_guard lock(state);
  if (initialised) return nullOutput == pulled;
  output = std::move(out);
  nullOutput = pulled;
  outputGain = !pulled && output && output->setsGain();
  if (outputGain) output->setGain(gain.load());
  periodFrames = kPeriodFrames;
  deviceIndex = -1;
  quit = false;
  initialised = true;
  restSince = std::chrono::steady_clock::now();
  producer = std::thread([this] {
    pthread_setname_np(pthread_self(), "quaven-producer");
    producerLoop();
  });
  return true;
}

void Engine::uninit() {
  {
    std::lock_guard lock(state);
    if (!initialised) return;
    quit = true;
  }
  wake.notify_all();
  soloWake.notify_all();
  if (producer.joinable()) producer.join();
  if (soloThread.joinable()) soloThread.join();
  std::scoped_lock lock(decoding, state);
  soloInfo.reset();
  outputGain = false;
  notes = NoteHistory(kUnreadNoteSlots);
  notesRead = false;
  if (output) underruns += output->starvedRuns();
  output.reset();  // closes the device
  current.reset();
  next.reset();
  outgoing.reset();
  markers.clear();
  playing = false;
  initialised = false;
  nullOutput = false;
}

std::unique_ptr<Engine::Track> Engine::openTrack(const std::string& enginePath,
                                                 const ForcedLoop& loop, std::string& error) {
  const EnginePath ep = parseEnginePath(enginePath);
  OpenedDecoder od = Registry::instance().open(ep.file);
  if (!od.decoder) {
    error = od.error;
    return nullptr;
  }
  Decoder& d = *od.decoder;
  // Before the facts are read: a parameter may change what the decoder is (AdPlug's chips).
  applyParams(d, od.backend);
  // A path without a subsong plays subsong 0: the player names subsong 0 by the bare path.
  const int sub = std::max(ep.subsong, 0);
  if (sub != d.currentSubsong() && !d.selectSubsong(sub)) {
    error = "no subsong " + std::to_string(sub);
    return nullptr;
  }
  auto info = std::make_shared<TrackInfo>();
  info->file = ep.file;
  info->backend = od.backend;
  info->subsong = sub;
  info->durationMs = d.durationMs();
  if (info->durationMs < 0) info->durationMs = d.subsongInfo(sub).durationMs;
  info->caps = d.capabilities();
  Metadata m = d.metadata();
  for (std::string* s :
       {&m.title, &m.artist, &m.album, &m.date, &m.genre, &m.comment, &m.message, &m.artworkMime})
    *s = toUtf8(*s);
  for (auto& [k, v] : m.tags) {
    k = toUtf8(k);
    v = toUtf8(v);
  }
  info->meta = std::move(m);
  const int voices = std::max(0, d.voiceCount());
  for (int i = 0; i < voices; ++i) info->voiceNames.push_back(toUtf8(d.voiceName(i)));
  info->chips = d.chips();
  if (info->chips.empty() && voices > 0)
    info->chips.push_back({upperAscii(lowerExtension(ep.file)), 0, voices});
  for (auto& c : info->chips) c.name = toUtf8(c.name);
  for (auto& n : d.instrumentNames()) info->instrumentNames.push_back(toUtf8(n));
  info->loadedFiles.emplace_back(toUtf8(baseName(ep.file)), fileSize(ep.file));
  for (const auto& f : d.companionFiles())
    info->loadedFiles.emplace_back(toUtf8(baseName(f)), fileSize(f));
  info->mt32Fallback = d.mt32Fallback();
  info->generation = ++generation;
  info->patterns = d.patternData();

  auto t = std::make_unique<Track>();
  t->info = std::move(info);
  t->decoder = std::move(od.decoder);
  t->loop = loop;
  applyLimits(*t);
  return t;
}

void Engine::applyParams(Decoder& d, const std::string& backend) {
  std::lock_guard lock(paramsLock);
  for (const auto& [pk, value] : params)
    if (pk.first == backend || pk.first == kEnginePlugin) d.setParameter(pk.second, value);
}

void Engine::applyLimits(Track& t) const {
  const ForcedLoop& l = t.loop;
  t.limit = -1;
  if (l.mode == 0) {
    double end = t.trackEnd;
    if (end <= 0 && (t.info->caps & CapNeverEnds) && l.trackLengthSeconds > 0)
      end = l.trackLengthSeconds;
    if (end > 0) t.limit = framesOf(end);
    t.decoder->setRepeat(0);
  } else if (l.mode == 1) {
    double pass = l.trackLengthSeconds;
    if (pass <= 0) pass = t.info->durationMs > 0 ? t.info->durationMs / 1000.0 : 150.0;
    t.limit = framesOf(pass * (std::max(0, l.loopCount) + 1));
    t.decoder->setRepeat(-1);
  } else {
    t.decoder->setRepeat(-1);
  }
  t.fadeFrames = l.fadeOut && l.mode != 2 && t.limit >= 0
                     ? std::min(framesOf(std::max(0.0, l.fadeSeconds)), t.limit)
                     : 0;
}

void Engine::restartTrack(Track& t) {
  if (!(t.info->caps & CapCanSeek) || t.decoder->seek(0) < 0)
    t.decoder->selectSubsong(t.info->subsong);
  t.passStart = t.elapsed;
  t.lastPosMs = 0;
}

int64_t Engine::remainingFrames(const Track& t) const {
  if (t.limit >= 0) return std::max<int64_t>(0, t.limit - t.elapsed);
  if (t.loop.mode == 0 && t.info->durationMs > 0) {
    const int64_t pos = t.decoder->positionMs();
    if (pos >= 0) return std::max<int64_t>(0, t.info->durationMs - pos) * kSampleRate / 1000;
  }
  return -1;
}

const Engine::Stop& Engine::stageStop(std::vector<Marker>& to, int64_t index, const Track& t) {
  Marker* m = to.empty() ? nullptr : &to.back();
  // The slice before made nothing (a loop's restart, a hand-off): this one takes its place.
  if (m && m->count > 0 && m->stops[m->count - 1].index == index) --m->count;
  const bool sameTrack = m && m->info == t.info && m->handoffs == handoffs;
  if (!m || (m->count > 0 && !sameTrack) || m->count == Marker::kStops) m = &to.emplace_back();
  if (m->count == 0) {
    m->info = t.info;
    m->handoffs = handoffs;
  }
  Stop& s = m->stops[m->count++];
  s.index = index;
  int64_t pos = t.decoder->positionMs();
  if (pos < 0) pos = msOfFrames(t.elapsed - t.passStart);
  s.positionMs = pos;
  if (!t.decoder->patternPosition(s.order, s.row)) s.order = s.row = -1;
  s.instrumentCount = 0;
  if (t.info->caps & CapHasInstruments) {
    t.decoder->activeInstruments(instrumentScratch);
    for (int ins : instrumentScratch) {
      if (s.instrumentCount >= 64) break;
      if (ins >= 0 && ins < 255) s.instruments[s.instrumentCount++] = static_cast<uint8_t>(ins + 1);
    }
  }
  return s;
}

void Engine::pushMarker(Marker&& m, int64_t heard) {
  if (m.count == 0) return;
  if (!markers.empty()) {
    // A slice that begins where the last one began replaces it.
    Marker& back = markers.back();
    if (back.stops[back.count - 1].index == m.index() && --back.count == 0) markers.pop_back();
  }
  markers.push_back(std::move(m));
  while (markers.size() > 2 && markers[1].index() <= heard) markers.pop_front();
  while (markers.size() > 1024) markers.pop_front();
}

Engine::Heard Engine::heardMarker() {
  if (markers.empty()) return {};
  const int64_t heard = heardIndex();
  while (markers.size() > 1 && markers[1].index() <= heard) markers.pop_front();
  const Marker& m = markers.front();
  int k = 0;
  while (k + 1 < m.count && m.stops[k + 1].index <= heard) ++k;
  return {&m, &m.stops[k]};
}

void Engine::flushLocked() {
  lockDevice();
  ring.flush();
  prerolling = true;
  if (outputQueues()) {
    discardPending = current != nullptr;  // with no file, nothing new comes to wait for
    if (!current) output->discard();
  }
  unlockDevice();
  markers.clear();
  endIndex = -1;
  silentFrames = 0;
  paddedFrames = 0;
  voiceHistory.restart(ring.writeIndex(), voiceHistory.voices());
  notes.clear();
  futureNotes.clear();
  ++flushEpoch;
  if (current) {
    pendingMarkers.clear();
    stageStop(pendingMarkers, ring.writeIndex(), *current);
    pushMarker(std::move(pendingMarkers.back()), ring.readIndex());
    pendingMarkers.clear();
  }
}

void Engine::discardIfReady() {
  if (!discardPending.load(std::memory_order_relaxed)) return;
  const bool ended = !current || current->finished;
  lockDevice();
  // The output asks for all it holds at once after the discard: that much must be ready.
  const int64_t ready = std::clamp<int64_t>(output->refillFrames(), 1, kRingFrames);
  if (!ended && ring.writeIndex() - ring.readIndex() < ready) {
    unlockDevice();
    return;
  }
  discardPending = false;  // first: the output may take the new audio at once
  paddedFrames = 0;
  output->discard();
  unlockDevice();
}

bool Engine::outputQueues() const { return !nullOutput && output && output->queues(); }

Engine::OutputPosition Engine::outputPosition() const {
  if (!outputQueues()) return {ring.readIndex(), 0};
  // The stream runs its callback and counts what it took under the device lock.
  lockDevice();
  const OutputPosition p{ring.readIndex(), output->heldFrames()};
  unlockDevice();
  return p;
}

int64_t Engine::heardIndex() const {
  // Read apart, a heard frame a period ahead would also drop the markers before it for good.
  const auto [read, held] = outputPosition();
  if (held <= 0) return read;
  // Padding the callback made up lies after the last frame read.
  const int64_t unheard = held - paddedFrames.load(std::memory_order_relaxed);
  return std::max(ring.floorIndex(), read - std::max<int64_t>(0, unheard));
}

void Engine::finishTrack(int64_t atIndex) {
  (void)atIndex;
  std::lock_guard lock(state);
  if (next) {
    current = std::move(next);
    ++handoffs;
  } else if (current) {
    current->finished = true;
  }
}

void Engine::recordChannels(const Track& t, int64_t index, int frames) {
  const int n = t.decoder->channelData(channelScratch.data(), VoiceHistory::kMaxVoices, frames);
  voiceHistory.record(index, channelScratch.data(), n, frames, frames);
}

void Engine::stageNotes(const Track& t, int64_t index, int frames, int order, int row) {
  int n = t.decoder->voiceNotes(noteScratch.data(), NoteHistory::kMaxVoices);
  n = std::clamp(n, 0, NoteHistory::kMaxVoices);
  if (n == 0 && (t.info->caps & CapHasChannelData)) {
    // No notes from the decoder: estimated from each voice's own signal, which the solo
    // renderers may be writing too.
    std::lock_guard lock(state);
    n = std::min(voiceHistory.voices(), NoteHistory::kMaxVoices);
    for (int ch = 0; ch < n; ++ch)
      noteScratch[static_cast<size_t>(ch)] = voiceHistory.estimateNote(ch, index, frames);
  }
  if (n == 0 && order < 0) return;
  pendingNoteSlices.push_back({index, n, order, row, pendingNotes.size()});
  pendingNotes.insert(pendingNotes.end(), noteScratch.begin(), noteScratch.begin() + n);
}

void Engine::publishPending(int64_t heard) {
  for (Marker& m : pendingMarkers) pushMarker(std::move(m), heard);
  for (const PendingNotes& p : pendingNoteSlices)
    notes.record(p.index, pendingNotes.data() + p.at, p.voices, p.order, p.row);
}

bool Engine::produceBlock() {
  if (seekActive) {
    runSeekStep();
    return true;
  }
  // Only holders of `decoding` replace the tracks, so they are read here without `state`;
  // `state` is taken around what the main loop reads.
  if (!current || current->finished) {
    discardIfReady();
    return false;
  }
  int64_t read;
  if (ring.writable(read) < static_cast<size_t>(kBlockFrames)) return false;
  const int64_t base = ring.writeIndex();
  if (playing && base - read < kBlockFrames) lateReads.fetch_add(1, std::memory_order_relaxed);
  const int64_t heard = heardIndex();
  const auto started = std::chrono::steady_clock::now();

  int blockFrames = kBlockFrames;
  if (next && crossfadeSeconds > 0 && !outgoing) {
    const int64_t rem = remainingFrames(*current);
    const int64_t fade = framesOf(crossfadeSeconds);
    if (rem >= 0 && rem <= fade) {
      std::lock_guard lock(state);
      outgoing = std::move(current);
      current = std::move(next);
      ++handoffs;
      xfPos = 0;
      xfTotal = std::max<int64_t>(rem, 1);
    } else if (rem > fade) {
      // End the block where the crossfade begins, so that it lasts as long as asked.
      blockFrames = static_cast<int>(std::min<int64_t>(blockFrames, rem - fade));
    }
  }

  // Rendered straight into the ring, whose lines each slice owns before it renders (see
  // FrameRing::prepare): a private block cost a copy per block. A slice that would cross the
  // end of the ring's storage is rendered aside and copied, rather than cut in two: its
  // slices stay where they would be, and the decoder is called as often.
  int done = 0;
  pendingMarkers.clear();  // the last block's, published (or dropped: its decoder threw)
  pendingNoteSlices.clear();
  pendingNotes.clear();
  if (notesRead.load(std::memory_order_relaxed) && notes.length() < NoteHistory::kCapacity) {
    std::lock_guard lock(state);
    notes.widen();
  }
  notes.prepare(kBlockFrames / kNoteSliceFrames);  // only this thread records
  while (done < blockFrames && current && !current->finished) {
    Track& t = *current;
    const Stop& stop = stageStop(pendingMarkers, base + done, t);
    const int order = stop.order, row = stop.row;
    int want = blockFrames - done;
    // Decoders with voices render in slices, so that notes and the pattern cursor are
    // known per slice rather than per block.
    const bool sliced = (t.info->caps & (CapHasVoices | CapHasChannelData)) || t.info->patterns;
    if (sliced) want = std::min(want, kNoteSliceFrames);
    if (t.limit >= 0) want = static_cast<int>(std::min<int64_t>(want, t.limit - t.elapsed));
    if (want <= 0) {
      finishTrack(base + done);
      continue;
    }
    const bool inPlace = ring.contiguousFrom(base + done) >= static_cast<size_t>(want);
    float* out = inPlace ? ring.frameAt(base + done) : scratch.data();
    ring.prepare(base + done, static_cast<size_t>(want));
    ReadResult r = t.decoder->render(out, want);
    r.frames = std::clamp(r.frames, 0, want);
    if (t.fadeFrames > 0) {
      const int64_t fadeStart = t.limit - t.fadeFrames;
      for (int i = 0; i < r.frames; ++i) {
        const int64_t e = t.elapsed + i;
        if (e < fadeStart) continue;
        const float g = static_cast<float>(t.limit - e) / static_cast<float>(t.fadeFrames);
        out[i * 2] *= g;
        out[i * 2 + 1] *= g;
      }
    }
    if (!inPlace) ring.put(base + done, out, static_cast<size_t>(r.frames));
    if ((t.info->caps & CapHasChannelData) && r.frames > 0) {
      std::lock_guard lock(state);
      recordChannels(t, base + done, r.frames);
    }
    if (sliced && r.frames > 0) stageNotes(t, base + done, r.frames, order, row);
    t.elapsed += r.frames;
    done += r.frames;
    const int64_t pos = t.decoder->positionMs();
    if (pos >= 0) {
      if (pos + 500 < t.lastPosMs)
        t.passStart = t.elapsed - pos * kSampleRate / 1000;  // looped by itself
      t.lastPosMs = pos;
    }
    if (r.status == ReadStatus::Decoded) {
      if (r.frames > 0)
        t.emptyPasses = 0;
      else if (++t.emptyPasses > 8)
        finishTrack(base + done);  // a decoder that yields nothing
      continue;
    }
    if (r.status == ReadStatus::EndOfStream && t.loop.mode != 0) {
      // Forced loop on a decoder that stopped: start it again, unless it plays nothing.
      t.emptyPasses = r.frames > 0 ? 0 : t.emptyPasses + 1;
      if (t.emptyPasses > 2)
        finishTrack(base + done);
      else
        restartTrack(t);
      continue;
    }
    if (r.status == ReadStatus::Error)
      logLine("quaven_audio: %s: decoding stopped: %s", t.info->backend.c_str(),
              t.decoder->error().c_str());
    finishTrack(base + done);
  }

  if (outgoing && done > 0) mixOutgoing(base, done);

  if (!pendingMarkers.empty()) {
    std::lock_guard lock(state);
    publishPending(heard);
  }
  if (done > 0) ring.publish(static_cast<size_t>(done));
  if (!current || current->finished) endIndex = ring.writeIndex();
  discardIfReady();
  const auto spent = std::chrono::steady_clock::now() - started;
  if (spent > std::chrono::microseconds(1'000'000LL * kBlockFrames / kSampleRate))
    slowReads.fetch_add(1, std::memory_order_relaxed);
  return done > 0;
}

void Engine::mixOutgoing(int64_t from, int frames) {
  float* old = scratch2.data();
  int got = 0;
  while (got < frames && !outgoing->finished) {
    ReadResult r = outgoing->decoder->render(old + got * 2, frames - got);
    got += std::clamp(r.frames, 0, frames - got);
    if (r.status != ReadStatus::Decoded || r.frames <= 0) outgoing->finished = true;
  }
  for (int i = 0; i < got;) {
    float* out = ring.frameAt(from + i);
    const int run = static_cast<int>(std::min<size_t>(got - i, ring.contiguousFrom(from + i)));
    for (int k = 0; k < run; ++k, ++i) {
      const float p = std::min(1.0f, static_cast<float>(xfPos + i) / static_cast<float>(xfTotal));
      out[k * 2] = out[k * 2] * p + old[i * 2] * (1 - p);
      out[k * 2 + 1] = out[k * 2 + 1] * p + old[i * 2 + 1] * (1 - p);
    }
  }
  xfPos += frames;
  if (xfPos >= xfTotal || outgoing->finished) outgoing.reset();
}

// One step of a seek the main loop only asked for: a decoder that seeks itself moves at
// most kSeekStepMs per step, one that cannot decodes forward a second's worth.
void Engine::runSeekStep() {
  if (!current) {
    seekActive = false;
    return;
  }
  Track& t = *current;
  auto position = [&] {
    const int64_t p = t.decoder->positionMs();
    return p >= 0 ? p : msOfFrames(t.elapsed - t.passStart);
  };
  if (seekStepwise) {
    const int64_t pos = position();
    const int64_t to = pos > seekTargetMs ? std::min(seekTargetMs, kSeekStepMs)
                                          : std::min(seekTargetMs, pos + kSeekStepMs);
    const int64_t reached = t.decoder->seek(to);
    if (reached < 0) {  // it cannot after all: decode forward from the start instead
      seekStepwise = false;
      t.elapsed = t.passStart;
      restartTrack(t);
      return;
    }
    t.elapsed = t.passStart + reached * kSampleRate / 1000;
    seekProgressMs = reached;
    if (reached >= seekTargetMs || reached < to) {  // there, or the file ends before it
      std::lock_guard lock(state);
      finishSeek(t, reached);
    }
    return;
  }
  const int64_t chunk = static_cast<int64_t>(seekScratch.size() / kChannels);
  int64_t budget = kSampleRate;  // one second of decoding per step keeps the main loop responsive
  while (budget > 0) {
    const int64_t pos = position();
    seekProgressMs = pos;
    if (pos >= seekTargetMs) break;
    const int want =
        static_cast<int>(std::min({chunk, budget, (seekTargetMs - pos) * kSampleRate / 1000 + 1}));
    ReadResult r = t.decoder->render(seekScratch.data(), want);
    t.elapsed += std::max(0, r.frames);
    budget -= std::max(1, r.frames);
    if (r.status != ReadStatus::Decoded) {
      seekTargetMs = pos;  // the file ended before the target: stay at its end
      break;
    }
  }
  const int64_t pos = position();
  if (pos >= seekTargetMs) {
    std::lock_guard lock(state);
    finishSeek(t, pos);
  }
}

void Engine::finishSeek(Track& t, int64_t reachedMs) {
  seekProgressMs = reachedMs;
  t.lastPosMs = reachedMs;
  seekActive = false;
  flushLocked();
}

void Engine::producerLoop() {
  using namespace std::chrono;
  while (true) {
    bool produced = false;
    {
      std::lock_guard dec(decoding);
      if (quit) return;
      try {
        produced = produceBlock();
      } catch (const std::exception& e) {
        // A decoder that throws ends its track, never the process.
        logLine("quaven_audio: decoder failed: %s", e.what());
        std::lock_guard lock(state);
        if (current) current->finished = true;
        endIndex = ring.writeIndex();
        seekActive = false;
      }
    }
    if (produced) continue;  // the main loop gets its turn between blocks
    std::unique_lock lock(state);
    if (quit) return;
    // The flag goes up before the second look, so a consumer that frees space after that
    // look sees it and wakes us (under `state`, so the wake is not lost).
    producerWaiting.store(true);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    const size_t room = ring.writable();
    const bool active = current && !current->finished;
    if (!seekActive && !(active && room >= static_cast<size_t>(kBlockFrames))) {
      producerWaits.fetch_add(1, std::memory_order_relaxed);
      if (playing && active) {
        // Sleep until half the ring is free, then fill it in one go (one wake-up for several
        // blocks). A device that frees room at its own pace wakes no one; it takes whole
        // periods, so a wake timed to the frame often lands just before the period that frees
        // the second half and makes one block only: half a period later it lands after it,
        // where periods are short enough that the ring still holds a period then.
        const int64_t period = nullOutput ? 0 : std::max(0, periodFrames);
        const int64_t slack =
            std::clamp<int64_t>(static_cast<int64_t>(kRingFrames / 2) - period, 0, period / 2);
        // A queueing output's callback wakes us once half is free, and again on its next call
        // should that wake be lost; the timer is the last resort and waits for a quarter
        // more: timed to the half, it often fired a period early and made a wake per period.
        const int64_t freeAt = outputQueues() ? static_cast<int64_t>(kRingFrames * 3 / 4)
                                              : static_cast<int64_t>(kRingFrames / 2) + slack;
        const auto frames = freeAt - static_cast<int64_t>(room);
        wake.wait_for(lock,
                      microseconds(std::max<int64_t>(1000, frames * 1'000'000 / kSampleRate)));
      } else if (!playing && output && output->isOpen()) {
        // At rest: close the device once the rest is over, then sleep until called.
        if (wake.wait_until(lock, restSince + rest) == std::cv_status::timeout && !playing &&
            output->isOpen() && steady_clock::now() >= restSince + rest)
          output->close();
      } else if (playing && !nullOutput) {
        // The end is queued: once the output has taken all of it, what the output holds
        // plays out; rest begins when that has been heard, so a stop or a load then drops
        // nothing.
        const int64_t e = endIndex.load();
        const bool taken = e >= 0 && ring.readIndex() >= e;
        if (taken) output->drain();
        wake.wait_for(lock, milliseconds(taken ? 20 : 50));
        if (isPlaying()) continue;
        playing = false;
        output->pause(true);
        restSince = steady_clock::now();
      } else {
        wake.wait(lock);
      }
    }
    producerWaiting.store(false);
  }
}

int Engine::load(const std::string& enginePath) {
  ForcedLoop loop;
  {
    std::lock_guard lock(state);
    loop = loopSettings;
  }
  // Opened without a lock: reading and parsing a file never holds up playback.
  std::string error;
  std::unique_ptr<Track> t = openTrack(enginePath, loop, error);
  if (!t) {
    logLine("quaven_audio: cannot load %s: %s", toUtf8(enginePath).c_str(), error.c_str());
    return -1;
  }
  const std::string file = t->info->file;
  std::unique_ptr<Track> old, oldNext, oldOut;  // destroyed after the locks
  {
    std::scoped_lock lock(decoding, state);
    lastInfo = t->info;
    old = std::move(current);
    oldNext = std::move(next);
    oldOut = std::move(outgoing);
    current = std::move(t);
    seekActive = false;
    mute = 0;
    voiceHistory.setVoices(0);
    flushLocked();
  }
  wake.notify_all();
  // A probe that finished while this load opened its own would keep a copy nobody takes.
  Registry::instance().drop(file);
  return 0;
}

bool Engine::holds(const std::string& file) {
  std::lock_guard lock(state);
  for (const Track* t : {current.get(), next.get(), outgoing.get()})
    if (t && t->info->file == file) return true;
  return false;
}

void Engine::unload() {
  std::unique_ptr<Track> old, oldNext, oldOut;
  {
    std::scoped_lock lock(decoding, state);
    old = std::move(current);
    oldNext = std::move(next);
    oldOut = std::move(outgoing);
    seekActive = false;
    flushLocked();
    lastInfo.reset();
    toRest();
  }
  wake.notify_all();
}

void Engine::toRest() {
  if (playing && output) output->pause(true);
  playing = false;
  restSince = std::chrono::steady_clock::now();
}

int Engine::play() {
  {
    std::scoped_lock lock(decoding, state);
    if (!initialised || !current) return -1;
    // Played to its end: from the start again. Only decoded to its end (a short file, or the
    // last of a gapless run): what is queued plays first.
    if (current->finished && ring.readIndex() >= endIndex.load()) {
      current->finished = false;
      current->elapsed = 0;
      restartTrack(*current);
      flushLocked();
    }
    if (!nullOutput && !output->isOpen()) {
      std::string error;
      if (openOutput(deviceIndex, error) != 0) {
        logLine("quaven_audio: no output device: %s", error.c_str());
        return -1;
      }
    }
    playing = true;
    if (output) output->pause(false);
  }
  wake.notify_all();
  return 0;
}

int Engine::pause() {
  {
    std::lock_guard lock(state);
    if (!initialised) return -1;
    toRest();
  }
  wake.notify_all();
  return 0;
}

int Engine::stop() {
  std::unique_ptr<Track> oldOut;
  {
    std::scoped_lock lock(decoding, state);
    if (!initialised) return -1;
    toRest();
    oldOut = std::move(outgoing);
    seekActive = false;
    if (current) {
      current->finished = false;
      current->elapsed = 0;
      restartTrack(*current);
    }
    flushLocked();
  }
  wake.notify_all();
  return 0;
}

bool Engine::isPlaying() const {
  if (!playing) return false;
  const int64_t e = endIndex.load();
  if (e < 0 || ring.readIndex() < e) return true;
  return outputQueues() && !output->playedOut();
}

double Engine::positionSeconds() {
  std::lock_guard lock(state);
  const Stop* m = heardMarker().stop;
  if (!m) return 0;
  int64_t heard = heardIndex();
  if (const int64_t e = endIndex.load(); e >= 0) heard = std::min(heard, e);
  return static_cast<double>(m->positionMs) / 1000.0 +
         static_cast<double>(std::max<int64_t>(0, heard - m->index)) / kSampleRate;
}

double Engine::durationSeconds() {
  auto info = audibleInfo();
  return info && info->durationMs > 0 ? info->durationMs / 1000.0 : 0.0;
}

int Engine::seek(double seconds) {
  std::unique_ptr<Track> oldOut;
  {
    std::scoped_lock lock(decoding, state);
    if (!current || !std::isfinite(seconds)) return -1;
    const int64_t ms = std::max<int64_t>(0, static_cast<int64_t>(std::llround(seconds * 1000)));
    Track& t = *current;
    oldOut = std::move(outgoing);
    t.finished = false;
    // Only a fast seek runs here; the others run on the producer in steps, so that no call
    // waits for a decoder to emulate its way to the target.
    if ((t.info->caps & CapCanSeek) && (t.info->caps & CapFastSeek)) {
      const int64_t reached = t.decoder->seek(ms);
      if (reached >= 0) {
        t.elapsed = t.passStart + reached * kSampleRate / 1000;
        t.lastPosMs = reached;
        seekActive = false;
        flushLocked();
        return 0;
      }
    }
    int64_t pos = t.decoder->positionMs();
    if (pos < 0) pos = msOfFrames(t.elapsed - t.passStart);
    seekStepwise = (t.info->caps & CapCanSeek) != 0;
    if (!seekStepwise && ms < pos) {
      t.elapsed = t.passStart;
      restartTrack(t);
      t.passStart = t.elapsed;
    }
    seekTargetMs = ms;
    seekProgressMs = std::min(pos, ms);
    seekActive = true;
    flushLocked();
  }
  wake.notify_all();
  return 0;
}

double Engine::silentSeconds() const {
  return static_cast<double>(silentFrames.load()) / kSampleRate;
}

void Engine::setForcedLoop(const ForcedLoop& loop) {
  std::scoped_lock lock(decoding, state);
  loopSettings = loop;
  if (current) {
    current->loop = loop;
    applyLimits(*current);
  }
}

bool Engine::hasNativeLoop() {
  // Every decoder loops under the pipeline's forced loop, whether or not it loops itself.
  std::lock_guard lock(state);
  return current != nullptr;
}

void Engine::setNextFile(const std::string& enginePath, const ForcedLoop& loop) {
  std::string error;
  std::unique_ptr<Track> t = openTrack(enginePath, loop, error);
  if (!t) logLine("quaven_audio: cannot arm %s: %s", toUtf8(enginePath).c_str(), error.c_str());
  const std::string file = t ? t->info->file : std::string();
  std::unique_ptr<Track> old;
  {
    std::lock_guard lock(state);
    old = std::move(next);
    next = std::move(t);
    // Armed after the current file was fully decoded but before its end was heard: the
    // next file still follows its last frame directly.
    const int64_t e = endIndex.load();
    if (next && current && current->finished && e >= 0 && ring.readIndex() < e &&
        ring.writeIndex() == e) {
      old = std::move(current);
      current = std::move(next);
      ++handoffs;
      endIndex = -1;
    }
  }
  wake.notify_all();
  if (!file.empty()) Registry::instance().drop(file);
}

void Engine::clearNextFile() {
  std::unique_ptr<Track> old;
  std::scoped_lock lock(decoding, state);
  old = std::move(next);
}

int64_t Engine::handoffSerial() {
  std::lock_guard lock(state);
  const Marker* m = heardMarker().marker;
  return m ? m->handoffs : handoffs;
}

void Engine::setCrossfadeSeconds(double s) {
  std::lock_guard lock(state);
  crossfadeSeconds = std::isfinite(s) ? std::clamp(s, 0.0, 30.0) : 0.0;
}

void Engine::setTrackEndSeconds(double s) {
  std::scoped_lock lock(decoding, state);
  trackEndSeconds = std::isfinite(s) ? std::max(0.0, s) : 0.0;
  if (current) {
    current->trackEnd = trackEndSeconds;
    applyLimits(*current);
  }
}

std::shared_ptr<const TrackInfo> Engine::audibleInfo() {
  std::lock_guard lock(state);
  const Marker* m = heardMarker().marker;
  return m ? m->info : lastInfo;
}

int Engine::activeInstruments(uint8_t* out, int capacity) {
  if (!out || capacity <= 0) return 0;
  std::lock_guard lock(state);
  const Stop* m = heardMarker().stop;
  if (!m) return 0;
  const int n = std::min<int>(capacity, m->instrumentCount);
  std::memcpy(out, m->instruments, static_cast<size_t>(n));
  return n;
}

void Engine::setMuteMask(uint64_t mask) {
  std::scoped_lock lock(decoding, state);
  mute = mask;
  if (current) current->decoder->setMuteMask(mask);
}

void Engine::setParameter(const std::string& plugin, const std::string& key, double value) {
  {
    std::lock_guard plock(paramsLock);
    params[{plugin, key}] = value;
  }
  std::scoped_lock lock(decoding, state);
  for (Track* t : {current.get(), next.get()})
    if (t && (t->info->backend == plugin || plugin == kEnginePlugin))
      t->decoder->setParameter(key, value);
}

}  // namespace qa
