#include "shell/pages_wiring.h"

#include "screens/stats_screen.h"
#include "ui/app_context.h"

void wirePageScreens(AppShell::Services& services, const AppContext& ctx) {
  services.tabRoots[ShellTab::Stats] = [&ctx](AppShell*) -> QWidget* {
    return new StatsScreen(&ctx);
  };
}
