#include "shell/home_wiring.h"

#include "persistence/local_db.h"
#include "playback/player_controller.h"
#include "playback/play_intents.h"
#include "screens/home_refresh.h"
#include "screens/home_screen.h"
#include "ui/navigator.h"

namespace {

HomeActions homeActions(const AppContext& ctx) {
  PlayIntents* play = ctx.play;
  Router* router = ctx.router;
  HomeActions a;
  a.context = &ctx;
  a.startAlbumQueue = [play](QWidget*, const QList<SearchResult>& rows, std::optional<int> start) {
    play->playRows(rows, start);
  };
  a.startLocalTrackQueue = [play](QWidget*, const QList<TrackRecord>& tracks,
                                  std::optional<int> start) { play->playLocal(tracks, start); };
  a.onSingleLocalFileReady = [play](const TrackRecord& track) { play->playLocalFile(track); };
  a.addLocalTracks = [play](const QList<TrackRecord>& tracks, bool atEnd) {
    play->enqueueLocal(tracks, atEnd ? PlayIntents::Placement::End : PlayIntents::Placement::Next);
  };
  a.appendSilently = [play](const QList<SearchResult>& rows) {
    play->enqueueRows(rows, PlayIntents::Placement::End, true);
  };
  if (router->can(Route::LocalTopTracks))
    a.localTopTracks = [router](QWidget* context, const QString& title,
                                std::optional<QDateTime> since) {
      std::optional<qint64> from;
      if (since) from = since->toSecsSinceEpoch();
      router->openLocalTopTracks(context, title, from);
    };
  return a;
}

}  // namespace

void wireHomeScreens(AppShell::Services& services, const AppContext& ctx) {
  QPointer<PlayerController> c(ctx.player);
  services.tabRoots[ShellTab::Home] = [c, &ctx](AppShell* shell) -> QWidget* {
    auto* home = new HomeScreen(c, homeActions(ctx), ctx.db);
    home->setBottomInset(shell->tabBottomInset());
    QObject::connect(shell, &AppShell::insetChanged, home, &HomeScreen::setBottomInset);
    return home;
  };
  services.homeRefresh = [](bool force) { HomeRefresh::instance().refresh(force); };
  services.homeBump = [] { HomeRefresh::instance().refresh(true); };
}
