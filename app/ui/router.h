#pragma once
// Router: the moves a screen makes that go up to pages, sheets and tabs of higher layers
// (an album, an artist, a tag's results, the account page, the add-to-playlist sheet …).
// The shell implements it; a screen receives it through its AppContext and never includes
// the shell. A control whose route the router cannot take is hidden, never dead: screens
// ask can() before they show it. GUI thread only.
//
// The records the routes carry belong to higher folders and are only declared here (a
// caller that builds them includes their header).

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "ui/album_ref.h"

class QWidget;
struct AppContext;
struct CompoPodium;
struct Playlist;
struct ProductionSearchRow;
struct SearchResult;
struct SongNote;
struct TrackRecord;

enum class Route {
  Album,
  Artist,
  TagSearch,
  TagResults,
  Production,
  ProductionVideo,
  Group,
  Competition,
  Podium,
  CataloguePlaylist,
  FacetValues,
  AllAlbums,
  Charts,
  Productions,
  LocalImports,
  TrackOptions,
  Subsongs,
  Presets,
  Account,
  Settings,
  EngineSettings,
  EngineFormats,
  HomeSectionsOrder,
  LocalTopTracks,
  SongNotes,
  Onboarding,
  ReleaseNotes,
  LocalPaths,
  AddToPlaylist,
  QueueToPlaylist,
  DismissPlayer,  // the last: kRouteCount follows it
};
inline constexpr int kRouteCount = int(Route::DismissPlayer) + 1;

class Router {
public:
  virtual ~Router() = default;

  // Whether the route leads anywhere in this build and this window.
  virtual bool can(Route route) const = 0;

  // Catalogue pages, pushed on the navigator of the context (the selected tab's without one).
  // A catalogue page passes the context it was given on to the pages it opens (its play may
  // be the opener's own way, Home's asking first); it outlives them.
  virtual void openAlbum(QWidget* context, const AlbumRef& album, const AppContext& app) = 0;
  // The same with the root's context, for an opener that has none to pass on.
  virtual void openAlbum(QWidget* context, const AlbumRef& album) = 0;
  virtual void openArtist(QWidget* context, const QString& name, const QString& artistId) = 0;
  // The same within one collection (a library artist kept from it; empty: any).
  virtual void openArtist(QWidget* context, const QString& name, const QString& artistId,
                          const QString& collection) = 0;
  // category empty: any category.
  virtual void openTagSearch(const QString& tag, const QString& category) = 0;
  // A tag's browse results (a song tile's tag), with the page's context.
  virtual void openTagResults(QWidget* context, const QString& tag, std::optional<QString> category,
                              const AppContext& app) = 0;
  virtual void openProduction(const QString& id, const QString& title) = 0;
  virtual void openProductionRow(QWidget* context, const ProductionSearchRow& row) = 0;
  virtual void openProductionVideo(QWidget* context, const ProductionSearchRow& row) = 0;
  virtual void openGroup(const QString& name, const QString& tagId) = 0;
  virtual void openCompetition(QWidget* context, qint64 competitionId, const QString& name) = 0;
  // A placed track's podium page (the player has been dismissed first).
  virtual void openPodium(QWidget* context, const CompoPodium& podium) = 0;
  virtual void openCataloguePlaylist(QWidget* context, const Playlist& playlist,
                                     const AppContext& app) = 0;
  // A podium's playlist: its songs play one at a time, the queue's own way, whoever opened it.
  virtual void openPodiumPlaylist(QWidget* context, const Playlist& playlist) = 0;
  // Browse landing cards: the collection list, a tag category's values, the albums, charts,
  // productions and the local imports.
  virtual void openFacetValues(QWidget* context, const QString& title,
                               std::optional<QString> category, const AppContext& app) = 0;
  virtual void openAllAlbums(QWidget* context, const AppContext& app) = 0;
  virtual void openCharts(QWidget* context, const AppContext& app) = 0;
  virtual void openProductions(QWidget* context, const AppContext& app) = 0;
  virtual void openLocalImports(QWidget* context) = 0;
  virtual void openTrackOptions(QWidget* context, const SearchResult& row) = 0;
  // The subsong list of a catalogue container, or of a local file with subsongs, pushed on
  // the navigator of the context and playing through the page's context.
  virtual void openSubsongs(QWidget* context, const SearchResult& row, const AppContext& app) = 0;
  // The same on the selected tab with the root's context.
  virtual void openSubsongs(const SearchResult& row) = 0;
  virtual void openSubsongsOfTrack(const TrackRecord& track) = 0;

  // The visualizer preset manager: from the player (it closes the player), or on one of its
  // tabs (0 packs … 4 set aside) pushed on the navigator of from.
  virtual void openPresets() = 0;
  virtual void openPresetTab(QWidget* from, int tab) = 0;
  // Settings: the tab, one engine's page, the formats page, the home sections' order, the
  // account page.
  virtual void openSettings() = 0;
  virtual void openEngineSettings(const QString& backend) = 0;
  virtual void openEngineFormats(QWidget* from) = 0;
  virtual void openHomeSectionsOrder(QWidget* from) = 0;
  virtual void openAccount(QWidget* context) = 0;
  // The Stats tab's page of the user's own top tracks since a moment (none: all time).
  virtual void openLocalTopTracks(QWidget* context, const QString& title,
                                  std::optional<qint64> sinceSecs) = 0;

  // Sheets and one-offs over the context's window; none changes what is stored.
  virtual void showSongNotes(QWidget* context, const QList<SongNote>& notes) = 0;
  virtual void replayOnboarding(QWidget* context) = 0;
  virtual void showReleaseNotes(QWidget* context) = 0;
  // The add-to-playlist sheet; the ids are asked for only when the user confirms.
  virtual void addToPlaylist(QWidget* context,
                             std::function<QCoro::Task<QStringList>()> resolveTrackIds) = 0;
  // The same sheet for every entry of the play queue, in its order (nothing while it is empty).
  virtual void addQueueToPlaylist(QWidget* context) = 0;
  // Local files opened for playback, as a second launch hands them over.
  virtual void openLocalPaths(const QStringList& paths) = 0;
  // Leaves the full player (its close animation), before a move elsewhere.
  virtual void dismissPlayer() = 0;
};
