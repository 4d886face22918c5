#pragma once
// Icon-font glyphs that several search and browse screens draw.

#include <QtGlobal>

namespace browse_glyphs {
inline constexpr uint kCollapse = 0xE5CE;
inline constexpr uint kExpand = 0xE5CF;
inline constexpr uint kChecked = 0xE86C;
inline constexpr uint kUnchecked = 0xE836;
inline constexpr uint kOpen = 0xE89E;
inline constexpr uint kPerson = 0xE7FD;
inline constexpr uint kSearchIcon = 0xF34B;
inline constexpr uint kChevronRight = 0xE15F;
}  // namespace browse_glyphs
