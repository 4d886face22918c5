// GmeDecoder: console and home-computer chip music through libgme (NSF, NSFE, GBS, SPC, HES,
// KSS, SAP, AY, VGM, VGZ, GYM) and RSN sets (a RAR archive of SPC files, one subsong each).
//
// Owned by the engine like every Decoder and driven from one thread at a time. Where libgme
// offers per-voice output it renders multi-channel and mixes itself, so channelData() gives
// real voice samples.
#pragma once

#include <memory>

#include "decoder.h"

namespace qa {

std::unique_ptr<Decoder> makeGmeDecoder();

}  // namespace qa
