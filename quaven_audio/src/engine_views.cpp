// What the views read from the engine: the heard waveform, the voices' history, the pattern
// position and the notes, each as of the frame being heard. Apart from the producer and the
// output so that the playing path stays readable on its own.
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine.h"

namespace qa {

void Engine::waveform(float* left, float* right, int count) const {
  if (!left || !right || count <= 0) return;
  const int n = std::min(count, kScopeFrames);
  // Read from the ring behind the heard index: the callback copies nothing for the scope.
  // Silence the callback made up (underrun, end of track) ends the picture, as heard.
  const auto [read, held] = outputPosition();
  const int64_t pad = paddedFrames.load(std::memory_order_relaxed);
  const int padded = static_cast<int>(std::clamp<int64_t>(pad - held, 0, n));
  const int64_t end = read - std::max<int64_t>(0, held - pad);
  float heard[kScopeFrames * 2];
  size_t got;
  {
    std::lock_guard lock(scopeLock);
    got = ring.readHeard(heard, static_cast<size_t>(n - padded), end);
  }
  const int lead = n - padded - static_cast<int>(got);  // before the first frame since a flush
  for (int i = 0; i < count; ++i) {
    const int k = i - (count - n) - lead;  // index into `heard`
    const bool real = k >= 0 && k < static_cast<int>(got);
    left[i] = real ? heard[k * 2] : 0.0f;
    right[i] = real ? heard[k * 2 + 1] : 0.0f;
  }
}

int Engine::channelCount() {
  std::lock_guard lock(state);
  const Marker* m = heardMarker().marker;
  return m && ((m->info->caps & CapHasChannelData) || m->info == soloInfo) ? voiceHistory.voices()
                                                                           : 0;
}

int Engine::channelSamples(int channel, int8_t* out, int count, bool triggered) {
  std::lock_guard lock(state);
  return voiceHistory.samples(channel, heardIndex(), out, count, triggered);
}

float Engine::channelFreqHz(int channel) {
  std::lock_guard lock(state);
  return voiceHistory.freqHz(channel, heardIndex());
}

int Engine::channelVolume(int channel) {
  std::lock_guard lock(state);
  return voiceHistory.volume(channel, heardIndex());
}

int64_t Engine::channelWritePtr(int channel) {
  std::lock_guard lock(state);
  if (channel < 0 || channel >= voiceHistory.voices()) return 0;
  return voiceHistory.end(heardIndex());
}

bool Engine::patternCursor(int& order, int& row) {
  std::lock_guard lock(state);
  const Stop* m = heardMarker().stop;
  if (!m || m->order < 0 || m->row < 0) return false;
  order = m->order;
  row = m->row;
  return true;
}

int64_t Engine::viewIndex() {
  const int64_t read = ring.readIndex();
  if (nullOutput) return read;
  if (outputQueues()) return heardIndex();
  if (!playing) return read;
  // The device took its last period at the last callback and plays it out from then on:
  // the heard frame moves on with the clock between callbacks.
  const uint64_t last = lastCallbackTicks.load(std::memory_order_relaxed);
  const int64_t period = std::max(1, periodFrames);
  if (last == 0) return std::max<int64_t>(0, read - period);
  const uint64_t now = SDL_GetPerformanceCounter();
  const auto since = static_cast<int64_t>((now - last) * kSampleRate / perfFrequency);
  return std::max<int64_t>(0, read - period + std::clamp<int64_t>(since, 0, period));
}

void Engine::notesBetween(int64_t from, int64_t to, NoteSpan& out) {
  std::lock_guard lock(state);
  mergedNotes(from, to, out);
}

void Engine::mergedNotes(int64_t from, int64_t to, NoteSpan& out) {
  notesRead.store(true, std::memory_order_relaxed);
  notes.between(from, to, out);
  const int64_t made = notes.newestIndex();
  if (futureNotes.empty() || to <= made) return;
  futureNotes.between(std::max(from, made + 1), to, futureScratch);
  const int voices = std::max(out.voices, futureScratch.voices);
  if (voices > out.voices && out.size() > 0) {
    // Widen what the producer recorded to the scout's voices.
    std::vector<VoiceNote> wide(out.size() * static_cast<size_t>(voices));
    for (size_t k = 0; k < out.size(); ++k)
      std::copy_n(out.at(k), out.voices, &wide[k * static_cast<size_t>(voices)]);
    out.notes = std::move(wide);
  }
  out.voices = voices;
  for (size_t k = 0; k < futureScratch.size(); ++k) {
    if (futureScratch.index[k] <= made) continue;
    out.index.push_back(futureScratch.index[k]);
    out.order.push_back(futureScratch.order[k]);
    out.row.push_back(futureScratch.row[k]);
    for (int v = 0; v < voices; ++v)
      out.notes.push_back(v < futureScratch.voices ? futureScratch.at(k)[v] : VoiceNote{});
  }
}

size_t Engine::noteSlots() {
  std::lock_guard lock(state);
  return notes.length();
}

double Engine::notesLeadSeconds() {
  const int64_t now = viewIndex();
  std::lock_guard lock(state);
  const int64_t known =
      std::max({ring.writeIndex(), notes.newestIndex(), futureNotes.newestIndex()});
  return static_cast<double>(std::max<int64_t>(0, known - now)) / kSampleRate;
}

int Engine::notesWindow(float* out, int rowLength, double windowSeconds) {
  if (!out || rowLength <= 0 || !(windowSeconds > 0)) return 0;
  rowLength = std::min(rowLength, 4096);
  const int64_t now = viewIndex();
  const int64_t span = std::max<int64_t>(1, framesOf(std::min(windowSeconds, 20.0)));
  std::lock_guard lock(state);
  mergedNotes(now - span, now, spanScratch);
  const int voices = std::min(spanScratch.voices, NoteHistory::kMaxVoices);
  if (voices <= 0 || spanScratch.size() == 0) return 0;
  for (int c = 0; c < rowLength; ++c) {
    const int64_t at = now - span + (span * c + span / 2) / rowLength;
    const long k = spanScratch.find(at);
    // A snapshot older than a slice and a half has gone silent (the track ended).
    const bool live =
        k >= 0 && at - spanScratch.index[static_cast<size_t>(k)] < 3 * kNoteSliceFrames;
    for (int v = 0; v < voices; ++v)
      out[static_cast<size_t>(c) * voices + v] =
          live ? spanScratch.at(static_cast<size_t>(k))[v].hz : 0.0f;
  }
  return voices;
}

int Engine::voiceInstruments(int32_t* out, int capacity, bool sounding) {
  if (!out || capacity <= 0) return 0;
  const int64_t now = viewIndex();
  std::lock_guard lock(state);
  mergedNotes(now, now, spanScratch);
  if (spanScratch.size() == 0) return 0;
  const VoiceNote* v = spanScratch.at(0);
  const int n = std::min(capacity, spanScratch.voices);
  for (int i = 0; i < n; ++i) out[i] = sounding && v[i].hz <= 1.0f ? -1 : v[i].instrument;
  return n;
}

int Engine::instrumentsInWindow(double fromSeconds, double toSeconds, int32_t* out, int capacity) {
  if (!out || capacity <= 0 || !std::isfinite(fromSeconds) || !std::isfinite(toSeconds)) return 0;
  const int64_t now = viewIndex();
  const int64_t from = now + framesOf(std::clamp(fromSeconds, -20.0, 20.0));
  const int64_t to = now + framesOf(std::clamp(toSeconds, -20.0, 20.0));
  std::lock_guard lock(state);
  mergedNotes(from, to, spanScratch);
  int n = 0;
  for (size_t k = 0; k < spanScratch.size(); ++k) {
    const VoiceNote* v = spanScratch.at(k);
    for (int i = 0; i < spanScratch.voices; ++i) {
      if (v[i].hz <= 1.0f || v[i].instrument < 0) continue;
      if (std::find(out, out + n, v[i].instrument) != out + n) continue;
      if (n == capacity) return n;
      out[n++] = v[i].instrument;
    }
  }
  return n;
}

}  // namespace qa
