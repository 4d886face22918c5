#include "shell/home_wiring.h"

#include "persistence/local_db.h"
#include "playback/player_controller.h"
#include "screens/chart_screens.h"
#include "screens/competition_screen.h"
#include "screens/home_refresh.h"
#include "screens/home_screen.h"
#include "shell/queue_rows.h"
#include "ui/navigator.h"

namespace {

HomeActions homeActions(QueueController* queue) {
  QPointer<QueueController> q(queue);
  HomeActions a;
  a.startAlbumQueue = [q](QWidget*, const QList<SearchResult>& rows, std::optional<int> start) {
    if (q && !rows.isEmpty()) q->startAlbumQueue(rows, start);
  };
  a.startLocalTrackQueue = [q](QWidget*, const QList<TrackRecord>& tracks,
                               std::optional<int> start) {
    if (q && !tracks.isEmpty()) q->startLocalTrackQueue(localTracksOf(tracks), start);
  };
  a.onSingleLocalFileReady = [q](const TrackRecord& track) {
    if (!q) return;
    TrackLoad load;
    load.track = track.track();
    q->playSingleFile(load);
  };
  a.addLocalTracks = [q](const QList<TrackRecord>& tracks, bool atEnd) {
    if (q && !tracks.isEmpty()) q->addLocalTracks(localTracksOf(tracks), atEnd);
  };
  a.appendSilently = [q](const QList<SearchResult>& rows) {
    if (q && !rows.isEmpty()) q->addRows(rows, true, true);
  };
  // The user's own top tracks page belongs to the Stats tab; its card shows once that page
  // is there.
  if (HomeRoutes::localTopTracks) a.localTopTracks = HomeRoutes::localTopTracks;
  return a;
}

}  // namespace

void wireHomeScreens(AppShell::Services& services, PlayerController* controller,
                     QueueController* queue) {
  QPointer<PlayerController> c(controller);
  QPointer<QueueController> q(queue);
  services.tabRoots[ShellTab::Home] = [c, q](AppShell* shell) -> QWidget* {
    auto* home = new HomeScreen(c, homeActions(q), LocalDb::instance());
    home->setBottomInset(shell->tabBottomInset());
    QObject::connect(shell, &AppShell::insetChanged, home, &HomeScreen::setBottomInset);
    return home;
  };
  services.homeRefresh = [](bool force) { HomeRefresh::instance().refresh(force); };
  services.homeBump = [] { HomeRefresh::instance().refresh(true); };
  CatalogueRoutes::charts = [](QWidget* context, const CatalogueActions& actions) {
    AppShell::pushPage(context, QStringLiteral("charts"), [actions] { return new ChartsScreen(actions); });
  };
  CatalogueRoutes::competitionPage = [](QWidget* context, qint64 id, const QString& name) {
    openCompetition(context, id, name);
  };
}
