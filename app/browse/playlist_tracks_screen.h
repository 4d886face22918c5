#pragma once
// PlaylistTracksScreen: one server playlist: a header with its cover, name, track count,
// author, note and description, Play all with the library button, and its tracks in order.
// A competition's tracks carry their rank, places 1 to 3 a medal. Past 16 tracks a filter
// narrows the list; a row keeps its place in the whole playlist, and a tap starts the queue
// there. GUI thread.

#include <QWidget>
#include <optional>

#include "blocks/search_client.h"
#include "blocks/catalogue_routes.h"

class BrowserBody;
class ListFilterField;
class QLabel;
class QListView;
class QPushButton;
class QVBoxLayout;
class PlaylistTrackRows;

class PlaylistTracksScreen : public QWidget {
  Q_OBJECT
public:
  // oneByOne: a tapped song plays alone, and the play button plays the first (a podium's list).
  PlaylistTracksScreen(Playlist playlist, const AppContext& app,
                       std::optional<QString> note = std::nullopt, QWidget* parent = nullptr,
                       bool oneByOne = false);

  BrowserBody* body() const { return body_; }
  ListFilterField* filter() const { return filter_; }
  QListView* list() const { return list_; }
  QPushButton* playAllButton() const { return playAll_; }
  QLabel* countLabel() const { return count_; }
  // Plays as a tap on the visible row does.
  void tapRow(int visibleRow);

private:
  QCoro::Task<void> load();
  void build();
  void refilter(const QString& text);
  void playFrom();

  Playlist playlist_;
  const AppContext& app_;
  bool oneByOne_;
  std::optional<QString> note_;
  SearchClient* client_;
  QList<SearchResult> tracks_;
  BrowserBody* body_;
  QWidget* content_;
  QVBoxLayout* contentLayout_;
  ListFilterField* filter_ = nullptr;
  QPushButton* playAll_ = nullptr;
  QLabel* count_ = nullptr;
  QListView* list_ = nullptr;
  PlaylistTrackRows* rows_ = nullptr;
};
