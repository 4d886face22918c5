#pragma once
// The catalogue's source literals are UTF-8 (arrows and dashes in its log lines); L() makes
// them QStrings without a Latin-1 misreading. Any thread.

#include <QString>

namespace catalogue {
inline QString L(const char* s) { return QString::fromUtf8(s); }
}  // namespace catalogue
