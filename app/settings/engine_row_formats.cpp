/*
 * Turns a slider's number into the text beside it: units come from the translated patterns, and
 * whole figures are rounded with halves going away from zero.
 */
#include "settings/engine_row_formats.h"

#include <algorithm>
#include <cmath>

#include "l10n/app_localizations.h"

namespace engineformat {

QString percentOfValue(double fraction) {
  return l10n().settingsValuePercent(std::llround(fraction * 100));
}
QString percent(double value) { return l10n().settingsValuePercent(std::llround(value)); }
// The exponent is rounded, then held within 0 to 30 so the shift stays valid: 3 gives 8, -2 gives
// 1.
QString timesPowerOfTwo(double exponent) {
  return l10n().settingsValueTimes(
      QString::number(qint64(1) << std::clamp<qint64>(std::llround(exponent), 0, 30)));
}
QString oneDecimal(double value) { return QString::number(value, 'f', 1); }
QString twoDecimals(double value) { return QString::number(value, 'f', 2); }
QString decibels(double value) { return l10n().settingsValueDb(std::llround(value)); }
QString hertz(double value) { return l10n().settingsValueHz(std::llround(value)); }
QString whole(double value) { return QString::number(std::llround(value)); }

}  // namespace engineformat
