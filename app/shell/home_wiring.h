#pragma once
// The Home tab in the shell and the catalogue pages it shares with other tabs: the Home
// screen with the shell's queue operations, its refreshes on tab switches and returns to the
// foreground, the charts and competition pages that the browse landing and podiums open,
// and the song notes sheet of the player. Called once at start-up, before the shell is
// built. GUI thread.

#include "shell/app_shell.h"


struct AppContext;

void wireHomeScreens(AppShell::Services& services, const AppContext& ctx);
