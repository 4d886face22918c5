// The output device the engine plays through: the sound server's own stream when one
// answers, else SDL's audio; a stand-in in tests. Opened on play and closed after a rest, so a
// player at rest holds no device and no thread of the sound server wakes for it. Used by Engine
// under its state lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qa {

class AudioOutput {
public:
  // Called on the device's own thread for every period: fill `frames` stereo frames.
  using Callback = void (*)(void* user, float* out, int frames);

  virtual ~AudioOutput() = default;

  // Opens device `index` of devices() (-1: the system's default), paused. False with
  // `error` set when it cannot; a device already open must be closed first.
  virtual bool open(int index, Callback callback, void* user, std::string& error) = 0;
  virtual void close() = 0;
  virtual bool isOpen() const = 0;
  // Pausing keeps what is queued: it plays on resume.
  virtual void pause(bool paused) = 0;
  // Held while the engine moves what the callback reads.
  virtual void lock() = 0;
  virtual void unlock() = 0;
  virtual int periodFrames() const = 0;

  // An output that keeps more than a period queued of its own: it drops that queue on
  // discard(), says how much of what it took is still unheard, and tells when a drained
  // queue has been heard. SDL's output keeps a period, so none of this applies to it.
  virtual bool queues() const { return false; }
  // Drops what is queued and not yet heard (a seek, a load, a stop).
  virtual void discard() {}
  // Frames it takes at once after a discard: less than that ready would play as a gap.
  virtual int refillFrames() const { return periodFrames(); }
  // Frames taken by the callback and not yet heard, moving on with the clock.
  virtual int64_t heldFrames() const { return 0; }
  // Nothing more will come: what is queued plays out and no more is asked for.
  virtual void drain() {}
  // Whether what was queued before drain() has been heard.
  virtual bool playedOut() const { return true; }
  // Times it ran out of what it was given while playing and filled the gap with silence of
  // its own (a refill that came late, on a busy machine): the callback never sees these.
  virtual int64_t starvedRuns() const { return 0; }

  // An output whose queue is longer than a change of volume may wait applies the volume
  // itself, to what it has queued as well: the callback then gives the signal unscaled.
  virtual bool setsGain() const { return false; }
  virtual void setGain(float) {}

  virtual std::vector<std::string> devices() = 0;
  virtual std::string defaultDevice() = 0;  // empty when the system names none
};

// SDL's audio output; the audio subsystem is started by the constructor.
std::unique_ptr<AudioOutput> makeSdlOutput(std::string& error);

// A stream on the PulseAudio server; null with `error` set when none answers.
std::unique_ptr<AudioOutput> makePulseOutput(std::string& error);

}  // namespace qa
