/*
 * Fills in what the local database lacks about the account's songs and favourite albums, and
 * clears one old value on the service. Names come in two passes: one bulk fetch of the user's
 * songs, then single lookups for the rows still unnamed. Flags in the settings make the one-time
 * steps run once, while the sets and flags in ctx.state only keep work from being repeated as long
 * as that state lives. Failures of service calls are logged here and not passed on, so they do not
 * stop the caller's run.
 */
#include "sync/account_meta.h"

#include <memory>
#include <vector>

#include "catalogue/quaven_db.h"
#include "persistence/local_db.h"
#include "persistence/play_history.h"
#include "persistence/user_settings.h"
#include "sync/library_apply.h"

namespace accountmeta {

namespace {

// songId is taken by value on purpose: the caller starts several of these from a temporary list
// that is gone before the first one is awaited. ctx is a reference and must outlive the task.
QCoro::Task<void> resolveOne(SyncContext& ctx, QString songId, qint64 subsong) {
  auto asking = QuavenDb::getSongContext(songId);
  const std::optional<SongContext> context = co_await asking;
  if (!context) co_return;
  const SearchResult& row = context->song;
  localdb::AccountTrackMeta m;
  m.songId = songId;
  m.subsongIdx = subsong;
  m.title = row.displayTitle();
  // Without artist names the field keeps its default, so no label made from an empty list is
  // stored.
  if (!row.artistNames.isEmpty()) m.artist = row.artistLabel();
  m.album = row.album;
  m.albumId = row.albumId;
  m.artworkUrl = row.artworkUrl;
  m.collection = row.collection;
  m.platform = row.platform;
  m.formatExt = row.formatExt;
  auto writing = ctx.db->upsertAccountTrackMeta(m);
  co_await writing;
}

// Catches its own failures, so that one album that cannot be fetched does not end the loop in
// healAlbumFavourites().
QCoro::Task<void> materializeAlbum(QString albumId, QString name) {
  if (albumId.isEmpty()) co_return;
  std::exception_ptr failure;
  try {
    auto reading = QuavenDb::albumTracks(albumId);
    const QList<SearchResult> tracks = co_await reading;
    if (tracks.isEmpty()) co_return;
    auto writing = QuavenDb::materializeAlbumTracks(name, tracks, albumId);
    co_await writing;
    syncLog(QStringLiteral("[SyncService] materialised %1 track(s) for album \"%2\"")
                .arg(tracks.size())
                .arg(name));
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  syncLog(QStringLiteral("[SyncService] materialise album \"%1\" failed: %2")
              .arg(name, syncErrorText(failure)));
}

}  // namespace

QCoro::Task<void> nameAccountTracks(SyncContext& ctx) {
  if (!syncHasToken()) co_return;
  std::exception_ptr failure;
  try {
    // One row is enough to learn whether anything lacks a name; when nothing does, the service is
    // not asked at all.
    auto probing = ctx.db->unnamedAccountSongs(1);
    if ((co_await probing).isEmpty()) co_return;
    if (!ctx.state->accountMetaBackfilled) {
      // Set before the fetch, so a fetch that fails is not repeated by the next run, which goes
      // straight to the single lookups.
      ctx.state->accountMetaBackfilled = true;
      auto reading = QuavenDb::userSongs();
      const QList<UserLibrarySong> songs = co_await reading;
      auto writing = ctx.db->runBatchWrites([songs](sqlite3* db) {
        for (const UserLibrarySong& s : songs) libraryapply::cacheAccountTrackMeta(db, s);
      });
      co_await writing;
      syncLog(QStringLiteral("[SyncService] account meta: %1 rows cached").arg(songs.size()));
    }
    // Listed anew after the bulk pass, so only rows it did not name are looked up one by one.
    auto listing = ctx.db->unnamedAccountSongs(kNameRows);
    const QList<QPair<QString, qint64>> rows = co_await listing;
    QList<QPair<QString, qint64>> pairs;
    for (const auto& r : rows) {
      // Song "abc" with subsong 2 gives "abc#2". The key is noted before the lookup, so a pair
      // that finds no context is not asked for again.
      const QString key = r.first + QLatin1Char('#') + QString::number(r.second);
      if (ctx.state->pairsTried.contains(key)) continue;
      ctx.state->pairsTried.insert(key);
      pairs.append(r);
    }
    int n = 0;
    // The limit applies to where a group starts: with 5010 pairs the last group starts at 4998 and
    // takes six, so 5004 are looked up.
    for (qsizetype offset = 0; offset < pairs.size() && offset < kNameOffsetLimit;
         offset += kNameGroup) {
      std::vector<QCoro::Task<void>> group;
      for (const auto& p : pairs.mid(offset, kNameGroup))
        group.push_back(resolveOne(ctx, p.first, p.second));
      // A QCoro task starts running when it is called, so the whole group is already under way and
      // this loop only waits for it. The next group starts once all six are done.
      for (QCoro::Task<void>& t : group) co_await t;
      n += int(group.size());
    }
    if (n > 0) syncLog(QStringLiteral("[SyncService] account meta: %1 resolved by context").arg(n));
    ctx.db->notifyBatchChanged();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure)
    syncLog(QStringLiteral("[SyncService] account meta failed: ") + syncErrorText(failure));
}

QCoro::Task<void> purgeFavouritesBlob(SyncContext& ctx) {
  Q_UNUSED(ctx);
  UserSettings* settings = UserSettings::instance();
  if (settings->favouritesBlobPurged()) co_return;
  std::exception_ptr failure;
  try {
    const QString key = QStringLiteral("favourites");  // named: held by reference
    // A default QJsonValue is JSON null, so the key is overwritten with null.
    const QJsonValue none;
    auto clearing = QuavenDb::setUserState(key, none, std::nullopt);
    co_await clearing;
    // Recorded only after the service has accepted the change; a failure leaves the flag unset and
    // the next run tries again.
    settings->setFavouritesBlobPurged();
    syncLog(QStringLiteral("[SyncService] favourites blob purged (server mig 206)"));
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  syncLog(QStringLiteral("[SyncService] favourites blob purge deferred: ") + syncErrorText(failure));
}

QCoro::Task<void> healAlbumFavourites(SyncContext& ctx) {
  UserSettings* settings = UserSettings::instance();
  // Has to come before the loop below, which trusts the markers. The flag is set after the
  // clearing has finished, so an exception in between leads to another reset.
  if (!settings->albumMaterialisedReset()) {
    auto clearing = ctx.db->clearAlbumMaterialised();
    co_await clearing;
    settings->setAlbumMaterialisedReset();
    syncLog(QStringLiteral("[SyncService] album materialisation markers reset"));
  }
  auto pruning = ctx.db->pruneStaleAlbumMaterialised();
  if (const int n = co_await pruning; n > 0)
    syncLog(QStringLiteral("[SyncService] %1 marqueur(s) album périmé(s) retiré(s)").arg(n));
  auto listing = ctx.db->getLibraryItems(QStringLiteral("album"));
  const QList<LibraryItem> albums = co_await listing;
  int attempted = 0;
  for (const LibraryItem& a : albums) {
    if (attempted >= kHealPerRun) break;
    if (!a.isFavorite || !a.albumId || a.albumId->isEmpty()) continue;
    auto checking = ctx.db->isAlbumMaterialised(*a.albumId);
    if (co_await checking) continue;
    co_await materializeAlbum(*a.albumId, a.name);
    // Counts attempts, whatever their outcome; albums skipped above cost nothing. With eight
    // favourites still to fetch, five are tried now and three are left for later runs.
    ++attempted;
  }
}

}  // namespace accountmeta
