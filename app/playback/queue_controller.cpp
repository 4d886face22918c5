#include "playback/queue_controller.h"

#include <QFileInfo>
#include <QJsonArray>
#include <cmath>

#include "playback/player_controller.h"
#include "playback/player_engine.h"
#include "playback/player_messages.h"
#include "persistence/user_settings.h"
#include "playback/queue_persistence.h"
#include "playback/subsong_rules.h"
#include "playback/transport_log.h"
#include "platform/app_log.h"

namespace {
bool fileExists(const QString& p) { return !p.isEmpty() && QFileInfo(p).isFile(); }

QString fileKeyOf(const QJsonObject& r) {
  const QString id = queuerow::songId(r);
  return id.section(QLatin1Char('#'), 0, 0) + QLatin1Char('|') + queuerow::localPath(r);
}
}  // namespace

QueueController::QueueController(PlayerController* controller, PlayerEngine* engine,
                                 QueuePersistence* persistence, QObject* parent)
    : QObject(parent), controller_(controller), engine_(engine), persistence_(persistence) {
  const UserSettings* settings = UserSettings::instance();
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
  connect(c, &PlayerController::loopModeChanged, this, [this] {
    refreshNavigation();
    armNext();
  });
  // A seek or a new file leaves the end of the queue: Play resumes the file, not the queue.
  connect(c, &PlayerController::seeked, this, [this] { finished_ = false; });
}

// ---------------------------------------------------------------- view and navigation

void QueueController::publishQueue() {
  resolveQueueArtwork();
  emit changed();
  armNext();
}

QList<QueueEntry> QueueController::entries() const { return queue_.entries(); }

std::optional<QString> QueueController::positionLabel() const {
  if (queue_.size() <= 1 || queue_.index() < 0) return std::nullopt;
  return QString::number(queue_.index() + 1) + QLatin1Char('/') + QString::number(queue_.size());
}

bool QueueController::hasNext() const {
  return queue_.index() < queue_.size() - 1 || queue_.wrapsAtEnd(loopMode());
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
    for (const QueueItemPtr& it : queue_.items()) {
      if (it->kind == QueueItem::Kind::Online && queuerow::localPath(it->row).isEmpty() &&
          !queuerow::songId(it->row).isEmpty() && !queue_.art().contains(it->uid) &&
          !tried.contains(it->uid)) {
        item = it;
        break;
      }
    }
    if (!item) break;
    tried.insert(item->uid);
    std::optional<QVariantMap> rec;
    try {
      rec = co_await library->trackByOnlineId(queuerow::songId(item->row));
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
      art.artworkUrl = queuetrack::str(*rec, "artwork_url");
      art.filePath = queuetrack::str(*rec, "file_path");
    }
    queue_.art().insert(item->uid, art);
    if (!art.artworkUrl.isEmpty() || !art.filePath.isEmpty()) found = true;
  }
  artResolving_ = false;
  const bool again = artAgain_;
  artAgain_ = false;
  if (found)
    publishQueue();
  else if (again)
    resolveQueueArtwork();
}

QCoro::Task<QStringList> QueueController::queueTrackIds() {
  LibraryStore* library = controller_->services().library;
  const std::vector<QueueItemPtr> items = queue_.items();  // the queue may change while we wait
  QPointer<QueueController> self(this);
  QStringList ids;
  for (const QueueItemPtr& item : items) {
    QStringList more;
    if (item->kind == QueueItem::Kind::Online) {
      if (library) more = co_await library->trackIdsForRow(item->row);
    } else if (library) {
      more = co_await library->trackIdsForRecord(item->trackId, item->track);
    } else if (!item->trackId.isEmpty()) {
      more = QStringList{item->trackId};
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
  if (auto next = queue_.nextIndex(queue_.wrapsAtEnd(loopMode()))) playAt(*next);
}

void QueueController::playPrev() {
  if (queue_.contains(queue_.index() - 1)) playAt(queue_.index() - 1);
}

void QueueController::reshuffleForNewPass() {
  if (!queue_.shuffle() || queue_.size() < 2) return;
  queue_.reshuffleForNewPass();
  publishQueue();
  refreshNavigation();
}

void QueueController::toggleShuffle() {
  queue_.setShuffle(!queue_.shuffle());
  if (auto* settings = UserSettings::instance()) settings->setTransportShuffle(queue_.shuffle());
  if (queue_.shuffle())
    queue_.shuffleKeepingCurrent();
  else
    queue_.unshuffle();
  publishQueue();
  refreshNavigation();
}

void QueueController::onTrackEnded() {
  const LoopMode mode = loopMode();
  if (mode == LoopMode::Track) {
    controller_->replayCurrent();
    return;
  }
  const bool hasNext = queue_.index() >= 0 && queue_.index() + 1 < queue_.size();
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
    finished_ = true;
    emit changed();
  }
}

// ---------------------------------------------------------------- starting queues

qint64 QueueController::minSubsongMs() const {
  const UserSettings* settings = UserSettings::instance();
  const double secs = std::clamp(settings ? settings->minSubsongSeconds() : 5.0, 0.0, 10.0);
  return qint64(std::llround(secs * 1000.0));
}

QList<QJsonObject> QueueController::subsongEntries(const QJsonObject& r) const {
  if (queuerow::isResolvedSubsong(r)) return {r};
  CatalogueDownloads* catalogue = controller_->services().catalogue;
  if (!r.value(QLatin1String("tracks")).toArray().isEmpty() && catalogue)
    return catalogue->subsongRowsFromServer(r);
  const int count = queuerow::trackCount(r);
  if (count <= 1) return {r};
  const auto indices =
      genericSubsongIndices(r.value(QLatin1String("format_ext")).toString(), count);
  const QString base = queuerow::subsongTitleBase(r);
  const auto own = queuerow::subsongIndex(r);
  std::vector<QJsonObject> rows;
  for (size_t k = 0; k < indices.size(); ++k) {
    QJsonObject row = r;
    row.insert(QStringLiteral("subsong_index"), indices[k]);
    row.insert(QStringLiteral("title"),
               base + QStringLiteral(" (") + QString::number(k + 1) + QLatin1Char(')'));
    // Durations are per subsong: the container's own length only fits its own subsong.
    if (!own || *own != indices[k]) row.remove(QStringLiteral("subsong_length_ms"));
    rows.push_back(row);
  }
  auto [filtered, start] = filterQueueSubsongs<QJsonObject, QString>(
      rows, std::nullopt, fileKeyOf, queuerow::subsongLengthMs, minSubsongMs());
  return QList<QJsonObject>(filtered.begin(), filtered.end());
}

QCoro::Task<void> QueueController::startLocalTrackQueue(std::vector<LocalTrack> tracks,
                                                        std::optional<int> startIndex) {
  if (tracks.empty()) co_return;
  auto [filtered, start] = filterQueueSubsongs<LocalTrack, QString>(
      tracks, startIndex, [](const LocalTrack& t) { return queuetrack::filePath(t.map); },
      [](const LocalTrack& t) -> std::optional<qint64> {
        const auto d = queuetrack::durationS(t.map);
        return d ? std::optional<qint64>(std::llround(*d * 1000.0)) : std::nullopt;
      },
      minSubsongMs());
  const CapWindow w = capWindow(int(filtered.size()), start, kQueueCap);
  if (w.capped) showMessage(playermsg::kQueueLimitReached, {QString::number(kQueueCap)}, 4);
  std::vector<QueueItemPtr> items;
  for (int i = w.from; i < w.from + w.count; ++i)
    items.push_back(queue_.makeLocal(filtered[size_t(i)].id, filtered[size_t(i)].map));
  currentContainerSongId_.clear();
  queue_.replace(std::move(items), w.start.value_or(0));
  shuffleNewQueue(w.start.has_value());
  publishQueue();
  refreshNavigation();
  co_await playAt(queue_.index());
}

// A new queue in shuffle mode: a chosen start stays first, otherwise the order starts anew.
void QueueController::shuffleNewQueue(bool startChosen) {
  if (!queue_.shuffle()) return;
  if (startChosen) {
    queue_.shuffleKeepingCurrent();
    return;
  }
  queue_.setIndex(-1);
  queue_.shuffleKeepingCurrent();
  queue_.setIndex(0);
}

QCoro::Task<void> QueueController::startAlbumQueue(QList<QJsonObject> rowsIn,
                                                   std::optional<int> startIndex) {
  if (rowsIn.isEmpty()) co_return;
  std::vector<QJsonObject> rows(rowsIn.begin(), rowsIn.end());
  auto [results, start0] = filterQueueSubsongs<QJsonObject, QString>(
      rows, startIndex, fileKeyOf, queuerow::subsongLengthMs, minSubsongMs());
  const int start = std::clamp(start0.value_or(0), 0, int(results.size()) - 1);

  // Expand first, cap after: a container of many subsongs counts once per subsong.
  std::vector<QJsonObject> entries;
  int startEntry = 0;
  for (int i = 0; i < int(results.size()); ++i) {
    if (i == start) startEntry = int(entries.size());
    QList<QJsonObject> sub = subsongEntries(results[size_t(i)]);
    const auto top = queuerow::topSubsongIndex(results[size_t(i)]);
    if (top && sub.size() >= 2) {
      for (int k = 0; k < sub.size(); ++k) {
        if (queuerow::subsongIndex(sub[k]) == top) {
          std::rotate(sub.begin(), sub.begin() + k, sub.end());
          break;
        }
      }
    }
    entries.insert(entries.end(), sub.begin(), sub.end());
  }
  if (entries.empty()) co_return;
  const CapWindow w = capWindow(int(entries.size()), startEntry, kQueueCap);
  if (w.capped) showMessage(playermsg::kQueueLimitReached, {QString::number(kQueueCap)}, 4);
  std::vector<QueueItemPtr> items;
  for (int i = w.from; i < w.from + w.count; ++i)
    items.push_back(queue_.makeOnline(entries[size_t(i)]));
  int idx = std::clamp(w.start.value_or(0), 0, int(items.size()) - 1);
  queue_.replace(std::move(items), idx);
  shuffleNewQueue(startIndex.has_value());
  publishQueue();
  refreshNavigation();
  co_await playAt(queue_.index());
}

// ---------------------------------------------------------------- editing

void QueueController::seedQueueWithCurrent() {
  if (!queue_.isEmpty() || controller_->filePath().isEmpty()) return;
  Track current = controller_->track();
  current.title = controller_->displayTitle();
  current.source = current.onlineId.isEmpty() ? QStringLiteral("local") : QStringLiteral("online");
  const QVariantMap m = TrackRecord::fromTrack(current).toPersistMap();
  queue_.replace({queue_.makeLocal(QString(), m)}, 0);
  lastGoodUid_ = queue_.current()->uid;
}

QCoro::Task<void> QueueController::addLocalTracks(std::vector<LocalTrack> tracks, bool atEnd) {
  if (tracks.empty()) co_return;
  if (queue_.isEmpty() && !controller_->hasFile()) {
    co_await startLocalTrackQueue(std::move(tracks));
    co_return;
  }
  seedQueueWithCurrent();
  std::vector<QueueItemPtr> items;
  for (const LocalTrack& t : tracks) items.push_back(queue_.makeLocal(t.id, t.map));
  const int n = int(items.size());
  const QString title = n == 1 ? queuetrack::displayTitle(items.front()->track) : QString();
  queue_.insert(std::move(items), atEnd);
  publishQueue();
  refreshNavigation();
  if (n == 1)
    showMessage(atEnd ? playermsg::kTrackQueuedAtEnd : playermsg::kTrackQueuedNext, {title}, 2);
  else
    showMessage(atEnd ? playermsg::kAlbumQueuedAtEnd : playermsg::kAlbumQueuedNext, {}, 2);
}

QueueController::Added QueueController::addOpenedTracks(std::vector<LocalTrack> tracks, bool atEnd,
                                                        std::optional<quint64> after,
                                                        bool limitShown) {
  Added added;
  if (tracks.empty()) return added;
  seedQueueWithCurrent();
  const int room = queue_.room();
  if (int(tracks.size()) > room) {
    added.capped = true;
    if (!limitShown) showMessage(playermsg::kQueueLimitReached, {QString::number(kQueueCap)}, 4);
    if (room <= 0) return added;
    tracks.resize(size_t(room));
  }
  std::vector<QueueItemPtr> items;
  for (const LocalTrack& t : tracks) items.push_back(queue_.makeLocal(t.id, t.map));
  added.count = int(items.size());
  added.lastUid = items.back()->uid;
  const int anchor = after ? queue_.indexOfUid(*after) : -1;
  if (anchor >= 0)
    queue_.insertAt(std::move(items), anchor + 1);
  else
    queue_.insert(std::move(items), atEnd);
  publishQueue();
  refreshNavigation();
  return added;
}

void QueueController::addRows(const QList<QJsonObject>& rows, bool atEnd) {
  seedQueueWithCurrent();
  std::vector<QJsonObject> entries;
  for (const QJsonObject& r : rows) {
    QList<QJsonObject> sub = subsongEntries(r);
    const auto top = queuerow::topSubsongIndex(r);
    if (top && sub.size() >= 2) {
      for (int k = 0; k < sub.size(); ++k)
        if (queuerow::subsongIndex(sub[k]) == top) {
          std::rotate(sub.begin(), sub.begin() + k, sub.end());
          break;
        }
    }
    entries.insert(entries.end(), sub.begin(), sub.end());
  }
  const int room = queue_.room();
  if (int(entries.size()) > room) {
    showMessage(playermsg::kQueueLimitReached, {QString::number(kQueueCap)}, 4);
    if (room <= 0) return;
    entries.resize(size_t(room));
  }
  std::vector<QueueItemPtr> items;
  for (const QJsonObject& r : entries) items.push_back(queue_.makeOnline(r));
  queue_.insert(std::move(items), atEnd);
  publishQueue();
  refreshNavigation();
}

void QueueController::removeFromQueue(const QSet<int>& indices) {
  const auto res = queue_.remove(indices);
  if (!res.removedAny) return;
  publishQueue();
  refreshNavigation();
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
  const bool resume = hit && controller_->isPlaying();
  if (hit) controller_->stop();
  QPointer<QueueController> self(this);
  QCoro::Task<bool> drop = dropDeleted(path, asPrefix, resume);
  const bool handled = co_await std::move(drop);
  if (!self) co_return false;
  if (hit && !handled) controller_->tearDown();
  co_return handled;
}

QCoro::Task<bool> QueueController::entryPlaysFrom(QueueItemPtr item, QString path, bool asPrefix) {
  const QString prefix = path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
  auto hit = [&](const QString& p) {
    if (p.isEmpty()) return false;
    return asPrefix ? (p == path || p.startsWith(prefix)) : p == path;
  };
  if (item->kind == QueueItem::Kind::Local) co_return hit(queuetrack::filePath(item->track));
  const QJsonObject& r = item->row;
  if (hit(queuerow::localPath(r))) co_return true;
  const auto art = queue_.art().constFind(item->uid);
  if (art != queue_.art().constEnd() && hit(art->filePath)) co_return true;
  if (CatalogueDownloads* catalogue = controller_->services().catalogue) {
    if (hit(catalogue->localPathForRow(r))) co_return true;
    const QString collection = r.value(QLatin1String("collection")).toString().toLower();
    if (catalogue->collectionIsAlbumGrain(collection) && hit(catalogue->rsnPathForRow(r)))
      co_return true;
  }
  LibraryStore* library = controller_->services().library;
  const QString songId = queuerow::songId(r);
  if (!library || songId.isEmpty()) co_return false;
  try {
    QCoro::Task<std::optional<QVariantMap>> lookup = library->trackByOnlineId(songId);
    const std::optional<QVariantMap> rec = co_await std::move(lookup);
    co_return rec&& hit(queuetrack::filePath(*rec));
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
    bool h = item == currentItem && current == path;
    if (!h) {
      QCoro::Task<bool> check = entryPlaysFrom(item, path, asPrefix);
      h = co_await std::move(check);
      if (!self) co_return false;
    }
    if (h) doomed.insert(item->uid);
  }
  QSet<int> dropped;
  for (int i = 0; i < queue_.size(); ++i)
    if (doomed.contains(queue_.at(i)->uid)) dropped.insert(i);
  if (dropped.isEmpty()) co_return false;
  const auto res = queue_.remove(dropped);
  publishQueue();
  refreshNavigation();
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

void QueueController::restoreQueueIdx(int prev) {
  if (!queue_.contains(prev) || !controller_->hasFile()) return;
  queue_.setIndex(prev);
  refreshNavigation();
}

bool QueueController::loadLocal(const QueueItem& item, bool adopt) {
  TrackLoad l;
  l.track = queuetrack::track(item.track);
  if (l.track.source == QLatin1String("online"))
    l.artworkTargetDir = QFileInfo(l.track.filePath).absolutePath();
  l.track.source = l.track.onlineId.isEmpty() ? QStringLiteral("local") : QStringLiteral("online");
  l.recordAsAlbum = true;
  l.adoptHandoff = adopt;
  return controller_->loadFile(l);
}

bool QueueController::loadOnline(const QueueItem& item, const QString& path, bool adopt) {
  const QJsonObject& r = item.row;
  CatalogueDownloads* catalogue = controller_->services().catalogue;
  TrackLoad l;
  l.track = queuerow::track(r);
  l.track.filePath = path;
  // The origin is the album context's, set once the file plays.
  const Track row = l.track;
  l.track.collectionSlug.clear();
  l.track.platformName.clear();
  l.track.year.reset();
  for (const QJsonValue& v : r.value(QLatin1String("artist_names")).toArray())
    l.artistNames << v.toString();
  for (const QJsonValue& v : r.value(QLatin1String("artist_ids")).toArray())
    l.artistIds << v.toString();
  if (catalogue) {
    l.artworkTargetDir = catalogue->artworkDirForRow(r);
    l.track.subsongIdx = catalogue->archiveSubsongIndex(l.track.subsongIdx, path, row.onlineId);
  }
  l.recordAsAlbum = true;
  l.adoptHandoff = adopt;
  const bool ok = controller_->loadFile(l);
  if (ok) {
    const auto [collection, platform] =
        albumContextFromPath(path, row.formatExt, [catalogue](const QString& c) {
          return catalogue && catalogue->collectionIsAlbumGrain(c);
        });
    controller_->setAlbumContext(collection.isEmpty() ? row.collectionSlug : collection, path,
                                 platform.isEmpty() ? row.platformName : platform, row.year);
  }
  return ok;
}

QCoro::Task<void> QueueController::playAt(int i, std::optional<int> revertTo) {
  if (!queue_.contains(i)) co_return;
  QPointer<QueueController> self(this);
  const int prev = revertTo.value_or(queue_.index());
  queue_.setIndex(i);
  refreshNavigation();
  const QueueItemPtr item = queue_.at(i);

  if (item->kind == QueueItem::Kind::Local) {
    const Track track = queuetrack::track(item->track);
    CatalogueDownloads* catalogue = controller_->services().catalogue;
    if (!fileExists(track.filePath) && !track.onlineId.isEmpty() && catalogue) {
      // The library's copy is gone but the song is in the catalogue: fetch it again.
      QJsonObject row;
      row.insert(QStringLiteral("song_id"), track.onlineId);
      row.insert(QStringLiteral("title"), track.title);
      row.insert(QStringLiteral("filename"), lastPathComponent(track.filePath));
      row.insert(QStringLiteral("album"), track.album);
      row.insert(QStringLiteral("format_ext"), track.formatExt);
      row.insert(QStringLiteral("subsong_index"), track.subsongIdx);
      QString got;
      try {
        got = co_await catalogue->downloadToLibrary(row);
      } catch (...) {
        got.clear();
      }
      if (!self) co_return;
      if (got.isEmpty() || queue_.at(i) != item) {
        restoreQueueIdx(prev);
        co_return;
      }
      QueueItem copy = *item;
      copy.track.insert(QStringLiteral("file_path"), got);
      loadLocal(copy, false);
      co_return;
    }
    loadLocal(*item, false);
    co_return;
  }

  // Catalogue entry: its file first.
  CatalogueDownloads* catalogue = controller_->services().catalogue;
  if (!catalogue) {
    logLine(logPlayback(), QStringLiteral("[queue] download error at ") + QString::number(i) +
                               QStringLiteral(": no catalogue client"));
    restoreQueueIdx(prev);
    co_return;
  }
  QString path;
  std::exception_ptr failure;
  try {
    path = co_await catalogue->downloadToLibrary(item->row);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (!failure && !path.isEmpty()) {
    downloadFailures_ = 0;
    if (queue_.at(i) == item) loadOnline(*item, path, false);
    co_return;
  }
  using F = CatalogueDownloads::Failure;
  const F kind = failure ? catalogue->classifyFailure(failure) : F::Other;
  const bool hasAfter = i + 1 < queue_.size();
  switch (kind) {
    case F::Cancelled:
      logLine(logPlayback(), QStringLiteral("[queue] download cancelled at ") + QString::number(i));
      restoreQueueIdx(prev);
      co_return;
    case F::Unsupported:
    case F::Gone:
    case F::MemberMissing:
      if (hasAfter)
        playAt(i + 1, prev);
      else
        restoreQueueIdx(prev);
      co_return;
    case F::Other:
      break;
  }
  logLine(logPlayback(), QStringLiteral("[queue] download error at ") + QString::number(i));
  ++downloadFailures_;
  showMessage(playermsg::kDownloadFailedSkipping, {queuerow::displayTitle(item->row)}, 3);
  if (downloadFailures_ < 3 && hasAfter) {
    playAt(i + 1, prev);
    co_return;
  }
  if (downloadFailures_ >= 3) showMessage(playermsg::kNetworkUnavailable, {}, 4);
  restoreQueueIdx(prev);
}

void QueueController::onLoadResult(bool ok) {
  if (ok) {
    finished_ = false;
    loadFailures_ = 0;
    if (auto cur = queue_.current()) lastGoodUid_ = cur->uid;
    armNext();
    return;
  }
  const QString fileName = lastPathComponent(controller_->loadingPath());
  if (controller_->loadFailedFileMissing()) {
    showMessage(playermsg::kFileMissing, {fileName}, 4);
  } else {
    QString ext = controller_->loadingFormatExt();
    if (ext.isEmpty()) ext = QFileInfo(fileName).suffix();
    showMessage(playermsg::kFormatUnsupported, {fileName, ext}, 3);
  }
  if (!queue_.indexValid()) return;
  ++loadFailures_;
  const int lastGood = lastGoodUid_ ? queue_.indexOfUid(*lastGoodUid_) : -1;
  if (loadFailures_ < 3 && queue_.index() + 1 < queue_.size()) {
    const int next = queue_.index() + 1;
    // Deferred: this runs inside loadFile, which must finish before the next one starts.
    QMetaObject::invokeMethod(
        this, [this, next, lastGood] { playAt(next, lastGood); }, Qt::QueuedConnection);
  } else {
    restoreQueueIdx(lastGood);
  }
}

void QueueController::disarmNext() {
  ++armGeneration_;
  armedIndex_ = -1;
  armedItem_.reset();
  armedPath_.reset();
  controller_->clearNextTrack();
}

QCoro::Task<void> QueueController::armNext() {
  if (!engine_->nextFileAvailable()) co_return;
  if (loopMode() == LoopMode::Track) {
    disarmNext();
    co_return;
  }
  std::optional<int> next;
  if (queue_.index() >= 0 && queue_.index() + 1 < queue_.size())
    next = queue_.index() + 1;
  else if (loopMode() == LoopMode::Queue && queue_.size() > 1)
    next = 0;
  if (!next) {
    disarmNext();
    co_return;
  }
  const QueueItemPtr item = queue_.at(*next);
  const quint64 gen = ++armGeneration_;
  QString path;
  int subsong = 0;
  std::optional<double> duration;
  if (item->kind == QueueItem::Kind::Online) {
    const PlayerServices& svc = controller_->services();
    if (item->deferExpand || !svc.library) {
      disarmNext();
      co_return;
    }
    QPointer<QueueController> self(this);
    std::optional<QVariantMap> rec;
    try {
      rec = co_await svc.library->trackByOnlineId(queuerow::songId(item->row));
    } catch (...) {
      rec.reset();
    }
    if (!self || gen != armGeneration_) co_return;
    if (!rec || !fileExists(queuetrack::filePath(*rec))) {
      disarmNext();
      co_return;
    }
    if (queue_.at(*next) != item) co_return;
    path = queuetrack::filePath(*rec);
    const int idx = queuerow::subsongIndex(item->row).value_or(0);
    subsong = svc.catalogue
                  ? svc.catalogue->archiveSubsongIndex(idx, path, queuerow::songId(item->row))
                  : idx;
    if (auto ms = queuerow::subsongLengthMs(item->row)) duration = *ms / 1000.0;
  } else {
    path = queuetrack::filePath(item->track);
    if (!fileExists(path)) {
      disarmNext();
      co_return;
    }
    subsong = queuetrack::subsongIdx(item->track);
    duration = queuetrack::durationS(item->track);
  }
  armedIndex_ = *next;
  armedItem_ = item;
  armedPath_ = path;
  controller_->armNextTrack(duration, path, subsong);
}

void QueueController::onTrackHandoff() {
  const int index = armedIndex_;
  const QueueItemPtr item = armedItem_;
  const std::optional<QString> path = armedPath_;
  armedIndex_ = -1;
  armedItem_.reset();
  armedPath_.reset();
  if (item && path && queue_.at(index) == item) {
    queue_.setIndex(index);
    refreshNavigation();
    if (item->kind == QueueItem::Kind::Online)
      loadOnline(*item, *path, true);
    else
      loadLocal(*item, true);
    return;  // the adopting load reports success, which arms the following entry
  }
  if (queue_.index() + 1 < queue_.size()) playAt(queue_.index() + 1);
}

// ---------------------------------------------------------------- saved queue

void QueueController::persistQueue() {
  if (persistence_) persistence_->save(queue_.toJson());
}

void QueueController::primeQueueEntry(const QueueItemPtr& item) {
  if (!item) return;
  TrackLoad e;
  if (item->kind == QueueItem::Kind::Online) {
    e.track = queuerow::track(item->row);
    if (e.track.filePath.isEmpty()) e.track.filePath = queuerow::filename(item->row);
  } else {
    e.track = queuetrack::track(item->track);
  }
  controller_->primeForDisplay(e);
}

QCoro::Task<void> QueueController::restoreQueueAtLaunch() {
  if (!persistence_) co_return;
  if (persistence_->crashedDuringLoad()) {
    persistence_->clear();
    co_return;
  }
  const auto saved = persistence_->load();
  if (!saved) co_return;
  const QJsonArray items = saved->value(QStringLiteral("items")).toArray();
  if (items.isEmpty()) co_return;

  // Current library rows of the local items, so that edits since the save are seen.
  QHash<QString, QVariantMap> rows;
  LibraryStore* library = controller_->services().library;
  QPointer<QueueController> self(this);
  if (library) {
    for (const QJsonValue& v : items) {
      const QJsonObject o = v.toObject();
      if (o.value(QStringLiteral("t")).toString() != QLatin1String("local")) continue;
      const QString id = o.value(QStringLiteral("id")).toString();
      if (id.isEmpty() || rows.contains(id)) continue;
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
      parseSavedQueue(*saved, queue_, [&rows](const QString& id) -> std::optional<QVariantMap> {
        auto it = rows.constFind(id);
        return it == rows.constEnd() ? std::nullopt : std::optional<QVariantMap>(*it);
      });
  if (restored.items.empty()) co_return;
  // The user started something meanwhile: that wins.
  if (!queue_.isEmpty() || controller_->hasFile()) co_return;
  for (const auto& it : restored.items) queue_.ensureSeqAbove(it->seq);
  queue_.replace(std::move(restored.items), restored.index);
  publishQueue();
  refreshNavigation();
  primeQueueEntry(queue_.current());
}
