#include "mt32_roms.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <vector>

namespace qa {

namespace {

// The content check reads this much: enough to tell code or samples from an erased chip.
constexpr size_t kSampleBytes = 64 * 1024;
// Program code and sample data use most byte values; a blank or erased chip, one or two.
constexpr int kMinDistinctBytes = 48;

struct Image {
  int64_t size;
  const char* name;
};
constexpr Image kImages[] = {
    {32 * 1024, "Control ROM half (MT-32 / CM-32L)"},
    {64 * 1024, "Control ROM (MT-32 1.0x / CM-32L)"},
    {128 * 1024, "Control ROM (MT-32 2.0x)"},
    {256 * 1024, "PCM ROM half (MT-32)"},
    {512 * 1024, "PCM ROM (MT-32)"},
    {1024 * 1024, "PCM ROM (CM-32L)"},
};

}  // namespace

std::string identifyMt32RomBytes(int64_t size, const uint8_t* head, size_t headSize) {
  const char* name = nullptr;
  for (const Image& i : kImages)
    if (i.size == size) name = i.name;
  if (!name || !head) return {};
  std::array<bool, 256> seen{};
  int distinct = 0;
  for (size_t i = 0; i < headSize; ++i)
    if (!seen[head[i]]) {
      seen[head[i]] = true;
      ++distinct;
    }
  return distinct >= kMinDistinctBytes ? name : std::string();
}

std::string identifyMt32Rom(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  const auto size = static_cast<int64_t>(in.tellg());
  if (size <= 0) return {};
  in.seekg(0);
  std::vector<uint8_t> head(std::min<size_t>(kSampleBytes, static_cast<size_t>(size)));
  in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
  if (in.gcount() != static_cast<std::streamsize>(head.size())) return {};
  return identifyMt32RomBytes(size, head.data(), head.size());
}

}  // namespace qa
