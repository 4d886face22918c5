// Format metadata caches: cover JSON, SID/SAP/UADE round trips and the write-back of
// SID metadata into tracks.
#include "db_fixture.h"
#include "persistence/format_caches.h"
#include "persistence/track_queries.h"

#include <QJsonDocument>

using namespace localdb;

// Encoding leaves absent fields out of the object instead of writing null, and an empty list gives
// no value at all rather than "[]". Decoding is the lenient side, and the last check shows that
// the two agree on a list that is not empty.
TEST(SidCovers, EncodeAndDecode) {
  EXPECT_EQ(encodeSidCovers({}), std::nullopt);
  EXPECT_EQ(encodeSidCovers({{"T", std::nullopt, std::nullopt}}), R"([{"title":"T"}])");
  EXPECT_EQ(encodeSidCovers({{"T \"q\"", "A", "C"}, {std::nullopt, std::nullopt, "only"}}),
            R"([{"title":"T \"q\"","artist":"A","comment":"C"},{"comment":"only"}])");
  struct Case {
    std::optional<QString> json;
    QList<SidCover> expected;
  };
  // Text that is missing, empty, not JSON or not an array decodes to an empty list. In the last
  // case the elements 1 and "x" are no objects and are skipped, so one cover comes out of three
  // elements.
  const QList<Case> cases = {
      {std::nullopt, {}},
      {"", {}},
      {"not json", {}},
      {R"({"title":"T"})", {}},
      {R"([1, {"artist":"A"}, "x"])", {{std::nullopt, "A", std::nullopt}}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(decodeSidCovers(c.json), c.expected) << c.json.value_or("(none)").toStdString();
  const QList<SidCover> covers{{"T", "A", std::nullopt}, {std::nullopt, std::nullopt, "C"}};
  EXPECT_EQ(decodeSidCovers(encodeSidCovers(covers)), covers);
}

using FormatCacheTest = TempDb;

// A digest never looked up reads as nullopt, while one looked up without result reads as an empty
// list. A caller needs that difference to know whether a lookup is still due.
TEST_F(FormatCacheTest, SidEntriesDistinguishUnknownFromEmpty) {
  EXPECT_EQ(getSidInfoCache(db, "never"), std::nullopt);
  upsertSidInfoCache(db, "empty", {}, std::nullopt, 1);
  EXPECT_EQ(getSidInfoCache(db, "empty"), QList<SidSubsongCache>{});
  EXPECT_EQ(getSidGlobalStilCache(db, "empty"), std::nullopt);

  SidSubsongCache global;
  global.stilComment = "tune-wide";
  SidSubsongCache s2, s1;
  s2.subsongIdx = 2;
  s2.lengthMs = 90000;
  s2.stilTitle = "Second";
  s1.subsongIdx = 1;
  s1.stilCovers = {{"Orig", "Band", std::nullopt}};
  // The subsongs go in as 2, 1 and come back as 1, 2, so the order of reading does not depend on
  // that of writing. The tune-wide entry is stored with them but is read by its own getter and
  // does not show up in the list.
  upsertSidInfoCache(db, "tune", {s2, s1}, global, 1);
  EXPECT_EQ(getSidInfoCache(db, "tune"), (QList<SidSubsongCache>{s1, s2}));
  EXPECT_EQ(getSidGlobalStilCache(db, "tune"), global);
  // Three rows exist, for s1, s2 and the tune-wide entry. Only s1 has covers, so two hold NULL, as
  // encodeSidCovers gives no value for an empty list.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sid_info WHERE md5 = 'tune' AND stil_covers IS NULL"), 2);

  // Writing a digest again replaces all of its rows.
  upsertSidInfoCache(db, "tune", {s2}, std::nullopt, 2);
  EXPECT_EQ(getSidInfoCache(db, "tune"), QList<SidSubsongCache>{s2});
  EXPECT_EQ(getSidGlobalStilCache(db, "tune"), std::nullopt);
}

TEST_F(FormatCacheTest, SapRoundTripAndEmptiness) {
  EXPECT_EQ(getSapInfoCache(db, "x"), std::nullopt);
  SapInfoCache empty;
  // An empty string counts as nothing for isEmpty(), just like an unset field.
  empty.stilName = "";
  EXPECT_TRUE(empty.isEmpty());
  upsertSapInfoCache(db, "x", empty, 1);
  // An entry without content is still an entry: has_value() tells a finished lookup from one never
  // made, and isEmpty() tells that it found nothing.
  ASSERT_TRUE(getSapInfoCache(db, "x").has_value());
  EXPECT_TRUE(getSapInfoCache(db, "x")->isEmpty());
  SapInfoCache full;
  full.stilAuthor = "Someone";
  full.stilCovers = {{"T", std::nullopt, std::nullopt}};
  EXPECT_FALSE(full.isEmpty());
  upsertSapInfoCache(db, "x", full, 2);
  EXPECT_EQ(getSapInfoCache(db, "x"), full);
}

TEST_F(FormatCacheTest, UadeRoundTripAndTolerantHeader) {
  EXPECT_EQ(getUadeCache(db, "m"), std::nullopt);
  UadeInfo info;
  info.minSubsong = 0;
  info.subsongCount = 2;
  info.format = "TFMX";
  info.channels = 4;
  info.authors = {"One", "Two \"2\""};
  info.year = 1991;
  info.subsongs = {{0, 120000, "player"}, {1, std::nullopt, std::nullopt}};
  upsertUadeCache(db, "m", info, 5);
  EXPECT_EQ(getUadeCache(db, "m"), info);
  // One header row plus one row for each of the two subsongs. The header is the row with
  // subsong_idx -1, as the hand-written inserts below use it.
  EXPECT_EQ(count("SELECT COUNT(*) FROM uade_cache WHERE md5 = 'm'"), 3);

  // A header whose other columns are left out must still read, with defaults: first subsong 1,
  // count 0 and no subsongs.
  exec(db,
       "INSERT INTO uade_cache (md5, subsong_idx, authors, fetched_at) VALUES ('bare', -1, '[]', "
       "0)");
  const auto bare = getUadeCache(db, "bare");
  ASSERT_TRUE(bare.has_value());
  EXPECT_EQ(bare->minSubsong, 1);
  EXPECT_EQ(bare->subsongCount, 0);
  EXPECT_TRUE(bare->authors.isEmpty());
  EXPECT_TRUE(bare->subsongs.isEmpty());

  exec(db,
       "INSERT INTO uade_cache (md5, subsong_idx, authors, fetched_at) VALUES ('bad', -1, 'nope', "
       "0)");
  // Author text that is not JSON raises an error here, unlike SID covers, where it decodes to an
  // empty list.
  EXPECT_THROW(getUadeCache(db, "bad"), DbError);
}

TEST_F(FormatCacheTest, SidTrackMetaFillsAndClearsArtists) {
  struct Case {
    const char* name;
    std::optional<QString> stored;
    SidTrackMeta meta;
    std::optional<QString> expectedArtist;
  };
  // The last two meta values are the artist to set and the artist name to clear. A new artist goes
  // in if the stored one is missing, empty or equal to the name to clear; another stored artist
  // stays.
  const QList<Case> cases = {
      {"fills a missing artist",
       std::nullopt,
       {std::nullopt, std::nullopt, "New", std::nullopt},
       "New"},
      {"fills an empty artist", "", {std::nullopt, std::nullopt, "New", std::nullopt}, "New"},
      {"keeps a stored artist", "Old", {std::nullopt, std::nullopt, "New", std::nullopt}, "Old"},
      {"clears the named artist",
       "Wrong",
       {std::nullopt, std::nullopt, std::nullopt, "Wrong"},
       std::nullopt},
      {"keeps another artist", "Old", {std::nullopt, std::nullopt, std::nullopt, "Wrong"}, "Old"},
      {"replaces the named artist", "Wrong", {std::nullopt, std::nullopt, "New", "Wrong"}, "New"},
      {"both, empty stored", std::nullopt, {std::nullopt, std::nullopt, "New", "Wrong"}, "New"},
      {"both, other stored", "Old", {std::nullopt, std::nullopt, "New", "Wrong"}, "Old"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UpsertTrack t;
    t.filePath = QString("/sid/%1.sid").arg(++n);
    t.subsongIdx = 1;
    t.title = "before";
    upsertTrack(db, t);
    // Written directly so that the row holds exactly the case's value, NULL and the empty string
    // included.
    exec(db, "UPDATE tracks SET artist = ? WHERE file_path = ?", {nullable(c.stored), t.filePath});
    // True also where the stored artist is kept, so the result does not tell whether the artist
    // changed.
    EXPECT_TRUE(updateSidTrackMeta(db, t.filePath, 1, c.meta));
    EXPECT_EQ(
        optText(queryValue(db, "SELECT artist FROM tracks WHERE file_path = ?", {t.filePath})),
        c.expectedArtist);
    EXPECT_EQ(text(queryValue(db, "SELECT title FROM tracks WHERE file_path = ?", {t.filePath})),
              "before");
  }
  UpsertTrack t;
  t.filePath = "/sid/x.sid";
  upsertTrack(db, t);
  // A meta with no field set has nothing to write and answers false.
  EXPECT_FALSE(updateSidTrackMeta(db, t.filePath, 0, {}));
  EXPECT_TRUE(updateSidTrackMeta(db, t.filePath, 0, {187.5, "Title", std::nullopt, ""}));
  EXPECT_EQ(queryOne(db, "SELECT duration_s, title FROM tracks WHERE file_path = ?", {t.filePath}),
            (Row{{"duration_s", 187.5}, {"title", "Title"}}));
}
