/*
 * Describes a span of time by a key, optional bounds and a day or month grain, and prepares its
 * figures for display. The factories set the bounds, window() turns them into a query range, and
 * an unset bound leaves that side open. For the chart, filledTimeline adds the empty buckets,
 * statsBarGeometry turns them into rectangles and statsBarAt finds the bar under a position. The
 * remaining functions format durations, sizes and date labels.
 */
#include "screens/stats_period.h"

#include "l10n/app_localizations.h"

#include <QLocale>
#include <QMap>
#include <algorithm>
#include <cmath>

namespace {

qint64 secondsOf(const QDateTime& t) { return t.toMSecsSinceEpoch() / 1000; }

QDateTime localMidnight(const QDate& d) { return QDateTime(d, QTime(0, 0)); }

// "yyyy-mm" or "yyyy-mm-dd" as the first day of its month, or that day.
QDate dateOfLabel(const QString& label) {
  if (label.size() >= 10) return QDate::fromString(label.left(10), QStringLiteral("yyyy-MM-dd"));
  return QDate::fromString(label.left(7) + QStringLiteral("-01"), QStringLiteral("yyyy-MM-dd"));
}

QString monthKey(const QDate& d) {
  // The zero padding matters: filledTimeline looks up plays by this text, so it must equal the
  // bucket labels exactly.
  return QStringLiteral("%1-%2").arg(d.year(), 4, 10, QLatin1Char('0')).arg(d.month(), 2, 10,
                                                                               QLatin1Char('0'));
}

QString dayKey(const QDate& d) { return d.toString(QStringLiteral("yyyy-MM-dd")); }

// Month names follow the language chosen in the app, which may differ from the system's.
QLocale appLocale() { return QLocale(l10n().localeName()); }

}  // namespace

StatsPeriod StatsPeriod::days(int n, const QDateTime& now) {
  StatsPeriod p;
  p.key = QStringLiteral("d") + QString::number(n);
  // Counts back whole days from this moment, not from midnight: 7 days at 15:00 reach back 168
  // hours. The end stays open.
  p.from = secondsOf(now.addSecs(-qint64(n) * 24 * 3600));
  // 30 days are drawn as days, 365 as months.
  p.monthly = n > 92;
  return p;
}

StatsPeriod StatsPeriod::thisYear(const QDateTime& now) {
  StatsPeriod p;
  p.key = QStringLiteral("year");
  p.from = secondsOf(localMidnight(QDate(now.date().year(), 1, 1)));
  p.monthly = true;
  return p;
}

StatsPeriod StatsPeriod::allTime() {
  StatsPeriod p;
  p.key = QStringLiteral("all");
  // With no lower bound, filledTimeline starts at the first point instead.
  p.monthly = true;
  return p;
}

StatsPeriod StatsPeriod::month(const QString& yyyyMm) {
  StatsPeriod p;
  p.key = QStringLiteral("m") + yyyyMm;
  const QDate first = dateOfLabel(yyyyMm);
  if (first.isValid()) {
    p.from = secondsOf(localMidnight(first));
    // The end is the first moment after the month, the start of the next one.
    p.to = secondsOf(localMidnight(first.addMonths(1)));
  }
  return p;
}

StatsPeriod StatsPeriod::year(const QString& yyyy) {
  StatsPeriod p;
  p.key = QStringLiteral("y") + yyyy;
  bool ok = false;
  const int y = yyyy.toInt(&ok);
  if (ok) {
    p.from = secondsOf(localMidnight(QDate(y, 1, 1)));
    p.to = secondsOf(localMidnight(QDate(y + 1, 1, 1)));
  }
  p.monthly = true;
  return p;
}

StatsPeriod StatsPeriod::day(const QString& yyyyMmDd) {
  StatsPeriod p;
  // The capital letter keeps a single day apart from the "d" of a preset number of days.
  p.key = QStringLiteral("D") + yyyyMmDd;
  const QDate d = QDate::fromString(yyyyMmDd, QStringLiteral("yyyy-MM-dd"));
  if (d.isValid()) {
    p.from = secondsOf(localMidnight(d));
    p.to = secondsOf(localMidnight(d.addDays(1)));
  }
  return p;
}

bool StatsPeriod::isPreset() const {
  return key == QLatin1String("all") || key == QLatin1String("year") ||
         (key.startsWith(QLatin1Char('d')) && key.size() > 1);
}

localdb::StatsWindow StatsPeriod::window() const {
  localdb::StatsWindow w;
  if (from) w.from = QDateTime::fromSecsSinceEpoch(*from);
  if (to) w.to = QDateTime::fromSecsSinceEpoch(*to);
  return w;
}

QString StatsPeriod::label(const AppLocalizations& t) const {
  if (key == QLatin1String("all")) return t.statsPeriodAll();
  // The whole words must be tested before the first letter is, or "year" would be read as a picked
  // year called "ear".
  if (key == QLatin1String("year")) return t.statsPeriodThisYear();
  const QString rest = key.mid(1);
  const char16_t kind = key.isEmpty() ? u'\0' : key.at(0).unicode();
  switch (kind) {
    case u'd': {
      bool ok = false;
      const int n = rest.toInt(&ok);
      return ok ? t.statsPeriodDays(n) : key;
    }
    case u'D': {
      const QDate d = QDate::fromString(rest, QStringLiteral("yyyy-MM-dd"));
      if (!d.isValid()) return key;
      return QStringLiteral("%1 %2 %3").arg(d.day()).arg(statsMonthName(d.month())).arg(d.year());
    }
    case u'm':
      return statsMonthLabel(rest);
    case u'y':
      return rest;
    default:
      return key;
  }
}

QList<StatsPoint> filledTimeline(const QList<StatsPoint>& points, const StatsPeriod& period,
                                 const QDateTime& now) {
  // No plays at all stays an empty list and does not become a row of zero bars.
  if (points.isEmpty()) return points;
  QMap<QString, qint64> plays;
  for (const StatsPoint& p : points) plays[p.period] += p.plays;
  // An open start takes the first point's label, so the points must come oldest first.
  const QDate start = period.from ? QDateTime::fromSecsSinceEpoch(*period.from).date()
                                  : dateOfLabel(points.first().period);
  const QDate end = period.to ? QDateTime::fromSecsSinceEpoch(*period.to - 24 * 3600).date()
                              : now.date();
  if (!start.isValid() || !end.isValid()) return points;
  QList<StatsPoint> out;
  if (period.monthly) {
    // Stepping from the first of the month keeps short months from shifting the day. From 31
    // January the steps would be 28 February and 28 March, and an end on 15 March would lose its
    // bar.
    for (QDate d(start.year(), start.month(), 1); d <= end && out.size() < kMaxTimelineBars;
         d = d.addMonths(1)) {
      const QString k = monthKey(d);
      // A month missing from the map gives 0 plays.
      out.append({k, plays.value(k)});
    }
  } else {
    for (QDate d = start; d <= end && out.size() < kMaxTimelineBars; d = d.addDays(1)) {
      const QString k = dayKey(d);
      out.append({k, plays.value(k)});
    }
  }
  return out;
}

qint64 statsPeak(const QList<StatsPoint>& points) {
  // An empty list gives 0 too, which statsBarGeometry tests before it divides by the peak.
  qint64 peak = 0;
  for (const StatsPoint& p : points) peak = std::max(peak, p.plays);
  return peak;
}

QList<StatsBar> statsBarGeometry(const QList<StatsPoint>& points, QSizeF size) {
  const qint64 peak = statsPeak(points);
  QList<StatsBar> out;
  if (points.isEmpty() || peak == 0) return out;
  const double slot = size.width() / double(points.size());
  // 30 points in 300 pixels give slots of 10, a gap of 2 and bars 8 wide, the first at x = 1.
  const double gap = slot > 6 ? 2 : slot > 3 ? 1 : 0;
  // Whole pixels: bars of a dense chart stay crisp (1.5 px slots give 1 px bars).
  const double barW = std::max(1.0, std::floor(slot - gap));
  const double h = size.height();
  out.reserve(points.size());
  for (int i = 0; i < points.size(); ++i) {
    const double x = i * slot + gap / 2;
    StatsBar b;
    b.track = QRectF(x, 0, barW, h);
    // Bars grow from the bottom: 10 plays against a peak of 40 in a height of 100 give a bar 25
    // high with its top at 75. Without plays the bar stays an empty rectangle, while the track
    // keeps the full height.
    const double barH = double(points[i].plays) * h / double(peak);
    if (barH > 0) b.bar = QRectF(x, h - barH, barW, barH);
    out.append(b);
  }
  return out;
}

// Gaps belong to their slot, so each position hits a bar: with 30 bars in 300 pixels, x = 45 gives
// 4. Positions outside go to the nearest end, so x = 300 gives 29; -1 means there are no bars or
// no width.
int statsBarAt(double x, double width, int count) {
  if (count <= 0 || width <= 0) return -1;
  const int i = int(std::floor(x / width * count));
  return std::clamp(i, 0, count - 1);
}

QString formatListenTime(qint64 ms) {
  // Cut to whole minutes, so 59999 ms still shows the dash. 3900000 ms are 65 minutes, shown as "1
  // h 05"; from 100 hours on the minutes are left out.
  const qint64 minutes = ms / 60000;
  if (minutes < 1) return QStringLiteral("\u2014");
  if (minutes < 60) return QStringLiteral("%1 min").arg(minutes);
  const qint64 hours = minutes / 60;
  if (hours >= 100) return QStringLiteral("%1 h").arg(hours);
  return QStringLiteral("%1 h %2").arg(hours).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// Units step by 1024: 1536 bytes round to "2 KB" and 1572864 give "1.5 MB".
QString formatStatsBytes(qint64 n) {
  if (n >= 1073741824)
    return QString::number(double(n) / 1073741824.0, 'f', 2) + QStringLiteral(" GB");
  if (n >= 1048576) return QString::number(double(n) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
  if (n >= 1024) return QString::number(std::llround(double(n) / 1024.0)) + QStringLiteral(" KB");
  return QString::number(n) + QStringLiteral(" B");
}

QString statsMonthName(int month, bool abbreviated) {
  // The standalone form is the one for a name without a day, which differs in some languages.
  // Out-of-range months are clamped: 0 gives January, 13 December.
  return appLocale().standaloneMonthName(std::clamp(month, 1, 12),
                                         abbreviated ? QLocale::ShortFormat : QLocale::LongFormat);
}

QString statsMonthLabel(const QString& yyyyMm) {
  const QDate d = dateOfLabel(yyyyMm);
  if (!d.isValid()) return yyyyMm;
  return statsMonthName(d.month()) + QLatin1Char(' ') + QString::number(d.year());
}

QString statsShortLabel(const QString& label, bool monthly) {
  if (monthly) {
    const QDate d = dateOfLabel(label);
    if (!d.isValid()) return label;
    return statsMonthName(d.month(), true) + QLatin1Char(' ') + label.mid(2, 2);
  }
  if (label.size() < 10) return label;
  // Cuts the day and month out of "yyyy-mm-dd" to give "dd/mm"; shorter labels were returned
  // unchanged above.
  return label.mid(8, 2) + QLatin1Char('/') + label.mid(5, 2);
}
