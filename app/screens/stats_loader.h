#pragma once
// StatsLoader: the listening statistics page's figures without widgets. It holds the chosen
// period and the day or month drilled into on the timeline, asks the library database for
// the nine figures of the effective period (the timeline always for the chosen period), with
// the account's history merged in once any of it is stored, and drops the answers of a load
// that a newer one overtook. A failed load keeps the figures shown and ends the loading
// (failed() until a load succeeds). The queries run on the database's worker; the loader
// only stores their answers. UI thread.

#include "persistence/library_items.h"
#include "persistence/listening_stats.h"
#include "screens/stats_period.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <optional>

class LocalDb;

struct StatsFigures {
  StatsOverview overview;
  QList<TrackStat> topTracks;
  QList<GroupStat> topAlbums, topArtists;
  QList<StatsPoint> timeline;  // as the query gives it (buckets with plays)
  QList<KeyStat> byCollection, byFormat, byEngine;
  LibraryOverview library;
  // What they were read for: the period's key and the drilled day's or month's (or "").
  QString periodKey, drillKey;
};

class StatsLoader : public QObject {
  Q_OBJECT
public:
  static constexpr int kTopLimit = 5;

  explicit StatsLoader(LocalDb* db, QObject* parent = nullptr);

  const StatsPeriod& period() const { return period_; }
  const std::optional<StatsPeriod>& drill() const { return drill_; }
  const StatsPeriod& effective() const { return drill_ ? *drill_ : period_; }
  const std::optional<StatsFigures>& figures() const { return figures_; }
  // The figures belong to the period and drill-down now chosen; while another one loads,
  // the ones held are of the period before.
  bool figuresCurrent() const;
  bool loading() const { return loading_; }
  // The last load failed (the library cannot be read).
  bool failed() const { return failed_; }
  bool merged() const { return merged_; }
  int generation() const { return generation_; }

  // A preset or a picked month or year: the drill-down ends and the figures load again.
  void setPeriod(const StatsPeriod& p);
  // A bar of the timeline: narrows every figure but the timeline to its day or month; the
  // selected bar again ends the drill-down.
  void onBarTap(const QString& label);
  void clearDrill();
  QCoro::Task<void> load();
  // The "yyyy-mm" months with plays, newest first.
  QCoro::Task<QStringList> months();

signals:
  void changed();

private:
  QPointer<LocalDb> db_;
  StatsPeriod period_ = StatsPeriod::days(30);
  std::optional<StatsPeriod> drill_;
  std::optional<StatsFigures> figures_;
  bool loading_ = true;
  bool failed_ = false;
  bool merged_ = false;
  int generation_ = 0;
};
