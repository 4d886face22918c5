// MT-32 / CM-32L ROM images: what one file is, told from its size and its content. This
// build has no MT-32 synthesiser, so the images are only recognised and kept for the user
// (the ROM folder); no set is ever active and MIDI plays on the sound font.
//
// Images come whole or as the two halves a board's chips hold (interleaved bytes, the form
// some emulators keep). A file is taken when its size is one of those images' sizes and its
// bytes are not an erased or blank chip (one value, or hardly any distinct values). Plain
// C++, any thread.
#pragma once

#include <cstdint>
#include <string>

namespace qa {

// "" when the file is not an image of either unit (or cannot be read).
std::string identifyMt32Rom(const std::string& path);
// The name for an image of `size` bytes whose first bytes are `head`, or "".
std::string identifyMt32RomBytes(int64_t size, const uint8_t* head, size_t headSize);

}  // namespace qa
