#pragma once
// LibraryMembership: the "is it in the library?" reads of every library button, gathered.
// A screen of catalogue rows shows dozens of buttons, and each re-reads its state at every
// change notification of the database: requests made in one turn of the event loop are
// merged (equal probes once) into a single request to the database worker. No widget; GUI
// thread.

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class LocalDb;

struct LibraryProbe {
  QString type;  // "track", "album", "artist" or "playlist"
  QString refId;
  QString name;                    // artists: also matched by name
  std::optional<QString> albumId;  // albums: also matched by album id
  friend bool operator==(const LibraryProbe&, const LibraryProbe&) = default;
};
size_t qHash(const LibraryProbe& p, size_t seed = 0);

class LibraryMembership : public QObject {
  Q_OBJECT
public:
  // Answers every probe of one batch (on whatever thread it likes; the result is delivered
  // on this object's thread).
  using BatchReader = std::function<QFuture<QHash<LibraryProbe, bool>>(QList<LibraryProbe>)>;

  explicit LibraryMembership(BatchReader reader, QObject* parent = nullptr);
  // Reads through the database's worker: one request per batch.
  static BatchReader databaseReader(LocalDb* db);
  // The process's one instance, over LocalDb::instance().
  static LibraryMembership& shared();

  // The answer for probe, read in the next batch. A failed batch fails its requests.
  QCoro::Task<bool> isInLibrary(LibraryProbe probe);

  // The rewritten id a track is stored under (set by the identity rules); the probe a
  // button makes for its type and ref.
  static LibraryProbe probeFor(const QString& type, const QString& refId, const QString& name,
                               const std::optional<QString>& albumId);

private:
  struct Batch;
  void flush();
  QCoro::Task<void> answer(std::shared_ptr<Batch> batch);

  BatchReader reader_;
  std::shared_ptr<Batch> pending_;
};
