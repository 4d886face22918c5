#include "shell/library_wiring.h"

#include "browse/artist_results_screen.h"
#include "browse/playlist_tracks_screen.h"
#include "catalogue/download_manager.h"
#include "catalogue/download_status.h"
#include "library/download_banner.h"
#include "library/download_queue_screen.h"
#include "library/library_screen.h"
#include "library/playlists/add_to_playlist_sheet.h"
#include "library/playlists/library_playlists_screen.h"
#include "library/playlists/playlist_track_ids.h"
#include "library/local_library_screen.h"
#include "persistence/local_db.h"
#include "persistence/track_record.h"
#include "playback/player_controller.h"
#include "playback/queue_controller.h"
#include "screens/catalogue_routes.h"
#include "screens/home_actions.h"
#include "shell/local_import_pickers.h"
#include "shell/queue_rows.h"
#include "ui/shell_hooks.h"
#include "ui/navigator.h"

namespace {

// The play queue's entries as local track ids, in the queue's order: each run of catalogue rows
// and each run of local records is resolved at once.
QCoro::Task<QStringList> queueTrackIds(std::vector<QueueItemPtr> items) {
  QStringList ids;
  QList<SearchResult> rows;
  QList<TrackRecord> records;
  for (size_t i = 0; i <= items.size(); ++i) {
    const QueueItem* item = i < items.size() ? items[i].get() : nullptr;
    const bool online = item && item->kind == QueueItem::Kind::Online;
    if (!rows.isEmpty() && (!item || !online)) {
      auto making = trackIdsForResults(std::exchange(rows, {}));
      ids += co_await std::move(making);
    }
    if (!records.isEmpty() && (!item || online)) {
      auto making = trackIdsForRecords(std::exchange(records, {}));
      ids += co_await std::move(making);
    }
    if (!item) break;
    if (online) {
      try {
        rows << SearchResult::fromSaved(item->row);
      } catch (const std::exception&) {
        // a row the queue kept but the catalogue's form refuses adds nothing
      }
    } else {
      TrackRecord t = TrackRecord::fromMap(item->track);
      if (!item->trackId.isEmpty()) t.id = item->trackId;
      records << t;
    }
  }
  co_return ids;
}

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
    q->playSingleFile(load);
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

void wireLibraryScreens(AppShell::Services& services, QueueController* queue,
                        LocalFileHost* localFiles) {
  const LibraryActions actions = libraryActions(queue);
  services.tabRoots[ShellTab::Library] = [actions](AppShell*) -> QWidget* {
    return new LibraryScreen(actions, LocalDb::instance());
  };
  services.tabRoots[ShellTab::Local] = [localFiles](AppShell* shell) -> QWidget* {
    QPointer<AppShell> s(shell);
    LocalTabScreen::Actions a;
    a.playFiles = [s] {
      if (s) s->pickAndPlayLocalFiles();
    };
    a.playFolder = [s] {
      if (s) s->pickAndPlayLocalFolder();
    };
    a.importSheet = [](QWidget* context) { LocalImportPickers::showLocalImportSheet(context); };
    a.localFiles = localFiles;
    return new LocalTabScreen(std::move(a), LocalDb::instance());
  };
  services.downloadBanner = [](AppShell* shell) -> QWidget* {
    auto* banner = new DownloadBanner(shell);
    QObject::connect(banner, &DownloadBanner::shownChanged, shell, &AppShell::refresh);
    // The badges of the rail and the phone bar follow the queue and the status; the status
    // changes with every chunk received, the badges only when their count or mark does.
    auto last = std::make_shared<std::pair<int, bool>>(-1, false);
    const auto follow = [shell, last] {
      const std::pair<int, bool> now{shell->downloadActivityCount(),
                                     DownloadManager::instance().paused()};
      if (now == *last) return;
      *last = now;
      shell->refreshDownloads();
    };
    QObject::connect(&DownloadManager::instance(), &DownloadManager::changed, shell, follow);
    QObject::connect(&DownloadStatus::instance(), &DownloadStatus::changed, shell, follow);
    return banner;
  };
  services.downloadActivityCount = [] {
    return DownloadManager::instance().activityCount(DownloadStatus::instance());
  };
  services.downloadsPaused = [] { return DownloadManager::instance().paused(); };
  services.downloadQueueScreen = [](AppShell*) -> QWidget* { return new DownloadQueueScreen; };
  // The queue panels' "add to a playlist": the whole queue, resolved when the user confirms.
  QPointer<QueueController> q(queue);
  ShellHooks::addQueueToPlaylist = [q](QWidget* context) {
    if (!q || q->queue().isEmpty()) return;
    const std::vector<QueueItemPtr> items = q->queue().items();
    showAddToPlaylistSheet(context, [items] { return queueTrackIds(items); });
  };
  // A catalogue playlist kept in the library opens the catalogue's playlist page.
  LibraryPlaylistsScreen::openCataloguePlaylist = [](QWidget* context, const Playlist& playlist) {
    openCataloguePlaylist(context, playlist, CatalogueActions::fromShell());
  };
}
