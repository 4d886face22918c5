#pragma once
// AlbumDetailScreen: the page of one catalogue album, or of an album of the local library,
// pushed on a tab's navigator. Under a collapsing cover header: the album's details
// (platform, year, rating, podium, other names, productions, sound chips, composers), the
// action row (play, download, favourite, library, options), the track list paged by 50 and
// the album's description. What it knows and does is its AlbumController's; this is how it
// shows it. The pinned bar's title fades in as the header scrolls away. It plays through the
// context it is handed (a tapped song the opener's way, Home's asking first) and links
// composers to their artist pages where the context's router takes them. GUI thread.

#include <QPointer>
#include <QWidget>
#include <functional>

#include "screens/album_controller.h"
#include "blocks/catalogue_routes.h"
#include "screens/option_sheets.h"

class AlbumCoverHeader;
class AlbumTrackDelegate;
class AlbumTracksModel;
class QLabel;
class FitListView;
class QPushButton;
class QScrollArea;
class Spinner;
class QToolButton;
class QVBoxLayout;

class AlbumDetailScreen : public QWidget, private AlbumOptionsHost {
  Q_OBJECT
public:
  AlbumDetailScreen(AlbumRef album, const AppContext& app, QWidget* parent = nullptr);

  AlbumController* controller() const { return controller_; }
  FitListView* trackList() const { return list_; }
  QScrollArea* scrollArea() const { return scroll_; }
  QPushButton* playButton() const { return play_; }
  QToolButton* downloadButton() const { return download_; }
  QToolButton* favouriteButton() const { return favourite_; }
  QToolButton* optionsButton() const { return options_; }
  // What the body shows: "loading", "error", "download", "tracks".
  QString bodyState() const;
  QString statsLine() const;

  void openOptions();

protected:
  void resizeEvent(QResizeEvent*) override;
  void showEvent(QShowEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

private:
  bool canRedownload() const override;
  void redownload() override;
  void albumFilesDeleted() override;
  void refresh();
  void rebuildMeta();
  void onScroll(int value);
  void onTrackActivated(const QModelIndex& index, int hit);
  void fitList();
  QWidget* buildActionRow(QWidget* parent);

  void openArtist(const QString& name, std::optional<QString> artistId);

  const AppContext& app_;
  AlbumController* controller_;
  AlbumTracksModel* model_;
  AlbumTrackDelegate* delegate_;
  QScrollArea* scroll_;
  QWidget* content_;
  AlbumCoverHeader* header_;
  QWidget* meta_;
  QVBoxLayout* metaLayout_;
  QWidget* topBar_;
  QLabel* topTitle_;
  QWidget* spinner_;
  QLabel* error_;
  QWidget* offline_;
  QWidget* downloadBox_;
  QPushButton* downloadBoxButton_;
  QWidget* psfHint_;
  QLabel* stats_;
  QWidget* statsSpinner_;
  FitListView* list_;
  QLabel* description_;
  QPushButton* play_ = nullptr;
  Spinner* playSpinner_ = nullptr;
  QToolButton* download_ = nullptr;
  QToolButton* favourite_ = nullptr;
  QToolButton* options_ = nullptr;
  QWidget* libraryButton_ = nullptr;
  int metaBuiltFor_ = -1;  // 0: loading details, 1: without, 2: with details
  bool shownOnce_ = false;
};

