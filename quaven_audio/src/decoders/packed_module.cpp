/*
 * Recognises a packed file by its first bytes and unpacks the supported packings into memory
 * through libarchive. packingOf sorts the header into one of the Packing cases, unpackBound turns
 * the packed size into an output limit, and unpackModule enforces that limit while it decodes. A
 * caller uses them in that order, and nothing is kept between calls.
 */
#include "decoders/packed_module.h"

#include <archive.h>
#include <archive_entry.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace qa {

namespace {

bool startsWith(const uint8_t* h, size_t n, const char* magic, size_t len) {
  return n >= len && std::memcmp(h, magic, len) == 0;
}

struct ArchiveFree {
  void operator()(archive* a) const { archive_read_free(a); }
};

}  // namespace

Packing packingOf(const uint8_t* h, size_t n) {
  if (n >= 2 && h[0] == 0x1F && (h[1] == 0x8B || h[1] == 0x9D)) return Packing::Unpacked;
  if (startsWith(h, n, "BZh", 3)) return Packing::Unpacked;
  // The literal is split because \xFD7 would be read as one longer hex escape; the length 6 takes
  // in the closing zero byte.
  if (startsWith(h, n,
                 "\xFD"
                 "7zXZ\0",
                 6))
    return Packing::Unpacked;
  if (startsWith(h, n, "PK\x03\x04", 4)) return Packing::Unpacked;
  if (n >= 7 && h[2] == '-' && h[3] == 'l' && h[4] == 'h' && h[6] == '-') return Packing::Unpacked;
  // Amiga crunchers, J2B's wrapper and ArcFS: libopenmpt reads the first three itself.
  static const struct {
    const char* magic;
    size_t len;
  } kRefused[] = {{"PP20", 4}, {"XPKF", 4}, {"ziRCONia", 8},
                  {"S404", 4}, {"MUSE", 4}, {"Archive\0", 8}};
  for (const auto& r : kRefused)
    if (startsWith(h, n, r.magic, r.len)) return Packing::Refused;
  return Packing::None;
}

size_t unpackBound(int64_t packedSize) {
  constexpr size_t kFloor = 1u << 20, kCeiling = 64u << 20, kRatio = 64;
  const auto packed = static_cast<size_t>(std::max<int64_t>(0, packedSize));
  // Comparing before multiplying keeps the product from overflowing. 10,000 packed bytes give
  // 640,000, raised to the 1 MiB floor; 100,000 give 6,400,000; more than 1 MiB gets the 64 MiB
  // ceiling.
  return std::clamp(packed > kCeiling / kRatio ? kCeiling : packed * kRatio, kFloor, kCeiling);
}

std::optional<std::vector<uint8_t>> unpackModule(int fd, size_t bound, std::string& error) {
  std::unique_ptr<archive, ArchiveFree> a(archive_read_new());
  // libarchive reads on from the descriptor's current offset, which a caller may have left at the
  // end after measuring the file.
  if (!a || ::lseek(fd, 0, SEEK_SET) != 0) {
    error = "cannot read the packed module";
    return std::nullopt;
  }
  archive_read_support_format_zip(a.get());
  archive_read_support_format_lha(a.get());
  // The raw format presents a bare compressed stream as a single entry, so the loop below serves
  // streams and archives alike.
  archive_read_support_format_raw(a.get());
  archive_read_support_filter_gzip(a.get());
  archive_read_support_filter_bzip2(a.get());
  archive_read_support_filter_xz(a.get());
  archive_read_support_filter_compress(a.get());
  if (archive_read_open_fd(a.get(), fd, 64 << 10) != ARCHIVE_OK) {
    error = "not a packed module";
    return std::nullopt;
  }
  archive_entry* entry = nullptr;
  // A ZIP may begin with its folders; a handful of entries is all a packed module has.
  for (int i = 0; i < 16; ++i) {
    if (archive_read_next_header(a.get(), &entry) != ARCHIVE_OK) break;
    if (archive_entry_filetype(entry) != AE_IFREG && archive_entry_filetype(entry) != 0) continue;
    if (archive_entry_is_encrypted(entry)) break;
    std::vector<uint8_t> out;
    uint8_t block[64 << 10];
    for (;;) {
      const la_ssize_t got = archive_read_data(a.get(), block, sizeof block);
      if (got < 0) {
        error = "damaged packed module";
        return std::nullopt;
      }
      if (got == 0) break;
      // Tested before the block is appended, so the output never grows past the bound.
      if (out.size() + static_cast<size_t>(got) > bound) {
        error = "packed module unpacks to more than its size allows";
        return std::nullopt;
      }
      out.insert(out.end(), block, block + got);
    }
    return out;
  }
  error = "no module in the packed file";
  return std::nullopt;
}

}  // namespace qa
