/*
 * Tells the account about plays and favourite changes, with the library database as the queue for
 * what still has to be sent. A catalogue song's play is sent directly first and queued only when
 * that does not succeed; the other three kinds go straight to the queue. Files outside the
 * catalogue are described by a snapshot, from which both their key and their JSON are made. Each
 * queue write is awaited before the synchroniser is nudged, so the entry is in place by then.
 */
#include "playback/quaven_db_account_outbox.h"
#include "playback/playback_util.h"

#include <QJsonDocument>
#include <stdexcept>

#include "catalogue/quaven_db.h"
#include "catalogue/search_result.h"
#include "persistence/local_db.h"
#include "persistence/sync_outbox.h"
#include "playback/queue_model.h"
#include "sync/sync_service.h"

namespace {

// What the account is told of a file outside the catalogue (one subsong of it).
PlaylistExtRef snapshotOf(const Track& track, const QString& relPath) {
  // ref.whole is not set here, so keyOf reads its default. The full filePath is not copied as it
  // stands; relPath carries the location.
  PlaylistExtRef ref;
  ref.fileName = lastPathComponent(track.filePath);
  ref.relPath = playutil::nonEmptyText(relPath);
  ref.entryPath = track.entryPath;
  ref.subsongIdx = track.subsongIdx;
  ref.title = playutil::nonEmptyText(track.title);
  ref.artist = playutil::nonEmptyText(track.artist);
  ref.album = playutil::nonEmptyText(track.album);
  ref.formatExt = playutil::nonEmptyText(track.formatExt);
  ref.durationS = track.durationS;
  return ref;
}

// Title, artist, album and duration are left out, so correcting a file's tags does not change its
// key.
QString keyOf(const PlaylistExtRef& ref) {
  return localdb::localLibraryKey(ref.fileName, ref.subsongIdx, ref.relPath, ref.entryPath,
                                  ref.whole);
}

// The synchroniser the shell started (none in tests of the player alone).
void nudgeSync(qint64 delayMs) { SyncService::nudgeIfStarted(delayMs); }

QString jsonText(const PlaylistExtRef& ref) {
  return QString::fromUtf8(QJsonDocument(ref.toJson()).toJson(QJsonDocument::Compact));
}

}  // namespace

QuavenDbAccountOutbox::QuavenDbAccountOutbox(LocalDb* db) : db_(db) {}

// The throw happens inside the calling coroutine and so reaches whoever awaits it. In logPlay this
// is called only after the direct send, which a null db_ therefore does not prevent.
LocalDb& QuavenDbAccountOutbox::db() const {
  if (!db_) throw std::runtime_error("library database closed");
  return *db_;
}

QCoro::Task<bool> QuavenDbAccountOutbox::logPlay(QString backend, qint64 listenedMs,
                                                 QString songId, std::optional<qint64> playEventId,
                                                 qint64 playedAt) {
  auto sending = QuavenDb::logPlay(songId, listenedMs, backend, playedAt);
  if (co_await sending) co_return true;
  if (!playLogSongId(songId)) co_return false;  // no catalogue song: nothing to keep
  // The playedAt already sent is queued again, so a later delivery names the same play. The result
  // stays false: the play is stored, but the service has not taken it.
  auto queuing = db().queueSongPlay(songId, listenedMs, playedAt, playEventId,
                                    playutil::nonEmptyText(backend));
  co_await queuing;
  nudgeSync(SyncService::kNudgeExtPlayMs);
  co_return false;
}

QCoro::Task<void> QuavenDbAccountOutbox::recordExtPlay(PlayReport play) {
  const PlaylistExtRef ref = snapshotOf(play.track, play.relPath);
  const QString key = keyOf(ref);
  // Puts the key on the track's row before the play is queued; if this throws, nothing is queued
  // and no nudge follows.
  if (play.trackId) co_await db().setTrackExtKey(*play.trackId, key);
  co_await db().queueExtPlay(key, jsonText(ref), play.listenedMs, play.playedAt, play.playEventId,
                             playutil::nonEmptyText(play.backendName));
  nudgeSync(SyncService::kNudgeExtPlayMs);
}

QCoro::Task<void> QuavenDbAccountOutbox::recordLibraryChange(QString catalogueId, QString type,
                                                             bool favourite, int subsongIdx) {
  const auto [id, subsong] = catalogueSongRef(catalogueId, subsongIdx);
  localdb::LibraryChange change;
  // Without an id from catalogueSongRef the given one is used unchanged. The subsong stored below
  // is the one it returned, not the parameter.
  change.itemId = id.value_or(catalogueId);
  change.itemType = type;
  // A favourite is in the library either way; the gesture carries the flag.
  change.value = true;
  change.favourite = favourite;
  change.subsongIdx = subsong;
  co_await db().queueLibraryChange(change);
  nudgeSync(SyncService::kNudgeLibraryMs);
}

QCoro::Task<void> QuavenDbAccountOutbox::recordLocalLibraryChange(LocalFavouriteChange local) {
  const PlaylistExtRef ref = snapshotOf(local.track, local.relPath);
  localdb::LibraryChange change;
  change.itemType = QStringLiteral("song");
  change.value = true;
  // The key and the JSON identify the file in place of itemId, which is not set. Removing a
  // favourite queues value true with favourite false.
  change.extKey = keyOf(ref);
  change.extRef = jsonText(ref);
  change.favourite = local.favourite;
  change.subsongIdx = ref.subsongIdx;
  co_await db().queueLibraryChange(change);
  nudgeSync(SyncService::kNudgeLibraryMs);
}
