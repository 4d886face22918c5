/*
 * Plays audio by letting SDL pull it: SDL's audio thread calls fill, which turns the byte count
 * into frames and passes the buffer to the callback given to open. makeSdlOutput starts the audio
 * subsystem before the object exists, and the destructor stops it once the device is closed.
 * Pausing and locking do nothing while no device is open.
 */
#include <SDL.h>

#include "decoder.h"
#include "engine.h"
#include "output/audio_output.h"

namespace qa {

namespace {

class SdlOutput final : public AudioOutput {
public:
  ~SdlOutput() override {
    close();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  bool open(int index, Callback callback, void* user, std::string& error) override {
    if (device_) {
      error = "a device is already open";
      return false;
    }
    // Stored before the device opens, since fill reads both from SDL's thread.
    callback_ = callback;
    user_ = user;
    // A negative index leaves the name null, which SDL takes as the default device.
    const char* name = index >= 0 ? SDL_GetAudioDeviceName(index, 0) : nullptr;
    if (index >= 0 && !name) {
      error = "no such device";
      return false;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = kSampleRate;
    want.format = AUDIO_F32SYS;
    want.channels = kChannels;
    want.samples = Engine::kPeriodFrames;
    want.callback = &SdlOutput::fill;
    want.userdata = this;
    // With no changes allowed, SDL converts to the format asked for, so fill can rely on it. The
    // device starts paused.
    device_ = SDL_OpenAudioDevice(name, 0, &want, &have, 0);
    if (!device_) {
      error = SDL_GetError();
      return false;
    }
    period_ = have.samples;
    return true;
  }

  void close() override {
    if (device_) SDL_CloseAudioDevice(device_);
    device_ = 0;
  }
  bool isOpen() const override { return device_ != 0; }
  void pause(bool paused) override {
    if (device_) SDL_PauseAudioDevice(device_, paused ? 1 : 0);
  }
  void lock() override {
    if (device_) SDL_LockAudioDevice(device_);
  }
  void unlock() override {
    if (device_) SDL_UnlockAudioDevice(device_);
  }
  int periodFrames() const override { return period_; }

  std::vector<std::string> devices() override {
    std::vector<std::string> names;
    const int n = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < n; ++i) {
      const char* name = SDL_GetAudioDeviceName(i, 0);
      // An unnamed device still takes its place, so positions stay valid as indexes for open.
      names.emplace_back(name ? name : "");
    }
    return names;
  }

  std::string defaultDevice() override {
    char* name = nullptr;
    SDL_AudioSpec spec{};
    std::string out;
    if (SDL_GetDefaultAudioInfo(&name, &spec, 0) == 0 && name) {
      out = name;
      SDL_free(name);
    }
    return out;
  }

private:
  static void fill(void* self, Uint8* stream, int len) {
    auto* o = static_cast<SdlOutput*>(self);
    o->callback_(o->user_, reinterpret_cast<float*>(stream),
                 len / static_cast<int>(sizeof(float) * kChannels));
  }

  SDL_AudioDeviceID device_ = 0;
  int period_ = Engine::kPeriodFrames;
  Callback callback_ = nullptr;
  void* user_ = nullptr;
};

}  // namespace

std::unique_ptr<AudioOutput> makeSdlOutput(std::string& error) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    error = SDL_GetError();
    return nullptr;
  }
  return std::make_unique<SdlOutput>();
}

}  // namespace qa
