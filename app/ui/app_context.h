#pragma once
// AppContext: the services a screen works with, handed to it by whoever builds it (the
// shell for its tabs and pages, a page for the pages it opens, a test for its fake). The
// root owns every object it points at and outlives every screen, so a screen may keep the
// reference it was given. Nothing here is process-wide: a screen reaches the queue and the
// pages above it only through the context it holds. GUI thread only.

#include "ui/router.h"

class AlbumServices;
class FilePicker;
class LocalDb;
class LocalFileHost;
class PlayerController;
class PlayIntents;
class PlaylistRemote;
class QueueController;
class SearchClient;
class SyncService;

struct AppContext {
  PlayerController* player = nullptr;
  // The queue itself, for the player's own screens (the queue panel, the transport).
  QueueController* queue = nullptr;
  PlayIntents* play = nullptr;
  Router* router = nullptr;
  LocalDb* db = nullptr;
  // The online catalogue as the search and browse pages ask it, and as the album page does.
  SearchClient* catalogue = nullptr;
  AlbumServices* albums = nullptr;
  // The account synchroniser (absent in tests that have no account).
  SyncService* sync = nullptr;
  // The account's copies of the user's playlists (absent: the playlist pages reach no account).
  PlaylistRemote* playlists = nullptr;
  // The open and save panels.
  FilePicker* files = nullptr;
  // What the local-file operations need above them (the player letting go of deleted files).
  LocalFileHost* localFiles = nullptr;

  // The router when it takes the route, else none: the control that would take it is hidden.
  Router* route(Route r) const { return router && router->can(r) ? router : nullptr; }
  bool can(Route r) const { return route(r) != nullptr; }
};
