/*
 * Supplies the default library functions of PlayerServices, each one a lambda that turns the
 * player's plain values into database structures and passes them to LocalDb. Functions that return
 * a task throw into it when they need a database that is gone, while plain writes are started
 * without waiting and only log their failure. Two lookups at the end find or create the track ids
 * for queue entries. A separate function forwards the database's change signal to the controller.
 */
#include "playback/player_library.h"

#include <QObject>
#include <QStandardPaths>

#include "persistence/library_identity.h"
#include "persistence/local_db.h"
#include "persistence/local_files.h"
#include "platform/app_log.h"
#include "playback/player_controller.h"
#include "playback/queue_model.h"

namespace {

// Empty text becomes an absent value, so the database structures can tell "not known" from a real
// string.
std::optional<QString> opt(const QString& s) {
  return s.isEmpty() ? std::nullopt : std::optional<QString>(s);
}

// Writes nobody waits for still report their failure.
QCoro::Task<void> logFailure(QCoro::Task<void> task, const char* what) {
  // The task is taken by value and so lives in this coroutine's frame until it ends. The text
  // pointer is not copied and is read after the wait, so callers pass string literals.
  try {
    co_await std::move(task);
  } catch (const std::exception& e) {
    logLine(logPlayback(),
            QString::fromUtf8(what) + QStringLiteral(" ERROR: ") + QString::fromUtf8(e.what()));
  }
}

localdb::UpsertTrack toUpsert(const TrackUpsert& up) {
  localdb::UpsertTrack t;
  t.filePath = up.path;
  t.title = opt(up.title);
  t.artist = opt(up.artist);
  t.metaAlbum = opt(up.album);
  t.formatExt = opt(up.formatExt);
  t.entryPath = up.entryPath;
  t.subsongIdx = up.subsongIdx;
  t.durationS = up.durationS;
  // Count, source and year are assigned only when known; otherwise the defaults of UpsertTrack
  // stay in place.
  if (up.subsongCount) t.subsongCount = *up.subsongCount;
  if (!up.source.isEmpty()) t.source = up.source;
  t.onlineId = opt(up.onlineId);
  t.albumId = opt(up.albumId);
  t.artworkUrl = opt(up.artworkUrl);
  t.collectionSlug = opt(up.collectionSlug);
  t.platformName = opt(up.platformName);
  if (up.year) t.year = *up.year;
  return t;
}

localdb::AppRoots appRoots() {
  const QString appSupport = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  return {appSupport + QStringLiteral("/documents"), appSupport};
}

}  // namespace

// Fills only the slots that are still empty, so a function set beforehand is kept. With a null
// database nothing is bound, not even the functions that need none.
void bindLibraryServices(PlayerServices& s, LocalDb* db) {
  if (!db) return;
  // The lambdas can outlive the database. QPointer turns null when the LocalDb is destroyed, and
  // the lambdas that use it test it on being called.
  QPointer<LocalDb> d(db);
  auto gone = [] { return std::runtime_error("library database closed"); };

  // Coroutine parameters are taken by value here and below, because a reference could dangle once
  // the task suspends. The captures stay in the stored function, so that function must live until
  // its task has finished.
  if (!s.upsertTrack)
    s.upsertTrack = [d, gone](TrackUpsert up) -> QCoro::Task<QString> {
      if (!d) throw gone();
      co_return co_await d->upsertTrack(toUpsert(up));
    };
  if (!s.recordPlay)
    s.recordPlay = [d, gone](QString trackId, QString backend) -> QCoro::Task<qint64> {
      if (!d) throw gone();
      co_return co_await d->recordPlay(trackId, backend);
    };
  // Returns nothing, so there is no task through which a caller could see an error: a closed
  // database drops the write, and a failed one ends in the log.
  if (!s.setPlayEventDuration)
    s.setPlayEventDuration = [d](qint64 id, qint64 ms) {
      if (d) logFailure(d->setPlayEventDuration(id, ms), "setPlayEventDuration");
    };
  if (!s.markPlayEventOffAccount)
    s.markPlayEventOffAccount = [d](qint64 id) {
      if (d) logFailure(d->markPlayEventOffAccount(id), "markPlayEventOffAccount");
    };
  if (!s.markPlayEventPushed)
    s.markPlayEventPushed = [d](qint64 id) {
      // LocalDb takes a list of ids here; one play makes a list of one.
      if (d) logFailure(d->markPlayEventsPushed({id}), "markPlayEventsPushed");
    };
  if (!s.setTrackOrigin)
    s.setTrackOrigin = [d](QString id, QString slug, QString platform, std::optional<int> year) {
      if (!d) return;
      logFailure(d->setTrackOrigin(id, opt(slug), opt(platform),
                                   year ? std::optional<qint64>(*year) : std::nullopt),
                 "setTrackOrigin");
    };
  if (!s.pruneMissingDuplicates)
    s.pruneMissingDuplicates = [d](QString onlineId, int subsong, QString path) {
      if (d)
        logFailure(d->pruneMissingDuplicates(onlineId, subsong, path), "pruneMissingDuplicates");
    };
  if (!s.upsertRecentAlbum)
    s.upsertRecentAlbum = [d](RecentAlbum a) {
      if (!d) return;
      localdb::RecentAlbumPlay p;
      p.albumName = a.album;
      p.filePath = a.path;
      p.albumId = opt(a.albumId);
      p.artist = opt(a.artist);
      p.artworkUrl = opt(a.artworkUrl);
      p.onlineId = opt(a.onlineId);
      logFailure(d->upsertRecentAlbum(p), "upsertRecentAlbum");
    };
  if (!s.relPathOf)
    s.relPathOf = [](QString path) {
      // Works from the paths alone and needs no database. A path for which no relative form is
      // found gives an empty string.
      return localdb::relPathOf(appRoots(), path).value_or(QString());
    };
  if (!s.trackById)
    s.trackById = [d, gone](QString id) -> QCoro::Task<std::optional<QVariantMap>> {
      if (!d) throw gone();
      const auto rec = co_await d->getTrackById(id);
      // A missing row is a normal answer, nullopt, and stays distinct from the exception for a
      // closed database.
      co_return rec ? std::optional<QVariantMap>(rec->toPersistMap()) : std::nullopt;
    };
  if (!s.trackByOnlineId)
    s.trackByOnlineId = [d, gone](QString songId) -> QCoro::Task<std::optional<QVariantMap>> {
      if (!d) throw gone();
      const auto rec = co_await d->getTrackByOnlineId(songId);
      co_return rec ? std::optional<QVariantMap>(rec->toPersistMap()) : std::nullopt;
    };
  if (!s.recentEntries)
    s.recentEntries = [d, gone]() -> QCoro::Task<QList<RecentEntry>> {
      if (!d) throw gone();
      co_return co_await d->getRecentEntries();
    };

  // ---- favourites ----
  if (!s.trackIsFavourite)
    s.trackIsFavourite = [d, gone](QString trackId) -> QCoro::Task<std::optional<bool>> {
      if (!d) throw gone();
      co_return co_await d->trackIsFavourite(trackId);
    };
  if (!s.libraryItemFavourite)
    s.libraryItemFavourite = [d, gone](QString ref) -> QCoro::Task<std::optional<bool>> {
      if (!d) throw gone();
      co_return co_await d->libraryItemFavourite(ref);
    };
  if (!s.setFavorite)
    s.setFavorite = [d, gone](QString trackId, bool favourite) -> QCoro::Task<void> {
      if (!d) throw gone();
      co_await d->setFavorite(trackId, favourite);
    };
  if (!s.addFavouriteToLibrary)
    s.addFavouriteToLibrary = [d, gone](FavouriteItem f) -> QCoro::Task<void> {
      if (!d) throw gone();
      localdb::AddToLibrary a;
      a.type = QStringLiteral("track");
      a.refId = f.refId;
      // The title fills both name and filename. An empty title still sets name, but leaves
      // filename absent.
      a.name = f.title;
      a.filename = opt(f.title);
      a.artist = opt(f.artist);
      a.album = opt(f.album);
      a.albumId = opt(f.albumId);
      a.artworkUrl = opt(f.artworkUrl);
      a.formatExt = opt(f.formatExt);
      a.isFavorite = true;
      a.explicitAdd = false;
      co_await d->addToLibrary(a);
    };
  if (!s.setLibraryTrackFavorite)
    s.setLibraryTrackFavorite = [d, gone](QString ref, bool favourite) -> QCoro::Task<void> {
      if (!d) throw gone();
      // Uses the same "track" type that addFavouriteToLibrary writes, so type and reference
      // together address the same item.
      co_await d->setLibraryItemFavorite(QStringLiteral("track"), ref, favourite);
    };
  if (!s.libraryRefRewrite)
    s.libraryRefRewrite = [](QString ref) { return libraryRefRewrite(ref); };

  // ---- the queue's track ids ----
  // A record without a row gets one, so that every entry of the queue can be added.
  if (!s.trackIdsForRecord)
    s.trackIdsForRecord = [d, gone](QString trackId,
                                    QVariantMap record) -> QCoro::Task<QStringList> {
      // A known id is answered before the database is tested, so this case still works after the
      // database has closed.
      if (!trackId.isEmpty()) co_return QStringList{trackId};
      if (!d) throw gone();
      const TrackRecord r = TrackRecord::fromMap(record);
      // Without a file path there is nothing to store a row under; the caller gets an empty list
      // instead of an error.
      if (r.filePath.isEmpty()) co_return QStringList{};
      localdb::UpsertTrack t;
      t.filePath = r.filePath;
      t.title = r.title;
      t.artist = r.artist;
      t.metaAlbum = r.metaAlbum;
      t.formatExt = r.formatExt;
      t.entryPath = r.entryPath;
      t.subsongIdx = r.subsongIdx;
      t.durationS = r.durationS;
      t.subsongCount = r.subsongCount;
      t.source = r.source;
      t.onlineId = r.onlineId;
      t.albumId = r.albumId;
      t.artworkUrl = r.artworkUrl;
      // gcc 12 cannot take a co_await inside a braced list.
      const QString id = co_await d->upsertTrack(t);
      co_return QStringList{id};
    };
  // Without the catalogue's own lookup a row is known by its library row, or by its file.
  if (!s.trackIdsForRow)
    s.trackIdsForRow = [d, gone](QJsonObject row) -> QCoro::Task<QStringList> {
      if (!d) throw gone();
      const QString songId = queuerow::songId(row);
      QString base = songId;
      int subsong = queuerow::subsongIndex(row).value_or(0);
      // A song id may carry its subsong after '#', and that number wins over the row's own index.
      // "abc#3" gives base "abc" and subsong 3; "abc#x" also gives "abc" but keeps the row's
      // index, or 0 if it has none.
      if (const int hash = songId.indexOf(QLatin1Char('#')); hash >= 0) {
        base = songId.left(hash);
        bool ok = false;
        const int n = songId.mid(hash + 1).toInt(&ok);
        if (ok) subsong = n;
      }
      // An existing row for this song and subsong is preferred, so no second one is written. With
      // an empty base, as from "#3", the lookup is skipped and only the file can identify the row.
      if (!base.isEmpty()) {
        const std::optional<TrackRecord> rec = co_await d->trackByOnlineIdAndSubsong(base, subsong);
        if (rec) co_return QStringList{rec->id};
      }
      // Reached when no stored row matched. A row without a local file yields no ids.
      const QString path = queuerow::localPath(row);
      if (path.isEmpty()) co_return QStringList{};
      localdb::UpsertTrack t;
      t.filePath = path;
      t.title = opt(queuerow::displayTitle(row));
      t.artist = opt(queuerow::artistLabel(row));
      t.metaAlbum = opt(row.value(QStringLiteral("album")).toString());
      t.formatExt = opt(row.value(QStringLiteral("format_ext")).toString());
      t.subsongIdx = subsong;
      t.source = QStringLiteral("online");
      // Stores the id without its '#' suffix, next to the subsong number. That is the pair the
      // lookup above asks for, so the next call can find this row.
      t.onlineId = opt(base);
      t.artworkUrl = opt(row.value(QStringLiteral("artwork_url")).toString());
      // gcc 12 cannot take a co_await inside a braced list.
      const QString id = co_await d->upsertTrack(t);
      co_return QStringList{id};
    };
}

void followLibraryChanges(PlayerController* controller, LocalDb* db) {
  // The controller is the receiver, so Qt removes the connection when either object is destroyed.
  // Call it once per pair: a repeated call would add a second connection and run onLibraryChanged
  // twice per change.
  if (!controller || !db) return;
  QObject::connect(db, &LocalDb::changed, controller, &PlayerController::onLibraryChanged);
}
