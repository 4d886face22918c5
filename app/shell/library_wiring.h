#pragma once
// The library screens in the shell: the Library tab's root, the actions its lists end in
// (opening album and artist pages on the tab, playing a file now, local queues, the
// download of a catalogue track of the library) and the playlists page the library's
// Playlists row opens; the Local tab's root with the shell's play pickers. GUI thread.

#include <QCoro/QCoroTask>
#include <QStringList>
#include <vector>

#include "playback/queue_model.h"

class AppShell;
class QWidget;
struct AppContext;

QWidget* makeLibraryTab(const AppContext& ctx);
QWidget* makeLocalTab(AppShell* shell, const AppContext& ctx);

// The play queue's entries as local track ids, in the queue's order.
QCoro::Task<QStringList> queueTrackIds(std::vector<QueueItemPtr> items);
