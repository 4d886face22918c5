#pragma once
// FavouritesScreen: the user's favourite tracks as one read-only playlist that can be
// filtered and played; the whole list always makes the queue. Favourites whose file is gone
// show why and cannot be started. GUI thread.

#include "library/playlists/playlist_screen_ops.h"

#include <QWidget>

class FavouritesLoader;
class ArtworkListImages;
class PlaylistListView;
class PlaylistRowModel;
class QLabel;
class QPushButton;
class QStackedWidget;
class ListFilterField;

class FavouritesScreen : public QWidget {
  Q_OBJECT
public:
  static constexpr int kFilterFromCount = 9;
  explicit FavouritesScreen(StartLocalQueue onStartLocalQueue, FavouritesLoader* loader = nullptr,
                            QWidget* parent = nullptr);

  FavouritesLoader* loader() const { return loader_; }
  PlaylistRowModel* model() const { return model_; }
  PlaylistListView* list() const { return list_; }
  ListFilterField* filterField() const { return filterBox_; }
  QPushButton* playAllButton() const { return playAll_; }
  void setQuery(const QString& q);
  void playRow(int row);

private:
  void rebuild();

  StartLocalQueue onStartLocalQueue_;
  FavouritesLoader* loader_;
  QStackedWidget* body_;
  ListFilterField* filterBox_;
  QPushButton* playAll_;
  QLabel* count_;
  QLabel* noResults_;
  PlaylistListView* list_;
  PlaylistRowModel* model_;
  ArtworkListImages* images_;
  QString query_;
  QList<int> visible_;
};
