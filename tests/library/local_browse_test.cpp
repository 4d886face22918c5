// The local files browser's folder view, selection and listing.
#include "library/core/local_browse.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Runs the folder view, the selection and the delete plan over one small in-memory tree, then the
// directory listing over a real temporary folder. entry() pairs a relative path with a track
// stored under /root/, so keys and results compare without those files existing, and rels()
// reduces a result to its relative paths in order.
LocalEntry entry(const QString& rel, const QString& title = {}) {
  TrackRecord t;
  t.filePath = QStringLiteral("/root/") + rel;
  if (!title.isEmpty()) t.title = title;
  return {rel, t};
}

QStringList rels(const QList<LocalEntry>& es) {
  QStringList out;
  for (const auto& e : es) out << e.first;
  return out;
}

const QList<LocalEntry> kTree = {
    entry("Zed/a.mod"), entry("Zed/deep/b.mod", "Boogie"), entry("alpha/c.xm"), entry("loose.s3m"),
    entry("Zed/c.it"),
};

TEST(LocalBrowseTest, FolderViewWithoutAndWithFilter) {
  // "instruments" exists on disk but holds no track: a folder of 0; folders sort by name.
  const LocalFolderView root = buildLocalFolderView(kTree, "", "", {"instruments", "Zed"});
  // Case is ignored in the sort: by character code Zed would come before alpha. Zed counts 3
  // because Zed/deep/b.mod is included, and naming it among the disk folders too does not list it
  // twice.
  EXPECT_EQ(root.folders, (QList<LocalFolderEntry>{{"alpha", 1}, {"instruments", 0}, {"Zed", 3}}));
  EXPECT_EQ(rels(root.shownTracks), QStringList{"loose.s3m"});
  EXPECT_EQ(root.tracksInView.size(), 5);  // every track below, not only the rows shown
  EXPECT_EQ(root.keysInView,
            (QStringList{"dir:alpha/", "dir:instruments/", "dir:Zed/", "track:/root/loose.s3m"}));

  const LocalFolderView zed = buildLocalFolderView(kTree, "Zed/", "", {});
  EXPECT_EQ(zed.folders, (QList<LocalFolderEntry>{{"deep", 1}}));
  EXPECT_EQ(rels(zed.shownTracks), (QStringList{"Zed/a.mod", "Zed/c.it"}));

  struct Case {
    QString relDir, query;
    QStringList expected;
  } cases[] = {
      {"", "DEEP", {"Zed/deep/b.mod"}},            // a deeper path segment
      {"", "boog", {"Zed/deep/b.mod"}},            // the title
      {"Zed/", "zed", {}},                         // the folder's own prefix is not searched
      {"", "  c.  ", {"alpha/c.xm", "Zed/c.it"}},  // trimmed
  };
  for (const auto& c : cases) {
    // With a query the view is flat: matches from deeper folders become rows, no folder is listed,
    // not even the Zed passed in, and tracksInView shrinks to the matches.
    const LocalFolderView v = buildLocalFolderView(kTree, c.relDir, c.query, {"Zed"});
    EXPECT_EQ(rels(v.shownTracks), c.expected) << c.query.toStdString();
    EXPECT_TRUE(v.folders.isEmpty());
    EXPECT_EQ(v.tracksInView.size(), c.expected.size());
  }
}

TEST(LocalBrowseTest, SelectionCoversFoldersOnceAndDeletesAFolderWithoutItsTracks) {
  const QStringList selection = {"track:/root/Zed/a.mod", "dir:Zed/", "track:/root/loose.s3m",
                                 "track:/root/Zed/a.mod"};
  const QList<TrackRecord> covered =
      expandLocalSelection(kTree, QSet<QString>(selection.begin(), selection.end()));
  QStringList paths;
  for (const auto& t : covered) paths << t.filePath;
  // a.mod is selected by its own key and through Zed/, yet comes out once. The order is that of
  // kTree, where Zed/c.it stands after loose.s3m, not that of the selection.
  EXPECT_EQ(paths, (QStringList{"/root/Zed/a.mod", "/root/Zed/deep/b.mod", "/root/loose.s3m",
                                "/root/Zed/c.it"}));

  const LocalDeletePlan plan = planLocalDelete(kTree, selection);
  EXPECT_EQ(plan.folderPrefixes, QStringList{"Zed/"});
  EXPECT_EQ(plan.trackPaths, QStringList{"/root/loose.s3m"});  // a.mod goes with its folder

  // A folder key stays while some entry lies below it, a track key while its path is in the list.
  const QSet<QString> pruned = pruneLocalSelection(
      {"dir:Zed/", "dir:gone/", "track:/root/loose.s3m", "track:/root/gone.mod"}, kTree);
  EXPECT_EQ(pruned, (QSet<QString>{"dir:Zed/", "track:/root/loose.s3m"}));
}

TEST(LocalBrowseTest, ListingTakesFoldersAndPlaylistsAndSkipsLinks) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QDir d(dir.path());
  d.mkpath("Sub");
  d.mkpath("elsewhere");
  for (const char* f : {"b.M3U", "a.m3u8", "x.mod"}) {
    QFile file(d.filePath(f));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  // Both link targets are listed in their own right, so a link taken as an entry would show as an
  // extra folder or a third playlist.
  QFile::link(d.filePath("elsewhere"), d.filePath("link"));
  QFile::link(d.filePath("a.m3u8"), d.filePath("c.m3u"));
  const LocalDirListing l = listLocalDir(dir.path()).result();
  EXPECT_EQ(l.folders, (QSet<QString>{"Sub", "elsewhere"}));
  ASSERT_EQ(l.playlistFiles.size(), 2);
  EXPECT_TRUE(l.playlistFiles[0].endsWith("a.m3u8"));
  EXPECT_TRUE(l.playlistFiles[1].endsWith("b.M3U"));
  EXPECT_TRUE(listLocalDirNow(d.filePath("missing")).folders.isEmpty());
}

}  // namespace
