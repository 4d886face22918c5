#pragma once
// SearchClient: the catalogue and library calls of the search screen and its pages, behind
// one interface so that tests script the answers (and their order). CatalogueSearchClient
// forwards to QuavenDb and LocalDb; the root owns the one the screens' context points at.
// Widget-free; GUI thread.

#include <QCoro/QCoroTask>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

#include "catalogue/quaven_db.h"
#include "persistence/track_record.h"

using LocalMatch = QPair<QString, TrackRecord>;  // path under the import root, track

// Callers hold this type and must not count on answers arriving in the order of their requests:
// each call is its own task, and a slow one may finish after one started later. A caller that can
// start a second request before the first is done has to tell for itself which answer is still
// wanted.
class SearchClient {
public:
  // Virtual so that an implementation deleted through a SearchClient pointer runs its own
  // destructor; without it such a delete is undefined behaviour.
  virtual ~SearchClient() = default;

  virtual QCoro::Task<QList<SearchResult>> search(QString query, qint64 limit,
                                                  CatalogueFilters filters) = 0;
  virtual QCoro::Task<QList<SearchResult>> browse(qint64 limit, CatalogueFilters filters) = 0;
  virtual QCoro::Task<QList<ArtistResult>> searchArtists(QString query, qint64 limit,
                                                         CatalogueFilters filters) = 0;
  virtual QCoro::Task<QList<ArtistAlbum>> searchAlbums(QString query, qint64 limit,
                                                       CatalogueFilters filters) = 0;
  virtual QCoro::Task<QList<Playlist>> listPlaylists(qint64 limit, PlaylistListFilters filters) = 0;
  virtual QCoro::Task<QList<ProductionSearchRow>> listProductions(
      qint64 limit, ProductionListOptions options) = 0;
  // Pages by offset alone: to go on, a caller passes the number of rows to skip, and there is no
  // argument for the page length. listProductions() is the reverse, with a limit and no offset
  // argument.
  virtual QCoro::Task<QList<ProductionSearchRow>> searchProductions(QString query, bool fuzzy,
                                                                    qint64 offset) = 0;
  virtual QCoro::Task<QList<GroupSearchResult>> searchGroups(QString query, bool fuzzy,
                                                             qint64 offset) = 0;
  virtual QCoro::Task<QList<FacetCount>> searchFacets(QString query, CatalogueFilters filters) = 0;
  virtual QCoro::Task<QList<Collection>> fetchCollections() = 0;
  virtual QCoro::Task<QStringList> listTagCategories() = 0;
  // An empty category or blank text stands for no filter, and the implementation does the
  // conversion, so another client sees the raw strings. The text comes after the limit, unlike in
  // the searches, where the query is first.
  virtual QCoro::Task<QList<TagItem>> listTags(QString category, qint64 limit, QString text,
                                               qint64 offset = 0) = 0;
  virtual QCoro::Task<std::optional<QString>> getPartyNotes(QString tag) = 0;
  virtual QCoro::Task<QList<LocalMatch>> localImports() = 0;
  virtual QCoro::Task<QList<SearchResult>> playlistTracks(QString playlistId) = 0;
  virtual QCoro::Task<QList<SearchResult>> productionTracks(qint64 productionId) = 0;
  virtual QCoro::Task<QList<SearchResult>> resolveMatchedTracks(QList<SearchResult> rows) = 0;
  virtual QCoro::Task<QList<ArtistAlbum>> fetchArtistAlbums(QString name,
                                                            std::optional<QString> artistId,
                                                            std::optional<QString> collection) = 0;
  // The name is required and the id may be left out with nullopt. The result needs a test before
  // use, since a task that succeeds can still hold no details.
  virtual QCoro::Task<std::optional<ArtistDetails>> getArtistDetails(
      QString name, std::optional<QString> artistId) = 0;
  virtual QCoro::Task<std::optional<GroupDetails>> getGroupDetails(
      QString name, std::optional<QString> tagId) = 0;
  // Takes a reference where the tasks take values: the answer is ready when the call returns, so
  // the argument need not live any longer. An override turned into a coroutine would lose that
  // guarantee.
  virtual bool serverLacks(const QString& parameter) const = 0;

  // The catalogue browsers' calls.
  virtual QCoro::Task<FolderPage> browseFolder(QString collection, QString folder, qint64 limit,
                                               std::optional<QString> query, qint64 offset) = 0;
  virtual QCoro::Task<QList<CollectionGroupRow>> listCollectionGroups(
      QString slug, std::optional<QString> query, qint64 offset) = 0;
  virtual QCoro::Task<std::optional<CollectionOverview>> getCollectionOverview(QString slug) = 0;
  // The period and the collection are both plain strings next to each other, so swapping them
  // still compiles. The same holds for the collection and folder of browseFolder().
  virtual QCoro::Task<QList<SearchResult>> mostPopularSongs(qint64 count, QString period,
                                                            QString collection) = 0;
  virtual QCoro::Task<QList<PopularArtist>> mostPopularArtists(QString collection) = 0;
  virtual QCoro::Task<std::optional<SongContext>> getSongContext(QString songId) = 0;
};

// Has no data members, and its coroutines read nothing through this, so calls under way at the
// same time share nothing in this class. Adding a member that they use after an await would bring
// a new rule: the client must then outlive its unfinished tasks.
class CatalogueSearchClient : public SearchClient {
public:
  QCoro::Task<QList<SearchResult>> search(QString query, qint64 limit,
                                          CatalogueFilters filters) override;
  QCoro::Task<QList<SearchResult>> browse(qint64 limit, CatalogueFilters filters) override;
  QCoro::Task<QList<ArtistResult>> searchArtists(QString query, qint64 limit,
                                                 CatalogueFilters filters) override;
  QCoro::Task<QList<ArtistAlbum>> searchAlbums(QString query, qint64 limit,
                                               CatalogueFilters filters) override;
  QCoro::Task<QList<Playlist>> listPlaylists(qint64 limit, PlaylistListFilters filters) override;
  QCoro::Task<QList<ProductionSearchRow>> listProductions(qint64 limit,
                                                          ProductionListOptions options) override;
  QCoro::Task<QList<ProductionSearchRow>> searchProductions(QString query, bool fuzzy,
                                                            qint64 offset) override;
  QCoro::Task<QList<GroupSearchResult>> searchGroups(QString query, bool fuzzy,
                                                     qint64 offset) override;
  QCoro::Task<QList<FacetCount>> searchFacets(QString query, CatalogueFilters filters) override;
  QCoro::Task<QList<Collection>> fetchCollections() override;
  QCoro::Task<QStringList> listTagCategories() override;
  // The default is repeated because C++ picks default arguments by the static type of the
  // expression, not by the object. If this one differed from the interface's, the same call would
  // start at another offset depending on the pointer type used.
  QCoro::Task<QList<TagItem>> listTags(QString category, qint64 limit, QString text,
                                       qint64 offset = 0) override;
  QCoro::Task<std::optional<QString>> getPartyNotes(QString tag) override;
  QCoro::Task<QList<LocalMatch>> localImports() override;
  QCoro::Task<QList<SearchResult>> playlistTracks(QString playlistId) override;
  QCoro::Task<QList<SearchResult>> productionTracks(qint64 productionId) override;
  QCoro::Task<QList<SearchResult>> resolveMatchedTracks(QList<SearchResult> rows) override;
  QCoro::Task<QList<ArtistAlbum>> fetchArtistAlbums(QString name, std::optional<QString> artistId,
                                                    std::optional<QString> collection) override;
  QCoro::Task<std::optional<ArtistDetails>> getArtistDetails(
      QString name, std::optional<QString> artistId) override;
  QCoro::Task<std::optional<GroupDetails>> getGroupDetails(QString name,
                                                           std::optional<QString> tagId) override;
  bool serverLacks(const QString& parameter) const override;
  QCoro::Task<FolderPage> browseFolder(QString collection, QString folder, qint64 limit,
                                       std::optional<QString> query, qint64 offset) override;
  QCoro::Task<QList<CollectionGroupRow>> listCollectionGroups(QString slug,
                                                              std::optional<QString> query,
                                                              qint64 offset) override;
  QCoro::Task<std::optional<CollectionOverview>> getCollectionOverview(QString slug) override;
  QCoro::Task<QList<SearchResult>> mostPopularSongs(qint64 count, QString period,
                                                    QString collection) override;
  QCoro::Task<QList<PopularArtist>> mostPopularArtists(QString collection) override;
  QCoro::Task<std::optional<SongContext>> getSongContext(QString songId) override;
};
