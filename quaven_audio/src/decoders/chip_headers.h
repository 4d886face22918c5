// Checks of our own on chip-music files before a library sees them. libgme and
// libsidplayfp trust their input: a clock of zero or of gigahertz, an offset past the end
// of the file or a length that does not add up makes them abort, or read and write out of
// bounds. A file is recognised by its signature (whatever its name) and refused when its
// header is not sane; files of other kinds pass unchecked. Pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qa {

// Why the file is refused, or empty when it may be played (or is of no kind checked here):
// VGM, PSID/RSID, NSF, NSFe, GBS, SPC, HES, KSS, AY and SAP.
std::string chipHeaderProblem(const uint8_t* data, size_t size);

// Whether the file starts with the signature of a kind checked here (the first bytes
// suffice).
bool hasChipSignature(const uint8_t* data, size_t size);

}  // namespace qa
