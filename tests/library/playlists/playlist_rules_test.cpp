// The pure rules of the playlist screens: the folder picker's walk, the publication rules,
// and what the local playlist screen derives from its entries.
#include "blocks/folder_walk.h"
#include "library/playlists/local_playlist_view.h"
#include "library/playlists/publish_rules.h"

#include <gtest/gtest.h>

namespace {

// Feeds small hand-made folders and entries to the rules and compares whole results, with no
// database or window. The entry builders set up the distinction that the publication and playlist
// tests rest on: catalogueEntry() has a song id but no track, resolvedEntry() a track but no song
// id. An entry with neither is lost.
PlaylistFolder folder(const QString& id, const QString& name, std::optional<QString> parent = {}) {
  return PlaylistFolder{id, name, std::move(parent)};
}

// Name and depth are run together, so the last digit is the depth: X21 is X2 at depth 1, and X112
// is X11 at depth 2.
QStringList namesWithDepth(const QList<FolderRow>& rows) {
  QStringList out;
  for (const FolderRow& r : rows) out << r.folder.name + QString::number(r.depth);
  return out;
}

PlaylistEntry catalogueEntry(qint64 id) {
  PlaylistEntry e;
  e.id = id;
  e.songId = QString::number(1000 + id);
  return e;
}

PlaylistEntry resolvedEntry(qint64 id, const QString& title, const QString& artist = {}) {
  PlaylistEntry e;
  e.id = id;
  TrackRecord t;
  t.id = QStringLiteral("t%1").arg(id);
  t.filePath = QStringLiteral("/music/%1.mod").arg(title);
  t.title = title;
  if (!artist.isEmpty()) t.artist = artist;
  e.track = t;
  return e;
}

}  // namespace

TEST(FolderWalk, DepthFirstWithOrphansLastAtTopLevel) {
  struct Case {
    const char* name;
    QList<PlaylistFolder> folders;
    QStringList expected;
  };
  // P and Q name each other as parent, so a walk down from the top level reaches neither. They are
  // appended after R, both at depth 0, just as C is whose parent is not in the list.
  const QList<Case> cases = {
      {"orphan appended at depth 0",
       {folder("a", "A"), folder("b", "B", "a"), folder("c", "C", "gone")},
       {"A0", "B1", "C0"}},
      {"children follow their parent in input order",
       {folder("x", "X"), folder("y", "Y"), folder("x2", "X2", "x"), folder("x1", "X1", "x"),
        folder("x11", "X11", "x1")},
       {"X0", "X21", "X11", "X112", "Y0"}},
      {"a cycle of parents ends and is listed at the top",
       {folder("p", "P", "q"), folder("q", "Q", "p"), folder("r", "R")},
       {"R0", "P0", "Q0"}},
      {"empty", {}, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(namesWithDepth(walkFolders(c.folders)), c.expected) << c.name;
}

TEST(PublishRules, FirstFailingRuleInOrder) {
  QList<PlaylistEntry> four, five, tenAndLocal;
  for (int i = 0; i < 4; ++i) four << catalogueEntry(i);
  five = four;
  five << catalogueEntry(4);
  // Ten catalogue tracks meet the minimum by themselves, so only the added device file can block
  // this list once a name is given.
  for (int i = 0; i < 10; ++i) tenAndLocal << catalogueEntry(i);
  tenAndLocal << resolvedEntry(99, QStringLiteral("own"));
  const QString name = QStringLiteral("Ann");
  struct Case {
    const char* what;
    QList<PlaylistEntry> entries;
    std::optional<QString> displayName;
    int pending;
    std::optional<PublishBlocker> expected;
  };
  // The counts sit on both sides of each limit: 4 tracks block and 5 pass, 2 pending pass and 3
  // block.
  const QList<Case> cases = {
      {"four catalogue tracks", four, name, 0, PublishBlocker::needTracks},
      {"five catalogue tracks", five, name, 0, std::nullopt},
      {"a file of the device", tenAndLocal, name, 0, PublishBlocker::hasLocal},
      {"no name comes first", tenAndLocal, std::nullopt, 0, PublishBlocker::needName},
      {"an empty name is no name", five, QString(), 0, PublishBlocker::needName},
      {"three pending", five, name, 3, PublishBlocker::tooManyPending},
      {"two pending", five, name, 2, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(publishBlocker(c.entries, c.displayName, c.pending), c.expected) << c.what;
}

TEST(PublishRules, ReviewStateOfARow) {
  PublicStates states;
  for (const auto& [id, status] : QList<QPair<QString, QString>>{
           {"s1", "pending"}, {"s2", "approved"}, {"s3", "private"}, {"s4", "pending"}}) {
    Playlist p;
    p.id = id;
    p.reviewStatus = status;
    states.insert(id, p);
  }
  EXPECT_EQ(pendingReviewCount(states), 2);
  // No id, an empty id and an id without a known state all give no review.
  EXPECT_FALSE(reviewOf(std::nullopt, states));
  EXPECT_FALSE(reviewOf(QString(), states));
  EXPECT_FALSE(reviewOf(QStringLiteral("unknown"), states));
  EXPECT_TRUE(reviewIsPrivate(*reviewOf(QStringLiteral("s3"), states)));
  EXPECT_FALSE(reviewIsPrivate(*reviewOf(QStringLiteral("s2"), states)));
}

TEST(LocalPlaylistView, QueueSkipsLostEntriesAndPositionsFollowIt) {
  PlaylistEntry lost;
  lost.id = 2;
  lost.title = QStringLiteral("gone");
  PlaylistEntry restorable = catalogueEntry(3);
  restorable.title = QStringLiteral("song");
  restorable.relPath = QStringLiteral("coll/song.sid");
  restorable.album = QStringLiteral("Album");
  // The second argument holds the paths whose files are not on this device: entry 4 keeps its
  // track but cannot be played from here.
  const LocalPlaylistView v({resolvedEntry(1, QStringLiteral("a")), lost, restorable,
                             resolvedEntry(4, QStringLiteral("d"))},
                            {QStringLiteral("/music/d.mod")});
  // Four entries give three queue places. The restorable one has no track, so a record is built
  // from the entry itself, with an id made from the entry's id and its song id as onlineId.
  const QList<TrackRecord> q = v.queueTracks();
  ASSERT_EQ(q.size(), 3);
  EXPECT_EQ(q[1].id, QStringLiteral("playlist-entry:3"));
  EXPECT_EQ(q[1].filePath, QStringLiteral("coll/song.sid"));
  EXPECT_EQ(q[1].onlineId, QStringLiteral("1003"));
  EXPECT_EQ(q[1].metaAlbum, QStringLiteral("Album"));
  EXPECT_EQ(q[1].source, QStringLiteral("online"));
  EXPECT_EQ(q[2].id, QStringLiteral("t4"));  // its file is gone, the queue keeps it
  // Rows after the lost entry move up by one in the queue: row 2 plays at 1 and row 3 at 2.
  EXPECT_EQ(v.playIndexOf(0), 0);
  EXPECT_EQ(v.playIndexOf(2), 1);
  EXPECT_EQ(v.playIndexOf(3), 2);
  EXPECT_EQ(v.missingCount(), 2);  // lost and restorable, not the gone file
  EXPECT_EQ(v.restorable().size(), 1);
  EXPECT_EQ(v.tapAt(0), LocalPlaylistView::Tap::play);
  EXPECT_EQ(v.tapAt(1), LocalPlaylistView::Tap::lost);
  EXPECT_EQ(v.tapAt(2), LocalPlaylistView::Tap::play);
  EXPECT_EQ(v.tapAt(3), LocalPlaylistView::Tap::fileElsewhere);
}

TEST(LocalPlaylistView, FilterHidesUnresolvedAndFoldsAccents) {
  const LocalPlaylistView v({resolvedEntry(1, QStringLiteral("Émile"), QStringLiteral("Zed")),
                             catalogueEntry(2), resolvedEntry(3, QStringLiteral("Other"))},
                            {});
  struct Case {
    QString query;
    QList<int> expected;
  };
  // An empty query shows every row, the unresolved one included; any text hides that row. Title
  // and artist are both searched, and case and accents are ignored, so "emile" finds "Émile".
  const QList<Case> cases = {
      {"", {0, 1, 2}}, {"emile", {0}}, {"zed", {0}}, {"o", {2}}, {"nothing", {}}};
  for (const Case& c : cases)
    EXPECT_EQ(v.visibleIndices(c.query), c.expected) << c.query.toStdString();
}

TEST(LocalPlaylistView, MoveCountsTheTargetAfterRemoval) {
  struct Case {
    int from, to;
    QList<qint64> expected;
  };
  // For 0 to 2, taking out 1 leaves 2, 3, and inserting at index 2 gives 2, 3, 1. A target past
  // the end, such as 7, changes nothing.
  const QList<Case> cases = {
      {0, 2, {2, 3, 1}}, {2, 0, {3, 1, 2}}, {1, 1, {1, 2, 3}}, {0, 7, {1, 2, 3}}};
  for (const Case& c : cases) {
    // Each case needs a new view, or it would start from the order the previous move left.
    LocalPlaylistView v({catalogueEntry(1), catalogueEntry(2), catalogueEntry(3)}, {});
    EXPECT_EQ(v.move(c.from, c.to), c.expected) << c.from << "->" << c.to;
  }
}

TEST(LocalPlaylistView, PutFirstKeepsTheRestInItsOrder) {
  struct Case {
    QList<qint64> head, expected;
  };
  const QList<Case> cases = {
      {{3, 1}, {3, 1, 2, 4, 5}},     // a reordered first page, the rest after it
      {{9, 2, 7}, {2, 1, 3, 4, 5}},  // entries removed meanwhile are skipped
      {{4, 4, 1}, {4, 1, 2, 3, 5}},  // each entry once
      {{}, {1, 2, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    LocalPlaylistView v({catalogueEntry(1), catalogueEntry(2), catalogueEntry(3), catalogueEntry(4),
                         catalogueEntry(5)},
                        {});
    // The returned order and the one the view keeps must agree.
    EXPECT_EQ(v.putFirst(c.head), c.expected) << ::testing::PrintToString(c.head);
    EXPECT_EQ(v.ids(), c.expected);
  }
}
