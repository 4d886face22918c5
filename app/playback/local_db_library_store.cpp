/*
 * Answers the player core's library calls from the library database. Calls with a result go
 * through db() and hand their failure to whoever awaits them; writes nobody waits for test the
 * pointer themselves and give their task to a wrapper that catches its failure. Tracks coming from
 * the player are converted to the database's own record types on the way in. The track-id lookups
 * create a row for a local file that has none yet.
 */
#include "playback/local_db_library_store.h"
#include "playback/playback_util.h"

#include <QStandardPaths>
#include <stdexcept>

#include "catalogue/search_result.h"
#include "persistence/library_identity.h"
#include "persistence/library_items.h"
#include "persistence/local_db.h"
#include "persistence/local_files.h"
#include "persistence/track_queries.h"
#include "platform/app_log.h"
#include "playback/player_controller.h"
#include "playback/queue_model.h"

namespace {

// Writes nobody waits for still report their failure.
QCoro::Task<void> logFailure(QCoro::Task<void> task, const char* what) {
  // The task is taken by value, so this coroutine's frame owns it while the write runs. `what` is
  // kept only as a pointer and must outlive the write, as the string literals passed in this class
  // do.
  try {
    co_await std::move(task);
  } catch (const std::exception& e) {
    logLine(logPlayback(),
            QString::fromUtf8(what) + QStringLiteral(" ERROR: ") + QString::fromUtf8(e.what()));
  }
}

// A write whose failure changes nothing for anyone.
QCoro::Task<void> ignoreFailure(QCoro::Task<void> task) {
  try {
    co_await std::move(task);
  } catch (const std::exception&) {
  }
}

}  // namespace

LocalDbLibraryStore::LocalDbLibraryStore(LocalDb* db) : db_(db) {}

// The QPointer turns null when the database object is destroyed. The methods that call this are
// coroutines, so the exception is stored in their task and reaches the caller when it awaits.
LocalDb& LocalDbLibraryStore::db() const {
  if (!db_) throw std::runtime_error("library database closed");
  return *db_;
}

QCoro::Task<QString> LocalDbLibraryStore::upsertTrack(Track track) {
  // A file's row keeps the catalogue song it was stored for: another song that lands on the
  // same path, or a library reference, never relabels it.
  if (!track.onlineId.isEmpty()) {
    // Taken before the loop, which may clear the track's id. An id that names no catalogue song is
    // compared as it stands.
    const QString mine = catalogueSongId(track.onlineId).value_or(track.onlineId);
    for (const TrackRecord& r : co_await db().getTracksForFile(track.filePath)) {
      // One file can hold several subsongs and archive entries; only the row for the same pair
      // decides.
      if (r.subsongIdx != track.subsongIdx || r.entryPath != track.entryPath) continue;
      const std::optional<QString> theirs = catalogueSongId(r.onlineId);
      // If the row belongs to song A and the track arrives for song B, the track loses its online
      // id and is stored without one. Case is ignored, and a row without a catalogue song blocks
      // nothing.
      if (theirs && theirs->compare(mine, Qt::CaseInsensitive) != 0) track.onlineId.clear();
    }
  }
  co_return co_await db().upsertTrack(track.toUpsert());
}

QCoro::Task<qint64> LocalDbLibraryStore::recordPlay(QString trackId, QString backend,
                                                    qint64 playedAt) {
  co_return co_await db().recordPlay(trackId, backend, playedAt);
}

void LocalDbLibraryStore::setPlayEventDuration(qint64 id, qint64 ms) {
  // These writes test db_ instead of calling db(): they are plain functions, so its exception
  // would go straight into the caller.
  if (db_) logFailure(db_->setPlayEventDuration(id, ms), "setPlayEventDuration");
}

void LocalDbLibraryStore::markPlayEventOffAccount(qint64 id) {
  if (db_) logFailure(db_->markPlayEventOffAccount(id), "markPlayEventOffAccount");
}

void LocalDbLibraryStore::markPlayEventPushed(qint64 id) {
  if (db_) logFailure(db_->markPlayEventsPushed({id}), "markPlayEventsPushed");
}

void LocalDbLibraryStore::setTrackOrigin(QString id, QString slug, QString platform,
                                         std::optional<int> year) {
  if (!db_) return;
  logFailure(db_->setTrackOrigin(id, playutil::nonEmptyText(slug), playutil::nonEmptyText(platform),
                                 year ? std::optional<qint64>(*year) : std::nullopt),
             "setTrackOrigin");
}

void LocalDbLibraryStore::pruneMissingDuplicates(QString onlineId, int subsong, QString path) {
  if (db_)
    logFailure(db_->pruneMissingDuplicates(onlineId, subsong, path), "pruneMissingDuplicates");
}

void LocalDbLibraryStore::upsertRecentAlbum(Track track) {
  if (db_) logFailure(db_->upsertRecentAlbum(track.toRecentAlbum()), "upsertRecentAlbum");
}

// A path for which no relative form is found gives an empty string.
QString LocalDbLibraryStore::relPathOf(QString path) {
  return localdb::relPathOf(localdb::standardAppRoots(), path).value_or(QString());
}

QCoro::Task<QList<RecentEntry>> LocalDbLibraryStore::recentEntries() {
  co_return co_await db().getRecentEntries();
}

QCoro::Task<std::optional<bool>> LocalDbLibraryStore::trackIsFavourite(QString trackId) {
  co_return co_await db().trackIsFavourite(trackId);
}

QCoro::Task<std::optional<bool>> LocalDbLibraryStore::libraryItemFavourite(QString ref) {
  co_return co_await db().libraryItemFavourite(ref);
}

QCoro::Task<void> LocalDbLibraryStore::setFavorite(QString trackId, bool favourite) {
  co_await db().setFavorite(trackId, favourite);
}

QCoro::Task<void> LocalDbLibraryStore::addFavouriteToLibrary(QString refId, Track track) {
  co_await db().addToLibrary(track.toFavouriteItem(refId));
}

QCoro::Task<void> LocalDbLibraryStore::setLibraryTrackFavorite(QString ref, bool favourite) {
  co_await db().setLibraryItemFavorite(QStringLiteral("track"), ref, favourite);
}

// The leading :: is needed: without it the name would find this method, which would call itself
// without end.
QString LocalDbLibraryStore::libraryRefRewrite(QString ref) { return ::libraryRefRewrite(ref); }

QCoro::Task<std::optional<TrackRecord>> LocalDbLibraryStore::trackById(QString id) {
  co_return co_await db().getTrackById(id);
}

QCoro::Task<std::optional<TrackRecord>> LocalDbLibraryStore::trackByOnlineId(QString songId) {
  co_return co_await db().getTrackByOnlineId(songId);
}

QCoro::Task<std::optional<TrackRecord>> LocalDbLibraryStore::trackForFile(QString path,
                                                                          int subsong) {
  // The first row with this subsong wins; a file that has rows only for other subsongs gives
  // nothing.
  const QList<TrackRecord> records = co_await db().getTracksForFile(path);
  for (const TrackRecord& r : records)
    if (r.subsongIdx == subsong) co_return r;
  co_return std::nullopt;
}

// A record without a row gets one, so that every entry of the queue can be added.
QCoro::Task<QStringList> LocalDbLibraryStore::trackIdsForRecord(TrackRecord record) {
  // Comes before db(), so a record that already has its id is answered even once the database is
  // gone.
  if (!record.id.isEmpty()) co_return QStringList{record.id};
  LocalDb& d = db();
  const Track t = record.track();
  if (t.filePath.isEmpty()) co_return QStringList{};
  // gcc 12 cannot take a co_await inside a braced list.
  const QString id = co_await d.upsertTrack(t.toUpsert());
  co_return QStringList{id};
}

// Without the catalogue's own lookup a row is known by its library row, or by its file.
QCoro::Task<QStringList> LocalDbLibraryStore::trackIdsForRow(SearchResult row) {
  LocalDb& d = db();
  Track t = queueTrackOf(row);
  QString base = t.onlineId;
  // An id such as abc#3 is split: the subsong becomes 3 and abc is looked up. If the text after
  // the # is no number, the subsong from queueTrackOf stays, but the suffix is still cut off.
  if (const int hash = base.indexOf(QLatin1Char('#')); hash >= 0) {
    bool ok = false;
    const int n = base.mid(hash + 1).toInt(&ok);
    if (ok) t.subsongIdx = n;
    base = base.left(hash);
  }
  if (!base.isEmpty()) {
    const std::optional<TrackRecord> rec = co_await d.trackByOnlineIdAndSubsong(base, t.subsongIdx);
    if (rec) co_return QStringList{rec->id};
  }
  // With no row found the file itself gets one, which needs a local path; a row without a path
  // yields an empty list.
  t.filePath = row.localPath.value_or(QString());
  if (t.filePath.isEmpty()) co_return QStringList{};
  t.onlineId = base;
  // Emptied so that the upsert carries no album id, length, subsong count, platform, collection or
  // year from the catalogue row.
  t.albumId.clear();
  t.durationS.reset();
  t.subsongCount.reset();
  t.platformName.clear();
  t.collectionSlug.clear();
  t.year.reset();
  // gcc 12 cannot take a co_await inside a braced list.
  const QString id = co_await d.upsertTrack(t.toUpsert());
  co_return QStringList{id};
}

void LocalDbLibraryStore::setTrackArtwork(QString artworkUrl, QString entryPath, QString filePath,
                                          int subsongIdx) {
  if (db_)
    ignoreFailure(db_->setTrackArtwork(std::move(artworkUrl), std::move(entryPath),
                                       std::move(filePath), subsongIdx));
}

void followLibraryChanges(PlayerController* controller, LocalDb* db) {
  // Qt drops the connection when either object is destroyed, so nobody has to undo it.
  if (!controller || !db) return;
  QObject::connect(db, &LocalDb::changed, controller, &PlayerController::onLibraryChanged);
}
