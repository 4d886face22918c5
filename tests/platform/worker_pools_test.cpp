#include "platform/worker_pools.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QSemaphore>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A chain of `stages` pool tasks, each continued on the UI thread, the first held until the
// exit drain has begun. Its context and watcher outlive the application object, as a
// process-wide service's do, so whatever is still queued for them is destroyed with it.
int quitWhileWorkRuns(int stages) {
  int argc = 1;
  char name[] = "worker_pools_test";
  char* argv[] = {name, nullptr};
  auto* app = new QCoreApplication(argc, argv);
  QThreadPool* pool = workerpools::create(2, 1000);
  auto* context = new QObject;
  QSemaphore gate;
  std::function<QFuture<int>(int)> stage = [&](int left) {
    return QtConcurrent::run(pool,
                             [&gate, left, stages] {
                               if (left == stages) gate.acquire();
                               return left;
                             })
        .then(context, [&stage](int done) {
          if (done > 1) stage(done - 1);
          return done;
        });
  };
  auto* watcher = new QFutureWatcher<int>;
  watcher->setFuture(stage(stages));
  std::thread late([&gate] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    gate.release();
  });
  const bool drained = workerpools::drainBeforeExit(5000);
  late.join();
  pool->waitForDone();
  delete app;
  return drained ? 0 : 2;
}

// Runs the case in a child process: a hang in the application object's destruction shows as
// a child that does not end.
int exitCodeWithin(int stages, std::chrono::seconds limit) {
  const pid_t child = fork();
  if (child == 0) _exit(quitWhileWorkRuns(stages));
  const auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

TEST(WorkerPoolsTest, ApplicationEndsWhileContinuationsAreStillOnTheirWay) {
  // One stage: its continuation is queued after the drain began. Three: each continuation
  // starts more work, queued only after the pass that ran it.
  for (int stages : {1, 3}) {
    SCOPED_TRACE(stages);
    EXPECT_EQ(exitCodeWithin(stages, std::chrono::seconds(10)), 0);
  }
}

}  // namespace
