#pragma once
// Rules for paths that reach the host from outside (command line, another
// launch): only absolute paths of existing regular files are kept, cleaned, and none of
// the system's trees (/proc, /sys, /dev), whose files are no music.

#include <QString>
#include <QStringList>

#include <optional>

namespace OpenedPaths {

// The path, cleaned, when it is absolute and names a regular file (a symbolic
// link to one counts) outside /proc, /sys and /dev; none otherwise.
std::optional<QString> accept(const QString& path);

// File arguments of a launch: options (a leading "-") and non-file URLs are
// skipped, file URLs become paths, relative paths are taken from `workingDir`;
// then `accept` decides. Order is kept.
QStringList fromArguments(const QStringList& arguments, const QString& workingDir);

}  // namespace OpenedPaths
