#pragma once
// ArtistResultsScreen: the page of one composer or musician: the name with the song and
// album counts, a header with the facts, tag chips and an About panel, a bar with Play all,
// Radio and Surprise and the collection, format, platform and podium filters, then the
// Tracks and Albums tabs. Its knowledge lives in an ArtistPage. GUI thread.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "browse/artist_page.h"
#include "blocks/catalogue_routes.h"

class Chip;
class PageBar;
class PagedListView;
class QHBoxLayout;
class QLabel;
class QStackedWidget;
class QTabBar;
class RadioSurpriseButtons;

class ArtistResultsScreen : public QWidget {
  Q_OBJECT
public:
  using TagTap = std::function<void(const QString& tag, std::optional<QString> category)>;

  ArtistResultsScreen(QString name, std::optional<QString> artistId,
                      std::optional<QString> collection, const AppContext& app,
                      TagTap onTagTap = {}, QWidget* parent = nullptr);

  ArtistPage* page() const { return page_; }
  PageBar* bar() const { return bar_; }
  QTabBar* tabs() const { return tabs_; }
  // The labels of the filter chips now shown, for tests.
  QStringList filterChipLabels() const;

private:
  void refresh();
  void rebuildHeader();
  void rebuildFilterBar();
  void pickOption(const QString& title, const QStringList& values, std::optional<QString> current,
                  bool upper, std::function<void(std::optional<QString>)> apply);
  void openArtist(const QString& name, std::optional<QString> artistId);

  const AppContext& app_;
  TagTap onTagTap_;
  SearchClient* client_;
  ArtistPage* page_;
  PageBar* bar_;
  QStackedWidget* body_;
  QWidget* spinner_;
  QLabel* error_;
  QWidget* content_;
  QWidget* header_;
  QWidget* filterBar_;
  QHBoxLayout* filterRow_;
  RadioSurpriseButtons* play_;
  QTabBar* tabs_;
  QStackedWidget* tabPages_;
  PagedListView* songs_;
  PagedListView* albums_;
  AlbumRows* albumRows_;
  QString albumsKey_;
  bool aboutExpanded_ = false;
  bool headerBuilt_ = false;
};
