/*
 * Turns JSON rows, song ids and time texts into records and back, and compares the results field
 * by field without any server. Most song rows come from row(), which supplies a valid base so that
 * a case states only what it changes. The tests show two levels of strictness: a bad value
 * directly under a required or scalar key raises an exception, while bad entries within lists and
 * optional inner objects are skipped. The rest covers values derived from records, such as subsong
 * numbers, titles, durations and labels.
 */
#include "catalogue/catalogue_errors.h"
#include "test_rows.h"
#include "catalogue/quaven_db.h"
#include "catalogue/search_result.h"
#include "catalogue/service_time.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

// The extra pairs are inserted last, so a key that is already in the base, such as filename, is
// replaced. An empty list gives the plain valid row.
QJsonObject row(std::initializer_list<std::pair<const char*, QJsonValue>> extra) {
  QJsonObject o{{QStringLiteral("song_id"), kUuid},
                {QStringLiteral("collection"), QStringLiteral("modland")},
                {QStringLiteral("filename"), QStringLiteral("tune.mod")}};
  for (const auto& [k, v] : extra) o.insert(QLatin1String(k), v);
  return o;
}

}  // namespace

// Without format_ext the extension is taken from the file name in lower case, so "Tune.SID" gives
// "sid". For the index, ext_ref wins over subsong_index, which wins over top_subsong_index: 9
// before 4 before 7. A track_position counts from 1, so 3 becomes index 2, but this holds for the
// sid row and not for the nsf row, which stays at 0.
TEST(SearchResultTest, InfersFormatAndSubsongIndex) {
  struct Case {
    QJsonObject row;
    QString formatExt;
    // True whenever the row has no format_ext, even if the file name has no extension to offer.
    bool inferred;
    qint64 subsongIdx;
    // A top_subsong_index or track_position sets the index without marking the subsong as
    // resolved.
    bool resolved;
  } cases[] = {
      {row({{"filename", QStringLiteral("Tune.SID")}}), QStringLiteral("sid"), true, 0, false},
      {row({{"filename", QStringLiteral("noext")}}), QString(), true, 0, false},
      {row({{"format_ext", QStringLiteral("sid")}, {"track_position", 3}}), QStringLiteral("sid"),
       false, 2, false},
      {row({{"format_ext", QStringLiteral("nsf")}, {"track_position", 3}}), QStringLiteral("nsf"),
       false, 0, false},
      {row({{"subsong_index", 4}, {"top_subsong_index", 7}}), QStringLiteral("mod"), true, 4, true},
      {row({{"top_subsong_index", 7}}), QStringLiteral("mod"), true, 7, false},
      {row({{"subsong_index", 4}, {"ext_ref", QJsonObject{{QStringLiteral("subsong_idx"), 9}}}}),
       QStringLiteral("mod"), true, 9, true},
  };
  for (const Case& c : cases) {
    const SearchResult r = SearchResult::fromJson(c.row);
    EXPECT_EQ(r.formatExt, c.formatExt);
    EXPECT_EQ(r.formatExtInferred, c.inferred);
    EXPECT_EQ(r.subsongIdx, c.subsongIdx) << QJsonDocument(c.row).toJson().constData();
    EXPECT_EQ(r.resolvedSubsong, c.resolved);
  }
}

TEST(SearchResultTest, TolerantListsAndFlags) {
  // Names lose null, empty text and the word "NULL", while the number 7 becomes text; the ids
  // treat 12 the same way. An auxiliary file may be a bare name or an object, and entries with an
  // empty name or of another kind are left out.
  const SearchResult r = SearchResult::fromJson(row({
      {"artist_names",
       QJsonArray{QStringLiteral("Alpha"), QJsonValue(), QString(), QStringLiteral("NULL"), 7}},
      {"artist_ids", QJsonArray{QJsonValue(), QString(), 12, QStringLiteral("a1")}},
      {"aux_files", QJsonArray{QStringLiteral("smpl.ins"),
                               QJsonObject{{QStringLiteral("filename"), QString()}}, 5,
                               QJsonObject{{QStringLiteral("filename"), QStringLiteral("b.ins")},
                                           {QStringLiteral("file_size"), 10}}}},
      {"file_size", 100},
      {"videos", QJsonArray{}},
      {"has_video", true},
      {"meta", QJsonObject{{QStringLiteral("unrelated"), 1}}},
      {"compo_podium", QJsonObject{{QStringLiteral("rank"), 4}}},
      {"tracks", QJsonArray{QJsonObject{{QStringLiteral("file"), QStringLiteral("a.mod")},
                                        {QStringLiteral("length_ms"), 1500.7}}}},
  }));
  EXPECT_EQ(r.artistNames, (QStringList{QStringLiteral("Alpha"), QStringLiteral("7")}));
  EXPECT_EQ(r.artistIds, (QStringList{QStringLiteral("12"), QStringLiteral("a1")}));
  // ASSERT stops the test here, as the lines below index into the list.
  ASSERT_EQ(r.auxFiles.size(), 2);
  EXPECT_EQ(r.auxFiles[0].filename, QStringLiteral("smpl.ins"));
  EXPECT_EQ(r.auxFiles[0].fileSize, 0);
  EXPECT_EQ(r.auxFiles[1].fileSize, 10);
  // The song's own 100 bytes plus 0 for the file of unknown size plus 10.
  EXPECT_EQ(r.totalFileSize(), 110);
  // The explicit flag holds although the list of videos is empty.
  EXPECT_TRUE(r.hasVideo);
  // An object with no known key counts as no meta at all, and a podium with rank 4 is no podium.
  EXPECT_FALSE(r.meta.has_value());
  EXPECT_FALSE(r.compoPodium.has_value());
  ASSERT_EQ(r.subsongs.size(), 1);
  // Fractions of a millisecond are cut off, not rounded: 1500.7 gives 1500.
  EXPECT_EQ(r.subsongs[0].lengthMs, 1500);
}

// The error text names the field, what was found there and a label for the row. The label is the
// file name if there is one, else the song id, else "?", which the three blocks below go through.
TEST(SearchResultTest, RequiredFieldsAndWrongKindsRaise) {
  QJsonObject noFile = row({});
  noFile.remove(QStringLiteral("filename"));
  try {
    SearchResult::fromJson(noFile);
    // Reached only if nothing was thrown; FAIL returns from the test and is not caught by the
    // handler below.
    FAIL();
  } catch (const FormatException& e) {
    EXPECT_EQ(
        e.text(),
        QStringLiteral("search result: required field \"filename\" was null \u2014 row: ") + kUuid);
  }
  try {
    SearchResult::fromJson(row({{"collection", 5}}));
    FAIL();
  } catch (const FormatException& e) {
    EXPECT_EQ(
        e.text(),
        QStringLiteral(
            "search result: required field \"collection\" was number (5) \u2014 row: tune.mod"));
  }
  QJsonObject bare{{QStringLiteral("song_id"), QJsonValue()}};
  try {
    SearchResult::fromJson(bare);
    FAIL();
  } catch (const FormatException& e) {
    EXPECT_TRUE(e.text().endsWith(QStringLiteral("row: ?")));
  }
  // A wrong kind under an optional key is an error, not a silent default.
  EXPECT_THROW(SearchResult::fromJson(row({{"file_size", QStringLiteral("12")}})),
               CatalogueTypeError);
  EXPECT_THROW(SearchResult::fromJson(row({{"title", 3}})), CatalogueTypeError);
  // These keys hold lists or objects, and a wrong kind under them is ignored, unlike the scalar
  // keys just above.
  EXPECT_NO_THROW(SearchResult::fromJson(
      row({{"aux_files", QStringLiteral("x")}, {"meta", 3}, {"ext_ref", 1}})));
}

TEST(SearchResultTest, JsonRoundTripKeepsWrittenFields) {
  const SearchResult a =
      SearchResult::fromJson(row({{"title", QStringLiteral("T")},
                                  {"album_id", QStringLiteral("al")},
                                  {"download_url", QStringLiteral("https://x/t.mod")},
                                  {"year", 1992},
                                  {"rating", 4.5},
                                  {"track_count", 3},
                                  {"subsong_length_ms", 1234},
                                  {"aux_files", QJsonArray{QStringLiteral("i.ins")}},
                                  {"popularity", 9}}));
  // The second parse reads what toJson wrote, so it also shows which values change standing on the
  // way: the format, inferred from "tune.mod" at first, is now explicit, and the subsong is now
  // resolved. Popularity is not written and has to be absent afterwards.
  const SearchResult b = SearchResult::fromJson(a.toJson());
  EXPECT_EQ(b.title, a.title);
  EXPECT_EQ(b.albumId, a.albumId);
  EXPECT_EQ(b.downloadUrl, a.downloadUrl);
  EXPECT_EQ(b.year, a.year);
  EXPECT_EQ(b.rating, a.rating);
  EXPECT_EQ(b.subsongCount, 3);
  EXPECT_EQ(b.durationMs, 1234);
  EXPECT_EQ(b.auxFiles, a.auxFiles);
  EXPECT_TRUE(b.resolvedSubsong);
  EXPECT_FALSE(b.formatExtInferred);
  EXPECT_FALSE(b.popularity.has_value());
}

TEST(SearchResultTest, TransformsAndTitles) {
  // The numbered suffix goes only if the file's base name is left: with "tune.mod", "tune (2)" and
  // even "tune (2) (3)" become "tune", but "other (2)" stays whole.
  const SearchResult base = SearchResult::fromJson(
      row({{"title", QStringLiteral("tune (2)")}, {"subsong_length_ms", 500}}));
  EXPECT_EQ(base.containerName(), QStringLiteral("tune"));
  EXPECT_EQ(base.subsongTitleBase(), QStringLiteral("tune"));
  EXPECT_EQ(
      SearchResult::fromJson(row({{"title", QStringLiteral("tune (2) (3)")}})).subsongTitleBase(),
      QStringLiteral("tune"));
  EXPECT_EQ(
      SearchResult::fromJson(row({{"title", QStringLiteral("other (2)")}})).subsongTitleBase(),
      QStringLiteral("other (2)"));

  const SearchResult e = base.withSubsongEntry(3);
  // The subsong number becomes part of the id. A second call replaces it, giving "#5" and not
  // "#3#5".
  EXPECT_EQ(e.songId, kUuid + QStringLiteral("#3"));
  EXPECT_FALSE(e.durationMs.has_value());
  EXPECT_EQ(e.withSubsongEntry(5).songId, kUuid + QStringLiteral("#5"));
  // The base is at index 0, so asking for 0 keeps its 500 ms. Another index must drop them, as
  // they describe a different subsong.
  EXPECT_EQ(base.withSubsong(0).durationMs, 500);
  EXPECT_FALSE(base.withSubsong(1).durationMs.has_value());

  AlbumSubsong member{QStringLiteral("d/b.mod"), 2, QStringLiteral("B"), std::nullopt,
                      QStringLiteral("Art")};
  // The member has no length of its own, so the narrowed record has none either and must not
  // inherit the 500 ms of the base.
  const SearchResult n = base.narrowedToFile(member);
  EXPECT_EQ(n.title, QStringLiteral("B"));
  EXPECT_EQ(n.artistNames, QStringList{QStringLiteral("Art")});
  EXPECT_EQ(n.subsongIdx, 2);
  EXPECT_EQ(n.subsongCount, 1);
  EXPECT_FALSE(n.durationMs.has_value());

  PlaylistExtRef ref;
  ref.fileName = QStringLiteral("x.mod");
  ref.durationS = 1.2345;
  const SearchResult x = SearchResult::fromExtRef(ref, 4);
  EXPECT_EQ(x.totalCount, -1);
  EXPECT_EQ(x.formatExt, QStringLiteral("mod"));
  // Seconds are rounded to the nearest millisecond here: 1.2345 s is 1234.5 ms and gives 1235.
  EXPECT_EQ(x.durationMs, 1235);
}

// Fills the fields with text that grows when encoded, since the limit applies to the bytes of the
// compact JSON and not to characters: an escaped quote takes two bytes, and the character in the
// two paths takes three in UTF-8.
TEST(PlaylistExtRefTest, JsonStaysWithinLimitWithoutSplittingCharacters) {
  PlaylistExtRef r;
  r.fileName = QString(400, QChar(0x00e9));
  r.title = QString::fromUtf8("\xf0\x9f\x8e\xb5").repeated(3000);  // 4-byte characters
  r.artist = QString(3000, QLatin1Char('a'));
  r.album = QString();
  r.relPath = QString(600, QChar(0x4e2d));
  r.entryPath = QString(600, QChar(0x4e2d));
  r.albumId = QString(3000, QLatin1Char('"'));
  const QJsonObject o = r.toJson();
  const QByteArray json = QJsonDocument(o).toJson(QJsonDocument::Compact);
  EXPECT_LE(json.size(), PlaylistExtRef::kMaxJsonBytes);
  EXPECT_LE(o.value(QStringLiteral("file_name")).toString().size(), 255);
  const QString title = o.value(QStringLiteral("title")).toString();
  // Each of these characters takes two UTF-16 units in a QString, so an odd length would mean that
  // one was cut in half.
  EXPECT_EQ(title.size() % 2, 0);  // surrogate pairs never split
  // The key has to be present with a null value; a key left out would read as undefined, for which
  // isNull() is false.
  EXPECT_TRUE(o.value(QStringLiteral("album")).isNull());

  PlaylistExtRef small;
  small.fileName = QStringLiteral("a.mod");
  small.title = QString(3000, QLatin1Char('t'));
  EXPECT_EQ(small.toJson().value(QStringLiteral("title")).toString().size(), 300);
}

// The catalogue id drops everything after the UUID, while the play log id keeps a numeric subsong,
// whether written "#2" or "?subsong=4", always as "#n". A suffix that is no number is dropped.
// Outer spaces go, the letter case stays, and a local path gives neither id.
TEST(SongIdTest, CatalogueAndPlayLogIds) {
  const QString upper = kUuid.toUpper();
  struct Case {
    QString id;
    std::optional<QString> catalogue;
    std::optional<QString> playLog;
  } cases[] = {
      {QStringLiteral(" ") + upper + QStringLiteral("#2?x=1"), upper, upper + QStringLiteral("#2")},
      {QStringLiteral("local:/music/a.mod"), std::nullopt, std::nullopt},
      {kUuid + QStringLiteral("?subsong=4"), kUuid, kUuid + QStringLiteral("#4")},
      {kUuid + QStringLiteral("#x"), kUuid, kUuid},
      {kUuid, kUuid, kUuid},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(catalogueSongId(c.id), c.catalogue) << c.id.toStdString();
    EXPECT_EQ(playLogSongId(c.id), c.playLog) << c.id.toStdString();
  }
  // A number in the id wins over the one passed in, so "#7" with 0 gives 7; an unreadable "#z"
  // falls back to the passed 3.
  EXPECT_EQ(catalogueSongRef(kUuid + QStringLiteral("#7"), 0),
            std::make_pair(std::optional<QString>(kUuid), qint64(7)));
  EXPECT_EQ(catalogueSongRef(kUuid + QStringLiteral("#z"), 3).second, 3);
  EXPECT_EQ(catalogueSongRef(QStringLiteral("nope"), 3).first, std::nullopt);
}

TEST(InnerRecordsTest, PodiumAndMeta) {
  EXPECT_FALSE(CompoPodium::fromJson(QJsonValue(3)).has_value());
  EXPECT_FALSE(
      CompoPodium::fromJson(QJsonObject{{QStringLiteral("rank"), QJsonValue()}}).has_value());
  const auto p = CompoPodium::fromJson(
      QJsonObject{{QStringLiteral("rank"), 2}, {QStringLiteral("party"), QStringLiteral("P")}});
  ASSERT_TRUE(p);
  // The row has no "via", so this is the default.
  EXPECT_EQ(p->via, QStringLiteral("self"));
  EXPECT_EQ(p->party, QStringLiteral("P"));
  EXPECT_FALSE(PlaylistTrackMeta::fromJson(QJsonObject{{QStringLiteral("x"), 1}}).has_value());
  EXPECT_TRUE(
      PlaylistTrackMeta::fromJson(QJsonObject{{QStringLiteral("kind"), QStringLiteral("k")}})
          .has_value());
}

TEST(LabelsTest, DurationsAndSizes) {
  // Parts of a second are cut off: 59999 ms stays "0:59". Hours appear only once there are some,
  // and the minutes then take two digits.
  for (auto [ms, text] : {std::pair{0, "0:00"},
                          {59999, "0:59"},
                          {61000, "1:01"},
                          {3600000, "1:00:00"},
                          {3723000, "1:02:03"}})
    EXPECT_EQ(QuavenDb::formatDurationMs(ms), QLatin1String(text));

  auto track = [](std::optional<qint64> total) {
    SearchResult r = SearchResult::fromJson(row({}));
    r.totalLengthMs = total;
    return r;
  };
  // 60000 and 30000 ms add up to 1:30, and the plus sign tells that a track of unknown length is
  // not in the sum.
  EXPECT_EQ(QuavenDb::albumDurationLabel({track(60000), track(30000), track(std::nullopt)}),
            QStringLiteral("1:30+"));
  EXPECT_EQ(QuavenDb::albumDurationLabel({track(std::nullopt)}), std::nullopt);

  SearchResult container = SearchResult::fromJson(
      row({{"format_ext", QStringLiteral("nsf")}, {"total_length_ms", 9000}}));
  // A row that names no subsong shows the total length. One that does shows its own 700 ms and,
  // once that is gone, nothing, because the 9000 ms of the whole file would be wrong for it.
  EXPECT_EQ(QuavenDb::listDurationMs(container), 9000);
  SearchResult sub = SearchResult::fromJson(
      row({{"subsong_index", 2}, {"subsong_length_ms", 700}, {"total_length_ms", 9000}}));
  EXPECT_EQ(QuavenDb::listDurationMs(sub), 700);
  sub.durationMs.reset();
  EXPECT_EQ(QuavenDb::listDurationMs(sub), std::nullopt);

  // Stricter than the album label: one unknown part makes the sum unknown, and an empty list gives
  // no value instead of 0.
  EXPECT_EQ(QuavenDb::sumSubsongDurationsMs({1000, std::nullopt, 2000}), std::nullopt);
  EXPECT_EQ(QuavenDb::sumSubsongDurationsMs({}), std::nullopt);
  EXPECT_EQ(QuavenDb::sumSubsongDurationsMs({1000, 2000}), 3000);

  // The units step by 1024: 1023 is still bytes, 1536 is 1.5 KB and rounds to 2, and 1048576 is
  // exactly 1.0 MB with one decimal.
  for (auto [bytes, label] :
       {std::pair<qint64, const char*>{1023, "1023 B"}, {1536, "2 KB"}, {1048576, "1.0 MB"}}) {
    SearchResult r = SearchResult::fromJson(row({}));
    r.fileSize = bytes;
    EXPECT_EQ(r.fileSizeLabel(), QLatin1String(label));
  }
}

// Output is in UTC with three decimals, or six when there are microseconds beyond whole
// milliseconds. An offset is subtracted, so 05:04:05 at +02:00 becomes 03:04:05. The 1969 case
// lies one microsecond before the epoch, where splitting a negative count by rounding toward zero
// would give a wrong second.
TEST(ServiceTimeTest, MicrosecondsRoundTripExactly) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"2026-01-02T03:04:05.123456+00:00", "2026-01-02T03:04:05.123456Z"},
      {"2026-01-02 03:04:05.123456+00", "2026-01-02T03:04:05.123456Z"},
      {"2026-01-02T03:04:05.120Z", "2026-01-02T03:04:05.120Z"},
      {"2026-01-02T03:04:05Z", "2026-01-02T03:04:05.000Z"},
      {"2026-01-02T05:04:05.000001+02:00", "2026-01-02T03:04:05.000001Z"},
      {"1969-12-31T23:59:59.999999Z", "1969-12-31T23:59:59.999999Z"},
  };
  for (const Case& c : cases) {
    const auto t = ServiceTime::parse(QLatin1String(c.in));
    ASSERT_TRUE(t) << c.in;
    EXPECT_EQ(t->toIso(), QLatin1String(c.out)) << c.in;
    EXPECT_EQ(ServiceTime::parse(t->toIso()), t);
  }
  // Month 13 and hour 25 must be refused, not carried over into the next year or day.
  for (const char* bad : {"", "yesterday", "2026-13-01T00:00:00Z", "2026-01-02T25:00:00Z"})
    EXPECT_FALSE(ServiceTime::parse(QLatin1String(bad)).has_value()) << bad;
}
