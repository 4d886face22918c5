#pragma once
// QuavenDbAccountOutbox: the player core's account outbox as the running app answers it. A
// catalogue song's play goes to the catalogue service at once; one the service did not take
// (offline, an error) waits in the catalogue-play outbox with its play event. A play of a
// file outside the catalogue and the player's favourite gestures are queued in the library
// database's outboxes. Every queued item waits for the account synchroniser, which it
// nudges. The database is not owned; once it is gone, writes throw. UI thread; the
// database work runs on its own worker.

#include <QPointer>

#include "playback/player_services.h"

class LocalDb;

class QuavenDbAccountOutbox final : public AccountOutbox {
public:
  explicit QuavenDbAccountOutbox(LocalDb* db);

  QCoro::Task<bool> logPlay(QString backend, qint64 listenedMs, QString songId,
                            std::optional<qint64> playEventId, qint64 playedAt) override;
  QCoro::Task<void> recordExtPlay(PlayReport play) override;
  QCoro::Task<void> recordLibraryChange(QString catalogueId, QString type, bool favourite,
                                        int subsongIdx) override;
  QCoro::Task<void> recordLocalLibraryChange(LocalFavouriteChange change) override;

private:
  LocalDb& db() const;  // throws once the database is gone

  QPointer<LocalDb> db_;
};
