#pragma once
// The transport buttons' glyphs in the icon font, shared by the player's rows and the mini
// window.

#include <QtGlobal>

namespace transport_glyphs {
inline constexpr uint kPrev = 0xE259;
inline constexpr uint kNext = 0xE258;
inline constexpr uint kPlay = 0xE4CB;
inline constexpr uint kPause = 0xE47C;
}  // namespace transport_glyphs
