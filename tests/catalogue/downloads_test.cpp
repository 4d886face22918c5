#include "catalogue/download_manager.h"
#include "catalogue_fixture.h"
#include "support/catalogue_access.h"

#include <QCoro/QCoroTimer>

namespace {

QCoro::Task<void> sleepMs(int ms) { co_await QCoro::sleepFor(std::chrono::milliseconds(ms)); }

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
  token->registerListener([&] { calls << "late"; });
  EXPECT_EQ(calls.last(), QStringLiteral("late"));
  EXPECT_EQ(token->listenerCount(), 0u);
  EXPECT_THROW(token->throwIfCancelled(QStringLiteral("x")), DownloadCancelledException);
}

TEST_F(DownloadsTest, CurrentTokenAndAmbientReplacement) {
  EXPECT_EQ(DownloadCancelToken::current(), nullptr);
  auto outer = DownloadCancelToken::create();
  auto inner = DownloadCancelToken::create();
  outer->run([&] {
    EXPECT_EQ(DownloadCancelToken::current(), outer);
    inner->run([&] { EXPECT_EQ(DownloadCancelToken::current(), inner); });
    EXPECT_EQ(DownloadCancelToken::current(), outer);
  });
  EXPECT_EQ(DownloadCancelToken::current(), nullptr);

  const auto old = QuavenDb::ambientCancel();
  QuavenDb::downloadStatus().set(DownloadInfo{QStringLiteral("x"), std::nullopt, std::nullopt, 0});
  QuavenDb::cancelAmbientDownloads();
  EXPECT_TRUE(old->isCancelled());
  EXPECT_FALSE(QuavenDb::ambientCancel()->isCancelled());
  EXPECT_FALSE(QuavenDb::downloadStatus().value().has_value());
}

TEST_F(DownloadsTest, FailureDisplayClearsAfterSixSecondsUnlessAnActivityReplacedIt) {
  catalogue_timing::setScale(0.5);  // 6 s -> 3 s
  QuavenDb::statusFail(QStringLiteral("a"), QStringLiteral("first"));
  spinFor(1000);
  QuavenDb::statusFail(QStringLiteral("b"), QStringLiteral("second"));
  spinFor(1000);
  ASSERT_TRUE(QuavenDb::downloadStatus().value());
  EXPECT_EQ(QuavenDb::downloadStatus().value()->error, QStringLiteral("second"));
  spinFor(1500);  // the first timer has fired: it clears the newer failure too
  EXPECT_FALSE(QuavenDb::downloadStatus().value().has_value());

  catalogue_timing::setScale(0.05);  // 300 ms
  QuavenDb::statusFail(QStringLiteral("a"), QStringLiteral("failed"));
  QuavenDb::downloadStatus().set(
      DownloadInfo{QStringLiteral("next"), std::nullopt, std::nullopt, 0});
  spinFor(600);
  ASSERT_TRUE(QuavenDb::downloadStatus().value());
  EXPECT_EQ(QuavenDb::downloadStatus().value()->label, QStringLiteral("next"));
}

TEST_F(DownloadsTest, ManagerRunsOneJobAtATimeUnderItsToken) {
  DownloadManager m;
  SignalCounter changed(&m, &DownloadManager::changed);
  QStringList ran;
  std::map<QString, DownloadCancelToken::Ptr> seen;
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
  m.enqueue(QStringLiteral("A again"), job(QStringLiteral("A2"), 10), QStringLiteral("album|a"));
  m.enqueue(QStringLiteral("B again"), job(QStringLiteral("B2"), 10), QStringLiteral("album|b"));
  EXPECT_EQ(changed.count(), notified) << "duplicates change nothing and notify nobody";
  ASSERT_TRUE(m.active());
  EXPECT_EQ(m.active()->title, QStringLiteral("A"));
  EXPECT_EQ(seen[QStringLiteral("A")], m.active()->token);

  m.reorderAdjusted(0, 99);  // B to the end: C, D, B
  EXPECT_EQ(m.pending()[2].title, QStringLiteral("B"));
  m.remove(m.pending()[1].id);  // D never runs
  m.remove(m.active()->id);     // cancels A's token, A stays active
  EXPECT_TRUE(m.active()->token->isCancelled());
  EXPECT_EQ(m.active()->title, QStringLiteral("A"));

  m.pause();
  spinFor(400);
  EXPECT_FALSE(m.active().has_value());
  EXPECT_EQ(m.pending().size(), 2) << "paused: nothing new starts";
  m.resume();
  spinFor(300);
  EXPECT_EQ(ran, (QStringList{"A", "C", "B"})) << "a failing job is followed by the next";
  EXPECT_FALSE(m.active().has_value());

  m.enqueue(QStringLiteral("E"), job(QStringLiteral("E"), 200), QStringLiteral("e"));
  m.enqueue(QStringLiteral("F"), job(QStringLiteral("F"), 10), QStringLiteral("f"));
  const int lastId = m.pending().last().id;
  m.cancelAll();
  EXPECT_TRUE(m.pending().isEmpty());
  spinFor(300);
  m.enqueue(QStringLiteral("G"), job(QStringLiteral("G"), 10), QStringLiteral("g"));
  EXPECT_GT(m.active()->id, lastId);
  spinFor(100);
}
