/*
 * Brings the account's songs, albums and id listing into the local library tables. applySongs
 * caches a song's display metadata, then sends it down the catalogue path or, when it has no song
 * id, the path for files outside the catalogue; applyAlbums handles albums. They share a SongPass,
 * which says whether removals may be applied and gathers the newest date, the songs without a
 * track row and the log lines for the caller. reconcileRemovals and accountHasWhatWeLack work on
 * the id listing instead: run in that order, the first deletes and the second looks for gaps in
 * what is left.
 */
#include "sync/library_apply.h"

#include <QFileInfo>

#include "catalogue/search_result.h"
#include "persistence/library_items.h"
#include "persistence/play_history.h"
#include "persistence/playlist_entries.h"
#include "persistence/sync_outbox.h"
#include "persistence/track_queries.h"

using namespace localdb;

namespace libraryapply {

namespace {

bool isLocalPath(const QString& path) {
  return path.startsWith(QLatin1Char('/')) || path.contains(QLatin1String(":\\"));
}

qint64 secondsOf(const ServiceTime& t) { return (t.usSinceEpoch / 1000) / 1000; }

bool earlier(const ServiceTime& a, const ServiceTime& b) { return a.usSinceEpoch < b.usSinceEpoch; }

// An absent date changes nothing, so undated rows cannot move the pull's cursor.
void keepNewest(std::optional<ServiceTime>& newest, const std::optional<ServiceTime>& t) {
  if (t && (!newest || earlier(*newest, *t))) newest = t;
}

void keepEarliest(std::optional<ServiceTime>& held, const ServiceTime& t) {
  if (!held || earlier(t, *held)) held = t;
}

std::optional<QString> nonEmpty(const std::optional<QString>& s) {
  return s && !s->isEmpty() ? s : std::nullopt;
}

// Needs song.updatedAt to be set, which applySongs checks. The arbitration comes before the early
// return because it also deletes an outdated queued change, and that must happen for a song
// leaving the library too.
void applyCatalogueSong(sqlite3* db, const UserLibrarySong& song, SongPass& pass) {
  const qint64 sub = song.subsongIndex.value_or(0);
  const bool wins = arbitrate(db, {QStringLiteral("song"), song.songId, std::nullopt, sub},
                              *song.updatedAt, pass.clockOffsetSecs, pass.logs);
  const std::optional<TrackRecord> t = trackByOnlineIdAndSubsong(db, song.songId, sub);
  QString ref;
  // A reference already in the library comes first, so that the same song is not added again under
  // another spelling. Failing that, the reference is built from the track's online id, then from
  // the account's id: song x with subsong 2 becomes x?subsong=2.
  if (const auto known = libraryRefIdForSong(db, song.songId, sub))
    ref = *known;
  else if (t && t->onlineId && !t->onlineId->isEmpty())
    ref = *t->onlineId + QStringLiteral("?subsong=") + QString::number(t->subsongIdx);
  else
    ref = song.songId + QStringLiteral("?subsong=") + QString::number(sub);
  if (!song.inLibrary) {
    // With changes still queued at the start of the pull, the account's view may lag behind this
    // device, so its removals are not applied.
    if (pass.outboxEmpty) removeFromLibrary(db, QStringLiteral("track"), ref);
    return;
  }
  AddToLibrary a;
  a.type = QStringLiteral("track");
  a.refId = ref;
  a.name = libraryEntryName(song, ref, t ? std::optional<QString>(t->filePath) : std::nullopt,
                            t ? t->title : std::nullopt);
  if (t) a.artist = t->artist;
  // Non-empty values of the local track take precedence; the account's fill the gaps.
  a.album = t && nonEmpty(t->metaAlbum) ? t->metaAlbum : song.album;
  a.artworkUrl = t && nonEmpty(t->artworkUrl) ? t->artworkUrl : song.artworkUrl;
  a.downloadUrl = getDownloadSourceUrl(db, song.songId);
  if (!a.downloadUrl) a.downloadUrl = song.downloadUrl;
  a.collectionSlug = song.collection;
  a.platformName = song.platform;
  a.explicitAdd = true;
  addToLibrary(db, a);
  // A queued local change that wins keeps the local favourite; the account's value would undo it
  // before it was sent.
  if (!wins) setLibraryItemFavorite(db, QStringLiteral("track"), ref, song.favourite);
  // A song without a track row becomes a candidate for minting. The first 40 of a pull are taken;
  // from the 41st on, the earliest date is kept in heldAt, so that the cursor can stop there and
  // the next pull meets those songs again.
  if (!t) {
    if (pass.candidates.size() < kMintBudget)
      pass.candidates.append({song.songId, sub, *song.updatedAt});
    else
      keepEarliest(pass.heldAt, *song.updatedAt);
  }
}

void applyExtSong(sqlite3* db, const AppRoots& roots, ImportsIndex& imports,
                  const UserLibrarySong& song, SongPass& pass) {
  if (!song.extRef) return;
  const PlaylistExtRef& snap = *song.extRef;
  const qint64 sub = snap.subsongIdx;
  // The key stands in for both id and subsong, hence no id and subsong 0. The result is not used:
  // the call is made for its deletion of an outdated queued change.
  if (song.updatedAt && song.extKey && !song.extKey->isEmpty())
    arbitrate(db, {QStringLiteral("song"), std::nullopt, song.extKey, 0}, *song.updatedAt,
              pass.clockOffsetSecs, pass.logs);
  QVariantMap entry{{QStringLiteral("song_id"), QVariant()},
                    {QStringLiteral("file_path"), QVariant()},
                    {QStringLiteral("rel_path"), snap.relPath ? QVariant(*snap.relPath) : QVariant()},
                    {QStringLiteral("file_name"), snap.fileName},
                    {QStringLiteral("entry_path"), snap.entryPath},
                    {QStringLiteral("subsong_idx"), sub}};
  const std::optional<TrackRecord> t = resolvePlaylistEntry(db, entry, ResolveEnv{roots});
  // An unresolved name without a dot cannot lead to a file. The entry is skipped, and its key is
  // reported for purging when the title equals the name: "Intro" titled "Intro" is reported,
  // "Intro" titled "Opening" is just skipped.
  if (!t && !snap.fileName.contains(QLatin1Char('.'))) {
    pass.logs << QStringLiteral("[SyncService] ext favourite \"%1\" has no file extension — a "
                                "title, not a file name; skipped")
                     .arg(snap.fileName);
    if (song.extKey && !song.extKey->isEmpty() && isTitleShapedKey(snap))
      pass.fabricatedKeys << *song.extKey;
    return;
  }
  // Without a track row the path is the one where the file would be expected, so the library item
  // has a stable reference even if the file is absent.
  const QString path = t ? t->filePath : expectedPathFor(roots, imports, snap.fileName, snap.relPath);
  QString ref = snap.whole ? path : path + QStringLiteral("?subsong=") + QString::number(sub);
  // Subsong 0 of a file whose plain path is already in the library uses that item. Otherwise
  // /m/a.sid and /m/a.sid?subsong=0 would stand side by side.
  if (!snap.whole && sub == 0 && isInLibrary(db, QStringLiteral("track"), path)) ref = path;
  if (!song.inLibrary) {
    if (pass.outboxEmpty) removeFromLibrary(db, QStringLiteral("track"), ref);
    return;
  }
  // The track row is written when the file is known or present on disk. The library item below is
  // added in either case, so a favourite can be listed without its file.
  if (t || QFileInfo(path).isFile()) {
    UpsertTrack u;
    u.filePath = path;
    u.title = snap.title;
    u.artist = snap.artist;
    u.metaAlbum = snap.album;
    u.formatExt = snap.formatExt;
    u.durationS = snap.durationS;
    u.entryPath = snap.entryPath;
    u.subsongIdx = sub;
    upsertTrack(db, u);
  }
  AddToLibrary a;
  a.type = QStringLiteral("track");
  a.refId = ref;
  a.name = nonEmpty(snap.title).value_or(snap.fileName);
  a.artist = snap.artist;
  a.album = snap.album;
  a.formatExt = snap.formatExt;
  a.filename = snap.fileName;
  // Storing the account's own key lets reconcileRemovals match this item directly instead of
  // recomputing a key from the path.
  a.extKey = song.extKey;
  a.explicitAdd = true;
  addToLibrary(db, a);
}

// Keys of the local catalogue tracks, normalised as the account names them.
QSet<QString> localCatalogueKeys(sqlite3* db) {
  QSet<QString> keys;
  for (const Row& r : query(db,
                            "SELECT DISTINCT online_id, subsong_idx FROM tracks WHERE online_id "
                            "IS NOT NULL AND online_id <> ''"))
    keys.insert(songKey(text(r.value(QStringLiteral("online_id"))),
                        integer(r.value(QStringLiteral("subsong_idx")))));
  return keys;
}

}  // namespace

// When catalogueSongRef yields no base, the id is cut at its first '#', so x#2 contributes x and
// the subsong is appended once. Both sides of the drift test go through here; a key built another
// way would look like a missing item.
QString songKey(const QString& id, qint64 subsong) {
  const auto [base, sub] = catalogueSongRef(id, subsong);
  return base.value_or(id.section(QLatin1Char('#'), 0, 0)) + QLatin1Char('#') +
         QString::number(sub);
}

// True means that a queued change exists and wins. False covers two cases: nothing was queued, or
// the queued change was older and has been deleted here.
bool arbitrate(sqlite3* db, const ArbitrationItem& item, const ServiceTime& accountAt,
               qint64 clockOffsetSecs, QStringList& logs) {
  const std::optional<Row> row = pendingChangeFor(db, item.itemType, item.itemId, item.subsong,
                                                  item.extKey);
  if (!row) return false;
  const qint64 local = integer(row->value(QStringLiteral("changed_at"))) + clockOffsetSecs;
  // Whole seconds are compared and a tie goes to the local change. Queued at 100 with an offset of
  // 3 gives 103; an account date of 103.9 s is cut to 103, so the local change wins, while 104.0 s
  // would drop it.
  if (secondsOf(accountAt) <= local) return true;
  logs << QStringLiteral("[SyncService] queued change on %1 is older than the account — dropped")
              .arg(nonEmpty(item.itemId).value_or(item.extKey.value_or(QString())));
  deleteSyncChange(db, integer(row->value(QStringLiteral("id"))));
  return false;
}

void applySongs(sqlite3* db, const AppRoots& roots, ImportsIndex& imports,
                std::span<const UserLibrarySong> songs, SongPass& pass) {
  for (const UserLibrarySong& song : songs) {
    keepNewest(pass.newest, song.updatedAt);
    // Done before the date check, so undated songs still get their display metadata.
    cacheAccountTrackMeta(db, song);
    // The apply functions dereference the date, and an undated song could not be arbitrated.
    if (!song.updatedAt) continue;
    if (song.songId.isEmpty())
      applyExtSong(db, roots, imports, song, pass);
    else
      applyCatalogueSong(db, song, pass);
  }
}

void applyAlbums(sqlite3* db, const QList<UserLibraryAlbum>& albums, SongPass& pass) {
  for (const UserLibraryAlbum& album : albums) {
    keepNewest(pass.newest, album.updatedAt);
    if (!album.updatedAt) continue;
    // Without an id the name is the reference, and unrelated albums named "?" would all fall on
    // one item.
    if (album.albumId.isEmpty() && album.name == QLatin1String("?")) continue;
    const QString ref = album.albumId.isEmpty() ? album.name : album.albumId;
    // An album without an id is not arbitrated; wins is then false and the account's favourite is
    // applied.
    const bool wins =
        !album.albumId.isEmpty() &&
        arbitrate(db, {QStringLiteral("album"), album.albumId, std::nullopt, 0}, *album.updatedAt,
                  pass.clockOffsetSecs, pass.logs);
    if (!album.inLibrary) {
      if (pass.outboxEmpty) removeFromLibrary(db, QStringLiteral("album"), ref);
      continue;
    }
    AddToLibrary a;
    a.type = QStringLiteral("album");
    a.refId = ref;
    a.name = album.name;
    a.albumId = nonEmpty(album.albumId);
    a.artworkUrl = album.artworkUrl;
    a.collectionSlug = album.collection;
    a.platformName = album.platform;
    a.explicitAdd = true;
    addToLibrary(db, a);
    if (!wins) {
      FavouriteDetails d;
      d.albumId = nonEmpty(album.albumId);
      setLibraryItemFavorite(db, QStringLiteral("album"), ref, album.favourite, d);
    }
  }
}

// Returns the first non-empty candidate. A whole-file reference tries the account's title, the
// file name, then the track title. A subsong reference tries the track title first and leaves out
// the file name, which names the file and not the subsong.
QString libraryEntryName(const UserLibrarySong& song, const QString& refId,
                         const std::optional<QString>& trackFilePath,
                         const std::optional<QString>& trackTitle) {
  const LibraryRefParts parts = splitLibraryRefId(refId);
  QList<std::optional<QString>> candidates;
  if (!parts.subsong) {
    candidates << song.title;
    if (trackFilePath) candidates << trackFilePath->section(QLatin1Char('/'), -1);
    candidates << trackTitle;
  } else {
    candidates << trackTitle << song.title;
  }
  for (const std::optional<QString>& c : candidates)
    if (c && !c->isEmpty()) return *c;
  return QStringLiteral("?");
}

bool isTitleShapedKey(const PlaylistExtRef& snapshot) {
  if (snapshot.fileName.contains(QLatin1Char('.'))) return false;
  return snapshot.title && *snapshot.title == snapshot.fileName;
}

// Doomed items are first collected in gone and then deleted, and the result counts the deletions
// that removeFromLibrary confirms.
int reconcileRemovals(sqlite3* db, const AppRoots& roots, const QList<LibraryIdRow>& ids,
                      std::optional<qint64> keptBeforeSecs) {
  if (ids.isEmpty()) return 0;
  // The bound is exclusive: with keptBeforeSecs at 1000, an item added at 999 is spared and one
  // added at 1000 is not. Without a bound nothing is spared.
  const auto kept = [&](const LibraryItem& item) {
    return keptBeforeSecs && item.addedAt.toSecsSinceEpoch() < *keptBeforeSecs;
  };
  QSet<QString> extKeys, songIds, albumIds, playlistIds;
  for (const LibraryIdRow& r : ids) {
    // A row with a key counts as a file outside the catalogue, even if it also has an id.
    if (r.extKey && !r.extKey->isEmpty()) {
      extKeys.insert(*r.extKey);
      continue;
    }
    if (r.id.isEmpty()) continue;
    if (r.kind == QLatin1String("song"))
      songIds.insert(catalogueSongId(r.id).value_or(r.id));
    else if (r.kind == QLatin1String("album"))
      albumIds.insert(r.id);
    else if (r.kind == QLatin1String("playlist"))
      playlistIds.insert(r.id);
  }
  QList<QPair<QString, QString>> gone;  // (type, reference)
  for (const LibraryItem& item : getLibraryItems(db, QStringLiteral("track"))) {
    if (kept(item)) continue;
    const LibraryRefParts parts = splitLibraryRefId(item.refId);
    if (isLocalPath(parts.path)) {
      if (extKeys.isEmpty()) continue;
      bool stays = false;
      // The stored key is decisive when there is one, since a key computed from the path may
      // differ from the one the account holds.
      if (item.extKey && !item.extKey->isEmpty()) {
        stays = extKeys.contains(*item.extKey);
      } else {
        const QString name = parts.path.section(QLatin1Char('/'), -1);
        const qint64 sub = parts.subsong.value_or(0);
        const bool whole = !parts.subsong;
        // The account may list the file with or without its relative path, which gives two
        // different keys; a match on either keeps it.
        stays = extKeys.contains(localLibraryKey(name, sub, relPathOf(roots, parts.path),
                                                 QString(), whole)) ||
                extKeys.contains(localLibraryKey(name, sub, std::nullopt, QString(), whole));
      }
      if (!stays) gone.append({item.type, item.refId});
    } else if (!songIds.contains(catalogueSongId(parts.path).value_or(parts.path))) {
      gone.append({item.type, item.refId});
    }
  }
  // Albums without an id cannot be compared with the listing and stay.
  for (const LibraryItem& item : getLibraryItems(db, QStringLiteral("album")))
    if (!kept(item) && item.albumId && !item.albumId->isEmpty() && !albumIds.contains(*item.albumId))
      gone.append({item.type, item.refId});
  for (const LibraryItem& item : getLibraryItems(db, QStringLiteral("playlist")))
    if (!kept(item) && !playlistIds.contains(item.refId)) gone.append({item.type, item.refId});
  int removed = 0;
  for (const auto& [type, ref] : gone) removed += removeFromLibrary(db, type, ref) ? 1 : 0;
  return removed;
}

bool accountHasWhatWeLack(sqlite3* db, const QList<LibraryIdRow>& ids) {
  if (ids.isEmpty()) return false;
  // Songs and albums share this map: songs under their songKey, which contains a '#', albums under
  // their id.
  QHash<QString, bool> favourites;
  for (const LibraryItem& item : getLibraryItems(db, QStringLiteral("track"))) {
    const LibraryRefParts parts = splitLibraryRefId(item.refId);
    if (isLocalPath(parts.path)) continue;
    favourites.insert(songKey(parts.path, parts.subsong.value_or(0)), item.isFavorite);
  }
  for (const LibraryItem& item : getLibraryItems(db, QStringLiteral("album")))
    if (item.albumId && !item.albumId->isEmpty()) favourites.insert(*item.albumId, item.isFavorite);
  const QSet<QString> tracks = localCatalogueKeys(db);
  for (const LibraryIdRow& r : ids) {
    // Files outside the catalogue take no part in the drift test.
    if ((r.extKey && !r.extKey->isEmpty()) || r.id.isEmpty()) continue;
    const bool song = r.kind == QLatin1String("song");
    if (!song && r.kind != QLatin1String("album")) continue;
    const QString key = song ? songKey(r.id, r.subsongIndex.value_or(0)) : r.id;
    const auto local = favourites.constFind(key);
    // Three gaps count as drift: no library item, a favourite on the account but not here, and a
    // song without a track row. A favourite held here but not by the account does not count. If
    // the account lists x, subsong 2, as a favourite and x?subsong=2 is not one here, the answer
    // is true.
    if (local == favourites.constEnd()) return true;
    if (r.favourite && !*local) return true;
    if (song && !tracks.contains(key)) return true;
  }
  return false;
}

void cacheAccountTrackMeta(sqlite3* db, const UserLibrarySong& song) {
  AccountTrackMeta m;
  // The key goes before the song id. With a key but no snapshot, the row is still written with the
  // key alone; with neither key nor id, nothing is written.
  if (song.extKey && !song.extKey->isEmpty()) {
    m.extKey = *song.extKey;
    if (song.extRef) {
      m.title = nonEmpty(song.extRef->title).value_or(song.extRef->fileName);
      m.album = song.extRef->album;
      m.artist = song.extRef->artist;
      m.formatExt = song.extRef->formatExt;
      m.durationS = song.extRef->durationS;
    }
  } else if (song.songId.isEmpty()) {
    return;
  } else {
    m.songId = song.songId;
    m.subsongIdx = song.subsongIndex.value_or(0);
    m.title = song.title;
    m.album = song.album;
    m.artworkUrl = song.artworkUrl;
    m.collection = song.collection;
    m.platform = song.platform;
  }
  upsertAccountTrackMeta(db, m);
}

}  // namespace libraryapply
