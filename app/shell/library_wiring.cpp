#include "shell/library_wiring.h"

#include "browse/artist_results_screen.h"
#include "browse/playlist_tracks_screen.h"
#include "library/download_banner.h"
#include "library/download_queue_screen.h"
#include "library/library_screen.h"
#include "library/playlists/library_playlists_screen.h"
#include "library/local_library_screen.h"
#include "persistence/local_db.h"
#include "playback/player_controller.h"
#include "playback/queue_controller.h"
#include "screens/catalogue_routes.h"
#include "shell/local_import_pickers.h"
#include "shell/queue_rows.h"
#include "shell/shell_hooks.h"
#include "ui/navigator.h"

namespace {

LibraryActions libraryActions(QueueController* queue) {
  QPointer<QueueController> q(queue);
  LibraryActions a;
  a.openAlbum = [](QWidget* from, const LibraryActions::AlbumRef& album) {
    AlbumPageRef ref;
    ref.title = album.name;
    ref.albumId = album.albumId;
    ref.platform = album.platform;
    ref.collection = album.collection.value_or(QString());
    ref.artworkUrl = album.artworkUrl;
    CatalogueRoutes::openAlbum(from, ref, CatalogueActions::fromShell());
  };
  a.openArtist = [](QWidget* from, const QString& name, std::optional<QString> artistId,
                    std::optional<QString> collection) {
    Navigator* nav = Navigator::of(from);
    if (!nav) return;
    nav->push(new ArtistResultsScreen(name, std::move(artistId), std::move(collection),
                                      CatalogueActions::fromShell()),
              QStringLiteral("artist:") + name);
  };
  a.playFileNow = [q](const TrackRecord& t) {
    if (!q) return;
    TrackLoad load;
    load.track = t.track();
    q->onFileReady(load);
  };
  a.downloadTrack = [q](const LibraryItem& item) {
    if (q) q->downloadLibraryTrack(item);
  };
  a.startLocalQueue = [q](QList<TrackRecord> rows, std::optional<int> start) {
    if (q && !rows.isEmpty()) q->startLocalTrackQueue(localTracksOf(rows), start);
  };
  a.addLocalTracks = [q](QList<TrackRecord> rows, bool atEnd) {
    if (q && !rows.isEmpty()) q->addLocalTracks(localTracksOf(rows), atEnd);
  };
  a.startAlbumQueue = [](QList<SearchResult> rows, std::optional<int> start) {
    if (ShellHooks::startAlbumQueue) ShellHooks::startAlbumQueue(rows, start);
  };
  a.addAlbumRows = [](QList<SearchResult> rows, bool atEnd) {
    if (ShellHooks::onAlbumQueueAdd) ShellHooks::onAlbumQueueAdd(rows, atEnd);
  };
  // Local queues of the playlist pages go through the shell's hook, their default.
  a.playlistsPage = []() -> QWidget* {
    PlaylistScreenOps ops;
    ops.onStartAlbumQueue = [](const QList<SearchResult>& rows, std::optional<int> start) {
      if (ShellHooks::startAlbumQueue) ShellHooks::startAlbumQueue(rows, start);
    };
    auto* page = new LibraryPlaylistsScreen(std::move(ops), std::nullopt);
    page->setObjectName(QStringLiteral("playlists"));  // its route name
    return page;
  };
  // A catalogue playlist kept in the library, as its library button stored it.
  a.cataloguePlaylistPage = [](const LibraryItem& item) -> QWidget* {
    Playlist p;
    p.id = item.refId;
    p.name = item.name;
    p.authorName = item.artist;
    p.coverUrl = item.artworkUrl;
    p.trackCount = item.playlistCount().value_or(0);
    p.slug = item.collectionSlug.value_or(QString());
    return new PlaylistTracksScreen(p, CatalogueActions::fromShell());
  };
  return a;
}

}  // namespace

void wireLibraryScreens(AppShell::Services& services, QueueController* queue) {
  const LibraryActions actions = libraryActions(queue);
  services.tabRoots[ShellTab::Library] = [actions](AppShell*) -> QWidget* {
    return new LibraryScreen(actions, LocalDb::instance());
  };
  services.tabRoots[ShellTab::Local] = [](AppShell* shell) -> QWidget* {
    QPointer<AppShell> s(shell);
    LocalTabScreen::Actions a;
    a.playFiles = [s] {
      if (s) s->pickAndPlayLocalFiles();
    };
    a.playFolder = [s] {
      if (s) s->pickAndPlayLocalFolder();
    };
    a.importSheet = [](QWidget* context) { LocalImportPickers::showLocalImportSheet(context); };
    return new LocalTabScreen(std::move(a), LocalDb::instance());
  };
  services.downloadBanner = [](AppShell* shell) -> QWidget* {
    auto* banner = new DownloadBanner(shell);
    QObject::connect(banner, &DownloadBanner::shownChanged, shell, &AppShell::refresh);
    return banner;
  };
  services.downloadQueueScreen = [](AppShell*) -> QWidget* { return new DownloadQueueScreen; };
}
