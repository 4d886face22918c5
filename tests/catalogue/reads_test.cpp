// Records read from canned answers of the loopback server: a full row, the same row
#include "test_rows.h"
// without an optional key (its default), and one with a value of the wrong kind (dropped
// and logged, the others kept).
#include "catalogue/service_link.h"
#include "catalogue_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Rows read by a call, and whether the second one carries the default of the missing key.
struct Outcome {
  qsizetype rows = 0;
  bool defaulted = false;
};

// The callers send the full row first, the row without the optional key second and the bad row
// last, so rows[1] is the one to test for the default. The size is checked before the index, so a
// list of zero or one row gives false and does not read past its end. T has to be named at each
// call, since it can't be deduced from a lambda passed as a std::function.
template <typename T>
Outcome outcome(const QList<T>& rows, const std::function<bool(const T&)>& isDefault) {
  return {rows.size(), rows.size() > 1 && isDefault(rows[1])};
}

// One case of the list test: the loop builds the three rows of an answer from full and the keys
// here, then calls read to fetch and judge them.
struct Canned {
  const char* what;
  QString procedure;  // "/rpc/<name>" or a table path
  QJsonObject full;
  // Removed from full to make the second row. The predicate inside read must test the default of
  // this same key, or the case proves nothing.
  const char* optionalKey;
  // May be the same key as optionalKey, or one that full does not hold; in that case the insert
  // adds it to the third row.
  const char* badKey;
  // Has to be of another JSON kind than the field expects, such as the text "3" for a count,
  // because a merely unusual value of the right kind would not drop the row.
  QJsonValue badValue;
  std::function<Outcome()> read;
};

class ReadsTest : public CatalogueTest {
protected:
  void SetUp() override {
    // The base fixture has to be ready first, because the registration already goes through the
    // service. It is run to its end here, before a test puts its canned answers in place.
    CatalogueTest::SetUp();
    runTask(QuavenDb::registerUser());
  }
  // Registers the body under the full path and, for a procedure, under its bare name too: mid(5)
  // cuts the five characters of "/rpc/", so "/rpc/search_music" also becomes "search_music". The
  // handlers capture the body by value because they run later, after the arguments of this call
  // are gone.
  void answer(const QString& path, const QJsonValue& body) {
    server.setPath(path, [body](const ServerRequest&) { return ServerResponse::json(body); });
    if (path.startsWith(QLatin1String("/rpc/")))
      server.setRpc(path.mid(5),
                    [body](const ServerRequest&) { return ServerResponse::json(body); });
  }
};

}  // namespace

// Each case answers one call with three rows and expects two back. A missing optional key must
// keep its row and give the default, while a wrong kind must cost that one row and leave a log
// line. Neither may make the whole call fail.
TEST_F(ReadsTest, ListRowsTakeDefaultsAndDropWrongKinds) {
  const Canned cases[] = {
      {"song row", QStringLiteral("/rpc/search_music"),
       J(R"({"song_id":"s","collection":"c","filename":"a.mod","title":"A","total_count":3})"),
       "total_count", "title", 7,
       [] {
         // A missing total_count reads as 0 for songs, whereas the group and album searches below
         // give -1.
         return outcome<SearchResult>(runTask(QuavenDb::search(QStringLiteral("a"), 10)),
                                      [](const SearchResult& r) { return r.totalCount == 0; });
       }},
      {"artist", QStringLiteral("/rpc/search_artists"),
       J(R"({"artist_id":"a1","name":"Nova","total_count":4})"), "name", "artist_id", 12,
       [] {
         // A missing name becomes "?" and the row stays. The numeric artist_id is not turned into
         // text here; it drops the row.
         return outcome<ArtistResult>(
             runTask(QuavenDb::searchArtists(QStringLiteral("n"), 10)),
             [](const ArtistResult& r) { return r.name == QLatin1String("?"); });
       }},
      {"group", QStringLiteral("/rpc/search_groups"),
       J(R"({"tag_id":"g1","name":"Crew","song_count":2,"total_count":1})"), "total_count",
       "song_count", QStringLiteral("2"),
       [] {
         // The count "2" sent as text is not converted to a number, so that row is dropped.
         return outcome<GroupSearchResult>(
             runTask(QuavenDb::searchGroups(QStringLiteral("c"))),
             [](const GroupSearchResult& r) { return r.totalCount == -1; });
       }},
      {"production row", QStringLiteral("/rpc/search_productions"),
       J(R"({"id":101,"title":"Bloom","video_count":2,"total_count":1})"), "total_count", "id",
       QStringLiteral("101"),
       [] {
         // The row has no flag for videos, only video_count 2, and hasVideo must come out true
         // from that.
         return outcome<ProductionSearchRow>(
             runTask(QuavenDb::searchProductions(QStringLiteral("b"))),
             [](const ProductionSearchRow& r) { return r.totalCount == 0 && r.hasVideo; });
       }},
      {"album row", QStringLiteral("/rpc/search_albums"),
       J(R"({"album":"Voyage","collection":"modland","song_count":3,"avg_rating":4.5,"total_count":1})"),
       "total_count", "song_count", QStringLiteral("3"),
       [] {
         // The rating is checked next to the default to show that one missing key leaves the other
         // values of the row alone: avg_rating 4.5 still arrives.
         return outcome<ArtistAlbum>(
             runTask(QuavenDb::searchAlbums(QStringLiteral("v"), 10)),
             [](const ArtistAlbum& r) { return r.totalCount == -1 && r.rating == 4.5; });
       }},
      {"facet", QStringLiteral("/rpc/search_facets"),
       J(R"({"facet_kind":"platform","value":"Amiga","count":3})"), "value", "facet_kind", 1,
       [] {
         return outcome<FacetCount>(runTask(QuavenDb::searchFacets(QStringLiteral("x"))),
                                    [](const FacetCount& r) { return r.value.isEmpty(); });
       }},
      {"tag", QStringLiteral("/rpc/list_tags"),
       J(R"({"slug":"calm","name":"calm","category":"mood","usage_count":4})"), "usage_count",
       "slug", 1,
       [] {
         return outcome<TagItem>(runTask(QuavenDb::listTags(std::nullopt, 10)),
                                 [](const TagItem& r) { return !r.usageCount; });
       }},
      {"collection", QStringLiteral("/collections"),
       J(R"({"slug":"modland","name":"Tracker modules","files_count":5})"), "files_count", "name",
       1,
       [] {
         // The one case read from a table path instead of a procedure, so answer() registers it by
         // path alone.
         return outcome<Collection>(runTask(QuavenDb::fetchCollections()),
                                    [](const Collection& r) { return r.filesCount == 0; });
       }},
      {"collection group", QStringLiteral("/rpc/list_collection_groups"),
       J(R"({"tag_id":"g1","name":"Crew","artist_count":2,"song_count":3})"), "artist_count",
       "song_count", QStringLiteral("3"),
       [] {
         return outcome<CollectionGroupRow>(
             runTask(QuavenDb::listCollectionGroups(QStringLiteral("modland"))),
             [](const CollectionGroupRow& r) { return r.artistCount == 0; });
       }},
      {"album details", QStringLiteral("/rpc/get_album_details"),
       J(R"({"album_id":"a1","name":"Voyage","collection":"modland","year":1995,"zip_url":"https://x/a.zip"})"),
       "year", "name", 5,
       [] {
         // Only the year is lost with its key; the zip address of the same row must still be set.
         return outcome<AlbumDetails>(
             runTask(QuavenDb::fetchAlbumDetails(QStringLiteral("Voyage"), std::nullopt)),
             [](const AlbumDetails& r) { return !r.year && r.zipUrl; });
       }},
      {"popular album", QStringLiteral("/rpc/most_popular_albums"),
       J(R"({"album_id":"a1","name":"Voyage","collection":"modland","play_count":9})"),
       "collection", "name", 3,
       [] {
         return outcome<PopularAlbum>(runTask(QuavenDb::mostPopularAlbums()),
                                      [](const PopularAlbum& r) { return r.collection.isEmpty(); });
       }},
      {"chart album", QStringLiteral("/rpc/get_chart_albums"),
       J(R"({"album":"Voyage","collection":"modland","song_count":3,"rank":1})"), "rank", "rank",
       QStringLiteral("1"),
       [] {
         // The same key is left out of the second row and sent as text in the third. Absent gives
         // rank 0 and keeps the row, wrong kind drops it, so the two must not be handled alike.
         return outcome<RankedAlbum>(runTask(QuavenDb::chartAlbums(QStringLiteral("c1"))),
                                     [](const RankedAlbum& r) { return r.rank == 0; });
       }},
      {"competition entry", QStringLiteral("/rpc/get_competition_entries"),
       J(R"({"ranking":"1","title":"Bloom","song_ids":["s1"]})"), "title", "song_count",
       QStringLiteral("1"),
       [] {
         // The full row has no song_count, so the bad value is an added key. An optional key that
         // is present with the wrong kind still drops the row.
         return outcome<CompetitionEntry>(
             runTask(QuavenDb::competitionEntries(7)),
             [](const CompetitionEntry& r) { return r.title == QLatin1String("?"); });
       }},
      {"featured slot", QStringLiteral("/rpc/list_featured"),
       J(R"({"kind":"album","id":"a1","name":"Voyage","track_count":3})"), "name", "track_count",
       QStringLiteral("3"),
       [] {
         return outcome<FeaturedSlot>(
             runTask(QuavenDb::listFeatured(QStringLiteral("en"))),
             [](const FeaturedSlot& r) { return r.name == QLatin1String("?"); });
       }},
      {"asset", QStringLiteral("/rpc/list_assets"),
       J(R"({"slug":"sf","name":"Piano","url":"https://x/sf.sf2","kind":"soundfont","size_bytes":9})"),
       "size_bytes", "kind", 1,
       [] {
         return outcome<RemoteAsset>(runTask(QuavenDb::listAssets()),
                                     [](const RemoteAsset& r) { return r.sizeBytes == 0; });
       }},
      {"library song", QStringLiteral("/rpc/user_songs"),
       J(R"({"song_id":"s1","in_library":false,"updated_at":"2026-03-01T08:00:00.250001+00:00"})"),
       "in_library", "song_id", 5,
       [] {
         // The default is true although the full row sends false, so a value carried over from the
         // first row could not pass.
         return outcome<UserLibrarySong>(runTask(QuavenDb::userSongs()),
                                         [](const UserLibrarySong& r) { return r.inLibrary; });
       }},
      {"library album", QStringLiteral("/rpc/user_albums"),
       J(R"({"album_id":"a1","name":"Voyage","favourite":true})"), "name", "album_id", 1,
       [] {
         return outcome<UserLibraryAlbum>(
             runTask(QuavenDb::userAlbums()),
             [](const UserLibraryAlbum& r) { return r.name == QLatin1String("?"); });
       }},
      {"library id", QStringLiteral("/rpc/user_library_ids"),
       J(R"({"kind":"album","id":"a1","subsong_index":0})"), "kind", "subsong_index",
       QStringLiteral("0"),
       [] {
         // The full row says "album", so "song" on the second row can only be the default.
         return outcome<LibraryIdRow>(
             runTask(QuavenDb::userLibraryIds()),
             [](const LibraryIdRow& r) { return r.kind == QLatin1String("song"); });
       }},
      {"play statistic", QStringLiteral("/rpc/user_play_stats"),
       J(R"({"song_id":"s1","subsong_index":2,"play_count":3})"), "play_count", "play_count",
       QStringLiteral("3"),
       [] {
         return outcome<UserPlayStat>(runTask(QuavenDb::userPlayStats()),
                                      [](const UserPlayStat& r) { return r.playCount == 0; });
       }},
      {"play event", QStringLiteral("/rpc/user_play_history"),
       J(R"({"kind":"song","song_id":"s1","played_ms":1000})"), "kind", "played_ms",
       QStringLiteral("1000"),
       [] {
         return outcome<UserPlayEvent>(
             runTask(QuavenDb::userPlayHistory(0)),
             [](const UserPlayEvent& r) { return r.kind == QLatin1String("song"); });
       }},
      {"external play", QStringLiteral("/rpc/user_ext_play_history"),
       J(R"({"ext_ref":{"file_name":"a.mod"},"duration_ms":5000})"), "duration_ms", "duration_ms",
       QStringLiteral("5000"),
       [] {
         // The nested ext_ref must survive when the duration next to it is missing and reads as 0.
         return outcome<ExtPlayEvent>(
             runTask(QuavenDb::userExtPlayHistory()),
             [](const ExtPlayEvent& r) { return r.durationMs == 0 && r.extRef; });
       }},
      {"playlist", QStringLiteral("/rpc/user_playlists"),
       J(R"({"id":"p1","name":"Mine","review_status":"pending","total_count":1})"), "review_status",
       "id", 5,
       [] {
         return outcome<Playlist>(runTask(QuavenDb::userPlaylists()), [](const Playlist& r) {
           // A playlist without a status counts as private, not as "pending" like the full row.
           return r.reviewStatus == QLatin1String("private");
         });
       }},
      {"preset", QStringLiteral("/rpc/most_popular_presets"),
       J(R"({"preset_id":"p1","title":"Waves","stats":{"total_uses":4}})"), "stats", "author", 3,
       [] {
         // total_uses sits inside stats, so removing the whole object must leave the uses without
         // a value and not drop the preset. The bad key, author, is not in the full row and is
         // added as a number.
         return outcome<PresetInfo>(runTask(QuavenDb::mostPopularPresets(7)),
                                    [](const PresetInfo& r) { return !r.totalUses; });
       }},
      {"preset pack", QStringLiteral("/rpc/list_preset_packs"),
       J(R"({"slug":"pack","name":"Pack","preset_count":4})"), "name", "slug", 1,
       [] {
         return outcome<PresetPack>(runTask(QuavenDb::listPresetPacks()), [](const PresetPack& r) {
           // Without a name the slug stands in. The comparison is case sensitive, so "pack" can't
           // be mistaken for the name "Pack" of the full row.
           return r.name == QLatin1String("pack");
         });
       }},
      {"preset playlist", QStringLiteral("/rpc/list_preset_playlists"),
       J(R"({"id":"pp","name":"Calm","item_count":2})"), "item_count", "item_count",
       QStringLiteral("2"),
       [] {
         return outcome<PresetPlaylistInfo>(
             runTask(QuavenDb::listPresetPlaylists()),
             [](const PresetPlaylistInfo& r) { return r.itemCount == 0; });
       }},
  };
  for (const Canned& c : cases) {
    // Copies are changed, never c.full, since the same object still has to go out unharmed as the
    // first row.
    QJsonObject missing = c.full;
    missing.remove(QLatin1String(c.optionalKey));
    QJsonObject bad = c.full;
    bad.insert(QLatin1String(c.badKey), c.badValue);
    // The order matters: outcome() looks at index 1, and the bad row comes last so that dropping
    // it does not shift the other two.
    answer(c.procedure, QJsonArray{c.full, missing, bad});
    // Emptied for each case, after the answer is set and before the read; otherwise a drop logged
    // by an earlier case would satisfy the log check of this one.
    catalogueLog.clear();
    const Outcome o = c.read();
    // EXPECT instead of ASSERT lets the remaining cases run after a failure, and c.what tells
    // which one it was.
    EXPECT_EQ(o.rows, 2) << c.what;
    EXPECT_TRUE(o.defaulted) << c.what;
    EXPECT_TRUE(logged(QStringLiteral(": row dropped: "))) << c.what;
  }
}

// For calls that give a single record there is no other row to keep, so a wrong kind means no
// record at all. Each case is read three times: without the optional key, with the bad value, and
// from an empty list.
TEST_F(ReadsTest, DetailRecordsTakeDefaultsAndGiveNoneForWrongKinds) {
  struct Detail {
    const char* what;
    QString procedure;
    QJsonObject full;
    const char* optionalKey;
    const char* badKey;
    QJsonValue badValue;
    std::function<std::optional<bool>()> read;  // none: no record; else: the default holds
  } cases[] = {
      {"song context", QStringLiteral("get_song_context"),
       J(R"({"song_id":"s","collection":"c","filename":"a.mod","artists":[{"id":"a","name":"Nova"}],
             "tags":{"mood":["calm",3]},"videos":[{"url":"https://v/1","kind":"used_in"}],
             "notes":[{"note":"  hi  "}],"productions":[{"production_id":4,"kind":"own"}],
             "subsong_scores":[{"subsong":1,"rating":4.5}]})"),
       "videos", "filename", 5,
       []() -> std::optional<bool> {
         // The lists inside the record are more lenient than its own fields: the number 3 among
         // the mood tags is skipped and "calm" stays. The note "  hi  " is trimmed to "hi", the
         // production of kind "own" is the one ownProduction() finds, and the score is looked up
         // by its subsong number 1, not by position.
         const auto c = runTask(QuavenDb::getSongContext(kSong));
         // Keeps "no record" apart from "record with a wrong value", which the comparison below
         // gives as false.
         if (!c) return std::nullopt;
         return c->videos.isEmpty() && c->song.artistNames == QStringList{QStringLiteral("Nova")} &&
                c->tags.value(QStringLiteral("mood")) == QStringList{QStringLiteral("calm")} &&
                c->notes.value(0).note == QLatin1String("hi") && c->ownProduction()->id == 4 &&
                c->subsongScores.value(1).rating == 4.5;
       }},
      {"artist details", QStringLiteral("get_artist_details"),
       J(R"({"name":"Nova","bio":"b","aliases":["  ND ",{"label":"Drift"},3," "],
             "tags":[{"name":"Crew","category":"group"},{"name":"calm","category":""}],"song_count":4})"),
       "song_count", "song_count", QStringLiteral("4"),
       []() -> std::optional<bool> {
         // Of the four aliases two remain: "  ND " keeps its spaces and the object gives its label
         // "Drift", while the number 3 and the blank text are left out. The tag with an empty
         // category counts as a non-group tag.
         const auto a = runTask(QuavenDb::getArtistDetails(QStringLiteral("Nova")));
         if (!a) return std::nullopt;
         return !a->songCount &&
                a->aliases == QStringList{QStringLiteral("  ND "), QStringLiteral("Drift")} &&
                a->groupNames() == QStringList{QStringLiteral("Crew")} &&
                a->nonGroupTags().size() == 1;
       }},
      {"group details", QStringLiteral("get_group_details"),
       J(R"({"name":"Crew","artist_count":5,"artists":[{"id":"a","name":"N"},{"id":2,"name":"M"}],
             "counts":{"songs":3}})"),
       "artist_count", "artist_count", QStringLiteral("5"),
       []() -> std::optional<bool> {
         // Without artist_count the expected number is 1, not 0 and not the 5 of the full row: two
         // artists are sent, but the one whose id is the number 2 does not count. A key missing
         // within counts, here albums, reads as 0.
         const auto g = runTask(QuavenDb::getGroupDetails(QStringLiteral("Crew")));
         if (!g) return std::nullopt;
         return g->artistCount == 1 && g->counts.songs == 3 && g->counts.albums == 0;
       }},
      {"production details", QStringLiteral("get_production_details"),
       J(R"({"production_id":7,"title":"Bloom","types":["demo"],"groups":["Crew"],"release_date":"1994-06",
             "screenshot_url":"https://i/1.png"})"),
       "release_date", "production_id", QStringLiteral("7"),
       []() -> std::optional<bool> {
         // The year comes from release_date, so it goes when that key is removed. The subtitle
         // joins type and group with a middle dot, giving "demo · Crew".
         const auto p = runTask(QuavenDb::getProductionDetails(7));
         if (!p) return std::nullopt;
         return p->id == 7 && !p->year() &&
                p->subtitle() == QString::fromUtf8("demo \u00b7 Crew") &&
                p->picture == QLatin1String("https://i/1.png");
       }},
      {"collection overview", QStringLiteral("get_collection_overview"),
       J(R"({"song_count":5,"countries":[{"country":"FI","artists":2},{"artists":1}],"year_min":1993,
             "formats":[{"ext":"mod","count":5}],"charts":[{"id":"c1","grain":"album"},{"name":"x"}]})"),
       "year_min", "song_count", QStringLiteral("5"),
       []() -> std::optional<bool> {
         // Entries that lack their identifying key are skipped without spoiling the record: the
         // country without a name and the chart without an id go, which leaves one of each.
         const auto o = runTask(QuavenDb::getCollectionOverview(QStringLiteral("modland")));
         if (!o) return std::nullopt;
         return !o->yearMin && o->countries.size() == 1 && o->charts.size() == 1 &&
                o->charts[0].albumGrain();
       }},
  };
  for (const Detail& c : cases) {
    QJsonObject missing = c.full;
    missing.remove(QLatin1String(c.optionalKey));
    // The handler captures its own copy of the row, and setting it again for the same procedure
    // below gives the next read a different answer.
    server.setRpc(c.procedure, [missing](const ServerRequest&) {
      return ServerResponse::json(QJsonArray{missing});
    });
    // Comparing with a filled optional makes both failures visible: an empty one means the record
    // was refused, false means a field had another value than expected.
    EXPECT_EQ(c.read(), std::optional<bool>(true)) << c.what;
    QJsonObject bad = c.full;
    bad.insert(QLatin1String(c.badKey), c.badValue);
    server.setRpc(c.procedure, [bad](const ServerRequest&) { return ServerResponse::json(bad); });
    EXPECT_EQ(c.read(), std::nullopt) << c.what;
    server.setRpc(c.procedure,
                  [](const ServerRequest&) { return ServerResponse::json(QJsonArray()); });
    // An empty list is an ordinary answer for something the service does not know, and it must
    // give none, not a record full of defaults.
    EXPECT_EQ(c.read(), std::nullopt) << c.what << " (empty answer)";
  }
}
