/*
 * Turns requests to go somewhere into pages, sheets or a change of tab. A page reaches a navigator
 * in one of two ways: built at once and given to pushOn, or described by a key and a builder
 * function that the shell runs. Sheets, and some pages with their own opening function, are left
 * to free functions. Methods that take an AppContext build the page with the caller's context, the
 * others with ctx_ or, for subsong lists the shell opens itself, a changed copy of it. Requests
 * that need a shell, a queue or the sync service do nothing when it is absent.
 */
#include "shell/shell_router.h"

#include "browse/artist_results_screen.h"
#include "browse/browse_results_screen.h"
#include "browse/collection_albums_screen.h"
#include "browse/facet_values_screen.h"
#include "browse/group_screen.h"
#include "browse/playlist_tracks_screen.h"
#include "browse/search_screen.h"
#include "catalogue/format_metadata.h"
#include "l10n/app_localizations.h"
#include "library/local_library_screen.h"
#include "library/playlists/add_to_playlist_sheet.h"
#include "persistence/local_db.h"
#include "persistence/track_record.h"
#include "playback/play_intents.h"
#include "playback/queue_controller.h"
#include "player/player_screen.h"
#include "screens/album_detail_screen.h"
#include "screens/chart_screens.h"
#include "screens/competition_screen.h"
#include "screens/container_subsong_screen.h"
#include "screens/home_sections_order_screen.h"
#include "screens/option_sheets.h"
#include "blocks/podium_widgets.h"
#include "screens/production_screen.h"
#include "screens/productions_browse_screen.h"
#include "screens/song_notes_sheet.h"
#include "screens/stats_top_lists.h"
#include "settings/account_screen.h"
#include "settings/engine_formats_screen.h"
#include "settings/settings_page.h"
#include "shell/app_shell.h"
#include "shell/engine_settings_wiring.h"
#include "shell/library_wiring.h"
#include "shell/onboarding.h"
#include "shell/release_notes.h"
#include "sync/sync_service.h"
#include "ui/navigator.h"
#include "visualizers/preset_screen.h"

namespace {

// A page of the browsers on the navigator it was asked from; none there, no page.
void pushOn(QWidget* context, QWidget* page) {
  // The page is already built here, with no parent given to it, so without a navigator to take it
  // the page must be deleted or it would leak.
  if (Navigator* nav = Navigator::of(context))
    nav->push(page);
  else
    delete page;
}

// The Router's calls use an empty string for a value not given, while the screens take an
// optional; this turns the one into the other.
std::optional<QString> nonEmpty(const QString& s) {
  return s.isEmpty() ? std::nullopt : std::optional(s);
}

// The row a local file's subsong list is opened for.
SearchResult rowOfLocalTrack(const TrackRecord& t) {
  SearchResult r;
  // A file with no online id leaves songId empty, and openSubsongs then keys the page by localPath
  // instead.
  r.songId = t.onlineId.value_or(QString());
  r.collection = t.collectionSlug.value_or(QString());
  r.title = uadeDisplayName(t.filePath);
  // Section -1 is the part after the last slash: "/music/a/tune.mod" gives "tune.mod", and a path
  // with no slash comes back whole.
  r.filename = t.filePath.section(QLatin1Char('/'), -1);
  r.album = t.metaAlbum;
  r.albumId = t.albumId;
  r.year = t.year;
  r.platform = t.platformName;
  r.artworkUrl = t.artworkUrl;
  r.formatExt = t.formatExt.value_or(QString());
  // An empty artist is left out, so that artistNames holds either a real name or nothing, not one
  // blank entry.
  if (t.artist && !t.artist->isEmpty()) r.artistNames = {*t.artist};
  r.subsongIdx = 0;
  r.subsongCount = t.subsongCount;
  r.localPath = t.filePath;
  r.totalCount = -1;
  return r;
}

}  // namespace

// Tells only whether the service exists. A queue that is there but empty still answers true, and
// addQueueToPlaylist then opens nothing.
bool ShellRouter::can(Route route) const {
  switch (route) {
    case Route::QueueToPlaylist:
      return ctx_.queue != nullptr;
    case Route::Account:
      return ctx_.sync != nullptr;
    default:
      return true;
  }
}

void ShellRouter::openAlbum(QWidget* context, const AlbumRef& album, const AppContext& app) {
  if (album.name.isEmpty()) return;
  const AlbumRef ref = album.normalized();
  // The key prefers the album id and falls back to the name, both taken after normalizing. The
  // builder keeps the address of app, not a copy, so the caller's context must still exist when
  // the builder runs.
  AppShell::pushPage(context, QStringLiteral("album:") + ref.albumId.value_or(ref.name),
                     [ref, app = &app]() -> QWidget* { return new AlbumDetailScreen(ref, *app); });
}

void ShellRouter::openAlbum(QWidget* context, const AlbumRef& album) {
  openAlbum(context, album, ctx_);
}

void ShellRouter::openArtist(QWidget* context, const QString& name, const QString& artistId) {
  openArtist(context, name, artistId, QString());
}

void ShellRouter::openArtist(QWidget* context, const QString& name, const QString& artistId,
                             const QString& collection) {
  // The collection is not part of the key: the same artist asked for from two collections gets one
  // and the same key, though the builders differ.
  AppShell::pushPage(context, QStringLiteral("artist:") + (artistId.isEmpty() ? name : artistId),
                     [this, name, artistId, collection]() -> QWidget* {
                       return new ArtistResultsScreen(name, nonEmpty(artistId),
                                                      nonEmpty(collection), ctx_);
                     });
}

// There is no context to find a navigator from, so the page goes through the current shell;
// without a shell nothing opens.
void ShellRouter::openTagSearch(const QString& tag, const QString& category) {
  const std::optional<QString> cat = nonEmpty(category);
  if (AppShell* shell = AppShell::current())
    shell->pushOnTab(SearchScreen::tagRoute(tag, cat),
                     [this, tag, cat]() -> QWidget* { return new SearchScreen(ctx_, {tag}, cat); });
}

void ShellRouter::openTagResults(QWidget* context, const QString& tag,
                                 std::optional<QString> category, const AppContext& app) {
  SongScope scope;
  scope.tags = {tag};
  // Without a category the scope's tagCategories are left untouched and the tag alone narrows the
  // songs.
  if (category) scope.tagCategories = {*category};
  pushOn(context, new BrowseResultsScreen(tag, scope, app));
}

void ShellRouter::openProduction(const QString& id, const QString& title) {
  // The key keeps the id as text, while the page gets it as a number; toLongLong gives 0 for text
  // that is not a number.
  AppShell::pushPage(nullptr, QStringLiteral("production:") + id, [this, id, title]() -> QWidget* {
    return new ProductionScreen(id.toLongLong(), nonEmpty(title), &ctx_);
  });
}

void ShellRouter::openProductionRow(QWidget* context, const ProductionSearchRow& row) {
  openProductionOn(Navigator::of(context), row.production, &ctx_);
}

void ShellRouter::openProductionVideo(QWidget* context, const ProductionSearchRow& row) {
  ::openProductionVideo(context, row.production, &ctx_);
}

void ShellRouter::openGroup(const QString& name, const QString& tagId) {
  if (AppShell* shell = AppShell::current())
    shell->pushOnTab(QStringLiteral("group:") + name, [this, name, tagId]() -> QWidget* {
      return new GroupScreen(name, nonEmpty(tagId), ctx_);
    });
}

void ShellRouter::openCompetition(QWidget* context, qint64 competitionId, const QString& name) {
  ::openCompetition(context, competitionId, name, &ctx_);
}

void ShellRouter::openPodium(QWidget* context, const CompoPodium& podium) {
  // The page opens on the current tab (from its top page); the player is on its way out.
  AppShell* shell = AppShell::current();
  // The given context is only the fallback, used when there is no shell, no navigator for the
  // selected tab or no page on it.
  Navigator* nav = shell ? shell->navigator(shell->tabIndex()) : nullptr;
  ::openPodium(nav && nav->topPage() ? nav->topPage() : context, podium, ctx_);
}

void ShellRouter::openCataloguePlaylist(QWidget* context, const Playlist& playlist,
                                        const AppContext& app) {
  pushOn(context, new PlaylistTracksScreen(playlist, app));
}

void ShellRouter::openPodiumPlaylist(QWidget* context, const Playlist& playlist) {
  pushOn(context, new PlaylistTracksScreen(playlist, ctx_, std::nullopt, nullptr, true));
}

void ShellRouter::openFacetValues(QWidget* context, const QString& title,
                                  std::optional<QString> category, const AppContext& app) {
  pushOn(context, new FacetValuesScreen(title, std::move(category), std::nullopt, app));
}

void ShellRouter::openAllAlbums(QWidget* context, const AppContext& app) {
  pushOn(context, new CollectionAlbumsScreen(l10n().statsAlbumsLabel(), AlbumScope{}, false, app));
}

void ShellRouter::openCharts(QWidget* context, const AppContext& app) {
  AppShell::pushPage(context, QStringLiteral("charts"),
                     [app = &app] { return new ChartsScreen(*app); });
}

void ShellRouter::openProductions(QWidget* context, const AppContext& app) {
  AppShell::pushPage(context, QStringLiteral("productions"),
                     [app = &app]() -> QWidget* { return new ProductionsBrowseScreen(app); });
}

void ShellRouter::openLocalImports(QWidget* context) {
  pushOn(context, new LocalLibraryScreen(LocalLibraryScreen::Options{}, ctx_));
}

void ShellRouter::openTrackOptions(QWidget* context, const SearchResult& row) {
  showTrackOptions(context, row, &ctx_);
}

void ShellRouter::openSubsongs(QWidget* context, const SearchResult& row, const AppContext& app) {
  // The first non-empty of song id, local path and title makes the key. A row from rowOfLocalTrack
  // without an online id is thus keyed by its file path, which keeps two local files with the same
  // title apart.
  QString key = row.songId;
  if (key.isEmpty()) key = row.localPath.value_or(QString());
  if (key.isEmpty()) key = row.title.value_or(QString());
  AppShell::pushPage(context, QStringLiteral("subsongs:") + key,
                     [row, app = &app]() -> QWidget* { return new ContainerSubsongScreen(row, *app); });
}

void ShellRouter::openSubsongs(const SearchResult& row) {
  // With no way of playing in ctx_ there is nothing for DownloadingTap to wrap, so the list opens
  // with the plain context.
  if (!ctx_.play) return openSubsongs(nullptr, row, ctx_);
  if (!subsongPlay_) subsongPlay_.emplace(*ctx_.play);
  // The copy is a member because the page's builder keeps its address; a local would be gone by
  // the time the page used it. The order matters too: ctx_ is copied first and play replaced
  // after, since copying last would put the root's own way of playing back. The wrapper itself is
  // built on the first call and reused.
  subsongApp_ = ctx_;
  subsongApp_.play = &*subsongPlay_;
  openSubsongs(nullptr, row, subsongApp_);
}

void ShellRouter::openSubsongsOfTrack(const TrackRecord& track) {
  if (!track.filePath.isEmpty()) openSubsongs(rowOfLocalTrack(track));
}

void ShellRouter::openPresets() {
  AppShell* shell = AppShell::current();
  if (!shell) return;
  // The page goes on the tab beneath the full player, so the overlay is closed first.
  // openPresetTab uses the same "presets" key, but leaves the overlay alone and lets the caller
  // choose the tab, where this one passes 0.
  shell->closePlayerOverlay();
  shell->pushOnTab(QStringLiteral("presets"), [] { return new PresetScreen(0); });
}

void ShellRouter::openPresetTab(QWidget* from, int tab) {
  AppShell::pushPage(from, QStringLiteral("presets"), [tab] { return new PresetScreen(tab); });
}

// Selects the tab itself instead of pushing a page, so no second settings screen is stacked on
// another tab.
void ShellRouter::openSettings() {
  if (AppShell* shell = AppShell::current()) shell->onTabSelected(ShellTab::Settings);
}

void ShellRouter::openEngineSettings(const QString& backend) {
  openEngineSettingsPage(backend, ctx_);
}

void ShellRouter::openEngineFormats(QWidget* from) {
  openSettingsPage(from, engineformats::page());
}

// The leading :: reaches the free function. Without it the name would find this method, which
// would call itself without end; showReleaseNotes below needs it for the same reason.
void ShellRouter::openHomeSectionsOrder(QWidget* from) { ::openHomeSectionsOrder(from); }

void ShellRouter::openAccount(QWidget* context) {
  SyncService* sync = ctx_.sync;
  LocalDb* db = ctx_.db;
  if (!sync) return;
  // A builder rather than a page, so that nothing is created until a place for it is known. The
  // context's navigator comes first; a null context, or one outside any navigator, falls back to
  // the shell's tab, and with no shell either no AccountScreen is made.
  const auto page = [sync, db]() -> QWidget* { return new AccountScreen(sync, db); };
  if (Navigator* nav = context ? Navigator::of(context) : nullptr)
    nav->push(page(), QStringLiteral("account"));
  else if (AppShell* shell = AppShell::current())
    shell->pushOnTab(QStringLiteral("account"), page);
}

void ShellRouter::openLocalTopTracks(QWidget* context, const QString& title,
                                     std::optional<qint64> sinceSecs) {
  AppShell::pushPage(context, QStringLiteral("local-top-tracks"), [=, this]() -> QWidget* {
    return new LocalTopTracksScreen(title, sinceSecs, &ctx_);
  });
}

void ShellRouter::showSongNotes(QWidget* context, const QList<SongNote>& notes) {
  showSongNotesSheet(context, notes);
}

void ShellRouter::replayOnboarding(QWidget* context) { Onboarding::replay(context, version_); }

void ShellRouter::showReleaseNotes(QWidget* context) { ::showReleaseNotes(context); }

void ShellRouter::addToPlaylist(QWidget* context,
                                std::function<QCoro::Task<QStringList>()> resolveTrackIds) {
  showAddToPlaylistSheet(context, std::move(resolveTrackIds), ctx_.playlists);
}

void ShellRouter::addQueueToPlaylist(QWidget* context) {
  QueueController* queue = ctx_.queue;
  if (!queue || queue->queue().isEmpty()) return;
  // The list of items is copied now and the function given to the sheet owns the copy. Tracks
  // added to or removed from the queue while the sheet is open therefore do not change what goes
  // into the playlist.
  const std::vector<QueueItemPtr> items = queue->queue().items();
  showAddToPlaylistSheet(context, [items] { return queueTrackIds(items); }, ctx_.playlists);
}

void ShellRouter::openLocalPaths(const QStringList& paths) {
  if (AppShell* shell = AppShell::current()) shell->openLocalPaths(paths);
}

void ShellRouter::dismissPlayer() {
  AppShell* shell = AppShell::current();
  // The cast gives null both when no player is mounted and when the mounted widget is not a
  // PlayerScreen, so in either case nothing is dismissed.
  if (auto* screen = shell ? qobject_cast<PlayerScreen*>(shell->mountedPlayer()) : nullptr)
    screen->dismiss();
}
