/*
 * Stateless checks and conversions that turn blank or non-positive values into false or an empty
 * optional.
 */
#include "playback/playback_util.h"

#include <QFileInfo>


namespace playutil {

bool localFileExists(const QString& path) { return !path.isEmpty() && QFileInfo(path).isFile(); }

QString baseSongId(const QString& id) {
  // Both orders of the parts work: "12#3?x=1" and "12?x=1#3" give "12".
  return id.section(QLatin1Char('#'), 0, 0).section(QLatin1Char('?'), 0, 0);
}

std::optional<qint64> aboveZero(std::optional<qint64> v) { return v && *v > 0 ? v : std::nullopt; }

std::optional<QString> nonEmptyText(const QString& s) {
  return s.isEmpty() ? std::nullopt : std::optional<QString>(s);
}

QString boolText(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }

}  // namespace playutil
