/*
 * Prints a probed subsong for logs, and joins and parts the path form that carries a subsong
 * number.
 */
#include "engine/engine_types.h"

namespace {
const QString kSubsongMarker = QStringLiteral("?subsong=");
}

QString SubsongInfo::toString() const {
  const QString t = title ? *title : QStringLiteral("null");
  const QString d = durationMs ? QString::number(*durationMs) : QStringLiteral("null");
  return QStringLiteral("SubsongInfo(#%1, sub=%2, title=%3, dur=%4ms)")
      .arg(index)
      .arg(sub)
      .arg(t, d);
}

QString EnginePath::compose(const QString& filePath, int subsong) {
  if (subsong <= 0) return filePath;
  return filePath + kSubsongMarker + QString::number(subsong);
}

EnginePath EnginePath::split(const QString& enginePath) {
  // The last marker wins, so "a?subsong=2?subsong=3" gives the file "a?subsong=2" and subsong 3.
  const qsizetype at = enginePath.lastIndexOf(kSubsongMarker);
  if (at < 0) return {enginePath, std::nullopt};
  const QStringView digits = QStringView(enginePath).mid(at + kSubsongMarker.size());
  // Nine digits always fit an int; ten might not, and such a path is returned whole.
  if (digits.isEmpty() || digits.size() > 9) return {enginePath, std::nullopt};
  for (QChar c : digits)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return {enginePath, std::nullopt};
  return {enginePath.left(at), digits.toInt()};
}
