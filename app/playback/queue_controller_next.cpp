// QueueController's next entry: the gapless arming and hand-off, and the prefetch of the
// next download.
#include "playback/queue_controller.h"

#include <QCoro/QCoroFuture>

#include "persistence/user_settings.h"
#include "platform/app_log.h"
#include "playback/playback_util.h"
#include "playback/player_controller.h"
#include "playback/player_engine.h"

// ---------------------------------------------------------------- gapless arming

void QueueController::disarmNext() {
  // A call to armNext() waiting on a lookup compares its own number with this one when it resumes;
  // raising it here makes that call leave without arming.
  ++armGeneration_;
  armedIndex_ = -1;
  armedItem_.reset();
  armedPath_.reset();
  controller_->clearNextTrack();
}

// Finds the following entry's file on disk, has the engine open it ahead and hands it to the
// player. The armed fields are written only at the end, after the last wait, so they never
// describe an entry still being looked up.
QCoro::Task<void> QueueController::armNext() {
  if (!engine_->nextFileAvailable()) co_return;
  if (loopMode() == LoopMode::Track) {
    disarmNext();
    co_return;
  }
  std::optional<int> next;
  // With 5 entries and index 4 there is no entry 5: a Queue loop arms entry 0, otherwise anything
  // armed before is dropped. A queue of one entry arms nothing here even when looping.
  if (queue_.index() >= 0 && queue_.index() + 1 < queue_.size())
    next = queue_.index() + 1;
  else if (loopMode() == LoopMode::Queue && queue_.size() > 1)
    next = 0;
  if (!next) {
    disarmNext();
    co_return;
  }
  const QueueItemPtr item = queue_.at(*next);
  // Taken before the first wait: a later armNext() or disarmNext() raises the counter, and this
  // call then gives way to it.
  const quint64 gen = ++armGeneration_;
  QString path;
  int subsong = 0;
  std::optional<double> duration;
  if (item->isOnline()) {
    const PlayerServices& svc = controller_->services();
    // A deferred entry may become several entries once reached, so no single file can be armed for
    // it yet.
    if (item->deferExpand || !svc.library) {
      disarmNext();
      co_return;
    }
    const QString songId = item->row().songId;
    QPointer<QueueController> self(this);
    std::optional<TrackRecord> rec;
    try {
      rec = co_await svc.library->trackByOnlineId(songId);
    } catch (...) {
      rec.reset();
    }
    if (!self || gen != armGeneration_) co_return;
    if (!rec || !playutil::localFileExists(rec->filePath)) {
      disarmNext();
      co_return;
    }
    // The generation alone does not tell whether the queue was edited during the wait; the same
    // item must still stand at this position.
    if (queue_.at(*next) != item) co_return;
    path = rec->filePath;
    const Track t = item->track();
    subsong = t.subsongIdx;
    if (svc.catalogue) {
      subsong = co_await svc.catalogue->archiveSubsongIndex(t.subsongIdx, path, songId);
      if (!self || gen != armGeneration_) co_return;
    }
    duration = t.durationS;
  } else {
    const Track t = item->track();
    path = t.filePath;
    if (!playutil::localFileExists(path)) {
      disarmNext();
      co_return;
    }
    subsong = t.subsongIdx;
    duration = t.durationS;
  }
  {
    // The engine opens the next file to arm it: opened ahead on a pool thread, it takes the
    // decoder kept from there.
    QPointer<QueueController> self(this);
    auto ahead = engine_->openAheadOffThread(path);
    co_await ahead;
    if (!self || gen != armGeneration_ || queue_.at(*next) != item) co_return;
  }
  armedIndex_ = *next;
  armedItem_ = item;
  armedPath_ = path;
  armedSubsong_ = subsong;
  controller_->armNextTrack(duration, path, subsong);
}

// Moves the queue onto the armed entry, loading it with adopt set, which bypasses the missing-file
// recovery. If that entry no longer stands at its position, the one after the current index is
// played normally instead.
void QueueController::onTrackHandoff() {
  const int index = armedIndex_;
  const QueueItemPtr item = armedItem_;
  const std::optional<QString> path = armedPath_;
  const int subsong = armedSubsong_;
  // Cleared before the load below, whose success runs armNext(); clearing afterwards could wipe
  // what that call had just armed.
  armedIndex_ = -1;
  armedItem_.reset();
  armedPath_.reset();
  if (item && path && queue_.at(index) == item) {
    queue_.setIndex(index);
    refreshNavigation();
    if (item->isOnline())
      playResolvedOnline(*item, *path, subsong, true);
    else
      playResolvedLocal(*item, true);
    // The adopting load reports success, which arms the following entry.
    prefetchNextDownload();
    if (radioOn()) radioRefill();
    return;
  }
  if (queue_.index() + 1 < queue_.size()) playAt(queue_.index() + 1);
}

// ---------------------------------------------------------------- prefetch

QCoro::Task<void> QueueController::prefetchNextDownload() {
  // Walks forward from the current entry, passing those that need no download, and fetches the
  // first one that does. Each call handles one download at most, then leaves the rest to
  // chainPrefetch().
  CatalogueDownloads* catalogue = controller_->services().catalogue;
  LibraryStore* library = controller_->services().library;
  if (!catalogue) co_return;
  QPointer<QueueController> self(this);
  for (int i = queue_.index() + 1; i < queue_.size(); ++i) {
    const QueueItemPtr item = queue_.at(i);
    const bool local = !item->isOnline();
    const Track t = item->track();
    const QString id = t.onlineId;
    QString key;
    if (local) {
      if (id.isEmpty() || playutil::localFileExists(t.filePath)) continue;
      // A local entry is remembered by its catalogue id, a catalogue row by its expected path; the
      // done, failed and in-progress checks all use this key.
      key = id;
    } else {
      key = t.filePath;
      if (key.isEmpty()) key = catalogue->localPathForRow(item->row());
      if (key.isEmpty() || playutil::localFileExists(key)) continue;
    }
    if (library && !id.isEmpty()) {
      std::optional<TrackRecord> rec;
      try {
        rec = co_await library->trackByOnlineId(id);
      } catch (...) {
      }
      if (!self) co_return;
      if (rec && playutil::localFileExists(rec->filePath)) continue;
    }
    if (prefetchFailed_.contains(key) || prefetchDone_.contains(key)) continue;
    if (prefetchKey_ == key) co_return;  // already warming it
    prefetchKey_ = key;
    std::exception_ptr failure;
    QString got;
    try {
      if (local) {
        logLine(logPlayback(),
                QStringLiteral("[prefetch] warming entry %1 (catalogue id %2)").arg(i).arg(id));
        const auto entry = co_await catalogue->songEntry(id, lastPathComponent(t.filePath));
        if (!entry) throw std::runtime_error(("no context for " + id).toStdString());
        got = co_await catalogue->downloadToLibrary(*entry);
      } else {
        got = co_await catalogue->downloadToLibrary(item->row());
      }
    } catch (...) {
      failure = std::current_exception();
    }
    if (!self) co_return;
    if (!failure) {
      prefetchDone_.insert(key);
      if (!local && got != key)
        logLine(logPlayback(),
                QStringLiteral("[prefetch] %1: servie hors du chemin attendu (%2) \u2192 %3")
                    .arg(t.title, key, got));
    } else {
      const DownloadFailure f = catalogue->classifyFailure(failure);
      if (local) logLine(logPlayback(), QStringLiteral("[prefetch] %1 FAILED: %2").arg(id, f.text));
      // A cancelled download is not marked as failed, so a later walk may try it again.
      if (f.kind != DownloadFailure::Kind::Cancelled) prefetchFailed_.insert(key);
    }
    // Another call may have put its own key here during the download; that one must stay.
    if (prefetchKey_ == key) prefetchKey_.clear();
    chainPrefetch();
    co_return;
  }
}

// Starts a fresh walk from the index current by then, so it follows any move or edit made during
// the last download. Without the setting, prefetching stops after one entry.
void QueueController::chainPrefetch() {
  const UserSettings* settings = UserSettings::instance();
  if (alive_ && settings && settings->queuePrefetchAll()) prefetchNextDownload();
}
