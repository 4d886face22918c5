#pragma once
// StatsScreen: the root page of the Stats tab. Chips choose the period (7 days, 30 days,
// this year, all time, or a month or year that has plays); the page shows the totals, the
// listening time, the bar timeline (a bar narrows the figures below it to its day or month),
// the top tracks, albums and artists with their full lists, the split by collection, format
// and engine, the library's size and the downloaded files' footprint. It reloads on every
// change of the library database; the refresh button and F5 ask the account sync for a
// round first when one is given. The figures are its StatsLoader's. GUI thread.

#include <QCoro/QCoroTask>
#include <QWidget>
#include <functional>
#include <optional>

#include "screens/stats_loader.h"
#include "screens/stats_top_lists.h"

class Chip;
class FitListView;
class LibraryUnavailableNotice;
class LocalDb;
class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class StatCard;
class StatsBarChart;
class StatsRowsModel;

class StatsScreen : public QWidget {
  Q_OBJECT
public:
  // app: what the lists play through and the account's synchroniser, kicked on opening and
  // run by the refresh (none: nothing plays or syncs).
  explicit StatsScreen(const AppContext* app, LocalDb* db = nullptr,
                       QWidget* parent = nullptr);

  StatsLoader* loader() const { return loader_; }
  // The chips and the figures' widgets (the chart, the drill chip, the cards and lists) are
  // built in the events after construction.
  StatsBarChart* chart() const { return chart_; }
  QList<Chip*> periodChips() const { return chips_; }
  Chip* pickerChip() const { return pickerChip_; }
  Chip* drillChip() const { return drillChip_; }
  QToolButton* refreshButton() const { return refresh_; }
  QScrollArea* scrollArea() const { return scroll_; }
  // True once the figures of the current load are painted in full.
  bool figuresShown() const;
  // Said in place of the figures when the library cannot be read.
  LibraryUnavailableNotice* libraryNotice() const { return unavailable_; }

  QCoro::Task<void> refreshNow();
  QCoro::Task<void> pickMonthOrYear();

protected:
  void keyPressEvent(QKeyEvent* e) override;

private:
  void build();
  void buildChips();
  void buildFigures();
  void refreshView();
  FitListView* addRowList(QWidget* parent, QVBoxLayout* col, StatsRowsModel** model);
  void seeAll(int which);
  QCoro::Task<void> loadFootprint();
  void activateRow(int section, int row);
  void buildSection(int i);

  const AppContext* app_;
  StatAlbumPages albums_;
  QPointer<LocalDb> db_;
  StatsLoader* loader_;
  QScrollArea* scroll_;
  QWidget* content_;
  QVBoxLayout* column_;
  QToolButton* refresh_;
  QList<Chip*> chips_;
  Chip* pickerChip_ = nullptr;
  QWidget* spinner_;
  LibraryUnavailableNotice* unavailable_;
  QWidget* overview_ = nullptr;
  QList<StatCard*> totals_;
  StatCard* listenCard_;
  QWidget* listenRow_;
  StatsBarChart* chart_ = nullptr;
  QWidget* chartRow_;
  Chip* drillChip_ = nullptr;
  QWidget* drillRow_;
  QWidget* noPlays_;
  struct Section {
    QWidget* holder = nullptr;
    QWidget* header = nullptr;
    FitListView* list = nullptr;
    StatsRowsModel* model = nullptr;
  };
  Section sections_[6];  // tracks, albums, artists, collections, formats, engines
  QWidget* library_;
  QList<StatCard*> libraryCards_;
  QWidget* footprint_;
  QWidget* footprintCards_;
  QWidget* footprintSpinner_;
  StatCard* filesCard_;
  StatCard* spaceCard_;
  enum class FootprintState { loading, ready, failed };
  FootprintState footprintState_ = FootprintState::loading;
  std::optional<QPair<qint64, qint64>> footprintValue_;
};
