#pragma once
// CollectionHubScreen: the landing page of one collection: its song count with Radio and
// Surprise, one card per way of browsing it (folders, albums, artists, groups, countries,
// formats, all songs), its most popular artists as chips and its five most popular tracks.
// While the overview loads a spinner stands below the count; a failed overview shows its
// text with a Retry button. Its knowledge lives in a CollectionHub. GUI thread.

#include <QWidget>

#include "browse/collection_hub.h"
#include "blocks/catalogue_routes.h"

class QAbstractButton;
class QLabel;
class QListView;
class QPushButton;
class QVBoxLayout;
class RadioSurpriseButtons;

class CollectionHubScreen : public QWidget {
  Q_OBJECT
public:
  CollectionHubScreen(QString slug, QString label, const AppContext& app,
                      QWidget* parent = nullptr);

  CollectionHub* hub() const { return hub_; }
  // The cards' titles, in order.
  QStringList cardTitles() const;
  QWidget* spinner() const { return spinner_; }
  QLabel* errorLabel() const { return error_; }
  QPushButton* retryButton() const { return retry_; }
  // Opens the card of that kind, as a click does.
  void openCard(CollectionHub::Card card);

private:
  void refresh();
  void rebuildCards();
  void rebuildTops();
  void orderStops();

  QString slug_, label_;
  const AppContext& app_;
  SearchClient* client_;
  CollectionHub* hub_;
  QLabel* count_;
  RadioSurpriseButtons* play_;
  QWidget* spinner_;
  QWidget* errorBox_;
  QLabel* error_;
  QPushButton* retry_;
  QVBoxLayout* cards_;
  QList<QPair<CollectionHub::Card, QString>> shownCards_;
  QList<QAbstractButton*> cardRows_;  // beside shownCards_
  QVBoxLayout* tops_;
  QList<class Chip*> artistChips_;
  QListView* topList_ = nullptr;
};
