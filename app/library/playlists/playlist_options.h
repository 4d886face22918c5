#pragma once
// PlaylistOptions: the option sheet of one user playlist and every flow behind it: rename,
// move to a folder, back up to the account, stop the backup, publish (send for review),
// make private again, and delete. No instance state; each step after a wait checks that
// the calling widget still exists. GUI thread.

#include "library/playlists/playlist_account.h"
#include "library/playlists/publish_rules.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <functional>
#include <optional>

class QWidget;

class PlaylistOptions {
public:
  using Changed = std::function<QCoro::Task<void>()>;
  struct Known {
    std::optional<Playlist> review;  // with reviewKnown: what the caller knows (maybe none)
    bool reviewKnown = false;
    std::optional<QString> displayName;
    bool displayNameKnown = false;
    std::optional<QList<PlaylistFolder>> folders;
    int pendingReviews = 0;
    std::function<void()> onDeleted;
  };

  // The sheet's rows, in order, as choice names.
  static QStringList choicesFor(const UserPlaylist& playlist, const std::optional<Playlist>& review,
                                bool hasFolders);

  // remote: the account's copies of playlists (none: no account is reached).
  static QCoro::Task<void> show(QWidget* context, PlaylistRemote* remote, Changed onChanged,
                                UserPlaylist playlist, Known known);
  static QCoro::Task<void> publish(QWidget* context, PlaylistRemote* remote,
                                   UserPlaylist playlist, std::optional<QString> displayName,
                                   Changed onChanged, int pendingReviews);
  static QCoro::Task<void> withdraw(QWidget* context, UserPlaylist playlist, Changed onChanged);
  static QCoro::Task<void> backup(QWidget* context, PlaylistRemote* remote, UserPlaylist playlist);
  static QCoro::Task<void> rename(QWidget* context, PlaylistRemote* remote, UserPlaylist playlist,
                                  std::optional<Playlist> review, Changed onChanged);
};
