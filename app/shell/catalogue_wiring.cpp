#include "shell/catalogue_wiring.h"

#include "browse/search_screen.h"
#include "ui/app_context.h"

void wireCatalogueScreens(AppShell::Services& services, const AppContext& ctx) {
  services.tabRoots[ShellTab::Search] = [&ctx](AppShell* shell) -> QWidget* {
    auto* screen = new SearchScreen(ctx);
    QObject::connect(shell, &AppShell::searchReselected, screen,
                     [screen] { screen->resetAllCriteria(); });
    return screen;
  };
}
