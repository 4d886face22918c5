#pragma once
// FeaturedSeriesScreen: the members of one featured group (a party's podiums, the month's
// releases, the community's new playlists): its note (one line, opened to the whole note
// with its links), "Play all" (the members' tracks gathered into one queue, up to 500)
// and "Radio" over the members, then one row per member; a row plays or opens its member
// as the rail's card would. GUI thread.

#include <QCoro/QCoroTask>
#include <QWidget>
#include <functional>

#include "catalogue/chart_records.h"
#include "screens/home_actions.h"
#include "ui/paged_list_model.h"

class QListView;
class QPushButton;
class QToolButton;
class Spinner;
class NoteMarkdown;

class FeaturedSeriesScreen : public QWidget {
  Q_OBJECT
public:
  using PlaySlot = std::function<void(QWidget* context, const FeaturedSlot& slot)>;

  FeaturedSeriesScreen(QString title, QString subtitle, QList<FeaturedSlot> members,
                       PlaySlot playSlot, const AppContext& app, QWidget* parent = nullptr);

  QPushButton* playAllButton() const { return playAll_; }
  QToolButton* radioButton() const { return radio_; }
  QToolButton* noteToggle() const { return noteToggle_; }
  NoteMarkdown* noteText() const { return note_; }
  QListView* list() const { return list_; }
  bool busy() const { return busy_; }
  // The second line of a member's row.
  QString rowSubtitle(const FeaturedSlot& slot) const;

private:
  QCoro::Task<void> gatherAndPlay();
  void setBusy(bool busy);

  QString subtitle_;
  QList<FeaturedSlot> slots_;
  PlaySlot playSlot_;
  const AppContext& app_;
  PagedRows<FeaturedSlot>* model_;
  QPushButton* playAll_;
  Spinner* spinner_;
  QToolButton* radio_ = nullptr;
  QToolButton* noteToggle_ = nullptr;
  NoteMarkdown* note_ = nullptr;
  QListView* list_;
  bool busy_ = false;
  bool noteOpen_ = false;
};
