// QueueController playing an entry: through the download road with its failure rules, the
// file-ready handlers, the recovery of missing files and the reports, and single plays.
#include "playback/queue_controller.h"

#include <QCoro/QCoroFuture>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include "catalogue/quaven_db.h"
#include "persistence/library_items.h"
#include "platform/app_log.h"
#include "playback/download_and_play.h"
#include "playback/playback_util.h"
#include "playback/player_controller.h"
#include "playback/player_messages.h"
#include "playback/sid_tune_meta.h"
#include "playback/subsong_rules.h"

// ---------------------------------------------------------------- playing an entry

void QueueController::restoreQueueIdx(int prev) {
  // A position outside the queue is ignored, so callers may pass -1 for "nothing to go back to".
  // With no file loaded the index also stays where it is.
  if (!queue_.contains(prev) || !controller_->hasFile()) return;
  queue_.setIndex(prev);
  refreshNavigation();
}

// Passes prev along, so a run of skips still returns to the entry heard before it: from entry 2,
// if 3 and 4 fail and 4 is the last, the index goes back to 2.
void QueueController::skipFrom(int i, int prev) {
  if (i + 1 < queue_.size())
    playAt(i + 1, prev);
  else
    restoreQueueIdx(prev);
}

// Moves the index at once, so the view shows the choice while its file is fetched, and keeps the
// former position for a failure. Skips pass revertTo, because by then the current index is the
// failed entry's.
QCoro::Task<void> QueueController::playAt(int i, std::optional<int> revertTo) {
  if (!queue_.contains(i)) co_return;
  const int prev = revertTo.value_or(queue_.index());
  queue_.setIndex(i);
  refreshNavigation();
  // Held as an item and not just as a position: after each wait, comparing it with the current
  // entry shows whether this play is still wanted.
  const QueueItemPtr item = queue_.at(i);
  if (item->isOnline())
    co_await playOnline(i, prev, item);
  else
    co_await playLocal(i, prev, item);
}

// Returns true when the caller must stop, either because the entry was replaced by its subsongs
// and play restarted, or because the controller is gone. False lets the caller play the item as it
// is, also after a failed count.
QCoro::Task<bool> QueueController::expandDeferred(int i, QueueItemPtr item) {
  CatalogueDownloads* catalogue = controller_->services().catalogue;
  if (!item->deferExpand || !isUadePath(item->row().filename) || namesOneSubsong(item->row()))
    co_return false;
  // Cleared before the first wait, so the count is tried once and playing the entry again goes
  // straight on.
  item->deferExpand = false;
  QPointer<QueueController> self(this);
  QList<QPair<int, std::optional<qint64>>> playable;
  try {
    const QString path = co_await catalogue->downloadToLibrary(item->row());
    if (!self) co_return true;
    playable = co_await catalogue->uadePlayableSubsongs(path);
  } catch (...) {
    playable.clear();
  }
  if (!self) co_return true;
  // The queue is rebuilt only if this item still stands at i and is still current; otherwise the
  // splice would overwrite another entry.
  if (playable.size() <= 1 || queue_.at(i) != item || queue_.current() != item) co_return false;
  const SearchResult& r = item->row();
  const QString base = r.subsongTitleBase();
  const auto own = namedSubsong(r);
  std::vector<QueueItemPtr> rows;
  for (qsizetype k = 0; k < playable.size(); ++k) {
    const auto& [index, ms] = playable[k];
    SearchResult::Changes c;
    c.subsongIdx = index;
    c.resolvedSubsong = true;  // each entry plays its one subsong
    c.title = base + QStringLiteral(" (") + QString::number(k + 1) + QLatin1Char(')');
    c.durationMs = ms;
    // The row's length survives a missing one only on the subsong the row names: if it names 3,
    // entry 3 keeps it and entry 4 loses it.
    c.dropDurationMs = !ms && (!own || *own != index);
    rows.push_back(queue_.makeOnline(r.copyWith(c)));
  }
  // The entry gives way to its subsongs in place: A, B, C with i at 1 and three subsongs in B
  // becomes A, B1, B2, B3, C, and index 1 is now B1.
  std::vector<QueueItemPtr> all = queue_.items();
  all.erase(all.begin() + i);
  all.insert(all.begin() + i, rows.begin(), rows.end());
  queue_.replace(std::move(all), i);
  publishQueue();
  refreshNavigation();
  playAt(i);
  co_return true;
}

// Expands a deferred entry, downloads the file and finds its subsong, then plays it. Errors from
// both catalogue steps end up in retryWith(), which decides between retrying, skipping and going
// back.
QCoro::Task<void> QueueController::playOnline(int i, int prev, QueueItemPtr item) {
  QPointer<QueueController> self(this);
  CatalogueDownloads* catalogue = controller_->services().catalogue;
  if (!catalogue) {
    logLine(logPlayback(),
            QStringLiteral("[queue] download error at %1: no catalogue client").arg(i));
    restoreQueueIdx(prev);
    co_return;
  }
  if (co_await expandDeferred(i, item)) co_return;
  if (!self) co_return;
  QString path;
  int subsong = 0;
  std::exception_ptr failure;
  try {
    path = co_await catalogue->downloadToLibrary(item->row());
    if (!self) co_return;
    subsong = co_await catalogue->archiveSubsongIndex(item->subsong().value_or(0), path,
                                                      item->row().songId);
  } catch (...) {
    failure = std::current_exception();
  }
  // Another entry was chosen meanwhile: that choice stands, so this one neither plays nor
  // skips nor reverts.
  if (!self || queue_.current() != item) co_return;
  if (failure) {
    co_await retryWith(i, prev, item, failure);
    co_return;
  }
  // A play that gets this far ends the run of failures, so the limit in retryWith() counts only
  // failures in a row.
  downloadFailures_ = 0;
  playResolvedOnline(*item, path, subsong, false);
  afterPlayStarted();
}

// Puts a new item at the same position and plays it. The calls still waiting on the old item find
// that it is no longer current and leave.
void QueueController::replaceItemAndRetry(int i, int prev, const SearchResult& row,
                                          int replacements) {
  std::vector<QueueItemPtr> all = queue_.items();
  QueueItemPtr fresh = queue_.makeOnline(row);
  // The new item has its own uid, so the count is carried over to it; otherwise a chain of
  // replacements would start again from zero each time and never reach the limit.
  if (replacements > 0) replacements_.insert(fresh->uid, replacements);
  all[size_t(i)] = fresh;
  queue_.replace(std::move(all), queue_.index());
  publishQueue();
  playAt(i, prev);
}

// The failure rules of a catalogue entry: a replacement or a refreshed source retries the
// same position, gone files and unplayable ones are reported and skipped, a cancel goes
// back, and other failures skip twice in a row at most.
QCoro::Task<void> QueueController::retryWith(int i, int prev, QueueItemPtr item,
                                             std::exception_ptr failure) {
  QPointer<QueueController> self(this);
  CatalogueDownloads* catalogue = controller_->services().catalogue;
  const DownloadFailure f = catalogue->classifyFailure(failure);
  using K = DownloadFailure::Kind;
  switch (f.kind) {
    // A cancel is the user's choice, so it is neither reported nor counted as a failure.
    case K::Cancelled:
      logLine(logPlayback(), QStringLiteral("[queue] download cancelled at %1").arg(i));
      restoreQueueIdx(prev);
      co_return;
    case K::Unsupported: {
      const int replaced = replacements_.value(item->uid, 0);
      std::optional<SearchResult> replacement;
      // At the limit no replacement is looked up, and the entry is reported and skipped like one
      // that has none.
      if (replaced < DownloadAndPlay::kMaxReplacements)
        replacement = co_await catalogue->resolveReplacement(failure, item->row());
      if (!self || queue_.current() != item) co_return;
      if (replacement && queue_.contains(i)) {
        logLine(logPlayback(),
                QStringLiteral("[queue] %1 replaced server-side \u2014 retrying").arg(i));
        replaceItemAndRetry(i, prev, *replacement, replaced + 1);
        co_return;
      }
      logLine(
          logPlayback(),
          QStringLiteral("[queue] unsupported format at %1: %2 .%3").arg(i).arg(f.fileName, f.ext));
      reportUnsupportedFormat(f.detail, f.ext, f.fileName, f.songId, f.subsong);
      skipFrom(i, prev);
      co_return;
    }
    case K::Gone: {
      const QString base = playutil::baseSongId(item->row().songId);
      // Each song's source is refreshed once: the id is recorded before the wait, so if the
      // refreshed source is gone as well, the entry falls through to the report and the skip.
      if (!base.isEmpty() && !refreshedSources_.contains(base)) {
        refreshedSources_.insert(base);
        const auto fresh = co_await catalogue->refreshSongSource(item->row(), f.url);
        if (!self || queue_.current() != item) co_return;
        if (fresh && queue_.contains(i)) {
          logLine(logPlayback(),
                  QStringLiteral("[queue] %1 source refreshed after 404 \u2014 retrying").arg(i));
          replaceItemAndRetry(i, prev, *fresh);
          co_return;
        }
      }
      logLine(
          logPlayback(),
          QStringLiteral("[queue] file gone at %1 (HTTP %2): %3").arg(i).arg(f.status).arg(f.url));
      showMessage(playermsg::kFileGone, {lastPathComponent(item->row().filename)}, 3);
      if (!base.isEmpty())
        catalogue->reportSong(base, QStringLiteral("download_failed"),
                              playutil::aboveZero(item->subsong()),
                              QStringLiteral("HTTP %1 at %2").arg(f.status).arg(f.url));
      skipFrom(i, prev);
      co_return;
    }
    // The archive was there but lacks the named file. This is logged and reported to the catalogue
    // without a message to the user, then skipped.
    case K::MemberMissing:
      logLine(logPlayback(),
              QStringLiteral("[queue] absent de l'archive \u00e0 %1: %2").arg(i).arg(f.fileName));
      if (!f.songId.isEmpty())
        catalogue->reportSong(
            f.songId, QStringLiteral("download_failed"), playutil::aboveZero(f.subsong),
            QStringLiteral("tracklist names \"%1\", absent from %2").arg(f.fileName, f.archive));
      skipFrom(i, prev);
      co_return;
    case K::SourceTimeout:
    case K::Other:
      break;
  }
  logLine(logPlayback(), QStringLiteral("[queue] download error at %1: %2").arg(i).arg(f.text));
  // Failures 1 and 2 move on to the following entry. The third shows the network message and
  // returns to prev, so a lost connection does not run through the whole queue; so does any
  // failure on the last entry, without that message.
  ++downloadFailures_;
  showMessage(playermsg::kDownloadFailedSkipping, {item->displayTitle()}, 3);
  if (downloadFailures_ < 3 && i + 1 < queue_.size()) {
    playAt(i + 1, prev);
    co_return;
  }
  if (downloadFailures_ >= 3) showMessage(playermsg::kNetworkUnavailable, {}, 4);
  restoreQueueIdx(prev);
}

// Plays the file if it is there or can be found again, else downloads it when the catalogue knows
// the song, else skips ahead with skipMissingFrom().
QCoro::Task<void> QueueController::playLocal(int i, int prev, QueueItemPtr item) {
  QPointer<QueueController> self(this);
  CatalogueDownloads* catalogue = controller_->services().catalogue;
  bool present = playutil::localFileExists(item->record().filePath);
  if (!present) {
    present = co_await findLocalFile(item);
    if (!self || queue_.current() != item) co_return;
  }
  // Read after the search, because findLocalFile() may have given the item a new record with
  // another path.
  const Track track = item->track();
  if (present) {
    // Whatever the file holds, the load below takes a decoder opened on a pool thread.
    auto ahead = engine_->openAheadOffThread(track.filePath);
    co_await ahead;
    if (!self || queue_.current() != item) co_return;
    playResolvedLocal(*item, false);
    afterPlayStarted();
    co_return;
  }
  // The library's copy is gone but the song is in the catalogue: fetch it again.
  TrackLoad missing;
  missing.track = track;
  const std::optional<SearchResult> row =
      catalogue ? catalogueRowForMissingFile(missing) : std::nullopt;
  if (!row) {
    co_await skipMissingFrom(i, prev, item);
    co_return;
  }
  // Compared after the download: if the player still holds the same file, nothing was loaded and
  // the index goes back to prev.
  const QString before = controller_->filePath();
  FileReady ready = [this, self, item](const TrackLoad& load) {
    if (self && queue_.current() == item) onFileReadyAsAlbum(load);
  };
  co_await catalogue->downloadAndPlay(*row, ready);
  if (!self) co_return;
  if (queue_.current() == item && controller_->filePath() == before) restoreQueueIdx(prev);
  prefetchNextDownload();
}

// Looks first for the file's new place in the library, then asks the catalogue to extract it
// again. False can also mean that the controller is gone, so callers check for that before using
// anything of theirs.
QCoro::Task<bool> QueueController::findLocalFile(QueueItemPtr item) {
  QPointer<QueueController> self(this);
  if (co_await followMovedFile(item)) {
    if (!self) co_return false;
    // The item now carries a new path, which the views and the saved queue must learn too.
    publishQueue();
    persistQueue();
    co_return true;
  }
  if (!self) co_return false;
  const QString path = item->record().filePath;
  if (CatalogueDownloads* catalogue = controller_->services().catalogue) {
    co_await catalogue->reExtractForMissingLocalPath(path);
    if (!self) co_return false;
  }
  co_return playutil::localFileExists(path);
}

// Looks for the next entry that can play and jumps there in one step, with a single message for
// the whole run, rather than failing on each missing file in turn.
QCoro::Task<void> QueueController::skipMissingFrom(int i, int prev, QueueItemPtr item) {
  QPointer<QueueController> self(this);
  // Opened ahead while it was there, the engine would still switch to it at the end of the
  // track playing now.
  if (armedPath_ == item->record().filePath) disarmNext();
  const QString title = item->displayTitle();
  // The entry that led here is counted, so 1 means that nothing else was passed over and its title
  // can be named.
  int skipped = 1;
  int next = i + 1;
  bool found = false;
  while (!found && next < queue_.size()) {
    // The files of the local entries that follow, looked for together off this thread: a
    // playlist may name thousands that are gone.
    std::vector<QueueItemPtr> run;
    QStringList paths;
    // Works in batches of 256: 300 missing files are checked as 256 and then 44. A catalogue entry
    // ends the batch, since it needs no file on disk.
    for (int k = next; k < queue_.size() && run.size() < 256; ++k) {
      const QueueItemPtr it = queue_.at(k);
      if (it->isOnline()) break;
      run.push_back(it);
      paths << it->record().filePath;
    }
    // The entry at next is a catalogue one, which can be played by downloading, so the search
    // stops on it.
    if (run.empty()) break;
    // The lambda owns a copy of the paths and touches nothing of the controller, which may change
    // or go away while the pool thread works.
    auto looking = QtConcurrent::run([paths] {
      QList<bool> there;
      for (const QString& p : paths) there << playutil::localFileExists(p);
      return there;
    });
    const QList<bool> there = co_await looking;
    if (!self || queue_.current() != item) co_return;
    for (size_t r = 0; r < run.size() && !found; ++r) {
      const QueueItemPtr it = run[r];
      // If the queue was edited meanwhile, the results no longer match the positions; the search
      // stops here and playAt() examines whatever entry stands there now.
      found = queue_.at(next) != it || there[qsizetype(r)];
      if (found) break;
      found = co_await findLocalFile(it);
      if (!self || queue_.current() != item) co_return;
      TrackLoad l;
      l.track = it->track();
      // A file missing from disk still counts as found when a catalogue row can be built for it,
      // because playLocal() will then download it.
      found = found || (controller_->services().catalogue && catalogueRowForMissingFile(l));
      if (!found) {
        ++skipped;
        ++next;
      }
    }
  }
  if (skipped == 1)
    showMessage(playermsg::kFileMissing, {title}, 4);
  else
    showMessage(playermsg::kFilesMissingSkipped, {QString::number(skipped)}, 4);
  // Passing prev keeps the entry heard before the whole run as the place to return to.
  if (next < queue_.size()) {
    playAt(next, prev);
    co_return;
  }
  // Told once: Next and the end of the entry heard then stop there, as at the queue's end.
  goneRest_.clear();
  if (prev == i - 1)
    for (int k = prev; k < queue_.size(); ++k) goneRest_.push_back(queue_.at(k)->uid);
  restoreQueueIdx(prev);
}

// The library keeps a track's row (and its id) when its file is renamed or moved within
// the imports; an entry queued before that finds the file at the row's new place.
QCoro::Task<bool> QueueController::followMovedFile(QueueItemPtr item) {
  LibraryStore* library = controller_->services().library;
  if (!library || item->trackId().isEmpty()) co_return false;
  std::optional<TrackRecord> row;
  try {
    // A failed lookup is logged and treated as "not moved", so the search can go on to the
    // extraction.
    row = co_await library->trackById(item->trackId());
  } catch (const std::exception& e) {
    logLine(logPlayback(),
            QStringLiteral("[queue] track lookup failed: ") + QString::fromUtf8(e.what()));
    co_return false;
  }
  if (!row) co_return false;
  // The same path means the library knows no other place, and a different path is of use only if a
  // file is there.
  if (row->filePath == item->record().filePath || !playutil::localFileExists(row->filePath))
    co_return false;
  row->id = item->trackId();
  // Changes the item itself rather than replacing it, so the comparisons with the current entry
  // made by waiting calls still hold.
  item->adoptRecord(*row);
  co_return true;
}

// Common end of a play started from the queue. The album id and title are taken from the player
// only while the queue has none; playResolvedLocal() later lends that id to entries with the same
// album title.
void QueueController::afterPlayStarted() {
  if (queueAlbumId_.isEmpty() && !controller_->albumId().isEmpty()) {
    queueAlbumId_ = controller_->albumId();
    queueAlbumTitle_ = controller_->album();
  }
  prefetchNextDownload();
  if (radioOn()) radioRefill();
}

// ---------------------------------------------------------------- file-ready handlers

void QueueController::setAlbumContextOf(const QString& path, const QString& formatExt,
                                        const QString& collection, const QString& platform,
                                        std::optional<int> year) {
  // Collection and platform read from the path win over those passed in, which only fill what the
  // path leaves empty.
  CatalogueDownloads* catalogue = controller_->services().catalogue;
  const auto [c, p] = albumContextFromPath(path, formatExt, [catalogue](const QString& slug) {
    return catalogue && catalogue->collectionIsAlbumGrain(slug);
  });
  controller_->setAlbumContext(c.isEmpty() ? collection : c, path, p.isEmpty() ? platform : p,
                               year);
}

void QueueController::playResolvedOnline(const QueueItem& item, const QString& path, int subsong,
                                         bool adopt) {
  const SearchResult& r = item.row();
  CatalogueDownloads* catalogue = controller_->services().catalogue;
  TrackLoad l;
  l.track = queueTrackOf(r);
  // Copied before the collection, platform and year are cleared from the load; setAlbumContextOf()
  // below still needs them.
  const Track row = l.track;
  l.track.filePath = path;
  l.track.subsongIdx = subsong;
  l.track.collectionSlug.clear();
  l.track.platformName.clear();
  l.track.year.reset();
  l.artistNames = r.artistNames;
  l.artistIds = r.artistIds;
  if (catalogue) l.artworkTargetDir = catalogue->artworkDirForRow(r);
  onFileReadyAsAlbum(l, adopt);
  if (isSidExtension(row.formatExt)) applyLocalSidMeta(path, *this, *engine_);
  setAlbumContextOf(path, row.formatExt, row.collectionSlug, row.platformName, row.year);
}

void QueueController::playResolvedLocal(const QueueItem& item, bool adopt) {
  TrackLoad l;
  l.track = item.track();
  const Track t = l.track;
  // Artwork for a file that came from the catalogue goes into the file's own folder.
  if (t.source == QLatin1String("online"))
    l.artworkTargetDir = QFileInfo(t.filePath).absolutePath();
  // An entry without an album id borrows the queue's, but only when its non-empty album title is
  // the same.
  if (l.track.albumId.isEmpty() && !t.album.isEmpty() && t.album == queueAlbumTitle_)
    l.track.albumId = queueAlbumId_;
  onFileReadyAsAlbum(l, adopt);
  setAlbumContextOf(t.filePath, t.formatExt, t.collectionSlug, t.platformName, t.year);
  const QString ext = t.formatExt.isEmpty() ? pathExt(t.filePath) : t.formatExt;
  if (isSidExtension(ext)) applyLocalSidMeta(t.filePath, *this, *engine_);
}

// Returns without loading when the recovery takes over. At a hand-off that check is left out and
// the player is told to adopt what the engine has already switched to.
void QueueController::onFileReadyAsAlbum(const TrackLoad& load, bool adopt) {
  if (!adopt && recoverMissingFile(load)) return;
  TrackLoad l = load;
  // The source follows from the catalogue id alone and replaces whatever the caller had set.
  l.track.source = l.track.onlineId.isEmpty() ? QStringLiteral("local") : QStringLiteral("online");
  l.recordAsAlbum = true;
  l.adoptHandoff = adopt;
  controller_->loadFile(l);
}

// The single-play counterpart of onFileReadyAsAlbum(): it forgets the container, records no album
// and always loads as a new play.
void QueueController::onFileReady(const TrackLoad& load) {
  currentContainer_.reset();
  if (recoverMissingFile(load)) return;
  TrackLoad l = load;
  l.track.source = l.track.onlineId.isEmpty() ? QStringLiteral("local") : QStringLiteral("online");
  l.recordAsAlbum = false;
  controller_->loadFile(l);
  if (!l.track.onlineId.isEmpty())
    setAlbumContextOf(l.track.filePath, l.track.formatExt, QString(), QString(), std::nullopt);
}

// ---------------------------------------------------------------- missing files and reports

std::optional<SearchResult> QueueController::catalogueRowForMissingFile(
    const TrackLoad& load) const {
  // Builds a row good enough to download the file again from what the entry and its path still
  // tell. Without a catalogue song id there is nothing to ask for.
  const Track& t = load.track;
  if (!catalogueSongId(t.onlineId)) return std::nullopt;
  CatalogueDownloads* catalogue = controller_->services().catalogue;
  const auto [collection, platform] =
      albumContextFromPath(t.filePath, t.formatExt, [catalogue](const QString& slug) {
        return catalogue && catalogue->collectionIsAlbumGrain(slug);
      });
  QString albumId = t.albumId;
  if (albumId.isEmpty()) {
    // The folder two levels below "online" may name the album: in "/m/online/x/y/f.mod" that is
    // "y". It is used only if catalogueSongId() accepts it as an id.
    const QStringList parts = t.filePath.split(QLatin1Char('/'));
    const qsizetype online = parts.indexOf(QLatin1String("online"));
    if (online >= 0 && online + 2 < parts.size())
      albumId = catalogueSongId(parts[online + 2]).value_or(QString());
  }
  if (albumId.isEmpty() && !t.album.isEmpty() && t.album == queueAlbumTitle_)
    albumId = queueAlbumId_;
  SearchResult row;
  row.songId = t.onlineId;
  row.collection = collection;
  row.title = t.title;
  row.filename = lastPathComponent(t.filePath);
  row.formatExt = t.formatExt.isEmpty() ? pathExt(t.filePath) : t.formatExt;
  row.subsongIdx = t.subsongIdx;
  // Marks the row as one subsong, so that it is not expanded into all those of the file.
  row.resolvedSubsong = true;
  if (!t.album.isEmpty()) row.album = t.album;
  if (!albumId.isEmpty()) row.albumId = albumId;
  if (!t.artist.isEmpty()) row.artistNames = QStringList{t.artist};
  if (!platform.isEmpty()) row.platform = platform;
  if (!t.artworkUrl.isEmpty()) row.artworkUrl = t.artworkUrl;
  return row;
}

// True means the load has been dealt with, by a message or by a new download, and the caller must
// not go on with it. False means the file is there.
bool QueueController::recoverMissingFile(const TrackLoad& load) {
  const QString path = load.track.filePath;
  if (playutil::localFileExists(path)) {
    // The file is present, so a later loss of the same file gets a recovery attempt of its own.
    lastRecoveredPath_.reset();
    return false;
  }
  // Opened ahead while it was there, the engine would still switch to it at the end of the
  // track playing now.
  if (armedPath_ == path) disarmNext();
  const QString title = load.track.title.isEmpty() ? lastPathComponent(path) : load.track.title;
  if (lastRecoveredPath_ == path) {
    // A recovery of this file already ran and it is still missing: give up.
    lastRecoveredPath_.reset();
    showMessage(playermsg::kFileMissing, {title}, 4);
    return true;
  }
  CatalogueDownloads* catalogue = controller_->services().catalogue;
  const std::optional<SearchResult> row =
      catalogue ? catalogueRowForMissingFile(load) : std::nullopt;
  if (!row) {
    showMessage(playermsg::kFileMissing, {title}, 4);
    return true;
  }
  // Set before the download, whose handler comes back through this function: a file still missing
  // at the same path then ends with the message instead of another download.
  lastRecoveredPath_ = path;
  QPointer<QueueController> self(this);
  FileReady ready = [this, self](const TrackLoad& l) {
    if (self) onFileReadyAsAlbum(l);
  };
  catalogue->downloadAndPlay(*row, ready);
  return true;
}

void QueueController::reportUnsupportedFormat(const QString& detail, const QString& ext,
                                              const QString& fileName, const QString& onlineId,
                                              std::optional<qint64> subsong) {
  // Shown for any file; only the report below depends on a catalogue song and a client to send it
  // through.
  showMessage(playermsg::kFormatUnsupported, {fileName, ext}, 3);
  CatalogueDownloads* catalogue = controller_->services().catalogue;
  const QString base = playutil::baseSongId(onlineId);
  if (base.isEmpty() || !catalogue) return;
  catalogue->reportSong(
      base, QStringLiteral("no_playback"), playutil::aboveZero(subsong),
      !detail.isEmpty() ? detail : QStringLiteral("unsupported: %1 (.%2)").arg(fileName, ext));
}

// Uses the player's loading values rather than its current ones, because the refused file never
// became the current track.
void QueueController::reportUnplayable() {
  const QString path = controller_->loadingPath();
  if (path.isEmpty()) return;
  const QString name = lastPathComponent(path);
  QString ext = controller_->loadingFormatExt();
  if (ext.isEmpty()) ext = QFileInfo(name).suffix();
  reportUnsupportedFormat(QStringLiteral("decode refused: %1 (.%2)").arg(name, ext), ext, name,
                          controller_->loadingOnlineId(), controller_->loadingSubsong());
}

// A success records the entry as the place to return to and arms the one after it. A failure tells
// the user, then moves on or goes back.
void QueueController::onLoadResult(bool ok) {
  if (ok) {
    finished_ = false;
    loadFailures_ = 0;
    if (auto cur = queue_.current()) {
      // Remembered by uid, since its position may change before a later failure needs it.
      lastGoodUid_ = cur->uid;
      takeShownTitle(cur);
    }
    armNext();
    return;
  }
  if (controller_->loadFailedFileMissing())
    showMessage(playermsg::kFileMissing, {lastPathComponent(controller_->loadingPath())}, 4);
  else
    reportUnplayable();
  // With no current entry in the queue there is nothing to skip to or return to; the message is
  // enough.
  if (!queue_.indexValid()) return;
  ++loadFailures_;
  const int lastGood = lastGoodUid_ ? queue_.indexOfUid(*lastGoodUid_) : -1;
  // Load failures 1 and 2 try the following entry; the third in a row, or one on the last entry,
  // goes back to the last one that loaded. A good load resets the count.
  if (loadFailures_ < 3 && queue_.index() + 1 < queue_.size()) {
    const int next = queue_.index() + 1;
    // Deferred: this runs inside loadFile, which must finish before the next one starts.
    QMetaObject::invokeMethod(
        this, [this, next, lastGood] { playAt(next, lastGood); }, Qt::QueuedConnection);
  } else {
    restoreQueueIdx(lastGood);
  }
}

// A local file is named by its file until it plays, when the player shows its own title (the
// module's, the tags'): the entry takes it, so that the queue, the saved queue and the entry
// shown again at the next launch name the file as the player did.
void QueueController::takeShownTitle(const QueueItemPtr& item) {
  // A catalogue entry keeps the title of its row.
  if (item->isOnline()) return;
  const Track& shown = controller_->track();
  const TrackRecord& r = item->record();
  // Both file and subsong must match, or the title of one subsong would land on another's entry.
  if (shown.filePath != r.filePath || shown.subsongIdx != r.subsongIdx) return;
  if (shown.title.isEmpty() || shown.title == item->displayTitle()) return;
  item->retitle(shown.title);
  publishQueue();
  persistQueue();
}

// ---------------------------------------------------------------- single plays

QCoro::Task<void> QueueController::downloadAndPlayOnline(SearchResult result) {
  // Plays one catalogue row as a queue of one entry. The queue is replaced before the download
  // starts, so the views name the song while it is being fetched.
  CatalogueDownloads* catalogue = controller_->services().catalogue;
  if (!catalogue) co_return;
  QPointer<QueueController> self(this);
  exitRadio();
  currentContainer_.reset();
  if (QuavenDb::isContainerRow(result))
    currentContainer_ = result.subsongIdx != 0 ? result.withSubsong(0) : result;
  // What plays is the queue's current entry: the row becomes the queue, the subsong it names
  // included, so that every view names it and no former entry follows it.
  SearchResult::Changes one;
  // Marked as resolved so that this entry stays the one subsong the row names.
  one.resolvedSubsong = true;
  const QueueItemPtr item = queue_.makeOnline(result.copyWith(one));
  queue_.replace({item}, 0);
  finished_ = false;
  prefetchFailed_.clear();
  prefetchDone_.clear();
  publishQueue();
  refreshNavigation();
  auto handed = std::make_shared<QString>();
  // A play chosen while the row downloads stands: the file then arrives too late.
  FileReady ready = [this, self, handed, item](const TrackLoad& load) {
    if (!self || queue_.current() != item) return;
    *handed = load.track.filePath;
    onFileReadyAsAlbum(load);
  };
  co_await catalogue->downloadAndPlay(result, ready);
  // Nothing was handed over, or the user moved on, so the album context belongs to something else
  // and is left as it is.
  if (!self || handed->isEmpty()) co_return;
  const Track t = queueTrackOf(result);
  setAlbumContextOf(*handed, t.formatExt, t.collectionSlug, t.platformName, t.year);
}

void QueueController::downloadLibraryTrack(const LibraryItem& item) {
  // The library's reference id holds both the song id and, possibly, a subsong; without one,
  // subsong 0 is used.
  const LibraryRefParts ref = splitLibraryRefId(item.refId);
  SearchResult row;
  row.songId = ref.path;
  row.collection = item.collectionSlug.value_or(QString());
  row.title = item.name;
  row.filename = item.filename.value_or(item.name);
  row.formatExt = item.formatExt.value_or(QString());
  row.subsongIdx = ref.subsong.value_or(0);
  row.resolvedSubsong = true;
  // Turns an empty string into an absent value, so that later code does not take it for a real
  // album, platform or address.
  const auto given = [](const std::optional<QString>& v) {
    return v && !v->isEmpty() ? v : std::nullopt;
  };
  row.album = given(item.album);
  row.albumId = given(item.albumId);
  row.platform = given(item.platformName);
  row.artworkUrl = given(item.artworkUrl);
  row.downloadUrl = given(item.downloadUrl);
  if (item.artist && !item.artist->isEmpty()) row.artistNames = QStringList{*item.artist};
  downloadAndPlayOnline(row);
}

// Unlike a catalogue play, a single file does not become an entry: the queue is left empty and the
// views are told so.
void QueueController::emptyForSinglePlay() {
  queue_.clear();
  publishQueue();
  refreshNavigation();
}

// Empties the queue before loading, so that no former entry is current when the load reports its
// result to onLoadResult().
void QueueController::playSingleFile(const TrackLoad& load) {
  emptyForSinglePlay();
  onFileReady(load);
  const Track& t = load.track;
  if (isSidExtension(t.formatExt.isEmpty() ? pathExt(t.filePath) : t.formatExt))
    applyLocalSidMeta(t.filePath, *this, *engine_);
}

QCoro::Task<void> QueueController::redownloadCurrentTrack() {
  CatalogueDownloads* catalogue = controller_->services().catalogue;
  const QString id = controller_->onlineId();
  // Id and path are read before stop() and the waits, while the player still holds the track they
  // belong to.
  const QString path = controller_->filePath();
  if (id.isEmpty() || !catalogue) co_return;
  QPointer<QueueController> self(this);
  const std::optional<SearchResult> row = co_await catalogue->songRow(id);
  if (!self) co_return;
  // Checked before anything is stopped or purged: without a download address the present copy
  // could not be replaced, so it is kept and goes on playing.
  if (!row || row->downloadUrl.value_or(QString()).isEmpty()) {
    showMessage(playermsg::kRedownloadUnavailable, {}, 3);
    co_return;
  }
  // Stopped before the purge, so the player is not reading the copy that is about to be replaced.
  controller_->stop();
  co_await catalogue->purgeBeforeRedownload(*row, path, controller_->artworkUrl());
  if (!self) co_return;
  FileReady ready = [this, self](const TrackLoad& load) {
    if (self) onFileReady(load);
  };
  co_await catalogue->downloadAndPlay(*row, ready);
}
