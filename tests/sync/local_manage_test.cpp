// Managing local files: names, moves that never replace, deletes strictly inside their root.
#include "sync/local_manage.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "sync/local_import.h"
#include "sync/sync_test_util.h"

namespace {

// Missing parent folders are created first, so a test can name a nested path directly. A failed
// open ends only this helper, not the calling test, but it still marks that test as failed.
void write(const QString& path, const QByteArray& bytes = "x") {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// Folders and hidden entries are listed along with files, so a leftover of either kind shows up in
// a comparison. Sorting is needed because the iterator promises no order.
QStringList tree(const QString& root) {
  QStringList out;
  QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) out << QDir(root).relativeFilePath(it.next());
  out.sort();
  return out;
}

// When nothing is thrown, the recorded failure fails the test even where the caller expects io,
// the value returned as a filler.
LocalManageError errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const LocalManageException& e) {
    return e.error();
  }
  ADD_FAILURE() << "no LocalManageException";
  return LocalManageError::io;
}

// The error a task ends with (waitFor itself never returns from a task that throws).
std::optional<LocalManageError> refusalOf(QCoro::Task<void> task) {
  // The task is a parameter rather than a capture, so the coroutine's own frame holds it while it
  // is awaited.
  auto caught = [](QCoro::Task<void> t) -> QCoro::Task<std::optional<LocalManageError>> {
    try {
      co_await std::move(t);
    } catch (const LocalManageException& e) {
      co_return e.error();
    }
    // An empty result means the task completed, so comparing it with an expected error fails.
    // Exceptions of other types are not caught here.
    co_return std::nullopt;
  };
  return QCoro::waitFor(caught(std::move(task)));
}

TEST(LocalManage, NameRule) {
  for (const char* good : {"Chip tunes", "  Chip tunes  ", "a.b", "x (2)"})
    EXPECT_TRUE(localmanage::isValidLocalName(QString::fromUtf8(good))) << good;
  // Blanks around a name are accepted above, but a name made of blanks alone is not. Both kinds of
  // slash are refused on every platform.
  for (const char* bad : {"", "  ", ".", "..", "a/b", "a\\b", "a:b", "a\tb", "a?", "a|b", "<a>"})
    EXPECT_FALSE(localmanage::isValidLocalName(QString::fromUtf8(bad))) << bad;
}

TEST(LocalManage, MovesTakeAFreeNameAndNeverReplace) {
  QTemporaryDir dir;
  const QString root = dir.filePath("local");
  write(root + "/tune.mod", "mine");
  write(root + "/tune.mod.png", "cover");
  write(root + "/dest/tune.mod", "taken");
  write(root + "/dest/tune (2).mod", "taken too");
  // The plain name and number 2 are taken, so the move must settle on 3. The picture named after
  // the whole file name follows it and becomes tune (3).mod.png.
  const auto moved = localmanage::moveOnDisk(root, root + "/tune.mod", root + "/dest/tune.mod");
  EXPECT_EQ(moved.target, root + "/dest/tune (3).mod");
  EXPECT_EQ(tree(root), QStringList({"dest", "dest/tune (2).mod", "dest/tune (3).mod",
                                     "dest/tune (3).mod.png", "dest/tune.mod"}));

  // Every name up to 999 taken: the move fails and the existing file stays as it was.
  write(root + "/full/a.mod", "old");
  // With the unnumbered a.mod written above, this occupies 999 names and leaves no numbered one to
  // fall back on.
  for (int n = 2; n <= 999; ++n) write(root + QString("/full/a (%1).mod").arg(n), "old");
  write(root + "/a.mod", "new");
  EXPECT_EQ(errorOf([&] { localmanage::moveOnDisk(root, root + "/a.mod", root + "/full/a.mod"); }),
            LocalManageError::io);
  QFile kept(root + "/full/a.mod");
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), "old");
  EXPECT_TRUE(QFile::exists(root + "/a.mod"));

  // The first target lies below the folder being moved; the second is the folder itself, which
  // must be refused rather than renamed to a numbered copy.
  QDir().mkpath(root + "/f/g");
  EXPECT_EQ(errorOf([&] { localmanage::moveOnDisk(root, root + "/f", root + "/f/g/f"); }),
            LocalManageError::intoItself);
  EXPECT_EQ(errorOf([&] { localmanage::moveOnDisk(root, root + "/f", root + "/f"); }),
            LocalManageError::intoItself);
  EXPECT_EQ(errorOf([&] { localmanage::moveOnDisk(root, root + "/none", root + "/x"); }),
            LocalManageError::missing);
  // The source exists and the target name is free, so the refusal can come only from the target
  // lying beside the root instead of in it.
  EXPECT_EQ(errorOf([&] { localmanage::moveOnDisk(root, root + "/a.mod", dir.filePath("a.mod")); }),
            LocalManageError::outsideImports);
}

TEST(LocalManage, DeletesOnlyStrictlyInsideTheImportsTree) {
  // The delete functions take no root argument, so the test works in the folder localImportsDir
  // returns, and empties it before and after.
  const QString root = localImportsDir();
  QDir(root).removeRecursively();
  write(root + "/keep/a.mod");
  QTemporaryDir outside;
  write(outside.filePath("precious.mod"));
  // Through this link a path can begin with the root's name and still lead to a file elsewhere.
  QFile::link(outside.path(), root + "/link");
  // These name the root itself, its parents, a climb out that starts in an existing folder, and
  // the link. The null first argument means each refusal has to come without help from a database.
  for (const char* relDir : {"", "/", "./", "../", "../../", "keep/../../", "link/"}) {
    EXPECT_EQ(refusalOf(localmanage::deleteLocalImportFolder(nullptr, QString::fromUtf8(relDir))),
              LocalManageError::outsideImports)
        << relDir;
  }
  EXPECT_EQ(refusalOf(localmanage::deleteLocalImportTrack(nullptr, outside.filePath("precious.mod"))),
            LocalManageError::outsideImports);
  EXPECT_EQ(refusalOf(localmanage::deleteLocalImportTrack(nullptr, root + "/link/precious.mod")),
            LocalManageError::outsideImports);
  EXPECT_TRUE(QFile::exists(root + "/keep/a.mod"));
  EXPECT_TRUE(QFile::exists(outside.filePath("precious.mod")));
  QDir(root).removeRecursively();
}

TEST(LocalManage, CompanionsGoWithTheirFileAndTheLastTrackTakesTheRest) {
  QTemporaryDir dir;
  const QString root = dir.path();
  write(root + "/a/other.mod");
  write(root + "/a/other.txt");
  write(root + "/a/song.txt");
  // song.mod was never written, which matches the state after its deletion. song.txt shares its
  // base name and goes, while other.txt stays because other.mod is still there.
  localmanage::cleanCompanionsAfterDelete(root + "/a", "song.mod", root);
  EXPECT_EQ(tree(root + "/a"), QStringList({"other.mod", "other.txt"}));

  write(root + "/b/c/cover.jpg");
  write(root + "/b/c/info.txt");
  // No track is left in this folder, so the cover and text go although neither is named after
  // only.mod.
  localmanage::cleanCompanionsAfterDelete(root + "/b/c", "only.mod", root, false);
  EXPECT_EQ(tree(root + "/b"), QStringList({"c"})) << "an imported track's folder stays";
  // The same call with true also removes c, which is now empty, and then b, which became empty
  // through that.
  localmanage::cleanCompanionsAfterDelete(root + "/b/c", "only.mod", root, true);
  EXPECT_FALSE(QFileInfo::exists(root + "/b")) << "emptied folders up to the root go";
  EXPECT_TRUE(QFileInfo::exists(root));
}

}  // namespace
