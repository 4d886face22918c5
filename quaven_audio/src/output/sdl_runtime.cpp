// The SDL functions the engine calls, resolved from the library on first use rather than
// linked (see quaven_audio_on_demand.h). Same names and signatures as SDL's own, so the
// engine's code reads as plain SDL; the shared engine exports none of them.
#include <SDL.h>
#include <time.h>

#include <string>
#include <utility>

#include "on_demand.h"
#include "quaven_audio_on_demand.h"

namespace {

#define QA_SDL_FUNCTIONS(X)                                                                       \
  X(InitSubSystem)                                                                                \
  X(QuitSubSystem) X(GetError) X(free) X(OpenAudioDevice) X(CloseAudioDevice) X(PauseAudioDevice) \
      X(LockAudioDevice) X(UnlockAudioDevice) X(GetNumAudioDevices) X(GetAudioDeviceName)         \
          X(GetDefaultAudioInfo) X(GetPerformanceCounter) X(GetPerformanceFrequency)

struct Api {
#define QA_SLOT(fn) decltype(&::SDL_##fn) fn = nullptr;
  QA_SDL_FUNCTIONS(QA_SLOT)
#undef QA_SLOT
  std::string missing;  // why the library or one of its functions is absent
};

const Api& api() {
  static const Api a = qa::ondemand::load<Api>(kQuavenAudioOutputLibrary, "audio output library",
                                               [](Api& a, auto bind) {
#define QA_BIND(fn) bind(a.fn, "SDL_" #fn);
                                                 QA_SDL_FUNCTIONS(QA_BIND)
#undef QA_BIND
                                               });
  return a;
}

uint64_t monotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(ts.tv_nsec);
}

}  // namespace

extern "C" {

int SDL_InitSubSystem(Uint32 flags) { return qa::ondemand::callOr(api().InitSubSystem, -1, flags); }

void SDL_QuitSubSystem(Uint32 flags) { qa::ondemand::callIfBound(api().QuitSubSystem, flags); }

const char* SDL_GetError(void) {
  return qa::ondemand::callOr(api().GetError, api().missing.c_str());
}

void SDL_free(void* mem) { qa::ondemand::callIfBound(api().free, mem); }

SDL_AudioDeviceID SDL_OpenAudioDevice(const char* device, int iscapture,
                                      const SDL_AudioSpec* desired, SDL_AudioSpec* obtained,
                                      int allowed_changes) {
  return qa::ondemand::callOr(api().OpenAudioDevice, 0, device, iscapture, desired, obtained,
                              allowed_changes);
}

void SDL_CloseAudioDevice(SDL_AudioDeviceID dev) {
  qa::ondemand::callIfBound(api().CloseAudioDevice, dev);
}

void SDL_PauseAudioDevice(SDL_AudioDeviceID dev, int pause_on) {
  qa::ondemand::callIfBound(api().PauseAudioDevice, dev, pause_on);
}

void SDL_LockAudioDevice(SDL_AudioDeviceID dev) {
  qa::ondemand::callIfBound(api().LockAudioDevice, dev);
}

void SDL_UnlockAudioDevice(SDL_AudioDeviceID dev) {
  qa::ondemand::callIfBound(api().UnlockAudioDevice, dev);
}

int SDL_GetNumAudioDevices(int iscapture) {
  return qa::ondemand::callOr(api().GetNumAudioDevices, -1, iscapture);
}

const char* SDL_GetAudioDeviceName(int index, int iscapture) {
  return qa::ondemand::callOr(api().GetAudioDeviceName, nullptr, index, iscapture);
}

int SDL_GetDefaultAudioInfo(char** name, SDL_AudioSpec* spec, int iscapture) {
  return qa::ondemand::callOr(api().GetDefaultAudioInfo, -1, name, spec, iscapture);
}

// The clock stays available without the library: the engine times its own work with it.
Uint64 SDL_GetPerformanceCounter(void) {
  return api().GetPerformanceCounter ? api().GetPerformanceCounter() : monotonicNs();
}

Uint64 SDL_GetPerformanceFrequency(void) {
  return qa::ondemand::callOr(api().GetPerformanceFrequency, 1'000'000'000u);
}

}  // extern "C"
