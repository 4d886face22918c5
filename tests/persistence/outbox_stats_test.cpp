// Outbox coalescing and the statistics of a small fixed history.
#include "db_fixture.h"
#include "persistence/listening_stats.h"
#include "persistence/sync_outbox.h"

using namespace localdb;

using OutboxTest = TempDb;

namespace {
// With favourite unset the change is queued as kind "library"; passing true or false makes it a
// favourite gesture, which gets a row of its own beside the library one.
LibraryChange change(const QString& id, bool value, std::optional<QString> extKey = std::nullopt,
                     std::optional<bool> favourite = std::nullopt) {
  LibraryChange c;
  c.itemId = id;
  c.itemType = "song";
  c.value = value;
  c.extKey = extKey;
  c.favourite = favourite;
  return c;
}
}  // namespace

// Pins when a new gesture replaces a queued one: the same item and the same kind. A different
// kind, or a different external key on a local file, keeps a separate row.
TEST_F(OutboxTest, GesturesCoalescePerItemAndKind) {
  queueLibraryChange(db, change("s1", true));
  // count() hands back the single integer of whatever query it is given, so it also serves to read
  // ids.
  const qint64 addId = count("SELECT MAX(id) FROM sync_outbox");
  queueLibraryChange(db, change("s1", false));
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_outbox"), 1);
  // The replacing row must have a higher id than the row it replaced, so a change that was
  // reversed counts as the latest gesture and does not keep the old place in the queue.
  EXPECT_GT(count("SELECT id FROM sync_outbox WHERE value = 0"), addId);

  // Offline add, then favourite: both reach the account, in order.
  queueLibraryChange(db, change("s2", true));
  queueLibraryChange(db, change("s2", true, std::nullopt, true));
  const Rows rows = pendingSyncChanges(db);
  // The three rows are s1's removal, s2's add and s2's favourite. The add has to come before the
  // favourite, as the indexes below rely on.
  ASSERT_EQ(rows.size(), 3);
  EXPECT_EQ(text(rows[1].value("kind")), "library");
  EXPECT_EQ(integer(rows[1].value("value")), 1);
  EXPECT_EQ(integer(rows[2].value("favourite")), 1);
  // With two rows pending for s2, the lookup must return the later one, the favourite; the library
  // row has no favourite value to give.
  EXPECT_EQ(
      integer(pendingChangeFor(db, "song", QString("s2"), 0, std::nullopt)->value("favourite")), 1);
  // Taking the favourite back replaces the favourite row and leaves the add alone, so s2 stays at
  // two rows and not three.
  queueLibraryChange(db, change("s2", true, std::nullopt, false));
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_outbox WHERE item_id = 's2'"), 2);

  // Local files: the external key is the identity; none and '' are the same.
  queueLibraryChange(db, change("", true, QString("k1")));
  queueLibraryChange(db, change("", true, QString("k2")));
  queueLibraryChange(db, change("", false, QString("k1")));
  queueLibraryChange(db, change("s3", true, QString("")));
  queueLibraryChange(db, change("s3", false));
  // Three gestures had an empty item id: k1 added, k2 added, k1 removed. The last replaces the
  // first, which leaves one row per key.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_outbox WHERE item_id = ''"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_outbox WHERE item_id = 's3'"), 1);
  EXPECT_EQ(integer(pendingChangeFor(db, "song", std::nullopt, 0, QString("k1"))->value("value")),
            0);
}

// A row whose attempts reach kMaxOutboxAttempts moves behind the others, so one change that cannot
// be sent does not hold up the rest. Both outboxes are checked.
TEST_F(OutboxTest, RowsThatKeepFailingStopBlockingNewerOnes) {
  queueLibraryChange(db, change("old", true));
  queueLibraryChange(db, change("new", true));
  const qint64 oldId = count("SELECT id FROM sync_outbox WHERE item_id = 'old'");
  // Stops one short of the limit to show that the row still comes first there; the single bump
  // after it crosses the limit. A limit of 1 tells which row is next.
  for (int i = 0; i < kMaxOutboxAttempts - 1; ++i) bumpSyncAttempts(db, oldId);
  EXPECT_EQ(text(pendingSyncChanges(db, 1).first().value("item_id")), "old");
  bumpSyncAttempts(db, oldId);
  EXPECT_EQ(text(pendingSyncChanges(db, 1).first().value("item_id")), "new");
  EXPECT_EQ(pendingSyncCount(db), 2);  // set behind, never dropped

  queueExtPlay(db, "e1", std::nullopt, 1000, 10, std::nullopt, QString("sid"));
  queueExtPlay(db, "e2", std::nullopt, 1000, 20, 7, std::nullopt);
  const qint64 first = count("SELECT MIN(id) FROM ext_play_outbox");
  for (int i = 0; i < kMaxOutboxAttempts; ++i) bumpExtPlayAttempts(db, {first});
  EXPECT_EQ(text(pendingExtPlays(db).first().value("ext_key")), "e2");
  // An empty id list must touch nothing. If this call emptied the table, the final count would be
  // 0 instead of 1.
  deleteExtPlays(db, {});
  bumpExtPlayAttempts(db, {});
  deleteExtPlays(db, {first});
  EXPECT_EQ(count("SELECT COUNT(*) FROM ext_play_outbox"), 1);
}

// A local file's key: its lower-cased name, relative path, entry path and subsong, "whole"
// for the whole file, hashed; the key does not depend on letter case.
TEST(LocalLibraryKey, HashesTheLowerCasedDescription) {
  // Literal digests pin the hashed text itself. Comparing two calls with each other would still
  // pass if the order or the separators of the parts changed.
  EXPECT_EQ(localLibraryKey("Song.MOD", 0, QString("local/Amiga/Song.MOD"), {}, true),
            "local:62008d061912768e5756eb65c63cba6716891ca1f8a71badaa447d2a3ecbc487");
  EXPECT_EQ(localLibraryKey("song.mod", 2, QString("local/amiga/song.mod")),
            "local:93f363bfe2093cc3cbefc77c7d2c60ac8ded14ec6c544331031c6188ba07d55d");
  // No relative path and a null string must give the same key, just as the two spellings of the
  // name do.
  EXPECT_EQ(localLibraryKey("a.mod", 0, std::nullopt), localLibraryKey("A.MOD", 0, QString()));
}

// A history small enough to add up by hand: five local plays, one of them too short, and two
// account plays, which come in when the last argument of most statistics calls is true.
class StatsTest : public TempDb {
protected:
  // The other times are offsets of at most 200 seconds from this one, in the middle of a month, so
  // the plays share one month in any time zone.
  static constexpr qint64 T0 = 1700000000;
  void SetUp() override {
    TempDb::SetUp();
    // Track a matches the account's song abc at subsong 2, b is a local file without an online id,
    // and c has an empty format and no album. Song zzz exists only on the account's side.
    execScript(db, R"(
      INSERT INTO tracks (id, file_path, subsong_idx, online_id, artist, meta_album, album_id, duration_s, format_ext)
        VALUES ('a', '/docs/online/col/a.mod', 2, 'abc', 'X', 'Alb', 'alb1', 100, 'MOD'),
               ('b', '/support/local/b.sid', 0, NULL, 'Y', 'Alb', NULL, 50, 'sid'),
               ('c', '/docs/online/col2/c.xm', 0, 'def', 'X', NULL, NULL, 10, '');
      INSERT INTO account_track_meta (song_id, subsong_idx, title, artist, album, duration_s, format_ext, collection)
        VALUES ('zzz', 0, 'Remote', 'Z', 'Far', 30, 'ay', 'coll');
    )");
    // Takes the time as an offset from T0 and the length as a QVariant, so that an empty one is
    // stored as NULL.
    const auto play = [&](const char* id, qint64 at, QVariant ms, const char* backend) {
      exec(db,
           "INSERT INTO play_events (track_id, played_at, played_ms, backend) VALUES (?, ?, ?, ?)",
           {id, T0 + at, ms, backend});
    };
    play("a", 0, 20000, "openmpt");
    play("a", 10, 9999, "openmpt");    // too short to count
    play("b", 20, QVariant(), "sid");  // unknown length counts, at the track's duration
    play("c", 30, 10000, "openmpt");
    play("c", 100, 20000, "openmpt");  // at the account's first play: the account has it
    // The first account play lasts 5000 ms and still counts in the merged totals, so the 10000 ms
    // minimum of the local plays does not apply to it. The second has no length and takes 30 s
    // from the account's metadata.
    exec(db,
         "INSERT INTO account_play_events (kind, song_id, subsong_idx, played_at, played_ms, "
         "backend) VALUES "
         "('song', 'abc', 2, ?, 5000, 'openmpt'), ('song', 'zzz', 0, ?, NULL, 'ay')",
         {T0 + 100, T0 + 200});
  }
  // A window with neither bound set takes in the whole history.
  static StatsWindow all() { return {}; }
};

TEST_F(StatsTest, OverviewOfLocalAndMergedHistory) {
  // Local time: 20000 + 50000 (b, from its 50 s duration) + 10000 + 20000 = 100000 ms.
  EXPECT_EQ(statsOverview(db, all(), false), (StatsOverview{4, 3, 2, 1, 100000}));
  // Merged, c's play at T0+100 drops out and the two account plays come in: 20000 + 50000 + 10000
  // + 5000 + 30000 = 115000 ms.
  EXPECT_EQ(statsOverview(db, all(), true), (StatsOverview{5, 4, 3, 2, 115000}));
  const StatsWindow from{QDateTime::fromSecsSinceEpoch(T0 + 15), std::nullopt};
  EXPECT_EQ(statsOverview(db, from, false).plays, 3);
  // The upper bound is exclusive: b was played exactly at T0+20 and is left out, so a's first play
  // is the one that remains.
  const StatsWindow to{std::nullopt, QDateTime::fromSecsSinceEpoch(T0 + 20)};
  EXPECT_EQ(statsOverview(db, to, false).plays, 1);
}

TEST_F(StatsTest, TopListsGroupAcrossSources) {
  // Track a has one counted local play and one account play, joined through online id and subsong,
  // hence two plays and first place.
  const auto tracks = statsTopTracks(db, all(), 5, std::nullopt, true);
  ASSERT_EQ(tracks.size(), 4);
  EXPECT_EQ(tracks[0].track.id, "a");
  EXPECT_EQ(tracks[0].plays, 2);
  EXPECT_EQ(tracks[0].track.filePath, "/docs/online/col/a.mod");
  // The other three tracks tie at one play, so the remote one is searched for instead of expected
  // at an index.
  const auto remote = std::find_if(tracks.begin(), tracks.end(), [](const TrackStat& s) {
    return s.track.id.startsWith("account:");
  });
  ASSERT_NE(remote, tracks.end());
  // A song without a row in tracks gets an id built from kind, song id and subsong, and an empty
  // file path.
  EXPECT_EQ(remote->track.id, "account:song:zzz#0");
  EXPECT_EQ(remote->track.filePath, "");
  EXPECT_EQ(remote->track.source, "online");
  EXPECT_EQ(remote->track.title, "Remote");

  const auto albums = statsTopAlbums(db, all(), 5, false);
  ASSERT_EQ(albums.size(), 1);  // with and without the catalogue id: one album
  EXPECT_EQ(albums[0].key, "alb1");
  EXPECT_EQ(albums[0].plays, 2);
  EXPECT_EQ(albums[0].tracks, 2);
  exec(db, "UPDATE tracks SET album_id = 'alb2', meta_album = 'Alb' WHERE id = 'c'");
  // Now "Alb" belongs to both alb1 and alb2, so b, which has just the name, can be put under
  // neither and becomes a third album.
  EXPECT_EQ(statsTopAlbums(db, all(), 5, false).size(), 3);  // the name is now ambiguous

  const auto artists = statsTopArtists(db, all(), 5, false);
  ASSERT_EQ(artists.size(), 2);
  EXPECT_EQ(artists[0].key, "X");
  EXPECT_EQ(artists[0].plays, 3);

  const auto engines = statsTopEngines(db, all(), false);
  ASSERT_EQ(engines.size(), 2);
  EXPECT_EQ(engines[0].key, "openmpt");
  EXPECT_EQ(engines[0].plays, 3);
  // The 9999 ms play is missing from the time as well as from the count: 20000 + 10000 + 20000 =
  // 50000.
  EXPECT_EQ(engines[0].ms, 50000);

  QMap<QString, qint64> formats, collections;
  for (const auto& k : statsTopFormats(db, all(), true)) formats[k.key] = k.plays;
  for (const auto& k : statsTopCollections(db, all(), true)) collections[k.key] = k.plays;
  // The two "?" plays are c, whose format is empty, and the account's play of abc, which has no
  // account_track_meta row. "MOD" is folded to "mod".
  EXPECT_EQ(formats, (QMap<QString, qint64>{{"mod", 1}, {"sid", 1}, {"?", 2}, {"ay", 1}}));
  EXPECT_EQ(collections,
            (QMap<QString, qint64>{{"col", 1}, {"local", 2}, {"col2", 1}, {"coll", 1}}));
}

TEST_F(StatsTest, TimelineAndMonthsUseLocalPeriods) {
  qint64 total = 0;
  // Adds the points up instead of comparing them, because how the plays fall into periods depends
  // on the local time zone.
  for (const auto& p : statsTimeline(db, false, all(), false)) total += p.plays;
  EXPECT_EQ(total, 4);
  const QString month = QDateTime::fromSecsSinceEpoch(T0).toString("yyyy-MM");
  EXPECT_EQ(statsMonths(db, true), QStringList{month});
  EXPECT_EQ(statsTimeline(db, true, all(), true), (QList<StatsPoint>{{month, 5}}));
  exec(db, "DELETE FROM play_events");
  exec(db, "DELETE FROM account_play_events");
  // Without plays the overview must equal a default one, zeros included, and the timeline must
  // have no points instead of one with zero plays.
  EXPECT_EQ(statsOverview(db, all(), true), StatsOverview{});
  EXPECT_TRUE(statsTimeline(db, true, all(), true).isEmpty());
}
