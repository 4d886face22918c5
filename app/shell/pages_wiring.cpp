#include "shell/pages_wiring.h"

#include <QJsonObject>

#include "browse/artist_results_screen.h"
#include "catalogue/format_metadata.h"
#include "persistence/track_record.h"
#include "playback/queue_controller.h"
#include "screens/album_detail_screen.h"
#include "screens/container_subsong_screen.h"
#include "screens/option_sheets.h"
#include "screens/production_screen.h"
#include "screens/productions_browse_screen.h"
#include "screens/home_actions.h"
#include "screens/stats_screen.h"
#include "screens/stats_top_lists.h"
#include "shell/queue_rows.h"
#include "ui/shell_hooks.h"
#include "ui/navigator.h"

namespace {

void openArtistPage(const QString& name, std::optional<QString> artistId,
                    std::optional<QString> collection) {
  AppShell::pushPage(nullptr, QStringLiteral("artist:") + artistId.value_or(name),
           [name, artistId, collection]() -> QWidget* {
             return new ArtistResultsScreen(name, artistId, collection, CatalogueActions::fromShell());
           });
}

AlbumPageActions shellAlbumActions(CatalogueActions catalogue) {
  AlbumPageActions a;
  a.catalogue = catalogue.orShell();
  a.openArtist = [](const QString& name, std::optional<QString> id) {
    openArtistPage(name, id, std::nullopt);
  };
  a.startLocalQueue = [](const QList<TrackRecord>& tracks, std::optional<int> start) {
    if (ShellHooks::startLocalQueue) ShellHooks::startLocalQueue(nullptr, tracks, start);
  };
  return a;
}

QString albumRoute(const AlbumRef& ref) {
  return QStringLiteral("album:") + ref.albumId.value_or(ref.name);
}

AlbumRef albumRefOf(const AlbumPageRef& a) {
  AlbumRef ref;
  ref.name = a.title;
  ref.albumId = a.albumId && !a.albumId->isEmpty() ? a.albumId : std::nullopt;
  ref.platform = a.platform && !a.platform->isEmpty() ? a.platform : std::nullopt;
  if (!a.collection.isEmpty()) ref.collection = a.collection;
  ref.artworkUrl = a.artworkUrl && !a.artworkUrl->isEmpty() ? a.artworkUrl : std::nullopt;
  return ref;
}

void openSubsongList(const SearchResult& row) {
  QString key = row.songId;
  if (key.isEmpty()) key = row.localPath.value_or(QString());
  if (key.isEmpty()) key = row.title.value_or(QString());
  AppShell::pushPage(nullptr, QStringLiteral("subsongs:") + key, [row]() -> QWidget* {
    return new ContainerSubsongScreen(
        row,
        [](QWidget*, const SearchResult& r) {
          if (ShellHooks::downloadAndPlayOnline) ShellHooks::downloadAndPlayOnline(r);
        },
        [](QWidget*, const QList<SearchResult>& rows, std::optional<int> start) {
          if (ShellHooks::startAlbumQueue) ShellHooks::startAlbumQueue(rows, start);
        },
        [](const QString& name) { openArtistPage(name, std::nullopt, std::nullopt); });
  });
}

// The row a local file's subsong list is opened for.
SearchResult rowOfLocalTrack(const TrackRecord& t) {
  SearchResult r;
  r.songId = t.onlineId.value_or(QString());
  r.collection = t.collectionSlug.value_or(QString());
  r.title = uadeDisplayName(t.filePath);
  r.filename = t.filePath.section(QLatin1Char('/'), -1);
  r.album = t.metaAlbum;
  r.albumId = t.albumId;
  r.year = t.year;
  r.platform = t.platformName;
  r.artworkUrl = t.artworkUrl;
  r.formatExt = t.formatExt.value_or(QString());
  if (t.artist && !t.artist->isEmpty()) r.artistNames = {*t.artist};
  r.subsongIdx = 0;
  r.subsongCount = t.subsongCount;
  r.localPath = t.filePath;
  r.totalCount = -1;
  return r;
}

}  // namespace

void wirePageScreens(AppShell::Services& services, QueueController* queue, SyncService* sync) {
  QPointer<QueueController> q(queue);
  const LocalQueueStart startLocal = [](QWidget* context, const QList<TrackRecord>& tracks,
                                        std::optional<int> start) {
    if (ShellHooks::startLocalQueue) ShellHooks::startLocalQueue(context, tracks, start);
  };
  services.tabRoots[ShellTab::Stats] = [startLocal, sync](AppShell*) -> QWidget* {
    return new StatsScreen(startLocal, nullptr, sync);
  };
  // Home's "See all" of the user's own top tracks opens the Stats tab's page.
  HomeRoutes::localTopTracks = [startLocal](QWidget* context, const QString& title,
                                            std::optional<QDateTime> since) {
    std::optional<qint64> from;
    if (since) from = since->toSecsSinceEpoch();
    AppShell::pushPage(context, QStringLiteral("local-top-tracks"), [=]() -> QWidget* {
      return new LocalTopTracksScreen(title, from, startLocal);
    });
  };
  if (!ShellHooks::onLocalQueueAdd)
    ShellHooks::onLocalQueueAdd = [q](const QList<TrackRecord>& tracks, bool atEnd) {
      if (q && !tracks.isEmpty()) q->addLocalTracks(localTracksOf(tracks), atEnd);
    };
  if (!ShellHooks::pushAlbumScreen)
    ShellHooks::pushAlbumScreen = [](const QString& title, const QString& albumId,
                                     const QString& artworkUrl, const QString& collection,
                                     const QString& platform) {
      AlbumPageRef a{title, albumId, platform, collection, artworkUrl};
      const AlbumRef ref = albumRefOf(a);
      AppShell::pushPage(nullptr, albumRoute(ref), [ref]() -> QWidget* {
        return new AlbumDetailScreen(ref, shellAlbumActions(CatalogueActions::fromShell()));
      });
    };
  if (!ShellHooks::pushProduction)
    ShellHooks::pushProduction = [](const QString& id, const QString& title) {
      AppShell::pushPage(nullptr, QStringLiteral("production:") + id, [id, title]() -> QWidget* {
        return new ProductionScreen(id.toLongLong(), title.isEmpty() ? std::nullopt : std::optional(title));
      });
    };
  if (!ShellHooks::openSubsongList)
    ShellHooks::openSubsongList = [](const SearchResult& row) { openSubsongList(row); };
  if (!ShellHooks::openSubsongListForTrack)
    ShellHooks::openSubsongListForTrack = [](const QJsonObject& track) {
      const TrackRecord t = TrackRecord::fromMap(track.toVariantMap());
      if (t.filePath.isEmpty()) return;
      openSubsongList(rowOfLocalTrack(t));
    };
  if (!CatalogueRoutes::albumPage)
    CatalogueRoutes::albumPage = [](QWidget* context, const AlbumPageRef& album,
                                    const CatalogueActions& actions) {
      const AlbumRef ref = albumRefOf(album);
      const CatalogueActions given = actions;
      AppShell::pushPage(context, albumRoute(ref), [ref, given]() -> QWidget* {
        return new AlbumDetailScreen(ref, shellAlbumActions(given));
      });
    };
  if (!CatalogueRoutes::productionPage)
    CatalogueRoutes::productionPage = [](QWidget* context, const ProductionSearchRow& row) {
      openProductionOn(Navigator::of(context), row.production);
    };
  if (!CatalogueRoutes::productionVideo)
    CatalogueRoutes::productionVideo = [](QWidget* context, const ProductionSearchRow& row) {
      openProductionVideo(context, row.production);
    };
  if (!CatalogueRoutes::productions)
    CatalogueRoutes::productions = [](QWidget* context, const CatalogueActions& actions) {
      const CatalogueActions a = actions.orShell();
      AlbumQueueStart start;
      if (a.playList) start = a.playList;
      AppShell::pushPage(context, QStringLiteral("productions"), [start]() -> QWidget* {
        return new ProductionsBrowseScreen(start);
      });
    };
  if (!CatalogueRoutes::trackOptions)
    CatalogueRoutes::trackOptions = [](QWidget* context, const SearchResult& row) {
      TrackOptionsActions a;
      QPointer<QWidget> ctx(context);
      a.openAlbum = [ctx](const AlbumPageRef& album) {
        CatalogueRoutes::openAlbum(ctx, album, CatalogueActions::fromShell());
      };
      a.openArtist = [](const QString& name, const QString& collection, std::optional<QString> id) {
        openArtistPage(name, id, collection.isEmpty() ? std::nullopt : std::optional(collection));
      };
      if (CatalogueRoutes::tagResults)
        a.openTag = [ctx](const QString& tag, const QString& category) {
          if (ctx && CatalogueRoutes::tagResults)
            CatalogueRoutes::tagResults(ctx, tag, category.isEmpty() ? std::nullopt : std::optional(category),
                                        CatalogueActions::fromShell());
        };
      else if (ShellHooks::pushTagSearch)
        a.openTag = [](const QString& tag, const QString& category) {
          if (ShellHooks::pushTagSearch) ShellHooks::pushTagSearch(tag, category);
        };
      showTrackOptions(context, row, a);
    };
}
