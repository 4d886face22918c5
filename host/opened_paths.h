#pragma once
// Rules for paths that reach the host from outside (command line, another
// launch): only absolute paths of existing regular files are kept, cleaned, and none of
// the system's trees (/proc, /sys, /dev), whose files are no music.

#include <QByteArray>
#include <QList>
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

// File arguments (paths or file URLs, as the raw bytes of the command line) whose names are
// not valid UTF-8 and that name an existing regular file: the application keeps paths as
// Unicode text, so it cannot open them, and says so rather than dropping them unseen. Each
// as the user may recognise it, a bad byte shown as U+FFFD; in order.
QStringList undecodable(const QList<QByteArray>& rawArguments, const QByteArray& workingDir);

}  // namespace OpenedPaths
