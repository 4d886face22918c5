// The backends built as their own libraries (see modules/), each described by one
// function that the module's entry point calls, and the SID tune identity.
//
// Everything here is stateless or builds fresh objects per call, so the registry may call it
// from any thread.
#pragma once

#include <string>

#include "decoder.h"

namespace qa {

BackendInfo openmptBackend();  // "openmpt"
BackendInfo xmpBackend();      // "xmp"
BackendInfo ffmpegBackend();   // "ffmpeg"
BackendInfo gmeBackend();      // "gme"
BackendInfo sidBackend();      // "sid"
BackendInfo adplugBackend();   // "adplug"
BackendInfo midiBackend();     // "midi"

// Lower-case hex MD5 of the whole file, the identity current song-length databases key on.
// Empty when the file can't be read or has no PSID/RSID header.
std::string sidMd5(const char* path);

}  // namespace qa
