#include "shell/home_wiring.h"

#include "persistence/local_db.h"
#include "playback/player_controller.h"
#include "playback/play_intents.h"
#include "screens/home_refresh.h"
#include "screens/home_screen.h"
#include "ui/navigator.h"

void wireHomeScreens(AppShell::Services& services, const AppContext& ctx) {
  QPointer<PlayerController> c(ctx.player);
  services.tabRoots[ShellTab::Home] = [c, &ctx](AppShell* shell) -> QWidget* {
    auto* home = new HomeScreen(c, ctx, ctx.db);
    home->setBottomInset(shell->tabBottomInset());
    QObject::connect(shell, &AppShell::insetChanged, home, &HomeScreen::setBottomInset);
    return home;
  };
  services.homeRefresh = [](bool force) { HomeRefresh::instance().refresh(force); };
  services.homeBump = [] { HomeRefresh::instance().refresh(true); };
}
