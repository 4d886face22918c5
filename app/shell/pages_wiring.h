#pragma once
// The album, production and container pages and the Stats tab in the shell: the Stats tab's
// root, the shell's album, production and subsong-list pushes on the selected tab, the pages
// catalogue rows open (an album with its opener's play actions, a production, its video, the
// productions browser, the track options), and adding local tracks to the queue. Each slot
// is filled only when no one filled it before. Called once at start-up. GUI thread.

#include "shell/app_shell.h"

class QueueController;
class SyncService;

void wirePageScreens(AppShell::Services& services, QueueController* queue, SyncService* sync);
