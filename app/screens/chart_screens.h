#pragma once
// The charts: what the catalogue's listeners play most, globally and per collection, and
// the charts the catalogue publishes for a collection.
//  - ChartsScreen: the landing page (global top songs and albums, then every collection,
//    with a filter field once there are more than 16);
//  - CollectionChartsScreen: one collection's top songs and albums and its published charts;
//  - ChartResultsScreen: a ranked list of songs or albums with Play all, Radio and Surprise;
//  - ChartPlaylistScreen: a published chart of albums (a chart of tracks is the catalogue's
//    playlist page).
// Each page loads once when made; a failed load shows the error's text in its place. Every
// page hands the context it was given to the pages it opens. GUI thread.

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "catalogue/browse_records.h"
#include "catalogue/chart_records.h"
#include "catalogue/search_result.h"
#include "blocks/catalogue_routes.h"
#include "blocks/entity_play.h"
#include "ui/paged_list_model.h"

class ListFilterField;
class ListRow;
class QLabel;
class QListView;
class QStackedWidget;
class QVBoxLayout;
class RadioSurpriseButtons;

enum class ChartMode { Songs, Albums };

// Opens a published chart: a chart of albums as ChartPlaylistScreen, any other as the
// catalogue's playlist page.
void openChartPlaylist(QWidget* context, const ChartPlaylist& chart, const AppContext& app);
// A chart's source page in the browser (http and https only); the address as a message
// when it cannot be opened.
void openChartUrl(QWidget* context, const QString& url);
// The rank cell of the ranked lists: a medal for places 1 to 3, else the number.
void paintChartRank(QPainter& p, const QRect& cell, qint64 rank, const QFont& font,
                    const QColor& color);

class ChartsScreen : public QWidget {
  Q_OBJECT
public:
  static constexpr int kFilterFrom = 17;  // collections needed for the filter field

  explicit ChartsScreen(const AppContext& app, QWidget* parent = nullptr);

  ListRow* topSongsRow() const { return topSongs_; }
  ListRow* topAlbumsRow() const { return topAlbums_; }
  ListFilterField* filterField() const { return filter_; }
  // The collection rows shown now (those the filter keeps).
  QList<ListRow*> collectionRows() const;
  QLabel* errorLabel() const { return error_; }

private:
  QCoro::Task<void> load();
  void fill(const QList<Collection>& collections);
  void applyFilter(const QString& query);

  const AppContext& app_;
  QStackedWidget* body_;
  QLabel* error_;
  QWidget* spinner_;
  QVBoxLayout* collectionsBox_;
  ListRow* topSongs_;
  ListRow* topAlbums_;
  ListFilterField* filter_ = nullptr;
  QList<QPair<Collection, ListRow*>> rows_;
};

class CollectionChartsScreen : public QWidget {
  Q_OBJECT
public:
  CollectionChartsScreen(QString slug, QString name, const AppContext& app,
                         QWidget* parent = nullptr);

  ListRow* topSongsRow() const { return topSongs_; }
  ListRow* topAlbumsRow() const { return topAlbums_; }  // null without albums
  QList<QWidget*> chartRows() const { return chartRows_; }
  QLabel* errorLabel() const { return error_; }
  QString bodyState() const;

private:
  QCoro::Task<void> load();
  void fill(const CollectionOverview& overview);

  QString slug_, name_;
  const AppContext& app_;
  QStackedWidget* body_;
  QLabel* error_;
  QWidget* spinner_;
  QWidget* content_;
  ListRow* topSongs_ = nullptr;
  ListRow* topAlbums_ = nullptr;
  QList<QWidget*> chartRows_;
};

class ChartResultsScreen : public QWidget {
  Q_OBJECT
public:
  using SongsLoader = std::function<QCoro::Task<QList<SearchResult>>()>;

  ChartResultsScreen(QString title, ChartMode mode, std::optional<QString> collection,
                     SongsLoader loader, const AppContext& app, QWidget* parent = nullptr);

  QListView* list() const { return list_; }
  RadioSurpriseButtons* buttons() const { return buttons_; }
  QLabel* countLabel() const { return count_; }
  QString bodyState() const;  // "loading", "error", "empty", "list"
  const QList<SearchResult>& songs() const { return songs_->rows(); }
  const QList<PopularAlbum>& albums() const { return albums_->rows(); }

  // The chained plays behind the buttons.
  QCoro::Task<void> playSongRowsChained(QList<SearchResult> rows);
  QCoro::Task<void> playAlbumsChained(QList<PopularAlbum> albums);

private:
  QCoro::Task<void> load();
  void showLoaded();
  void startRows(const QList<SearchResult>& rows);
  PlayActions songActions();
  PlayActions albumActions();

  QString title_;
  ChartMode mode_;
  std::optional<QString> collection_;
  SongsLoader loader_;
  const AppContext& app_;
  PagedRows<SearchResult>* songs_;
  PagedRows<PopularAlbum>* albums_;
  QStackedWidget* body_;
  QLabel* error_;
  QWidget* spinner_;
  QLabel* empty_;
  QWidget* content_;
  QLabel* count_;
  RadioSurpriseButtons* buttons_;
  QListView* list_;
};

class ChartPlaylistScreen : public QWidget {
  Q_OBJECT
public:
  ChartPlaylistScreen(ChartPlaylist chart, const AppContext& app, QWidget* parent = nullptr);

  QListView* list() const { return list_; }
  const QList<RankedAlbum>& entries() const { return model_->rows(); }
  QString bodyState() const;

private:
  QCoro::Task<void> load();

  ChartPlaylist chart_;
  const AppContext& app_;
  PagedRows<RankedAlbum>* model_;
  QStackedWidget* body_;
  QLabel* error_;
  QWidget* spinner_;
  QListView* list_;
};

// The title of an album-level row: its album, else its display title.
QString chartAlbumNameOf(const SearchResult& row);
