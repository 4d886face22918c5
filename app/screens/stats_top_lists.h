#pragma once
// The statistics' full top lists and what their rows do: the top tracks of a period (of
// one artist, when asked), the top albums or artists of a period, and the local top tracks
// since a time (the home screen's list). A track plays as the user chooses (now, next or
// last): a track with a file on this computer joins a local queue of the list's other local
// tracks, one known only from the account's history plays its catalogue song. An album
// opens its page. GUI thread.

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "persistence/listening_stats.h"
#include "playback/play_intents.h"
#include "screens/stats_period.h"
#include "ui/app_context.h"

class FitListView;
class LibraryUnavailableNotice;
class LocalDb;
class QListView;
class StatsRowsModel;

// The context of the album pages a stats page opens: there a tapped song is fetched first,
// then played alone. The stats page holds it; its album pages stand above it on its navigator.
class StatAlbumPages {
public:
  explicit StatAlbumPages(const AppContext* app);
  const AppContext& context() const { return context_; }

private:
  class Play : public PlayVariant {
  public:
    using PlayVariant::PlayVariant;
    void tapRow(QWidget*, const SearchResult& row) override { downloadAndPlay(row); }
  };
  std::unique_ptr<Play> play_;
  AppContext context_;
};

// Plays through the app's PlayIntents (none: a choice plays nothing).
QCoro::Task<void> playStatTrack(QPointer<QWidget> context, QList<TrackStat> stats, int index,
                                const AppContext* app);
void openStatAlbum(QWidget* context, const GroupStat& group, const StatAlbumPages& pages);

// A page of one ranked list read once from the database: a spinner while it loads, "No
// plays" when empty.
class StatsListPage : public QWidget {
  Q_OBJECT
public:
  enum class Kind { Tracks, Albums, Artists };
  struct Query {
    Kind kind = Kind::Tracks;
    localdb::StatsWindow window;
    std::optional<QString> artist;
    bool merged = false;
    int limit = 200;
  };

  StatsListPage(QString title, Query query, const AppContext* app, LocalDb* db = nullptr,
                QWidget* parent = nullptr);

  QListView* list() const { return list_; }
  StatsRowsModel* model() const { return model_; }
  bool loaded() const { return loaded_; }

private:
  QCoro::Task<void> load();
  void activate(int row);

  QString title_;
  Query query_;
  const AppContext* app_;
  StatAlbumPages albums_;
  QPointer<LocalDb> db_;
  QListView* list_;
  StatsRowsModel* model_;
  QWidget* spinner_;
  QWidget* empty_;
  LibraryUnavailableNotice* unavailable_;
  QList<TrackStat> tracks_;
  QList<GroupStat> groups_;
  bool loaded_ = false;
};

// The home screen's list of the local top tracks since `from` (seconds since the epoch).
class LocalTopTracksScreen : public StatsListPage {
  Q_OBJECT
public:
  LocalTopTracksScreen(const QString& title, std::optional<qint64> from,
                       const AppContext* app, QWidget* parent = nullptr);
};
