/*
 * Registers the pools it makes and empties them at exit. drainBeforeExit() alternates between
 * waiting for the pools and delivering posted events, because either can give rise to more of the
 * other.
 */
#include "platform/worker_pools.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QList>
#include <QMutex>
#include <QThreadPool>

#include <algorithm>

namespace workerpools {

namespace {

QMutex& poolsLock() {
  static QMutex lock;
  return lock;
}

QList<QThreadPool*>& createdPools() {
  static QList<QThreadPool*> pools;
  return pools;
}

// Returns a copy, so the lock is not held while a task runs that may call create(); a pool added
// meanwhile joins the next pass.
QList<QThreadPool*> allPools() {
  QMutexLocker locker(&poolsLock());
  return QList<QThreadPool*>{QThreadPool::globalInstance()} + createdPools();
}

// Counts what the UI thread's objects receive, to tell whether a pass delivered anything.
class DeliveryCounter : public QObject {
public:
  bool eventFilter(QObject*, QEvent*) override {
    ++delivered;
    return false;
  }
  int delivered = 0;
};

}  // namespace

QThreadPool* create(int maxThreads, int expiryTimeoutMs) {
  auto* pool = new QThreadPool;
  pool->setMaxThreadCount(maxThreads);
  pool->setExpiryTimeout(expiryTimeoutMs);
  QMutexLocker locker(&poolsLock());
  createdPools().append(pool);
  return pool;
}

bool drainBeforeExit(int timeoutMs) {
  const QDeadlineTimer deadline(timeoutMs);
  DeliveryCounter counter;
  QCoreApplication::instance()->installEventFilter(&counter);
  bool quiet = false;
  while (!quiet && !deadline.hasExpired()) {
    const QList<QThreadPool*> pools = allPools();
    for (QThreadPool* pool : pools) pool->waitForDone(int(deadline.remainingTime()));
    // Reset before each delivery, so the count covers this pass alone.
    counter.delivered = 0;
    QCoreApplication::sendPostedEvents();
    // Both tests are needed: a delivered event may have started a task, and a task may have posted
    // an event.
    quiet = counter.delivered == 0 &&
            std::all_of(pools.begin(), pools.end(),
                        [](QThreadPool* pool) { return pool->activeThreadCount() == 0; });
  }
  QCoreApplication::instance()->removeEventFilter(&counter);
  return quiet;
}

}  // namespace workerpools
