#pragma once
// The catalogue screens in the shell: the Search tab's root (reset when the tab is chosen
// again), the route pushes the catalogue pages ask for (a tag search, a group page, on the
// selected tab) and the queue operations their play actions end in (start a queue of
// catalogue rows, play one row, add a song or rows next or last, download and play one
// song, featured radio, download the current track again), each filled only when no one
// filled it before. Called once at start-up, before the shell is built. GUI thread.

#include "shell/app_shell.h"

class LocalFileHost;
class QueueController;

void wireCatalogueScreens(AppShell::Services& services, QueueController* queue,
                          LocalFileHost* localFiles = nullptr);
