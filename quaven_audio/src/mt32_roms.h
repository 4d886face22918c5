// MT-32 / CM-32L ROM images: what one file is, told by its checksum. This build has no MT-32
// synthesiser, so the images are only recognised and kept for the user (the ROM folder); no
// set is ever active and MIDI plays on the sound font.
//
// A file is taken when its size and SHA-1 are those of a published whole image (control or
// PCM); anything else, halves of a board's chips included, is refused. Plain C++, any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace qa {

struct Mt32RomImage {
  int64_t size;
  const char* sha1;  // 40 lower-case hex digits
  const char* name;
};

// The published images this engine knows.
std::span<const Mt32RomImage> knownMt32Roms();

// The name of the image the file is, or "" when it is none of `known` (or cannot be read).
std::string identifyMt32Rom(const std::string& path,
                            std::span<const Mt32RomImage> known = knownMt32Roms());

}  // namespace qa
