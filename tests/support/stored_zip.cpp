#include "support/stored_zip.h"

#include <array>
#include <cstdint>

namespace {

uint32_t crc32(const QByteArray& data) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t c = 0xFFFFFFFFu;
  for (char b : data) c = table[(c ^ uint8_t(b)) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

void put16(QByteArray& out, uint16_t v) {
  out.append(char(v & 0xFF));
  out.append(char(v >> 8));
}
void put32(QByteArray& out, uint32_t v) {
  put16(out, uint16_t(v & 0xFFFF));
  put16(out, uint16_t(v >> 16));
}

}  // namespace

QByteArray storedZip(const QList<QPair<QString, QByteArray>>& members) {
  constexpr uint16_t kUtf8Names = 1 << 11;
  constexpr uint16_t kDosDate = (2026 - 1980) << 9 | 1 << 5 | 1;  // 2026-01-01, 00:00
  QByteArray out, central;
  for (const auto& [name, data] : members) {
    const QByteArray n = name.toUtf8();
    const uint32_t crc = crc32(data), offset = uint32_t(out.size());
    const auto header = [&](QByteArray& h, bool centralEntry) {
      put32(h, centralEntry ? 0x02014b50 : 0x04034b50);
      if (centralEntry) put16(h, 20);  // made by
      put16(h, 20);                    // needed to extract
      put16(h, kUtf8Names);
      put16(h, 0);  // stored
      put16(h, 0);  // time
      put16(h, kDosDate);
      put32(h, crc);
      put32(h, uint32_t(data.size()));
      put32(h, uint32_t(data.size()));
      put16(h, uint16_t(n.size()));
      put16(h, 0);  // extra
      if (centralEntry) {
        put16(h, 0);  // comment
        put16(h, 0);  // disk
        put16(h, 0);  // internal attributes
        put32(h, 0);  // external attributes
        put32(h, offset);
      }
      h.append(n);
    };
    header(out, false);
    out.append(data);
    header(central, true);
  }
  const uint32_t centralAt = uint32_t(out.size());
  out.append(central);
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, uint16_t(members.size()));
  put16(out, uint16_t(members.size()));
  put32(out, uint32_t(central.size()));
  put32(out, centralAt);
  put16(out, 0);
  return out;
}
