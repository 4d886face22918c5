#pragma once
// The shared artwork cache on disk (<cache folder>/artwork): the file half of clearing
// it, for start-up's clean-up and for the artwork store of the player screen, which also
// forgets what it holds in memory. Plain function; any thread.

#include <QString>

// Deletes every plain file directly inside cacheRoot/artwork and answers how many went.
// Links (even to files) and sub-folders stay; nothing outside the folder is touched.
// A missing folder gives 0; a file that cannot be deleted is skipped.
int clearArtworkCacheFiles(const QString& cacheRoot);
