#pragma once
// Small helpers that several sources of the player core share (internal to this folder).

#include <QString>
#include <optional>

namespace playutil {

// Whether the path names an existing regular file ("" does not).
bool localFileExists(const QString& path);
// A catalogue song id without its subsong ("#n") and query ("?…") parts.
QString baseSongId(const QString& id);
// The value when it is above zero, else none.
std::optional<qint64> aboveZero(std::optional<qint64> v);
// The text when it is not empty, else none.
std::optional<QString> nonEmptyText(const QString& s);
// "true" or "false", for logs.
QString boolText(bool b);

}  // namespace playutil
