/*
 * Builds the home screen, setting the present bottom inset by hand because the connection delivers
 * only later changes.
 */
#include "shell/home_wiring.h"

#include "screens/home_screen.h"
#include "shell/app_shell.h"
#include "ui/app_context.h"

QWidget* makeHomeTab(AppShell* shell, const AppContext& ctx) {
  auto* home = new HomeScreen(ctx.player, ctx, ctx.db);
  home->setBottomInset(shell->tabBottomInset());
  QObject::connect(shell, &AppShell::insetChanged, home, &HomeScreen::setBottomInset);
  return home;
}
