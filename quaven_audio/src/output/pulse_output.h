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

// Frames the server asks for at a time (85 ms): the main loop's cost is per request, a few
// dozen system calls and a wake-up each, and per byte (a copy into the socket when the
// server shares no memory). Twice this halved the wake-ups without a measurable saving, and
// put another 85-170 ms behind a change of an engine setting, which applies only to what
// is decoded after it. What is queued delays no other change: a pause corks the stream at
// once, a seek drops what is queued, and a change of volume rewrites it (see setGain).
inline constexpr int kPulseRequestFrames = 4096;

// Buffer attributes for a stream fed `requestFrames` frames of `frameBytes` at a time: the
// server asks for one request's worth at a time and keeps two queued, plus the sink's share.
// After a flush it asks for all of that at once, which the engine must have ready.
pa_buffer_attr pulseBufferAttr(int requestFrames, int frameBytes);

}  // namespace qa
