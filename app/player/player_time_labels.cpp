/*
 * Formats seconds as the player's time texts; total adds the loop mark to what format returns.
 */
#include "player/player_time_labels.h"

#include <cmath>

namespace playertime {

QString format(double seconds) {
  // Negative, NaN and infinite values become 0 before the cast, which cannot hold them. Fractions
  // are cut: 59.9 gives 00:59.
  const qint64 s = seconds > 0 && std::isfinite(seconds) ? qint64(seconds) : 0;
  return QStringLiteral("%1:%2")
      .arg(s / 60, 2, 10, QLatin1Char('0'))
      .arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString total(double duration, bool infinite) {
  if (!(duration > 0)) return infinite ? QStringLiteral("\u221E") : QStringLiteral("--:--");
  const QString d = format(duration);
  return infinite ? QStringLiteral("\u221E (") + d + QLatin1Char(')') : d;
}

}  // namespace playertime
