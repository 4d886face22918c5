#pragma once
// TrackLibraryState: what the library says of the loaded track and of recent plays: the
// favourite flag (read again on every library change; the toggle writes the track row and
// the library item, then records the gesture for the account) and the recents. A read that
// answers after the track changed is dropped. Owned by the PlayerController, which it asks
// for the loaded track; UI thread.

#include <QList>
#include <QObject>
#include <optional>

#include "playback/player_services.h"

class PlayerController;

class TrackLibraryState : public QObject {
  Q_OBJECT
public:
  TrackLibraryState(const PlayerController& player, PlayerServices services,
                    QObject* parent = nullptr);

  bool isFavourite() const { return isFavourite_; }
  const QList<RecentEntry>& recent() const { return recent_; }

  // The library reference of the loaded track ("<song id or path>?subsong=<n>"), or none.
  std::optional<QString> libraryRefId() const;
  // Another track is loaded: its own flag is read; the previous one's never shows on it.
  void trackChanged();
  QCoro::Task<void> refreshFavourite();
  // Flips the favourite flag of the persisted track and records the gesture for the
  // account. guardedRefId: the reference the caller saw, when it may differ from ours.
  QCoro::Task<void> toggleFavorite(QString guardedRefId = {});
  // Loads the recents and keeps them current on every library change.
  QCoro::Task<void> loadHistory();
  QCoro::Task<void> refreshRecent();
  void onLibraryChanged();

signals:
  void changed();

private:
  QCoro::Task<void> recordFavouriteForAccount(QString catalogueId, LocalFavouriteChange local);

  const PlayerController& player_;
  PlayerServices services_;
  bool isFavourite_ = false;
  quint64 favouriteQuery_ = 0;  // newest favourite read; older answers are dropped
  bool favouriteWriting_ = false;
  bool favouriteRefreshDue_ = false;
  QList<RecentEntry> recent_;
  bool historyListening_ = false;
  quint64 recentQuery_ = 0;
};
