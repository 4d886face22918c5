#pragma once
// The library screens in the shell: the Library tab's root, the actions its lists end in
// (opening album and artist pages on the tab, playing a file now, local queues, the
// download of a catalogue track of the library) and the playlists page the library's
// Playlists row opens once that module is built. Called once at start-up, before the shell
// is built. GUI thread.

#include "shell/app_shell.h"

class LocalFileHost;
class QueueController;

void wireLibraryScreens(AppShell::Services& services, QueueController* queue,
                        LocalFileHost* localFiles);
