// SidDecoder: C64 SID tunes through libsidplayfp: PSID and RSID, and the headerless
// Sidplayer MUS/STR and PRG files that the library's file loader reads.
//
// Owned by the engine like every Decoder and driven from one thread at a time. The C64 ROMs
// are not shipped, so tunes that call into BASIC or KERNAL may refuse to load; that is logged
// once per process. SID tunes never end by themselves: lengths come from outside.
#pragma once

#include <memory>

#include "decoder.h"

namespace qa {

std::unique_ptr<Decoder> makeSidDecoder();

}  // namespace qa
