// Each catalogue call as it reaches the service: the procedure or table, the body (or the
#include "test_rows.h"
// query) and whether the account's token goes with it.
#include "catalogue_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>

namespace {

// The playlist tracks row spells the same id out again in its expected body, so the two have to
// change together. The other playlist rows use the short p1, since the tests here look at what was
// sent and not at a playlist's content.
const QString kPlaylist = QStringLiteral("9e4b7a10-2c3d-4e5f-8a9b-000000000001");

// Runs a call and lets its failure go: only what it sent matters here.
template <typename T>
std::function<void()> call(std::function<QCoro::Task<T>()> make) {
  // The task is made inside the returned function, so filling a table sends nothing and each
  // request falls after the clearLog that precedes its run. The function keeps its own copy of
  // make, but a make written with [&] still refers to the test's locals and must run while they
  // live.
  return [make] {
    try {
      // A call that throws before it sends anything is not reported here. It shows up in the loops
      // below as an empty request list, which their ASSERT_FALSE turns into a failure.
      runTask(make());
    } catch (const std::exception&) {
    }
  };
}

// The parsed optional is dereferenced without a check, so iso must be a text that
// ServiceTime::parse accepts. The tests pass fixed literals.
ServiceTime at(const char* iso) { return *ServiceTime::parse(QString::fromLatin1(iso)); }

// One row of the table: a call, and what the server must have logged once it has run. The rows are
// filled by position, so the order of the fields matters to each of them.
struct Posted {
  const char* name;
  std::function<void()> run;
  // Holds the procedure's bare name; the loop puts /rpc/ in front of it before asking the server's
  // log.
  QString path;
  // Compared as a whole object, so a missing key and an extra key both fail the row, and a null
  // value differs from an absent key. The order of the keys plays no part.
  QJsonObject body;
  // Tells whether the request must carry an authorization header. Its presence is compared, not
  // the token in it.
  bool bearer;
};

// Adds a registered user to the base fixture, so a token is there to be sent. Without it the rows
// that expect a bearer would fail, and those that expect none would prove nothing.
class CallsTest : public CatalogueTest {
protected:
  void SetUp() override {
    // Has to come first: it starts the server, points the client at it and opens the in-memory
    // settings that the registration needs.
    CatalogueTest::SetUp();
    runTask(QuavenDb::registerUser());
  }
};

}  // namespace

// Runs the rows one after the other against one server and one registered user, so state that a
// call leaves in the client reaches the rows after it. A new call needs one more row, with the
// complete body it should send.
TEST_F(CallsTest, EachCallPostsItsParameters) {
  // Filled as far as possible and then handed to search, searchArtists, searchAlbums, searchFacets
  // and browse. Each expected body therefore shows which filters that call forwards and which it
  // drops, such as grain, which reaches the facets alone.
  CatalogueFilters all;
  all.fuzzy = true;
  all.collection = QStringLiteral("modland");
  // Set together with a single collection on purpose: search, albums and browse send both
  // collection_slug and p_collections, while artists and facets send the slug alone.
  all.collections = {QStringLiteral("modland"), QStringLiteral("demo")};
  all.platform = QStringLiteral("Amiga");
  all.formatFilter = QStringLiteral("mod");
  // Of the five calls that get these filters, searchArtists is the one that sends the country, as
  // p_country.
  all.country = QStringLiteral("FI");
  all.tags = {QStringLiteral("calm")};
  all.tagCategories = {QStringLiteral("mood")};
  all.yearMin = 1990;
  all.yearMax = 1999;
  all.ratingMin = 3.5;
  // Zero is a real value here: search, albums, facets and browse must send p_podium as 0, which a
  // plain test for non-zero would lose. Compare the 4 in categoriesOnly, which is not sent.
  all.podium = 0;
  // Expected from search and browse, and absent from the artist, album and facet bodies although
  // the same filters are passed.
  all.seed = 7;
  all.sortBy = QStringLiteral("year");
  all.sortDir = QStringLiteral("desc");
  // Goes out as from_offset in the four paged calls. The facet body has neither an offset nor a
  // limit.
  all.offset = 40;
  all.artistId = QStringLiteral("a1");
  all.artistName = QStringLiteral("Nova Drift");
  all.albumName = QStringLiteral("Chip Voyage");
  all.pathPrefix = QStringLiteral("Protracker/");
  all.grain = QStringLiteral("year");
  // Covers filters that are set and still not sent: the category has no tag beside it and the
  // podium is 4. The body keeps just the query, fuzzy, the relevance order and the paging.
  CatalogueFilters categoriesOnly;
  categoriesOnly.tagCategories = {QStringLiteral("mood")};
  categoriesOnly.podium = 4;
  ProductionListOptions productions;
  // listProductions trims this to bloom. searchProductions, given a leading space in its own row,
  // sends the space along.
  productions.query = QStringLiteral(" bloom ");
  productions.group = QString();
  productions.yearMin = 1990;
  // Carries the two optional parts of a library write. They appear as p_favourite and
  // p_subsong_index next to p_value, and the row with the external file shows that both keys stay
  // away when unset.
  LibraryWrite favourite;
  favourite.favourite = true;
  favourite.subsongIndex = 3;
  LibraryWrite external;
  // Takes p_value out of the body even though the call itself passes true. The row fails if the
  // argument is sent regardless.
  external.sendValue = false;
  // Names the item in place of a catalogue id: the call passes an empty id, and the body has
  // p_ext_key and p_ext_ref but no p_item_id.
  external.extKey = QStringLiteral("local:ab");
  external.extRef = J(R"({"file_name":"a.mod"})");
  PlaylistListFilters lists;
  lists.tags = {QStringLiteral("calm")};
  lists.tagCategories = {QStringLiteral("mood")};
  lists.query = QStringLiteral("chips");
  lists.fuzzy = true;
  lists.source = QStringLiteral("featured");
  lists.collections = {QStringLiteral("modland")};
  lists.onlyPublic = true;
  // False has to be sent as p_exclude_mine. The row with default filters expects neither this key
  // nor p_only_public, so an unset flag and a false one are different requests.
  lists.excludeMine = false;
  // The last digit is a microsecond. A time cut to milliseconds, which is all QDateTime holds,
  // would turn .100001 into .100 and fail the comparison.
  lists.since = at("2026-02-10T12:00:00.100001Z");
  lists.offset = 25;
  PlaylistExtRef ref;
  // Sets the file name alone; the expected ext_ref also has subsong_idx 0, so that key is sent
  // without being set here.
  ref.fileName = QStringLiteral("a.mod");
  // One entry of each kind. The catalogue id loses its #1 and becomes a lone song_id; the local id
  // becomes a null song_id with the ext_ref beside it. The add and reorder rows take mid(0, 1),
  // which is the catalogue entry.
  const QList<PlaylistItemPayload> items{{kSong + QStringLiteral("#1"), std::nullopt},
                                         {QStringLiteral("local:x"), ref}};
  // Sent back as p_if_unmodified_since by the playlist writes that are given it, with the
  // microseconds unchanged. Writes given std::nullopt leave the key out.
  const ServiceTime version = at("2026-02-10T12:00:00.100001Z");
  QStringList manyIds;
  // Makes p0 to p599, 100 more than the request may hold. The expected array stops at p499, so a
  // body with p500 in it fails, as does one in another order.
  for (int i = 0; i < 600; ++i) manyIds.append(QStringLiteral("p%1").arg(i));
  QJsonArray first500;
  for (int i = 0; i < 500; ++i) first500.append(manyIds[i]);

  using S = QList<SearchResult>;
  // The lambdas that use the filters, items and times above capture them by reference, so the
  // table has to stay in the same scope as those locals.
  const Posted cases[] = {
      {"search, every filter",
       call<S>([&] { return QuavenDb::search(QStringLiteral("tide"), 20, all); }),
       QStringLiteral("search_music"),
       J(R"({"q":"tide","fuzzy":true,"collection_slug":"modland","p_collections":["modland","demo"],
             "platform_name":"Amiga","format_filter":"mod","tags":["calm"],"tag_categories":["mood"],
             "year_min":1990,"year_max":1999,"rating_min":3.5,"p_podium":0,"seed":7,
             "sort_by":"year","sort_dir":"desc","lim":20,"from_offset":40})"),
       false},
      {"search, categories without tags and podium 4",
       call<S>([&] { return QuavenDb::search(QStringLiteral("x"), 10, categoriesOnly); }),
       QStringLiteral("search_music"),
       J(R"({"q":"x","fuzzy":false,"sort_by":"relevance","lim":10,"from_offset":0})"), false},
      {"artists: collections only without a collection", call<QList<ArtistResult>>([&] {
         // The body shows what artists leave out of the shared filters: p_collections, podium and
         // seed, along with the artist, album, path and grain fields.
         return QuavenDb::searchArtists(QStringLiteral("n"), 25, all);
       }),
       QStringLiteral("search_artists"),
       J(R"({"q":"n","fuzzy":true,"collection_slug":"modland","platform_name":"Amiga",
             "format_filter":"mod","p_country":"FI","tags":["calm"],"tag_categories":["mood"],
             "year_min":1990,"year_max":1999,"rating_min":3.5,"sort_by":"year","sort_dir":"desc",
             "lim":25,"from_offset":40})"),
       false},
      {"groups: trimmed query, with the token", call<QList<GroupSearchResult>>([] {
         // The last argument is the offset, and the limit of 50 is the default. The next row shows
         // the same limit with an offset of 0.
         return QuavenDb::searchGroups(QStringLiteral(" crew "), true, 50);
       }),
       QStringLiteral("search_groups"),
       J(R"({"q":"crew","fuzzy":true,"only_with_content":false,"lim":50,"from_offset":50})"), true},
      {"groups: a blank query is left out",
       call<QList<GroupSearchResult>>([] { return QuavenDb::searchGroups(QStringLiteral("   ")); }),
       QStringLiteral("search_groups"),
       J(R"({"fuzzy":false,"only_with_content":false,"lim":50,"from_offset":0})"), true},
      {"productions: query unchanged", call<QList<ProductionSearchRow>>([] {
         return QuavenDb::searchProductions(QStringLiteral(" bloom"));
       }),
       QStringLiteral("search_productions"),
       J(R"({"q":" bloom","fuzzy":false,"only_with_video":false,"lim":50,"from_offset":0})"),
       false},
      {"albums: no seed", call<QList<ArtistAlbum>>([&] {
         // Unlike the artists, albums send the list of collections together with the single slug,
         // and the podium too.
         return QuavenDb::searchAlbums(QStringLiteral("v"), 30, all);
       }),
       QStringLiteral("search_albums"),
       J(R"({"q":"v","fuzzy":true,"collection_slug":"modland","p_collections":["modland","demo"],
             "platform_name":"Amiga","format_filter":"mod","tags":["calm"],"tag_categories":["mood"],
             "year_min":1990,"year_max":1999,"rating_min":3.5,"p_podium":0,"sort_by":"year",
             "sort_dir":"desc","lim":30,"from_offset":40})"),
       false},
      {"facets: no paging, no sort",
       call<QList<FacetCount>>([&] { return QuavenDb::searchFacets(QStringLiteral("x"), all); }),
       QStringLiteral("search_facets"),
       J(R"({"q":"x","fuzzy":true,"p_grain":"year","p_artist_id":"a1","artist_name":"Nova Drift",
             "collection_slug":"modland","platform_name":"Amiga","format_filter":"mod",
             "tags":["calm"],"tag_categories":["mood"],"year_min":1990,"year_max":1999,
             "rating_min":3.5,"p_podium":0})"),
       false},
      {"browse without filters", call<S>([] { return QuavenDb::browse(50); }),
       QStringLiteral("browse_music"), J(R"({"sort_by":"name","lim":50,"from_offset":0})"), false},
      {"browse, every filter", call<S>([&] { return QuavenDb::browse(20, all); }),
       QStringLiteral("browse_music"),
       J(R"({"collection_slug":"modland","p_collections":["modland","demo"],"album_name":"Chip Voyage",
             "artist_name":"Nova Drift","p_artist_id":"a1","platform_name":"Amiga","format_filter":"mod",
             "tags":["calm"],"tag_categories":["mood"],"year_min":1990,"year_max":1999,"rating_min":3.5,
             "p_podium":0,"seed":7,"path_prefix":"Protracker/","sort_by":"year","sort_dir":"desc",
             "lim":20,"from_offset":40})"),
       false},
      {"folder: offset as off, no empty query", call<FolderPage>([] {
         // The 100 is the limit and the 200 the offset, which this procedure takes as off and not
         // as from_offset. The empty query between them adds no key.
         return QuavenDb::browseFolder(QStringLiteral("modland"), QStringLiteral("Protracker"), 100,
                                       QString(), 200);
       }),
       QStringLiteral("browse_folder"),
       J(R"({"collection_slug":"modland","folder":"Protracker","lim":100,"off":200})"), false},
      {"tags: blank query and empty category left out",
       call<QList<TagItem>>([] { return QuavenDb::listTags(QString(), 40, QStringLiteral("  ")); }),
       QStringLiteral("list_tags"), J(R"({"by_usage":true,"lim":40,"from_offset":0})"), false},
      {"tag categories", call<QStringList>([] { return QuavenDb::listTagCategories(); }),
       QStringLiteral("list_tag_categories"), J("{}"), false},
      {"collection groups", call<QList<CollectionGroupRow>>([] {
         return QuavenDb::listCollectionGroups(QStringLiteral("modland"), QStringLiteral("crew"),
                                               100);
       }),
       QStringLiteral("list_collection_groups"),
       J(R"({"p_slug":"modland","q":"crew","lim":100,"from_offset":100})"), false},
      {"collection overview", call<std::optional<CollectionOverview>>([] {
         return QuavenDb::getCollectionOverview(QStringLiteral("modland"));
       }),
       QStringLiteral("get_collection_overview"), J(R"({"p_slug":"modland"})"), false},
      {"artist albums: the name always, null when none",
       call<QList<ArtistAlbum>>([] { return QuavenDb::fetchArtistAlbums(std::nullopt); }),
       QStringLiteral("get_artist_albums"), J(R"({"artist_name":null})"), false},
      {"artist albums, every argument", call<QList<ArtistAlbum>>([] {
         // The id and the collection appear because they are given. In the row before, where they
         // are not, the keys are absent, while the missing name is sent as null.
         return QuavenDb::fetchArtistAlbums(QStringLiteral("Nova Drift"), QStringLiteral("a1"),
                                            QStringLiteral("modland"));
       }),
       QStringLiteral("get_artist_albums"),
       J(R"({"artist_name":"Nova Drift","p_artist_id":"a1","collection_slug":"modland"})"), false},
      {"artist details", call<std::optional<ArtistDetails>>([] {
         // A missing id is sent as an explicit null here, whereas the artist albums leave the key
         // out. The group details do the same with a missing name.
         return QuavenDb::getArtistDetails(QStringLiteral("Nova Drift"));
       }),
       QStringLiteral("get_artist_details"), J(R"({"p_name":"Nova Drift","p_artist_id":null})"),
       true},
      {"group details", call<std::optional<GroupDetails>>([] {
         return QuavenDb::getGroupDetails(std::nullopt, QStringLiteral("grp-loopback-crew"));
       }),
       QStringLiteral("get_group_details"), J(R"({"p_name":null,"p_tag_id":"grp-loopback-crew"})"),
       true},
      {"production list, defaults",
       call<QList<ProductionSearchRow>>([] { return QuavenDb::listProductions(30); }),
       QStringLiteral("list_productions"),
       J(R"({"fuzzy":true,"by_usage":true,"only_with_video":false,"lim":30,"from_offset":0})"),
       false},
      {"production list, trimmed query, empty group left out",
       call<QList<ProductionSearchRow>>([&] { return QuavenDb::listProductions(10, productions); }),
       QStringLiteral("list_productions"),
       J(R"({"q":"bloom","fuzzy":true,"by_usage":true,"only_with_video":false,"year_min":1990,
             "lim":10,"from_offset":0})"),
       false},
      {"production tracks", call<S>([] { return QuavenDb::productionTracks(101); }),
       QStringLiteral("get_production_tracks"), J(R"({"p_production_id":101})"), false},
      {"production albums",
       call<QList<ArtistAlbum>>([] { return QuavenDb::getProductionAlbums(103); }),
       QStringLiteral("get_production_albums"), J(R"({"p_production_id":103})"), false},
      {"production details",
       call<std::optional<ProductionDetails>>([] { return QuavenDb::getProductionDetails(101); }),
       QStringLiteral("get_production_details"), J(R"({"p_production_id":101})"), false},
      {"popular songs, with the token", call<S>([] {
         // The order and the collection are given here and sent. The popular albums leave both out
         // when unset, but the popular artists send the collection as null.
         return QuavenDb::mostPopularSongs(10, QStringLiteral("week"), QStringLiteral("modland"),
                                           QStringLiteral("plays"));
       }),
       QStringLiteral("most_popular_songs"),
       J(R"({"period":"week","n":10,"sort_by":"plays","collection_slug":"modland"})"), true},
      {"popular albums", call<QList<PopularAlbum>>([] { return QuavenDb::mostPopularAlbums(); }),
       QStringLiteral("most_popular_albums"), J(R"({"period":"all","n":100})"), true},
      {"popular artists: the collection always",
       call<QList<PopularArtist>>([] { return QuavenDb::mostPopularArtists(); }),
       QStringLiteral("most_popular_artists"),
       J(R"({"period":"all","n":12,"collection_slug":null})"), false},
      {"chart albums",
       call<QList<RankedAlbum>>([] { return QuavenDb::chartAlbums(QStringLiteral("c1")); }),
       QStringLiteral("get_chart_albums"), J(R"({"p_playlist_id":"c1","lim":200,"from_offset":0})"),
       true},
      {"competition entries",
       call<QList<CompetitionEntry>>([] { return QuavenDb::competitionEntries(7); }),
       QStringLiteral("get_competition_entries"), J(R"({"p_competition_id":7})"), true},
      {"featured",
       call<QList<FeaturedSlot>>([] { return QuavenDb::listFeatured(QStringLiteral("fr")); }),
       QStringLiteral("list_featured"), J(R"({"p_lang":"fr"})"), false},
      {"assets", call<QList<RemoteAsset>>([] { return QuavenDb::listAssets(); }),
       QStringLiteral("list_assets"), J(R"({"p_kind":"soundfont"})"), false},
      {"song context: the bare catalogue id", call<std::optional<SongContext>>([] {
         return QuavenDb::getSongContext(kSong + QStringLiteral("#2"));
       }),
       QStringLiteral("get_song_context"),
       J(R"({"p_song_id":"5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5e05"})"), true},
      {"song entry", call<std::optional<SearchResult>>([] {
         // Cuts off the ?subsong=1 form of the suffix, as the row before does with #2. The file
         // name and the rank travel as separate parameters.
         return QuavenDb::getSongEntry(kSong + QStringLiteral("?subsong=1"),
                                       QStringLiteral("02 Docks.mod"), 2);
       }),
       QStringLiteral("get_song_entry"),
       J(R"({"p_song_id":"5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5e05","p_file_name":"02 Docks.mod","p_entry_rank":2})"),
       true},
      {"song entries", call<QList<std::optional<SearchResult>>>([] {
         // The local id keeps its place in the list as an entry of nulls, so the request still has
         // two entries for two references. Asked for alone through getSongEntry, such an id sends
         // nothing.
         return QuavenDb::getSongEntries({{kSong, 3}, {QStringLiteral("local:x"), std::nullopt}});
       }),
       QStringLiteral("get_song_entries"),
       J(R"({"p_refs":[{"song_id":"5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5e05","entry_rank":3},
                       {"song_id":null,"entry_rank":null}]})"),
       true},
      {"album tracks", call<S>([] { return QuavenDb::albumTracks(QStringLiteral("chip-voyage")); }),
       QStringLiteral("get_album_tracks"),
       J(R"({"p_album_id":"chip-voyage","sort_by":"track","lim":500,"from_offset":0})"), false},
      {"album details", call<QList<AlbumDetails>>([] {
         return QuavenDb::fetchAlbumDetails(QStringLiteral("Chip Voyage"),
                                            QStringLiteral("modland"));
       }),
       QStringLiteral("get_album_details"),
       J(R"({"album_name":"Chip Voyage","collection_slug":"modland"})"), false},
      {"library: a favourite subsong", call<std::optional<ServiceTime>>([&] {
         // The #3 is cut from the item id, and the subsong goes separately as p_subsong_index.
         return QuavenDb::setLibrary(kSong + QStringLiteral("#3"), QStringLiteral("song"), true,
                                     favourite);
       }),
       QStringLiteral("set_library"),
       J(R"({"p_item_id":"5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5e05","p_item_type":"song","p_value":true,
             "p_favourite":true,"p_subsong_index":3})"),
       true},
      {"library: an external file without a value", call<std::optional<ServiceTime>>([&] {
         return QuavenDb::setLibrary(QString(), QStringLiteral("song"), true, external);
       }),
       QStringLiteral("set_library"),
       J(R"({"p_item_type":"song","p_ext_key":"local:ab","p_ext_ref":{"file_name":"a.mod"}})"),
       true},
      {"library batch", call<LibraryBatchResult>([] {
         return QuavenDb::setLibraryBatch(
             QJsonArray{J(R"({"item_id":"x","item_type":"album","value":true})")});
       }),
       QStringLiteral("set_library_batch"),
       J(R"({"p_items":[{"item_id":"x","item_type":"album","value":true}]})"), true},
      {"user songs since, to the microsecond", call<QList<UserLibrarySong>>([] {
         // The offset +00:00 is rewritten as Z and the six digits of the fraction stay.
         return QuavenDb::userSongs(at("2026-03-01T08:00:00.250001+00:00"));
       }),
       QStringLiteral("user_songs"), J(R"({"p_since":"2026-03-01T08:00:00.250001Z"})"), true},
      {"user albums", call<QList<UserLibraryAlbum>>([] { return QuavenDb::userAlbums(); }),
       QStringLiteral("user_albums"), J("{}"), true},
      {"library ids", call<QList<LibraryIdRow>>([] { return QuavenDb::userLibraryIds(); }),
       QStringLiteral("user_library_ids"), J("{}"), true},
      {"play statistics", call<QList<UserPlayStat>>([] {
         // A whole second is written with three zeros, .000Z. The text of a time thus has three or
         // six digits in these rows, depending on whether it has microseconds.
         return QuavenDb::userPlayStats(at("2026-03-01T08:00:00Z"));
       }),
       QStringLiteral("user_play_stats"), J(R"({"p_since":"2026-03-01T08:00:00.000Z"})"), true},
      {"play history page",
       call<QList<UserPlayEvent>>([] { return QuavenDb::userPlayHistory(1000); }),
       QStringLiteral("user_play_history"), J(R"({"p_limit":1000,"p_offset":1000})"), true},
      {"external play history",
       call<QList<ExtPlayEvent>>([] { return QuavenDb::userExtPlayHistory(); }),
       QStringLiteral("user_ext_play_history"), J("{}"), true},
      {"purge external items",
       call<qint64>([] { return QuavenDb::purgeExtLibrary({QStringLiteral("local:a")}); }),
       QStringLiteral("purge_ext_library"), J(R"({"p_ext_keys":["local:a"]})"), true},
      {"own playlists", call<QList<Playlist>>([] { return QuavenDb::userPlaylists(); }),
       QStringLiteral("user_playlists"), J("{}"), true},
      {"public playlists, every filter",
       call<QList<Playlist>>([&] { return QuavenDb::listPlaylists(25, lists); }),
       QStringLiteral("list_playlists"),
       J(R"({"tags":["calm"],"tag_categories":["mood"],"q":"chips","fuzzy":true,"p_source":"featured",
             "p_collections":["modland"],"p_only_public":true,"p_exclude_mine":false,
             "p_since":"2026-02-10T12:00:00.100001Z","lim":25,"from_offset":25})"),
       true},
      {"public playlists, defaults",
       call<QList<Playlist>>([] { return QuavenDb::listPlaylists(10); }),
       QStringLiteral("list_playlists"), J(R"({"lim":10,"from_offset":0})"), true},
      {"playlist tracks", call<S>([] { return QuavenDb::playlistTracks(kPlaylist); }),
       QStringLiteral("get_playlist_tracks"),
       J(R"({"p_playlist_id":"9e4b7a10-2c3d-4e5f-8a9b-000000000001"})"), true},
      {"create playlist: no empty description", call<Playlist>([&] {
         // Creating drops an empty description, while the update in the next row sends it as an
         // empty string. The new playlist is marked not public without the call saying so.
         return QuavenDb::createPlaylist(QStringLiteral("Mine"), QString(), items);
       }),
       QStringLiteral("create_playlist"), J(R"({"p_name":"Mine","p_is_public":false,"p_entries":[
             {"song_id":"5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5e05"},
             {"song_id":null,"ext_ref":{"file_name":"a.mod","subsong_idx":0}}]})"),
       true},
      {"update playlist: an empty description is sent", call<PlaylistWriteResult>([&] {
         return QuavenDb::updatePlaylist(QStringLiteral("p1"), QStringLiteral("New"), QString(),
                                         version);
       }),
       QStringLiteral("update_playlist"),
       J(R"({"p_playlist_id":"p1","p_name":"New","p_description":"",
             "p_if_unmodified_since":"2026-02-10T12:00:00.100001Z"})"),
       true},
      {"update playlist without description or version", call<PlaylistWriteResult>([] {
         // Both std::nullopt arguments must vanish from the body; a null in their place would fail
         // the comparison.
         return QuavenDb::updatePlaylist(QStringLiteral("p1"), QStringLiteral("N"), std::nullopt,
                                         std::nullopt);
       }),
       QStringLiteral("update_playlist"), J(R"({"p_playlist_id":"p1","p_name":"N"})"), true},
      {"add playlist items", call<PlaylistWriteResult>([&] {
         return QuavenDb::addPlaylistItems(QStringLiteral("p1"), items.mid(0, 1), version);
       }),
       QStringLiteral("add_playlist_items"),
       J(R"({"p_playlist_id":"p1","p_entries":[{"song_id":"5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5e05"}],
             "p_if_unmodified_since":"2026-02-10T12:00:00.100001Z"})"),
       true},
      {"reorder playlist", call<PlaylistWriteResult>([&] {
         return QuavenDb::reorderPlaylist(QStringLiteral("p1"), items.mid(0, 1), std::nullopt);
       }),
       QStringLiteral("reorder_playlist"),
       J(R"({"p_playlist_id":"p1","p_entries":[{"song_id":"5b1f0c2e-6a3d-4c8e-9f10-1a2b3c4d5e05"}]})"),
       true},
      {"delete playlist", call<void>([] { return QuavenDb::deletePlaylist(QStringLiteral("p1")); }),
       QStringLiteral("delete_playlist"), J(R"({"p_playlist_id":"p1"})"), true},
      {"submit for review",
       call<Playlist>([] { return QuavenDb::submitPlaylistForReview(QStringLiteral("p1")); }),
       QStringLiteral("submit_playlist_for_review"), J(R"({"p_playlist_id":"p1"})"), true},
      {"withdraw", call<Playlist>([] { return QuavenDb::withdrawPlaylist(QStringLiteral("p1")); }),
       QStringLiteral("withdraw_playlist"), J(R"({"p_playlist_id":"p1"})"), true},
      {"browse presets", call<PresetBrowsePage>([] {
         // The folder comes first and the pack second, so swapping them would compile and show up
         // only in p_folder and p_pack.
         return QuavenDb::browsePresets(QStringLiteral("Waves"), QStringLiteral("loopback-pack"),
                                        200, QStringLiteral("slow"));
       }),
       QStringLiteral("browse_presets"),
       J(R"({"p_pack":"loopback-pack","p_folder":"Waves","q":"slow","lim":200,"off":200})"), true},
      {"preset packs", call<QList<PresetPack>>([] { return QuavenDb::listPresetPacks(); }),
       QStringLiteral("list_preset_packs"), J("{}"), true},
      {"preset playlists",
       call<QList<PresetPlaylistInfo>>([] { return QuavenDb::listPresetPlaylists(); }),
       QStringLiteral("list_preset_playlists"), J("{}"), true},
      {"preset playlist items", call<QList<PresetInfo>>([] {
         return QuavenDb::getPresetPlaylistItems(QStringLiteral("pp-calm"));
       }),
       QStringLiteral("get_preset_playlist_items"), J(R"({"p_id":"pp-calm"})"), true},
      {"popular presets", call<QList<PresetInfo>>([] { return QuavenDb::mostPopularPresets(30); }),
       QStringLiteral("most_popular_presets"), J(R"({"p_days":30,"lim":100})"), true},
      {"preset uses: the first 500", call<qint64>([&] { return QuavenDb::logPresetUses(manyIds); }),
       QStringLiteral("log_preset_uses"), QJsonObject{{QStringLiteral("p_preset_ids"), first500}},
       true},
  };
  for (const Posted& c : cases) {
    // Several rows share a procedure, search_music for one. Without this the first request found
    // could belong to an earlier row, or to the set-up.
    server.clearLog();
    c.run();
    const auto sent = server.requestsTo(QStringLiteral("/rpc/") + c.path);
    // Must be fatal, because first() on an empty list is undefined. It also ends the test, so the
    // rows after a call that sent nothing are not run.
    ASSERT_FALSE(sent.isEmpty()) << c.name;
    // Looks at the first request to the path; later ones to the same path are not compared. The
    // raw body is printed on failure, beside the row's name.
    EXPECT_EQ(sent.first().json(), c.body) << c.name << ": " << sent.first().body.constData();
    // A user is registered throughout, so a false here shows that the token was held back and not
    // that there was none.
    EXPECT_EQ(!sent.first().header("authorization").isEmpty(), c.bearer) << c.name;
  }
}

// Covers the reads that go to a table with GET, where the parameters stand in the query string and
// not in a JSON body.
TEST_F(CallsTest, TableReadsAskWithTheirQueries) {
  struct Read {
    std::function<void()> run;
    QString path;
    // A list of pairs and not a map, so the order of the parameters is compared as well as their
    // values.
    QList<QPair<QString, QString>> query;  // decoded
    bool bearer;
  } reads[] = {
      {call<QList<Collection>>([] { return QuavenDb::fetchCollections(); }),
       QStringLiteral("/collections"),
       {{QStringLiteral("select"), QStringLiteral("slug,name,files_count")},
        {QStringLiteral("order"), QStringLiteral("name.asc")}},
       false},
      {call<QList<Artist>>([] { return QuavenDb::fetchArtists(QStringLiteral("no va&x")); }),
       QStringLiteral("/artists"),
       {{QStringLiteral("select"), QStringLiteral("id,name")},
        {QStringLiteral("order"), QStringLiteral("name.asc")},
        {QStringLiteral("limit"), QStringLiteral("5")},
        {QStringLiteral("offset"), QStringLiteral("0")},
        {QStringLiteral("name"), QStringLiteral("ilike.*no va&x*")}},
       false},
      {call<std::optional<QString>>(
           [] { return QuavenDb::getPartyNotes(QStringLiteral("Harbour Party")); }),
       QStringLiteral("/demoparties"),
       {{QStringLiteral("name"), QStringLiteral("eq.Harbour Party")},
        {QStringLiteral("select"), QStringLiteral("notes")},
        {QStringLiteral("limit"), QStringLiteral("1")}},
       true},
  };
  for (const Read& r : reads) {
    server.clearLog();
    r.run();
    const auto sent = server.requestsTo(r.path);
    ASSERT_FALSE(sent.isEmpty()) << r.path.toStdString();
    EXPECT_EQ(sent.first().method, QByteArray("GET"));
    // Decoding comes after the split into pairs, so the & in "no va&x" survives only if the client
    // escaped it. Sent raw, it would cut the name filter in two and the lists would differ.
    EXPECT_EQ(QUrlQuery(sent.first().query).queryItems(QUrl::FullyDecoded), r.query)
        << r.path.toStdString();
    EXPECT_EQ(!sent.first().header("authorization").isEmpty(), r.bearer);
    EXPECT_EQ(sent.first().header("accept"), QByteArray("application/json"));
  }
  // The party is not a name but a series: the second read finds its notes.
  server.clearLog();
  // Checks that some notes came back, not what they say. The log was cleared just before, since
  // the table's last row has already read the same path.
  EXPECT_TRUE(runTask(QuavenDb::getPartyNotes(QStringLiteral("Harbour Party"))));
  EXPECT_EQ(server.requestsTo(QStringLiteral("/demoparties")).size(), 2);
}

// Two groups of calls that must end without a request: those whose arguments leave nothing to ask,
// and those that need a token when there is none.
TEST_F(CallsTest, SomeCallsSendNothing) {
  const std::function<void()> silent[] = {
      call<std::optional<SearchResult>>(
          [] { return QuavenDb::getSongEntry(QStringLiteral("local:x")); }),
      call<PlaylistWriteResult>(
          [] { return QuavenDb::addPlaylistItems(QStringLiteral("p1"), {}, std::nullopt); }),
      call<qint64>([] { return QuavenDb::logPresetUses({}); }),
      call<qint64>([] { return QuavenDb::purgeExtLibrary({}); }),
  };
  // Drops what the set-up logged. The log is not cleared again, so the last check in this test
  // also covers the removal of the token.
  server.clearLog();
  // Exceptions are swallowed by call(), so this part checks that nothing was sent and not how each
  // call ended.
  for (const auto& run : silent) run();
  EXPECT_TRUE(server.requests().isEmpty());

  // Without a token the account's reads and the review make no call.
  runTask(UserSettings::instance()->clearAuthToken());
  EXPECT_TRUE(runTask(QuavenDb::userSongs()).isEmpty());
  EXPECT_TRUE(runTask(QuavenDb::userAlbums()).isEmpty());
  EXPECT_TRUE(runTask(QuavenDb::userLibraryIds()).isEmpty());
  EXPECT_TRUE(runTask(QuavenDb::userPlaylists()).isEmpty());
  // The list has an entry this time, so it is the missing token that stops the call and gives 0,
  // not the empty list of the first part.
  EXPECT_EQ(runTask(QuavenDb::purgeExtLibrary({QStringLiteral("local:a")})), 0);
  // The review differs from the reads above: it throws instead of returning an empty result. As no
  // request is logged, the exception with this code is raised by the client itself.
  EXPECT_EQ(expectThrow<QuavenRpcException>(QuavenDb::submitPlaylistForReview(QStringLiteral("p1")))
                ->code(),
            QStringLiteral("42501"));
  EXPECT_TRUE(server.requests().isEmpty());
}
