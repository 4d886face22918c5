// The engine's start at launch keeps the binding's one-thread rule: every thread that calls
// an engine function does so through a binding it made itself. The artwork-name migration
// runs once over the online library.

#include <gtest/gtest.h>

#include "support/test_entries.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <mutex>
#include <set>

#include "catalogue/quaven_db.h"
#include "engine/fake_engine.h"
#include "shell/app_startup.h"
#include "shell/engine_assets.h"
#include "support/catalogue_access.h"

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

  QFuture<bool> started = startEngineInBackground();
  started.waitForFinished();

  EXPECT_TRUE(started.result());
  ASSERT_EQ(calling.size(), 1u);
  EXPECT_NE(*calling.begin(), QThread::currentThread()) << "the engine starts off the UI thread";
  for (QThread* t : calling)
    EXPECT_TRUE(bound.count(t)) << "called through another thread's binding";
  QuavenAudio::setInstanceOptions({});
}

TEST(ArtworkNameMigration, RenamesOldSidecarsOfTheOnlineLibraryOnce) {
  QTemporaryDir dir;
  TestAccess<QuavenDb>::setDocumentsDir(dir.filePath(QStringLiteral("documents")));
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
  TestAccess<QuavenDb>::setDocumentsDir({});
}

// The engine's data folder follows the shipped assets: a first start copies them and writes
// the marker; a marker that is not exactly "7" copies everything again and removes what the
// package dropped from the folders it writes into; a current marker only brings back what is
// missing.
TEST(EngineAssets, FirstStartCopiesStaleMarkerRewritesAndCleansCurrentMarkerRefillsOnly) {
  QTemporaryDir dir;
  const QString pkg = dir.filePath(QStringLiteral("package"));
  const QString data = dir.filePath(QStringLiteral("quaven_data"));
  const auto write = [](const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  };
  const auto read = [](const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
  };
  write(pkg + "/adplug/adplug.db", "db");
  write(pkg + "/uade/players/Hippel", "player");
  write(pkg + "/uade/players/.hidden", "never");
  write(pkg + "/projectm/presets/a.milk", "preset");
  write(pkg + "/docs/readme.txt", "not an engine tree");
  const engineassets::Package package = engineassets::Package::at(pkg);

  engineassets::Result r = engineassets::prepareDataDir(data, package);
  EXPECT_TRUE(r.forced);
  EXPECT_EQ(r.copied, 3);
  EXPECT_EQ(read(data + "/adplug/adplug.db"), "db");
  EXPECT_EQ(read(data + "/uade/players/Hippel"), "player");
  EXPECT_FALSE(QFile::exists(data + "/uade/players/.hidden"));
  EXPECT_FALSE(QFile::exists(data + "/docs/readme.txt"));
  EXPECT_EQ(read(data + "/.assets_version"), "7");

  // Current marker: a file deleted comes back; a changed one is left as it is.
  QFile::remove(data + "/projectm/presets/a.milk");
  write(data + "/uade/players/Hippel", "edited");
  write(data + "/uade/players/Gone", "stale");
  r = engineassets::prepareDataDir(data, package);
  EXPECT_FALSE(r.forced);
  EXPECT_EQ(r.copied, 1);
  EXPECT_EQ(read(data + "/projectm/presets/a.milk"), "preset");
  EXPECT_EQ(read(data + "/uade/players/Hippel"), "edited");
  EXPECT_TRUE(QFile::exists(data + "/uade/players/Gone")) << "nothing is removed then";

  // "7" and a line end is not current: everything again, and the stale file goes; a dot-file
  // and a sub-folder of that folder stay.
  write(data + "/.assets_version", "7\n");
  write(data + "/uade/players/.mine", "kept");
  QDir().mkpath(data + "/uade/players/sub");
  r = engineassets::prepareDataDir(data, package);
  EXPECT_TRUE(r.forced);
  EXPECT_EQ(r.copied, 3);
  EXPECT_EQ(r.removed, 1);
  EXPECT_EQ(read(data + "/uade/players/Hippel"), "player");
  EXPECT_FALSE(QFile::exists(data + "/uade/players/Gone"));
  EXPECT_TRUE(QFile::exists(data + "/uade/players/.mine"));
  EXPECT_TRUE(QDir(data + "/uade/players/sub").exists());
  EXPECT_EQ(read(data + "/.assets_version"), "7");
}

}  // namespace

QUAVEN_TEST_MAIN(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
