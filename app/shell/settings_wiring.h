#pragma once
// The Settings and About tabs in the shell: their roots, the shell's reactions the data
// pages call (history reload, the database reset, letting go of the downloads before they
// are deleted) and the services the root hands to the pages. Called once at start-up,
// before the shell is built.
// GUI thread.

#include <QString>

#include "shell/app_shell.h"


struct AppContext;

// ctx: the root's router, file panels, local-file host and synchroniser (each outlives the
// shell).
void wireSettingsScreens(AppShell::Services& services, const AppContext& ctx);
