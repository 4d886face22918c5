/*
 * Gives GoogleTest a named form of LocalOpenNotice for its failure messages.
 */
#pragma once
// Readable failure output for the local-file tests.

#include <QString>
#include <ostream>

#include "sync/local_open.h"

#include "support/qstring_print.h"

inline void PrintTo(LocalOpenNotice n, std::ostream* os) {
  // Indexed by the enumerator's value, so keep the enum's order.
  static const char* names[] = {"extractingArchive", "archiveEmpty", "playlistUnreadable",
                                "presetsImported", "nothingPlayable"};
  *os << names[int(n)];
}
