#pragma once
// Housekeeping of rows that no longer stand for anything: the orphan purge of tracks and
// recent albums, the listing of library track items that cannot stay, and the clearing
// of the format-metadata caches. Plain functions over a connection (LocalDb's worker).
//
// A file is judged in three states: a file on a drive that is not mounted is
// unreachable, not missing, so unplugging a disk never purges its rows.

#include "persistence/sqlite_db.h"

#include <functional>
#include <optional>

namespace localdb {

enum class FileState { present, missing, unreachable };
// Default judgement: missing only when the folder that would hold the volume is there and
// no library root above the file is gone.
FileState fileState(const QString& path);
using FileStateFn = std::function<FileState(const QString&)>;

// Deletes track rows with neither a catalogue song nor a reachable-but-gone file (rows
// with user state: library, favourite, plays, stay), then recent albums whose file is
// gone. Returns the track rows deleted; does not notify.
int purgeOrphanEntries(sqlite3* db, const FileStateFn& state = fileState);

struct MissingLibraryEntry {
  QString refId;
  QString name;
  qint64 subsongIdx = 0;
  std::optional<QString> extKey;
};
// An import is listed only when its file is missing, not when it is out of reach (its drive
// or the imports folder away). state may throw: the error is the caller's.
QList<MissingLibraryEntry> missingLocalLibraryEntries(sqlite3* db, bool includeMissingImports,
                                                      const FileStateFn& state = fileState);

void clearMetadataCache(sqlite3* db);

}  // namespace localdb
