// The synchroniser's timing rules on a hand-moved clock: poll, kick, back-off, rate-limit
// pause, reruns; and a change of account while a run is under way.
#include "sync/sync_fixture.h"

namespace {

class Scheduler : public SyncTest {
protected:
  void SetUp() override {
    SyncTest::SetUp();
    a = &device();
    sync = a->sync.get();
    UserSettings::instance()->setAccountHasEmail(true);
  }
  // Runs started by a timer end on their own; this waits for the current one.
  void settle() { ASSERT_TRUE(spinUntil([&] { return !sync->isRunning(); })); }
  int runs() { return int(server.requestsTo("/rpc/user_songs").size()); }
  int fullRuns() { return int(server.requestsTo("/rpc/get_user_state").size()); }
  void failFullRuns(bool fail) {
    if (fail)
      server.setRpc("get_user_state",
                    [](const ServerRequest&) { return ServerResponse::error(500, "XX000", "down"); });
    else
      server.setRpc("get_user_state",
                    [](const ServerRequest&) { return ServerResponse::json(QJsonArray()); });
  }
  Device* a = nullptr;
  SyncService* sync = nullptr;
};

// What a poll tick does, by the time since the last run and since the last full run.
TEST_F(Scheduler, PollTicksFollowTheGapAndTheFullRunRules) {
  struct Case {
    const char* name;
    std::optional<bool> hasEmail;
    qint64 sinceLastSync;      // when the tick comes; -1: no run before
    qint64 sinceLastFullSync;  // at the tick
    int runs, fullRuns;        // started by the tick
  } cases[] = {
      {"no e-mail known", std::nullopt, -1, -1, 0, 0},
      {"no e-mail", false, -1, -1, 0, 0},
      {"first tick: full", true, -1, -1, 1, 1},
      {"9 s after the last run", true, 9000, 9000, 0, 0},
      {"10 s after the last run", true, 10000, 10000, 1, 0},
      {"120 s after the last full run: light", true, 120000, 120000, 1, 0},
      {"121 s after the last full run: full", true, 121000, 121000, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    a->sync = std::make_unique<SyncService>(a->db.get(), &clock);
    sync = a->sync.get();
    if (c.hasEmail)
      UserSettings::instance()->setAccountHasEmail(*c.hasEmail);
    else
      UserSettings::instance()->removeValue("account.has_email");
    // The tick falls 200 s from now; the runs before it, and the poll's start, are placed
    // back from it in the order of their times.
    const qint64 tick = clock.nowMs() + 200000;
    QList<QPair<qint64, int>> steps{{tick - SyncService::kPollMs, 0}};  // 0 poll, 1 full, 2 light
    if (c.sinceLastSync >= 0) {
      steps.append({tick - c.sinceLastFullSync, 1});
      if (c.sinceLastFullSync != c.sinceLastSync) steps.append({tick - c.sinceLastSync, 2});
    }
    std::sort(steps.begin(), steps.end());
    int before = 0, fullBefore = 0;
    for (const auto& [at, what] : steps) {
      clock.advanceTo(at);
      if (what == 0) sync->startPolling();
      if (what != 0) runTask(sync->syncNow(what == 2));
    }
    before = runs();
    fullBefore = fullRuns();
    clock.advanceTo(tick);
    settle();
    sync->stopPolling();
    EXPECT_EQ(runs() - before, c.runs);
    EXPECT_EQ(fullRuns() - fullBefore, c.fullRuns);
  }
}

TEST_F(Scheduler, AKickSoonAfterARunWaitsForAPendingChange) {
  runTask(sync->syncNow());
  clock.advance(59000);
  const int before = runs();
  sync->kick();
  settle();
  EXPECT_EQ(runs(), before);
  localdb::LibraryChange c{songId(0), QStringLiteral("song")};
  runTask(a->db->queueLibraryChange(c));
  sync->kick();
  spinUntil([&] { return runs() > before; });
  settle();
  EXPECT_EQ(fullRuns(), 2);
}

TEST_F(Scheduler, FailuresBackOffDoublingUpToFifteenMinutesAndASuccessClearsTheRetry) {
  failFullRuns(true);
  QList<qint64> delays;
  for (int i = 0; i < 7; ++i) {
    runTask(sync->syncNow());
    ASSERT_TRUE(sync->retryDueMs());
    delays << (*sync->retryDueMs() - clock.nowMs()) / 1000;
  }
  EXPECT_EQ(delays, (QList<qint64>{30, 60, 120, 240, 480, 900, 900}));
  EXPECT_EQ(sync->failureCount(), 7);
  ASSERT_TRUE(sync->lastError());
  failFullRuns(false);
  clock.advance(900000);  // the retry runs, and succeeds
  settle();
  EXPECT_EQ(sync->failureCount(), 0);
  EXPECT_FALSE(sync->retryDueMs());
  EXPECT_FALSE(sync->lastError());
}

TEST_F(Scheduler, TwoRateLimitsWithinThePauseMakeOnePauseAndOneRetry) {
  sync->onRateLimited(3);
  const std::optional<qint64> due = sync->retryDueMs();
  ASSERT_TRUE(due);
  EXPECT_EQ(*due - clock.nowMs(), SyncService::kPauseMs + 1000);
  clock.advance(30000);
  sync->onRateLimited(3);
  EXPECT_EQ(sync->retryDueMs(), due);
  EXPECT_EQ(clock.pending().size(), 1);
  EXPECT_TRUE(sync->rateLimited());
  clock.advance(35000);
  EXPECT_FALSE(sync->rateLimited());
}

// Requests during a run collapse into one full rerun, which a light run does not start.
TEST_F(Scheduler, RequestsDuringARunCollapseIntoOneFullRerun) {
  auto first = sync->syncNow(true);
  for (int i = 0; i < 3; ++i) runTask(sync->syncNow());  // each returns at once
  runTask(std::move(first));
  settle();
  EXPECT_EQ(runs(), 1);
  EXPECT_TRUE(sync->rerunPending());

  auto full = sync->syncNow();
  runTask(sync->syncNow());
  runTask(std::move(full));
  settle();
  EXPECT_EQ(fullRuns(), 2) << "the full run and exactly one rerun";
  EXPECT_FALSE(sync->rerunPending());
}

TEST_F(Scheduler, WithoutATokenNothingRunsAndNothingIsAnnounced) {
  runTask(UserSettings::instance()->clearAuthToken());
  int announced = 0;
  QObject::connect(sync, &SyncService::changed, [&] { ++announced; });
  runTask(sync->syncNow());
  EXPECT_EQ(announced, 0);
  EXPECT_FALSE(sync->lastSyncMs());
  EXPECT_TRUE(server.requests().size() == 1);  // the registration only
}

// A rebinding while a run waits for the library: the run is cancelled before it writes
// the cursor of the account that is gone, and the rebinding waits for it.
TEST_F(Scheduler, ARebindingDuringARunCancelsItBeforeItWritesACursor) {
  const ServerHandler songs = server.rpcHandler("user_songs");
  server.setRpc("user_songs", [songs](const ServerRequest& r) {
    ServerResponse answer = songs(r);
    answer.headerDelayMs = 200;
    return answer;
  });
  localdb::LibraryChange c{songId(0), QStringLiteral("song")};
  runTask(a->db->queueLibraryChange(c));
  runTask(sync->syncNow(true));  // delivered, cursors set
  ASSERT_TRUE(UserSettings::instance()->libraryCursor());

  auto running = sync->syncNow(true);
  ASSERT_TRUE(spinUntil([&] { return server.requestsTo("/rpc/user_songs").size() == 2; }));
  ASSERT_TRUE(sync->isRunning());
  auto rebinding = sync->rebindLocalDataToCurrentAccount(LocalDataAction::keepUnpublished);
  EXPECT_TRUE(sync->isSuspended());
  runTask(std::move(rebinding));
  EXPECT_FALSE(UserSettings::instance()->libraryCursor());
  EXPECT_FALSE(UserSettings::instance()->playlistCursor());
  const QStringList& lines = SyncLogCapture::lines();
  const auto at = [&](const char* text) {
    for (qsizetype i = 0; i < lines.size(); ++i)
      if (lines[i].contains(QLatin1String(text))) return i;
    return qsizetype(-1);
  };
  ASSERT_GE(at("run cancelled: the account changed"), 0);
  EXPECT_LT(at("run cancelled: the account changed"), at("local data kept, unpublished"))
      << "the rebinding waited for the run";
  EXPECT_FALSE(sync->isSuspended());
  runTask(std::move(running));
}

}  // namespace
