/*
 * Answers the search interface by passing each call to QuavenDb, or to LocalDb for the imports,
 * and awaiting the result in a coroutine. Arguments arrive by value, so they live in the coroutine
 * frame until the awaited task is done. A QCoro task starts running when it is made, so the
 * forwarded call goes out before the caller awaits. Nothing is caught here: an exception thrown in
 * the awaited task comes out again at the caller's co_await. No state is kept between calls.
 */
#include "blocks/search_client.h"

#include "persistence/local_db.h"

// Each forwards as it stands; the awaited task is a named local (see LocalDb::call).
QCoro::Task<QList<SearchResult>> CatalogueSearchClient::search(QString query, qint64 limit,
                                                               CatalogueFilters filters) {
  auto t = QuavenDb::search(query, limit, filters);
  co_return co_await t;
}
QCoro::Task<QList<SearchResult>> CatalogueSearchClient::browse(qint64 limit,
                                                               CatalogueFilters filters) {
  auto t = QuavenDb::browse(limit, filters);
  co_return co_await t;
}
QCoro::Task<QList<ArtistResult>> CatalogueSearchClient::searchArtists(QString query, qint64 limit,
                                                                      CatalogueFilters filters) {
  auto t = QuavenDb::searchArtists(query, limit, filters);
  co_return co_await t;
}
QCoro::Task<QList<ArtistAlbum>> CatalogueSearchClient::searchAlbums(QString query, qint64 limit,
                                                                    CatalogueFilters filters) {
  auto t = QuavenDb::searchAlbums(query, limit, filters);
  co_return co_await t;
}
QCoro::Task<QList<Playlist>> CatalogueSearchClient::listPlaylists(qint64 limit,
                                                                  PlaylistListFilters filters) {
  auto t = QuavenDb::listPlaylists(limit, filters);
  co_return co_await t;
}
QCoro::Task<QList<ProductionSearchRow>> CatalogueSearchClient::listProductions(
    qint64 limit, ProductionListOptions options) {
  auto t = QuavenDb::listProductions(limit, options);
  co_return co_await t;
}
// The caller chooses where the page starts but not how long it is, as no limit is passed on.
// searchGroups() works the same way.
QCoro::Task<QList<ProductionSearchRow>> CatalogueSearchClient::searchProductions(QString query,
                                                                                 bool fuzzy,
                                                                                 qint64 offset) {
  auto t = QuavenDb::searchProductions(query, fuzzy, offset);
  co_return co_await t;
}
QCoro::Task<QList<GroupSearchResult>> CatalogueSearchClient::searchGroups(QString query, bool fuzzy,
                                                                          qint64 offset) {
  auto t = QuavenDb::searchGroups(query, fuzzy, offset);
  co_return co_await t;
}
QCoro::Task<QList<FacetCount>> CatalogueSearchClient::searchFacets(QString query,
                                                                   CatalogueFilters filters) {
  auto t = QuavenDb::searchFacets(query, filters);
  co_return co_await t;
}
QCoro::Task<QList<Collection>> CatalogueSearchClient::fetchCollections() {
  auto t = QuavenDb::fetchCollections();
  co_return co_await t;
}
QCoro::Task<QStringList> CatalogueSearchClient::listTagCategories() {
  auto t = QuavenDb::listTagCategories();
  co_return co_await t;
}
// The interface takes plain strings while QuavenDb takes optionals, so blanks become nullopt here.
// Text made of spaces counts as blank, but text with content goes on untrimmed: " jazz " keeps its
// spaces. The category is tested without trimming, so a single space would be passed on as a
// category.
QCoro::Task<QList<TagItem>> CatalogueSearchClient::listTags(QString category, qint64 limit,
                                                            QString text, qint64 offset) {
  auto t = QuavenDb::listTags(category.isEmpty() ? std::nullopt : std::optional(category), limit,
                              text.trimmed().isEmpty() ? std::nullopt : std::optional(text),
                              offset);
  co_return co_await t;
}
QCoro::Task<std::optional<QString>> CatalogueSearchClient::getPartyNotes(QString tag) {
  auto t = QuavenDb::getPartyNotes(tag);
  co_return co_await t;
}
// The awaited call that goes to LocalDb rather than QuavenDb. Each entry pairs a path with its
// track record, and the list is handed on without sorting or filtering.
QCoro::Task<QList<LocalMatch>> CatalogueSearchClient::localImports() {
  auto t = LocalDb::instance()->getLocalImports();
  co_return co_await t;
}
QCoro::Task<QList<SearchResult>> CatalogueSearchClient::playlistTracks(QString playlistId) {
  auto t = QuavenDb::playlistTracks(playlistId);
  co_return co_await t;
}
QCoro::Task<QList<SearchResult>> CatalogueSearchClient::productionTracks(qint64 productionId) {
  auto t = QuavenDb::productionTracks(productionId);
  co_return co_await t;
}
QCoro::Task<QList<SearchResult>> CatalogueSearchClient::resolveMatchedTracks(
    QList<SearchResult> rows) {
  auto t = QuavenDb::resolveMatchedTracks(rows);
  co_return co_await t;
}
// The optionals go through untouched. An artistId holding an empty string is still a set value
// here, unlike in listTags(), so a caller with no id must pass nullopt itself.
QCoro::Task<QList<ArtistAlbum>> CatalogueSearchClient::fetchArtistAlbums(
    QString name, std::optional<QString> artistId, std::optional<QString> collection) {
  auto t = QuavenDb::fetchArtistAlbums(name, artistId, collection);
  co_return co_await t;
}
// Two outcomes stay apart on the way to the caller: an empty optional is a normal return and has
// to be tested before use, while a failure arrives as an exception. getPartyNotes(),
// getGroupDetails(), getCollectionOverview() and getSongContext() keep the same split.
QCoro::Task<std::optional<ArtistDetails>> CatalogueSearchClient::getArtistDetails(
    QString name, std::optional<QString> artistId) {
  auto t = QuavenDb::getArtistDetails(name, artistId);
  co_return co_await t;
}
QCoro::Task<std::optional<GroupDetails>> CatalogueSearchClient::getGroupDetails(
    QString name, std::optional<QString> tagId) {
  auto t = QuavenDb::getGroupDetails(name, tagId);
  co_return co_await t;
}
// Not a coroutine: it returns at once, so a caller can ask between two awaits without giving other
// events a chance to run.
bool CatalogueSearchClient::serverLacks(const QString& parameter) const {
  return QuavenDb::serverLacks(parameter);
}
QCoro::Task<FolderPage> CatalogueSearchClient::browseFolder(QString collection, QString folder,
                                                            qint64 limit,
                                                            std::optional<QString> query,
                                                            qint64 offset) {
  auto t = QuavenDb::browseFolder(collection, folder, limit, query, offset);
  co_return co_await t;
}
QCoro::Task<QList<CollectionGroupRow>> CatalogueSearchClient::listCollectionGroups(
    QString slug, std::optional<QString> query, qint64 offset) {
  auto t = QuavenDb::listCollectionGroups(slug, query, offset);
  co_return co_await t;
}
QCoro::Task<std::optional<CollectionOverview>> CatalogueSearchClient::getCollectionOverview(
    QString slug) {
  auto t = QuavenDb::getCollectionOverview(slug);
  co_return co_await t;
}
QCoro::Task<QList<SearchResult>> CatalogueSearchClient::mostPopularSongs(qint64 count,
                                                                         QString period,
                                                                         QString collection) {
  auto t = QuavenDb::mostPopularSongs(count, period, collection);
  co_return co_await t;
}
QCoro::Task<QList<PopularArtist>> CatalogueSearchClient::mostPopularArtists(QString collection) {
  auto t = QuavenDb::mostPopularArtists(collection);
  co_return co_await t;
}
QCoro::Task<std::optional<SongContext>> CatalogueSearchClient::getSongContext(QString songId) {
  auto t = QuavenDb::getSongContext(songId);
  co_return co_await t;
}
