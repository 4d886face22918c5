#include "shell/library_wiring.h"

#include "browse/artist_results_screen.h"
#include "browse/playlist_tracks_screen.h"
#include "library/library_screen.h"
#include "library/playlists/add_to_playlist_sheet.h"
#include "library/playlists/library_playlists_screen.h"
#include "blocks/playlist_track_ids.h"
#include "library/local_library_screen.h"
#include "persistence/local_db.h"
#include "persistence/track_record.h"
#include "shell/app_shell.h"
#include "playback/player_controller.h"
#include "playback/queue_controller.h"
#include "blocks/catalogue_routes.h"
#include "screens/home_actions.h"
#include "shell/local_import_pickers.h"
#include "playback/play_intents.h"
#include "blocks/catalogue_routes.h"
#include "ui/app_context.h"
#include "ui/navigator.h"

// Each run of catalogue rows and each run of local records is resolved at once.
QCoro::Task<QStringList> queueTrackIds(std::vector<QueueItemPtr> items) {
  QStringList ids;
  QList<SearchResult> rows;
  QList<TrackRecord> records;
  for (size_t i = 0; i <= items.size(); ++i) {
    const QueueItem* item = i < items.size() ? items[i].get() : nullptr;
    const bool online = item && item->isOnline();
    if (!rows.isEmpty() && (!item || !online)) {
      auto making = trackIdsForResults(std::exchange(rows, {}));
      ids += co_await std::move(making);
    }
    if (!records.isEmpty() && (!item || online)) {
      auto making = trackIdsForRecords(std::exchange(records, {}));
      ids += co_await std::move(making);
    }
    if (!item) break;
    if (online)
      rows << item->row();
    else
      records << item->record();
  }
  co_return ids;
}

namespace {

LibraryActions libraryActions(const AppContext& ctx) {
  PlayIntents* play = ctx.play;
  QPointer<QueueController> q(ctx.queue);
  LibraryActions a;
  a.context = &ctx;
  a.openAlbum = [&ctx](QWidget* from, const AlbumRef& album) { openAlbumPage(from, album, ctx); };
  a.openArtist = [&ctx](QWidget* from, const QString& name, std::optional<QString> artistId,
                        std::optional<QString> collection) {
    Navigator* nav = Navigator::of(from);
    if (!nav) return;
    nav->push(new ArtistResultsScreen(name, std::move(artistId), std::move(collection), ctx),
              QStringLiteral("artist:") + name);
  };
  a.playFileNow = [play](const TrackRecord& t) { play->playLocalFile(t); };
  a.downloadTrack = [q](const LibraryItem& item) {
    if (q) q->downloadLibraryTrack(item);
  };
  a.startLocalQueue = [play](QList<TrackRecord> rows, std::optional<int> start) {
    play->playLocal(rows, start);
  };
  a.addLocalTracks = [play](QList<TrackRecord> rows, bool atEnd) {
    play->enqueueLocal(rows, atEnd ? PlayIntents::Placement::End : PlayIntents::Placement::Next);
  };
  a.startAlbumQueue = [play](QList<SearchResult> rows, std::optional<int> start) {
    play->playRows(rows, start);
  };
  a.addAlbumRows = [play](QList<SearchResult> rows, bool atEnd) {
    play->enqueueRows(rows, atEnd ? PlayIntents::Placement::End : PlayIntents::Placement::Next);
  };
  a.playlistsPage = [&ctx, play]() -> QWidget* {
    PlaylistScreenOps ops;
    ops.onStartAlbumQueue = [play](const QList<SearchResult>& rows, std::optional<int> start) {
      play->playRows(rows, start);
    };
    auto* page = new LibraryPlaylistsScreen(std::move(ops), std::nullopt, ctx);
    page->setObjectName(QStringLiteral("playlists"));  // its route name
    return page;
  };
  // A catalogue playlist kept in the library, as its library button stored it.
  a.cataloguePlaylistPage = [&ctx](const LibraryItem& item) -> QWidget* {
    Playlist p;
    p.id = item.refId;
    p.name = item.name;
    p.authorName = item.artist;
    p.coverUrl = item.artworkUrl;
    p.trackCount = item.playlistCount().value_or(0);
    p.slug = item.collectionSlug.value_or(QString());
    return new PlaylistTracksScreen(p, ctx);
  };
  return a;
}

}  // namespace

QWidget* makeLibraryTab(const AppContext& ctx) {
  return new LibraryScreen(libraryActions(ctx), ctx.db);
}

QWidget* makeLocalTab(AppShell* shell, const AppContext& ctx) {
  QPointer<AppShell> s(shell);
  LocalTabScreen::Actions a;
  a.playFiles = [s] {
    if (s) s->pickAndPlayLocalFiles();
  };
  a.playFolder = [s] {
    if (s) s->pickAndPlayLocalFolder();
  };
  a.importSheet = [](QWidget* context) { LocalImportPickers::showLocalImportSheet(context); };
  return new LocalTabScreen(std::move(a), ctx);
}
