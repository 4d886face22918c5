#include "decoders/backends.h"

#include <cstring>

#include "file_access.h"
#include "md5.h"

namespace qa {

std::string sidMd5(const char* path) {
  if (!path || !*path) return {};
  // A SID image is at most 64 KiB of C64 memory plus its header.
  constexpr int64_t kMaxSize = 1 << 20;
  std::string error;
  const SharedBytes data = readFileShared(path, kMaxSize, error, "too large");
  if (!data || data->size() < 0x76) return {};
  if (std::memcmp(data->data(), "PSID", 4) != 0 && std::memcmp(data->data(), "RSID", 4) != 0)
    return {};
  return md5Hex(data->data(), data->size());
}

}  // namespace qa
