#pragma once
// PlayerSheetHooks: what the player's sheets reach in higher layers (the song-notes sheet,
// the playlist picker, the settings pages, the library's import of a file before it joins
// the library), filled by the shell at start-up; an empty slot hides or skips its action.
// GUI thread only.

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "catalogue/song_context.h"

class QWidget;

struct PlayerSheetHooks {
  static inline std::function<void(QWidget* context, const QList<SongNote>& notes)> showSongNotes;
  // resolve answers the local track ids to add once the user picked a playlist.
  static inline std::function<void(QWidget* context,
                                   std::function<QCoro::Task<QStringList>()> resolve)>
      addToPlaylist;
  static inline std::function<void()> openSettings;
  static inline std::function<void(const QString& artistName)> openArtist;
  static inline std::function<void(const QString& backend)> openEngineSettings;
  // The queue's answer to a deleted file: the player stops when it plays it, the queue drops
  // its entries.
  static inline std::function<QCoro::Task<bool>(QString path)> handleDeletedTrack;
  // Leaves the full player (its close animation), for actions that navigate elsewhere.
  static inline std::function<void()> dismissPlayer;
  // The library's form of making a reference addable (it may import the file, asking the
  // user); none: cancelled or refused. Unset: references are decided without importing.
  static inline std::function<QCoro::Task<std::optional<QString>>(QWidget* context, QString refId)>
      ensureLibraryRef;
};
