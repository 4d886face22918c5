// Process-wide engine settings backends read when they create a decoder (decoder.h's
// EngineConfig). Set from the main loop, read from any thread.
#pragma once

#include <string>

#include "decoder.h"

namespace qa {
void setSoundFontPath(const std::string& path);
void setDataDir(const std::string& dir);
}  // namespace qa
