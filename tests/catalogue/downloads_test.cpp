/*
 * Tests what steers downloads without a server: cancel tokens, the shared status display and the
 * DownloadManager queue. A token is made current for the length of a run() call, and the manager
 * starts each job with its own token current, which is how a job's code finds the token that can
 * stop it. The display and the ambient token belong to QuavenDb as a whole and outlive a test, so
 * the fixture resets state before each one. Timing rests on the event loop and on the catalogue
 * time scale.
 */
#include "catalogue/download_manager.h"
#include "catalogue_fixture.h"
#include "support/catalogue_access.h"
#include "support/event_wait.h"

#include <QElapsedTimer>

#include <QCoro/QCoroTimer>

namespace {

QCoro::Task<void> sleepMs(int ms) { co_await QCoro::sleepFor(std::chrono::milliseconds(ms)); }

// The scale is restored after the test as well as before it, because a failed ASSERT leaves the
// test body early and would otherwise pass a shortened clock on to later suites.
class DownloadsTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { ensureApp(); }
  void SetUp() override {
    TestAccess<QuavenDb>::resetState();
    catalogue_timing::setScale(1.0);
  }
  void TearDown() override { catalogue_timing::setScale(1.0); }
};

}  // namespace

TEST_F(DownloadsTest, CancelTokenRunsListenersOnce) {
  auto token = DownloadCancelToken::create();
  QStringList calls;
  // The first listener throws on purpose: cancel() must swallow that and still reach "b".
  token->registerListener([&] {
    calls << "a";
    throw std::runtime_error("listener fails");
  });
  const quint64 gone = token->registerListener([&] { calls << "gone"; });
  token->registerListener([&] { calls << "b"; });
  token->unregisterListener(gone);
  token->cancel();
  token->cancel();
  EXPECT_EQ(calls, (QStringList{"a", "b"}));
  // The token is already cancelled, so the listener runs inside registerListener and is not kept;
  // that is why the count below is zero.
  token->registerListener([&] { calls << "late"; });
  EXPECT_EQ(calls.last(), QStringLiteral("late"));
  EXPECT_EQ(token->listenerCount(), 0u);
  EXPECT_THROW(token->throwIfCancelled(QStringLiteral("x")), DownloadCancelledException);
}

TEST_F(DownloadsTest, CurrentTokenAndAmbientReplacement) {
  EXPECT_EQ(DownloadCancelToken::current(), nullptr);
  auto outer = DownloadCancelToken::create();
  auto inner = DownloadCancelToken::create();
  // run() puts the previous token back when it returns, so nested calls unwind from inner to outer
  // and then to none.
  outer->run([&] {
    EXPECT_EQ(DownloadCancelToken::current(), outer);
    inner->run([&] { EXPECT_EQ(DownloadCancelToken::current(), inner); });
    EXPECT_EQ(DownloadCancelToken::current(), outer);
  });
  EXPECT_EQ(DownloadCancelToken::current(), nullptr);

  // Held here because cancelAmbientDownloads puts a new token in place; without this pointer the
  // cancelled one could not be examined.
  const auto old = QuavenDb::ambientCancel();
  QuavenDb::downloadStatus().set(DownloadInfo{QStringLiteral("x"), std::nullopt, std::nullopt, 0});
  QuavenDb::cancelAmbientDownloads();
  EXPECT_TRUE(old->isCancelled());
  EXPECT_FALSE(QuavenDb::ambientCancel()->isCancelled());
  EXPECT_FALSE(QuavenDb::downloadStatus().value().has_value());
}

TEST_F(DownloadsTest, FailureDisplayClearsAfterSixSecondsUnlessAnActivityReplacedIt) {
  catalogue_timing::setScale(0.5);  // 6 s -> 3 s
  // When the display went, on the failures' clock (a timer of seconds may fire 5 % early).
  QElapsedTimer clock;
  // Negative means not cleared yet. Only the first clearing is recorded.
  qint64 clearedAt = -1;
  // Context of the connection, declared after the variables the handler captures, so it is
  // destroyed first and cuts the connection while they still exist.
  QObject watch;
  QObject::connect(&QuavenDb::downloadStatus(), &DownloadStatus::changed, &watch, [&] {
    if (!QuavenDb::downloadStatus().value() && clearedAt < 0) clearedAt = clock.elapsed();
  });
  clock.start();
  QuavenDb::statusFail(QStringLiteral("a"), QStringLiteral("first"));
  spinFor(1500);
  const qint64 secondAt = clock.elapsed();
  // Comes about 1.5 s after the first failure, so the first timer is due near 3 s and this
  // failure's own near 4.5 s.
  QuavenDb::statusFail(QStringLiteral("b"), QStringLiteral("second"));
  ASSERT_TRUE(QuavenDb::downloadStatus().value());
  EXPECT_EQ(QuavenDb::downloadStatus().value()->error, QStringLiteral("second"));
  ASSERT_TRUE(testwait::waitFor([&] { return clearedAt >= 0; }, 15000));
  // The nominal time is 3000 ms; a timer 5 % early fires at 2850, and 2800 leaves a little more
  // room. The upper bound uses the same 2850, counted from the second failure.
  EXPECT_GE(clearedAt, 2800) << "the failure went before its time";
  // The first timer clears the newer failure too, before that one's own timer is due.
  EXPECT_LT(clearedAt, secondAt + 2850);

  catalogue_timing::setScale(0.05);  // 300 ms
  QuavenDb::statusFail(QStringLiteral("a"), QStringLiteral("failed"));
  // An activity takes the display over while the failure's timer is still running; when that timer
  // fires it must leave "next" alone.
  QuavenDb::downloadStatus().set(
      DownloadInfo{QStringLiteral("next"), std::nullopt, std::nullopt, 0});
  // Timers of one length fire in the order they were started: this one after the failure's.
  bool failureTimerDue = false;
  QTimer::singleShot(catalogue_timing::scaled(6'000), &watch, [&] { failureTimerDue = true; });
  ASSERT_TRUE(testwait::waitFor([&] { return failureTimerDue; }));
  ASSERT_TRUE(QuavenDb::downloadStatus().value());
  EXPECT_EQ(QuavenDb::downloadStatus().value()->label, QStringLiteral("next"));
}

TEST_F(DownloadsTest, ManagerRunsOneJobAtATimeUnderItsToken) {
  DownloadManager m;
  SignalCounter changed(&m, &DownloadManager::changed);
  QStringList ran;
  std::map<QString, DownloadCancelToken::Ptr> seen;
  // Returns a function that starts the job, not a running job, so "ran" and "seen" are filled only
  // when the manager gives the job its turn.
  auto job = [&](QString name, int ms, bool fail = false) {
    return [&, name, ms, fail]() -> QCoro::Task<void> {
      seen[name] = DownloadCancelToken::current();
      ran << name;
      co_await sleepMs(ms);
      if (fail) throw std::runtime_error("job failed");
    };
  };
  m.enqueue(QStringLiteral("A"), job(QStringLiteral("A"), 200), QStringLiteral("album|a"));
  m.enqueue(QStringLiteral("B"), job(QStringLiteral("B"), 10, true), QStringLiteral("album|b"));
  m.enqueue(QStringLiteral("C"), job(QStringLiteral("C"), 10), QStringLiteral("album|c"));
  m.enqueue(QStringLiteral("D"), job(QStringLiteral("D"), 10), QStringLiteral("album|d"));
  const int notified = changed.count();
  // Duplicates are recognised by the third argument, not by title: "album|a" belongs to the
  // running job and "album|b" to a waiting one, and both are refused.
  m.enqueue(QStringLiteral("A again"), job(QStringLiteral("A2"), 10), QStringLiteral("album|a"));
  m.enqueue(QStringLiteral("B again"), job(QStringLiteral("B2"), 10), QStringLiteral("album|b"));
  EXPECT_EQ(changed.count(), notified) << "duplicates change nothing and notify nobody";
  // No event loop has run yet, so enqueue itself started A.
  ASSERT_TRUE(m.active());
  EXPECT_EQ(m.active()->title, QStringLiteral("A"));
  EXPECT_EQ(seen[QStringLiteral("A")], m.active()->token);

  // The waiting list is B, C, D without the active A, and a target of 99 is taken as the end.
  m.reorderAdjusted(0, 99);  // B to the end: C, D, B
  EXPECT_EQ(m.pending()[2].title, QStringLiteral("B"));
  m.remove(m.pending()[1].id);  // D never runs
  m.remove(m.active()->id);     // cancels A's token, A stays active
  EXPECT_TRUE(m.active()->token->isCancelled());
  EXPECT_EQ(m.active()->title, QStringLiteral("A"));

  // Paused before A ends; otherwise C would start at once and the waiting list could not be seen
  // at two.
  m.pause();
  EXPECT_TRUE(testwait::waitFor([&] { return !m.active(); }));  // A's sleep ignores its token
  EXPECT_EQ(m.pending().size(), 2) << "paused: nothing new starts";
  m.resume();
  EXPECT_TRUE(testwait::waitFor([&] { return ran.size() == 3 && !m.active(); }));
  EXPECT_EQ(ran, (QStringList{"A", "C", "B"})) << "a failing job is followed by the next";

  m.enqueue(QStringLiteral("E"), job(QStringLiteral("E"), 200), QStringLiteral("e"));
  m.enqueue(QStringLiteral("F"), job(QStringLiteral("F"), 10), QStringLiteral("f"));
  // F's id. F is dropped without running, yet G must get a higher one: ids are not reused.
  const int lastId = m.pending().last().id;
  m.cancelAll();
  EXPECT_TRUE(m.pending().isEmpty());
  ASSERT_TRUE(testwait::waitFor([&] { return !m.active(); }));  // E's sleep ignores its token
  m.enqueue(QStringLiteral("G"), job(QStringLiteral("G"), 10), QStringLiteral("g"));
  ASSERT_TRUE(m.active());
  EXPECT_GT(m.active()->id, lastId);
  EXPECT_TRUE(testwait::waitFor([&] { return !m.active(); }));
}
