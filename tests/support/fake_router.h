/*
 * Turns each navigation request into a Route and a list of strings, so that a test can compare
 * moves without any screen being opened. The overrides flatten their arguments to text and hand
 * them to add(), which appends to calls; of() picks out the entries of one route. Several
 * overloads share a route, and then differ only in the arguments they record, if at all. Widgets
 * are ignored, and so are contexts, except the one openSubsongs() keeps.
 */
#pragma once
// A Router that records each move instead of making it, and can refuse chosen routes (their
// controls must then be hidden). Each call is kept as its route and its arguments as text.

#include <QSet>
#include <QString>
#include <QStringList>

#include "catalogue/catalogue_records.h"
#include "catalogue/playlist_records.h"
#include "catalogue/search_records.h"
#include "catalogue/search_result.h"
#include "catalogue/song_context.h"
#include "persistence/track_record.h"
#include "blocks/catalogue_routes.h"
#include "ui/router.h"

class FakeRouter : public Router {
public:
  struct Call {
    Route route;
    QStringList args;
  };

  QList<Call> calls;
  // Read by can() alone. A move to a refused route is still recorded when called, so a control
  // that should have been hidden shows up in calls.
  QSet<Route> refused;
  // What addToPlaylist / addQueueToPlaylist were handed, for a test to resolve.
  std::function<QCoro::Task<QStringList>()> lastResolve;
  // The context the last subsong list opened from a page was handed.
  const AppContext* subsongsApp = nullptr;

  bool can(Route route) const override { return !refused.contains(route); }

  // The calls of one route, in order.
  QList<QStringList> of(Route route) const {
    // One entry for each call, so the list's size is the number of moves; a route without
    // arguments gives empty lists, not no entries.
    QList<QStringList> out;
    for (const Call& c : calls)
      if (c.route == route) out.append(c.args);
    return out;
  }

  void openAlbum(QWidget*, const AlbumRef& a, const AppContext&) override {
    // Missing values become empty strings, so there are always five entries and each keeps its
    // position: name, album id, artwork, collection, platform.
    add(Route::Album, {a.name, a.albumId.value_or(QString()), a.artworkUrl.value_or(QString()),
                       a.collection.value_or(QString()), a.platform.value_or(QString())});
  }
  void openAlbum(QWidget* context, const AlbumRef& a) override {
    // Forwards to the overload above, which does the recording, so the move is counted once.
    openAlbum(context, a, AppContext{});
  }
  void openArtist(QWidget*, const QString& name, const QString& id) override {
    add(Route::Artist, {name, id});
  }
  void openArtist(QWidget*, const QString& name, const QString& id,
                  const QString& collection) override {
    // Three arguments where the overload without a collection records two, even if the collection
    // is empty; a test comparing whole lists must expect the right length.
    add(Route::Artist, {name, id, collection});
  }
  void openTagSearch(const QString& tag, const QString& category) override {
    add(Route::TagSearch, {tag, category});
  }
  void openTagResults(QWidget*, const QString& tag, std::optional<QString> category,
                      const AppContext&) override {
    add(Route::TagResults, {tag, category.value_or(QString())});
  }
  void openProduction(const QString& id, const QString& title) override {
    add(Route::Production, {id, title});
  }
  void openProductionRow(QWidget*, const ProductionSearchRow& row) override {
    // The same shape as openProduction(): a row with id 42 and title "Demo" records {"42",
    // "Demo"}, as if opened by id.
    add(Route::Production, {QString::number(row.production.id), row.production.title.value_or(QString())});
  }
  void openProductionVideo(QWidget*, const ProductionSearchRow& row) override {
    add(Route::ProductionVideo, {QString::number(row.production.id)});
  }
  void openGroup(const QString& name, const QString& tagId) override {
    add(Route::Group, {name, tagId});
  }
  void openCompetition(QWidget*, qint64 id, const QString& name) override {
    add(Route::Competition, {QString::number(id), name});
  }
  void openPodium(QWidget*, const CompoPodium& p) override {
    // A podium without a competition id is recorded as "0".
    add(Route::Podium, {QString::number(p.competitionId.value_or(0))});
  }
  void openCataloguePlaylist(QWidget*, const Playlist& p, const AppContext&) override {
    add(Route::CataloguePlaylist, {p.id});
  }
  void openPodiumPlaylist(QWidget*, const Playlist& p) override {
    // Recorded just as openCataloguePlaylist() does it, so the log cannot tell which of the two
    // was called.
    add(Route::CataloguePlaylist, {p.id});
  }
  void openFacetValues(QWidget*, const QString& title, std::optional<QString> category,
                       const AppContext&) override {
    add(Route::FacetValues, {title, category.value_or(QString())});
  }
  void openAllAlbums(QWidget*, const AppContext&) override { add(Route::AllAlbums, {}); }
  void openCharts(QWidget*, const AppContext&) override { add(Route::Charts, {}); }
  void openProductions(QWidget*, const AppContext&) override { add(Route::Productions, {}); }
  void openLocalImports(QWidget*) override { add(Route::LocalImports, {}); }
  void openTrackOptions(QWidget*, const SearchResult& row) override {
    add(Route::TrackOptions, {row.songId});
  }
  void openSubsongs(QWidget*, const SearchResult& row, const AppContext& app) override {
    // Keeps the address, not a copy: compare it with the context expected, and read through it
    // only while the caller's context lives. The other two ways to open subsongs leave it
    // unchanged.
    subsongsApp = &app;
    add(Route::Subsongs, {row.songId});
  }
  void openSubsongs(const SearchResult& row) override { add(Route::Subsongs, {row.songId}); }
  // A local track is recorded by its file path, where the overloads for a search result record the
  // song id.
  void openSubsongsOfTrack(const TrackRecord& t) override { add(Route::Subsongs, {t.filePath}); }
  void openPresets() override { add(Route::Presets, {}); }
  // Shares its route with openPresets(), which records no arguments: tab 2 gives {"2"}.
  void openPresetTab(QWidget*, int tab) override { add(Route::Presets, {QString::number(tab)}); }
  void openSettings() override { add(Route::Settings, {}); }
  void openEngineSettings(const QString& backend) override {
    add(Route::EngineSettings, {backend});
  }
  void openEngineFormats(QWidget*) override { add(Route::EngineFormats, {}); }
  void openHomeSectionsOrder(QWidget*) override { add(Route::HomeSectionsOrder, {}); }
  void openAccount(QWidget*) override { add(Route::Account, {}); }
  void openLocalTopTracks(QWidget*, const QString& title, std::optional<qint64> since) override {
    // No start time gives an empty string, while a start time of 0 gives "0", so the two stay
    // distinct.
    add(Route::LocalTopTracks, {title, since ? QString::number(*since) : QString()});
  }
  void showSongNotes(QWidget*, const QList<SongNote>& notes) override {
    // Only the number of notes is kept, not their text.
    add(Route::SongNotes, {QString::number(notes.size())});
  }
  void replayOnboarding(QWidget*) override { add(Route::Onboarding, {}); }
  void showReleaseNotes(QWidget*) override { add(Route::ReleaseNotes, {}); }
  void addToPlaylist(QWidget*, std::function<QCoro::Task<QStringList>()> resolve) override {
    // The resolver is stored without being run, so the track list is not worked out until the test
    // calls it. A later call replaces it.
    lastResolve = std::move(resolve);
    add(Route::AddToPlaylist, {});
  }
  void addQueueToPlaylist(QWidget*) override { add(Route::QueueToPlaylist, {}); }
  // The paths themselves are the arguments, one entry for each path in the order given.
  void openLocalPaths(const QStringList& paths) override { add(Route::LocalPaths, paths); }
  void dismissPlayer() override { add(Route::DismissPlayer, {}); }

private:
  void add(Route route, QStringList args) { calls.append({route, std::move(args)}); }
};
