// The outboxes' delivery against the loopback server: batches and their pacing, rejections
// mapped to their rows, answers that cannot be trusted, a chunk that keeps failing, the
// row-by-row fall-back, rows replaced while they travel, and the plays' outboxes.
#include "sync/outbox_delivery.h"
#include "sync/sync_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

class Outbox : public SyncTest {
protected:
  void SetUp() override {
    SyncTest::SetUp();
    clock.setAutoAdvance(true);
    a = &device();
  }
  void queue(const QString& itemId, qint64 subsong, bool value = true,
             std::optional<bool> favourite = std::nullopt) {
    localdb::LibraryChange c;
    c.itemId = itemId;
    c.itemType = QStringLiteral("song");
    c.value = value;
    c.favourite = favourite;
    c.subsongIdx = subsong;
    runTask(a->db->queueLibraryChange(c));
  }
  void drain() {
    SyncContext ctx = context(*a);
    runTask(outbox::drainLibraryOutbox(ctx));
  }
  QList<qint64> attempts() {
    QList<qint64> out;
    for (const auto& r : rows(*a, "SELECT attempts FROM sync_outbox ORDER BY id"))
      out << r.value("attempts").toLongLong();
    return out;
  }
  Device* a = nullptr;
};

QJsonArray itemsOf(const ServerRequest& r) { return r.json().value("p_items").toArray(); }

TEST_F(Outbox, FourHundredFiftyRowsGoOutAsTwoHundredTwoHundredFiftyPaced) {
  for (int i = 0; i < 450; ++i) queue(songId(0), i);
  QList<qint64> at;
  const ServerHandler batch = server.rpcHandler("set_library_batch");
  server.setRpc("set_library_batch", [&, batch](const ServerRequest& r) {
    at << clock.nowMs();
    return batch(r);
  });
  drain();
  const auto calls = server.requestsTo("/rpc/set_library_batch");
  ASSERT_EQ(calls.size(), 3);
  EXPECT_EQ(itemsOf(calls[0]).size(), 200);
  EXPECT_EQ(itemsOf(calls[1]).size(), 200);
  EXPECT_EQ(itemsOf(calls[2]).size(), 50);
  EXPECT_GE(at[1] - at[0], outbox::kPaceMs);
  EXPECT_GE(at[2] - at[1], outbox::kPaceMs);
  EXPECT_EQ(count(*a, "SELECT COUNT(*) FROM sync_outbox"), 0);
  EXPECT_EQ(account(*a).library.size(), 450);
  EXPECT_EQ(a->sync->state().batch, SyncRunState::Batch::yes);
}

// Items are counted in the batch sent: a row that names nothing is dropped before, so the
// rejections of items 3 and 5 fall on the fifth and seventh rows.
TEST_F(Outbox, RejectionsFallOnTheirRowsAndOnlyRefusalsForGoodAreDropped) {
  for (int i = 0; i < 7; ++i) queue(i == 2 ? QString() : songId(0), i);
  const ServerHandler batch = server.rpcHandler("set_library_batch");
  int calls = 0;
  server.setRpc("set_library_batch", [&, batch](const ServerRequest& r) {
    if (++calls > 1) return batch(r);
    return ServerResponse::json(QJsonArray{QJsonObject{
        {"applied", 4},
        {"rejected", QJsonArray{QJsonObject{{"index", 3}, {"code", "23514"}},
                                QJsonObject{{"index", 5}, {"code", "40001"}}}}}});
  });
  drain();
  const auto sent = server.requestsTo("/rpc/set_library_batch");
  ASSERT_EQ(sent.size(), 2);
  EXPECT_EQ(itemsOf(sent[0]).size(), 6);
  // Only the row refused for now is sent again.
  ASSERT_EQ(itemsOf(sent[1]).size(), 1);
  EXPECT_EQ(itemsOf(sent[1])[0].toObject().value("subsong_index").toInt(), 6);
  EXPECT_EQ(count(*a, "SELECT COUNT(*) FROM sync_outbox"), 0);
  EXPECT_TRUE(SyncLogCapture::has("outbox lot: 4 appliqué(s), 2 rejeté(s) dont 1 jeté(s)"));
}

// An answer that does not account for every item sent deletes nothing.
TEST_F(Outbox, AnAnswerThatDoesNotAccountForTheBatchDeletesNothing) {
  const QList<QPair<const char*, QJsonValue>> answers{
      {"empty list", QJsonArray{}},
      {"not an object", QJsonArray{QStringLiteral("ok")}},
      {"counts short", QJsonArray{QJsonObject{{"applied", 2}}}},
      {"index outside", QJsonArray{QJsonObject{
                            {"applied", 2},
                            {"rejected", QJsonArray{QJsonObject{{"index", 9}, {"code", "40001"}}}}}}},
  };
  server.setRpc("set_library", [](const ServerRequest&) {
    return ServerResponse::error(503, "503", "busy");  // the row-by-row tries fail too
  });
  for (const auto& [name, answer] : answers) {
    SCOPED_TRACE(name);
    runTask(a->db->runBatchWrites([](sqlite3* c) { localdb::exec(c, "DELETE FROM sync_outbox"); }));
    for (int i = 0; i < 3; ++i) queue(songId(0), i);
    server.setRpc("set_library_batch",
                  [answer](const ServerRequest&) { return ServerResponse::json(answer); });
    SyncContext ctx = context(*a);
    runTask(outbox::drainLibraryOutbox(ctx));
    EXPECT_EQ(count(*a, "SELECT COUNT(*) FROM sync_outbox"), 3);
    EXPECT_EQ(count(*a, "SELECT MIN(attempts) FROM sync_outbox"), 4);
  }
}

// A batch that fails for one bad row is tried row by row within the run: the others go
// out, the bad one stays, and after enough failures it waits behind newer rows.
TEST_F(Outbox, AChunkThatKeepsFailingGoesRowByRowAndItsBadRowIsSetAside) {
  const QString good = songId(0), bad = songId(1);
  for (int i = 0; i < 3; ++i) queue(good, i);
  queue(bad, 0);
  const auto poisoned = [bad](const QJsonObject& o, const char* key) {
    return o.value(QLatin1String(key)).toString() == bad;
  };
  const ServerHandler batch = server.rpcHandler("set_library_batch");
  server.setRpc("set_library_batch", [=](const ServerRequest& r) {
    for (const QJsonValue& item : itemsOf(r))
      if (poisoned(item.toObject(), "item_id"))
        return ServerResponse::error(500, "XX000", "internal error");
    return batch(r);
  });
  const ServerHandler single = server.rpcHandler("set_library");
  server.setRpc("set_library", [=](const ServerRequest& r) {
    return poisoned(r.json(), "p_item_id") ? ServerResponse::error(500, "XX000", "internal error")
                                           : single(r);
  });
  drain();
  EXPECT_EQ(account(*a).library.size(), 3);
  EXPECT_EQ(server.requestsTo("/rpc/set_library").size(), 5);  // 3 good + the bad one twice
  ASSERT_EQ(attempts(), QList<qint64>{4});

  drain();  // 4 more failures: the row is set aside, never dropped
  ASSERT_EQ(attempts(), QList<qint64>{8});
  queue(good, 9);
  const localdb::Rows next = runTask(a->db->pendingSyncChanges());
  ASSERT_EQ(next.size(), 2);
  EXPECT_EQ(next[0].value("subsong_idx").toInt(), 9);
}

TEST_F(Outbox, ABatchProcedureTheServiceLacksFallsBackToSingleRowsForTheProcess) {
  server.removeRpc("set_library_batch");
  for (int i = 0; i < 3; ++i) queue(songId(0), i);
  drain();
  EXPECT_EQ(server.requestsTo("/rpc/set_library_batch").size(), 1);
  EXPECT_EQ(server.requestsTo("/rpc/set_library").size(), 3);
  EXPECT_EQ(count(*a, "SELECT COUNT(*) FROM sync_outbox"), 0);
  queue(songId(0), 7);
  drain();
  EXPECT_EQ(server.requestsTo("/rpc/set_library_batch").size(), 1);
  EXPECT_TRUE(SyncLogCapture::has("set_library_batch absent (404): livraison unitaire"));
}

// The item changed again while its older change was on the way: the newer row stays.
TEST_F(Outbox, ARowReplacedDuringTheDrainKeepsTheNewerChange) {
  queue(songId(0), 0, true);
  const ServerHandler batch = server.rpcHandler("set_library_batch");
  bool replaced = false;
  server.setRpc("set_library_batch", [&, batch](const ServerRequest& r) {
    if (!std::exchange(replaced, true)) {
      localdb::LibraryChange c;
      c.itemId = songId(0);
      c.itemType = QStringLiteral("song");
      c.value = false;
      auto queued = a->db->queueLibraryChange(c);  // reaches the worker before the delete
      Q_UNUSED(queued);
    }
    return batch(r);
  });
  drain();
  // The first delivery's delete left the newer row, which the next pass delivered.
  const auto sent = server.requestsTo("/rpc/set_library_batch");
  ASSERT_EQ(sent.size(), 2);
  EXPECT_FALSE(itemsOf(sent[1])[0].toObject().value("value").toBool());
  EXPECT_EQ(count(*a, "SELECT COUNT(*) FROM sync_outbox"), 0);
  EXPECT_FALSE(account(*a).library.first().value("in_library").toBool());
}

TEST_F(Outbox, ARateLimitPausesTheDrainWithAttemptsUnchanged) {
  for (int i = 0; i < 3; ++i) queue(songId(0), i);
  server.setRpc("set_library_batch", [](const ServerRequest&) {
    return ServerResponse::error(429, "53300", "rate limited");
  });
  drain();
  EXPECT_EQ(rateLimits, 1);
  EXPECT_EQ(attempts(), (QList<qint64>{0, 0, 0}));
}

TEST(OutboxRows, ParametersFollowTheKindOfChange) {
  const QString ref = QStringLiteral(R"({"file_name":"a.mod","subsong_idx":0,"whole":true})");
  struct Case {
    const char* name;
    localdb::Row row;
    QStringList keys;
  } cases[] = {
      {"membership", {{"item_id", "x"}, {"item_type", "song"}, {"value", 1}, {"subsong_idx", 2}},
       {"item_id", "item_type", "subsong_index", "value"}},
      {"favourite set",
       {{"item_id", "x"}, {"item_type", "album"}, {"value", 1}, {"favourite", 1}},
       {"favourite", "item_id", "item_type", "subsong_index"}},
      {"local file added",
       {{"item_id", ""}, {"item_type", "song"}, {"value", 1}, {"ext_key", "local:k"}, {"ext_ref", ref}},
       {"ext_key", "ext_ref", "item_type", "value"}},
      {"local file removed",
       {{"item_id", ""}, {"item_type", "song"}, {"value", 0}, {"ext_key", "local:k"}, {"ext_ref", ref}},
       {"ext_key", "item_type", "value"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto p = outbox::rowParams(c.row);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->keys(), c.keys);
  }
  EXPECT_FALSE(outbox::rowParams({{"item_id", ""}, {"item_type", "song"}, {"value", 1}}));
}

// 1,001 plays go out in three calls; a failed second call keeps its 500 with their
// attempts raised and ends the drain.
TEST_F(Outbox, PlaysOfLocalFilesGoOutInFiveHundredsAndAFailedCallKeepsItsRows) {
  runTask(a->db->runBatchWrites([](sqlite3* c) {
    for (int i = 0; i < 1001; ++i)
      localdb::queueExtPlay(c, QStringLiteral("local:k%1").arg(i), std::nullopt, 30000, 1000 + i,
                            std::nullopt, std::nullopt);
  }));
  int calls = 0;
  const ServerHandler plays = server.rpcHandler("log_plays_ext");
  server.setRpc("log_plays_ext", [&, plays](const ServerRequest& r) {
    return ++calls == 2 ? ServerResponse::error(503, "503", "busy") : plays(r);
  });
  SyncContext ctx = context(*a);
  runTask(outbox::drainExtPlays(ctx));
  EXPECT_EQ(count(*a, "SELECT COUNT(*) FROM ext_play_outbox"), 501);
  EXPECT_EQ(count(*a, "SELECT COUNT(*) FROM ext_play_outbox WHERE attempts = 1"), 500);
  runTask(outbox::drainExtPlays(ctx));
  EXPECT_EQ(count(*a, "SELECT COUNT(*) FROM ext_play_outbox"), 0);
  QList<qsizetype> sizes;
  for (const ServerRequest& r : server.requestsTo("/rpc/log_plays_ext"))
    sizes << r.json().value("p_events").toArray().size();
  EXPECT_EQ(sizes, (QList<qsizetype>{500, 500, 500, 1}));
}

// A catalogue play kept offline goes out with when it was played; its play event is marked
// once the service has it. One the service refuses for good leaves the outbox and stays off
// the account; one it cannot take now stays.
TEST_F(Outbox, CataloguePlaysKeptOfflineReachTheAccountWithTheirTime) {
  localdb::UpsertTrack file;
  file.filePath = dir.filePath("x.mod");
  const QString track = runTask(a->db->upsertTrack(file));
  const qint64 played = runTask(a->db->recordPlay(track, "openmpt"));
  const qint64 refusedPlay = runTask(a->db->recordPlay(track, "openmpt"));
  runTask(a->db->queueSongPlay(songId(0), 40000, 1'600'000'000, played, QStringLiteral("openmpt")));
  runTask(a->db->queueSongPlay(QStringLiteral("0b0e2f4e-1111-4222-8333-000000000000"), 40000,
                               1'600'000'100, refusedPlay, std::nullopt));
  const ServerHandler log = server.rpcHandler("log_play");
  server.setRpc("log_play", [log, this](const ServerRequest& r) {
    if (r.json().value("p_song_id").toString() != songId(0))
      return ServerResponse::error(400, "23503", "unknown song");
    return log(r);
  });
  SyncContext ctx = context(*a);
  runTask(outbox::drainSongPlays(ctx));
  EXPECT_EQ(count(*a, "SELECT COUNT(*) FROM song_play_outbox"), 0);
  ASSERT_EQ(account(*a).plays.size(), 1);
  EXPECT_EQ(account(*a).plays[0].playedAtUs, 1'600'000'000LL * 1'000'000);
  EXPECT_EQ(count(*a, QStringLiteral("SELECT pushed FROM play_events WHERE id = %1").arg(played)), 1);
  EXPECT_EQ(count(*a, QStringLiteral("SELECT pushed FROM play_events WHERE id = %1").arg(refusedPlay)), 2);

  runTask(a->db->queueSongPlay(songId(0), 40000, 1'600'000'200, std::nullopt, std::nullopt));
  server.setRpc("log_play", [](const ServerRequest&) {
    return ServerResponse::error(503, "503", "busy");
  });
  runTask(outbox::drainSongPlays(ctx));
  EXPECT_EQ(count(*a, "SELECT attempts FROM song_play_outbox"), 1);
}

}  // namespace
