// AdplugDecoder: AdLib OPL2/OPL3 music through libadplug (HSC, RAD, D00, DRO, IMF, CMF, ROL,
// SCI, KSM and the rest of its players).
//
// Owned by the engine like every Decoder and driven from one thread at a time. Formats that
// keep instruments in companion files (ROL banks, SCI patches, KSM instruments) may open
// files beside the main one, and only there; companionFiles() lists what was read.
// Muting works on OPL channels by holding their key-on bit low.
#pragma once

#include <memory>

#include "decoder.h"

namespace qa {

std::unique_ptr<Decoder> makeAdplugDecoder();

}  // namespace qa
