#pragma once
// The add-to-playlist sheet: browse the playlist folders or filter playlists by name, tick
// one or more, create a playlist or folder on the spot, then append the tracks to every
// ticked playlist at once, asking first what to do with tracks some of them already hold.
// The track ids are produced only when the user confirms. GUI thread.

#include "persistence/playlists.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QWidget>
#include <functional>

class PlaylistRemote;

class QLabel;
class QLineEdit;
class QToolButton;
class QPushButton;
class QVBoxLayout;

using ResolveTrackIds = std::function<QCoro::Task<QStringList>()>;

class AddToPlaylistSheet : public QWidget {
  Q_OBJECT
public:
  // remote: the account's copies of the playlists added to (none: no account is reached).
  AddToPlaylistSheet(ResolveTrackIds resolve, PlaylistRemote* remote, QWidget* parent = nullptr);

  QCoro::Task<void> reload();
  void enterFolder(const PlaylistFolder& folder);
  void goBack();
  void setTicked(const QString& playlistId, bool ticked);
  QCoro::Task<void> create();
  QCoro::Task<void> confirm();

  QLineEdit* filter() const { return filter_; }
  QPushButton* confirmButton() const { return confirm_; }
  const QStringList& selected() const { return selected_; }
  const QList<UserPlaylist>& playlists() const { return playlists_; }
  const QList<PlaylistFolder>& folders() const { return folders_; }

signals:
  void reloaded();

private:
  void rebuild();
  std::optional<QString> folderId() const;

  ResolveTrackIds resolve_;
  PlaylistRemote* remote_;
  QStringList selected_;  // insertion order
  QString focusRow_;      // the row the keys go to once the rows are made again
  QList<PlaylistFolder> path_;
  QList<PlaylistFolder> folders_;
  QList<UserPlaylist> playlists_;
  bool busy_ = false;
  quint64 serial_ = 0;

  QLineEdit* filter_;
  QWidget* pathRow_;
  QToolButton* backButton_;
  QLabel* pathLabel_;
  QWidget* list_;  // the scrolling rows, hidden while there are none
  QWidget* rows_;
  QVBoxLayout* rowsLayout_;
  QLabel* empty_;
  QPushButton* confirm_;
};

// Opens the sheet over the window of context; completes when it closes.
QFuture<QVariant> showAddToPlaylistSheet(QWidget* context, ResolveTrackIds resolve,
                                         PlaylistRemote* remote);
