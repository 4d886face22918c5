// The output device the engine plays through: the sound server's own stream when one
// answers, else SDL's audio; a stand-in in tests. Opened on play and closed after a rest, so a
// player at rest holds no device and no thread of the sound server wakes for it. Used by Engine
// under its state lock.
#pragma once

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
  virtual void pause(bool paused) = 0;
  // Held while the engine moves what the callback reads.
  virtual void lock() = 0;
  virtual void unlock() = 0;
  virtual int periodFrames() const = 0;

  virtual std::vector<std::string> devices() = 0;
  virtual std::string defaultDevice() = 0;  // empty when the system names none
};

// SDL's audio output; the audio subsystem is started by the constructor.
std::unique_ptr<AudioOutput> makeSdlOutput(std::string& error);

// A stream on the PulseAudio server; null with `error` set when none answers.
std::unique_ptr<AudioOutput> makePulseOutput(std::string& error);

}  // namespace qa
