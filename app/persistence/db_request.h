#pragma once
// DbRequest: the future of a request to LocalDb's worker, tied to the LocalDb that made it.
// The worker answers every request it took before the LocalDb is destroyed, but the awaiting
// coroutine only resumes later, from the event loop, when the object may be gone. Awaited, a
// DbRequest therefore answers only while its owner lives; otherwise the await throws
// DbClosedError, so no continuation runs against the dead object and an awaiting caller gets
// an error instead of a hang. Used as a plain QFuture (result(), waitForFinished()) it is one.

#include "persistence/sqlite_db.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <coroutine>
#include <type_traits>
#include <utility>

namespace localdb {

class DbClosedError : public DbError {
public:
  DbClosedError() : DbError("the library database was closed before it answered") {}
};

template <typename R>
class DbRequest : public QFuture<R> {
public:
  DbRequest(QFuture<R> future, QObject* owner) : QFuture<R>(std::move(future)), owner_(owner) {}

  auto operator co_await() const { return Awaiter{*this, owner_}; }

private:
  struct Awaiter {
    QFuture<R> future;
    QPointer<QObject> owner;

    bool await_ready() const { return future.isFinished() || future.isCanceled(); }
    void await_suspend(std::coroutine_handle<> waiter) {
      auto* watcher = new QFutureWatcher<R>;
      QObject::connect(watcher, &QFutureWatcherBase::finished, [watcher, waiter] {
        watcher->deleteLater();
        waiter.resume();
      });
      watcher->setFuture(future);
    }
    R await_resume() {
      if (!owner) throw DbClosedError();
      if constexpr (std::is_void_v<R>)
        future.waitForFinished();  // rethrows the worker's exception
      else
        return future.result();
    }
  };

  QPointer<QObject> owner_;
};

}  // namespace localdb
