// LocalDb's asynchronous layer over the housekeeping: orphan rows, library entries that
// cannot stay, the format metadata caches (the SQL is in orphan_purge).
#include "persistence/local_db.h"

using namespace localdb;

QCoro::Task<int> LocalDb::purgeOrphanEntries() {
  return call(localdb::purgeOrphanEntries, FileStateFn(fileState));
}
QCoro::Task<QList<MissingLibraryEntry>> LocalDb::missingLocalLibraryEntries(
    bool includeMissingImports) {
  return call(localdb::missingLocalLibraryEntries, includeMissingImports, FileStateFn(fileState));
}
QCoro::Task<void> LocalDb::clearMetadataCache() { return call(localdb::clearMetadataCache); }
