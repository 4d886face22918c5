// Packed modules: a module inside a gzip, bzip2 or xz stream, or a ZIP (the .mdz, .s3z,
// .xmz and .itz of old collections). libxmp unpacks such files itself, into the temporary
// folder, whole and without a bound, whenever it is given a path or a FILE: a few kilobytes
// can unpack to gigabytes. The xmp backend therefore gives libxmp only its own reads (no
// unpacking there) and unpacks these few packings here, in memory, up to a bound that
// grows with the packed size. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qa {

enum class Packing {
  None,      // read as it is
  Unpacked,  // gzip, bzip2, xz or ZIP: unpackModule reads it
  Refused,   // an Amiga cruncher or an archive that libxmp would unpack to disk: not for libxmp
};

// What the first bytes of a file say about its packing.
Packing packingOf(const uint8_t* header, size_t size);

// At most this many bytes come out of a packed file of `packedSize` bytes: generous for
// samples, which rarely pack better than ten to one, and a few milliseconds of work for a
// small file that claims to hold gigabytes.
size_t unpackBound(int64_t packedSize);

// The first file inside the packed file at `fd` (read from offset 0), or none with `error`
// set when it is not one, is damaged, or holds more than `bound` bytes.
std::optional<std::vector<uint8_t>> unpackModule(int fd, size_t bound, std::string& error);

}  // namespace qa
