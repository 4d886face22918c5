#include "shell/catalogue_wiring.h"

#include "browse/browser_routes.h"
#include "browse/group_screen.h"
#include "browse/search_screen.h"
#include "playback/queue_controller.h"
#include "ui/shell_hooks.h"

void wireCatalogueScreens(AppShell::Services& services, QueueController* queue,
                          LocalFileHost* localFiles) {
  installBrowserRoutes(localFiles);
  services.tabRoots[ShellTab::Search] = [](AppShell* shell) -> QWidget* {
    auto* screen = new SearchScreen(CatalogueActions::fromShell());
    QObject::connect(shell, &AppShell::searchReselected, screen,
                     [screen] { screen->resetAllCriteria(); });
    return screen;
  };
  ShellHooks::pushTagSearch = [](const QString& tag, const QString& category) {
    const std::optional<QString> cat = category.isEmpty() ? std::nullopt : std::optional(category);
    if (AppShell* shell = AppShell::current())
      shell->pushOnTab(SearchScreen::tagRoute(tag, cat), [tag, cat]() -> QWidget* {
        return new SearchScreen(CatalogueActions::fromShell(), {tag}, cat);
      });
  };
  ShellHooks::pushGroup = [](const QString& name, const QString& tagId) {
    if (AppShell* shell = AppShell::current())
      shell->pushOnTab(QStringLiteral("group:") + name, [name, tagId]() -> QWidget* {
        return new GroupScreen(name, tagId.isEmpty() ? std::nullopt : std::optional(tagId),
                               CatalogueActions::fromShell());
      });
  };
  if (!queue) return;
  QPointer<QueueController> q(queue);
  if (!ShellHooks::startAlbumQueue)
    ShellHooks::startAlbumQueue = [q](const QList<SearchResult>& rows, std::optional<int> start) {
      if (q && !rows.isEmpty()) q->startAlbumQueue(rows, start);
    };
  if (!ShellHooks::playSong)
    ShellHooks::playSong = [q](const SearchResult& row) {
      if (q) q->startAlbumQueue({row}, 0);
    };
  if (!ShellHooks::onQueueAdd)
    ShellHooks::onQueueAdd = [q](const SearchResult& row, bool atEnd) {
      if (q) q->addSong(row, atEnd);
    };
  if (!ShellHooks::onAlbumQueueAdd)
    ShellHooks::onAlbumQueueAdd = [q](const QList<SearchResult>& rows, bool atEnd) {
      if (q) q->addRows(rows, atEnd);
    };
  if (!ShellHooks::downloadAndPlayOnline)
    ShellHooks::downloadAndPlayOnline = [q](const SearchResult& row) {
      if (q) q->downloadAndPlayOnline(row);
    };
  if (!ShellHooks::startFeaturedRadio)
    ShellHooks::startFeaturedRadio = [q](const QList<QJsonObject>& featured) {
      QList<QueueController::RadioSeed> seeds;
      for (const QJsonObject& s : featured)
        seeds.append(
            {s.value(QStringLiteral("kind")).toString(), s.value(QStringLiteral("id")).toString()});
      if (q) q->startFeaturedRadio(seeds);
    };
  if (!ShellHooks::redownloadCurrentTrack)
    ShellHooks::redownloadCurrentTrack = [q] {
      if (q) q->redownloadCurrentTrack();
    };
}
