#pragma once
// The playlist folder tree as the folder picker lists it: depth first from the top level,
// each parent's children in the order given (callers pass them by name), and folders whose
// parent is gone appended afterwards at the top level. Pure, any thread.

#include "persistence/playlists.h"

#include <QList>

struct FolderRow {
  PlaylistFolder folder;
  int depth = 0;
};

QList<FolderRow> walkFolders(const QList<PlaylistFolder>& folders);

// The folder picker's answer: dismissed (none), the top level, or one folder.
struct FolderChoice {
  std::optional<QString> folderId;  // none: the top level
};
