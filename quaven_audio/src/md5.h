// MD5 (RFC 1321), for the SID tune identity song-length and tune-information lookups key on.
// No library the engine links offers it, and it is small. Pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qa {

// The digest of `size` bytes as 32 lower-case hex digits.
std::string md5Hex(const void* data, size_t size);

}  // namespace qa
