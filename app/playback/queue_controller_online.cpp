// QueueController's catalogue rows entering the queue: starting and adding them (subsong
// expansion, album archives, deferred expansion) and the rows the queue view shows.
// Playing an entry: queue_controller_play.cpp; the next entry's arming and prefetch:
// queue_controller_next.cpp; radio mode: queue_controller_radio.cpp.
#include "playback/queue_controller.h"

#include <QCoro/QCoroFuture>

#include <QJsonArray>

#include "catalogue/quaven_db.h"
#include "playback/playback_util.h"
#include "playback/player_controller.h"
#include "playback/player_engine.h"
#include "playback/player_messages.h"
#include "playback/sid_tune_meta.h"
#include "playback/subsong_rules.h"

namespace {

QString fileKeyOf(const QJsonObject& r) {
  const QString id = queuerow::songId(r);
  return id.section(QLatin1Char('#'), 0, 0) + QLatin1Char('|') + queuerow::localPath(r);
}

void rotateToTop(QList<QJsonObject>& entries, const QJsonObject& row) {
  const auto top = queuerow::topSubsongIndex(row);
  if (!top || entries.size() < 2) return;
  for (qsizetype k = 0; k < entries.size(); ++k)
    if (queuerow::subsongIndex(entries[k]) == top) {
      std::rotate(entries.begin(), entries.begin() + k, entries.end());
      return;
    }
}

}  // namespace

// ---------------------------------------------------------------- expansion

QCoro::Task<QList<QJsonObject>> QueueController::subsongEntries(QJsonObject r, bool eager) {
  if (queuerow::isResolvedSubsong(r)) co_return QList<QJsonObject>{r};
  CatalogueDownloads* catalogue = controller_->services().catalogue;
  if (!r.value(QLatin1String("tracks")).toArray().isEmpty() && catalogue)
    co_return catalogue->subsongRowsFromServer(r);
  int count = queuerow::trackCount(r);
  std::optional<std::vector<int>> indices;
  QHash<int, qint64> durations;
  const QString filename = queuerow::filename(r);
  const bool uade = isUadePath(filename);
  const bool adl = pathExt(filename).toLower() == QLatin1String("adl");
  if ((uade || adl) && !eager) co_return QList<QJsonObject>{r};
  if ((uade || adl) && catalogue) {
    QPointer<QueueController> self(this);
    try {
      const QString path = co_await catalogue->downloadToLibrary(r);
      if (!self) co_return QList<QJsonObject>{r};
      std::vector<int> found;
      QHash<int, qint64> lengths;
      if (uade) {
        const QList<QPair<int, std::optional<qint64>>> playable =
            co_await catalogue->uadePlayableSubsongs(path);
        for (const auto& [idx, ms] : playable) {
          found.push_back(idx);
          if (ms && *ms > 0) lengths.insert(idx, *ms);
        }
      } else {
        auto probing = engine_->probeSubsongsOffThread(path);
        const QList<SubsongInfo> subs = co_await probing;
        if (!self) co_return QList<QJsonObject>{r};
        for (const SubsongInfo& s : subs) {
          found.push_back(s.sub);
          if (s.durationMs && *s.durationMs > 0) lengths.insert(s.sub, *s.durationMs);
        }
      }
      if (!self) co_return QList<QJsonObject>{r};
      if (found.size() > 1) {
        count = int(found.size());
        indices = found;
        durations = lengths;
      }
    } catch (...) {
      // no information: the row stays as it is, or takes generic numbers
    }
  }
  if (count <= 1) co_return QList<QJsonObject>{r};
  if (!indices) indices = genericSubsongIndices(playutil::text(r, "format_ext"), count);
  const QString base = queuerow::subsongTitleBase(r);
  const auto own = queuerow::subsongIndex(r);
  std::vector<QJsonObject> rows;
  for (size_t k = 0; k < indices->size(); ++k) {
    const int index = (*indices)[k];
    QJsonObject row = r;
    row.insert(QStringLiteral("subsong_index"), index);
    row.insert(QStringLiteral("title"),
               base + QStringLiteral(" (") + QString::number(k + 1) + QLatin1Char(')'));
    if (durations.contains(index))
      row.insert(QStringLiteral("subsong_length_ms"), double(durations.value(index)));
    else if (!own || *own != index)
      row.remove(QStringLiteral("subsong_length_ms"));
    rows.push_back(row);
  }
  auto [filtered, start] = filterQueueSubsongs<QJsonObject, QString>(
      rows, std::nullopt, fileKeyOf, queuerow::subsongLengthMs, minSubsongMs());
  co_return QList<QJsonObject>(filtered.begin(), filtered.end());
}

// ---------------------------------------------------------------- starting and adding

QCoro::Task<void> QueueController::startAlbumQueue(QList<QJsonObject> rowsIn,
                                                   std::optional<int> startIndex) {
  if (rowsIn.isEmpty()) co_return;
  QPointer<QueueController> self(this);
  exitRadio();
  std::vector<QJsonObject> rows(rowsIn.begin(), rowsIn.end());
  auto [filtered, start0] = filterQueueSubsongs<QJsonObject, QString>(
      rows, startIndex, fileKeyOf, queuerow::subsongLengthMs, minSubsongMs());
  QList<QJsonObject> results(filtered.begin(), filtered.end());

  // The container being played, when every row is a subsong of one container file.
  const QJsonObject& first = results.first();
  const QString firstKey = queuerow::songId(first).section(QLatin1Char('#'), 0, 0);
  bool oneFile = true;
  for (const QJsonObject& r : results)
    oneFile = oneFile && queuerow::songId(r).section(QLatin1Char('#'), 0, 0) == firstKey &&
              queuerow::localPath(r) == queuerow::localPath(first);
  currentContainer_.reset();
  if (oneFile && playutil::isContainerRowJson(first)) {
    QJsonObject c = first;
    if (queuerow::subsongIndex(first).value_or(0) != 0)
      c.insert(QStringLiteral("subsong_index"), 0);
    currentContainer_ = c;
  }

  CatalogueDownloads* catalogue = controller_->services().catalogue;
  if (catalogue) {
    try {
      results = co_await catalogue->ensureAlbumExtracted(results);
    } catch (...) {
      // a cancelled album download leaves the rows as they were
    }
    if (!self) co_return;
  }

  // Expanded first, capped after: a container of many subsongs counts once per subsong.
  const int start = std::clamp(start0.value_or(0), 0, int(results.size()) - 1);
  std::vector<QJsonObject> entries;
  std::vector<bool> deferred;
  int startEntry = 0;
  for (int i = 0; i < int(results.size()); ++i) {
    if (i == start) startEntry = int(entries.size());
    const bool eager = i == start || i == start + 1;
    QList<QJsonObject> sub = co_await subsongEntries(results[i], eager);
    if (!self) co_return;
    rotateToTop(sub, results[i]);
    for (const QJsonObject& e : sub) {
      entries.push_back(e);
      deferred.push_back(!eager && sub.size() == 1 && isUadePath(queuerow::filename(e)) &&
                         !queuerow::songId(e).contains(QLatin1Char('#')) &&
                         !queuerow::isResolvedSubsong(e));
    }
  }
  if (entries.empty()) co_return;
  const CapWindow w = capWindow(int(entries.size()), startEntry, kQueueCap);
  if (w.capped) showMessage(playermsg::kQueueLimitReached, {QString::number(kQueueCap)}, 4);
  std::vector<QueueItemPtr> items;
  for (int i = w.from; i < w.from + w.count; ++i)
    items.push_back(queue_.makeOnline(entries[size_t(i)], deferred[size_t(i)]));
  const int idx = std::clamp(w.start.value_or(0), 0, int(items.size()) - 1);
  queue_.replace(std::move(items), idx);
  shuffleNewQueue(startIndex.has_value());
  prefetchFailed_.clear();
  prefetchDone_.clear();
  publishQueue();
  refreshNavigation();
  if (!catalogue) co_return;

  const QueueItemPtr item = queue_.current();
  const QJsonObject row = item->row;
  // The file handed to the player gives the album context: asking the road for the row's
  // file again would take a stale row's address for a changed source and purge the copy.
  auto handed = std::make_shared<QString>();
  FileReady ready = [this, self, handed](const TrackLoad& load) {
    *handed = load.track.filePath;
    if (self) onFileReadyAsAlbum(load);
  };
  co_await catalogue->downloadAndPlay(row, ready);
  if (!self) co_return;
  if (!handed->isEmpty()) {
    const Track t = queuerow::track(row);
    setAlbumContextOf(*handed, t.formatExt, t.collectionSlug, t.platformName, t.year);
    if (isSidExtension(t.formatExt)) applyLocalSidMeta(*handed, *this, *engine_);
  }
  if (self) prefetchNextDownload();
}

QCoro::Task<void> QueueController::addRows(QList<QJsonObject> rows, bool atEnd, bool silent) {
  QPointer<QueueController> self(this);
  exitRadio();
  seedQueueWithCurrent();
  std::vector<QJsonObject> entries;
  for (const QJsonObject& r : rows) {
    QList<QJsonObject> sub = co_await subsongEntries(r);
    if (!self) co_return;
    rotateToTop(sub, r);
    entries.insert(entries.end(), sub.begin(), sub.end());
  }
  const int room = queue_.room();
  if (int(entries.size()) > room) {
    showMessage(playermsg::kQueueLimitReached, {QString::number(kQueueCap)}, 4);
    if (room <= 0) co_return;
    entries.resize(size_t(room));
  }
  std::vector<QueueItemPtr> items;
  for (const QJsonObject& r : entries) items.push_back(queue_.makeOnline(r));
  queue_.insert(std::move(items), atEnd);
  publishQueue();
  refreshNavigation();
  if (!silent)
    showMessage(atEnd ? playermsg::kAlbumQueuedAtEnd : playermsg::kAlbumQueuedNext, {}, 2);
}

QCoro::Task<void> QueueController::addSong(QJsonObject row, bool atEnd) {
  CatalogueDownloads* catalogue = controller_->services().catalogue;
  if (!catalogue) co_return;
  QPointer<QueueController> self(this);
  exitRadio();
  showMessage(atEnd ? playermsg::kAddingToQueue : playermsg::kAddingNext, {}, 30);
  std::exception_ptr failure;
  try {
    co_await catalogue->downloadToLibrary(row);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (failure) {
    const DownloadFailure f = catalogue->classifyFailure(failure);
    if (f.kind == DownloadFailure::Kind::SourceTimeout)
      showMessage(playermsg::kSourceTimeout, {f.host}, 4);
    else if (f.kind != DownloadFailure::Kind::Cancelled)
      showMessage(playermsg::kDownloadFailed, {f.text}, 4);
    co_return;
  }
  if (queue_.isEmpty() && !controller_->hasFile()) {
    startAlbumQueue({row});
    co_return;
  }
  seedQueueWithCurrent();
  QList<QJsonObject> entries = co_await subsongEntries(row);
  if (!self) co_return;
  rotateToTop(entries, row);
  std::vector<QueueItemPtr> items;
  for (const QJsonObject& e : entries) items.push_back(queue_.makeOnline(e));
  queue_.insert(std::move(items), atEnd);
  publishQueue();
  refreshNavigation();
  showMessage(atEnd ? playermsg::kTrackQueuedAtEnd : playermsg::kTrackQueuedNext,
              {queuerow::displayTitle(row)}, 2);
}

// ---------------------------------------------------------------- the queue view

std::optional<QJsonObject> QueueController::currentContainerResult() const {
  if (currentContainer_) return currentContainer_;
  if (!controller_->hasFile()) return std::nullopt;
  const QString path = controller_->filePath();
  int n = controller_->loadedSubsongCount().value_or(0);
  if (n <= 1 && isUadePath(path))
    if (const auto info = UadeInfoService::instance().cachedForPath(path)) {
      const int playable = int(uadePlayableSubsongs(*info).size());
      if (playable > 1) n = playable;
    }
  if (n <= 1) return std::nullopt;
  const Track& t = controller_->track();
  QJsonObject row{
      {QStringLiteral("song_id"), t.onlineId},
      {QStringLiteral("collection"), t.collectionSlug},
      {QStringLiteral("title"), uadeDisplayName(path)},
      {QStringLiteral("filename"), lastPathComponent(path)},
      {QStringLiteral("format_ext"), t.formatExt.isEmpty() ? pathExt(path) : t.formatExt},
      {QStringLiteral("subsong_index"), 0},
      {QStringLiteral("track_count"), n},
      {QStringLiteral("_local_path"), path}};
  if (!t.album.isEmpty()) row.insert(QStringLiteral("album"), t.album);
  if (!t.artist.isEmpty()) row.insert(QStringLiteral("artist_names"), QJsonArray{t.artist});
  if (!t.platformName.isEmpty()) row.insert(QStringLiteral("platform"), t.platformName);
  if (!t.artworkUrl.isEmpty()) row.insert(QStringLiteral("artwork_url"), t.artworkUrl);
  return row;
}

void QueueController::updateQueueEntries(const QString& path, const QHash<int, QString>& titles) {
  bool retitled = false;
  for (const QueueItemPtr& it : queue_.items()) {
    const bool online = it->kind == QueueItem::Kind::Online;
    QString file = online ? queuerow::localPath(it->row) : queuetrack::filePath(it->track);
    if (online && file.isEmpty()) {
      const auto art = queue_.art().constFind(it->uid);
      if (art != queue_.art().constEnd()) file = art->filePath;
    }
    if (file != path) continue;
    const int subsong =
        online ? queuerow::subsongIndex(it->row).value_or(0) : queuetrack::subsongIdx(it->track);
    const QString title = titles.value(subsong);
    const QString now =
        online ? queuerow::displayTitle(it->row) : queuetrack::displayTitle(it->track);
    if (title.isEmpty() || title == now) continue;
    it->retitle(title);
    retitled = true;
  }
  if (!retitled) return;
  emit changed();
  persistQueue();
}

void QueueController::primeQueueEntry(const QueueItemPtr& item) {
  if (!item) return;
  TrackLoad e;
  if (item->kind == QueueItem::Kind::Online) {
    e.track = queuerow::track(item->row);
    CatalogueDownloads* catalogue = controller_->services().catalogue;
    if (e.track.filePath.isEmpty() && catalogue)
      e.track.filePath = catalogue->localPathForRow(item->row);
    if (e.track.filePath.isEmpty()) e.track.filePath = queuerow::filename(item->row);
    for (const QJsonValue& v : item->row.value(QLatin1String("artist_names")).toArray())
      e.artistNames << v.toString();
    for (const QJsonValue& v : item->row.value(QLatin1String("artist_ids")).toArray())
      e.artistIds << v.toString();
    const Track t = e.track;
    controller_->primeForDisplay(e);
    setAlbumContextOf(t.filePath, t.formatExt, t.collectionSlug, t.platformName, t.year);
    return;
  }
  e.track = queuetrack::track(item->track);
  const Track t = e.track;
  controller_->primeForDisplay(e);
  if (t.source == QLatin1String("online"))
    setAlbumContextOf(t.filePath, t.formatExt, QString(), QString(), std::nullopt);
}
