#pragma once
// The Stats tab in the shell, its lists playing through the root's context. Called once at
// start-up. GUI thread.

#include "shell/app_shell.h"

struct AppContext;

void wirePageScreens(AppShell::Services& services, const AppContext& ctx);
