/*
 * Turns numbers into the texts shown beside settings. Values with a unit go through the current
 * language's pattern, while plain numbers and file sizes are built directly. Whole-number texts
 * share rounded(), which rounds halves away from zero.
 */
#include "settings/setting_formats.h"

#include <cmath>

#include "l10n/app_localizations.h"

namespace settingformat {

namespace {
qint64 rounded(double v) { return std::llround(v); }
}  // namespace

QString secondsOrOff(double seconds) {
  if (seconds <= 0) return l10n().settingsOff();
  return l10n().settingsValueSeconds(int(rounded(seconds)));
}

// Minutes are not split into hours: 3725 s is "62:05". The seconds are padded to two digits, so
// 65.4 s is "1:05", and a negative input gives "0:00".
QString minutesSeconds(double seconds) {
  // The total is rounded before it is split: rounding the remainder alone writes 1:60.
  const qint64 total = std::max<qint64>(0, rounded(seconds));
  return QStringLiteral("%1:%2").arg(total / 60).arg(total % 60, 2, 10, QLatin1Char('0'));
}

QString wholeSeconds(double seconds) { return l10n().settingsValueSeconds(int(rounded(seconds))); }

QString tenthSeconds(double seconds) {
  return l10n().settingsValueSecondsFrac(QString::number(seconds, 'f', 1));
}

// Rounded, not truncated: 0.29 * 100 lies just under 29 in binary and would otherwise read 28.
QString percent(double fraction) { return l10n().settingsValuePercent(int(rounded(fraction * 100))); }

QString times1(double factor) { return l10n().settingsValueTimes(QString::number(factor, 'f', 1)); }

QString times2(double factor) { return l10n().settingsValueTimes(QString::number(factor, 'f', 2)); }

QString whole(double value) { return QString::number(rounded(value)); }

QString oneDecimal(double value) { return QString::number(value, 'f', 1); }

// The exact byte count picks the unit, in steps of 1024, and larger units get more decimals:
// 5242880 bytes are "5.0 MB".
QString fileSize(qint64 bytes) {
  constexpr qint64 kKb = 1024, kMb = kKb * 1024, kGb = kMb * 1024;
  if (bytes < kKb) return QString::number(bytes) + QStringLiteral(" B");
  if (bytes < kMb) return QString::number(double(bytes) / kKb, 'f', 0) + QStringLiteral(" KB");
  if (bytes < kGb) return QString::number(double(bytes) / kMb, 'f', 1) + QStringLiteral(" MB");
  return QString::number(double(bytes) / kGb, 'f', 2) + QStringLiteral(" GB");
}

}  // namespace settingformat
