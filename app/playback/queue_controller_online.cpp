// QueueController's catalogue side: starting and adding catalogue rows (subsong expansion,
// album archives, deferred UADE expansion), playing an entry through the download road
// with its failure rules, the file-ready handlers and the recovery of missing files, the
// gapless arming, the prefetch of the next download, and radio mode.
#include "playback/queue_controller.h"

#include <QCoro/QCoroTimer>
#include <QFileInfo>
#include <QJsonArray>

#include "catalogue/format_metadata.h"
#include "catalogue/quaven_db.h"
#include "persistence/library_items.h"
#include "persistence/user_settings.h"
#include "platform/app_log.h"
#include "playback/download_and_play.h"
#include "playback/player_controller.h"
#include "playback/player_engine.h"
#include "playback/player_messages.h"
#include "playback/sid_tune_meta.h"
#include "playback/subsong_rules.h"

namespace {

bool localFileExists(const QString& p) { return !p.isEmpty() && QFileInfo(p).isFile(); }

QString fileKeyOf(const QJsonObject& r) {
  const QString id = queuerow::songId(r);
  return id.section(QLatin1Char('#'), 0, 0) + QLatin1Char('|') + queuerow::localPath(r);
}

QString baseSongId(const QString& id) {
  return id.section(QLatin1Char('#'), 0, 0).section(QLatin1Char('?'), 0, 0);
}

std::optional<qint64> aboveZero(std::optional<qint64> v) { return v && *v > 0 ? v : std::nullopt; }

QString text(const QJsonObject& r, const char* key) {
  return r.value(QLatin1String(key)).toString();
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

bool isContainerRowJson(const QJsonObject& r) {
  try {
    return QuavenDb::isContainerRow(SearchResult::fromJson(r));
  } catch (const std::exception&) {
    return false;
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
        for (const SubsongInfo& s : engine_->probeSubsongs(path)) {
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
  if (!indices) indices = genericSubsongIndices(text(r, "format_ext"), count);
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
  if (oneFile && isContainerRowJson(first)) {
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
    if (f.kind != DownloadFailure::Kind::Cancelled)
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

// ---------------------------------------------------------------- playing an entry

void QueueController::restoreQueueIdx(int prev) {
  if (!queue_.contains(prev) || !controller_->hasFile()) return;
  queue_.setIndex(prev);
  refreshNavigation();
}

void QueueController::skipFrom(int i, int prev) {
  if (i + 1 < queue_.size())
    playAt(i + 1, prev);
  else
    restoreQueueIdx(prev);
}

QCoro::Task<void> QueueController::playAt(int i, std::optional<int> revertTo) {
  if (!queue_.contains(i)) co_return;
  const int prev = revertTo.value_or(queue_.index());
  queue_.setIndex(i);
  refreshNavigation();
  const QueueItemPtr item = queue_.at(i);
  if (item->kind == QueueItem::Kind::Local)
    co_await playLocal(i, prev, item);
  else
    co_await playOnline(i, prev, item);
}

QCoro::Task<bool> QueueController::expandDeferred(int i, QueueItemPtr item) {
  CatalogueDownloads* catalogue = controller_->services().catalogue;
  if (!item->deferExpand || !isUadePath(queuerow::filename(item->row)) ||
      queuerow::isResolvedSubsong(item->row))
    co_return false;
  item->deferExpand = false;
  QPointer<QueueController> self(this);
  QList<QPair<int, std::optional<qint64>>> playable;
  try {
    const QString path = co_await catalogue->downloadToLibrary(item->row);
    if (!self) co_return true;
    playable = co_await catalogue->uadePlayableSubsongs(path);
  } catch (...) {
    playable.clear();
  }
  if (!self) co_return true;
  if (playable.size() <= 1 || queue_.at(i) != item) co_return false;
  const QJsonObject& r = item->row;
  const QString base = queuerow::subsongTitleBase(r);
  const auto own = queuerow::subsongIndex(r);
  std::vector<QueueItemPtr> rows;
  for (qsizetype k = 0; k < playable.size(); ++k) {
    const auto& [index, ms] = playable[k];
    QJsonObject row = r;
    row.insert(QStringLiteral("subsong_index"), index);
    row.insert(QStringLiteral("title"),
               base + QStringLiteral(" (") + QString::number(k + 1) + QLatin1Char(')'));
    if (ms)
      row.insert(QStringLiteral("subsong_length_ms"), double(*ms));
    else if (!own || *own != index)
      row.remove(QStringLiteral("subsong_length_ms"));
    rows.push_back(queue_.makeOnline(row));
  }
  std::vector<QueueItemPtr> all = queue_.items();
  all.erase(all.begin() + i);
  all.insert(all.begin() + i, rows.begin(), rows.end());
  queue_.replace(std::move(all), i);
  publishQueue();
  refreshNavigation();
  playAt(i);
  co_return true;
}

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
    path = co_await catalogue->downloadToLibrary(item->row);
    if (!self) co_return;
    subsong = co_await catalogue->archiveSubsongIndex(queuerow::subsongIndex(item->row).value_or(0),
                                                      path, queuerow::songId(item->row));
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (failure) {
    co_await retryWith(i, prev, item, failure);
    co_return;
  }
  downloadFailures_ = 0;
  if (queue_.at(i) != item) co_return;
  playResolvedOnline(*item, path, subsong, false);
  afterPlayStarted();
}

void QueueController::replaceItemAndRetry(int i, int prev, const QJsonObject& row,
                                          int replacements) {
  std::vector<QueueItemPtr> all = queue_.items();
  QueueItemPtr fresh = queue_.makeOnline(row);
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
    case K::Cancelled:
      logLine(logPlayback(), QStringLiteral("[queue] download cancelled at %1").arg(i));
      restoreQueueIdx(prev);
      co_return;
    case K::Unsupported: {
      const int replaced = replacements_.value(item->uid, 0);
      std::optional<QJsonObject> replacement;
      if (replaced < DownloadAndPlay::kMaxReplacements)
        replacement = co_await catalogue->resolveReplacement(failure, item->row);
      if (!self) co_return;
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
      const QString base = baseSongId(queuerow::songId(item->row));
      if (!base.isEmpty() && !refreshedSources_.contains(base)) {
        refreshedSources_.insert(base);
        const auto fresh = co_await catalogue->refreshSongSource(item->row, f.url);
        if (!self) co_return;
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
      showMessage(playermsg::kFileGone, {lastPathComponent(queuerow::filename(item->row))}, 3);
      if (!base.isEmpty())
        catalogue->reportSong(base, QStringLiteral("download_failed"),
                              aboveZero(queuerow::subsongIndex(item->row)),
                              QStringLiteral("HTTP %1 at %2").arg(f.status).arg(f.url));
      skipFrom(i, prev);
      co_return;
    }
    case K::MemberMissing:
      logLine(logPlayback(),
              QStringLiteral("[queue] absent de l'archive \u00e0 %1: %2").arg(i).arg(f.fileName));
      if (!f.songId.isEmpty())
        catalogue->reportSong(
            f.songId, QStringLiteral("download_failed"), aboveZero(f.subsong),
            QStringLiteral("tracklist names \"%1\", absent from %2").arg(f.fileName, f.archive));
      skipFrom(i, prev);
      co_return;
    case K::Other:
      break;
  }
  logLine(logPlayback(), QStringLiteral("[queue] download error at %1: %2").arg(i).arg(f.text));
  ++downloadFailures_;
  showMessage(playermsg::kDownloadFailedSkipping, {queuerow::displayTitle(item->row)}, 3);
  if (downloadFailures_ < 3 && i + 1 < queue_.size()) {
    playAt(i + 1, prev);
    co_return;
  }
  if (downloadFailures_ >= 3) showMessage(playermsg::kNetworkUnavailable, {}, 4);
  restoreQueueIdx(prev);
}

QCoro::Task<void> QueueController::playLocal(int i, int prev, QueueItemPtr item) {
  QPointer<QueueController> self(this);
  CatalogueDownloads* catalogue = controller_->services().catalogue;
  const Track track = queuetrack::track(item->track);
  if (!localFileExists(track.filePath) && catalogue) {
    co_await catalogue->reExtractForMissingLocalPath(track.filePath);
    if (!self) co_return;
  }
  if (track.onlineId.isEmpty() || localFileExists(track.filePath) || !catalogue) {
    playResolvedLocal(*item, false);
    afterPlayStarted();
    co_return;
  }
  // The library's copy is gone but the song is in the catalogue: fetch it again.
  TrackLoad missing;
  missing.track = track;
  const std::optional<QJsonObject> row = catalogueRowForMissingFile(missing);
  if (!row) {
    playResolvedLocal(*item, false);
    co_return;
  }
  const QString before = controller_->filePath();
  FileReady ready = [this, self](const TrackLoad& load) {
    if (self) onFileReadyAsAlbum(load);
  };
  co_await catalogue->downloadAndPlay(*row, ready);
  if (!self) co_return;
  if (controller_->filePath() == before) restoreQueueIdx(prev);
  prefetchNextDownload();
}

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
  CatalogueDownloads* catalogue = controller_->services().catalogue;
  const auto [c, p] = albumContextFromPath(path, formatExt, [catalogue](const QString& slug) {
    return catalogue && catalogue->collectionIsAlbumGrain(slug);
  });
  controller_->setAlbumContext(c.isEmpty() ? collection : c, path, p.isEmpty() ? platform : p,
                               year);
}

void QueueController::playResolvedOnline(const QueueItem& item, const QString& path, int subsong,
                                         bool adopt) {
  const QJsonObject& r = item.row;
  CatalogueDownloads* catalogue = controller_->services().catalogue;
  TrackLoad l;
  l.track = queuerow::track(r);
  const Track row = l.track;
  l.track.filePath = path;
  l.track.subsongIdx = subsong;
  l.track.collectionSlug.clear();
  l.track.platformName.clear();
  l.track.year.reset();
  for (const QJsonValue& v : r.value(QLatin1String("artist_names")).toArray())
    l.artistNames << v.toString();
  for (const QJsonValue& v : r.value(QLatin1String("artist_ids")).toArray())
    l.artistIds << v.toString();
  if (catalogue) l.artworkTargetDir = catalogue->artworkDirForRow(r);
  onFileReadyAsAlbum(l, adopt);
  if (isSidExtension(row.formatExt)) applyLocalSidMeta(path, *this, *engine_);
  setAlbumContextOf(path, row.formatExt, row.collectionSlug, row.platformName, row.year);
}

void QueueController::playResolvedLocal(const QueueItem& item, bool adopt) {
  TrackLoad l;
  l.track = queuetrack::track(item.track);
  const Track t = l.track;
  if (t.source == QLatin1String("online"))
    l.artworkTargetDir = QFileInfo(t.filePath).absolutePath();
  if (l.track.albumId.isEmpty() && !t.album.isEmpty() && t.album == queueAlbumTitle_)
    l.track.albumId = queueAlbumId_;
  onFileReadyAsAlbum(l, adopt);
  setAlbumContextOf(t.filePath, t.formatExt, t.collectionSlug, t.platformName, t.year);
  const QString ext = t.formatExt.isEmpty() ? pathExt(t.filePath) : t.formatExt;
  if (isSidExtension(ext)) applyLocalSidMeta(t.filePath, *this, *engine_);
}

void QueueController::onFileReadyAsAlbum(const TrackLoad& load, bool adopt) {
  if (!adopt && recoverMissingFile(load)) return;
  TrackLoad l = load;
  l.track.source = l.track.onlineId.isEmpty() ? QStringLiteral("local") : QStringLiteral("online");
  l.recordAsAlbum = true;
  l.adoptHandoff = adopt;
  controller_->loadFile(l);
}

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

std::optional<QJsonObject> QueueController::catalogueRowForMissingFile(
    const TrackLoad& load) const {
  const Track& t = load.track;
  if (!catalogueSongId(t.onlineId)) return std::nullopt;
  CatalogueDownloads* catalogue = controller_->services().catalogue;
  const auto [collection, platform] =
      albumContextFromPath(t.filePath, t.formatExt, [catalogue](const QString& slug) {
        return catalogue && catalogue->collectionIsAlbumGrain(slug);
      });
  QString albumId = t.albumId;
  if (albumId.isEmpty()) {
    const QStringList parts = t.filePath.split(QLatin1Char('/'));
    const qsizetype online = parts.indexOf(QLatin1String("online"));
    if (online >= 0 && online + 2 < parts.size())
      albumId = catalogueSongId(parts[online + 2]).value_or(QString());
  }
  if (albumId.isEmpty() && !t.album.isEmpty() && t.album == queueAlbumTitle_)
    albumId = queueAlbumId_;
  QJsonObject row{
      {QStringLiteral("song_id"), t.onlineId},
      {QStringLiteral("collection"), collection},
      {QStringLiteral("title"), t.title},
      {QStringLiteral("filename"), lastPathComponent(t.filePath)},
      {QStringLiteral("format_ext"), t.formatExt.isEmpty() ? pathExt(t.filePath) : t.formatExt},
      {QStringLiteral("file_size"), 0},
      {QStringLiteral("subsong_index"), t.subsongIdx}};
  if (!t.album.isEmpty()) row.insert(QStringLiteral("album"), t.album);
  if (!albumId.isEmpty()) row.insert(QStringLiteral("album_id"), albumId);
  if (!t.artist.isEmpty()) row.insert(QStringLiteral("artist_names"), QJsonArray{t.artist});
  if (!platform.isEmpty()) row.insert(QStringLiteral("platform"), platform);
  if (!t.artworkUrl.isEmpty()) row.insert(QStringLiteral("artwork_url"), t.artworkUrl);
  return row;
}

bool QueueController::recoverMissingFile(const TrackLoad& load) {
  const QString path = load.track.filePath;
  if (localFileExists(path)) {
    lastRecoveredPath_.reset();
    return false;
  }
  const QString title = load.track.title.isEmpty() ? lastPathComponent(path) : load.track.title;
  if (lastRecoveredPath_ == path) {
    // A recovery of this file already ran and it is still missing: give up.
    lastRecoveredPath_.reset();
    showMessage(playermsg::kFileMissing, {title}, 4);
    return true;
  }
  CatalogueDownloads* catalogue = controller_->services().catalogue;
  const std::optional<QJsonObject> row =
      catalogue ? catalogueRowForMissingFile(load) : std::nullopt;
  if (!row) {
    showMessage(playermsg::kFileMissing, {title}, 4);
    return true;
  }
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
  showMessage(playermsg::kFormatUnsupported, {fileName, ext}, 3);
  CatalogueDownloads* catalogue = controller_->services().catalogue;
  const QString base = baseSongId(onlineId);
  if (base.isEmpty() || !catalogue) return;
  catalogue->reportSong(
      base, QStringLiteral("no_playback"), aboveZero(subsong),
      !detail.isEmpty() ? detail : QStringLiteral("unsupported: %1 (.%2)").arg(fileName, ext));
}

void QueueController::reportUnplayable() {
  const QString path = controller_->loadingPath();
  if (path.isEmpty()) return;
  const QString name = lastPathComponent(path);
  QString ext = controller_->loadingFormatExt();
  if (ext.isEmpty()) ext = QFileInfo(name).suffix();
  reportUnsupportedFormat(QStringLiteral("decode refused: %1 (.%2)").arg(name, ext), ext, name,
                          controller_->loadingOnlineId(), controller_->loadingSubsong());
}

void QueueController::onLoadResult(bool ok) {
  if (ok) {
    finished_ = false;
    loadFailures_ = 0;
    if (auto cur = queue_.current()) lastGoodUid_ = cur->uid;
    armNext();
    return;
  }
  if (controller_->loadFailedFileMissing())
    showMessage(playermsg::kFileMissing, {lastPathComponent(controller_->loadingPath())}, 4);
  else
    reportUnplayable();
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

// ---------------------------------------------------------------- plays outside the queue

QCoro::Task<void> QueueController::downloadAndPlayOnline(QJsonObject row) {
  CatalogueDownloads* catalogue = controller_->services().catalogue;
  if (!catalogue) co_return;
  QPointer<QueueController> self(this);
  exitRadio();
  currentContainer_.reset();
  if (isContainerRowJson(row)) {
    QJsonObject c = row;
    if (queuerow::subsongIndex(row).value_or(0) != 0) c.insert(QStringLiteral("subsong_index"), 0);
    currentContainer_ = c;
  }
  auto handed = std::make_shared<QString>();
  FileReady ready = [this, self, handed](const TrackLoad& load) {
    *handed = load.track.filePath;
    if (self) onFileReadyAsAlbum(load);
  };
  co_await catalogue->downloadAndPlay(row, ready);
  if (!self || handed->isEmpty()) co_return;
  const Track t = queuerow::track(row);
  setAlbumContextOf(*handed, t.formatExt, t.collectionSlug, t.platformName, t.year);
}

void QueueController::downloadLibraryTrack(const LibraryItem& item) {
  const LibraryRefParts ref = splitLibraryRefId(item.refId);
  QJsonObject row{{QStringLiteral("song_id"), ref.path},
                  {QStringLiteral("collection"), item.collectionSlug.value_or(QString())},
                  {QStringLiteral("title"), item.name},
                  {QStringLiteral("filename"), item.filename.value_or(item.name)},
                  {QStringLiteral("format_ext"), item.formatExt.value_or(QString())},
                  {QStringLiteral("file_size"), 0},
                  {QStringLiteral("subsong_index"), double(ref.subsong.value_or(0))}};
  const auto put = [&row](const char* key, const std::optional<QString>& v) {
    if (v && !v->isEmpty()) row.insert(QLatin1String(key), *v);
  };
  put("album", item.album);
  put("album_id", item.albumId);
  put("platform", item.platformName);
  put("artwork_url", item.artworkUrl);
  put("download_url", item.downloadUrl);
  if (item.artist && !item.artist->isEmpty())
    row.insert(QStringLiteral("artist_names"), QJsonArray{*item.artist});
  queue_.clear();
  publishQueue();
  refreshNavigation();
  downloadAndPlayOnline(row);
}

QCoro::Task<void> QueueController::redownloadCurrentTrack() {
  CatalogueDownloads* catalogue = controller_->services().catalogue;
  const QString id = controller_->onlineId();
  const QString path = controller_->filePath();
  if (id.isEmpty() || !catalogue) co_return;
  QPointer<QueueController> self(this);
  const std::optional<QJsonObject> row = co_await catalogue->songRow(id);
  if (!self) co_return;
  if (!row || text(*row, "download_url").isEmpty()) {
    showMessage(playermsg::kRedownloadUnavailable, {}, 3);
    co_return;
  }
  controller_->stop();
  co_await catalogue->purgeBeforeRedownload(*row, path, controller_->artworkUrl());
  if (!self) co_return;
  FileReady ready = [this, self](const TrackLoad& load) {
    if (self) onFileReady(load);
  };
  co_await catalogue->downloadAndPlay(*row, ready);
}

// ---------------------------------------------------------------- the queue view

std::optional<QJsonObject> QueueController::currentContainerResult() const {
  if (currentContainer_) return currentContainer_;
  if (!controller_->hasFile()) return std::nullopt;
  const QString path = controller_->filePath();
  int n = engine_->probeSubsongCount(path);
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

// ---------------------------------------------------------------- gapless arming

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
    if (!rec || !localFileExists(queuetrack::filePath(*rec))) {
      disarmNext();
      co_return;
    }
    if (queue_.at(*next) != item) co_return;
    path = queuetrack::filePath(*rec);
    const int idx = queuerow::subsongIndex(item->row).value_or(0);
    subsong = idx;
    if (svc.catalogue) {
      subsong = co_await svc.catalogue->archiveSubsongIndex(idx, path, queuerow::songId(item->row));
      if (!self || gen != armGeneration_) co_return;
    }
    if (auto ms = queuerow::subsongLengthMs(item->row)) duration = *ms / 1000.0;
  } else {
    path = queuetrack::filePath(item->track);
    if (!localFileExists(path)) {
      disarmNext();
      co_return;
    }
    subsong = queuetrack::subsongIdx(item->track);
    duration = queuetrack::durationS(item->track);
  }
  armedIndex_ = *next;
  armedItem_ = item;
  armedPath_ = path;
  armedSubsong_ = subsong;
  controller_->armNextTrack(duration, path, subsong);
}

void QueueController::onTrackHandoff() {
  const int index = armedIndex_;
  const QueueItemPtr item = armedItem_;
  const std::optional<QString> path = armedPath_;
  const int subsong = armedSubsong_;
  armedIndex_ = -1;
  armedItem_.reset();
  armedPath_.reset();
  if (item && path && queue_.at(index) == item) {
    queue_.setIndex(index);
    refreshNavigation();
    if (item->kind == QueueItem::Kind::Online)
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
  CatalogueDownloads* catalogue = controller_->services().catalogue;
  LibraryStore* library = controller_->services().library;
  if (!catalogue) co_return;
  QPointer<QueueController> self(this);
  for (int i = queue_.index() + 1; i < queue_.size(); ++i) {
    const QueueItemPtr item = queue_.at(i);
    const bool local = item->kind == QueueItem::Kind::Local;
    const QString id =
        local ? queuetrack::str(item->track, "online_id") : queuerow::songId(item->row);
    QString key;
    if (local) {
      if (id.isEmpty() || localFileExists(queuetrack::filePath(item->track))) continue;
      key = id;
    } else {
      key = queuerow::localPath(item->row);
      if (key.isEmpty()) key = catalogue->localPathForRow(item->row);
      if (key.isEmpty() || localFileExists(key)) continue;
    }
    if (library && !id.isEmpty()) {
      std::optional<QVariantMap> rec;
      try {
        rec = co_await library->trackByOnlineId(id);
      } catch (...) {
      }
      if (!self) co_return;
      if (rec && localFileExists(queuetrack::filePath(*rec))) continue;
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
        const auto entry =
            co_await catalogue->songEntry(id, lastPathComponent(queuetrack::filePath(item->track)));
        if (!entry) throw std::runtime_error(("no context for " + id).toStdString());
        got = co_await catalogue->downloadToLibrary(*entry);
      } else {
        got = co_await catalogue->downloadToLibrary(item->row);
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
                    .arg(queuerow::displayTitle(item->row), key, got));
    } else {
      const DownloadFailure f = catalogue->classifyFailure(failure);
      if (local) logLine(logPlayback(), QStringLiteral("[prefetch] %1 FAILED: %2").arg(id, f.text));
      if (f.kind != DownloadFailure::Kind::Cancelled) prefetchFailed_.insert(key);
    }
    if (prefetchKey_ == key) prefetchKey_.clear();
    chainPrefetch();
    co_return;
  }
}

void QueueController::chainPrefetch() {
  const UserSettings* settings = UserSettings::instance();
  if (alive_ && settings && settings->queuePrefetchAll()) prefetchNextDownload();
}

// ---------------------------------------------------------------- radio

void QueueController::exitRadio() {
  if (radioSeeds_.isEmpty()) return;
  radioSeeds_.clear();
  refreshNavigation();
}

QCoro::Task<std::optional<QJsonObject>> QueueController::radioResolveOne() {
  CatalogueDownloads* catalogue = controller_->services().catalogue;
  if (!catalogue) co_return std::nullopt;
  QPointer<QueueController> self(this);
  for (int attempt = 0; attempt < 5 && !radioSeeds_.isEmpty(); ++attempt) {
    std::uniform_int_distribution<qsizetype> pickSeed(0, radioSeeds_.size() - 1);
    const RadioSeed seed = radioSeeds_[pickSeed(radioRandom_)];
    QList<QJsonObject> tracks;
    try {
      if (seed.kind == QLatin1String("album")) {
        tracks = co_await catalogue->albumTracks(seed.id);
        if (!self) co_return std::nullopt;
        tracks = co_await catalogue->ensureAlbumExtracted(tracks);
      } else if (seed.kind == QLatin1String("playlist")) {
        tracks = co_await catalogue->playlistTracks(seed.id);
      }
    } catch (...) {
      tracks.clear();
    }
    if (!self) co_return std::nullopt;
    if (tracks.isEmpty()) continue;
    std::uniform_int_distribution<qsizetype> pickTrack(0, tracks.size() - 1);
    co_return tracks[pickTrack(radioRandom_)];
  }
  co_return std::nullopt;
}

QCoro::Task<void> QueueController::startFeaturedRadio(QList<RadioSeed> seeds) {
  if (seeds.isEmpty()) co_return;
  QPointer<QueueController> self(this);
  radioSeeds_ = seeds;
  radioBusy_ = false;
  const std::optional<QJsonObject> first = co_await radioResolveOne();
  if (!self || radioSeeds_.isEmpty()) co_return;
  if (!first) {
    radioSeeds_.clear();
    showMessage(playermsg::kAlbumLoadFailed, {}, 3);
    co_return;
  }
  queue_.replace({queue_.makeOnline(*first)}, 0);
  prefetchFailed_.clear();
  prefetchDone_.clear();
  downloadFailures_ = 0;
  loadFailures_ = 0;
  publishQueue();
  refreshNavigation();
  co_await playAt(0);
}

QCoro::Task<void> QueueController::radioRefill() {
  if (radioBusy_) co_return;
  radioBusy_ = true;
  QPointer<QueueController> self(this);
  while (radioOn() && queue_.size() - 1 - queue_.index() < 3) {
    const std::optional<QJsonObject> row = co_await radioResolveOne();
    if (!self) co_return;
    if (!row || !radioOn()) break;
    std::vector<QueueItemPtr> all = queue_.items();
    all.push_back(queue_.makeOnline(*row));
    int index = queue_.index();
    while (index > 8) {
      all.erase(all.begin());
      --index;
    }
    queue_.replace(std::move(all), index);
    publishQueue();
    refreshNavigation();
  }
  radioBusy_ = false;
}

QCoro::Task<void> QueueController::radioNext() {
  QPointer<QueueController> self(this);
  const int from = queue_.index();
  if (radioBusy_) {
    // A refill is resolving the next entry: wait for it.
    while (self && radioBusy_) co_await QCoro::sleepFor(std::chrono::milliseconds(50));
  } else {
    co_await radioRefill();
  }
  if (!self || queue_.index() != from) co_return;
  if (queue_.contains(from + 1)) playAt(from + 1);
}
