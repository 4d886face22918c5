// A LocalDb destroyed while its requests are still in flight: the worker answers them, but
// nothing resumes against the dead object, and whoever awaits one gets an error, not a hang.
#include "persistence/local_db.h"
#include "support/run_task.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QTemporaryDir>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>

using namespace localdb;

namespace {

// Builds the LocalDb in storage the test keeps and zeroes it once destroyed, so an operation
// that resumes against it dereferences null and crashes rather than passing on freed memory
// that happens to look alive.
class DoomedDb {
public:
  explicit DoomedDb(const QTemporaryDir& dir) {
    MigrationEnv env;
    env.appSupportDir = dir.path();
    db_ = new (storage_) LocalDb(dir.filePath("quaven_local.db"), env);
  }
  ~DoomedDb() { destroy(); }
  LocalDb& operator*() { return *db_; }
  LocalDb* operator->() { return db_; }

  // Holds the worker so that what is asked next is still unanswered when the database goes.
  void holdWorker() {
    db_->run([this](sqlite3*) { held_.acquire(); });
  }
  // Lets the held worker go and destroys the database: the destructor waits for the worker to
  // answer every request, and those answers reach their awaiters only from the event loop.
  void destroy() {
    if (!db_) return;
    held_.release();
    db_->~LocalDb();
    db_ = nullptr;
    std::memset(storage_, 0, sizeof storage_);
  }

private:
  alignas(LocalDb) unsigned char storage_[sizeof(LocalDb)];
  LocalDb* db_ = nullptr;
  QSemaphore held_;
};

// The answers of the destroyed database's worker, delivered.
void deliverAnswers() {
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace

TEST(LocalDbLifetime, UnawaitedWritesAnsweringAfterTheDatabaseIsGoneLeaveItAlone) {
  struct Write {
    const char* name;
    std::function<QCoro::Task<void>(LocalDb&)> start;
  };
  // One of each shape that touches the database after its answer: a notifying family call, a
  // batch, a write that emits at once, and one with its own continuation.
  const std::vector<Write> writes = {
      {"notifying",
       [](LocalDb& db) -> QCoro::Task<void> {
         auto creating = db.createPlaylist("Road");
         co_await creating;
       }},
      {"batch", [](LocalDb& db) { return db.runBatchWrites([](sqlite3*) {}); }},
      {"emitting", [](LocalDb& db) { return db.setFavorite("track-1", true); }},
      {"own continuation",
       [](LocalDb& db) {
         return db.backfillTrackIdentity("/m/a.mod", QString("album"), std::nullopt, std::nullopt);
       }},
  };
  for (const Write& w : writes) {
    SCOPED_TRACE(w.name);
    QTemporaryDir dir;
    DoomedDb db(dir);
    ASSERT_TRUE(QCoro::waitFor(db->initialize()));
    db.holdWorker();
    QCoro::Task<void> write = w.start(*db);
    ASSERT_FALSE(write.isReady());
    db.destroy();
    deliverAnswers();
    EXPECT_TRUE(write.isReady());
  }
}

TEST(LocalDbLifetime, AwaitingCallersResumeWithAnErrorOnceTheDatabaseIsGone) {
  QTemporaryDir dir;
  DoomedDb db(dir);
  ASSERT_TRUE(QCoro::waitFor(db->initialize()));
  db.holdWorker();
  QCoro::Task<void> favourite = db->setFavorite("track-1", true);
  QCoro::Task<QList<UserPlaylist>> read = db->getPlaylists();
  db.destroy();
  EXPECT_THROW(runTask(std::move(favourite)), DbClosedError);
  // Its answer came, but from a database that is gone.
  EXPECT_THROW(runTask(std::move(read)), DbClosedError);
}
