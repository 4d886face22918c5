/*
 * Turns a library item into a playable row and hands it to the play intents. The item's reference
 * is split into an id and an optional subsong, the database is searched in several steps, and the
 * row found decides between the choice sheet and a download. The widget that asked may be
 * destroyed while the coroutine is suspended, so its guarded pointer is tested again before the
 * play intents are reached.
 */
#include "library/library_play.h"

#include "persistence/library_identity.h"
#include "persistence/local_db.h"
#include "platform/app_log.h"
#include "blocks/play_choice_sheet.h"
#include "playback/play_intents.h"
#include "ui/app_context.h"

#include <QCoro/QCoroFuture>
#include <QWidget>

namespace {

// A track row for the queue when the library knows only the file: the item's texts.
TrackRecord rowFor(const TrackRecord& file, qint64 subsong, const LibraryItem& item) {
  // The title and the subsong come from the request, since the file's row describes another
  // subsong. The other texts prefer the file's values and fall back to the item's.
  TrackRecord r;
  r.filePath = file.filePath;
  r.subsongIdx = subsong;
  r.title = item.name;
  r.artist = file.artist ? file.artist : item.artist;
  r.metaAlbum = file.metaAlbum ? file.metaAlbum : item.album;
  r.formatExt = file.formatExt ? file.formatExt : item.formatExt;
  r.source = file.source;
  r.onlineId = file.onlineId;
  r.albumId = file.albumId ? file.albumId : item.albumId;
  r.artworkUrl = file.artworkUrl ? file.artworkUrl : item.artworkUrl;
  return r;
}

void enqueue(PlayIntents* play, const QList<TrackRecord>& rows, PlayChoice choice) {
  if (play) play->enqueueLocal(rows, placementOf(choice));
}

}  // namespace

QCoro::Task<void> playLibraryTrack(QPointer<QWidget> self, const AppContext* app,
                                   LibraryItem item, bool checkOnDisk) {
  LocalDb* db = app ? app->db : nullptr;
  if (!db) co_return;
  PlayIntents* play = app->play;
  const LibraryRefParts parts = splitLibraryRefId(item.refId);
  const QString id = parts.path;
  const std::optional<qint64> sub = parts.subsong;
  std::optional<TrackRecord> t;
  QList<TrackRecord> fileRows;
  try {
    auto byId = db->getTrackByOnlineId(id);
    t = co_await byId;
    if (!t) {
      auto bySub = db->trackByOnlineIdAndSubsong(id, sub.value_or(0));
      t = co_await bySub;
    }
    // The id may lead to another subsong of the same file: for subsong 3 with row 0 found, the
    // file's rows are searched for 3. Without a match t keeps row 0, which still gives the file's
    // path.
    if (t && sub && t->subsongIdx != *sub) {
      auto rows = db->getTracksForFile(t->filePath);
      fileRows = co_await rows;
      for (const TrackRecord& r : fileRows)
        if (r.subsongIdx == *sub) {
          t = r;
          break;
        }
    }
    // Last attempt: the id is taken as a file path. Without a subsong in the reference the first
    // row wins.
    if (!t) {
      auto rows = db->getTracksForFile(id);
      fileRows = co_await rows;
      for (const TrackRecord& r : fileRows)
        if (!sub || r.subsongIdx == *sub) {
          t = r;
          break;
        }
    }
  } catch (const std::exception& e) {
    logLine(logScreens(),
            QStringLiteral("[library] track lookup failed: ") + QString::fromUtf8(e.what()));
  }
  if (checkOnDisk && t) {
    auto checking = LibraryPresence::shared().missingPaths({t->filePath});
    const QSet<QString> gone = co_await checking;
    if (gone.contains(t->filePath)) t.reset();
  }
  if (!self) co_return;
  if (!t) {
    if (play) play->downloadLibraryTrack(item);
    co_return;
  }
  // Without a requested subsong s is the row's own, so exact is set. With 3 requested and row 0
  // found, exact stays empty and rowFor() builds the row later.
  const qint64 s = sub.value_or(t->subsongIdx);
  const std::optional<TrackRecord> exact = t->subsongIdx == s ? t : std::optional<TrackRecord>();
  // The sheet answers "now" at once while the player is idle.
  PlayChoiceRequest req;
  req.title = exact ? exact->displayTitle() : item.name;
  req.subtitle = item.artist.value_or(QString());
  req.track = exact;
  auto asking = showPlayChoiceSheet(self, req, app);
  const std::optional<PlayChoice> picked = co_await asking;
  if (!picked || !self) co_return;
  const PlayChoice choice = *picked;
  if (!sub) {
    // A whole file: its subsongs as one queue when it has several.
    auto rowsOf = db->getTracksForFile(t->filePath);
    const QList<TrackRecord> rows = co_await rowsOf;
    if (!self) co_return;
    // A single row falls through to the code for one track.
    if (rows.size() > 1) {
      if (choice != PlayChoice::Now)
        enqueue(play, rows, choice);
      else if (play)
        play->playLocal(rows, std::nullopt);
      co_return;
    }
  }
  const TrackRecord row = exact ? *exact : rowFor(*t, s, item);
  if (choice == PlayChoice::Next || choice == PlayChoice::End) {
    enqueue(play, {row}, choice);
    co_return;
  }
  TrackRecord now = row;
  if (!exact) now.title = item.name;
  // A stored row can lack these two, so the item's values fill the gaps.
  if (!now.albumId) now.albumId = item.albumId;
  if (!now.artworkUrl) now.artworkUrl = item.artworkUrl;
  if (play) play->playLocalFile(now);
}
