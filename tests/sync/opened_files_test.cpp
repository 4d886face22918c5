/*
 * Checks which entries pruning removes from the folder of opened files. The test fills a folder
 * with entries of chosen ages, records two of them in a real database, collects the referenced
 * paths from it and passes them with a cutoff date to the pruning. Only an old, unreferenced plain
 * file directly in the folder may go.
 */
#include "sync/opened_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "sync/sync_test_util.h"

#include "persistence/library_items.h"
#include "persistence/local_db_schema.h"
#include "persistence/track_queries.h"

namespace {

void touch(const QString& path, int daysOld) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("x");
  f.flush();  // written now, so that the time set below stays
  ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTimeUtc().addDays(-daysOld),
                            QFileDevice::FileModificationTime));
}

TEST(OpenedFiles, PruningKeepsReferencedYoungFilesFoldersAndLinks) {
  QTemporaryDir dir;
  const QDir opened(dir.filePath("opened"));
  QDir().mkpath(opened.path());
  localdb::MigrationEnv env;
  env.appSupportDir = dir.path();
  localdb::Connection conn = localdb::openDatabase(dir.filePath("quaven_local.db"), env);

  // The ages 31 and 29 lie on either side of the cutoff, so this pair also ties kPruneAgeDays to
  // that range. The 400-day files are well past it and must be spared for other reasons.
  touch(opened.filePath("old.mod"), 31);
  touch(opened.filePath("young.mod"), 29);
  touch(opened.filePath("favourite.mod"), 400);
  touch(opened.filePath("in-library.mod"), 400);
  QDir().mkpath(opened.filePath("folder"));
  touch(opened.filePath("folder/deep.mod"), 400);
  touch(dir.filePath("outside.mod"), 400);
  // The target is 400 days old, so its age cannot be what spares the link.
  QFile::link(dir.filePath("outside.mod"), opened.filePath("link.mod"));

  localdb::UpsertTrack fav;
  fav.filePath = opened.filePath("favourite.mod");
  localdb::setFavorite(conn.get(), localdb::upsertTrack(conn.get(), fav), true);
  localdb::AddToLibrary item;
  item.type = "track";
  // A library item may name one subsong of a file. The suffix has to be removed when references
  // are collected, or the path would not match the file on disk.
  item.refId = opened.filePath("in-library.mod") + "?subsong=0";
  item.name = "x";
  localdb::addToLibrary(conn.get(), item);

  const QSet<QString> refs = OpenedFiles::referencedPaths(conn.get(), opened.path());
  EXPECT_EQ(refs,
            QSet<QString>({opened.filePath("favourite.mod"), opened.filePath("in-library.mod")}));
  const QDateTime cutoff = QDateTime::currentDateTimeUtc().addDays(-OpenedFiles::kPruneAgeDays);
  EXPECT_EQ(OpenedFiles::pruneFolder(opened.path(), refs, cutoff), 1);
  // The System filter also lists links whose target is gone, so the link would appear here even if
  // its target had been deleted; the target is checked separately below.
  EXPECT_EQ(opened.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name),
            QStringList({"favourite.mod", "folder", "in-library.mod", "link.mod", "young.mod"}));
  EXPECT_TRUE(QFileInfo::exists(dir.filePath("outside.mod")));
}

}  // namespace
