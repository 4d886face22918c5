// Seed files of every format the engine reads, made in memory: small and well formed, so
// that mutations of them reach deep into each library's parser and player.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qa::fuzz {

using Bytes = std::vector<uint8_t>;

struct Seed {
  std::string format;     // the name runs are chosen by ("vgm", "psid", "mod-xmp"...)
  std::string extension;  // the file's extension, which steers the registry
  std::string preferred;  // a backend the registry must prefer for it, or empty
  bool archive = false;   // extracted rather than played
  std::vector<Bytes> files;
  std::string family{};  // the group its figures are summed in ("tracker", "chip"...)
  int64_t tail = 0;      // zero bytes every mutant gets behind its data (sparse)
};

// Every seed; the ones made with the ffmpeg tool are left out when it fails. `scratch` is
// a folder for the tool's files.
std::vector<Seed> allSeeds(const std::string& scratch);

}  // namespace qa::fuzz
