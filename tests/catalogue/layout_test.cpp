/*
 * Tests where a catalogue row lands on disk and how a fetched body gets there, without any
 * network. localPath turns the row's fields into a path below documents/online, cleaning each
 * part, and commitTo moves a spooled body to such a path after checking that it lies inside the
 * root. The documents folder is a global setting of QuavenDb, so the fixture points it into a
 * temporary home and clears it again afterwards.
 */
#include "catalogue/catalogue_errors.h"
#include "catalogue/fetched_file.h"
#include "catalogue/quaven_db.h"
#include "support/catalogue_access.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <gtest/gtest.h>

namespace {

SearchResult rowOf(std::initializer_list<std::pair<const char*, QJsonValue>> fields) {
  QJsonObject o{{QStringLiteral("song_id"), QStringLiteral("s")},
                {QStringLiteral("collection"), QStringLiteral("modland")},
                {QStringLiteral("filename"), QStringLiteral("song.mod")}};
  // Inserting over an existing key replaces it, so a test names only the fields that differ from
  // the plain modland row.
  for (const auto& [k, v] : fields) o.insert(QLatin1String(k), v);
  return SearchResult::fromJson(o);
}

class LayoutTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(home.isValid());
    // One level below the temporary home, so a path that climbs out of the library still lands in
    // a folder that is removed with the test.
    docs = home.path() + QStringLiteral("/documents");
    TestAccess<QuavenDb>::setDocumentsDir(docs);
  }
  void TearDown() override { TestAccess<QuavenDb>::setDocumentsDir(QString()); }
  // Valid only for paths that begin with docs; the extra one skips the slash.
  QString rel(const QString& path) const { return path.mid(docs.size() + 1); }

  QTemporaryDir home;
  QString docs;
};

}  // namespace

TEST_F(LayoutTest, PathsFollowTheRow) {
  // An album id names the folder, otherwise artist and platform or format do, and an archive gets
  // a folder of its own name. A name without an extension takes it from the address if it is
  // plausible: .psid is used, while .php and .abcdef give way to the row's "sid". In the last row
  // the dot segment is dropped and the backslash separates like a slash.
  struct Case {
    SearchResult row;
    const char* path;
  } cases[] = {
      {rowOf({{"collection", QStringLiteral("SNESMusic")}, {"album_id", QStringLiteral("abc/1")}}),
       "online/snesmusic/abc_1/song.mod"},
      {rowOf({{"collection", QStringLiteral("vgmrips")}}), "online/vgmrips/unknown_album/song.mod"},
      {rowOf({{"format_ext", QStringLiteral("MOD")}}), "online/modland/unknown/mod/song.mod"},
      {rowOf({{"filename", QStringLiteral("pack.lha")},
              {"download_url", QStringLiteral("https://h/x/pack.lha")},
              {"artist_names", QJsonArray{QStringLiteral("A")}},
              {"platform", QStringLiteral("Amiga")}}),
       "online/modland/A/amiga/pack/pack.lha"},
      {rowOf({{"filename", QStringLiteral("tune")},
              {"format_ext", QStringLiteral("sid")},
              {"download_url", QStringLiteral("https://h/get.php?id=3")}}),
       "online/modland/unknown/sid/tune.sid"},
      {rowOf({{"filename", QStringLiteral("tune")},
              {"format_ext", QStringLiteral("sid")},
              {"download_url", QStringLiteral("https://h/d/tune.psid")}}),
       "online/modland/unknown/sid/tune.psid"},
      {rowOf({{"filename", QStringLiteral("tune")},
              {"format_ext", QStringLiteral("sid")},
              {"download_url", QStringLiteral("https://h/d/tune.abcdef")}}),
       "online/modland/unknown/sid/tune.sid"},
      {rowOf({{"filename", QStringLiteral("a/../b\\c.mod")}, {"album_id", QStringLiteral("X")}}),
       "online/modland/X/a/b/c.mod"},
  };
  for (const Case& c : cases) EXPECT_EQ(rel(QuavenDb::localPath(c.row)), QLatin1String(c.path));
  // Outer spaces go, the inner one stays, and each of / : ? becomes an underscore.
  EXPECT_EQ(QuavenDb::sanitize(QStringLiteral("  a/b: c?  ")), QStringLiteral("a_b_ c_"));
}

TEST_F(LayoutTest, HostileNamesStayInsideTheLibrary) {
  const QString root = QuavenDb::onlineLibraryDir();
  const SearchResult hostile[] = {
      rowOf({{"collection", QStringLiteral("..")},
             {"album_id", QStringLiteral("..")},
             {"filename", QStringLiteral("..")}}),
      rowOf({{"collection", QStringLiteral("vgmrips")}, {"album_id", QStringLiteral(" .. ")}}),
      rowOf({{"collection", QStringLiteral("x")},
             {"artist_names", QJsonArray{QStringLiteral(".")}},
             {"platform", QStringLiteral("..")},
             {"album", QStringLiteral("  ")},
             {"filename", QStringLiteral("../../.bashrc")}}),
      rowOf({{"collection", QString()},
             {"album_id", QStringLiteral("../../../etc")},
             {"filename", QStringLiteral("/etc/passwd")}}),
  };
  for (const SearchResult& r : hostile) {
    const QString path = QuavenDb::localPath(r);
    EXPECT_TRUE(QuavenDb::isInsideRoot(path, root)) << path.toStdString();
    // isInsideRoot alone is not enough: a path like x/../y can end up inside the root and still
    // hold dot segments. An empty part would mean that a name was cleaned away without a
    // substitute.
    for (const QString& seg : rel(path).split(QLatin1Char('/'))) {
      EXPECT_NE(seg, QStringLiteral(".."));
      EXPECT_NE(seg, QStringLiteral("."));
      EXPECT_FALSE(seg.isEmpty());
    }
    EXPECT_TRUE(QuavenDb::isInsideRoot(QuavenDb::artworkDirForResult(r), root));
  }
}

TEST_F(LayoutTest, CommitRefusesTargetsOutsideTheRootAndReplacesAtomically) {
  const QString root = QuavenDb::onlineLibraryDir();
  QDir().mkpath(root);
  auto makeBody = [&](const QByteArray& bytes) {
    auto tmp = std::make_unique<QTemporaryFile>(home.path() + QStringLiteral("/.spool-XXXXXX"));
    EXPECT_TRUE(tmp->open());
    tmp->write(bytes);
    // Closing writes buffered bytes out, so the commit finds the full content on disk; the file
    // itself stays until its owner removes it.
    tmp->close();
    return FetchedFile(std::move(tmp));
  };
  FetchedFile outside = makeBody("x");
  // Noted now, because the body is dropped before the check that its file is gone.
  const QString spool = outside.path();
  // The root is documents/online, so this resolves to documents/escape.mod, one level too high.
  EXPECT_THROW(outside.commitTo(root + QStringLiteral("/../escape.mod"), root), UnsafeTargetError);
  EXPECT_FALSE(QFile::exists(home.path() + QStringLiteral("/documents/escape.mod")));

  // A symlink inside the root that points out of it is no way out either.
  QFile::link(home.path(), root + QStringLiteral("/link"));
  EXPECT_THROW(outside.commitTo(root + QStringLiteral("/link/escape.mod"), root),
               UnsafeTargetError);
  // Assigning an empty FetchedFile releases the old body, and its spool file goes with it.
  outside = FetchedFile();
  EXPECT_FALSE(QFile::exists(spool)) << "an uncommitted body is removed";

  const QString target = root + QStringLiteral("/c/a/song.mod");
  // The folders c and a do not exist yet, so the first commit has to create them; the second meets
  // an existing file and must replace it instead of failing.
  makeBody("old").commitTo(target, root);
  makeBody("new").commitTo(target, root);
  QFile f(target);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("new"));
}
