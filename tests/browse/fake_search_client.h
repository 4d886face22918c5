/*
 * Stands in for the catalogue server in the browse tests. Most overrides pack their arguments into
 * one value and hand it to the Calls member of their kind, which stores it beside a promise and
 * returns a task waiting on that promise's future. A test sets hold before the code under test
 * makes the call, then picks the call out of the list by index and answers it, in whatever order
 * suits the case, so late and crossed answers can be played out. A few overrides return a fixed or
 * settable value at once and leave no record.
 */
#pragma once
// A scripted SearchClient: every call is recorded with its arguments; a call of a held kind
// waits until the test answers it (or fails it), other calls answer at once with the kind's
// default rows. Beside it, the rows the tests answer with.

#include <QPromise>
#include <QCoro/QCoroFuture>
#include <deque>
#include <memory>
#include <stdexcept>

#include "blocks/search_client.h"
#include "ui/app_context.h"

// A song row of a result page that says the search has `total` rows.
inline SearchResult song(int n, qint64 total) {
  SearchResult r;
  r.songId = QStringLiteral("song-%1").arg(n);
  r.title = QStringLiteral("Song %1").arg(n);
  r.filename = QStringLiteral("song%1.mod").arg(n);
  r.collection = QStringLiteral("modland");
  // The total travels in the rows, so a page may name more rows than it brings (50 rows that say
  // 120), and an empty answer names no total.
  r.totalCount = total;
  return r;
}

// A row the song list hides under a query: a whole album of several tracks.
inline SearchResult wholeAlbum(int n, qint64 total) {
  SearchResult r = song(n, total);
  r.albumId = QStringLiteral("album-%1").arg(n);
  r.subsongCount = 4;
  return r;
}

// T is what the client method returns and Args the bundle of its arguments that a test can look
// at. Calls are numbered from 0 in the order they arrive.
template <typename T, typename Args>
struct Calls {
  struct Call {
    Args args;
    // Shared with the coroutine in add, so clearing the list does not destroy the promise of a
    // call that still waits; a QPromise destroyed unfinished would cancel its future.
    std::shared_ptr<QPromise<T>> promise;
    void answer(T v) {
      // The result goes in before finish, because a finished future takes no more; a call is
      // therefore answered or failed once.
      promise->addResult(std::move(v));
      promise->finish();
    }
    void fail(const char* what) {
      // The exception is thrown again where add awaits the future, and so reaches the caller of
      // the client method like a failed request.
      promise->setException(std::make_exception_ptr(std::runtime_error(what)));
      promise->finish();
    }
  };
  std::deque<Call> list;  // stable references while calls are added
  // Read when a call arrives: changing it later does not answer the calls that already wait.
  bool hold = false;
  // Starts value-initialised, which for a QList means empty; it is copied into the answer, so
  // later calls get the same rows again.
  T defaults{};

  // A QCoro task runs as soon as it is called, so the call is in the list before the caller awaits
  // it; tests rely on this when they count calls right after an action.
  QCoro::Task<T> add(Args args) {
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    list.push_back({std::move(args), promise});
    // Answered before the await below, the future is already finished and the coroutine goes on
    // without waiting for the event loop.
    if (!hold) list.back().answer(defaults);
    auto future = promise->future();
    co_return co_await future;
  }
  size_t size() const { return list.size(); }
  Call& at(size_t i) { return list.at(i); }
  // Needs at least one recorded call: back on an empty deque is undefined, while at throws for a
  // bad index.
  Call& last() { return list.back(); }
};

// One shape for many kinds: what a method lacks stays at a fixed value, and arguments without a
// field here, such as offset or fuzzy, are put into filters.
struct SearchArgs {
  QString query;
  qint64 limit = 0;
  CatalogueFilters filters;
  // Tells browse from a search with an empty query, as both land in searches; folder calls set it
  // too.
  bool browse = false;
};

class FakeSearchClient : public SearchClient {
public:
  Calls<QList<SearchResult>, SearchArgs> searches;  // search and browse
  Calls<QList<ArtistResult>, SearchArgs> artists;
  Calls<QList<ArtistAlbum>, SearchArgs> albums;
  Calls<QList<Playlist>, PlaylistListFilters> playlists;
  Calls<QList<ProductionSearchRow>, ProductionListOptions> productions;
  Calls<QList<ProductionSearchRow>, SearchArgs> productionSearches;
  Calls<QList<GroupSearchResult>, SearchArgs> groups;
  Calls<QList<FacetCount>, SearchArgs> facets;
  // Collections, categories and local take no arguments, so a 0 is recorded just to count the
  // calls.
  Calls<QList<Collection>, int> collections;
  Calls<QStringList, int> categories;
  Calls<QList<LocalMatch>, int> local;
  Calls<QList<SearchResult>, QString> playlistTrackCalls;
  Calls<QList<ArtistAlbum>, QString> artistAlbums;
  Calls<std::optional<GroupDetails>, QString> groupDetails;
  Calls<QList<TagItem>, SearchArgs> tags;  // query, limit, {tagCategories: [category], offset}
  Calls<FolderPage, SearchArgs> folders;   // query, limit, {collection, pathPrefix: folder, offset}
  Calls<QList<CollectionGroupRow>, SearchArgs> collectionGroups;
  Calls<std::optional<CollectionOverview>, QString> overviews;
  Calls<QList<SearchResult>, QString> popularSongs;
  Calls<QList<PopularArtist>, QString> popularArtists;
  Calls<std::optional<SongContext>, QString> songContexts;
  QSet<QString> lacking;
  std::optional<QString> partyNotes;  // the notes of every tag
  std::optional<ArtistDetails> artistDetails;  // the details of every artist

  QCoro::Task<QList<SearchResult>> search(QString q, qint64 limit, CatalogueFilters f) override {
    return searches.add({q, limit, f, false});
  }
  QCoro::Task<QList<SearchResult>> browse(qint64 limit, CatalogueFilters f) override {
    return searches.add({{}, limit, f, true});
  }
  QCoro::Task<QList<ArtistResult>> searchArtists(QString q, qint64 limit,
                                                 CatalogueFilters f) override {
    return artists.add({q, limit, f, false});
  }
  QCoro::Task<QList<ArtistAlbum>> searchAlbums(QString q, qint64 limit,
                                               CatalogueFilters f) override {
    return albums.add({q, limit, f, false});
  }
  QCoro::Task<QList<Playlist>> listPlaylists(qint64, PlaylistListFilters f) override {
    return playlists.add(f);
  }
  QCoro::Task<QList<ProductionSearchRow>> listProductions(qint64,
                                                          ProductionListOptions o) override {
    return productions.add(o);
  }
  QCoro::Task<QList<ProductionSearchRow>> searchProductions(QString q, bool fuzzy,
                                                            qint64 offset) override {
    CatalogueFilters f;
    f.fuzzy = fuzzy;
    f.offset = offset;
    // The 50 is written here, not passed by the caller, so it says nothing about the page size
    // that was asked for.
    return productionSearches.add({q, 50, f, false});
  }
  QCoro::Task<QList<GroupSearchResult>> searchGroups(QString q, bool fuzzy,
                                                     qint64 offset) override {
    CatalogueFilters f;
    f.fuzzy = fuzzy;
    f.offset = offset;
    return groups.add({q, 50, f, false});
  }
  QCoro::Task<QList<FacetCount>> searchFacets(QString q, CatalogueFilters f) override {
    return facets.add({q, 0, f, false});
  }
  QCoro::Task<QList<Collection>> fetchCollections() override { return collections.add(0); }
  QCoro::Task<QStringList> listTagCategories() override { return categories.add(0); }
  QCoro::Task<QList<TagItem>> listTags(QString category, qint64 limit, QString text,
                                       qint64 offset) override {
    CatalogueFilters f;
    f.tagCategories = {category};
    f.offset = offset;
    return tags.add({text, limit, f, false});
  }
  QCoro::Task<std::optional<QString>> getPartyNotes(QString) override { co_return partyNotes; }
  QCoro::Task<QList<LocalMatch>> localImports() override { return local.add(0); }
  QCoro::Task<QList<SearchResult>> playlistTracks(QString id) override {
    return playlistTrackCalls.add(id);
  }
  QCoro::Task<QList<SearchResult>> productionTracks(qint64) override {
    co_return QList<SearchResult>();
  }
  QCoro::Task<QList<SearchResult>> resolveMatchedTracks(QList<SearchResult> rows) override {
    co_return rows;
  }
  QCoro::Task<QList<ArtistAlbum>> fetchArtistAlbums(QString name, std::optional<QString>,
                                                    std::optional<QString>) override {
    return artistAlbums.add(name);
  }
  QCoro::Task<std::optional<ArtistDetails>> getArtistDetails(QString,
                                                             std::optional<QString>) override {
    co_return artistDetails;
  }
  QCoro::Task<std::optional<GroupDetails>> getGroupDetails(QString name,
                                                           std::optional<QString>) override {
    return groupDetails.add(name);
  }
  bool serverLacks(const QString& p) const override { return lacking.contains(p); }
  QCoro::Task<FolderPage> browseFolder(QString collection, QString folder, qint64 limit,
                                       std::optional<QString> query, qint64 offset) override {
    CatalogueFilters f;
    f.collection = collection;
    f.pathPrefix = folder;
    f.offset = offset;
    return folders.add({query.value_or(QString()), limit, f, true});
  }
  QCoro::Task<QList<CollectionGroupRow>> listCollectionGroups(QString slug,
                                                              std::optional<QString> query,
                                                              qint64 offset) override {
    CatalogueFilters f;
    f.collection = slug;
    f.offset = offset;
    return collectionGroups.add({query.value_or(QString()), 100, f, false});
  }
  QCoro::Task<std::optional<CollectionOverview>> getCollectionOverview(QString slug) override {
    return overviews.add(slug);
  }
  QCoro::Task<QList<SearchResult>> mostPopularSongs(qint64, QString,
                                                    QString collection) override {
    return popularSongs.add(collection);
  }
  QCoro::Task<QList<PopularArtist>> mostPopularArtists(QString collection) override {
    return popularArtists.add(collection);
  }
  QCoro::Task<std::optional<SongContext>> getSongContext(QString songId) override {
    return songContexts.add(songId);
  }
};

// A context that holds nothing but this catalogue: a page alone, its routes hidden.
inline AppContext catalogueOnly(SearchClient& client) {
  AppContext app;
  // Borrowed, so the client must outlive the context.
  app.catalogue = &client;
  return app;
}
