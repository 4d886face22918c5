/*
 * Turns the local library into queued changes for an account, and picks the entries of vanished
 * files that may be purged. publishLibrary() translates each library item into the identity the
 * account uses: a catalogue id, an album or playlist id, or a key with a JSON snapshot for a file
 * outside the catalogue. Both functions tell disk files from catalogue references by the shape of
 * the path alone.
 */
#include "sync/account_rebind.h"

#include <QJsonDocument>

#include "catalogue/search_result.h"
#include "persistence/library_items.h"
#include "persistence/sync_outbox.h"

namespace {

// Matches "/music/a.mod" and "C:\music\a.mod"; whatever else comes in counts as a catalogue
// reference.
bool isLocalPath(const QString& path) {
  return path.startsWith(QLatin1Char('/')) || path.contains(QLatin1String(":\\"));
}

// The membership, and the favourite beside it: a membership row alone would publish the
// item as saved but not as a favourite. Playlists carry no favourite.
void queueWithFavourite(sqlite3* db, localdb::LibraryChange change, bool favourite,
                        FavouriteMarks marks) {
  change.value = true;
  localdb::queueLibraryChange(db, change);
  if (change.itemType == QLatin1String("playlist")) return;
  // A song that is no favourite queues one change under favouritesOnly. Under asTheyStand it
  // queues a second one with favourite false, which is what lets the local mark override the
  // account's.
  if (!favourite && marks == FavouriteMarks::favouritesOnly) return;
  change.favourite = favourite;
  localdb::queueLibraryChange(db, change);
}

}  // namespace

// Counts items, not queued changes: a favourite song queues two and adds one.
int publishLibrary(sqlite3* db, const localdb::AppRoots& roots, FavouriteMarks marks) {
  int queued = 0;
  for (const LibraryItem& item : localdb::getLibraryItems(db)) {
    localdb::LibraryChange c;
    if (item.type == QLatin1String("track")) {
      const LibraryRefParts parts = splitLibraryRefId(item.refId);
      if (parts.path.isEmpty()) continue;
      const qint64 sub = parts.subsong.value_or(0);
      c.itemType = QStringLiteral("song");
      if (isLocalPath(parts.path)) {
        PlaylistExtRef ref;
        ref.fileName = parts.path.section(QLatin1Char('/'), -1);
        ref.relPath = localdb::relPathOf(roots, parts.path);
        ref.subsongIdx = sub;
        // Keeps apart what sub cannot: a path without a subsong gives 0 and whole true, an
        // explicit subsong 0 gives 0 and whole false.
        ref.whole = !parts.subsong.has_value();
        ref.title = item.trackTitle ? item.trackTitle : std::optional<QString>(item.name);
        ref.artist = item.artist;
        ref.album = item.album;
        ref.formatExt = item.formatExt;
        c.subsongIdx = sub;
        // A key the item already carries wins over a derived one, so the entry keeps its identity.
        c.extKey = item.extKey && !item.extKey->isEmpty()
                       ? *item.extKey
                       : localdb::localLibraryKey(ref.fileName, sub, ref.relPath, QString(),
                                                  ref.whole);
        c.extRef = QString::fromUtf8(QJsonDocument(ref.toJson()).toJson(QJsonDocument::Compact));
      } else {
        const auto [id, subsong] = catalogueSongRef(parts.path, sub);
        // When no catalogue id can be read from the path, the path itself serves as the id.
        c.itemId = id.value_or(parts.path);
        c.subsongIdx = subsong;
      }
    } else if (item.type == QLatin1String("album")) {
      if (!item.albumId || item.albumId->isEmpty()) continue;
      c.itemId = *item.albumId;
      c.itemType = QStringLiteral("album");
    } else if (item.type == QLatin1String("playlist")) {
      if (item.refId.isEmpty()) continue;
      c.itemId = item.refId;
      c.itemType = QStringLiteral("playlist");
    } else {
      continue;
    }
    queueWithFavourite(db, c, item.isFavorite, marks);
    ++queued;
  }
  return queued;
}

QList<localdb::MissingLibraryEntry> purgeCandidates(sqlite3* db, bool includeMissingImports) {
  QList<localdb::MissingLibraryEntry> entries =
      localdb::missingLocalLibraryEntries(db, includeMissingImports);
  entries.removeIf([](const localdb::MissingLibraryEntry& e) {
    const QString path = splitLibraryRefId(e.refId).path;
    // The disk is asked only about local paths; entries with any other kind of path stay in the
    // list.
    return isLocalPath(path) && localdb::fileState(path) == localdb::FileState::unreachable;
  });
  return entries;
}
