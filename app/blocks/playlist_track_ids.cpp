/*
 * Turns catalogue rows or track records into local track ids by upserting them into LocalDb and
 * collecting what it answers. The upserts are awaited one after another, so there is one id per
 * input, in input order. expandForPlaylist works on rows before that step and replaces containers
 * by their subsongs where these can be found out.
 */
#include "blocks/playlist_track_ids.h"

#include "catalogue/off_thread.h"
#include "catalogue/quaven_db.h"
#include "engine/quaven_audio.h"
#include "persistence/local_db.h"

#include <QFileInfo>

namespace {

// An empty stored path counts as none, and QuavenDb then derives the place.
QString pathOf(const SearchResult& row) {
  return row.localPath && !row.localPath->isEmpty() ? *row.localPath : QuavenDb::localPath(row);
}

}  // namespace

// The list is taken by value, since the loop refers into it across every await.
QCoro::Task<QStringList> trackIdsForResults(QList<SearchResult> rows) {
  LocalDb* db = LocalDb::instance();
  QStringList ids;
  for (const SearchResult& row : rows) {
    localdb::UpsertTrack u;
    u.filePath = pathOf(row);
    if (row.matchTrackTitle && !row.matchTrackTitle->isEmpty())
      u.title = row.matchTrackTitle;
    else
      u.title = row.displayTitle();
    if (!row.artistNames.isEmpty()) u.artist = row.artistLabel();
    u.metaAlbum = row.album;
    u.formatExt = row.formatExt;
    u.albumId = row.albumId;
    u.collectionSlug = row.collection;
    u.platformName = row.platform;
    u.artworkUrl = row.artworkUrl;
    u.subsongIdx = row.subsongIdx;
    u.position = row.trackPosition;
    // Milliseconds become seconds, 90500 giving 90.5; an unknown length stays unset.
    if (row.durationMs) u.durationS = double(*row.durationMs) / 1000.0;
    u.onlineId = row.songId;
    u.source = QStringLiteral("online");
    auto upserting = db->upsertTrack(u);
    ids.append(co_await upserting);
  }
  co_return ids;
}

QCoro::Task<QStringList> trackIdsForRecords(QList<TrackRecord> records) {
  LocalDb* db = LocalDb::instance();
  QStringList ids;
  for (const TrackRecord& r : records) {
    // A record with an id already has its track row, so it is used as it is and nothing is
    // written.
    if (!r.id.isEmpty()) {
      ids.append(r.id);
      continue;
    }
    localdb::UpsertTrack u;
    u.filePath = r.filePath;
    u.title = r.title;
    u.artist = r.artist;
    u.metaAlbum = r.metaAlbum;
    u.formatExt = r.formatExt;
    u.entryPath = r.entryPath;
    u.subsongIdx = r.subsongIdx;
    u.durationS = r.durationS;
    u.source = r.source;
    u.onlineId = r.onlineId;
    u.albumId = r.albumId;
    u.collectionSlug = r.collectionSlug;
    u.platformName = r.platformName;
    u.artworkUrl = r.artworkUrl;
    auto upserting = db->upsertTrack(u);
    ids.append(co_await upserting);
  }
  co_return ids;
}

// A container is split by the server's subsong list if it has one, otherwise by probing the file.
// Where neither gives several subsongs the row passes through whole, so no input is lost.
QCoro::Task<QList<SearchResult>> expandForPlaylist(QList<SearchResult> rows) {
  QList<SearchResult> out;
  for (const SearchResult& row : rows) {
    if (!QuavenDb::isContainerRow(row)) {
      out.append(row);
      continue;
    }
    if (!row.subsongs.isEmpty()) {
      out.append(QuavenDb::subsongRowsFromServer(row));
      continue;
    }
    const QString path = pathOf(row);
    // Only a file on disk can be probed.
    if (!QFileInfo(path).isFile()) {
      out.append(row);
      continue;
    }
    // The engine reads the file: off this thread, through the pool thread's own binding.
    auto probe = [path] { return QuavenAudio::instance().probeSubsongs(path); };
    const QList<SubsongInfo> subs = co_await offThread(std::move(probe));
    if (subs.size() <= 1) {
      out.append(row);
      continue;
    }
    for (const SubsongInfo& s : subs) {
      SearchResult::Changes c;
      c.subsongIdx = s.sub;
      c.title = s.title;
      if (s.durationMs) c.durationMs = *s.durationMs;
      // The copied row's length belongs to its own subsong. If that is 0 with 180000 ms, a probed
      // subsong 2 without a length must drop it, while subsong 0 may keep it.
      c.dropDurationMs = !s.durationMs && s.sub != row.subsongIdx;
      out.append(row.copyWith(c));
    }
  }
  co_return out;
}
