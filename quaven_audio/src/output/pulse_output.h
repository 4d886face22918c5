// The sound server's own output (see audio_output.h), and the rules it is built on, apart
// so that a test can check them without a server.
#pragma once

#include <pulse/def.h>

#include <cstdint>

namespace qa {

// Which output to try first, from SDL_AUDIODRIVER (null when unset): the sound server's own
// when the variable is unset, empty or names that server; any other driver (dummy, disk,
// alsa, ...) is SDL's to honour.
bool pulseWanted(const char* sdlDriver);

// Frames the server asks for at a time: half the engine's period, so that what is queued in
// all (two requests and the sink's share, 64 to 107 ms) stays about what SDL's output kept,
// and pausing or seeking is heard as soon as before, while the output wakes half as often.
inline constexpr int kPulseRequestFrames = 2048;

// Buffer attributes for a stream fed `requestFrames` frames of `frameBytes` at a time: the
// server asks for one request's worth at a time and keeps about two queued.
pa_buffer_attr pulseBufferAttr(int requestFrames, int frameBytes);

}  // namespace qa
