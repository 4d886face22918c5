#include "shell/pages_wiring.h"

#include <QJsonObject>

#include "browse/artist_results_screen.h"
#include "catalogue/format_metadata.h"
#include "playback/queue_controller.h"
#include "screens/album_detail_screen.h"
#include "screens/container_subsong_screen.h"
#include "screens/option_sheets.h"
#include "screens/production_screen.h"
#include "screens/productions_browse_screen.h"
#include "screens/stats_screen.h"
#include "shell/shell_hooks.h"
#include "ui/navigator.h"

namespace {

std::vector<LocalTrack> localTracksOf(const QList<TrackRecord>& rows) {
  std::vector<LocalTrack> out;
  out.reserve(size_t(rows.size()));
  for (const TrackRecord& r : rows) out.push_back({r.id, r.toPersistMap()});
  return out;
}

// Pushes the page on the selected tab, else on the context's navigator.
void pushPage(QWidget* context, const QString& route, const std::function<QWidget*()>& build) {
  if (AppShell* shell = AppShell::current()) {
    shell->pushOnTab(route, build);
    return;
  }
  if (Navigator* nav = Navigator::of(context)) nav->push(build(), route);
}

void openArtistPage(const QString& name, std::optional<QString> artistId,
                    std::optional<QString> collection) {
  pushPage(nullptr, QStringLiteral("artist:") + artistId.value_or(name),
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
  pushPage(nullptr, QStringLiteral("subsongs:") + key, [row]() -> QWidget* {
    return new ContainerSubsongScreen(
        row,
        [](QWidget*, const SearchResult& r) {
          if (ShellHooks::downloadAndPlayOnline) ShellHooks::downloadAndPlayOnline(r.toJson());
        },
        [](QWidget*, const QList<SearchResult>& rows, std::optional<int> start) {
          QList<QJsonObject> json;
          for (const SearchResult& r : rows) json << r.toJson();
          if (ShellHooks::startAlbumQueue) ShellHooks::startAlbumQueue(json, start);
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

void wirePageScreens(AppShell::Services& services, QueueController* queue) {
  QPointer<QueueController> q(queue);
  services.tabRoots[ShellTab::Stats] = [](AppShell*) -> QWidget* {
    return new StatsScreen([](QWidget* context, const QList<TrackRecord>& tracks,
                              std::optional<int> start) {
      if (ShellHooks::startLocalQueue) ShellHooks::startLocalQueue(context, tracks, start);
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
      pushPage(nullptr, albumRoute(ref), [ref]() -> QWidget* {
        return new AlbumDetailScreen(ref, shellAlbumActions(CatalogueActions::fromShell()));
      });
    };
  if (!ShellHooks::pushProduction)
    ShellHooks::pushProduction = [](const QString& id, const QString& title) {
      pushPage(nullptr, QStringLiteral("production:") + id, [id, title]() -> QWidget* {
        return new ProductionScreen(id.toLongLong(), title.isEmpty() ? std::nullopt : std::optional(title));
      });
    };
  if (!ShellHooks::openSubsongList)
    ShellHooks::openSubsongList = [](const QJsonObject& row) {
      try {
        openSubsongList(SearchResult::fromJson(row));
      } catch (const std::exception&) {
      }
    };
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
      pushPage(context, albumRoute(ref), [ref, given]() -> QWidget* {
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
      pushPage(context, QStringLiteral("productions"), [start]() -> QWidget* {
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
