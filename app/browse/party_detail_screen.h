#pragma once
// PartyDetailScreen: one demo party: a row for all of its songs, then its competitions
// (server playlists tagged with the party) grouped by year, newest first, those without a
// year last. Each competition plays at once, goes into the library, or opens as a playlist.
// GUI thread.

#include <QWidget>
#include <optional>

#include "blocks/search_client.h"
#include "blocks/catalogue_routes.h"

class BrowserBody;
class LibraryToggles;
class QListView;
struct PartyRow;
template <typename T>
class PagedRows;

class PartyDetailScreen : public QWidget {
  Q_OBJECT
public:
  PartyDetailScreen(QString name, const AppContext& app, QWidget* parent = nullptr);

  BrowserBody* body() const { return body_; }
  QListView* list() const { return list_; }
  // The text of each row of the list in order (a heading, a competition's name, the
  // all-years row; "" for the divider and the closing space), for tests.
  QStringList rowTexts() const;
  // What a click on the row does (part: the row, or its play or library button).
  void activate(int row, int part);

private:
  QCoro::Task<void> load();
  QCoro::Task<void> playPlaylist(Playlist playlist);

  QString name_;
  const AppContext& app_;
  SearchClient* client_;
  LibraryToggles* marks_;
  BrowserBody* body_;
  QListView* list_;
  PagedRows<PartyRow>* rows_;
};
