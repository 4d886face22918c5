/*
 * Converts between ISO-8601 text and a count of microseconds from 1970 in UTC, using integers
 * throughout. parse checks the shape and the ranges, then subtracts the zone offset; toIso splits
 * the count back into days, seconds and microseconds.
 */
#include "catalogue/service_time.h"

#include <QDate>
#include <QRegularExpression>

namespace {
constexpr qint64 kUsPerSecond = 1'000'000;
constexpr qint64 kSecondsPerDay = 86'400;

// Rounds down where plain division rounds toward zero: floorDiv(-1, 1000000) is -1, not 0. toIso's
// remainders therefore stay non-negative for instants before 1970.
qint64 floorDiv(qint64 a, qint64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
}  // namespace

std::optional<ServiceTime> ServiceTime::parse(const QString& text) {
  static const QRegularExpression re(QStringLiteral(
      R"(^\s*(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d{1,9}))?)?)"
      R"(\s*(Z|z|[+-]\d{2}(?::?\d{2})?)?\s*$)"));
  const auto m = re.match(text);
  if (!m.hasMatch()) return std::nullopt;
  const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
  const int h = m.captured(4).toInt(), mi = m.captured(5).toInt(), s = m.captured(6).toInt();
  // The pattern fixes only the number of digits. Missing seconds read as 0, and a leap second
  // written as 60 gives none.
  if (!date.isValid() || h > 23 || mi > 59 || s > 59) return std::nullopt;
  qint64 us = 0;
  if (const QString frac = m.captured(7); !frac.isEmpty())
    us = frac.left(6).leftJustified(6, QLatin1Char('0')).toLongLong();
  // Stays 0 for "Z" and for a text without a zone, which is thus taken as UTC.
  qint64 offsetSeconds = 0;
  if (const QString tz = m.captured(8);
      !tz.isEmpty() && tz.compare(QLatin1String("z"), Qt::CaseInsensitive) != 0) {
    const QString digits = QString(tz.mid(1)).remove(QLatin1Char(':'));
    const int oh = digits.left(2).toInt(), om = digits.size() > 2 ? digits.mid(2, 2).toInt() : 0;
    if (oh > 23 || om > 59) return std::nullopt;
    offsetSeconds = (oh * 3600 + om * 60) * (tz.startsWith(QLatin1Char('-')) ? -1 : 1);
  }
  const qint64 days = QDate(1970, 1, 1).daysTo(date);
  // Local time minus offset is UTC: 12:00+02:00 becomes 10:00.
  const qint64 seconds = days * kSecondsPerDay + h * 3600 + mi * 60 + s - offsetSeconds;
  return ServiceTime{seconds * kUsPerSecond + us};
}

QString ServiceTime::toIso() const {
  const qint64 seconds = floorDiv(usSinceEpoch, kUsPerSecond);
  const qint64 us = usSinceEpoch - seconds * kUsPerSecond;
  const qint64 days = floorDiv(seconds, kSecondsPerDay);
  const qint64 inDay = seconds - days * kSecondsPerDay;
  const QDate date = QDate(1970, 1, 1).addDays(days);
  // 120000 microseconds print as "120", 120001 as "120001", so nothing is lost.
  const QString fraction = us % 1000 == 0
                               ? QStringLiteral("%1").arg(us / 1000, 3, 10, QLatin1Char('0'))
                               : QStringLiteral("%1").arg(us, 6, 10, QLatin1Char('0'));
  return QStringLiteral("%1T%2:%3:%4.%5Z")
      .arg(date.toString(Qt::ISODate))
      .arg(inDay / 3600, 2, 10, QLatin1Char('0'))
      .arg((inDay % 3600) / 60, 2, 10, QLatin1Char('0'))
      .arg(inDay % 60, 2, 10, QLatin1Char('0'))
      .arg(fraction);
}
