#pragma once
// PmPlaylistDetailScreen: one local preset playlist: its presets in order, each dragged by
// the handle at its start (or moved with Ctrl+Up and Ctrl+Down) and removed by the button at
// its end; a click (or Enter) plays the preset now. The bar makes the playlist the preset
// source, renames it or deletes it (closing the page). It follows the library database's
// changes and shows nothing of a playlist deleted elsewhere. GUI thread.

#include "persistence/pm_playlists.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <optional>

class PageBar;
class QListWidget;
class QStackedWidget;
class QToolButton;

class PmPlaylistDetailScreen : public QWidget {
  Q_OBJECT
public:
  explicit PmPlaylistDetailScreen(QString playlistId, QWidget* parent = nullptr);

  QCoro::Task<void> load();
  const std::optional<PmPlaylist>& playlist() const { return playlist_; }
  const QList<PmPlaylistItem>& items() const { return items_; }
  QListWidget* list() const { return list_; }
  QToolButton* useButton() const { return use_; }
  QToolButton* menuButton() const { return menu_; }
  // Moves the row at from so that it ends at to (counted without the row); what a drop does.
  void move(int from, int to);
  // The title a row shows: the item's name, else its file's name.
  static QString rowTitle(const PmPlaylistItem& item);
  // Where a row's handle and its remove button lie.
  static QRect handleRect(const QRect& row);
  static QRect removeRect(const QRect& row);

signals:
  void loaded();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void fill();
  void play(int row);
  void remove(int row);
  QCoro::Task<void> rename();
  QCoro::Task<void> deletePlaylist();

  QString id_;
  std::optional<PmPlaylist> playlist_;
  QList<PmPlaylistItem> items_;
  PageBar* bar_;
  QToolButton* use_;
  QToolButton* menu_;
  QStackedWidget* body_;
  QListWidget* list_;
  quint64 generation_ = 0;
};
