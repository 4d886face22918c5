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

// Frames the server asks for at a time: one engine period, so the main loop wakes once per
// period. What is queued in all (about 2.5 requests, 213 ms) does not delay a pause or a
// seek: a pause corks the stream at once and a seek drops what is queued.
inline constexpr int kPulseRequestFrames = 4096;

// Buffer attributes for a stream fed `requestFrames` frames of `frameBytes` at a time: the
// server asks for one request's worth at a time and keeps about two queued.
pa_buffer_attr pulseBufferAttr(int requestFrames, int frameBytes);

}  // namespace qa
