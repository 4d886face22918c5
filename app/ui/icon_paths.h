#pragma once
// The filled icons of the catalogue screens (filters, sort, play actions, podium, markers,
// browse cards...), each a path on a 24 x 24 grid written in a small path language of our
// own: SVG's M L H V C S Q Z commands (upper case absolute, lower case relative) plus
// "O cx cy r" (a circle) and "R x y w h" (a rectangle). Overlapping sub-paths cut holes
// (odd-even fill) unless the text begins with "+". AppIcons draws them; parsed once per code point.
// GUI thread.

#include <QPainterPath>
#include <optional>

std::optional<QPainterPath> iconPath(uint codePoint);
// The path language parser, for the table and its test.
QPainterPath parseIconPath(const char* text);
