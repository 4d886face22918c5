// Archive extraction for downloaded albums and preset packs (ZIP, LHA/LZH, 7z, RAR, TAR and
// single compressed files such as .gz/.xz).
//
// Archives are outside input: only regular files and folders are written, never outside the
// destination; links, devices and fifos are skipped; a member path that climbs out (`..`, an
// absolute or drive path) refuses the whole archive. Everything is written into a hidden
// staging folder inside the destination and moved into place only when the whole archive
// succeeded, so a failure leaves the destination as it was.
//
// Stateless: every call owns its libarchive handle, so any number of threads may extract at
// once. Runs on the caller's thread and blocks until done or the deadline passes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace qa {

struct ExtractLimits {
  int64_t maxEntries = 50000;                  // headers read, skipped ones included
  int64_t maxTotalBytes = 4LL << 30;           // uncompressed bytes written
  std::chrono::milliseconds deadline{300000};  // writing stops after this, the call fails
  // The largest a member of this name may be (-1: any size); a larger one refuses the
  // archive before its bytes are written. Empty: members are limited by the total only.
  std::function<int64_t(const std::string& name)> largestMember;
};

struct ExtractResult {
  int files = -1;         // regular files written, -1 on failure
  int skipped = 0;        // links, devices, fifos left out
  std::string error;      // valid UTF-8, empty on success
  bool tooLarge = false;  // the failure: a member, or the whole, beyond its limit
};

// Contract the C export relies on: 0 on success, -2 when the archive was refused as too large
// (a member larger than every decoder of its format takes, or the whole beyond the size
// cap), -1 on any other failure; `error` is set on failure.
int extractArchive(const char* archivePath, const char* destDir, std::string& error);

ExtractResult extractArchiveWithLimits(const char* archivePath, const char* destDir,
                                       const ExtractLimits& limits);

}  // namespace qa
