#pragma once
// The account in the shell: the one synchroniser of the process behind the shell's sync
// hooks (nudge, kick, polling, the rebinding of a new anonymous account), the account page
// the settings open, and the sync of the screens that ask for one (statistics, local-file
// management). Called once at start-up, before the shell is built. GUI thread.

#include "shell/app_shell.h"

struct AppContext;

void wireAccount(AppShell::Services& services, const AppContext& ctx);
