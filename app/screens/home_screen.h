#pragma once
// HomeScreen: the Home tab: one scrolling page of six sections in the order kept in the
// settings (recently played, featured, the user's trends and all-time top, the catalogue's
// trending and all-time top), with a soft fade at its top and bottom edges. It follows the
// player controller (the recently played row) and the settings (the order), and plays what
// its rails offer through the context's PlayIntents, asking first. A library that cannot be
// opened is said above the sections, which then hold nothing of the user's. Built once by
// the shell; GUI thread.

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <memory>

#include "catalogue/chart_records.h"
#include "persistence/play_history.h"
#include "screens/home_actions.h"
#include "screens/home_sections.h"
#include "screens/recent_play.h"

class FeaturedRail;
class LibraryUnavailableNotice;
class LocalDb;
class LocalTrendRail;
class PlayerController;
class QScrollArea;
class QVBoxLayout;
class RecentsRail;
class SongRail;

class HomeScreen : public QWidget {
  Q_OBJECT
public:
  HomeScreen(PlayerController* controller, const AppContext& app, LocalDb* db,
             QWidget* parent = nullptr);

  RecentsRail* recents() const { return recents_; }
  FeaturedRail* featured() const { return featured_; }
  LocalTrendRail* yourTrends() const { return yourTrends_; }
  LocalTrendRail* yourAllTimeTop() const { return yourAllTimeTop_; }
  SongRail* trending() const { return trending_; }
  SongRail* allTimeTop() const { return allTimeTop_; }
  QWidget* section(HomeSection s) const;
  QList<HomeSection> shownOrder() const { return order_; }
  QScrollArea* scrollArea() const { return scroll_; }
  LibraryUnavailableNotice* libraryNotice() const { return unavailable_; }
  // The room the shell's bottom chrome takes over the page's end.
  void setBottomInset(int px);
  // Tests replace the recently played row's disk, database and catalogue steps.
  void setRecentServices(RecentPlayServices services) { recentServices_ = std::move(services); }

  void playFeatured(QWidget* context, const FeaturedSlot& slot);
  void openSeries(QWidget* context, const QString& title, const QString& subtitle,
                  const QList<FeaturedSlot>& members);
  QCoro::Task<void> playRecent(RecentEntry entry);

protected:
  void resizeEvent(QResizeEvent* e) override;

private:
  void applyOrder();
  void showLibraryState();
  QCoro::Task<void> playFeaturedAlbum(QPointer<QWidget> context, FeaturedSlot slot);
  QCoro::Task<void> playFeaturedSong(QPointer<QWidget> context, FeaturedSlot slot);

  QPointer<PlayerController> controller_;
  QPointer<LocalDb> db_;
  const AppContext& app_;
  // The context of the pages Home opens ("See all"): its play is asking_ (none without the
  // root's play). Those pages stand above Home on its navigator, so both outlive them.
  std::unique_ptr<AskingPlay> asking_;
  AppContext pages_;
  RecentPlayServices recentServices_;
  QScrollArea* scroll_;
  QVBoxLayout* sections_;
  QWidget* bottom_;
  QWidget* fade_;
  LibraryUnavailableNotice* unavailable_;
  RecentsRail* recents_;
  FeaturedRail* featured_;
  LocalTrendRail* yourTrends_;
  LocalTrendRail* yourAllTimeTop_;
  SongRail* trending_;
  SongRail* allTimeTop_;
  QList<HomeSection> order_;
  int bottomInset_ = 0;
};
