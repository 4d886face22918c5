// The chip-music and MIDI backends (libgme, libsidplayfp, libadplug, fluidsynth) and the
// SID tune identity used by song-length and tune-information lookups.
//
// Everything here is stateless or builds fresh objects per call, so the registry may call it
// from any thread.
#pragma once

#include <string>
#include <vector>

#include "decoder.h"

namespace qa {

// Backends in registration order. Names are the plugin ids the app's parameters use.
std::vector<BackendInfo> extraBackends();

BackendInfo gmeBackend();     // "gme"
BackendInfo sidBackend();     // "sid"
BackendInfo adplugBackend();  // "adplug"
BackendInfo midiBackend();    // "midi"

// Lower-case hex MD5 of the whole file, the identity current song-length databases key on.
// Empty when the file can't be read or has no PSID/RSID header.
std::string sidMd5(const char* path);

// RFC 1321 digest as 32 lower-case hex digits.
std::string md5Hex(const void* data, size_t size);

// Reads a whole file of at most maxBytes into out; on failure error says why
// (tooLarge when the file exceeds the cap).
bool readFileCapped(const std::string& path, size_t maxBytes, std::vector<uint8_t>& out,
                    std::string& error, const char* tooLarge);

}  // namespace qa
