#pragma once
// The value texts of the engine pages' sliders, as the current language writes them.
// GUI thread.

#include <QString>

namespace engineformat {

QString percentOfValue(double fraction);   // 0.7 -> "70%"
QString percent(double value);             // 70 -> "70%"
QString timesPowerOfTwo(double exponent);  // 2 -> "×4"
QString oneDecimal(double value);          // "2.3"
QString twoDecimals(double value);         // "0.50"
QString decibels(double value);            // "-14 dB"
QString hertz(double value);               // "2000 Hz"
QString whole(double value);               // "112"

}  // namespace engineformat
