#pragma once
// Playing a library track: its stored track row is looked up (by catalogue id, by subsong,
// by file), the play choice is asked while the player is busy, and the file is played now,
// next or last; a whole multi-subsong file becomes a queue of its subsongs. A track the
// library has no row for (or, with checkOnDisk, whose file is gone) is downloaded instead.
// Everything goes through the context's play intents. GUI thread.

#include "persistence/library_items.h"

#include <QCoro/QCoroTask>
#include <QPointer>

struct AppContext;
class QWidget;

QCoro::Task<void> playLibraryTrack(QPointer<QWidget> context, const AppContext* app,
                                   LibraryItem item, bool checkOnDisk);
