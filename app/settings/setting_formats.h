#pragma once
// The value texts of the settings pages: seconds, durations, percentages, factors and file
// sizes, each as the current language writes its unit. Plain functions; GUI thread (they
// read the current language).

#include <QString>

namespace settingformat {

// "Off" at 0 or below, else the whole seconds ("3 s").
QString secondsOrOff(double seconds);
// Whole minutes, a colon and two-digit seconds of the rounded total ("2:30"; 119.6 s is
// "2:00").
QString minutesSeconds(double seconds);
QString wholeSeconds(double seconds);      // "15 s"
QString tenthSeconds(double seconds);      // "2.5 s"
QString percent(double fraction);          // 0.35 -> "35%"
QString times1(double factor);             // "×2.0"
QString times2(double factor);             // "×1.00"
QString whole(double value);               // "32"
QString oneDecimal(double value);          // "1.5"
// 1023 B, 2 KB, 1.5 MB, 3.00 GB: units and the decimal point are the same in every language.
QString fileSize(qint64 bytes);

}  // namespace settingformat
