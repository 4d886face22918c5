#include "playback/playback_util.h"

#include <QFileInfo>
#include <exception>

#include "catalogue/quaven_db.h"

namespace playutil {

bool localFileExists(const QString& path) { return !path.isEmpty() && QFileInfo(path).isFile(); }

QString baseSongId(const QString& id) {
  return id.section(QLatin1Char('#'), 0, 0).section(QLatin1Char('?'), 0, 0);
}

std::optional<qint64> aboveZero(std::optional<qint64> v) { return v && *v > 0 ? v : std::nullopt; }

QString text(const QJsonObject& row, const char* key) {
  return row.value(QLatin1String(key)).toString();
}

bool isContainerRowJson(const QJsonObject& row) {
  try {
    return QuavenDb::isContainerRow(SearchResult::fromJson(row));
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace playutil
