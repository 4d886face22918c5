#pragma once
// Small text helpers over the catalogue's optional texts and file names, one definition for
// the client's files (which are compiled together in batches).

#include <QFileInfo>
#include <QString>

#include <optional>

namespace catalogue {

// A path naming an existing regular file (reads the disk).
inline bool isFile(const QString& p) { return !p.isEmpty() && QFileInfo(p).isFile(); }

inline bool present(const std::optional<QString>& s) { return s && !s->isEmpty(); }

// The last segment of a '/'-separated path.
inline QString baseOf(const QString& path) { return path.section(QLatin1Char('/'), -1); }

// A name without its extension; a leading dot (".hidden") is not an extension.
inline QString stemOf(const QString& name) {
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  return dot <= 0 ? name : name.left(dot);
}

}  // namespace catalogue
