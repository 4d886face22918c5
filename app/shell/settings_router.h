/*
 * Declares a router that carries out a small set of moves and ignores the rest. Callers ask can()
 * first and then call the matching move, because an ignored move returns without any sign that
 * nothing happened. The class has no data members; whether a hook-based move works depends on the
 * ShellHooks slots at the time of the call.
 */
#pragma once
// SettingsRouter: the moves the settings and about pages make: the account page, the preset
// manager's tabs, the home sections' order, the formats page, the release notes, the tour
// again and opening local files. It takes no other route (can() says so). GUI thread.

#include "ui/router.h"

// A move added here needs two changes kept in step: a real body in place of the empty one, and its
// route in can(), whose default answer is false.
class SettingsRouter final : public Router {
public:
  bool can(Route route) const override;

  void openPresetTab(QWidget* from, int tab) override;
  void openEngineFormats(QWidget* from) override;
  void openHomeSectionsOrder(QWidget* from) override;
  void openAccount(QWidget* context) override;
  void replayOnboarding(QWidget* context) override;
  void showReleaseNotes(QWidget* context) override;
  // Unlike the moves above it takes no widget, so the hook behind it gets nothing but the paths.
  void openLocalPaths(const QStringList& paths) override;

  // From here on the overrides have empty bodies: the arguments are dropped and nothing opens. For
  // addToPlaylist this means the function that would supply the ids is not called.
  void openAlbum(QWidget*, const AlbumPageRef&, const CatalogueActions&) override {}
  void openArtist(QWidget*, const QString&, const QString&) override {}
  void openTagSearch(const QString&, const QString&) override {}
  void openTagResults(QWidget*, const QString&, std::optional<QString>,
                      const CatalogueActions&) override {}
  void openProduction(const QString&, const QString&) override {}
  void openProductionRow(QWidget*, const ProductionSearchRow&) override {}
  void openProductionVideo(QWidget*, const ProductionSearchRow&) override {}
  void openGroup(const QString&, const QString&) override {}
  void openCompetition(QWidget*, qint64, const QString&) override {}
  void openPodium(QWidget*, const CompoPodium&) override {}
  void openCataloguePlaylist(QWidget*, const Playlist&, const CatalogueActions&) override {}
  void openFacetValues(QWidget*, const QString&, std::optional<QString>,
                       const CatalogueActions&) override {}
  void openAllAlbums(QWidget*, const CatalogueActions&) override {}
  void openCharts(QWidget*, const CatalogueActions&) override {}
  void openProductions(QWidget*, const CatalogueActions&) override {}
  void openLocalImports(QWidget*) override {}
  void openTrackOptions(QWidget*, const SearchResult&) override {}
  void openSubsongs(const SearchResult&) override {}
  void openSubsongsOfTrack(const TrackRecord&) override {}
  void openPresets() override {}
  void openSettings() override {}
  void openEngineSettings(const QString&) override {}
  void openLocalTopTracks(QWidget*, const QString&, std::optional<qint64>) override {}
  void showSongNotes(QWidget*, const QList<SongNote>&) override {}
  void addToPlaylist(QWidget*, std::function<QCoro::Task<QStringList>()>) override {}
  void addQueueToPlaylist(QWidget*) override {}
  void dismissPlayer() override {}
};
