#pragma once
// PlayerOptionsSheet: the actions on the current track from the player's more-options
// button: add to or remove from the library, its album, its subsong list, each of its
// artists (for a local file only the names the catalogue knows), its song notes, a
// playlist, download it again, the settings of the engine that plays it or the general
// settings, and deleting a downloaded file. Every navigation closes the sheet first.
// LibraryToggleButton is the player's small library control for the same track.
// GUI thread; the controller outlives them.

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QSet>
#include <QToolButton>
#include <QWidget>
#include <functional>
#include <optional>

#include "catalogue/song_context.h"
#include "ui/router.h"

class PlayerController;
class QVBoxLayout;

// The library's way of making a reference addable (it may import the file, asking the
// user); none: cancelled or refused. Empty: the reference is decided without importing.
using LibraryRefEnsurer =
    std::function<QCoro::Task<std::optional<QString>>(QWidget* context, QString refId)>;

// What the sheet reaches beyond the player, filled by the shell for the screen that opens
// it, each navigation leaving the player first. An empty action hides its row.
struct PlayerOptionsActions {
  std::function<void(AlbumRef album)> onViewAlbum;
  std::function<void(QString name)> onViewArtist;
  std::function<void()> onViewSubsongs;  // none: the track is no container's
  std::function<void()> onRedownload;
  std::function<void()> onOpenSettings;
  std::function<void(QString backend)> onOpenEngineSettings;
  std::function<void(QWidget* context, QList<SongNote> notes)> onShowNotes;
  // resolve answers the local track ids to add once the user picked a playlist.
  std::function<void(QWidget* context, std::function<QCoro::Task<QStringList>()> resolve)>
      onAddToPlaylist;
  // The queue's answer to a deleted file: the player stops when it plays it, the queue drops
  // its entries.
  std::function<QCoro::Task<bool>(QString path)> onFileDeleted;
  LibraryRefEnsurer ensureLibraryRef;
};

class PlayerOptionsSheet : public QWidget {
  Q_OBJECT
public:
  PlayerOptionsSheet(PlayerController* controller, QString refId, PlayerOptionsActions actions,
                     QWidget* parent = nullptr);
  // Nothing without a library reference.
  static void show(QWidget* context, PlayerController* controller, PlayerOptionsActions actions);

  bool inLibrary() const { return inLibrary_; }
  const QSet<QString>& knownServerArtists() const { return knownArtists_; }
  bool localAlbumFound() const { return localAlbumFound_; }
  // The start-up lookups have answered (they may before the sheet is shown).
  bool isChecked() const { return checked_; }

signals:
  // The start-up lookups answered (library state, artists, album).
  void checked();

private:
  QCoro::Task<void> start();
  void rebuild();
  void rebuildRows();
  void close();
  QCoro::Task<void> toggleLibrary();
  QCoro::Task<void> deleteDownload();

  QPointer<PlayerController> controller_;
  QString refId_;
  PlayerOptionsActions actions_;
  QVBoxLayout* rows_ = nullptr;
  bool inLibrary_ = false;
  bool busy_ = false;
  QSet<QString> knownArtists_;
  bool localAlbumFound_ = false;
  bool checked_ = false;
};

class LibraryToggleButton : public QToolButton {
  Q_OBJECT
public:
  LibraryToggleButton(PlayerController* controller, LibraryRefEnsurer ensureRef,
                      QWidget* parent = nullptr);
  bool inLibrary() const { return inLibrary_; }

private:
  QCoro::Task<void> recheck();
  QCoro::Task<void> toggle();
  void refresh();

  QPointer<PlayerController> controller_;
  LibraryRefEnsurer ensureRef_;
  QString refId_;
  bool inLibrary_ = false;
  bool busy_ = false;
  quint64 generation_ = 0;
};

// The steps shared by the sheet and the button: makes the reference addable when adding,
// writes the change, records it for sync, and shows the message. Answers the new state,
// or none when the user cancelled.
QCoro::Task<std::optional<bool>> togglePlayerTrackInLibrary(QWidget* context,
                                                            PlayerController* controller,
                                                            QString refId, bool wasIn,
                                                            std::function<void()> beforeWrite,
                                                            LibraryRefEnsurer ensureRef);

// The player's favourite button: a favourite is removed at once; otherwise the reference is
// first made addable (it may import the file or be refused), then marked.
QCoro::Task<void> togglePlayerFavourite(QWidget* context, PlayerController* controller,
                                        LibraryRefEnsurer ensureRef);
