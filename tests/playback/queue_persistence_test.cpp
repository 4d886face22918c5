// The saved queue and the crash flag: the stored form (a queue saved by an earlier build,
// hostile numbers, malformed items), coalesced atomic saves, a writer killed mid-write,
// malformed files, and the flag's life around a load.

#include <gtest/gtest.h>

#include "support/test_entries.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#include <memory>

#include "playback/queue_model.h"
#include "playback/queue_persistence.h"

namespace {

// Checks the JSON form of a saved queue and the files that QueuePersistence keeps for it. The form
// tests parse stored objects into items, hand these to a queue with replace, and write them out
// again through saved and savedQueueText. The disk tests share a fixture with one temporary
// directory and one store, and a store has to be destroyed before the next one opens, since its
// end writes what is still pending. Delayed saves need a running event loop, so main creates the
// application object first.
PlayQueue::Saved bigQueue(const QString& tag, int n = kQueueCap) {
  PlayQueue q;
  std::vector<QueueItemPtr> items;
  for (int i = 0; i < n; ++i) {
    TrackRecord r;
    r.id = QString::number(i);
    // The tag goes into each path and title, so the texts for two tags differ throughout and a
    // mixture of both would equal neither.
    r.filePath = QString("/music/%1/%2.mod").arg(tag).arg(i);
    r.title = QString("%1 %2").arg(tag).arg(i);
    r.metaAlbum = "An album name of ordinary length";
    items.push_back(q.makeLocal(r));
  }
  q.replace(std::move(items), n / 2);
  return q.saved();
}

QJsonObject savedRow(const QString& songId, const QString& file) {
  return QJsonObject{{"song_id", songId}, {"collection", "c"}, {"filename", file}, {"title", file}};
}

// A file that cannot be opened and text that is not a JSON object both give an empty object, which
// is why callers assert that the result is not empty before they use it.
QJsonObject readJson(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(f.readAll()).object();
}

// A queue as the build before typed entries saved it: two catalogue rows (one naming its
// subsong, one UADE file left to expand where it is played) and three local records (a
// library track, a subsong of a library file, one made up from the player).
TEST(SavedQueue, AQueueSavedByTheEarlierBuildLoadsTypedAndSavesUnchanged) {
  const QJsonObject stored = readJson(QUAVEN_SAVED_QUEUE_FIXTURE);
  ASSERT_FALSE(stored.isEmpty());
  PlayQueue q;
  // Parsing only returns the items and the index; they become the queue's content with the replace
  // further down. The empty last argument means no library lookup, so the stored records are used
  // as they are.
  RestoredQueue r = parseSavedQueue(stored, q, {});
  ASSERT_EQ(r.items.size(), 5u);
  EXPECT_EQ(r.index, 2);
  const auto& it = r.items;

  ASSERT_FALSE(it[0]->isOnline());
  EXPECT_EQ(it[0]->trackId(), "");
  EXPECT_EQ(it[0]->track().filePath, "/tmp/opened/tune.xm");

  ASSERT_TRUE(it[1]->isOnline());
  EXPECT_EQ(it[1]->row().filename, "mdat.ghost_town");
  EXPECT_EQ(it[1]->subsong(), std::nullopt) << "still expanded where it is played";
  EXPECT_EQ(it[1]->track().subsongCount, 4);

  EXPECT_EQ(it[2]->trackId(), "17");
  const Track overture = it[2]->track();
  EXPECT_EQ(overture.title, "Overture");
  EXPECT_EQ(overture.album, "Demo Disk");
  EXPECT_EQ(overture.durationS, 201.5);
  EXPECT_EQ(it[2]->record().playCount, 4);

  ASSERT_TRUE(it[3]->isOnline());
  const Track sid = it[3]->track();
  // The subsong appears twice, as a number and as the suffix of the online id, and the two have to
  // agree.
  EXPECT_EQ(it[3]->subsong(), 2);
  EXPECT_EQ(sid.onlineId, "6f1c0c1e-2b7a-4c55-9d0e-3a1b2c3d4e5f#2");
  EXPECT_EQ(sid.filePath, "/home/u/Music/Quaven/online/hvsc/a-77/Cybernoid_II.sid");
  EXPECT_EQ(sid.artist, "J. Tel & R. Hub");
  EXPECT_EQ(sid.durationS, 90.5);
  EXPECT_EQ(sid.year, 1988);
  EXPECT_EQ(it[3]->row().artistIds, QStringList({"41", "42"}));

  EXPECT_EQ(it[4]->subsong(), 3);
  EXPECT_EQ(it[4]->track().onlineId, "7a7a7a7a-0000-4000-8000-000000000001#3");

  for (size_t i = 0; i < it.size(); ++i) EXPECT_EQ(it[i]->seq, int(i));
  // The name it refers to r.items, so it must not be read after this move.
  q.replace(std::move(r.items), r.index);
  // Compared as parsed objects, so the order of keys does not count here; the next test checks
  // that on the raw text.
  EXPECT_EQ(QJsonDocument::fromJson(savedQueueText(q.saved())).object(), stored)
      << "what this build writes, earlier builds read";
}

// The file's members stand in their fixed order (which QJsonObject would sort away), and a
// file in that order reads back as the same queue as one in any other.
TEST(SavedQueue, WrittenInItsFixedKeyOrderAndReadInEither) {
  const QJsonObject sorted = readJson(QUAVEN_SAVED_QUEUE_FIXTURE);
  ASSERT_FALSE(sorted.isEmpty());
  PlayQueue q;
  RestoredQueue r = parseSavedQueue(sorted, q, {});
  q.replace(std::move(r.items), r.index);
  const QByteArray text = savedQueueText(q.saved());
  // Checked on the raw bytes, because parsing the text would sort the keys and hide the order it
  // was written in.
  EXPECT_TRUE(text.startsWith(R"({"v":1,"idx":2,"items":[{"t":"local","s":0,"id":"","m":{)"))
      << text.left(80).constData();
  EXPECT_TRUE(text.contains(R"(},{"t":"online","s":1,"r":{)"));
  EXPECT_TRUE(text.contains(R"(},{"t":"local","s":2,"id":"17","m":{)"));

  PlayQueue fromSorted, fromOrdered;
  const RestoredQueue a = parseSavedQueue(sorted, fromSorted, {});
  const RestoredQueue b = parseSavedQueue(QJsonDocument::fromJson(text).object(), fromOrdered, {});
  // Both results are const, so their items are copied into the queues. Comparing the two written
  // texts then covers the saved fields in one step.
  fromSorted.replace(std::vector<QueueItemPtr>(a.items), a.index);
  fromOrdered.replace(std::vector<QueueItemPtr>(b.items), b.index);
  EXPECT_EQ(savedQueueText(fromOrdered.saved()), savedQueueText(fromSorted.saved()));
  EXPECT_EQ(b.index, a.index);
}

TEST(SavedQueue, HostileNumbersAreClampedAndMalformedItemsSkipped) {
  // Two of the eight items survive. The others fail on a numeric id, a missing file name, a year
  // given as text, a record without a path, a bare string and an unknown type, and each is skipped
  // without losing the rest. The index is limited against what survives, so 1e300 becomes 1.
  const QJsonObject hostile{
      {"idx", 1e300},
      {"items",
       QJsonArray{QJsonObject{{"t", "online"}, {"s", -1e300}, {"r", savedRow("a", "a")}},
                  QJsonObject{{"t", "local"},
                              {"id", "5"},
                              {"s", 1e20},
                              {"m", QJsonObject{{"file_path", "/m/y"}, {"subsong_idx", 1e20}}}},
                  QJsonObject{{"t", "local"}, {"id", 5}},  // wrong type
                  QJsonObject{{"t", "online"}, {"r", QJsonObject{{"song_id", "no file"}}}},
                  QJsonObject{{"t", "online"},
                              {"r", QJsonObject{{"song_id", "s"},
                                                {"collection", "c"},
                                                {"filename", "f.mod"},
                                                {"year", "1990"}}}},
                  QJsonObject{{"t", "local"}, {"id", "6"}, {"m", QJsonObject{{"title", "x"}}}},
                  "garbage", QJsonObject{{"t", "radio"}}}}};
  PlayQueue q;
  const RestoredQueue r = parseSavedQueue(hostile, q, {});
  ASSERT_EQ(r.items.size(), 2u);
  EXPECT_EQ(r.index, 1);
  EXPECT_EQ(r.items[0]->seq, 0);
  // The order number is held within 0 and 1 << 30: -1e300 ended at 0 and 1e20 ends here, below the
  // largest 32-bit int.
  EXPECT_EQ(r.items[1]->seq, 1 << 30);
  EXPECT_EQ(r.items[1]->subsong(), 1 << 20) << "a huge stored subsong is clamped, not wrapped";
}

TEST(SavedQueue, TheLibrarysRecordWinsOverTheStoredOneAndMissingSeqIsNumbered) {
  const QJsonObject saved{
      {"idx", 57},
      {"items",
       QJsonArray{
           QJsonObject{{"t", "local"}, {"id", "9"}, {"m", QJsonObject{{"file_path", "/old/path"}}}},
           QJsonObject{{"t", "online"}, {"r", savedRow("x", "x.mod")}}}}};
  PlayQueue q;
  // The lookup knows only id 9 and leaves the id of its record unset, so the trackId checked below
  // has to come from the stored item.
  const RestoredQueue r = parseSavedQueue(saved, q, [](const QString& id) {
    std::optional<TrackRecord> rec;
    if (id == "9") {
      rec.emplace();
      rec->filePath = "/new/path";
    }
    return rec;
  });
  ASSERT_EQ(r.items.size(), 2u);
  EXPECT_EQ(r.items[0]->record().filePath, "/new/path");
  EXPECT_EQ(r.items[0]->trackId(), "9");
  EXPECT_EQ(r.index, 1) << "57 clamps to the last item";
  // Neither stored item has an order number, so each takes its position in the list.
  EXPECT_EQ(r.items[0]->seq, 0);
  EXPECT_EQ(r.items[1]->seq, 1);
  // The online row has no library id to contribute, so the list holds the local item's alone.
  EXPECT_EQ(savedLocalTrackIds(saved), QStringList{"9"});
}

struct PersistenceTest : ::testing::Test {
  QTemporaryDir dir;
  // Declared after the directory and therefore destroyed before it, so a last write by the store
  // still finds its folder.
  std::unique_ptr<QueuePersistence> store;
  // One store at a time, as in the application; the one before writes what it holds first.
  QueuePersistence* open(int coalesceMs = 150) {
    // Without this reset the new store would be built while the old one still lives, and the old
    // one's final write would come after it. Pointers from earlier calls are dangling from here
    // on.
    store.reset();
    store = std::make_unique<QueuePersistence>(dir.path(), coalesceMs);
    return store.get();
  }
};

TEST_F(PersistenceTest, BurstOfSavesBecomesOneWriteOfTheLastState) {
  QueuePersistence* p = open(50);
  // No events are processed in this loop, so a delayed write cannot run however long the burst
  // takes.
  for (int i = 0; i < 100; ++i) p->save(PlayQueue::Saved{{}, i});
  EXPECT_FALSE(QFile::exists(p->queuePath())) << "nothing written during the burst";
  QElapsedTimer t;
  t.start();
  // The delayed write is delivered by processing events here; the limit of 3 seconds turns a write
  // that never comes into a failed test instead of a hang.
  while (!QFile::exists(p->queuePath()) && t.elapsed() < 3000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_TRUE(QFile::exists(p->queuePath()));
  EXPECT_FALSE(p->hasPendingSave());
  EXPECT_EQ(p->load()->value("idx").toInt(), 99) << "one write, of the last state";
}

TEST_F(PersistenceTest, QuitFlushesThePendingSave) {
  // A delay of a minute will not run out during the test, so the file must come from the store's
  // destruction in the reset below.
  QueuePersistence* p = open(60000);
  p->save(bigQueue("a", 3));
  store.reset();
  QueuePersistence* again = open();
  ASSERT_TRUE(again->load());
  EXPECT_EQ(again->load()->value("items").toArray().size(), 3);
}

TEST_F(PersistenceTest, WriterKilledMidWriteNeverLeavesABrokenQueue) {
  const QString path = dir.filePath("queue_state.json");
  const QByteArray a = savedQueueText(bigQueue("a"));
  const QByteArray b = savedQueueText(bigQueue("b"));
  // A complete file exists before the first child starts, so even a child killed before its first
  // write leaves something valid to read.
  ASSERT_TRUE(QueuePersistence::writeAtomically(path, a));
  for (int round = 0; round < 6; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child alternates b and a without end until it is killed. It must never return into the
      // test code, where it would run the remaining tests a second time.
      for (int i = 0;; ++i) QueuePersistence::writeAtomically(path, (i % 2) ? a : b);
      _exit(0);
    }
    // The pauses grow from 20 to 105 ms, so that the kills fall at different points of the
    // writing.
    QThread::msleep(20 + 17 * round);
    ::kill(child, SIGKILL);
    // The parent waits until the child is gone, so nobody is writing while the file is read below.
    int status = 0;
    ::waitpid(child, &status, 0);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray got = f.readAll();
    EXPECT_TRUE(got == a || got == b) << "round " << round << ": " << got.size() << " bytes";
    QueuePersistence* p = open();
    const auto loaded = p->load();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->value("items").toArray().size(), kQueueCap);
    store.reset();
  }
}

TEST_F(PersistenceTest, MalformedFileRestoresNothingAndStays) {
  // The three inputs are JSON cut off in the middle, valid JSON whose top level is an array, and
  // an empty file.
  for (const QByteArray& bytes :
       {QByteArray("{\"v\":1,\"items\":[{"), QByteArray("[1,2]"), QByteArray("")}) {
    QFile f(dir.filePath("queue_state.json"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    // Closing flushes the bytes, so the store opened next reads the whole content.
    f.close();
    QueuePersistence* p = open();
    EXPECT_FALSE(p->load()) << bytes.constData();
    EXPECT_TRUE(QFile::exists(p->queuePath()));
    store.reset();
  }
}

TEST_F(PersistenceTest, TheLatestLivingStoreIsTheOneInstanceAnswers) {
  // The fixture's own store is still empty because open() has not been called in this test;
  // otherwise an instance would already be present.
  EXPECT_EQ(QueuePersistence::instance(), nullptr);
  {
    QueuePersistence outer(dir.path());
    EXPECT_EQ(QueuePersistence::instance(), &outer);
    {
      QueuePersistence inner(dir.path());
      EXPECT_EQ(QueuePersistence::instance(), &inner);
    }
    EXPECT_EQ(QueuePersistence::instance(), &outer) << "the one before takes the place back";
  }
  EXPECT_EQ(QueuePersistence::instance(), nullptr);
}

TEST_F(PersistenceTest, FlagHoldsTheEnginePathOnlyDuringALoad) {
  QueuePersistence* p = open();
  EXPECT_FALSE(p->crashedDuringLoad());
  // The path is kept exactly as given, with the subsong query at its end.
  p->markLoading("/m/x.sid?subsong=3");
  QFile f(p->flagPath());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("/m/x.sid?subsong=3"));
  p->clearLoading();
  // The flag is the file itself, so clearing has to remove it, not just empty it. The handle
  // opened above does not prevent that on POSIX systems.
  EXPECT_FALSE(QFile::exists(p->flagPath()));
}

}  // namespace

QUAVEN_TEST_MAIN(int argc, char** argv) {
  // Must exist before the tests run, since the burst test processes events to get its delayed
  // write.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
