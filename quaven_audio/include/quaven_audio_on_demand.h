// Libraries the engine opens on first use instead of linking them, so that starting a
// process that links the engine doesn't pay for their dependencies (src/on_demand.h).
#pragma once

// SDL, with the sound-server and display libraries its audio back ends pull in.
inline constexpr const char* kQuavenAudioOutputLibrary = "libSDL2-2.0.so.0";

// The sound server's client library, for the engine's own output to it.
inline constexpr const char* kQuavenPulseLibrary = "libpulse.so.0";

// libarchive, with the compression and XML libraries behind it: archive extraction and the
// application's backups open it on their first archive.
inline constexpr const char* kQuavenArchiveLibrary = "libarchive.so.13";
