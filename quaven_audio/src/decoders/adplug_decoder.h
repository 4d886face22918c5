// AdplugDecoder: AdLib OPL2/OPL3 music through libadplug (HSC, RAD, D00, DRO, IMF, CMF, ROL,
// SCI, KSM and the rest of its players).
//
// Its players trust their files: some loop for ever or read astray on damaged ones, and we
// can't check the headers of its dozens of formats. So the player's decoder for them (the
// "adplug" backend) is a WorkerDecoder, and the players below run in the worker process
// quaven_adplug_worker, where a crash or a loop ends only that process.
//
// The in-process decoder is owned and driven from one thread at a time like every Decoder.
// Formats that keep instruments in companion files (ROL banks, SCI patches, KSM
// instruments) may open files beside the main one, and only there; companionFiles() lists
// what was read. Muting works on OPL channels by holding their key-on bit low.
#pragma once

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "decoder.h"
#include "file_access.h"

namespace qa {

// AdLib music is register writes: the longest songs take well under a megabyte.
inline constexpr int64_t kMaxAdlibFile = 16 << 20;

// The "adplug" backend, as the engine's registry opens it (the decoder in the worker process).
std::unique_ptr<Decoder> makeAdplugDecoder();

// The extensions its players claim, lower-case, less those other backends own outright.
std::vector<std::string> adplugExtensions();
// A player's extension, ".d00" or "d00", as "d00".
inline std::string adplugPlayerExtension(const char* e) {
  std::string s = e[0] == '.' ? std::string(e + 1) : std::string(e);
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Opens and plays a few frames of a tiny tune of its own (a worker's start).
void warmAdplug();
// Opens a file's bytes with the players that claim `ext` (lower-case); `path` is where they
// were read, for companion files beside it. Null with `error` set when no player takes it.
std::unique_ptr<Decoder> openAdplugInProcess(const SharedBytes& file, const std::string& path,
                                             const std::string& ext, std::string& error);

}  // namespace qa
