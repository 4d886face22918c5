/*
 * Applies one addition or removal to the local library and, when asked, queues the matching
 * account record in the same batch. What the batch needs, such as the server id and the app roots,
 * is worked out beforehand and captured by value. The sync service is nudged only after the batch
 * has been awaited, when the record is there to be found. An exception from the batch skips the
 * nudge and reaches the caller.
 */
#include "blocks/library_changes.h"

#include "persistence/local_db.h"
#include "persistence/local_files.h"
#include "persistence/sync_outbox.h"
#include "platform/app_log.h"
#include "sync/library_outbox.h"
#include "sync/sync_service.h"

namespace {
bool isFilePath(const QString& path) {
  return path.startsWith(QLatin1Char('/')) || path.contains(QLatin1String(":\\"));
}
}  // namespace

// An album goes by its albumId and a playlist by its refId. A track uses the path part of its ref
// unless that names a local file. Artists have no id here, and an empty id counts as none.
std::optional<QString> libraryServerId(const QString& type, const QString& refId,
                                       const std::optional<QString>& albumId) {
  std::optional<QString> id;
  if (type == QLatin1String("album"))
    id = albumId;
  else if (type == QLatin1String("playlist"))
    id = refId;
  else if (type == QLatin1String("track")) {
    const QString path = splitLibraryRefId(refId).path;
    if (!isFilePath(path)) id = path;
  }
  if (id && id->isEmpty()) id.reset();
  return id;
}

QCoro::Task<void> applyLibraryChange(LocalDb* db, LibraryChangeRequest r) {
  const LibraryItem& it = r.item;
  const QString type = it.type;
  // Artist changes stay local whatever the request asks for.
  const bool record =
      r.record && (type == QLatin1String("track") || type == QLatin1String("album") ||
                   type == QLatin1String("playlist"));
  const std::optional<QString> serverId = libraryServerId(type, it.refId, it.albumId);
  // Tracks are left out of this message because they are recorded by their ref, without needing a
  // server id.
  if (record && !serverId && type != QLatin1String("track"))
    logLine(logScreens(), QStringLiteral("[LibraryButton] no server id for ") + type +
                              QStringLiteral(" \"") + it.refId +
                              QStringLiteral("\" — favourite kept local, not synced"));
  const localdb::AppRoots roots = localdb::standardAppRoots();
  const bool adding = r.adding;
  // it refers into r, but capturing it by value copies the whole item, so the batch does not
  // depend on r.
  auto writing = db->runBatchWrites([it, adding, record, serverId, roots](sqlite3* c) {
    const auto recordIt = [&] {
      if (!record) return;
      // The record takes the track title where there is one, else the item's name.
      if (it.type == QLatin1String("track")) {
        libraryoutbox::recordTrackMembership(
            c, roots, it.refId, adding,
            {it.trackTitle ? it.trackTitle : std::optional<QString>(it.name), it.artist, it.album,
             it.formatExt});
      } else if (serverId) {
        localdb::LibraryChange change;
        change.itemId = *serverId;
        change.itemType = it.type;
        change.value = adding;
        localdb::queueLibraryChange(c, change);
      }
    };
    if (adding) {
      // An artist now stored under an id may have an older row under the bare name; it is removed
      // first so the two do not stand side by side.
      if (it.type == QLatin1String("artist") && it.refId != it.name)
        localdb::removeFromLibrary(c, QStringLiteral("artist"), it.name);
      localdb::AddToLibrary a;
      a.type = it.type;
      a.refId = it.refId;
      a.name = it.name;
      a.artist = it.artist;
      a.album = it.album;
      a.artworkUrl = it.artworkUrl;
      a.formatExt = it.formatExt;
      a.collectionSlug = it.collectionSlug;
      a.platformName = it.platformName;
      a.filename = it.filename;
      a.albumId = it.albumId;
      localdb::addToLibrary(c, a);
      recordIt();
    } else {
      recordIt();  // before the row goes: a removal names its stored key
      if (it.type == QLatin1String("artist"))
        localdb::removeArtistFromLibrary(c, it.name, it.refId);
      else
        localdb::removeFromLibrary(c, it.type, it.refId);
    }
  });
  co_await writing;
  if (record) SyncService::nudgeIfStarted();
}
