#pragma once
// The Search tab's root (reset when the tab is chosen again), playing through the root's
// context. Called once at start-up, before the shell is built. GUI thread.

#include "shell/app_shell.h"

struct AppContext;

void wireCatalogueScreens(AppShell::Services& services, const AppContext& ctx);
