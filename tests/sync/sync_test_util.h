#pragma once
// Readable failure output for the local-file tests.

#include <QString>
#include <ostream>

#include "sync/local_open.h"

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

inline void PrintTo(LocalOpenNotice n, std::ostream* os) {
  static const char* names[] = {"extractingArchive", "archiveEmpty", "playlistUnreadable",
                                "presetsImported", "nothingPlayable"};
  *os << names[int(n)];
}
