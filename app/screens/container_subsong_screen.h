#pragma once
// ContainerSubsongScreen: the subsong list of one multi-song file, pushed on a tab. A header
// with the file's artwork, title, platform and year, artists, count, length and size, then
// "Play all", the favourite, the library button and a menu (add to playlist, play next, add
// to the end, and for the application's own download: download again, delete); below, one
// row per subsong with its number (the default subsong marked), title, scores, length and
// play button; rows a queue start would leave out as too short are greyed with the reason.
// While the file is fetched and probed a spinner shows; a failure offers "Retry". What it
// knows and does is its ContainerSubsongs'. It plays through the context of the page that
// opened it (a single subsong is that page's tapped song). GUI thread.

#include <QPointer>
#include <QWidget>

#include "screens/container_subsongs.h"
#include "ui/app_context.h"

class FitListView;
class QMenu;
class QScrollArea;
class QToolButton;
class PageBar;
class SubsongListModel;

class ContainerSubsongScreen : public QWidget {
  Q_OBJECT
public:
  // app: the opener's; it outlives the page. Without a play nothing plays, without the
  // routes the artists are plain text and the playlist entry is left out.
  ContainerSubsongScreen(SearchResult row, const AppContext& app, QWidget* parent = nullptr);

  ContainerSubsongs* subsongs() const { return c_; }
  // "probing", "error", "list", "none".
  QString bodyState() const;
  FitListView* list() const { return list_; }
  QMenu* menu() const;
  void runMenuItem(const QString& value);

protected:
  bool eventFilter(QObject* o, QEvent* e) override;

private:
  void rebuild();
  QWidget* buildHeader(QWidget* parent);
  QCoro::Task<void> confirmDelete();
  QCoro::Task<void> redownload();
  void closePage();

  ContainerSubsongs* c_;
  const AppContext& app_;
  PageBar* bar_;
  QScrollArea* scroll_;
  SubsongListModel* model_;
  FitListView* list_ = nullptr;
  QToolButton* menuButton_ = nullptr;
  QString builtState_;
};
