#include "persistence/job_wait.h"
#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>
#include <optional>

namespace {

class FakeJob : public QObject {
  Q_OBJECT
signals:
  void finished();
};

QCoro::Task<FakeJob*> await(FakeJob* job, int limitMs) {
  co_return co_await JobWait<FakeJob>(job, &FakeJob::finished, std::chrono::milliseconds(limitMs));
}

// Runs the loop until the wait has answered; the answer is the job or nullptr.
struct Waiting {
  std::optional<FakeJob*> answer;
  int answers = 0;
  Waiting(FakeJob* job, int limitMs) {
    await(job, limitMs).then([this](FakeJob* j) {
      answer = j;
      ++answers;
    });
  }
  void settle() {
    while (!answer) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
};

void drainLoop() {
  QThread::msleep(5);
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

}  // namespace

TEST(JobWait, AnswersWithTheJobThatFinishesInTime) {
  FakeJob job;
  Waiting w(&job, 60'000);
  emit job.finished();
  w.settle();
  EXPECT_EQ(*w.answer, &job);
}

TEST(JobWait, JobEndingInsideItsStartIsNotMissed) {
  FakeJob job;
  auto task = [](FakeJob* job) -> QCoro::Task<FakeJob*> {
    JobWait<FakeJob> wait(job, &FakeJob::finished, std::chrono::milliseconds(60'000));
    emit job->finished();
    QCoreApplication::sendPostedEvents(job, QEvent::MetaCall);
    co_return co_await wait;
  }(&job);
  std::optional<FakeJob*> answer;
  task.then([&](FakeJob* j) { answer = j; });
  while (!answer) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  EXPECT_EQ(*answer, &job);
}

// A keyring that answers after the limit: the late answer must neither count as on time
// nor touch the wait that already ended (it crashed the app when it did).
TEST(JobWait, LateFinishAfterTheLimitIsIgnored) {
  FakeJob job;
  Waiting w(&job, 1);
  w.settle();
  EXPECT_EQ(*w.answer, nullptr);
  emit job.finished();
  drainLoop();
  EXPECT_EQ(*w.answer, nullptr);
  EXPECT_EQ(w.answers, 1);
}

// The job's "finished" is already queued when the limit fires in the same turn of the loop.
TEST(JobWait, FinishQueuedBehindAnExpiredLimitIsIgnored) {
  auto* job = new FakeJob;
  QPointer<FakeJob> guard(job);
  // Both timers fall due before the loop runs again; the job's finish comes first, its
  // queued delivery only after the limit's.
  QTimer::singleShot(1, job, [job] { emit job->finished(); });
  Waiting w(job, 2);
  QThread::msleep(20);
  w.settle();
  EXPECT_EQ(*w.answer, nullptr);
  drainLoop();
  EXPECT_EQ(w.answers, 1);
  delete job;
  drainLoop();
  EXPECT_TRUE(guard.isNull());
}

#include "job_wait_test.moc"
