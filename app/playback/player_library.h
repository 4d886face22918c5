#pragma once
// The player core's library slots (PlayerServices) answered by the library database: the
// track and play records, recents, favourites and the queue's artwork and track-id lookups.
// Slots the caller already filled are kept, so tests and later subsystems can override
// any of them. The database is not owned and must outlive the services; everything runs on
// the UI thread, the database work on its own worker.

#include "playback/player_services.h"

class LocalDb;
class PlayerController;

void bindLibraryServices(PlayerServices& services, LocalDb* db);

// The controller follows the database: favourite flag and recents refresh on each change.
void followLibraryChanges(PlayerController* controller, LocalDb* db);
