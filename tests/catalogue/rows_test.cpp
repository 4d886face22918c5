// The row helpers of the catalogue calls and the derived values of their records.
#include "test_rows.h"
#include "catalogue/catalogue_errors.h"
#include "catalogue/json_read.h"
#include "catalogue/quaven_db.h"
#include "catalogue/service_link.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

#include "support/log_capture.h"

namespace {

// Builds a record from the JSON in extra and fills in what it leaves out, so a test spells out
// just the fields it is about. The defaults matter to the expected values: ids derived from kUuid,
// such as kUuid + "#1", rely on extra having no song_id.
SearchResult row(const char* extra) {
  QJsonObject o = J(extra);
  // toString(kUuid) falls back when the key is missing or holds something other than a string; an
  // id given as text survives.
  o.insert(QStringLiteral("song_id"), o.value(QStringLiteral("song_id")).toString(kUuid));
  // Inserted unconditionally, so a collection given in extra is overwritten.
  o.insert(QStringLiteral("collection"), QStringLiteral("c"));
  if (!o.contains(QStringLiteral("filename")))
    o.insert(QStringLiteral("filename"), QStringLiteral("box.nsf"));
  return SearchResult::fromJson(o);
}

// Reduces rows to their subsong indexes in order, so that one list comparison checks the count,
// the order and the values together.
QList<qint64> subsongs(const QList<SearchResult>& rows) {
  QList<qint64> out;
  for (const SearchResult& r : rows) out.append(r.subsongIdx);
  return out;
}

}  // namespace

// The same server list 1 to 5 becomes 0 to 4 for nsf but stays 1 to 5 for kss. An nsf list is not
// shifted blindly: a lone 3 stays 3, and a list that already has a 0 is kept as it is. A row
// without tracks still gives one row, with index 0.
TEST(RowHelpersTest, SubsongRowsFollowTheServerList) {
  struct Case {
    const char* row;
    QList<qint64> subsongs;
  } cases[] = {
      {R"({"format_ext":"nsf","tracks":[{"subsong":1},{"subsong":2},{"subsong":3},{"subsong":4},{"subsong":5}]})",
       {0, 1, 2, 3, 4}},
      {R"({"format_ext":"kss","tracks":[{"subsong":1},{"subsong":2},{"subsong":3},{"subsong":4},{"subsong":5}]})",
       {1, 2, 3, 4, 5}},
      {R"({"format_ext":"nsf","tracks":[{"subsong":3}]})", {3}},
      {R"({"format_ext":"nsf","tracks":[{"subsong":0},{"subsong":1},{"subsong":2}]})", {0, 1, 2}},
      {R"({"format_ext":"nsf"})", {0}},
  };
  // The JSON text is streamed into the failure message because the cases carry no label.
  for (const Case& c : cases)
    EXPECT_EQ(subsongs(QuavenDb::subsongRowsFromServer(row(c.row))), c.subsongs) << c.row;

  // The first track gives its own title, length and artist while the second gives just a file, so
  // the second shows what a member takes over from the album.
  const SearchResult album = row(R"({"title":"Box","file_size":900,"artist_names":["A"],
      "tracks":[{"file":"Disk 1/One.MOD","title":"One","length_ms":1000,"artist":"B"},{"file":"two.mod"}]})");
  // The second argument is the local folder of the album. Member paths are joined to it with their
  // case kept, whereas formatExt is lower-cased: "Disk 1/One.MOD" ends in "One.MOD" but has the
  // format "mod".
  const QList<SearchResult> members =
      QuavenDb::subsongRowsFromServer(album, QStringLiteral("/lib/box"));
  // Stops the test here on a wrong count, since the checks below index both members.
  ASSERT_EQ(members.size(), 2);
  // The id suffix counts from zero, unlike trackPosition and the number in a made-up title: the
  // second member is "#1" but has position 2 and the title "Box (2)".
  EXPECT_EQ(members[0].songId, kUuid + QStringLiteral("#0"));
  EXPECT_EQ(members[0].formatExt, QStringLiteral("mod"));
  EXPECT_EQ(members[0].localPath, QStringLiteral("/lib/box/Disk 1/One.MOD"));
  EXPECT_EQ(members[0].artistNames, QStringList{QStringLiteral("B")});
  // The album's 900 bytes are carried by the first member and the second holds 0, so the sizes of
  // the members still add up to 900 and not to 1800.
  EXPECT_EQ(members[0].fileSize, 900);
  EXPECT_EQ(members[1].fileSize, 0);
  EXPECT_EQ(members[1].title, QStringLiteral("Box (2)"));
  // Without an artist of its own the member takes the album's "A"; the first member's "B" replaces
  // that list and is not added to it.
  EXPECT_EQ(members[1].artistNames, QStringList{QStringLiteral("A")});
  EXPECT_FALSE(members[1].subsongCount) << "a member file is no container of its own";
  EXPECT_EQ(members[1].trackPosition, 2);
  EXPECT_EQ(members[1].album, QStringLiteral("Box"));

  // A row narrows to the member named by its file or by its "#n" suffix.
  EXPECT_EQ(QuavenDb::narrowedToMember(album, QStringLiteral("x/two.mod")).songId,
            kUuid + QStringLiteral("#1"));
  // The copy keeps the whole track list, so the suffix alone decides which member is picked.
  SearchResult second = album;
  second.songId = kUuid + QStringLiteral("#1");
  EXPECT_EQ(QuavenDb::narrowedToMember(second).filename, QStringLiteral("two.mod"));
  // The list has entries 0 and 1, so "#7" names no member and the row comes back with its id
  // unchanged.
  second.songId = kUuid + QStringLiteral("#7");
  EXPECT_EQ(QuavenDb::narrowedToMember(second).songId, second.songId);
}

// Numbering works per file: the "Theme" of b.sid is never counted with those of a.sid.
TEST(RowHelpersTest, RepeatedTitlesOfOneFileAreNumbered) {
  // Gives three rows of a.sid, the middle one with the title under test, followed by one row of
  // b.sid.
  const auto rows = [](const char* secondTitle) {
    QList<SearchResult> out;
    // The title is pasted into the JSON unescaped, so it must hold no quote or backslash. The
    // joined byte array lives until the end of the whole expression, which is long enough for
    // row() to read the pointer from constData().
    for (const char* t : {"Theme", secondTitle, "Theme"})
      out.append(
          row((QByteArrayLiteral(R"({"filename":"a.sid","title":")") + t + "\"}").constData()));
    out.append(row(R"({"filename":"b.sid","title":"Theme"})"));
    return out;
  };
  QStringList titles;
  for (const SearchResult& r : QuavenDb::numberSubsongTitles(rows("Theme")))
    titles.append(r.displayTitle());
  // All three titles of a.sid are equal and get 1 to 3 in row order, while b.sid has a single row
  // and stays plain.
  EXPECT_EQ(titles, (QStringList{QStringLiteral("Theme (1)"), QStringLiteral("Theme (2)"),
                                 QStringLiteral("Theme (3)"), QStringLiteral("Theme")}));
  titles.clear();
  for (const SearchResult& r : QuavenDb::numberSubsongTitles(rows("Other")))
    titles.append(r.displayTitle());
  // "Theme" still occurs twice in a.sid, yet nothing is numbered: here one different title in the
  // file is enough to leave its titles as they are.
  EXPECT_EQ(titles, (QStringList{QStringLiteral("Theme"), QStringLiteral("Other"),
                                 QStringLiteral("Theme"), QStringLiteral("Theme")}));
}

// A mod row with one track and a download_url counts as a single file, but becomes album level
// when the url is missing or track_count is 2. nsf and zip rows are album level even with a url. A
// match_track_title points at one track and a missing album_id leaves no album, so both give
// false.
TEST(RowHelpersTest, AlbumLevelAndAlbumNameMatches) {
  struct Case {
    const char* row;
    bool albumLevel;
  } cases[] = {
      {R"({"album_id":"a","format_ext":"nsf","track_count":1,"download_url":"https://x/a.nsf"})",
       true},
      {R"({"album_id":"a","format_ext":"mod","track_count":1,"download_url":"https://x/a.mod"})",
       false},
      {R"({"album_id":"a","format_ext":"mod"})", true},
      {R"({"album_id":"a","format_ext":"zip","download_url":"https://x/a.zip"})", true},
      {R"({"album_id":"a","format_ext":"mod","track_count":2,"download_url":"https://x/a.mod"})",
       true},
      {R"({"album_id":"a","format_ext":"nsf","match_track_title":"t"})", false},
      {R"({"format_ext":"nsf"})", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(QuavenDb::isAlbumLevelMatch(row(c.row)), c.albumLevel) << c.row;

  // Album, title and artist share no word, so each query below can hit one of these fields at
  // most.
  const SearchResult hit =
      row(R"({"album":"Harbour Tales","title":"Night","artist_names":["Nova"]})");
  // Spaces around the query and its case are ignored, and part of the album name is enough.
  EXPECT_TRUE(QuavenDb::matchedAlbumNameOnly(QStringLiteral(" TALES "), hit));
  EXPECT_FALSE(QuavenDb::matchedAlbumNameOnly(QStringLiteral("night"), hit));
  // "harbour" is in the title as well as the album, so the album name is not the only thing that
  // matched.
  EXPECT_FALSE(QuavenDb::matchedAlbumNameOnly(
      QStringLiteral("harbour"), row(R"({"album":"Harbour","title":"Harbour Lights"})")));
  // A query of blanks trims to an empty text, which every string contains; it must still count as
  // no match.
  EXPECT_FALSE(QuavenDb::matchedAlbumNameOnly(QStringLiteral("  "), hit));
}

TEST(RowHelpersTest, OnlyWebAndMailLinksOpen) {
  struct Case {
    const char* link;
    bool opens;
  } cases[] = {
      {"https://notes.example/a?b=c", true},
      {"HTTP://notes.example/", true},
      {"  https://notes.example/x  ", true},
      {"mailto:someone@example.org", true},
      {"mailto:", false},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"data:text/html,<b>x</b>", false},
      {"https:///no-host", false},
      {"//notes.example/relative", false},
      {"notes.example/page", false},
      {"ftp://files.example/a.mod", false},
      {"quaven://open", false},
      {"", false},
  };
  // Just the presence of a value is compared, not the link it holds.
  for (const Case& c : cases)
    EXPECT_EQ(openableLink(QString::fromLatin1(c.link)).has_value(), c.opens) << c.link;
}

TEST(RecordValuesTest, DerivedTextsAndTolerantKeys) {
  // The id comes from production_id here, while the records below use the key id.
  const ProductionRef demo = ProductionRef::fromJson(J(
      R"({"production_id":9,"title":"Bloom","types":["demo"],"groups":["A","B"],"release_date":"1993-05"})"));
  EXPECT_EQ(demo.id, 9);
  EXPECT_EQ(demo.year(), 1993);
  // The subtitle lists types, every group and the year, but the label names just the first group:
  // "Bloom (A, 1993)" leaves out B.
  EXPECT_EQ(demo.subtitle(), QString::fromUtf8("demo \u00b7 A, B \u00b7 1993"));
  EXPECT_EQ(demo.label(), QStringLiteral("Bloom (A, 1993)"));
  const ProductionRef bare =
      ProductionRef::fromJson(J(R"({"id":1,"title":"X","release_date":"199"})"));
  // "199" has too few digits for a year, so there is none. The texts then drop the empty parts
  // altogether: no stray dots in the subtitle and no empty brackets in the label.
  EXPECT_FALSE(bare.year());
  EXPECT_EQ(bare.subtitle(), QString());
  EXPECT_EQ(bare.label(), QStringLiteral("X"));
  // Tolerance ends at the id: a number written as text is not converted but throws.
  EXPECT_THROW(ProductionRef::fromJson(J(R"({"id":"1"})")), CatalogueTypeError);

  // The language stands in brackets when there is no region; in the next check the region "jp"
  // takes precedence over the language "ja".
  EXPECT_EQ(AlbumAlias::fromJson(J(R"({"name":"Voyage","language":"fr"})")).label(),
            QStringLiteral("Voyage (fr)"));
  EXPECT_EQ(AlbumAlias::fromJson(J(R"({"name":"V","region":"jp","language":"ja"})")).label(),
            QStringLiteral("V (jp)"));
  const ArtistAlbum album =
      ArtistAlbum::fromJson(J(R"({"album":"A","collection":"modland","song_count":2.9,
      "file_size":1048576,"compo_podium":{"rank":4},"aliases":[{"name":"B"},{"region":"x"}]})"));
  // A fractional count is cut and not rounded: 2.9 becomes 2.
  EXPECT_EQ(album.songCount, 2);
  // 1048576 is 1024 * 1024, so the label counts in binary units with one decimal.
  EXPECT_EQ(album.fileSizeLabel(), QStringLiteral("1.0 MB"));
  EXPECT_EQ(album.qualifier(), QStringLiteral("modland"));
  // Rank 4 is no podium place, so the object is present in the JSON but the record has no podium.
  EXPECT_FALSE(album.compoPodium);
  EXPECT_EQ(album.aliases.size(), 1) << "an alias without a name is dropped";

  // A rank is read from digits at the start of the text: "3rd" gives 3, whereas "shared 2" and an
  // empty text give none. The optionals are spelled out because all elements of the list must have
  // the same pair type.
  for (const auto& [ranking, number] :
       {std::pair{"3rd", std::optional<qint64>(3)}, std::pair{"shared 2", std::optional<qint64>()},
        std::pair{"", std::optional<qint64>()}}) {
    // Of the three ids the number and the empty string are dropped, leaving "s".
    QJsonObject o{{QStringLiteral("ranking"), QString::fromLatin1(ranking)},
                  {QStringLiteral("song_ids"), QJsonArray{1, QString(), QStringLiteral("s")}}};
    const CompetitionEntry e = CompetitionEntry::fromJson(o);
    EXPECT_EQ(e.rankNumber(), number) << ranking;
    EXPECT_EQ(e.songIds, QStringList{QStringLiteral("s")});
  }
  const ChartPlaylist chart =
      ChartPlaylist::fromJson(J(R"({"id":"c","updated_at":"soon","grain":"album"})"));
  // A text that is no timestamp leaves updatedAt empty instead of failing the whole record.
  EXPECT_FALSE(chart.updatedAt);
  EXPECT_TRUE(chart.albumGrain());
  const FeaturedSlot slot =
      FeaturedSlot::fromJson(J(R"({"reason_params":[1,2],"group_reason_params":{"n":3}})"));
  // A missing name reads as "?" here, whereas PresetInfo below leaves it empty.
  EXPECT_EQ(slot.name, QStringLiteral("?"));
  // An array where an object is expected reads as an empty object; the other parameter set is
  // unaffected.
  EXPECT_TRUE(slot.reasonParams.isEmpty());
  EXPECT_EQ(slot.groupReasonParams.value(QStringLiteral("n")).toInt(), 3);
  // Neither event states a kind, so it follows from song_id: an empty id counts like no song and
  // gives "ext".
  EXPECT_EQ(UserPlayEvent::fromJson(J(R"({"song_id":""})")).kind, QStringLiteral("ext"));
  EXPECT_EQ(UserPlayEvent::fromJson(J(R"({"song_id":"s"})")).kind, QStringLiteral("song"));
  EXPECT_EQ(PresetInfo::fromJson(J("{}")).name, QString());
  // totalUses comes from the nested stats object, not from the top level.
  EXPECT_EQ(PresetInfo::fromJson(J(R"({"title":"T","stats":{"total_uses":3}})")).totalUses, 3);
}

namespace {

// Every field a song row reads, as text, to compare two readings of one answer.
QString described(const SearchResult& r) {
  // toJson() is the starting point and the values below are added to it. insert() replaces a key
  // of the same name, so the "~" sets the added keys apart from the row's own.
  QJsonObject o = r.toJson();
  QJsonArray subs;
  // Missing values are written as "-" or -1 so that each track fills the same five places and a
  // gap cannot shift the others.
  for (const AlbumSubsong& s : r.subsongs)
    subs.append(QJsonArray{s.file.value_or(QStringLiteral("-")), double(s.subsong.value_or(-1)),
                           s.title.value_or(QStringLiteral("-")), double(s.lengthMs.value_or(-1)),
                           s.artist.value_or(QStringLiteral("-"))});
  o.insert(QStringLiteral("~subsongs"), subs);
  // The key is added only if the value is set, so a record present in one reading and absent in
  // the other shows up as a difference. The podium and meta blocks below work the same way.
  if (r.extRef) o.insert(QStringLiteral("~ext"), r.extRef->toJson());
  if (r.compoPodium)
    o.insert(QStringLiteral("~podium"),
             QJsonArray{r.compoPodium->rank, r.compoPodium->via,
                        double(r.compoPodium->competitionId.value_or(-1)),
                        r.compoPodium->party.value_or(QStringLiteral("-"))});
  if (r.meta)
    o.insert(QStringLiteral("~meta"), QJsonArray{double(r.meta->rank.value_or(-1)),
                                                 r.meta->production.value_or(QStringLiteral("-")),
                                                 double(r.meta->year.value_or(-1))});
  o.insert(QStringLiteral("~more"),
           QJsonArray{r.isAlbum, r.hasVideo, r.resolvedSubsong, r.formatExtInferred,
                      double(r.popularity.value_or(-1)), double(r.matchTrackIndex.value_or(-1)),
                      r.matchTrackTitle.value_or(QStringLiteral("-"))});
  // QJsonObject keeps its keys sorted, so equal values give equal text whatever the order of
  // insertion.
  return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// The rows (or the error) and the log lines of reading an answer.
QStringList readingOf(const std::function<QList<SearchResult>()>& read) {
  // Must exist before read() runs, as the lines logged during the reading are part of the result.
  const LogCapture log("quaven.catalogue");
  QStringList rows;
  // Catalogue errors become a line to compare; any other exception leaves the function and fails
  // the test.
  try {
    for (const SearchResult& r : read()) rows.append(described(r));
  } catch (const CatalogueError& e) {
    rows.append(QStringLiteral("error ") + e.text());
  }
  // Log lines go in front of the rows. Their order among themselves is compared, but not which row
  // was being read when a line was logged.
  QStringList out;
  for (const QString& line : log.lines()) out.append(QStringLiteral("log ") + line);
  return out + rows;
}

}  // namespace

// Song rows are read from the answer's bytes (not through QJsonDocument); whatever the
// answer, the rows, drops, log lines and errors are those of reading it as a QJsonDocument.
TEST(SongRowsTest, ReadingFromBytesMatchesTheDocumentReader) {
  // The members of an object without its braces. Extra fields are appended and must therefore
  // start with a comma.
  const QByteArray base = R"("song_id":"s1","collection":"c","filename":"a.mod")";
  const auto list = [&](const QByteArray& fields) { return "[{" + base + fields + "}]"; };
  const QByteArray utf8 = "application/json; charset=utf-8";
  // The cases hold no expected rows: the result of the document reader is the expectation.
  const struct Case {
    const char* what;
    QByteArray body;
    QByteArray contentType;
  } cases[] = {
      {"every kind of field",
       list(R"(,"title":"T","album":"A","album_id":"a1","format_ext":"MOD","year":1994.9,)"
            R"("file_size":12345,"rating":4.25,"popularity":7,"track_position":3,)"
            R"("artist_names":["Nova",null,"NULL","",7,2.5e3,true],"artist_ids":[12,"x",null],)"
            R"("aux_files":["s.ins",{"filename":"b.ins","file_size":10},{"filename":""},5],)"
            R"("tracks":[{"file":"a.mod","subsong":1,"title":"One","length_ms":1500.7},3,)"
            R"({"subsong":"2"}],"track_count":2,"subsong_index":1,"top_song_id":"t",)"
            R"("compo_podium":{"rank":2,"competition_id":9,"party":"P"},)"
            R"("meta":{"rank":1,"production":"Bloom","year":1995},"videos":[1],)"
            R"("item_type":"album","match_track_title":"M","match_track_index":2,)"
            R"("ext_ref":{"file_name":"a.mod","subsong_idx":2,"whole":true,"duration_s":61.5}})"),
       utf8},
      {"escapes, other scripts and markup stay as written",
       list(
           R"(,"title":"Caf\u00e9 \"\ud83c\udfb5\" \\ <b>x</b>&amp;","album":"\u00c5ngstr\u00f6m \/ 東京")"),
       utf8},
      {"the last of two members of one name", list(R"(,"title":"a","title":"b","year":1,"year":2)"),
       utf8},
      {"numbers at the edges",
       list(R"(,"file_size":9223372036854775807,"year":-0,"total_count":18446744073709551615,)"
            R"("popularity":1e300,"rating":-1.5e-7,"track_position":-3)"),
       utf8},
      {"nulls read as missing",
       list(R"(,"title":null,"year":null,"artist_names":null,"tracks":null,"ext_ref":null)"), utf8},
      {"keys of no interest, and one not ASCII",
       list(R"(,"zzz":{"a":[1,{"b":2}]},"tïtle":"no","titlE":"no")"), utf8},
      {"a wrong kind drops the row and logs it",
       "[{" + base +
           R"(,"year":"1990"},{"song_id":"s2","collection":"c","filename":{"a":[1.5,"x"]}},)" +
           R"({"song_id":"s3","collection":"c","filename":7.25},3,{)" + base + "}]",
       utf8},
      {"an answer that is not a list", "{" + base + "}", utf8},
      {"an empty answer", "  ", utf8},
      {"malformed JSON", "[{" + base + ",}]", utf8},
      {"malformed UTF-8", list(",\"title\":\"a\xff\""), utf8},
      {"a lone surrogate escape", list(R"(,"title":"a\ud800b")"), utf8},
      {"another charset", list(",\"title\":\"Caf\xe9\""), "application/json; charset=iso-8859-1"},
  };
  for (const Case& c : cases) {
    const RpcAnswer answer{200, c.body, QString::fromLatin1(c.contentType)};
    // The reading under test, straight from the bytes of the answer.
    const QStringList fromBytes =
        readingOf([&] { return QuavenDb::songRows(answer, QStringLiteral("search_music")); });
    const QStringList fromDocument = readingOf([&] {
      const QJsonValue parsed = QuavenDb::parseAnswer(answer);
      // The text must equal that of songRows word for word, because readingOf puts the error text
      // into the compared list.
      if (!parsed.isArray())
        throw CatalogueTypeError(QStringLiteral("search_music: answer is not a list"));
      return json_read::objectsOf<SearchResult>(
          parsed, QStringLiteral("search_music"),
          [](const QJsonObject& o) { return SearchResult::fromJson(o); });
    });
    EXPECT_EQ(fromBytes, fromDocument) << c.what;
    // Two readings that both gave no row, no log line and no error would compare equal without
    // showing anything.
    EXPECT_FALSE(fromBytes.isEmpty()) << c.what;
  }
  // Spot checks that the shared reader reads what it should.
  const QList<SearchResult> rows = QuavenDb::songRows(
      {200, list(R"(,"title":"a","title":"<b>b</b>","year":1e3)"), QString::fromLatin1(utf8)},
      QStringLiteral("search_music"));
  // The loop above shows that two readers agree, not that they are right, so these values are
  // written out.
  ASSERT_EQ(rows.size(), 1);
  // The second of the two titles wins, and its tags are kept as plain text.
  EXPECT_EQ(rows[0].title, QStringLiteral("<b>b</b>"));
  // A whole number in exponent form is accepted for an integer field: 1e3 reads as 1000.
  EXPECT_EQ(rows[0].year, 1000);
}
