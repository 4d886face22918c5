// The texts and helpers every catalogue row shares: artist credits, podiums, the song
// tile's lines, notes; and the library markers following the database.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonValue>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "support/event_wait.h"
#include "catalogue/search_result.h"
#include "persistence/local_db.h"
#include "blocks/catalogue_texts.h"
#include "blocks/library_markers.h"
#include "blocks/note_text.h"
#include "blocks/podiums.h"

namespace {
using testwait::waitFor;
}  // namespace

// Ampersand, comma and semicolon all separate names, and the word "null" is dropped. Names are
// compared with their case, so "A" and "a" both stay.
TEST(CatalogueRows, ArtistCreditsSplitIntoDistinctNames) {
  EXPECT_EQ(splitArtistCredit(QStringLiteral("A & B, C; a & null")),
            (QStringList{"A", "B", "C", "a"}));
  EXPECT_EQ(splitArtistCredit(QStringLiteral(" Solo ")), QStringList{"Solo"});
  // The ids run parallel to the names. An empty entry means the artist has no id, and an index
  // outside the list on either side gives none instead of failing.
  const QStringList ids{QString(), QStringLiteral("7")};
  EXPECT_FALSE(artistIdAt(ids, 0).has_value());
  EXPECT_EQ(artistIdAt(ids, 1), std::optional<QString>(QStringLiteral("7")));
  EXPECT_FALSE(artistIdAt(ids, 2).has_value());
  EXPECT_FALSE(artistIdAt(ids, -1).has_value());
}

TEST(CatalogueRows, PodiumTextsAndCounts) {
  CompoPodium second;
  second.rank = 2;
  EXPECT_EQ(podiumLabel(second), QStringLiteral("2nd"));
  CompoPodium music;
  music.rank = 1;
  music.via = QStringLiteral("music");
  music.production = QStringLiteral("X");
  music.competitionName = QStringLiteral("Amiga music");
  EXPECT_EQ(podiumLabel(music), QStringLiteral("music of X, 1st — Amiga music"));
  CompoPodium contains;
  contains.rank = 3;
  contains.via = QStringLiteral("song");
  contains.party = QStringLiteral("Harbour Party");
  EXPECT_EQ(podiumLabel(contains), QStringLiteral("contains the 3rd of Harbour Party"));

  // A stored number is cut down, not rounded, so 2.9 gives 2, and 5 is refused as no podium rank.
  // The value true becomes 0, which the chip below shows as "Any podium". Text is refused even
  // when it holds a digit.
  EXPECT_EQ(podiumFromStored(QJsonValue(2.9)), std::optional<int>(2));
  EXPECT_FALSE(podiumFromStored(QJsonValue(5)).has_value());
  EXPECT_EQ(podiumFromStored(QJsonValue(true)), std::optional<int>(0));
  EXPECT_FALSE(podiumFromStored(QJsonValue(QStringLiteral("1"))).has_value());

  // The count appears only while no filter is chosen and it is above zero. A chosen rank replaces
  // it, so 3 with a count of 7 reads "Podium: 3rd".
  EXPECT_EQ(podiumChipLabel(std::nullopt, 0), QStringLiteral("Podium"));
  EXPECT_EQ(podiumChipLabel(std::nullopt, 7), QStringLiteral("Podium (7)"));
  EXPECT_EQ(podiumChipLabel(0, 7), QStringLiteral("Podium: Any podium"));
  EXPECT_EQ(podiumChipLabel(3, 7), QStringLiteral("Podium: 3rd"));

  // Only entries of the podium field with ranks 1 to 3 count: rank 9 and the format entry are left
  // out. Rank 2, which has no entry, is still listed with 0, and the total is 4 + 0 + 2 = 6.
  const PodiumCounts counts = podiumCounts({{QStringLiteral("podium"), QStringLiteral("1"), 4},
                                            {QStringLiteral("podium"), QStringLiteral("9"), 5},
                                            {QStringLiteral("format"), QStringLiteral("2"), 6},
                                            {QStringLiteral("podium"), QStringLiteral("3"), 2}});
  EXPECT_EQ(counts, (PodiumCounts{{1, 4}, {2, 0}, {3, 2}}));
  EXPECT_EQ(podiumTotal(counts), 6);
  // Rows without a podium are skipped, and the same podium twice counts twice.
  EXPECT_EQ(podiumCountsOf({second, std::nullopt, second}), (PodiumCounts{{1, 0}, {2, 2}, {3, 0}}));
}

TEST(CatalogueRows, SongTileLines) {
  SearchResult r;
  r.title = QStringLiteral("Chip Voyage");
  r.album = QStringLiteral("Chip Voyage");
  r.artistNames = {QStringLiteral("Nova"), QStringLiteral("Mira")};
  r.platform = QStringLiteral("Amiga");
  r.formatExt = QStringLiteral("mod");
  // 1536 bytes are 1.5 KB, which the subtitle shows rounded as 2 KB.
  r.fileSize = 1536;
  // The album equal to the title is not named twice.
  EXPECT_EQ(songTileSubtitle(r), QStringLiteral("Nova & Mira · Amiga · MOD · 2 KB"));
  // The matched track takes over the title line. The album now differs from the title shown, so it
  // moves to the front of the subtitle.
  r.matchTrackTitle = QStringLiteral("Night Ferry");
  EXPECT_EQ(songTileTitle(r), QStringLiteral("Night Ferry"));
  EXPECT_TRUE(songTileSubtitle(r).startsWith(QStringLiteral("Chip Voyage · Nova")));

  // The value is a percentile and only 95 and above earns a mark: 95 gives 100 - 95 = 5. At 100
  // the difference would be 0, so the result is held at 1.
  EXPECT_FALSE(topPercent(94).has_value());
  EXPECT_EQ(topPercent(95), std::optional<int>(5));
  EXPECT_EQ(topPercent(100), std::optional<int>(1));
  EXPECT_FALSE(topPercent(std::nullopt).has_value());
}

TEST(CatalogueRows, NotesConvertToTheMarkdownSubsetAndOnePlainLine) {
  const struct {
    QString in, out;
  } cases[] = {
      {"plain text & more", "plain text & more"},
      {"<p>One</p><p>Two</p>", "One\n\nTwo"},
      {"<ul><li>a</li><li>b</li></ul>", "• a\n• b"},
      {R"(<a href="docs/page">[x]</a>)", "[x](docs/page)"},
      {"<a href='x'></a>", "[x](x)"},
      {"&eacute;t&eacute; &#233; &#xE9;", "été é é"},
      {"&bogus; <b>b</b>", "&bogus; **b**"},
      // Numbers that are no character are dropped, whatever their spelling.
      {"a&#0;b&#xD800;c&#55296;d&#65535;e&#xFDD0;f", "abcdef"},
      {"a<br>\n\n\n\nb", "a\n\nb"},
  };
  for (const auto& c : cases) EXPECT_EQ(noteHtmlToMarkdown(c.in), c.out) << c.in.toStdString();
  // Bold marks vanish, a link keeps its label without the address, and the line break becomes a
  // space.
  EXPECT_EQ(noteToPlainLine(QStringLiteral("**Bold** [site](s)\nline")),
            QStringLiteral("Bold site line"));
  const QList<NoteSpan> spans =
      noteSpans(QStringLiteral("go [here](https://x.example) **now** *ok*"));
  // The plain text between the marked parts makes spans of its own: "go ", the link, a space, the
  // bold word, a space and the italic word. That is why the marked ones sit at 1, 3 and 5.
  ASSERT_EQ(spans.size(), 6);
  EXPECT_EQ(spans[1].kind, NoteSpan::Link);
  EXPECT_EQ(spans[1].address, QStringLiteral("https://x.example"));
  EXPECT_EQ(spans[3].kind, NoteSpan::Bold);
  EXPECT_EQ(spans[5].kind, NoteSpan::Italic);
}

TEST(LibraryMarkersTest, FollowTheDatabaseAfterEachChange) {
  QTemporaryDir dir;
  localdb::MigrationEnv env;
  env.appSupportDir = dir.path();
  LocalDb db(dir.path() + QStringLiteral("/quaven_local.db"), env);
  bool opened = false;
  [&]() -> QCoro::Task<void> { opened = co_await db.initialize(); }();
  ASSERT_TRUE(waitFor([&] { return opened; }));
  LibraryMarkers markers(&db);
  ASSERT_TRUE(waitFor([&] { return markers.loaded(); }));
  const QString song = QStringLiteral("5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5e01");
  EXPECT_FALSE(markers.trackInLibrary(song));

  int changes = 0;
  QObject::connect(&markers, &LibraryMarkers::changed, [&] { ++changes; });
  localdb::AddToLibrary track;
  track.type = QStringLiteral("track");
  // The library entry names one subsong, while the marker is asked for the bare song id. The part
  // from the question mark on must not keep the song from being found.
  track.refId = song + QStringLiteral("?subsong=2");
  track.name = QStringLiteral("Signal Bloom");
  db.addToLibrary(track);
  localdb::AddToLibrary album;
  album.type = QStringLiteral("album");
  album.refId = QStringLiteral("chip-voyage");
  album.albumId = QStringLiteral("chip-voyage");
  album.name = QStringLiteral("Chip Voyage");
  db.addToLibrary(album);
  // This file is only recorded as a local track, not added to the library; its album is found
  // through the album name in its metadata.
  localdb::UpsertTrack local;
  local.filePath = dir.path() + QStringLiteral("/night.mod");
  local.metaAlbum = QStringLiteral("Pixel Harbour OST");
  db.upsertTrack(local);
  // Waits for the first and the last of the three writes together, since the markers catch up with
  // the database some time after each call.
  ASSERT_TRUE(waitFor([&] {
    return markers.trackInLibrary(song) &&
           markers.hasLocalAlbum(QStringLiteral("Pixel Harbour OST"));
  }));
  EXPECT_TRUE(markers.albumInLibrary(QStringLiteral("Chip Voyage"), QStringLiteral("chip-voyage")));
  // The same name without an id does not match an entry that was saved with one.
  EXPECT_FALSE(markers.albumInLibrary(QStringLiteral("Chip Voyage"), std::nullopt));
  EXPECT_GT(changes, 0);

  // Removal takes the full reference with its subsong part, and the marker for the bare id must go
  // out with it.
  db.removeFromLibrary(QStringLiteral("track"), track.refId);
  EXPECT_TRUE(waitFor([&] { return !markers.trackInLibrary(song); }));
}
