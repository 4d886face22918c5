#pragma once
// The sections of the Home page, each a header over a rail of cards (RailView):
//  - RecentsRail: the recently played albums and tracks, newest first, animating changes;
//  - FeaturedRail: the catalogue's featured slots of the day (adjacent slots of one group
//    as one card opening the series page) and the community's new playlists;
//  - SongRail: the catalogue's most played songs ("Trending" with a window picker,
//    "All-time top"), ending in "See all";
//  - LocalTrendRail: the user's own most played tracks, with or without a window.
// The catalogue rails reload on HomeRefresh's generations and report each load to it; the
// local rails reload when the library database changes. A rail without content takes no
// space. GUI thread.

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "catalogue/chart_records.h"
#include "catalogue/search_result.h"
#include "persistence/listening_stats.h"
#include "persistence/play_history.h"
#include "screens/home_actions.h"
#include "screens/home_sections.h"
#include "screens/rail_view.h"

class LocalDb;
class QLabel;
class QTimer;
class QVBoxLayout;
class RailView;
class Spinner;

// Three small window labels; the chosen one bold on a tinted ground. Clicks choose; with the
// focus, Left and Right move the choice.
// Read by screen readers as a choice named "Trending" whose value is the period.
class TrendPeriodPicker : public QWidget, public AccessibleValue {
  Q_OBJECT
public:
  explicit TrendPeriodPicker(TrendPeriod period, QWidget* parent = nullptr);
  TrendPeriod period() const { return period_; }
  void setPeriod(TrendPeriod p);
  QRect labelRect(TrendPeriod p) const;
  QSize sizeHint() const override;

  double accessibleValue() const override { return int(period_); }
  double accessibleMinimum() const override { return 0; }
  double accessibleMaximum() const override { return 2; }
  QString accessibleValueText() const override;
  void setAccessibleValue(double index) override;

signals:
  void chosen(TrendPeriod p);

protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

private:
  void choose(TrendPeriod p);
  QFont labelFont(bool chosen) const;

  TrendPeriod period_;
};

// A header (title, optional trailing widget) over a rail, or a note in its place.
class RailSection : public QWidget {
  Q_OBJECT
public:
  explicit RailSection(const QString& title, QWidget* parent = nullptr);
  RailView* rail() const { return rail_; }
  QLabel* title() const { return title_; }

protected:
  void setTrailing(QWidget* w);
  // A window picker at the header's end, starting at the stored window; a choice is stored
  // and handed to onChosen.
  TrendPeriodPicker* addPeriodPicker(std::function<void(TrendPeriod)> onChosen);
  // Which body shows: the rail, a small spinner, a note, or nothing (the section hides).
  // The bodies are made when first shown: a page of hidden rails costs little to build.
  enum class Body { Rail, Loading, Note, Hidden };
  void showBody(Body body);
  void setNote(const QString& text);

private:
  QVBoxLayout* column_;
  QLabel* title_;
  RailView* rail_;
  QWidget* arrows_ = nullptr;
  QWidget* spinner_ = nullptr;
  QLabel* note_ = nullptr;
};

class RecentsRail : public RailSection {
  Q_OBJECT
public:
  explicit RecentsRail(QWidget* parent = nullptr);
  // A new list: animated when the entries changed, redrawn when only favourites did.
  void setEntries(const QList<RecentEntry>& entries);
  const QList<RecentEntry>& entries() const { return entries_; }
  // While the history cannot be read, an empty list says nothing: the section hides rather
  // than claim there is no history.
  void setHistoryUnreadable(bool unreadable);

signals:
  void tapped(const RecentEntry& entry);

private:
  void showEmpty();

  QList<RecentEntry> entries_;
  bool first_ = true;
  bool unreadable_ = false;
};

class FeaturedRail : public RailSection {
  Q_OBJECT
public:
  using PlaySlot = std::function<void(QWidget* context, const FeaturedSlot& slot)>;
  using OpenSeries = std::function<void(QWidget* context, const QString& title,
                                        const QString& subtitle, const QList<FeaturedSlot>& members)>;
  FeaturedRail(const QString& title, PlaySlot play, OpenSeries openSeries,
               QWidget* parent = nullptr);
  ~FeaturedRail() override;

  const QList<FeaturedSlot>& members() const { return slots_; }
  QString languageCode() const { return language_; }
  void openCard(int index);

protected:
  void changeEvent(QEvent* e) override;

private:
  QCoro::Task<void> load();
  void followLanguage();
  void rebuild();

  PlaySlot play_;
  OpenSeries openSeries_;
  QString language_;
  QList<FeaturedSlot> slots_;
  QList<QList<FeaturedSlot>> sections_;
  quint64 generation_;
  quint64 serial_ = 0;
};

class SongRail : public RailSection {
  Q_OBJECT
public:
  using Loader = std::function<QCoro::Task<QList<SearchResult>>(std::optional<TrendPeriod> period)>;
  using Play = std::function<void(QWidget* context, const SearchResult& row)>;
  using SeeAll = std::function<void(QWidget* context, std::optional<TrendPeriod> period)>;
  SongRail(const QString& title, bool picker, Loader loader, Play play, SeeAll seeAll,
           QWidget* parent = nullptr);
  ~SongRail() override;

  const QList<SearchResult>& rows() const { return rows_; }
  bool loading() const { return loading_; }
  TrendPeriodPicker* picker() const { return picker_; }
  void setPeriod(TrendPeriod p);

private:
  QCoro::Task<void> load();
  void rebuild();

  Loader loader_;
  Play play_;
  SeeAll seeAll_;
  TrendPeriodPicker* picker_ = nullptr;
  std::optional<TrendPeriod> period_;
  QList<SearchResult> rows_;
  bool loading_ = false;
  quint64 generation_;
  quint64 serial_ = 0;
};

class LocalTrendRail : public RailSection {
  Q_OBJECT
public:
  static constexpr int kLimit = 15;
  static constexpr int kDebounceMs = 300;

  LocalTrendRail(const QString& title, bool windowed, LocalDb* db, const AppContext& app,
                 QWidget* parent = nullptr);

  const QList<TrackStat>& rows() const { return rows_; }
  TrendPeriodPicker* picker() const { return picker_; }
  void setPeriod(TrendPeriod p);
  // The window asked of the database: its start, none for all time.
  std::optional<QDateTime> since() const;
  std::optional<qint64> sinceSeconds() const;

private:
  QCoro::Task<void> load();
  QCoro::Task<void> tap(int index);
  void rebuild();

  QPointer<LocalDb> db_;
  const AppContext& app_;
  TrendPeriodPicker* picker_ = nullptr;
  std::optional<TrendPeriod> period_;
  QList<TrackStat> rows_;
  QTimer* debounce_;
  quint64 serial_ = 0;
};

// What the rails show for a row.
RailItem songRailItem(const SearchResult& row);
RailItem trackRailItem(const TrackStat& stat);
RailItem recentRailItem(const RecentEntry& entry);
