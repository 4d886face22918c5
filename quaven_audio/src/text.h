// Text that leaves the engine: names and titles read from files are rarely UTF-8, so every
// such text passes through here. Pure functions, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qa {

// Valid UTF-8 stays as it is; anything else is read as Windows-1252 (a superset of
// Latin-1 for printable text), which is what module and chip-music tools wrote. Control
// bytes other than tab/newline become spaces; a NUL ends the text.
std::string toUtf8(std::string_view bytes);

bool isValidUtf8(std::string_view bytes);

// Copies `utf8` into out[capacity], NUL-terminated, cut on a code-point boundary.
// Returns the number of bytes written without the NUL; 0 and nothing written when
// out is null or capacity <= 0.
int copyName(std::string_view utf8, char* out, int32_t capacity);

std::string jsonEscape(std::string_view utf8);

// The last segment of a '/'-separated path.
std::string baseName(const std::string& path);

// "file.mod?subsong=3" -> ("file.mod", 3). Only a trailing "?subsong=" plus digits is a
// suffix; anything else is part of the path. subsong = -1 when there is none.
struct EnginePath {
  std::string file;
  int subsong = -1;
};
EnginePath parseEnginePath(std::string_view path);

std::string lowerExtension(std::string_view path);

// ASCII letters upper-cased, every other byte kept.
std::string upperAscii(std::string_view text);

}  // namespace qa
