#pragma once
// ShellRouter: the shell's Router. Each move pushes its page on the navigator of the context
// it is given (the selected tab's without one) or opens its sheet over the context's window.
// The pages it builds get the root's context or, where the move carries one, the context of
// the page that asked (its way of playing). The methods are defined beside the wiring of the
// screens they open (catalogue, pages, library, home, settings, player, account). GUI thread.

#include <optional>

#include "playback/play_intents.h"
#include "shell/onboarding.h"
#include "ui/app_context.h"
#include "ui/router.h"

class ShellRouter : public Router {
public:
  // The context outlives the router (both are the root's); the version source says which
  // build the replayed welcome tour shows.
  explicit ShellRouter(const AppContext& context, Onboarding::VersionSource version = {})
      : ctx_(context), version_(std::move(version)) {}

  bool can(Route route) const override;

  void openAlbum(QWidget* context, const AlbumRef& album, const AppContext& app) override;
  void openAlbum(QWidget* context, const AlbumRef& album) override;
  void openArtist(QWidget* context, const QString& name, const QString& artistId) override;
  void openArtist(QWidget* context, const QString& name, const QString& artistId,
                  const QString& collection) override;
  void openTagSearch(const QString& tag, const QString& category) override;
  void openTagResults(QWidget* context, const QString& tag, std::optional<QString> category,
                      const AppContext& app) override;
  void openProduction(const QString& id, const QString& title) override;
  void openProductionRow(QWidget* context, const ProductionSearchRow& row) override;
  void openProductionVideo(QWidget* context, const ProductionSearchRow& row) override;
  void openGroup(const QString& name, const QString& tagId) override;
  void openCompetition(QWidget* context, qint64 competitionId, const QString& name) override;
  void openPodium(QWidget* context, const CompoPodium& podium) override;
  void openCataloguePlaylist(QWidget* context, const Playlist& playlist,
                             const AppContext& app) override;
  void openPodiumPlaylist(QWidget* context, const Playlist& playlist) override;
  void openFacetValues(QWidget* context, const QString& title, std::optional<QString> category,
                       const AppContext& app) override;
  void openAllAlbums(QWidget* context, const AppContext& app) override;
  void openCharts(QWidget* context, const AppContext& app) override;
  void openProductions(QWidget* context, const AppContext& app) override;
  void openLocalImports(QWidget* context) override;
  void openTrackOptions(QWidget* context, const SearchResult& row) override;
  void openSubsongs(QWidget* context, const SearchResult& row, const AppContext& app) override;
  void openSubsongs(const SearchResult& row) override;
  void openSubsongsOfTrack(const TrackRecord& track) override;
  void openPresets() override;
  void openPresetTab(QWidget* from, int tab) override;
  void openSettings() override;
  void openEngineSettings(const QString& backend) override;
  void openEngineFormats(QWidget* from) override;
  void openHomeSectionsOrder(QWidget* from) override;
  void openAccount(QWidget* context) override;
  void openLocalTopTracks(QWidget* context, const QString& title,
                          std::optional<qint64> sinceSecs) override;
  void showSongNotes(QWidget* context, const QList<SongNote>& notes) override;
  void replayOnboarding(QWidget* context) override;
  void showReleaseNotes(QWidget* context) override;
  void addToPlaylist(QWidget* context,
                     std::function<QCoro::Task<QStringList>()> resolveTrackIds) override;
  void addQueueToPlaylist(QWidget* context) override;
  void openLocalPaths(const QStringList& paths) override;
  void dismissPlayer() override;

private:
  // A subsong list the shell opens itself plays its one subsong by downloading it into a
  // queue of its own, as a tap elsewhere in the shell does; a page's list plays as the page.
  class DownloadingTap : public PlayVariant {
  public:
    using PlayVariant::PlayVariant;
    void tapRow(QWidget*, const SearchResult& row) override { inner().downloadAndPlay(row); }
  };

  const AppContext& ctx_;
  Onboarding::VersionSource version_;
  std::optional<DownloadingTap> subsongPlay_;
  AppContext subsongApp_;  // ctx_ with subsongPlay_ as its way of playing
};
