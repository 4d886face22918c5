// What comes back from the account: arbitration of queued changes, the held cursor, the
// normalised reconciliation, playlists with their conflicts, the publication of a library
// to a new account, and two devices sharing one account through the loopback server.
#include "sync/account_rebind.h"
#include "sync/library_apply.h"
#include "sync/library_pull.h"
#include "sync/play_history_sync.h"
#include "sync/playlist_sync.h"
#include "sync/sync_fixture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

class Pull : public SyncTest {
protected:
  void SetUp() override {
    SyncTest::SetUp();
    clock.setAutoAdvance(true);
    a = &device();
  }
  // A catalogue track of this device for a song of the data set.
  QString track(Device& d, int song, qint64 subsong = 0) {
    localdb::UpsertTrack u;
    u.filePath = dir.filePath(QStringLiteral("documents/online/c/%1_%2.mod").arg(song).arg(subsong));
    u.onlineId = songId(song);
    u.subsongIdx = subsong;
    u.title = QStringLiteral("Song %1").arg(song);
    u.source = QStringLiteral("online");
    return runTask(d.db->upsertTrack(u));
  }
  QString playlist(Device& d, const QString& name, const QList<int>& songs) {
    const QString id = runTask(d.db->createPlaylist(name));
    QStringList tracks;
    for (int s : songs) tracks << track(d, s);
    runTask(d.db->addTracksToPlaylists({id}, tracks, false));
    return id;
  }
  UserPlaylist local(Device& d, const QString& id) { return *runTask(d.db->playlistById(id)); }
  // Marks the playlist as edited a little later than its last push.
  void touch(Device& d, const QString& id, const char* dirty = "full") {
    runTask(d.db->runBatchWrites([id, dirty](sqlite3* c) {
      localdb::exec(c, "UPDATE playlists SET updated_at = updated_at + 5, dirty_kind = ? WHERE id = ?",
                    {QString::fromLatin1(dirty), id});
    }));
  }
  QList<QJsonObject> serverPlaylists() {
    QList<QJsonObject> out;
    for (const QJsonObject& p : server.data().playlists)
      if (p.contains("_owner")) out << p;
    return out;
  }
  QStringList serverEntries(const QString& id) {
    QStringList out;
    for (const QJsonObject& p : server.data().playlists)
      if (p.value("id").toString() == id)
        for (const QJsonValue& e : p.value("_entries").toArray())
          out << e.toObject().value("song_id").toString();
    return out;
  }
  void pullLibrary(Device& d) {
    SyncContext ctx = context(d);
    runTask(librarypull::pullLibrary(ctx));
  }
  // Signs the device in to the account of this address, publishing its data there.
  void login(Device& d, const QString& email = QStringLiteral("two@devices.test")) {
    use(d);
    runTask(QuavenDb::requestLoginCode(email));
    const LoginResult r = runTask(QuavenDb::verifyLoginCode(email, server.loginCode));
    runTask(UserSettings::instance()->setUserId(r.userId));
    UserSettings::instance()->setAccountHasEmail(true);
    if (r.userId != d.userId) runTask(d.sync->rebindLocalDataToCurrentAccount(LocalDataAction::publish));
    d.userId = r.userId;
    d.token = UserSettings::instance()->authToken();
  }
  void sync(Device& d) {
    use(d);
    runTask(d.sync->syncNow());
  }
  QStringList playlistNames(Device& d) {
    QStringList names;
    for (const UserPlaylist& p : runTask(d.db->getPlaylists())) names << p.name;
    names.sort();
    return names;
  }
  Device* a = nullptr;
};

// A queued change not older than the account's (in whole seconds, on the service's clock)
// wins; an older one is dropped. A device whose clock runs an hour slow is corrected.
TEST_F(Pull, ArbitrationTiesGoToTheQueuedChangeOnTheServicesClock) {
  struct Case {
    const char* name;
    qint64 accountUs;  // relative to the row's second
    qint64 offsetSecs;
    bool wins;
  } cases[] = {
      {"same second", 999'999, 0, true},
      {"one second older", 1'000'000, 0, false},
      {"a slow clock, corrected", 1'800LL * 1'000'000, 3600, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    localdb::LibraryChange change{songId(0), QStringLiteral("song")};
    runTask(a->db->queueLibraryChange(change));
    const qint64 second = count(*a, "SELECT changed_at FROM sync_outbox");
    const auto decided = runTask(a->db->runBatchWrites([&](sqlite3* db) {
      QStringList logs;
      return libraryapply::arbitrate(db, {QStringLiteral("song"), songId(0), std::nullopt, 0},
                                     ServiceTime{second * 1'000'000 + c.accountUs}, c.offsetSecs,
                                     logs);
    }));
    EXPECT_EQ(decided, c.wins);
    EXPECT_EQ(count(*a, "SELECT COUNT(*) FROM sync_outbox"), c.wins ? 1 : 0);
  }
}

// 45 account songs this device never stored: 40 are minted (here they all fail), and the
// cursor is held at the earliest time of those left, so they come again.
TEST_F(Pull, TheCursorIsHeldForSongsLeftBeyondTheMintBudget) {
  const qint64 base = 1'700'000'000'000'000;
  QMap<QString, QJsonObject>& library = account(*a).library;
  for (int i = 0; i < 45; ++i) {
    const QString key = QStringLiteral("song|%1|%2|").arg(songId(0)).arg(i, 2, 10, QLatin1Char('0'));
    library.insert(key, QJsonObject{{"kind", "song"}, {"id", songId(0)}, {"subsong_index", i},
                                    {"in_library", true}, {"favourite", false}});
  }
  int i = 0;
  qint64 earliestOfTheRest = 0;
  for (QJsonObject& row : library) {  // key order is answer order: the last five are older
    const qint64 us = i < 40 ? base + 1'000'000 * (100 + i) : base + 1'000'000 * (i - 40) + 777;
    if (i == 40) earliestOfTheRest = us;
    row.insert("_updated_us", us);
    ++i;
  }
  server.setRpc("get_song_context", [](const ServerRequest&) { return ServerResponse::error(500, "XX000", "down"); });
  server.setRpc("get_song_entries", [](const ServerRequest&) { return ServerResponse::error(500, "XX000", "down"); });
  pullLibrary(*a);
  EXPECT_EQ(count(*a, "SELECT COUNT(*) FROM library_items WHERE type = 'track'"), 45);
  EXPECT_TRUE(SyncLogCapture::has("mint: 0/40 (39 par rang)"));
  ASSERT_TRUE(UserSettings::instance()->libraryCursor());
  EXPECT_EQ(UserSettings::instance()->libraryCursor()->toMSecsSinceEpoch(), earliestOfTheRest / 1000);
}

// References in either subsong form name the same account item: nothing is removed and no
// drift is seen for them; an empty account answer removes nothing.
TEST_F(Pull, ReconcileNormalisesSubsongReferences) {
  const QString song = songId(0), other = songId(1);
  track(*a, 0, 2);
  runTask(a->db->runBatchWrites([&](sqlite3* c) {
    localdb::exec(c, "UPDATE tracks SET online_id = ? WHERE online_id = ?", {song + "#2", song});
    for (const QString& ref : {song + "#2?subsong=2", other + "?subsong=0"})
      localdb::addToLibrary(c, {.type = "track", .refId = ref, .name = ref});
  }));
  track(*a, 1, 0);
  const QList<LibraryIdRow> ids{
      LibraryIdRow::fromJson(QJsonObject{{"kind", "song"}, {"id", song}, {"subsong_index", 2}}),
      LibraryIdRow::fromJson(QJsonObject{{"kind", "song"}, {"id", other}, {"subsong_index", 0}})};
  const auto [removed, drift] = runTask(a->db->runBatchWrites([ids](sqlite3* c) {
    return qMakePair(libraryapply::reconcileRemovals(c, localdb::standardAppRoots(), ids),
                     libraryapply::accountHasWhatWeLack(c, ids));
  }));
  EXPECT_EQ(removed, 0);
  EXPECT_FALSE(drift);
  const int none = runTask(a->db->runBatchWrites([](sqlite3* c) {
    return libraryapply::reconcileRemovals(c, localdb::standardAppRoots(), {});
  }));
  EXPECT_EQ(none, 0);
  EXPECT_EQ(count(*a, "SELECT COUNT(*) FROM library_items"), 2);
}

// A create whose answer was lost is recognised by the copy holding the same entries; a
// copy with the same name and count but other entries is not taken for it.
TEST_F(Pull, ALostCreateIsAdoptedOnlyWhenItsEntriesMatch) {
  const QString id = playlist(*a, "Mix", {0, 1});
  const ServerHandler create = server.rpcHandler("create_playlist");
  server.setRpc("create_playlist", [create](const ServerRequest& r) {
    create(r);  // applied, and its answer lost on the way
    return ServerResponse::error(502, "502", "bad gateway");
  });
  EXPECT_ANY_THROW(runTask(PlaylistSync::push(a->db.get(), local(*a, id))));
  server.setRpc("create_playlist", create);
  ASSERT_EQ(serverPlaylists().size(), 1);
  ASSERT_TRUE(runTask(PlaylistSync::push(a->db.get(), local(*a, id))));
  EXPECT_EQ(serverPlaylists().size(), 1);
  EXPECT_EQ(*local(*a, id).serverId, serverPlaylists()[0].value("id").toString());
  EXPECT_TRUE(SyncLogCapture::has("adopting lost-ack twin"));

  const QString other = playlist(*a, "Mix", {2, 3});  // same name and count, other songs
  runTask(PlaylistSync::push(a->db.get(), local(*a, other)));
  EXPECT_EQ(serverPlaylists().size(), 2);
}

// An append whose answer was lost is sealed without sending it again.
TEST_F(Pull, ALostAppendIsSealedWithoutAppendingTwice) {
  const QString id = playlist(*a, "Mix", {0, 1});
  runTask(PlaylistSync::push(a->db.get(), local(*a, id)));
  runTask(a->db->addTracksToPlaylists({id}, {track(*a, 2)}, false));
  touch(*a, id, "append");
  const ServerHandler add = server.rpcHandler("add_playlist_items");
  server.setRpc("add_playlist_items", [add](const ServerRequest& r) {
    add(r);  // applied, and its answer lost on the way
    return ServerResponse::error(502, "502", "bad gateway");
  });
  EXPECT_ANY_THROW(runTask(PlaylistSync::push(a->db.get(), local(*a, id))));
  server.setRpc("add_playlist_items", add);
  runTask(PlaylistSync::push(a->db.get(), local(*a, id)));
  EXPECT_EQ(server.requestsTo("/rpc/add_playlist_items").size(), 2);
  EXPECT_EQ(serverEntries(*local(*a, id).serverId).size(), 3);
  EXPECT_TRUE(SyncLogCapture::has("append conflict = lost ack"));
  EXPECT_FALSE(local(*a, id).dirtyKind);
}

// A conflict gets one forced retry on the service's version; a conflict of that retry
// ends the push for this run.
TEST_F(Pull, AConflictIsRetriedOnceForced) {
  const QString id = playlist(*a, "Mix", {0, 1});
  runTask(PlaylistSync::push(a->db.get(), local(*a, id)));
  const QString serverId = *local(*a, id).serverId;
  // Another device renamed it: this one's version is stale.
  for (QJsonObject& p : server.data().playlists)
    if (p.value("id").toString() == serverId) p.insert("_updated_us", server.data().nowUs());
  touch(*a, id);
  runTask(PlaylistSync::push(a->db.get(), local(*a, id)));
  EXPECT_EQ(server.requestsTo("/rpc/update_playlist").size(), 2);
  EXPECT_EQ(server.requestsTo("/rpc/reorder_playlist").size(), 1);
  EXPECT_TRUE(SyncLogCapture::has("retrying on the current version"));

  touch(*a, id);
  server.setRpc("update_playlist", [](const ServerRequest&) {
    return ServerResponse::json(QJsonArray{QJsonObject{{"conflict", true},
                                                       {"updated_at", "2030-01-01T00:00:00.000001Z"}}});
  });
  runTask(PlaylistSync::push(a->db.get(), local(*a, id)));
  EXPECT_EQ(server.requestsTo("/rpc/update_playlist").size(), 4);
  EXPECT_TRUE(SyncLogCapture::has("giving up for this run"));
}

// A pull leaves a playlist with edits not pushed yet as it is; a reconciling pull deletes
// nothing on an empty or cut-short list.
TEST_F(Pull, PullsKeepUnpushedEditsAndNeverDeleteOnAShortList) {
  const QString id = playlist(*a, "Mix", {0, 1});
  runTask(PlaylistSync::push(a->db.get(), local(*a, id)));
  const QString serverId = *local(*a, id).serverId;
  for (QJsonObject& p : server.data().playlists)
    if (p.value("id").toString() == serverId) {
      p.insert("_entries", QJsonArray{QJsonObject{{"song_id", songId(3)}}});
      p.insert("_updated_us", server.data().nowUs() + 5'000'000);
    }
  touch(*a, id);
  runTask(PlaylistSync::pull(a->db.get(), true));
  EXPECT_EQ(runTask(a->db->getPlaylistEntryRefs(id)).size(), 2);

  const ServerHandler list = server.rpcHandler("list_playlists");
  const QList<QPair<const char*, ServerHandler>> shortLists{
      {"empty", [](const ServerRequest&) { return ServerResponse::json(QJsonArray()); }},
      {"cut short", [list](const ServerRequest& r) {
         ServerResponse answer = list(r);
         const QByteArray body = answer.body;
         QJsonArray rows = QJsonDocument::fromJson(body).array();
         QJsonObject other = rows.isEmpty() ? QJsonObject() : rows[0].toObject();
         other.insert("id", "someone-else");
         other.insert("is_owned", true);
         other.insert("total_count", 700);
         return ServerResponse::json(QJsonArray{other});
       }}};
  for (const auto& [name, handler] : shortLists) {
    SCOPED_TRACE(name);
    server.setRpc("list_playlists", handler);
    runTask(PlaylistSync::pull(a->db.get(), true));
    EXPECT_TRUE(runTask(a->db->playlistById(id)));
  }
}

// The last playlist deleted on another device: the empty list is confirmed by the account
// and the copy here goes too.
TEST_F(Pull, AnEmptyListTheAccountConfirmsDeletesTheLastPlaylist) {
  const QString id = playlist(*a, "Mix", {0, 1});
  runTask(PlaylistSync::push(a->db.get(), local(*a, id)));
  server.data().playlists.removeIf([](const QJsonObject& p) { return p.contains("_owner"); });
  runTask(PlaylistSync::pull(a->db.get(), true));
  EXPECT_FALSE(runTask(a->db->playlistById(id)));
}

// Publishing to a new account queues each item with its favourite mark, and files of this
// device under their keys with their descriptions; albums without an id stay local.
TEST_F(Pull, PublishingKeepsFavouritesAndLocalFiles) {
  const QString file = dir.filePath("music/tune.mod");
  runTask(a->db->runBatchWrites([&](sqlite3* c) {
    localdb::addToLibrary(c, {.type = "track", .refId = songId(0) + "?subsong=0", .name = "a", .isFavorite = true});
    localdb::setLibraryItemFavorite(c, "track", songId(0) + "?subsong=0", true);
    localdb::addToLibrary(c, {.type = "album", .refId = "al", .name = "Al", .albumId = QString("al")});
    localdb::addToLibrary(c, {.type = "album", .refId = "Loose", .name = "Loose"});
    localdb::addToLibrary(c, {.type = "track", .refId = file, .name = "tune", .formatExt = QString("mod")});
  }));
  const int queued = runTask(a->db->runBatchWrites(
      [](sqlite3* c) { return publishLibrary(c, localdb::standardAppRoots()); }));
  EXPECT_EQ(queued, 3);
  EXPECT_EQ(count(*a, "SELECT COUNT(*) FROM sync_outbox"), 4);
  const localdb::Rows favourite =
      rows(*a, "SELECT item_id FROM sync_outbox WHERE kind = 'favourite' AND favourite = 1");
  ASSERT_EQ(favourite.size(), 1);
  EXPECT_EQ(favourite[0].value("item_id").toString(), songId(0));
  const localdb::Rows local = rows(*a, "SELECT ext_key, ext_ref FROM sync_outbox WHERE item_id = ''");
  ASSERT_EQ(local.size(), 1);
  EXPECT_EQ(local[0].value("ext_key").toString(),
            localdb::localLibraryKey("tune.mod", 0, std::nullopt, {}, true));
  EXPECT_EQ(QJsonDocument::fromJson(local[0].value("ext_ref").toString().toUtf8()).object().value("file_name"),
            "tune.mod");
}

// After a sign-out the library kept here is not the new account's: a reconciliation of
// that account removes none of it, only what was added for the account since.
TEST_F(Pull, ALibraryKeptUnpublishedOutlivesTheNewAccountsReconciliation) {
  runTask(a->db->addToLibrary({.type = "album", .refId = "kept", .name = "Kept", .albumId = QString("kept")}));
  runTask(a->sync->rebindLocalDataToCurrentAccount(LocalDataAction::keepUnpublished));
  spinFor(1100);  // the next item is added in a later second
  runTask(a->db->addToLibrary({.type = "album", .refId = "new", .name = "New", .albumId = QString("new")}));
  const QList<LibraryIdRow> ids{
      LibraryIdRow::fromJson(QJsonObject{{"kind", "song"}, {"id", songId(0)}, {"subsong_index", 0}})};
  const std::optional<qint64> keptBefore = librarypull::keptUnpublishedBefore();
  ASSERT_TRUE(keptBefore);
  runTask(a->db->runBatchWrites([&](sqlite3* c) {
    return libraryapply::reconcileRemovals(c, localdb::standardAppRoots(), ids, keptBefore);
  }));
  EXPECT_TRUE(runTask(a->db->isInLibrary("album", "kept")));
  EXPECT_FALSE(runTask(a->db->isInLibrary("album", "new")));
  runTask(a->sync->rebindLocalDataToCurrentAccount(LocalDataAction::publish));
  EXPECT_FALSE(librarypull::keptUnpublishedBefore());
}

// The clean-up of gone files removes their entries here and, by their keys, on the account;
// a file on a drive that is not mounted is unavailable, not gone, and stays.
TEST_F(Pull, PurgeRemovesGoneFilesButNotThoseOnADriveThatIsAway) {
  const QString own = localdb::standardAppRoots().documentsDir + QStringLiteral("/online/purge");
  const QString away = QStringLiteral("/media/quaven-absent-user/Disk/a.mod");
  const QString gone = own + "/gone.mod", alsoGone = own + "/also.mod";
  runTask(a->db->runBatchWrites([&](sqlite3* c) {
    localdb::addToLibrary(c, {.type = "track", .refId = away, .name = "a"});
    localdb::addToLibrary(c, {.type = "track", .refId = gone, .name = "g", .extKey = QString("local:k1")});
  }));
  QStringList stages;
  const auto purge = [&] {
    stages.clear();
    return runTask(a->sync->purgeMissingLocalLibraryEntries([&](QString s) { stages << s; }));
  };
  EXPECT_EQ(purge(), 1);
  EXPECT_EQ(stages, (QStringList{"scan", "purge", "delete", "done"}));
  const auto purged = server.requestsTo("/rpc/purge_ext_library");
  ASSERT_EQ(purged.size(), 1);
  EXPECT_EQ(purged[0].json().value("p_ext_keys").toArray(), QJsonArray{"local:k1"});
  EXPECT_TRUE(runTask(a->db->isInLibrary("track", away)));
  EXPECT_FALSE(runTask(a->db->isInLibrary("track", gone)));

  // Without an account: removed here only.
  runTask(UserSettings::instance()->clearAuthToken());
  runTask(a->db->addToLibrary({.type = "track", .refId = alsoGone, .name = "x"}));
  EXPECT_EQ(purge(), 1);
  EXPECT_EQ(stages, (QStringList{"scan", "delete", "done"}));
  EXPECT_EQ(server.requestsTo("/rpc/purge_ext_library").size(), 1);
}

// The account's timeline comes in pages of 1,000 and is stored once; the one-time marking of
// local plays already on the account leaves the plays still waiting in an outbox alone.
TEST_F(Pull, TheTimelineMirrorPagesAndTheBackfillSkipsPlaysStillQueued) {
  CatalogueData::Account& acc = account(*a);
  const qint64 start = 1'650'000'000;
  for (int i = 0; i < 1000; ++i)
    acc.plays.append({i % 2 ? QString() : QStringLiteral("song"), songId(0), 0, QString(), QJsonValue(),
                      i == 0 ? 0 : 15000, (start + i) * 1'000'000 + 123, QStringLiteral("openmpt")});
  const QString trackId = track(*a, 1);
  QList<qint64> events;
  for (int i = 0; i < 3; ++i) events << runTask(a->db->recordPlay(trackId, "openmpt"));
  runTask(a->db->queueExtPlay("local:k", std::nullopt, 30000, start + 5000, events[1], std::nullopt));
  runTask(a->db->queueSongPlay(songId(1), 30000, start + 5000, events[2], std::nullopt));
  SyncContext ctx = context(*a);
  runTask(playhistory::pullPlayHistoryMirror(ctx));
  EXPECT_EQ(server.requestsTo("/rpc/user_play_history").size(), 2);  // 1,000 then an empty page
  EXPECT_EQ(count(*a, "SELECT COUNT(*) FROM account_play_events"), 1000);
  EXPECT_EQ(count(*a, "SELECT COUNT(*) FROM account_play_events WHERE kind = 'song'"), 1000);
  EXPECT_EQ(count(*a, "SELECT COUNT(*) FROM account_play_events WHERE played_ms IS NULL"), 1);
  const auto pushed = [&](qint64 id) {
    return count(*a, QStringLiteral("SELECT pushed FROM play_events WHERE id = %1").arg(id));
  };
  EXPECT_EQ(pushed(events[0]), 1);
  EXPECT_EQ(pushed(events[1]), 0) << "waiting in the outbox of plays of local files";
  EXPECT_EQ(pushed(events[2]), 0) << "waiting in the outbox of catalogue plays";
  runTask(playhistory::pullPlayHistoryMirror(ctx));  // the same page again changes nothing
  EXPECT_EQ(count(*a, "SELECT COUNT(*) FROM account_play_events"), 1000);
}

// The folder tree of playlists: the later assignment wins and the local one a tie; a bare
// text is a folder id of time 0; folders are written parents first, an unknown parent kept.
TEST(PlaylistOrganisation, MergeKeepsTheLaterAssignmentAndTheLocalOneOnATie) {
  const QJsonObject remote = QJsonDocument::fromJson(R"({
    "folders": [{"id": "child", "name": "Child", "parent": "top"}, {"id": "top", "name": "Top", "parent": null}],
    "assign": {"p1": {"folder": "top", "at": 10}, "p2": {"folder": "top", "at": 30}, "p3": "child"}})").object();
  const QJsonObject local = QJsonDocument::fromJson(R"({
    "folders": [{"id": "mine", "name": "Mine", "parent": "gone"}],
    "assign": {"p1": {"folder": "mine", "at": 10}, "p2": {"folder": null, "at": 20}}})").object();
  const QJsonObject merged = PlaylistSync::mergeOrganisation(remote, local);
  const QJsonObject assign = merged.value("assign").toObject();
  EXPECT_EQ(assign.value("p1").toObject().value("folder"), "mine");
  EXPECT_EQ(assign.value("p2").toObject().value("folder"), "top");
  EXPECT_EQ(assign.value("p3").toObject(), (QJsonObject{{"folder", "child"}, {"at", 0}}));
  EXPECT_EQ(merged.value("folders").toArray().size(), 3);
  EXPECT_TRUE(PlaylistSync::sameJson(QJsonDocument::fromJson(R"({"b": 3.0, "a": [1]})").object(),
                                     QJsonDocument::fromJson(R"({"a": [1], "b": 3})").object()));
}

// Two devices on one account: favourites, library changes, playlists (create, reorder,
// rename, delete) and plays made on one are on the other after a sync.
TEST_F(Pull, TwoDevicesShareOneAccount) {
  const auto sync = [&](Device& d) {
    Pull::sync(d);
    EXPECT_FALSE(d.sync->lastError()) << d.sync->lastError().value_or(QString()).toStdString();
  };
  login(*a);
  Device& b = device("b");
  login(b);
  ASSERT_EQ(a->userId, b.userId);

  use(*a);
  runTask(a->sync->recordLibraryChange(songId(0), "song", true, true));
  runTask(a->sync->recordLibraryChange(songId(1), "song", true));
  const QString mix = playlist(*a, "Mix", {0, 1, 2});
  const QString gone = playlist(*a, "Gone", {3});
  runTask(a->db->queueSongPlay(songId(2), 45000, 1'700'000'000, std::nullopt, QString("openmpt")));
  sync(*a);
  sync(b);
  EXPECT_TRUE(runTask(b.db->isLibraryFavorite("track", songId(0) + "?subsong=0")));
  EXPECT_TRUE(runTask(b.db->isInLibrary("track", songId(1) + "?subsong=0")));
  const QList<UserPlaylist> onB = runTask(b.db->getPlaylists());
  ASSERT_EQ(onB.size(), 2);
  EXPECT_EQ(count(b, "SELECT COUNT(*) FROM account_play_events"), 1);

  // On b: the song leaves the library, "Mix" is renamed and reordered, "Gone" deleted.
  const UserPlaylist bMix = onB[0].name == "Mix" ? onB[0] : onB[1];
  const UserPlaylist bGone = onB[0].name == "Gone" ? onB[0] : onB[1];
  runTask(b.sync->recordLibraryChange(songId(1), "song", false));
  runTask(b.db->renamePlaylist(bMix.id, "Mix 2"));
  QList<qint64> order;
  for (const PlaylistEntry& e : runTask(b.db->getPlaylistEntryRefs(bMix.id))) order.prepend(e.id);
  runTask(b.db->setPlaylistEntryOrder(bMix.id, order));
  touch(b, bMix.id);
  runTask(PlaylistSync::unlink(b.db.get(), bGone));
  runTask(b.db->deletePlaylist(bGone.id));
  sync(b);
  clock.advance(1000);
  sync(*a);
  EXPECT_FALSE(runTask(a->db->isInLibrary("track", songId(1) + "?subsong=0")));
  const QList<UserPlaylist> onA = runTask(a->db->getPlaylists());
  ASSERT_EQ(onA.size(), 1);
  EXPECT_EQ(onA[0].name, "Mix 2");
  QStringList songs;
  for (const PlaylistEntry& e : runTask(a->db->getPlaylistEntryRefs(onA[0].id))) songs << *e.songId;
  EXPECT_EQ(songs, (QStringList{songId(2), songId(1), songId(0)}));

  // The token is in the secure store only: in no log line, not in the settings file and
  // not in the settings a backup packs.
  for (Device* d : {a, &b}) {
    use(*d);
    ASSERT_FALSE(d->token.isEmpty());
    for (const QString& line : SyncLogCapture::lines()) EXPECT_FALSE(line.contains(d->token));
    QFile prefs(d->prefsPath);
    ASSERT_TRUE(prefs.open(QIODevice::ReadOnly));
    EXPECT_FALSE(prefs.readAll().contains(d->token.toUtf8()));
    const QByteArray packed =
        QJsonDocument(QJsonObject::fromVariantMap(UserSettings::instance()->dumpAll())).toJson();
    EXPECT_FALSE(packed.contains(d->token.toUtf8()));
  }
}

// A write whose answer is lost (applied, then the connection dropped, every third call of
// the procedure) goes out once, and the sync's own checks finish what it began: once the
// sync settles, the account and a second device hold every row exactly once.
class LostAnswers : public Pull, public ::testing::WithParamInterface<const char*> {};

TEST_P(LostAnswers, EveryRowLandsOnceOnTheAccountAndTheOtherDevice) {
  login(*a);
  Device& b = device("b");
  login(b);
  use(*a);
  const QString grow = playlist(*a, "Grow", {0});
  const QString renamed = playlist(*a, "Name", {1, 2});
  QStringList doomed;
  for (int i = 1; i <= 3; ++i) doomed << playlist(*a, QString("Old %1").arg(i), {i});
  sync(*a);
  ASSERT_TRUE(server.setSyncFault("drop", GetParam()));
  for (int round = 1; round <= 3; ++round) {
    playlist(*a, QString("New %1").arg(round), {round, round + 1});
    runTask(a->db->addTracksToPlaylists({grow}, {track(*a, 3 + round)}, false));
    touch(*a, grow, "append");
    runTask(a->db->renamePlaylist(renamed, QString("Name %1").arg(round)));
    touch(*a, renamed);
    runTask(PlaylistSync::unlink(a->db.get(), local(*a, doomed[round - 1])));
    runTask(a->db->deletePlaylist(doomed[round - 1]));
    runTask(a->sync->recordLibraryChange(songId(round), "song", true));
    runTask(a->db->queueSongPlay(songId(round), 45000, 1'700'000'000 + round, std::nullopt, QString("openmpt")));
    runTask(a->db->queueExtPlay(QString("local:k%1").arg(round), std::nullopt, 30000,
                                1'700'000'100 + round, std::nullopt, QString("openmpt")));
    sync(*a);
  }
  for (int settle = 0; settle < 2; ++settle) {
    clock.advance(1000);
    sync(*a);
  }
  sync(b);
  EXPECT_GE(server.requestsTo(QStringLiteral("/rpc/") + GetParam()).size(), 3) << "no call was dropped";

  const QStringList names{"Grow", "Name 3", "New 1", "New 2", "New 3"};
  QStringList onServer;
  for (const QJsonObject& p : serverPlaylists()) onServer << p.value("name").toString();
  onServer.sort();
  EXPECT_EQ(onServer, names);
  EXPECT_EQ(playlistNames(*a), names);
  EXPECT_EQ(playlistNames(b), names);
  const UserPlaylist grown = local(*a, grow);
  ASSERT_TRUE(grown.serverId);
  EXPECT_EQ(serverEntries(*grown.serverId),
            (QStringList{songId(0), songId(4), songId(5), songId(6)}));
  const std::optional<UserPlaylist> grownOnB = runTask(b.db->playlistByServerId(*grown.serverId));
  ASSERT_TRUE(grownOnB);
  EXPECT_EQ(runTask(b.db->getPlaylistEntryRefs(grownOnB->id)).size(), 4);
  EXPECT_EQ(account(*a).library.size(), 3);
  EXPECT_EQ(count(b, "SELECT COUNT(*) FROM library_items"), 3);
  EXPECT_EQ(account(*a).plays.size(), 6);
  EXPECT_EQ(count(b, "SELECT COUNT(*) FROM account_play_events"), 6);
}

INSTANTIATE_TEST_SUITE_P(EachWrite, LostAnswers,
                         ::testing::Values("create_playlist", "add_playlist_items", "update_playlist",
                                           "reorder_playlist", "delete_playlist", "set_library_batch",
                                           "log_play", "log_plays_ext"));

}  // namespace
