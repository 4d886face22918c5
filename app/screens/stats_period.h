#pragma once
// The listening statistics' periods and figures without widgets: a period (the last n days,
// this year, all time, a picked month or year, a day or month drilled into on the timeline)
// with its window in local time; the timeline with every bucket filled; the bar chart's
// geometry; and the texts of listening time, sizes and month labels. Plain values, GUI
// thread for the texts (they read the current language).

#include "persistence/listening_stats.h"

#include <QDateTime>
#include <QList>
#include <QRectF>
#include <QString>
#include <optional>

class AppLocalizations;

struct StatsPeriod {
  // "d" + n (last n days), "year", "all", "m" + "yyyy-mm", "y" + "yyyy", "D" + "yyyy-mm-dd".
  QString key;
  std::optional<qint64> from;  // whole seconds since the epoch, inclusive
  std::optional<qint64> to;    // exclusive; none: up to now
  bool monthly = false;        // one timeline bar per month

  static StatsPeriod days(int n, const QDateTime& now = QDateTime::currentDateTime());
  static StatsPeriod thisYear(const QDateTime& now = QDateTime::currentDateTime());
  static StatsPeriod allTime();
  static StatsPeriod month(const QString& yyyyMm);
  static StatsPeriod year(const QString& yyyy);
  static StatsPeriod day(const QString& yyyyMmDd);

  // The key without its kind: the label of the bar a drill-down stands for.
  QString barLabel() const { return key.mid(1); }
  bool isPreset() const;
  localdb::StatsWindow window() const;
  QString label(const AppLocalizations& t) const;
  friend bool operator==(const StatsPeriod&, const StatsPeriod&) = default;
};

// Every bucket of the period's timeline from its start (else the first point) to its end
// (else now), with 0 where the query found no plays; at most kMaxTimelineBars.
inline constexpr int kMaxTimelineBars = 240;
QList<StatsPoint> filledTimeline(const QList<StatsPoint>& points, const StatsPeriod& period,
                                 const QDateTime& now = QDateTime::currentDateTime());

// One bar of the chart: the full-height track behind it and the bar itself (none at 0).
struct StatsBar {
  QRectF track;
  std::optional<QRectF> bar;
};
// The bars for an area of the given size; empty without points or when the peak is 0.
QList<StatsBar> statsBarGeometry(const QList<StatsPoint>& points, QSizeF size);
// The bar under x across a chart of that width.
int statsBarAt(double x, double width, int count);
qint64 statsPeak(const QList<StatsPoint>& points);

// "—" under a minute, "12 min", "1 h 05", "100 h".
QString formatListenTime(qint64 ms);
// "1023 B", "1 KB", "1.0 MB", "1.00 GB".
QString formatStatsBytes(qint64 bytes);
// Stand-alone month names of the current language (m clamped to 1..12).
QString statsMonthName(int month, bool abbreviated = false);
// "March 2024" for "2024-03".
QString statsMonthLabel(const QString& yyyyMm);
// Monthly: "Mar 24"; daily: "05/03" (day/month).
QString statsShortLabel(const QString& label, bool monthly);
