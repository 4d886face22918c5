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
// dozen system calls each. What is queued in all (two requests and the sink's share) does not
// delay a pause or a seek: a pause corks the stream at once and a seek drops what is queued.
// A change of volume or of muted voices is heard after it, which is why requests are no
// larger: twice this halves the wakes again but puts 200-340 ms behind a volume change.
inline constexpr int kPulseRequestFrames = 4096;

// Buffer attributes for a stream fed `requestFrames` frames of `frameBytes` at a time: the
// server asks for one request's worth at a time and keeps two queued, plus the sink's share.
pa_buffer_attr pulseBufferAttr(int requestFrames, int frameBytes);

}  // namespace qa
