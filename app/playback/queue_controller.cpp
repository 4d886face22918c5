/*
 * Keeps the play queue in step with the player: edits and transport commands change queue_, and
 * playAt turns the chosen position into a load. Changes to the rows go through publishQueue, which
 * looks up artwork and arms the next entry, and then mostly through refreshNavigation, which saves
 * the queue. Several methods wait for the library, and both the queue and this object may change
 * meanwhile. They therefore hold a QPointer to themselves, test it after the wait, and find
 * entries again by identity and not by index.
 */
#include "playback/queue_controller.h"

#include <cmath>

#include "playback/player_controller.h"
#include "playback/player_engine.h"
#include "playback/player_messages.h"
#include "persistence/user_settings.h"
#include "playback/queue_persistence.h"
#include "playback/subsong_rules.h"
#include "playback/transport_log.h"
#include "platform/app_log.h"

QueueController::QueueController(PlayerController* controller, PlayerEngine* engine,
                                 QueuePersistence* persistence, QObject* parent)
    : QObject(parent), controller_(controller), engine_(engine), persistence_(persistence) {
  const UserSettings* settings = UserSettings::instance();
  // Without a settings object shuffle starts off.
  queue_.setShuffle(settings && settings->transportShuffle());
  connectController();
}

LoopMode QueueController::loopMode() const { return controller_->loopMode(); }

void QueueController::showMessage(const QString& key, const QStringList& args, int seconds) {
  emit message(key, args, seconds);
}

void QueueController::connectController() {
  PlayerController* c = controller_;
  connect(c, &PlayerController::trackEnded, this, &QueueController::onTrackEnded);
  connect(c, &PlayerController::handoffDetected, this, &QueueController::onTrackHandoff);
  connect(c, &PlayerController::loadFinished, this, &QueueController::onLoadResult);
  // The loop mode decides whether the last entry is followed by the first, so the entry armed for
  // the hand-off may no longer be the right one.
  connect(c, &PlayerController::loopModeChanged, this, [this] {
    refreshNavigation();
    armNext();
  });
  // A seek or a new file leaves the end of the queue: Play resumes the file, not the queue.
  connect(c, &PlayerController::seeked, this, [this] { finished_ = false; });
}

// ---------------------------------------------------------------- view and navigation

void QueueController::publishQueue() {
  // Not awaited: the lookup goes on by itself and calls back here when it finds something. This
  // ends, because each entry looked up gets a place in the art table and is then passed over.
  resolveQueueArtwork();
  emit changed();
  armNext();
}

QList<QueueEntry> QueueController::entries() const { return queue_.entries(); }

std::optional<QString> QueueController::positionLabel() const {
  // While a chosen entry is fetched, or after it was found missing, the one loaded before it
  // plays on: the position names what is heard, not what was chosen.
  int at = queue_.index();
  if (controller_->hasFile() && lastGoodUid_)
    if (const int heard = queue_.indexOfUid(*lastGoodUid_); heard >= 0) at = heard;
  if (queue_.size() <= 1 || at < 0) return std::nullopt;
  // Positions are shown from 1, so index 0 of 12 entries reads 1/12.
  return QString::number(at + 1) + QLatin1Char('/') + QString::number(queue_.size());
}

// Radio counts as having a next song even on the last entry. Otherwise there must be an entry
// after this one that is not known to be gone, or a loop mode that wraps.
bool QueueController::hasNext() const {
  return radioOn() || (queue_.index() < queue_.size() - 1 && !restKnownGone()) ||
         queue_.wrapsAtEnd(loopMode());
}

// Compares the stored uids with the queue from the current entry to its end. With index 4 of 7
// entries, exactly 3 uids must match in order. An entry added or moved in that stretch breaks the
// match, so the finding lapses without being reset.
bool QueueController::restKnownGone() const {
  const int at = queue_.index();
  if (goneRest_.empty() || at < 0 || size_t(queue_.size() - at) != goneRest_.size()) return false;
  for (size_t k = 0; k < goneRest_.size(); ++k)
    if (queue_.at(at + int(k))->uid != goneRest_[k]) return false;
  return true;
}

bool QueueController::hasPrevious() const { return queue_.index() > 0; }

bool QueueController::canGoPrevious() const { return hasPrevious() || controller_->hasFile(); }

// ---------------------------------------------------------------- transport

void QueueController::togglePlay() {
  if (controller_->takePrimed()) {
    // A restored queue may have been cleared or shrunk meanwhile.
    if (queue_.indexValid()) playAt(queue_.index());
    return;
  }
  // Once the queue has ended, Play begins a new pass from the first entry. The flag is cleared
  // before the test for an empty queue, so it does not outlast a queue emptied since.
  if (finished_ && !controller_->isPlaying()) {
    finished_ = false;
    if (queue_.isEmpty()) return;
    reshuffleForNewPass();
    playAt(0);
    return;
  }
  controller_->togglePlay();
}

void QueueController::next() {
  if (hasNext()) playNext();
}

void QueueController::previous() {
  // At 2.9 s the previous entry plays, at 3.0 s this one starts again. While paused, the previous
  // entry is taken whatever the position.
  const bool restart = controller_->isPlaying() && controller_->position() >= 3.0;
  if (hasPrevious() && !restart) {
    playPrev();
    return;
  }
  if (controller_->takePrimed()) {
    if (queue_.indexValid()) playAt(queue_.index());
    return;
  }
  if (controller_->hasFile()) {
    // Reached on the first entry, or past the 3 s mark: the file goes back to its start and a
    // paused player resumes.
    controller_->seek(0.0);
    if (!controller_->isPlaying()) controller_->togglePlay();
  }
}

void QueueController::goTo(int i) {
  if (queue_.contains(i)) playAt(i);
}

QCoro::Task<void> QueueController::resolveQueueArtwork() {
  LibraryStore* library = controller_->services().library;
  if (!library) co_return;
  if (artResolving_) {
    artAgain_ = true;  // the running pass picks up new items; failed ones get another try after it
    co_return;
  }
  artResolving_ = true;
  QPointer<QueueController> self(this);
  QSet<quint64> tried;
  bool found = false;
  for (;;) {
    QueueItemPtr item;
    // The search starts from the front after every wait, because the queue may have changed and an
    // iterator kept across the wait could be invalid.
    for (const QueueItemPtr& it : queue_.items()) {
      if (it->isOnline() && it->row().localPath.value_or(QString()).isEmpty() &&
          !it->row().songId.isEmpty() && !queue_.art().contains(it->uid) &&
          !tried.contains(it->uid)) {
        item = it;
        break;
      }
    }
    if (!item) break;
    // Marked before the lookup, so that an entry whose lookup throws is not picked again in this
    // pass, which would never end.
    tried.insert(item->uid);
    std::optional<TrackRecord> rec;
    try {
      rec = co_await library->trackByOnlineId(item->row().songId);
    } catch (const std::exception& e) {
      if (!self) co_return;
      logLine(logPlayback(),
              QStringLiteral("[queue] artwork lookup failed: ") + QString::fromUtf8(e.what()));
      continue;  // nothing stored: a later synchronisation asks again
    }
    if (!self) co_return;
    // The queue may have changed during the wait; an item no longer queued is not worth keeping.
    if (queue_.indexOf(item) < 0) continue;
    PlayQueue::Art art;
    if (rec) {
      art.artworkUrl = rec->artworkUrl.value_or(QString());
      art.filePath = rec->filePath;
    }
    // Stored even when both fields are empty: a song the library does not hold is then not asked
    // for again.
    queue_.art().insert(item->uid, art);
    if (!art.artworkUrl.isEmpty() || !art.filePath.isEmpty()) found = true;
  }
  // Both flags are reset before the calls below, which enter this method again; with artResolving_
  // still set they would only note a request and return.
  artResolving_ = false;
  const bool again = artAgain_;
  artAgain_ = false;
  if (found)
    publishQueue();
  else if (again)
    resolveQueueArtwork();
}

// The library is asked for the ids of each entry, by its row or its record. Without a library,
// only local entries with a track id of their own contribute. If this object goes away during a
// wait, the ids gathered so far are returned.
QCoro::Task<QStringList> QueueController::queueTrackIds() {
  LibraryStore* library = controller_->services().library;
  const std::vector<QueueItemPtr> items = queue_.items();  // the queue may change while we wait
  QPointer<QueueController> self(this);
  QStringList ids;
  for (const QueueItemPtr& item : items) {
    QStringList more;
    if (item->isOnline()) {
      if (library) more = co_await library->trackIdsForRow(item->row());
    } else if (library) {
      more = co_await library->trackIdsForRecord(item->record());
    } else if (!item->trackId().isEmpty()) {
      more = QStringList{item->trackId()};
    }
    if (!self) co_return ids;
    ids += more;
  }
  co_return ids;
}

void QueueController::refreshNavigation() {
  emit changed();
  persistQueue();
}

void QueueController::playNext() {
  const bool wraps = queue_.wrapsAtEnd(loopMode());
  std::optional<int> next = queue_.nextIndex(wraps);
  // When everything after the current entry is known to be gone, the next index is of no use: a
  // wrapping queue goes to entry 0, and otherwise there is none.
  if (restKnownGone()) next = wraps ? std::optional(0) : std::nullopt;
  if (next)
    playAt(*next);
  else if (radioOn())
    radioNext();
}

void QueueController::playPrev() {
  if (queue_.contains(queue_.index() - 1)) playAt(queue_.index() - 1);
}

void QueueController::reshuffleForNewPass() {
  // With shuffle off, or with fewer than two entries, there is no new order to make, and nothing
  // is published or saved.
  if (!queue_.shuffle() || queue_.size() < 2) return;
  queue_.reshuffleForNewPass();
  publishQueue();
  refreshNavigation();
}

void QueueController::toggleShuffle() {
  queue_.setShuffle(!queue_.shuffle());
  if (auto* settings = UserSettings::instance()) settings->setTransportShuffle(queue_.shuffle());
  // Both ways change the order of the rows around the current entry, so the queue is published and
  // saved again, but nothing is loaded.
  if (queue_.shuffle())
    queue_.shuffleKeepingCurrent();
  else
    queue_.unshuffle();
  publishQueue();
  refreshNavigation();
}

// Decides what follows by loop mode: a looped track is replayed, a looped queue at its end starts
// a new pass, an entry that follows is played, and otherwise the queue is marked finished.
void QueueController::onTrackEnded() {
  const LoopMode mode = loopMode();
  if (mode == LoopMode::Track) {
    controller_->replayCurrent();
    return;
  }
  // Unlike the method of the same name, this leaves out wrapping. A looped queue is thus seen to
  // end here and can be reshuffled before entry 0 plays.
  const bool hasNext =
      queue_.index() >= 0 && queue_.index() + 1 < queue_.size() && !restKnownGone();
  if (mode == LoopMode::Queue && !hasNext && !queue_.isEmpty()) {
    reshuffleForNewPass();
    playAt(0);
    return;
  }
  if (hasNext) {
    logTransport(QStringLiteral("avance file"), QStringLiteral("fin de piste"),
                 QStringLiteral("idx=") + QString::number(queue_.index()) + QLatin1Char('/') +
                     QString::number(queue_.size()));
    playNext();
    return;
  }
  if (!queue_.isEmpty()) {
    // togglePlay reads this to start the queue anew; a seek clears it.
    finished_ = true;
    emit changed();
  }
}

// ---------------------------------------------------------------- starting queues

qint64 QueueController::minSubsongMs() const {
  const UserSettings* settings = UserSettings::instance();
  // Defaults to 5 s and is held between 0 and 10 s: a setting of 2.5 gives 2500 ms, and 12 gives
  // 10000 ms.
  const double secs = std::clamp(settings ? settings->minSubsongSeconds() : 5.0, 0.0, 10.0);
  return qint64(std::llround(secs * 1000.0));
}

QCoro::Task<void> QueueController::startLocalTrackQueue(QList<TrackRecord> tracks,
                                                        std::optional<int> startIndex) {
  if (tracks.empty()) co_return;
  // The filter gets each track's file path and its length in milliseconds. An unknown length is
  // passed as nullopt, so that it is not taken for a length of zero. The start index is replaced
  // by the one the filter returns, as the tracks may have moved up.
  auto [filtered, start] = filterQueueSubsongs<TrackRecord, QString>(
      std::vector<TrackRecord>(tracks.begin(), tracks.end()), startIndex,
      [](const TrackRecord& t) { return t.filePath; },
      [](const TrackRecord& t) -> std::optional<qint64> {
        const auto d = queueTrackOf(t).durationS;
        return d ? std::optional<qint64>(std::llround(*d * 1000.0)) : std::nullopt;
      },
      minSubsongMs());
  const CapWindow w = capWindow(int(filtered.size()), start, kQueueCap);
  if (w.capped) showMessage(playermsg::kQueueLimitReached, {QString::number(kQueueCap)}, 4);
  exitRadio();
  queueAlbumId_.clear();
  queueAlbumTitle_.clear();
  // The first track with an album id gives the whole queue its album; its title stays empty when
  // that track has no album name.
  for (const TrackRecord& t : filtered) {
    const QString albumId = t.albumId.value_or(QString());
    if (albumId.isEmpty()) continue;
    queueAlbumId_ = albumId;
    queueAlbumTitle_ = t.metaAlbum.value_or(QString());
    break;
  }
  std::vector<QueueItemPtr> items;
  for (int i = w.from; i < w.from + w.count; ++i)
    items.push_back(queue_.makeLocal(filtered[size_t(i)]));
  // The container and the prefetch results belong to the old queue. Clearing them lets a download
  // that failed there be tried again in this one.
  currentContainer_.reset();
  prefetchFailed_.clear();
  prefetchDone_.clear();
  queue_.replace(std::move(items), w.start.value_or(0));
  shuffleNewQueue(w.start.has_value());
  publishQueue();
  refreshNavigation();
  // The index is read again here, since shuffling may have changed it after the queue was filled.
  co_await playAt(queue_.index());
}

// A new queue in shuffle mode: a chosen start stays first, otherwise the order starts anew.
void QueueController::shuffleNewQueue(bool startChosen) {
  if (!queue_.shuffle()) return;
  if (startChosen) {
    queue_.shuffleKeepingCurrent();
    return;
  }
  // With -1 no entry is current, so none is kept in front while shuffling; the first of the new
  // order is then selected.
  queue_.setIndex(-1);
  queue_.shuffleKeepingCurrent();
  queue_.setIndex(0);
}

// ---------------------------------------------------------------- editing

void QueueController::seedQueueWithCurrent() {
  // Does nothing when entries are queued already or no file is loaded. Otherwise the file playing
  // outside the queue becomes its first entry.
  if (!queue_.isEmpty() || controller_->filePath().isEmpty()) return;
  Track current = controller_->track();
  current.title = controller_->displayTitle();
  current.source = current.onlineId.isEmpty() ? QStringLiteral("local") : QStringLiteral("online");
  queue_.replace({queue_.makeLocal(TrackRecord::fromTrack(current))}, 0);
  // This entry never went through a load from the queue, so it is recorded here as the one heard;
  // positionLabel relies on that.
  lastGoodUid_ = queue_.current()->uid;
  // The entry is made at once, so that what is added lands after it; the library's record of
  // the track (its id for playlists and the saved queue) replaces the made-up one when found.
  adoptLibraryRecord(queue_.current(), current.filePath, current.subsongIdx);
}

QCoro::Task<void> QueueController::adoptLibraryRecord(QueueItemPtr item, QString path,
                                                      int subsong) {
  LibraryStore* library = controller_->services().library;
  if (!library) co_return;
  QPointer<QueueController> self(this);
  std::optional<TrackRecord> record;
  try {
    record = co_await library->trackForFile(path, subsong);
  } catch (...) {
    co_return;  // a failing lookup keeps the made-up record
  }
  // The entry may have been removed during the lookup; its identity is checked, not its position.
  if (!self || !record || queue_.indexOf(item) < 0) co_return;
  if (record->id.isEmpty()) co_return;
  item->adoptRecord(*record);
  publishQueue();
  persistQueue();
}

QCoro::Task<void> QueueController::addLocalTracks(QList<TrackRecord> tracks, bool atEnd) {
  if (tracks.empty()) co_return;
  exitRadio();
  if (queue_.isEmpty() && !controller_->hasFile()) {
    co_await startLocalTrackQueue(std::move(tracks));
    co_return;
  }
  seedQueueWithCurrent();
  std::vector<QueueItemPtr> items;
  for (const TrackRecord& t : tracks) items.push_back(queue_.makeLocal(t));
  const int n = int(items.size());
  // Taken before the items are moved into the queue, after which the vector can no longer be read.
  const QString title = n == 1 ? items.front()->displayTitle() : QString();
  queue_.insert(std::move(items), atEnd);
  publishQueue();
  refreshNavigation();
  if (n == 1)
    showMessage(atEnd ? playermsg::kTrackQueuedAtEnd : playermsg::kTrackQueuedNext, {title}, 2);
  else
    showMessage(atEnd ? playermsg::kAlbumQueuedAtEnd : playermsg::kAlbumQueuedNext, {}, 2);
}

QueueController::Added QueueController::addOpenedTracks(QList<TrackRecord> tracks, bool atEnd,
                                                        std::optional<quint64> after,
                                                        bool limitShown) {
  Added added;
  if (tracks.empty()) return added;
  exitRadio();
  seedQueueWithCurrent();
  // With room for 3 and 10 tracks given, the first 3 are added and capped is set; with no room,
  // nothing is added. The room is measured after seeding, which may itself have used a place.
  const int room = queue_.room();
  if (int(tracks.size()) > room) {
    added.capped = true;
    if (!limitShown) showMessage(playermsg::kQueueLimitReached, {QString::number(kQueueCap)}, 4);
    if (room <= 0) return added;
    tracks.resize(room);
  }
  std::vector<QueueItemPtr> items;
  for (const TrackRecord& t : tracks) items.push_back(queue_.makeLocal(t));
  added.count = int(items.size());
  // The caller can pass this uid as `after` with the next batch, so that the batches stay
  // together.
  added.lastUid = items.back()->uid;
  // An anchor that has left the queue gives -1, and atEnd then decides the place.
  const int anchor = after ? queue_.indexOfUid(*after) : -1;
  if (anchor >= 0)
    queue_.insertAt(std::move(items), anchor + 1);
  else
    queue_.insert(std::move(items), atEnd);
  publishQueue();
  refreshNavigation();
  return added;
}

void QueueController::removeFromQueue(const QSet<int>& indices) {
  const auto res = queue_.remove(indices);
  if (!res.removedAny) return;
  publishQueue();
  refreshNavigation();
  // Removing other entries leaves the player alone. When the current one goes, the entry at the
  // new index plays, or the player is torn down if there is none.
  if (!res.currentRemoved) return;
  if (queue_.contains(res.newIndex))
    playAt(res.newIndex);
  else
    controller_->stopAndTearDown();
}

void QueueController::reorderQueue(int from, int to) {
  if (!queue_.reorder(from, to)) return;
  publishQueue();
  refreshNavigation();
}

void QueueController::clearQueue() {
  // Radio mode ends first, so that the emptied queue is not seen as an endless one.
  exitRadio();
  queue_.clear();
  finished_ = false;
  publishQueue();
  refreshNavigation();
  controller_->stopAndTearDown();
}

QCoro::Task<bool> QueueController::handleDeletedTrack(QString path) {
  return handleDeleted(std::move(path), false);
}

QCoro::Task<bool> QueueController::handleDeletedAlbum(QString dir) {
  return handleDeleted(std::move(dir), true);
}

QCoro::Task<bool> QueueController::handleDeleted(QString path, bool asPrefix) {
  const bool hit = controller_->isPlayingUnder(path);
  // Read before stop(), which would lose the fact that the player was playing.
  const bool resume = hit && controller_->isPlaying();
  if (hit) controller_->stop();
  QPointer<QueueController> self(this);
  QCoro::Task<bool> drop = dropDeleted(path, asPrefix, resume);
  const bool handled = co_await std::move(drop);
  if (!self) co_return false;
  // Tears down only a player that used the deleted file and that the queue did not move on to
  // another entry.
  if (hit && !handled) controller_->tearDown();
  co_return handled;
}

QCoro::Task<bool> QueueController::entryPlaysFrom(QueueItemPtr item, QString path, bool asPrefix) {
  // The closing slash keeps a folder from matching a longer name: deleting /music/ab must not hit
  // /music/abc/x.mod.
  const QString prefix = path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
  auto hit = [&](const QString& p) {
    if (p.isEmpty()) return false;
    return asPrefix ? (p == path || p.startsWith(prefix)) : p == path;
  };
  if (!item->isOnline()) co_return hit(item->record().filePath);
  const SearchResult r = item->row();  // the entry may change while the library is asked
  // The places known without waiting are tried first; the library, which may take time, is asked
  // last.
  if (hit(r.localPath.value_or(QString()))) co_return true;
  const auto art = queue_.art().constFind(item->uid);
  if (art != queue_.art().constEnd() && hit(art->filePath)) co_return true;
  if (CatalogueDownloads* catalogue = controller_->services().catalogue) {
    if (hit(catalogue->localPathForRow(r))) co_return true;
    const QString collection = r.collection.toLower();
    if (catalogue->collectionIsAlbumGrain(collection) && hit(catalogue->rsnPathForRow(r)))
      co_return true;
  }
  LibraryStore* library = controller_->services().library;
  const QString songId = r.songId;
  if (!library || songId.isEmpty()) co_return false;
  try {
    QCoro::Task<std::optional<TrackRecord>> lookup = library->trackByOnlineId(songId);
    const std::optional<TrackRecord> rec = co_await std::move(lookup);
    co_return rec&& hit(rec->filePath);
  } catch (...) {
    co_return false;
  }
}

QCoro::Task<bool> QueueController::dropDeleted(QString path, bool asPrefix, bool resume) {
  if (queue_.isEmpty()) co_return false;
  QPointer<QueueController> self(this);
  const QString current = controller_->filePath();
  const QueueItemPtr currentItem = queue_.current();
  // Each test may wait for the library; the queue is changed once, by identity, at the end.
  const std::vector<QueueItemPtr> snapshot = queue_.items();
  QSet<quint64> doomed;
  for (const QueueItemPtr& item : snapshot) {
    // The current entry is dropped when the player's file is exactly the deleted path, even if the
    // entry's own fields do not name that file.
    bool h = item == currentItem && current == path;
    if (!h) {
      QCoro::Task<bool> check = entryPlaysFrom(item, path, asPrefix);
      h = co_await std::move(check);
      if (!self) co_return false;
    }
    if (h) doomed.insert(item->uid);
  }
  // Indices are worked out only now, after the last wait, from the uids collected; earlier ones
  // could point at other entries.
  QSet<int> dropped;
  for (int i = 0; i < queue_.size(); ++i)
    if (doomed.contains(queue_.at(i)->uid)) dropped.insert(i);
  if (dropped.isEmpty()) co_return false;
  const auto res = queue_.remove(dropped);
  publishQueue();
  refreshNavigation();
  // True only when the current entry was removed and another took its place. That entry plays if
  // the player was playing, and is otherwise only shown. Dropping other entries alone gives false.
  if (res.currentRemoved && queue_.contains(res.newIndex)) {
    if (resume)
      playAt(res.newIndex);
    else
      primeQueueEntry(queue_.at(res.newIndex));
    co_return true;
  }
  co_return false;
}

// ---------------------------------------------------------------- playing

// ---------------------------------------------------------------- saved queue

void QueueController::persistQueue() {
  if (persistence_) persistence_->save(queue_.saved());
}

QCoro::Task<void> QueueController::restoreQueueAtLaunch() {
  if (!persistence_) co_return;
  // After a crash during a load the saved queue is deleted as well as passed over, so this launch
  // starts with an empty queue.
  if (persistence_->crashedDuringLoad()) {
    persistence_->clear();
    co_return;
  }
  const auto saved = persistence_->load();
  if (!saved) co_return;

  // Current library rows of the local items, so that edits since the save are seen.
  QHash<QString, TrackRecord> rows;
  LibraryStore* library = controller_->services().library;
  QPointer<QueueController> self(this);
  if (library) {
    // The rows are fetched beforehand because the lookup handed to parseSavedQueue cannot wait. An
    // id that is missing or whose lookup failed is simply absent from the table, and the lookup
    // answers nullopt.
    for (const QString& id : savedLocalTrackIds(*saved)) {
      try {
        if (auto rec = co_await library->trackById(id)) rows.insert(id, *rec);
      } catch (const std::exception& e) {
        logLine(logPlayback(),
                QStringLiteral("[queue-persist] item skipped: ") + QString::fromUtf8(e.what()));
      }
      if (!self) co_return;
    }
  }
  RestoredQueue restored =
      parseSavedQueue(*saved, queue_, [&rows](const QString& id) -> std::optional<TrackRecord> {
        auto it = rows.constFind(id);
        return it == rows.constEnd() ? std::nullopt : std::optional<TrackRecord>(*it);
      });
  if (restored.items.empty()) co_return;
  // The user started something meanwhile: that wins.
  if (!queue_.isEmpty() || controller_->hasFile()) co_return;
  // Raises the queue's counter above the restored sequence numbers, so that entries made later do
  // not reuse them.
  for (const auto& it : restored.items) queue_.ensureSeqAbove(it->seq);
  queue_.replace(std::move(restored.items), restored.index);
  publishQueue();
  refreshNavigation();
  // The current entry is only shown here; togglePlay loads it when the user presses Play.
  primeQueueEntry(queue_.current());
}
