#pragma once
// The library work of a change of account, as plain functions over a connection: queuing
// the whole local library for the account it is published to, and the keys under which the
// account knows the entries of files that are gone.

#include <QStringList>

#include "persistence/local_files.h"
#include "persistence/orphan_purge.h"
#include "persistence/sqlite_db.h"

// Which favourite marks go with the items: only those of favourites (an account that holds
// nothing yet), or every song's and album's as it stands (a restored backup, whose marks
// must win over the account's newer ones).
enum class FavouriteMarks { favouritesOnly, asTheyStand };

// Queues an addition of every library item for the account: catalogue songs, albums with
// an id, saved playlists and files outside the catalogue (under the key the account knows
// them by, with their snapshot), with their favourite marks. The number of items queued;
// albums without an id are left out.
int publishLibrary(sqlite3* db, const localdb::AppRoots& roots,
                   FavouriteMarks marks = FavouriteMarks::favouritesOnly);

// The library entries of files that are gone, leaving out those on a drive that is not
// mounted (unavailable for now, not gone). Reads the disk.
QList<localdb::MissingLibraryEntry> purgeCandidates(sqlite3* db, bool includeMissingImports);

