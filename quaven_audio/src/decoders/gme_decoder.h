// GmeDecoder: console and home-computer chip music through libgme (NSF, NSFE, GBS, SPC, HES,
// KSS, SAP, AY, VGM, VGZ, GYM) and RSN sets (a RAR archive of SPC files, one subsong each).
//
// libgme runs the tune's own code on its emulated CPUs and trusts it: a hostile tune can make
// it fail an assertion or write where it should not. So the player's decoder for these
// formats (the "gme" backend) is a WorkerDecoder, and the emulation below runs in the worker
// process quaven_gme_worker, where a crash ends only that process.
//
// The in-process decoder is owned and driven from one thread at a time like every Decoder.
// Where libgme offers per-voice output it renders multi-channel and mixes itself, so
// channelData() gives real voice samples.
#pragma once

#include <cstring>
#include <memory>
#include <string>

#include "decoder.h"
#include "file_access.h"

namespace qa {

// Chip music is small; the largest files are VGM logs with sampled drums (and RSN sets).
inline constexpr int64_t kMaxGmeFile = 64 << 20;

inline bool isRar(const uint8_t* h, size_t n) { return n >= 4 && std::memcmp(h, "Rar!", 4) == 0; }
inline bool isGzip(const uint8_t* h, size_t n) { return n >= 2 && h[0] == 0x1f && h[1] == 0x8b; }

// The "gme" backend, as the engine's registry opens it (the decoder in the worker process).
std::unique_ptr<Decoder> makeGmeDecoder();

// The emulation in this process: for the worker, and for measuring what the worker costs.
std::unique_ptr<Decoder> makeGmeInProcessDecoder();
// Opens a file's bytes; `ext` (lower-case) names the kind when no header does. Null with
// `error` set when the file is refused.
std::unique_ptr<Decoder> openGmeInProcess(const SharedBytes& file, const std::string& ext,
                                          std::string& error);

}  // namespace qa
