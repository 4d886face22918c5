#pragma once
// QueuePersistence: the saved queue "queue_state.json" and the crash flag "loading.flag"
// in the application-support folder. The composition root owns the run's one (instance());
// used on the UI thread. Saves are coalesced: bursts of changes become one write a moment later,
// made on one writer thread (so writes stay in order), each to a temporary file renamed into place;
// flush() writes what is pending and waits for the writer; so does the destruction at quit.
// No failure reaches the caller.
//
// The queue's stored form is read and written here only: {"v":1,"idx":n,"items":[...]}, an
// item {"t":"online","s":seq,"r":row} or {"t":"local","s":seq,"id":trackId,"m":record},
// written with the members in that order and read in any.

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>
#include <functional>
#include <optional>

#include "platform/root_service.h"
#include "playback/queue_model.h"

// The stored form of a queue, as the file holds it; any thread.
QByteArray savedQueueText(const PlayQueue::Saved& saved);

// The library ids of a stored queue's local items, each once, in order.
QStringList savedLocalTrackIds(const QJsonObject& saved);

// Parsing of a stored queue. lookupLocal answers the current library record of a track id
// (none: the stored record is taken). Malformed items are skipped with a log line.
struct RestoredQueue {
  std::vector<QueueItemPtr> items;
  int index = 0;
};
using LocalLookup = std::function<std::optional<TrackRecord>(const QString& trackId)>;
RestoredQueue parseSavedQueue(const QJsonObject& saved, PlayQueue& seqSource,
                              const LocalLookup& lookupLocal);

class QueuePersistence : public QObject, public RootService<QueuePersistence> {
  Q_OBJECT
public:
  // Binds the folder and notices a crash during the previous track load (the flag is then
  // deleted, so a crash is answered by exactly one safe launch).
  explicit QueuePersistence(const QString& dir, int coalesceMs = 150);
  ~QueuePersistence() override;  // writes what is pending first
  static QueuePersistence* instance() { return current(); }  // nullptr when none lives

  bool crashedDuringLoad() const { return crashedDuringLoad_; }
  QString dir() const { return dir_; }
  QString queuePath() const;
  QString flagPath() const;

  void save(PlayQueue::Saved queue);  // coalesced, turned into its stored form by the writer
  void flush();  // writes a pending save now
  bool hasPendingSave() const { return pending_.has_value(); }
  std::optional<QJsonObject> load() const;
  void clear();

  void markLoading(const QString& enginePath);  // on disk before it returns
  void clearLoading();

  // The write itself, atomic; false on failure (logged).
  static bool writeAtomically(const QString& path, const QByteArray& bytes);

private:
  QString dir_;
  bool crashedDuringLoad_ = false;
  void startWrite();
  std::optional<PlayQueue::Saved> pending_;
  QTimer timer_;
  QThreadPool writer_;
};
