/*
 * Recognises a ROM image by comparing a file's size, then its SHA-1, with a table of known images.
 * The cheap size test comes first, so a file of another size is never read or hashed. Each failure
 * gives an empty name, with no reason passed on.
 */
#include "mt32_roms.h"

#include <algorithm>
#include <vector>

#include "file_access.h"
#include "sha1.h"

namespace qa {

namespace {

// Digests are compared as text, so a new entry needs lower-case hex and the exact byte size.
constexpr Mt32RomImage kImages[] = {
    {64 * 1024, "5a5cb5a77d7d55ee69657c2f870416daed52dea7", "Control ROM (MT-32 1.04)"},
    {64 * 1024, "e17a3a6d265bf1fa150312061134293d2b58288c", "Control ROM (MT-32 1.05)"},
    {64 * 1024, "a553481f4e2794c10cfe597fef154eef0d8257de", "Control ROM (MT-32 1.06)"},
    {64 * 1024, "b083518fffb7f66b03c23b7eb4f868e62dc5a987", "Control ROM (MT-32 1.07)"},
    {64 * 1024, "7b8c2a5ddb42fd0732e2f22b3340dcf5360edf92", "Control ROM (MT-32 1.07, modified)"},
    {128 * 1024, "5837064c9df4741a55f7c4d8787ac158dff2d3ce", "Control ROM (MT-32 2.03)"},
    {128 * 1024, "2c16432b6c73dd2a3947cba950a0f4c19d6180eb", "Control ROM (MT-32 2.04)"},
    {128 * 1024, "2869cf4c235d671668cfcb62415e2ce8323ad4ed", "Control ROM (MT-32 2.06)"},
    {128 * 1024, "47b52adefedaec475c925e54340e37673c11707c", "Control ROM (MT-32 2.07)"},
    {64 * 1024, "73683d585cd6948cc19547942ca0e14a0319456d", "Control ROM (CM-32L 1.00)"},
    {64 * 1024, "a439fbb390da38cada95a7cbb1d6ca199cd66ef8", "Control ROM (CM-32L 1.02)"},
    {64 * 1024, "dc1c5b1b90a4646d00f7daf3679733c7badc7077", "Control ROM (CM-32LN 1.00)"},
    {512 * 1024, "f6b1eebc4b2d200ec6d3d21d51325d5b48c60252", "PCM ROM (MT-32)"},
    {1024 * 1024, "289cc298ad532b702461bfc738009d9ebe8025ea", "PCM ROM (CM-32L)"},
};

}  // namespace

// The span points at static data and stays valid for the whole run.
std::span<const Mt32RomImage> knownMt32Roms() { return kImages; }

std::string identifyMt32Rom(const std::string& path, std::span<const Mt32RomImage> known) {
  int64_t size = 0;
  if (!refuseFile(path, kAnySize, &size).empty()) return {};
  // Only a size some image has is read: anything else is refused unread.
  if (std::none_of(known.begin(), known.end(),
                   [size](const Mt32RomImage& i) { return i.size == size; }))
    return {};
  std::string error;
  // The size already matched an entry, which bounds this buffer: at most 1,048,576 bytes with the
  // built-in table.
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  // A short read, as when the file shrank after the check, counts as no match.
  if (readHead(path, bytes.data(), bytes.size(), error) != size) return {};
  Sha1 sha;
  sha.update(bytes.data(), bytes.size());
  const std::string digest = sha.hex();
  for (const Mt32RomImage& i : known)
    if (i.size == size && digest == i.sha1) return i.name;
  // The size matched but no digest did, as with an altered image.
  return {};
}

}  // namespace qa
