#pragma once
// PlayRecorder: the play records of the loaded tracks. Each load gets a trace: its library
// row and play event are written in the background, and a write that lands after the next
// load keeps to its own play. It flushes the listened time to the event, marks the event
// kept off the account or pushed, and reports a play that counts to the account (log-play
// for a catalogue song, an external play for a file of the user's own). Owned by the
// PlayerController; UI thread.

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QObject>
#include <QString>
#include <map>
#include <optional>

#include "playback/player_services.h"

class PlayRecorder : public QObject {
  Q_OBJECT
public:
  explicit PlayRecorder(PlayerServices services, QObject* parent = nullptr);

  // A new load (its generation); the previous one's records are no longer current.
  void beginLoad(quint64 generation);
  // Writes the track row and the play event of the current load, then the recent album
  // (an album play, or a catalogue container with several subsongs, when recordAsAlbum).
  // subsongCount, when given, is the file's count still being probed: above 1 it is stored.
  void record(Track track, QString backend, bool recordAsAlbum,
              std::optional<QFuture<int>> subsongCount = std::nullopt);
  // The current track's collection, platform and year, once known (for the given file).
  void setOrigin(const QString& path, const QString& collectionSlug, const QString& platformName,
                 std::optional<int> year);
  // Reports the play to the account once it counts: 10 s heard and half the track (or
  // 30 s), or its end (forceEnd). Needs a signed-in account.
  void maybeReport(bool forceEnd, const Track& track, const QString& backend, qint64 listenedMs,
                   double durationS);
  // The current load's listened time goes to its event (now, or when the event lands).
  void flush(qint64 listenedMs);
  // A flushed listened time still waits for its event's row to be answered.
  bool flushAwaitsItsRow() const;

  std::optional<QString> trackId() const { return trackId_; }
  QString trackIdPath() const { return trackIdPath_; }
  std::optional<qint64> playEventId() const { return playEventId_; }
  bool reported() const { return reported_; }

signals:
  // The current load's row and event are in the library.
  void recorded();
  // A play event of any load landed (the recents changed).
  void playLanded();

private:
  struct LoadTrace {
    std::optional<qint64> eventId;
    bool flushed = false;
    qint64 listenedMs = 0;
    bool logged = false;
    bool pushed = false;
    // When the play started: its event and what the account is told carry this one instant.
    qint64 startedAt = 0;
  };

  QCoro::Task<void> persist(quint64 gen, Track track, QString backend, bool recordAsAlbum,
                            std::optional<QFuture<int>> subsongCount, qint64 startedAt);
  QCoro::Task<void> sendLogPlay(quint64 gen, std::optional<qint64> eventId, QString backend,
                                qint64 ms, QString songId, qint64 startedAt);
  qint64 startedAt(quint64 gen) const;
  QCoro::Task<void> sendExtPlay(PlayReport play);
  void applyFlush(const LoadTrace& t);
  void pushOrigin(const QString& trackId);

  PlayerServices services_;
  quint64 generation_ = 0;
  std::map<quint64, LoadTrace> traces_;
  std::optional<QString> trackId_;
  QString trackIdPath_;
  std::optional<qint64> playEventId_;
  bool reported_ = false;
  QString originPath_, collectionSlug_, platformName_;
  std::optional<int> year_;
};
