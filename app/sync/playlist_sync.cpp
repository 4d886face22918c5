/*
 * Keeps the user's own playlists in step with the account in both directions. A push creates a
 * playlist, appends its new tail or sends it in full; a pull rewrites local playlists from the
 * account's newer copies and, when reconciling, deletes those the account no longer lists. Entries
 * on both sides are compared through text keys built from a song id or a file name. The link,
 * version and pushed state stored with each playlist decide what has changed and what can be
 * skipped. Updates carry the last known version, so a change made elsewhere shows up as a
 * conflict, which is retried once.
 */
#include "sync/playlist_sync.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <deque>
#include <memory>

#include "catalogue/quaven_db.h"
#include "catalogue/search_result.h"
#include "persistence/local_db.h"
#include "persistence/local_files.h"
#include "persistence/user_settings.h"
#include "sync/sync_context.h"

namespace {

QString baseName(const QString& path) { return path.section(QLatin1Char('/'), -1); }

std::optional<QString> nonEmpty(const std::optional<QString>& s) {
  return s && !s->isEmpty() ? s : std::nullopt;
}

// Pushed times are compared in whole seconds, so the fraction is dropped: 5999999 µs gives 5.
qint64 secondsOf(const ServiceTime& t) { return (t.usSinceEpoch / 1000) / 1000; }

qint64 secondsOf(const QDateTime& t) { return t.toSecsSinceEpoch(); }

std::optional<qint64> usOf(const std::optional<ServiceTime>& t) {
  return t ? std::optional<qint64>(t->usSinceEpoch) : std::nullopt;
}

// The version that updates are checked against; none when no version was stored for the playlist.
std::optional<ServiceTime> versionOf(const UserPlaylist& p) {
  return p.serverVersionUs ? std::optional<ServiceTime>(ServiceTime{*p.serverVersionUs})
                           : std::nullopt;
}

// A playlist changed here since its last push or pull.
bool hasUnpushedEdits(const UserPlaylist& p) {
  // A pushedAt of 0 means not yet in step with the account, which is not an edit. With pushedAt
  // 100, an updatedAt of 101 counts as edited, and 100 counts only if dirtyKind is set.
  return p.pushedAt > 0 && (secondsOf(p.updatedAt) > p.pushedAt || p.dirtyKind);
}

void log(const QString& line) { syncLog(QStringLiteral("[PlaylistSync] ") + line); }

QString quoted(const QString& name) { return QLatin1Char('"') + name + QLatin1Char('"'); }

// A playlist's entries with what a push sends of them. An entry that yields no payload is missing
// from the other two lists, so payloads and keys run in parallel while entries may be longer.
struct Local {
  QList<PlaylistEntry> entries;
  QList<PlaylistItemPayload> payloads;
  QStringList keys;  // of the entries that have a payload, in order
};

QCoro::Task<Local> readLocal(LocalDb* db, QString playlistId) {
  auto reading = db->getPlaylistEntryRefs(playlistId);
  Local l;
  l.entries = co_await reading;
  for (const PlaylistEntry& e : l.entries)
    if (const auto p = PlaylistSync::payloadOf(e)) {
      l.payloads.append(*p);
      l.keys.append(PlaylistSync::entryKeyOf(e));
    }
  co_return l;
}

QStringList keysOf(const QList<SearchResult>& tracks) {
  QStringList keys;
  for (const SearchResult& t : tracks) keys.append(PlaylistSync::entryKeyOf(t));
  return keys;
}

// Every playlist of the account's own list, page by page; whether an answer said it holds
// more than it gave (cut short).
struct Listing {
  QList<Playlist> rows;
  bool truncated = false;
};

QCoro::Task<Listing> listOwn(std::optional<ServiceTime> since) {
  Listing out;
  // Stays at -1 when no row arrives, so an empty answer is not taken for a list cut short.
  qint64 announced = -1;
  for (qint64 offset = 0;; offset += PlaylistSync::kListLimit) {
    PlaylistListFilters f;
    f.onlyMine = true;
    f.since = since;
    f.offset = offset;
    auto listing = QuavenDb::listPlaylists(PlaylistSync::kListLimit, f);
    const QList<Playlist> page = co_await listing;
    out.rows += page;
    for (const Playlist& p : page) announced = std::max(announced, p.totalCount);
    // A list of exactly one full page costs a second, empty read, since only a smaller page shows
    // the end.
    if (page.size() < PlaylistSync::kListLimit) break;
  }
  // With 250 announced and 200 rows received the list is marked as cut short, and pull then
  // deletes nothing.
  out.truncated = announced > out.rows.size();
  co_return out;
}

// Stores link, version and pushed state in one batch once the account holds the entries. In push,
// pushedAt is the playlist's updatedAt from before the sending, not the present time, so an edit
// made in a later second while the push was running still counts as unpushed.
QCoro::Task<void> recordPushed(LocalDb* db, QString id, QString serverId,
                               std::optional<qint64> versionUs, qint64 count, qint64 pushedAt) {
  auto writing = db->runBatchWrites([=](sqlite3* c) {
    localdb::setPlaylistServerLink(c, id, serverId, versionUs);
    localdb::setPlaylistPushedState(c, id, count, pushedAt);
  });
  co_await writing;
}

// Second attempt after a conflict: stores the account's current version as the known one and
// pushes with force, so the local copy replaces the account's. A conflict on that forced push
// comes back here with force set and stops, which limits the calls to one retry.
QCoro::Task<std::optional<QString>> retryOnConflict(LocalDb* db, UserPlaylist playlist,
                                                    QString serverId, PlaylistWriteResult result,
                                                    bool force) {
  log(QStringLiteral("conflict on %1 — %2")
          .arg(quoted(playlist.name), force ? QStringLiteral("giving up for this run")
                                            : QStringLiteral("retrying on the current version")));
  if (force) co_return serverId;
  std::optional<ServiceTime> v =
      result.playlist && result.playlist->updatedAt ? result.playlist->updatedAt : result.updatedAt;
  // Without a newer version to write against, a retry would only repeat the same request.
  if (!v) co_return serverId;
  auto linking = db->setPlaylistServerLink(playlist.id, serverId, v->usSinceEpoch);
  co_await linking;
  // Read again because push takes the version from the playlist it is given, and the copy held
  // here still has the old one.
  auto rereading = db->playlistByServerId(serverId);
  const std::optional<UserPlaylist> fresh = co_await rereading;
  co_return co_await PlaylistSync::push(db, fresh.value_or(playlist), true);
}

// The new entries of a pulled playlist: each server track paired with the first unused
// local entry of its key, whose track and paths it keeps.
QList<PlaylistEntry> pulledEntries(sqlite3* db, const QList<SearchResult>& tracks,
                                   const QList<PlaylistEntry>& current) {
  QHash<QString, std::deque<PlaylistEntry>> groups;
  // Queues keep equal entries apart: with a song twice here and three times on the account, the
  // first two server tracks take the local entries in order, and the third finds the queue empty
  // and is resolved anew.
  for (const PlaylistEntry& e : current) groups[PlaylistSync::entryKeyOf(e)].push_back(e);
  const localdb::ResolveEnv env{localdb::standardAppRoots()};
  QList<PlaylistEntry> out;
  for (const SearchResult& t : tracks) {
    std::optional<PlaylistEntry> matched;
    auto& group = groups[PlaylistSync::entryKeyOf(t)];
    if (!group.empty()) {
      matched = group.front();
      group.pop_front();
    }
    const std::optional<PlaylistExtRef>& ext = t.extRef;
    std::optional<TrackRecord> track = matched ? matched->track : std::nullopt;
    // A matched entry's track is kept as it is. Otherwise the lookup combines the server's ids
    // with the matched entry's paths, and the server's relative path goes before the local one.
    if (!track) {
      const QVariantMap entry{
          {QStringLiteral("song_id"), t.songId.isEmpty() ? QVariant() : QVariant(t.songId)},
          {QStringLiteral("file_path"),
           matched && matched->filePath ? QVariant(*matched->filePath) : QVariant()},
          {QStringLiteral("rel_path"), ext && ext->relPath ? QVariant(*ext->relPath)
                                       : matched && matched->relPath ? QVariant(*matched->relPath)
                                                                     : QVariant()},
          {QStringLiteral("file_name"), QVariant()},
          {QStringLiteral("entry_path"), ext ? ext->entryPath : QString()},
          {QStringLiteral("subsong_idx"), t.subsongIdx}};
      track = localdb::resolvePlaylistEntry(db, entry, env);
    }
    PlaylistEntry e;
    e.track = track;
    e.songId = nonEmpty(t.songId);
    e.albumId = ext && nonEmpty(ext->albumId) ? ext->albumId
                : t.albumId                    ? t.albumId
                : matched                      ? matched->albumId
                                               : std::nullopt;
    // Without a resolved track the matched entry's path is kept, since for an entry without a song
    // id entryKeyOf takes the file name from it.
    e.filePath = track ? std::optional<QString>(track->filePath)
                       : (matched ? matched->filePath : std::nullopt);
    e.relPath = ext && ext->relPath ? ext->relPath : (matched ? matched->relPath : std::nullopt);
    e.entryPath = ext ? ext->entryPath : QString();
    e.subsongIdx = t.subsongIdx;
    e.title = ext && ext->title ? ext->title : t.title;
    e.artist = ext && ext->artist ? ext->artist
               : t.artistNames.isEmpty() ? std::nullopt
                                         : std::optional<QString>(t.artistNames.first());
    e.album = ext && ext->album ? ext->album : t.album;
    e.formatExt = ext && ext->formatExt ? ext->formatExt
                  : t.formatExt.isEmpty() ? std::nullopt
                                          : std::optional<QString>(t.formatExt);
    // The field is in seconds, so 183500 ms becomes 183.5; with neither length known it is left
    // alone.
    if (const auto ms = t.durationMs ? t.durationMs : t.totalLengthMs)
      e.durationS = double(*ms) / 1000.0;
    out.append(e);
  }
  return out;
}

struct PullWrite {
  std::optional<QString> localId;  // none: a new playlist
  QString name;
  QString serverId;
  std::optional<qint64> versionUs;
  qint64 pushedAt = 0;  // the local updated_at before the pull
  QList<SearchResult> tracks;
};

// Rewrites (or creates) one pulled playlist in one transaction: a process killed halfway
// leaves the playlist as it was.
QCoro::Task<void> writePulled(LocalDb* db, PullWrite w) {
  auto writing = db->runBatchWrites([w](sqlite3* c) {
    QString id;
    QList<PlaylistEntry> current;
    if (w.localId) {
      id = *w.localId;
      // Has to be read before the entries are cleared below, because pulledEntries takes local
      // tracks and paths from it.
      current = localdb::getPlaylistEntryRefs(c, id, localdb::ResolveEnv{localdb::standardAppRoots()});
    } else {
      id = localdb::createPlaylist(c, w.name);
    }
    const QList<PlaylistEntry> entries = pulledEntries(c, w.tracks, current);
    localdb::clearPlaylistEntries(c, id);
    localdb::appendPlaylistEntries(c, id, entries);
    const std::optional<UserPlaylist> before = localdb::playlistById(c, id);
    if (w.localId && before && before->name != w.name) localdb::renamePlaylist(c, id, w.name);
    localdb::setPlaylistServerLink(c, id, w.serverId, w.versionUs);
    // What the pull itself changed (a rename) is the account's version, not a local edit to
    // send back: the playlist is in step as it now stands.
    const std::optional<UserPlaylist> after = localdb::playlistById(c, id);
    const qint64 pushedAt = after ? secondsOf(after->updatedAt) : w.pushedAt;
    // The stored count is also the base of a later append push, which sends only what lies beyond
    // it.
    localdb::setPlaylistPushedState(c, id, entries.size(), pushedAt);
  });
  co_await writing;
}

}  // namespace

// ---------------------------------------------------------------- keys and payloads

QString PlaylistSync::entryKey(const std::optional<QString>& songId, const QString& path,
                               qint64 subsong) {
  // A song is known by its catalogue id, or by the id as given when there is no catalogue form,
  // and a file by its name alone, so the same file in different folders on two devices matches.
  // The path mods/x.mod with subsong 2 gives F:x.mod:2; the prefixes keep a song and a file from
  // sharing a key.
  if (songId && !songId->isEmpty())
    return QStringLiteral("S:") + catalogueSongId(songId).value_or(*songId) + QLatin1Char(':') +
           QString::number(subsong);
  return QStringLiteral("F:") + baseName(path) + QLatin1Char(':') + QString::number(subsong);
}

// Takes the file path, or the relative path when that is missing or empty. Both overloads have to
// give the same key for the same item, because push and pull compare the two key lists directly.
QString PlaylistSync::entryKeyOf(const PlaylistEntry& e) {
  const QString path = nonEmpty(e.filePath).value_or(e.relPath.value_or(QString()));
  return entryKey(e.songId, path, e.subsongIdx);
}

QString PlaylistSync::entryKeyOf(const SearchResult& t) {
  QString path;
  if (t.extRef) path = t.extRef->fileName.isEmpty() ? t.extRef->relPath.value_or(QString())
                                                     : t.extRef->fileName;
  return entryKey(nonEmpty(t.songId), path, t.subsongIdx);
}

// Builds what the account stores for an entry, or none when it has neither a file name nor a
// catalogue id. With just the id, the song id is enough; once a file name is known, a reference to
// the file goes along as well.
std::optional<PlaylistItemPayload> PlaylistSync::payloadOf(const PlaylistEntry& e) {
  const QString id = catalogueSongId(e.songId).value_or(QString());
  std::optional<QString> fileName;
  if (e.filePath && !e.filePath->isEmpty())
    fileName = baseName(*e.filePath);
  else if (e.relPath && !e.relPath->isEmpty())
    fileName = baseName(*e.relPath);
  else if (e.track && !e.track->filePath.isEmpty())
    fileName = baseName(e.track->filePath);
  PlaylistItemPayload p;
  if (!fileName) {
    if (id.isEmpty()) return std::nullopt;
    p.songId = id;
    return p;
  }
  PlaylistExtRef ref;
  ref.fileName = *fileName;
  ref.entryPath = e.entryPath;
  ref.subsongIdx = e.subsongIdx;
  ref.whole = false;
  ref.albumId = nonEmpty(e.albumId) ? e.albumId : (e.track ? e.track->albumId : std::nullopt);
  // With a catalogue id the descriptive details are left out. Without one they travel in the
  // reference, and the local track's title and artist go before those kept in the entry.
  if (!id.isEmpty()) {
    p.songId = id;
  } else {
    ref.relPath = e.relPath;
    ref.title = e.track && e.track->title ? e.track->title : e.title;
    ref.artist = e.track && e.track->artist ? e.track->artist : e.artist;
    ref.album = e.album;
    ref.formatExt = e.formatExt;
    ref.durationS = e.durationS;
  }
  p.extRef = ref;
  return p;
}

// ---------------------------------------------------------------- push

QCoro::Task<std::optional<QString>> PlaylistSync::push(LocalDb* db, UserPlaylist playlist,
                                                       bool force) {
  // Returns the id on the account, or none without a token. Unchanged playlists return at once,
  // unlinked ones are matched to an existing copy or created, marked additions are appended, and
  // the rest is sent in full.
  if (!syncHasToken()) co_return std::nullopt;
  const qint64 local = secondsOf(playlist.updatedAt);
  // Times are whole seconds: an edit in the second of the last push is known by its mark.
  if (!force && playlist.isSynced() && playlist.pushedAt != 0 && local <= playlist.pushedAt &&
      !playlist.dirtyKind)
    co_return playlist.serverId;
  const Local l = co_await readLocal(db, playlist.id);
  const qint64 n = l.payloads.size();

  std::optional<QString> serverId;
  std::optional<ServiceTime> version;
  if (!playlist.isSynced()) {
    // A create whose answer was lost: the account holds a copy no local playlist is linked
    // to, with this name and exactly these entries.
    auto listing = listOwn(std::nullopt);
    const Listing own = co_await listing;
    auto reading = db->getPlaylists();
    const QList<UserPlaylist> locals = co_await reading;
    QSet<QString> linked;
    for (const UserPlaylist& p : locals)
      if (p.isSynced()) linked.insert(*p.serverId);
    // The cheap tests on the list row come first; tracks are fetched only for a candidate that is
    // owned, not linked here and equal in name and count.
    for (const Playlist& twin : own.rows) {
      if (!twin.isOwned || twin.name != playlist.name || twin.trackCount != n ||
          linked.contains(twin.id))
        continue;
      auto fetching = QuavenDb::playlistTracks(twin.id);
      // The order of the entries counts too, so a playlist that merely shares name and length is
      // not taken over.
      if (keysOf(co_await fetching) != l.keys) continue;
      log(QStringLiteral("create: adopting lost-ack twin %1 → %2").arg(quoted(playlist.name), twin.id));
      co_await recordPushed(db, playlist.id, twin.id, usOf(twin.updatedAt), n, local);
      co_return twin.id;
    }
    auto creating = QuavenDb::createPlaylist(playlist.name, playlist.description, l.payloads);
    const Playlist created = co_await creating;
    serverId = created.id;
    version = created.updatedAt;
  } else if (playlist.dirtyKind == QLatin1String("append") && playlist.pushedCount > 0 &&
             n > playlist.pushedCount) {
    // Chosen when the change is marked as an append and the list has grown past the pushed count.
    // With pushedCount 10 and 12 payloads, mid(10) sends the last two.
    serverId = playlist.serverId;
    const QList<PlaylistItemPayload> tail = l.payloads.mid(playlist.pushedCount);
    auto appending = QuavenDb::addPlaylistItems(*serverId, tail, versionOf(playlist));
    const PlaylistWriteResult r = co_await appending;
    if (r.conflict) {
      // The earlier append arrived and only its answer was lost: the account's copy already
      // ends with these entries.
      bool sealed = r.playlist && r.playlist->trackCount == n;
      // The equal count is tested first to spare a fetch; only equal keys then show that nothing
      // is left to send.
      if (sealed) {
        auto fetching = QuavenDb::playlistTracks(*serverId);
        sealed = keysOf(co_await fetching) == l.keys;
      }
      if (sealed) {
        log(QStringLiteral("append conflict = lost ack (%1, %2 entries) — sealing")
                .arg(quoted(playlist.name))
                .arg(n));
        const std::optional<ServiceTime> v =
            r.playlist->updatedAt ? r.playlist->updatedAt : r.updatedAt;
        co_await recordPushed(db, playlist.id, *serverId, usOf(v), n, local);
        co_return serverId;
      }
      co_return co_await retryOnConflict(db, playlist, *serverId, r, force);
    }
    log(QStringLiteral("appended %1 entr(ies) to %2").arg(tail.size()).arg(quoted(playlist.name)));
    version = r.updatedAt;
  } else {
    // Two writes in a row. The first can change the version, so the second goes out against the
    // version the first returned; with the old one it could conflict with the update made just
    // before it.
    serverId = playlist.serverId;
    auto updating =
        QuavenDb::updatePlaylist(*serverId, playlist.name, playlist.description, versionOf(playlist));
    const PlaylistWriteResult u = co_await updating;
    if (u.conflict) co_return co_await retryOnConflict(db, playlist, *serverId, u, force);
    auto reordering =
        QuavenDb::reorderPlaylist(*serverId, l.payloads, u.updatedAt ? u.updatedAt : versionOf(playlist));
    const PlaylistWriteResult r = co_await reordering;
    if (r.conflict) co_return co_await retryOnConflict(db, playlist, *serverId, r, force);
    version = r.updatedAt;
  }
  // An exception in the calls above skips this, so the pushed state stays as it was and the next
  // push tries the playlist again.
  co_await recordPushed(db, playlist.id, *serverId, usOf(version), n, local);
  log(QStringLiteral("pushed %1 (%2 entries) → %3").arg(quoted(playlist.name)).arg(n).arg(*serverId));
  co_return serverId;
}

QCoro::Task<QPair<int, int>> PlaylistSync::pushAll(LocalDb* db) {
  auto reading = db->getPlaylists();
  const QList<UserPlaylist> playlists = co_await reading;
  int pushed = 0, failed = 0;
  // Each playlist has its own try block, so one that fails does not keep the rest from being sent.
  // A playlist with nothing to send still yields its id and counts as pushed.
  for (const UserPlaylist& p : playlists) {
    std::exception_ptr failure;
    std::optional<QString> id;
    try {
      id = co_await push(db, p);
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure)
      log(QStringLiteral("push %1 FAILED: %2").arg(quoted(p.name), syncErrorText(failure)));
    (id ? pushed : failed)++;
  }
  co_return qMakePair(pushed, failed);
}

// Leaves playlists without a link alone, so it does not create any on the account, and logs
// failures instead of passing them to the caller.
QCoro::Task<void> PlaylistSync::pushIfLinked(LocalDb* db, QString playlistId) {
  std::exception_ptr failure;
  try {
    auto reading = db->playlistById(playlistId);
    const std::optional<UserPlaylist> p = co_await reading;
    if (p && p->isSynced()) co_await push(db, *p);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) log(QStringLiteral("pushIfLinked(%1) failed: %2").arg(playlistId, syncErrorText(failure)));
}

// Deletes the account's copy, then clears the link here. A failed delete is logged and the link is
// cleared all the same.
QCoro::Task<void> PlaylistSync::unlink(LocalDb* db, UserPlaylist playlist) {
  if (!playlist.isSynced()) co_return;
  const QString serverId = *playlist.serverId;
  std::exception_ptr failure;
  try {
    auto deleting = QuavenDb::deletePlaylist(serverId);
    co_await deleting;
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) log(QStringLiteral("delete %1 failed: %2").arg(serverId, syncErrorText(failure)));
  auto clearing = db->setPlaylistServerLink(playlist.id, std::nullopt);
  co_await clearing;
}

// ---------------------------------------------------------------- pull

QCoro::Task<QPair<int, int>> PlaylistSync::pull(LocalDb* db, bool reconcile,
                                               std::optional<QDateTime> since,
                                               const SyncContext* run) {
  const auto ensureCurrent = [run] {
    if (run) run->ensureCurrent();
  };
  if (!syncHasToken()) co_return qMakePair(0, 0);
  std::optional<ServiceTime> from;
  // Reconciling deletes by absence and so needs the full list: one limited by time would leave out
  // unchanged playlists, and they would look deleted.
  if (since && !reconcile) from = ServiceTime{since->toMSecsSinceEpoch() * 1000};
  auto listing = listOwn(from);
  const Listing listed = co_await listing;
  QList<Playlist> owned;
  QSet<QString> ownedIds;
  for (const Playlist& p : listed.rows)
    if (p.isOwned) {
      owned.append(p);
      ownedIds.insert(p.id);
    }

  auto reading = db->getPlaylists();
  QList<UserPlaylist> locals = co_await reading;
  bool emptyIsTrue = false;
  if (reconcile && owned.isEmpty()) {
    // An empty list deletes only when the account confirms it holds no playlist of its own.
    auto reading = QuavenDb::getAccount();
    const std::optional<QuavenAccount> account = co_await reading;
    // Without an account answer this stays false, so an empty list then deletes nothing.
    emptyIsTrue = account && account->playlists == 0;
  }
  if (reconcile) {
    if ((owned.isEmpty() && !emptyIsTrue) || listed.truncated) {
      log(owned.isEmpty() ? QStringLiteral("empty account list — deletions skipped")
                          : QStringLiteral("account list cut short — deletions skipped"));
    } else {
      for (const UserPlaylist& p : locals) {
        if (!p.isSynced() || ownedIds.contains(*p.serverId)) continue;
        if (hasUnpushedEdits(p)) {
          // Changed here since: kept, and sent again as a playlist of its own.
          log(QStringLiteral("%1 deleted on another device, kept for its local changes")
                  .arg(quoted(p.name)));
          auto unlinking = db->setPlaylistServerLink(p.id, std::nullopt);
          co_await unlinking;
          continue;
        }
        // Checked right before the deletion, since the run may have stopped being current during
        // the awaits above.
        ensureCurrent();
        log(QStringLiteral("%1 deleted on another device").arg(quoted(p.name)));
        auto deleting = db->deletePlaylist(p.id);
        co_await deleting;
      }
      // Read again so that deleted playlists are gone from the list and those just unlinked count
      // as orphans below.
      auto rereading = db->getPlaylists();
      locals = co_await rereading;
    }
  }

  QHash<QString, UserPlaylist> byServer;
  // Unlinked here: one pushed before, or one whose create was applied with its answer lost;
  // a copy of the account with the same entries is that playlist, not a new one.
  QList<UserPlaylist> orphans;
  for (const UserPlaylist& p : locals) {
    if (p.isSynced())
      byServer.insert(*p.serverId, p);
    else
      orphans.append(p);
  }
  int created = 0, updated = 0;
  for (const Playlist& p : owned) {
    std::optional<UserPlaylist> local;
    if (byServer.contains(p.id)) local = byServer.value(p.id);
    std::optional<QList<SearchResult>> tracks;
    bool adopted = false;
    if (!local) {
      // The tests go from cheap to costly: name, row count, then the track lists. The server's
      // tracks are fetched at most once per playlist and serve further orphans and the final write
      // as well.
      for (qsizetype i = 0; i < orphans.size(); ++i) {
        const UserPlaylist& o = orphans[i];
        if (o.name != p.name) continue;
        auto counting = db->call(
            [](sqlite3* c, const QString& id) {
              return localdb::integer(localdb::queryValue(
                  c, "SELECT COUNT(*) FROM playlist_tracks WHERE playlist_id = ?", {id}));
            },
            o.id);
        if (co_await counting != p.trackCount) continue;
        if (!tracks) {
          auto fetching = QuavenDb::playlistTracks(p.id);
          tracks = co_await fetching;
        }
        const Local l = co_await readLocal(db, o.id);
        QStringList keys;
        // Entries without a payload are included here, unlike in l.keys, to agree with the row
        // count above.
        for (const PlaylistEntry& e : l.entries) keys.append(entryKeyOf(e));
        if (keys != keysOf(*tracks)) continue;
        // Copied before removeAt, because o refers into orphans and is no longer valid afterwards.
        // The removal keeps a second server playlist from adopting the same one.
        local = o;
        adopted = true;
        orphans.removeAt(i);
        log(QStringLiteral("adopting %1 → %2").arg(quoted(p.name), p.id));
        break;
      }
    }
    // Not newer than what was taken over: the exact version when it is kept (two changes
    // within one second differ), else its second.
    if (!adopted && local && p.updatedAt &&
        (local->serverVersionUs ? p.updatedAt->usSinceEpoch <= *local->serverVersionUs
                                : local->syncedAt &&
                                      secondsOf(*p.updatedAt) <= secondsOf(*local->syncedAt)))
      continue;
    if (local && hasUnpushedEdits(*local)) {
      // Edits made here wait for their push, which replaces the account's copy.
      if (adopted) {
        // With link and version stored, the next push updates this copy instead of creating
        // another.
        auto linking = db->setPlaylistServerLink(local->id, p.id, usOf(p.updatedAt));
        co_await linking;
      }
      log(QStringLiteral("%1 has local changes not pushed yet — kept").arg(quoted(local->name)));
      continue;
    }
    if (!tracks) {
      auto fetching = QuavenDb::playlistTracks(p.id);
      tracks = co_await fetching;
    }
    PullWrite w;
    w.localId = local ? std::optional<QString>(local->id) : std::nullopt;
    w.name = p.name;
    w.serverId = p.id;
    w.versionUs = usOf(p.updatedAt);
    w.pushedAt = local ? secondsOf(local->updatedAt) : 0;
    w.tracks = *tracks;
    co_await writePulled(db, w);
    (local ? updated : created)++;
  }

  std::optional<ServiceTime> newest;
  // Taken from the whole list, skipped playlists included, and only after the writes above, so an
  // exception on the way leaves the cursor where it was.
  for (const Playlist& p : listed.rows)
    if (p.updatedAt && (!newest || newest->usSinceEpoch < p.updatedAt->usSinceEpoch))
      newest = p.updatedAt;
  if (UserSettings* s = UserSettings::instance(); s && newest) {
    const std::optional<QDateTime> stored = s->playlistCursor();
    // Rounded down to the millisecond, so the newest playlist may be listed again; its exact
    // version in microseconds then lets the loop skip it. The cursor only moves forward from the
    // stored one.
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(newest->usSinceEpoch / 1000, Qt::UTC);
    if (!stored || *stored < at) {
      ensureCurrent();
      s->setPlaylistCursor(at);
    }
  }
  log(QStringLiteral("pulled: %1 created, %2 updated").arg(created).arg(updated));
  co_return qMakePair(created, updated);
}
