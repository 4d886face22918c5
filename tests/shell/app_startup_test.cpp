// The engine's start at launch keeps the binding's one-thread rule: every thread that calls
// an engine function does so through a binding it made itself. The artwork-name migration
// runs once over the online library.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <mutex>
#include <set>

#include "catalogue/quaven_db.h"
#include "engine/fake_engine.h"
#include "shell/app_startup.h"

namespace {

TEST(EngineStart, WorkerCallsTheEngineThroughItsOwnBinding) {
  FakeEngine fake;
  std::mutex lock;
  std::set<QThread*> bound, calling;
  QuavenAudio::Options options = fake.options();
  options.resolve = [&, resolve = options.resolve](const char* name) {
    {
      std::lock_guard g(lock);
      bound.insert(QThread::currentThread());
    }
    return resolve(name);
  };
  fake.quaven_init = [&] {
    std::lock_guard g(lock);
    calling.insert(QThread::currentThread());
    return 0;
  };
  QuavenAudio::setInstanceOptions(options);
  QuavenAudio::instance();  // the UI thread's binding exists before the start, as at launch

  QTemporaryDir dir;
  const QString dataDir = dir.filePath(QStringLiteral("quaven_data"));
  QFuture<bool> started = startEngineInBackground(dataDir);
  started.waitForFinished();

  EXPECT_TRUE(started.result());
  EXPECT_TRUE(QFile::exists(dataDir + QStringLiteral("/.assets_version")));
  ASSERT_EQ(calling.size(), 1u);
  EXPECT_NE(*calling.begin(), QThread::currentThread()) << "the engine starts off the UI thread";
  for (QThread* t : calling)
    EXPECT_TRUE(bound.count(t)) << "called through another thread's binding";
  QuavenAudio::setInstanceOptions({});
}

TEST(ArtworkNameMigration, RenamesOldSidecarsOfTheOnlineLibraryOnce) {
  QTemporaryDir dir;
  QuavenDb::setDocumentsDirForTests(dir.filePath(QStringLiteral("documents")));
  const QString album = dir.filePath(QStringLiteral("documents/online/Album"));
  auto touch = [&](const QString& name) {
    QDir().mkpath(album);
    QFile(album + QLatin1Char('/') + name).open(QIODevice::WriteOnly);
  };
  touch(QStringLiteral("Tune.mod"));
  touch(QStringLiteral("Tune.jpg"));
  const QString support = dir.filePath(QStringLiteral("support"));

  EXPECT_TRUE(startArtworkNameMigration(support).result());
  EXPECT_TRUE(QFile::exists(album + QStringLiteral("/Tune.mod.jpg")));
  EXPECT_TRUE(QFile::exists(support + QStringLiteral("/.artwork_names_v2")));

  // The next start finds the marker and leaves the folder alone.
  touch(QStringLiteral("Later.mod"));
  touch(QStringLiteral("Later.jpg"));
  EXPECT_TRUE(startArtworkNameMigration(support).result());
  EXPECT_TRUE(QFile::exists(album + QStringLiteral("/Later.jpg")));
  QuavenDb::setDocumentsDirForTests({});
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
