/*
 * Collects the membership questions asked in one turn of the event loop and answers them with a
 * single read. isInLibrary adds its probe to the pending batch and waits on the shared future;
 * flush detaches the batch, and answer runs the reader and fulfils the promise. A failed read
 * reaches each waiter as an empty result, which isInLibrary turns into an exception of its own.
 */
#include "blocks/library_membership.h"

#include "persistence/library_identity.h"
#include "persistence/local_db.h"
#include "platform/app_log.h"

#include <QCoro/QCoroFuture>
#include <QTimer>

struct LibraryMembership::Batch {
  QList<LibraryProbe> probes;
  // None: the read failed. The shared answer never carries an exception, so every waiter
  // resumes the same way.
  QPromise<std::optional<QHash<LibraryProbe, bool>>> promise;
  QFuture<std::optional<QHash<LibraryProbe, bool>>> future;
};

// has_value is hashed as well, so a probe without an album id and one with an empty id get
// different input.
size_t qHash(const LibraryProbe& p, size_t seed) {
  return qHashMulti(seed, p.type, p.refId, p.name, p.albumId.value_or(QString()),
                    p.albumId.has_value());
}

LibraryMembership::LibraryMembership(BatchReader reader, QObject* parent)
    : QObject(parent), reader_(std::move(reader)) {}

LibraryMembership::BatchReader LibraryMembership::databaseReader(LocalDb* db) {
  QPointer<LocalDb> guard(db);
  // The reader may outlive the database. It then returns a future that already failed, which
  // answer handles like any failed read.
  return [guard](QList<LibraryProbe> probes) -> QFuture<QHash<LibraryProbe, bool>> {
    if (!guard) {
      QPromise<QHash<LibraryProbe, bool>> failed;
      failed.start();
      failed.setException(std::make_exception_ptr(std::runtime_error("no library database")));
      failed.finish();
      return failed.future();
    }
    return guard->run([probes](sqlite3* db) {
      QHash<LibraryProbe, bool> out;
      for (const LibraryProbe& p : probes) {
        bool in = false;
        if (p.type == QLatin1String("album"))
          in = localdb::isAlbumInLibrary(db, p.refId, p.albumId);
        else if (p.type == QLatin1String("artist"))
          in = localdb::isArtistInLibrary(db, p.name, p.refId);
        else
          in = localdb::isInLibrary(db, p.type, p.refId);
        out.insert(p, in);
      }
      return out;
    });
  };
}

LibraryMembership& LibraryMembership::shared() {
  static LibraryMembership* instance = new LibraryMembership(databaseReader(LocalDb::instance()));
  return *instance;
}

// Fills only the fields the database reader uses for the type, so equal questions make equal
// probes and share one entry in the batch. A name given for a track, for instance, is left out.
LibraryProbe LibraryMembership::probeFor(const QString& type, const QString& refId,
                                         const QString& name,
                                         const std::optional<QString>& albumId) {
  LibraryProbe p;
  p.type = type;
  if (type == QLatin1String("album")) {
    p.refId = refId;
    p.albumId = albumId;
  } else if (type == QLatin1String("artist")) {
    p.refId = refId;
    p.name = name;
  } else {
    p.refId = libraryRefRewrite(refId);
  }
  return p;
}

QCoro::Task<bool> LibraryMembership::isInLibrary(LibraryProbe probe) {
  // Only the first request of a batch sets the timer; later ones find pending_ set and join.
  if (!pending_) {
    pending_ = std::make_shared<Batch>();
    pending_->promise.start();
    pending_->future = pending_->promise.future();
    // Every request of this turn of the event loop joins the batch.
    QTimer::singleShot(0, this, &LibraryMembership::flush);
  }
  if (!pending_->probes.contains(probe)) pending_->probes.append(probe);
  // The future is copied because flush clears pending_ while this coroutine waits.
  QFuture<std::optional<QHash<LibraryProbe, bool>>> answer = pending_->future;
  const std::optional<QHash<LibraryProbe, bool>> all = co_await answer;
  if (!all) throw std::runtime_error("library state read failed");
  co_return all->value(probe, false);
}

void LibraryMembership::flush() {
  // The batch is detached before the read starts, so a request that arrives during the read opens
  // a new batch instead of joining one whose probes were already handed over.
  std::shared_ptr<Batch> batch = std::move(pending_);
  pending_.reset();
  if (batch) answer(std::move(batch));
}

QCoro::Task<void> LibraryMembership::answer(std::shared_ptr<Batch> batch) {
  std::optional<QHash<LibraryProbe, bool>> answers;
  try {
    auto reading = reader_(batch->probes);
    answers = co_await reading;
  } catch (const std::exception& e) {
    logLine(logPersistence(),
            QStringLiteral("[LibraryButton] state read failed: ") + QString::fromUtf8(e.what()));
  }
  // A caught failure also gets here, with answers still empty; without a finished promise the
  // waiters would never resume.
  batch->promise.addResult(answers);
  batch->promise.finish();
}
