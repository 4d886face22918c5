// How the engine reads the files it is given. Every path is outside input: it may name a
// FIFO that blocks for ever, a device or a /proc file that never ends, or a file of many
// gigabytes. Paths are judged from stat before a byte is read, each format reads no more
// than it allows, and the read of a file is shared by the calls that follow each other on
// it (can_play, the subsong probe and the load). Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qa {

using Bytes = std::vector<uint8_t>;
using SharedBytes = std::shared_ptr<const Bytes>;

inline constexpr int64_t kAnySize = -1;
// No sound file is larger, however its format is played (about 50 minutes of CD audio
// uncompressed): what an archive member may be when no decoder bounds its format.
inline constexpr int64_t kMaxSoundFile = int64_t(512) << 20;

// Why `path` may not be read as music, or empty when it may: it must name a regular file,
// outside /proc, /sys and /dev, of at most maxBytes (kAnySize: any). Reads nothing.
// `size` receives the file's size when it is accepted.
std::string refuseFile(const std::string& path, int64_t maxBytes, int64_t* size = nullptr);

// A read-only descriptor of an accepted file (the caller closes it), or -1 with `error`
// set. Never blocks on a FIFO put in its place after the check.
int openChecked(const std::string& path, int64_t maxBytes, std::string& error);

// Up to `capacity` bytes from the start of an accepted file into `out`; their count, or -1
// with `error` set. Never blocks on a FIFO.
int64_t readHead(const std::string& path, uint8_t* out, size_t capacity, std::string& error);

// The whole file when refuseFile accepts it (`tooLarge` is the error when only its size is
// the reason). Unchanged files (same device, inode, size and time) are read once: the last
// few are kept for the calls that follow.
SharedBytes readFileShared(const std::string& path, int64_t maxBytes, std::string& error,
                           const char* tooLarge);

// Forgets the kept reads (tests).
void dropSharedReads();

}  // namespace qa
