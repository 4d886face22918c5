#pragma once
// ProductionScreen: the page of one production of the demo scene (a demo, an intro, a
// game): its header (artwork, title, types, groups, year, "Watch the demo"), the albums
// that hold its songs as a strip, "Play all" and its songs; a production with videos and
// no songs shows only the video button. Playing a song queues the whole production from it.
// The three ways other screens open a production (through the shell when it has a hook, on
// a given navigator otherwise, or straight to its video) are here too. GUI thread.

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "catalogue/artist_records.h"
#include "catalogue/album_records.h"
#include "catalogue/search_result.h"
#include "catalogue/song_context.h"
#include "playback/play_intents.h"
#include "ui/app_context.h"

class FitListView;
class PageBar;
class Navigator;
class QLabel;
class QScrollArea;
class QVBoxLayout;
template <typename T>
class PagedRows;

// How an album opened from a production plays a tapped song: as a list of its own, the way
// the production plays its songs.
class ProductionPlay : public PlayVariant {
public:
  using PlayVariant::PlayVariant;
  void tapRow(QWidget*, const SearchResult& row) override { playRows({row}, std::nullopt); }
};

class ProductionScreen : public QWidget {
  Q_OBJECT
public:
  // app plays the production's songs (nothing without its play) and routes the song options.
  ProductionScreen(qint64 id, std::optional<QString> title, const AppContext* app,
                   QWidget* parent = nullptr);

  // "loading", "error", "video", "list".
  QString bodyState() const;
  const std::optional<ProductionDetails>& details() const { return details_; }
  const QList<ArtistAlbum>& albums() const { return albums_; }
  FitListView* songList() const { return list_; }
  // Plays the songs from a position (none: from the first).
  void playFrom(std::optional<int> start);

private:
  QCoro::Task<void> loadDetails();
  QCoro::Task<void> loadAlbums();
  QCoro::Task<void> loadTracks();
  void rebuild();
  QWidget* buildHeader(bool videoOnly);
  QWidget* buildAlbumStrip();
  void openVideos();
  void openAlbum(const ArtistAlbum& album);

  qint64 id_;
  std::optional<QString> title_;
  const AppContext* app_;
  PlayIntents* play_;
  // The context of the album pages opened here (above this page on its navigator).
  std::unique_ptr<ProductionPlay> albumPlay_;
  AppContext albumPages_;
  std::optional<ProductionDetails> details_;
  std::optional<QList<SearchResult>> tracks_;
  QList<ArtistAlbum> albums_;
  std::optional<QString> error_;

  PageBar* bar_;
  QScrollArea* scroll_;
  QWidget* body_ = nullptr;
  FitListView* list_ = nullptr;
  PagedRows<SearchResult>* model_;
};

// The page through the app's router when it takes it, else on the navigator.
void openProduction(QWidget* context, const ProductionRef& ref, const AppContext* app,
                    bool closeSheet = false);
void openProductionOn(Navigator* navigator, const ProductionRef& ref, const AppContext* app);
// The production's video when it has one (pausing playback), else its page.
QCoro::Task<void> openProductionVideo(QPointer<QWidget> context, ProductionRef ref,
                                      const AppContext* app);
