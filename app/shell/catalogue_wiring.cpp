/*
 * Builds the search screen, which is also the connection's context object: the connection ends
 * with it, so the captured pointer cannot dangle.
 */
#include "shell/catalogue_wiring.h"

#include "browse/search_screen.h"
#include "shell/app_shell.h"
#include "ui/app_context.h"

QWidget* makeSearchTab(AppShell* shell, const AppContext& ctx) {
  auto* screen = new SearchScreen(ctx);
  QObject::connect(shell, &AppShell::searchReselected, screen,
                   [screen] { screen->resetAllCriteria(); });
  return screen;
}
