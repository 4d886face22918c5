// The saved queue and the crash flag: coalesced atomic saves, a writer killed mid-write,
// malformed files, and the flag's life around a load.

#include <gtest/gtest.h>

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

QJsonObject bigQueue(const QString& tag, int n = kQueueCap) {
  PlayQueue q;
  std::vector<QueueItemPtr> items;
  for (int i = 0; i < n; ++i)
    items.push_back(q.makeLocal(
        QString::number(i), QVariantMap{{"file_path", QString("/music/%1/%2.mod").arg(tag).arg(i)},
                                        {"title", QString("%1 %2").arg(tag).arg(i)},
                                        {"meta_album", "An album name of ordinary length"}}));
  q.replace(std::move(items), n / 2);
  return q.toJson();
}

struct PersistenceTest : ::testing::Test {
  QTemporaryDir dir;
  std::unique_ptr<QueuePersistence> store;
  // One store at a time, as in the application; the one before writes what it holds first.
  QueuePersistence* open(int coalesceMs = 150) {
    store.reset();
    store = std::make_unique<QueuePersistence>(dir.path(), coalesceMs);
    return store.get();
  }
};

TEST_F(PersistenceTest, BurstOfSavesBecomesOneWriteOfTheLastState) {
  QueuePersistence* p = open(50);
  for (int i = 0; i < 100; ++i) p->save(QJsonObject{{"v", 1}, {"idx", i}, {"items", QJsonArray{}}});
  EXPECT_FALSE(QFile::exists(p->queuePath())) << "nothing written during the burst";
  QElapsedTimer t;
  t.start();
  while (!QFile::exists(p->queuePath()) && t.elapsed() < 3000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_TRUE(QFile::exists(p->queuePath()));
  EXPECT_FALSE(p->hasPendingSave());
  EXPECT_EQ(p->load()->value("idx").toInt(), 99) << "one write, of the last state";
}

TEST_F(PersistenceTest, QuitFlushesThePendingSave) {
  QueuePersistence* p = open(60000);
  p->save(bigQueue("a", 3));
  store.reset();
  QueuePersistence* again = open();
  ASSERT_TRUE(again->load());
  EXPECT_EQ(again->load()->value("items").toArray().size(), 3);
}

TEST_F(PersistenceTest, WriterKilledMidWriteNeverLeavesABrokenQueue) {
  const QString path = dir.filePath("queue_state.json");
  const QByteArray a = QJsonDocument(bigQueue("a")).toJson(QJsonDocument::Compact);
  const QByteArray b = QJsonDocument(bigQueue("b")).toJson(QJsonDocument::Compact);
  ASSERT_TRUE(QueuePersistence::writeAtomically(path, a));
  for (int round = 0; round < 6; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int i = 0;; ++i) QueuePersistence::writeAtomically(path, (i % 2) ? a : b);
      _exit(0);
    }
    QThread::msleep(20 + 17 * round);
    ::kill(child, SIGKILL);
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
  for (const QByteArray& bytes :
       {QByteArray("{\"v\":1,\"items\":[{"), QByteArray("[1,2]"), QByteArray("")}) {
    QFile f(dir.filePath("queue_state.json"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    QueuePersistence* p = open();
    EXPECT_FALSE(p->load()) << bytes.constData();
    EXPECT_TRUE(QFile::exists(p->queuePath()));
    store.reset();
  }
}

TEST_F(PersistenceTest, TheLatestLivingStoreIsTheOneInstanceAnswers) {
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
  p->markLoading("/m/x.sid?subsong=3");
  QFile f(p->flagPath());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("/m/x.sid?subsong=3"));
  p->clearLoading();
  EXPECT_FALSE(QFile::exists(p->flagPath()));
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
