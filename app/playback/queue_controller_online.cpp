// QueueController's catalogue rows entering the queue: starting and adding them (subsong
// expansion, album archives, deferred expansion) and the rows the queue view shows.
// Playing an entry: queue_controller_play.cpp; the next entry's arming and prefetch:
// queue_controller_next.cpp; radio mode: queue_controller_radio.cpp.
#include "playback/queue_controller.h"

#include <QCoro/QCoroFuture>

#include "catalogue/quaven_db.h"
#include "playback/download_and_play.h"
#include "playback/playback_util.h"
#include "playback/player_controller.h"
#include "playback/player_engine.h"
#include "playback/player_messages.h"
#include "playback/sid_tune_meta.h"
#include "playback/subsong_rules.h"
#include "sync/local_open.h"

namespace {

// A queue row's file: its song id before any "#" and its local path.
QString fileKeyOf(const SearchResult& r) {
  // Song id "abc#3" with path "/m/x.sid" gives "abc|/m/x.sid", so the subsongs of one file share a
  // key.
  return r.songId.section(QLatin1Char('#'), 0, 0) + QLatin1Char('|') + r.localPath.value_or(QString());
}

std::optional<qint64> lengthOf(const SearchResult& r) { return r.durationMs; }

// Matches the row's top subsong by number but passes on its position: for subsongs 2, 5, 7 and top
// subsong 5, the position is 1. Without a match the order stays as it is.
void rotateToTop(QList<SearchResult>& entries, const SearchResult& row) {
  if (!row.topSubsongIndex || entries.size() < 2) return;
  for (qsizetype k = 0; k < entries.size(); ++k)
    if (entries[k].subsongIdx == *row.topSubsongIndex) {
      entries = rotateToDefaultSubsong(std::move(entries), std::optional<int>(int(k)));
      return;
    }
}

// Whether a lone entry is a UADE file whose subsongs are counted only when it is reached.
bool expandsWhenReached(const SearchResult& e) {
  return isUadePath(e.filename) && !e.songId.contains(QLatin1Char('#')) && !e.resolvedSubsong;
}

}  // namespace

// ---------------------------------------------------------------- expansion

QCoro::Task<QList<SearchResult>> QueueController::subsongEntries(SearchResult r, bool eager) {
  // The sources are tried in order: a row already naming one subsong stays alone, then the
  // server's list is used, then the file itself for UADE and adl, and last generic numbers made
  // from the row's count. Whenever nothing better is known, the row comes back as a single entry.
  if (r.resolvedSubsong || r.songId.contains(QLatin1Char('#'))) co_return QList<SearchResult>{r};
  CatalogueDownloads* catalogue = controller_->services().catalogue;
  if (!r.subsongs.isEmpty() && catalogue) co_return catalogue->subsongRowsFromServer(r);
  int count = int(r.subsongCount.value_or(0));
  std::optional<std::vector<int>> indices;
  QHash<int, qint64> durations;
  const bool uade = isUadePath(r.filename);
  const bool adl = pathExt(r.filename).toLower() == QLatin1String("adl");
  // Counting these needs the file, so without eager the row stays whole and nothing is downloaded.
  if ((uade || adl) && !eager) co_return QList<SearchResult>{r};
  if ((uade || adl) && catalogue) {
    QPointer<QueueController> self(this);
    try {
      const QString path = co_await catalogue->downloadToLibrary(r);
      if (!self) co_return QList<SearchResult>{r};
      std::vector<int> found;
      QHash<int, qint64> lengths;
      if (uade) {
        const QList<QPair<int, std::optional<qint64>>> playable =
            co_await catalogue->uadePlayableSubsongs(path);
        for (const auto& [idx, ms] : playable) {
          found.push_back(idx);
          // Unknown and zero lengths are left out of the map, so that below they count as missing
          // rather than as a length of 0 ms.
          if (ms && *ms > 0) lengths.insert(idx, *ms);
        }
      } else {
        auto probing = engine_->probeSubsongsOffThread(path);
        const QList<SubsongInfo> subs = co_await probing;
        if (!self) co_return QList<SearchResult>{r};
        for (const SubsongInfo& s : subs) {
          found.push_back(s.sub);
          if (s.durationMs && *s.durationMs > 0) lengths.insert(s.sub, *s.durationMs);
        }
      }
      if (!self) co_return QList<SearchResult>{r};
      // When the file shows one subsong or none, the row's own count stands and may still lead to
      // generic numbers.
      if (found.size() > 1) {
        count = int(found.size());
        indices = found;
        durations = lengths;
      }
    } catch (...) {
      // no information: the row stays as it is, or takes generic numbers
    }
  }
  if (count <= 1) co_return QList<SearchResult>{r};
  if (!indices) indices = genericSubsongIndices(r.formatExt, count);
  const QString base = r.subsongTitleBase();
  std::vector<SearchResult> rows;
  for (size_t k = 0; k < indices->size(); ++k) {
    const int index = (*indices)[k];
    SearchResult::Changes c;
    c.subsongIdx = index;
    c.resolvedSubsong = true;  // each entry plays its one subsong
    // Titles count positions, not subsong numbers: subsongs 0, 2 and 5 become (1), (2) and (3).
    c.title = base + QStringLiteral(" (") + QString::number(k + 1) + QLatin1Char(')');
    // A length found in the file replaces the row's. Without one, the row's length is kept only on
    // the entry with the row's own subsong number, since it says nothing about the others.
    if (durations.contains(index))
      c.durationMs = durations.value(index);
    else
      c.dropDurationMs = index != r.subsongIdx;
    rows.push_back(r.copyWith(c));
  }
  auto [filtered, start] = filterQueueSubsongs<SearchResult, QString>(
      rows, std::nullopt, fileKeyOf, lengthOf, minSubsongMs());
  co_return QList<SearchResult>(filtered.begin(), filtered.end());
}

// ---------------------------------------------------------------- starting and adding

QCoro::Task<void> QueueController::startAlbumQueue(QList<SearchResult> rowsIn,
                                                   std::optional<int> startIndex) {
  // Filters the rows, lets the catalogue extract the album, expands rows into subsongs, caps the
  // result and replaces the queue, then downloads and plays the entry the queue has as current.
  // Each wait is followed by a check that the controller still exists.
  if (rowsIn.isEmpty()) co_return;
  QPointer<QueueController> self(this);
  exitRadio();
  std::vector<SearchResult> rows(rowsIn.begin(), rowsIn.end());
  // The filter may remove rows, so the start index goes through it too; from here on start0
  // replaces startIndex as the position.
  auto [filtered, start0] = filterQueueSubsongs<SearchResult, QString>(
      rows, startIndex, fileKeyOf, lengthOf, minSubsongMs());
  QList<SearchResult> results(filtered.begin(), filtered.end());

  // The container being played, when every row is a subsong of one container file.
  const SearchResult& first = results.first();
  const QString firstKey = fileKeyOf(first);
  bool oneFile = true;
  for (const SearchResult& r : results) oneFile = oneFile && fileKeyOf(r) == firstKey;
  // Kept for currentContainerResult(). The row is stored with subsong 0, so that it stands for the
  // container rather than for the subsong it was started from.
  currentContainer_.reset();
  if (oneFile && QuavenDb::isContainerRow(first) && !QuavenDb::isPsfArchiveAlbum(results))
    currentContainer_ = first.subsongIdx != 0 ? first.withSubsong(0) : first;

  CatalogueDownloads* catalogue = controller_->services().catalogue;
  if (catalogue) {
    try {
      results = co_await catalogue->ensureAlbumExtracted(results);
    } catch (...) {
      // a cancelled album download leaves the rows as they were
    }
    if (!self) co_return;
  }
  if (results.isEmpty()) co_return;

  // Expanded first, capped after: a container of many subsongs counts once per subsong.
  const int start = std::clamp(start0.value_or(0), 0, int(results.size()) - 1);
  std::vector<SearchResult> entries;
  std::vector<bool> deferred;
  int startEntry = 0;
  for (int i = 0; i < int(results.size()); ++i) {
    // Earlier rows may have grown into several entries: if rows 0 and 1 gave 1 and 3 entries,
    // start row 2 begins at entry 4.
    if (i == start) startEntry = int(entries.size());
    // The start row and the one after it are worth a download now; doing it for each row would
    // fetch the whole album before anything plays.
    const bool eager = i == start || i == start + 1;
    QList<SearchResult> sub = co_await subsongEntries(results[i], eager);
    if (!self) co_return;
    // Rotated before being appended, so startEntry points at the row's top subsong and not merely
    // at its first.
    rotateToTop(sub, results[i]);
    for (const SearchResult& e : sub) {
      entries.push_back(e);
      // Kept in step with entries, one flag per entry, because makeOnline() below reads both at
      // the same index. A row expanded into several entries is never deferred.
      deferred.push_back(!eager && sub.size() == 1 && expandsWhenReached(e));
    }
  }
  if (entries.empty()) co_return;
  // Chooses which stretch of entries stays within the limit; from here w.start is the start
  // position inside that stretch, not in the full list.
  const CapWindow w = capWindow(int(entries.size()), startEntry, kQueueCap);
  if (w.capped) showMessage(playermsg::kQueueLimitReached, {QString::number(kQueueCap)}, 4);
  std::vector<QueueItemPtr> items;
  for (int i = w.from; i < w.from + w.count; ++i)
    items.push_back(queue_.makeOnline(entries[size_t(i)], deferred[size_t(i)]));
  const int idx = std::clamp(w.start.value_or(0), 0, int(items.size()) - 1);
  queue_.replace(std::move(items), idx);
  shuffleNewQueue(startIndex.has_value());
  // Results remembered for the former queue would make the prefetch pass over the same files in
  // this one.
  prefetchFailed_.clear();
  prefetchDone_.clear();
  publishQueue();
  refreshNavigation();
  if (!catalogue) co_return;

  // Read back from the queue, since the cap and the shuffle come between the entries built above
  // and what is current now.
  const QueueItemPtr item = queue_.current();
  const SearchResult row = item->row();
  // The file handed to the player gives the album context: asking the road for the row's
  // file again would take a stale row's address for a changed source and purge the copy.
  auto handed = std::make_shared<QString>();
  // A play chosen while the start entry downloads stands: the file then arrives too late.
  FileReady ready = [this, self, handed, item](const TrackLoad& load) {
    if (!self || queue_.current() != item) return;
    *handed = load.track.filePath;
    onFileReadyAsAlbum(load);
  };
  co_await catalogue->downloadAndPlay(row, ready);
  if (!self) co_return;
  // Still empty when the download handed over no file, or when another entry had become current by
  // then; the album context is then left alone.
  if (!handed->isEmpty()) {
    const Track t = queueTrackOf(row);
    setAlbumContextOf(*handed, t.formatExt, t.collectionSlug, t.platformName, t.year);
    if (isSidExtension(t.formatExt)) applyLocalSidMeta(*handed, *this, *engine_);
  }
  if (self) prefetchNextDownload();
}

// Expands the rows in their given order and inserts them together, so the queue does not change
// row by row while the files are examined. Radio mode ends first, and the queue is seeded with
// what is playing before anything is added.
QCoro::Task<void> QueueController::addRows(QList<SearchResult> rows, bool atEnd, bool silent) {
  QPointer<QueueController> self(this);
  exitRadio();
  seedQueueWithCurrent();
  std::vector<SearchResult> entries;
  for (const SearchResult& r : rows) {
    QList<SearchResult> sub = co_await subsongEntries(r);
    if (!self) co_return;
    rotateToTop(sub, r);
    entries.insert(entries.end(), sub.begin(), sub.end());
  }
  // Asked after the expansions, because the queue may have changed during them. With room for 3
  // and 5 entries, the message is shown and the first 3 go in.
  const int room = queue_.room();
  if (int(entries.size()) > room) {
    showMessage(playermsg::kQueueLimitReached, {QString::number(kQueueCap)}, 4);
    if (room <= 0) co_return;
    entries.resize(size_t(room));
  }
  std::vector<QueueItemPtr> items;
  for (const SearchResult& r : entries) items.push_back(queue_.makeOnline(r));
  queue_.insert(std::move(items), atEnd);
  publishQueue();
  refreshNavigation();
  if (!silent)
    showMessage(atEnd ? playermsg::kAlbumQueuedAtEnd : playermsg::kAlbumQueuedNext, {}, 2);
}

// Downloads the song before it enters the queue, so a failed download adds nothing. The
// long-lasting message covers the download and is followed by the result's own message.
QCoro::Task<void> QueueController::addSong(SearchResult row, bool atEnd) {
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
    const FailureWords words = wordedFailure(failure, row.displayTitle());
    // An empty key means that this failure has nothing to tell the user; the song is still not
    // added.
    if (!words.key.isEmpty()) {
      logLine(logPlayback(), QStringLiteral("[queue] adding failed: ") +
                                 catalogue->classifyFailure(failure).text);
      showMessage(words.key, words.args, words.seconds);
    }
    co_return;
  }
  // With nothing queued and nothing loaded there is no entry to add to, so the song starts as an
  // album of one row.
  if (queue_.isEmpty() && !controller_->hasFile()) {
    startAlbumQueue({row});
    co_return;
  }
  seedQueueWithCurrent();
  QList<SearchResult> entries = co_await subsongEntries(row);
  if (!self) co_return;
  rotateToTop(entries, row);
  std::vector<QueueItemPtr> items;
  for (const SearchResult& e : entries) items.push_back(queue_.makeOnline(e));
  queue_.insert(std::move(items), atEnd);
  publishQueue();
  refreshNavigation();
  showMessage(atEnd ? playermsg::kTrackQueuedAtEnd : playermsg::kTrackQueuedNext,
              {row.displayTitle()}, 2);
}

// ---------------------------------------------------------------- the queue view

std::optional<SearchResult> QueueController::currentContainerResult() const {
  // The container recorded when play started comes first. Otherwise a row is built from the loaded
  // file, provided that it holds more than one subsong.
  if (currentContainer_) return currentContainer_;
  if (!controller_->hasFile()) return std::nullopt;
  const QString path = controller_->filePath();
  int n = controller_->loadedSubsongCount().value_or(0);
  // Only information already cached is consulted, so drawing the queue view does not examine the
  // file; without it the player's count stands.
  if (n <= 1 && isUadePath(path))
    if (const auto info = UadeInfoService::instance().cachedForPath(path)) {
      const int playable = int(uadePlayableSubsongs(*info).size());
      if (playable > 1) n = playable;
    }
  if (n <= 1) return std::nullopt;
  const Track& t = controller_->track();
  SearchResult row;
  row.songId = t.onlineId;
  row.collection = t.collectionSlug;
  row.title = uadeDisplayName(path);
  row.filename = lastPathComponent(path);
  row.formatExt = t.formatExt.isEmpty() ? pathExt(path) : t.formatExt;
  row.subsongCount = n;
  row.localPath = path;
  if (!t.album.isEmpty()) row.album = t.album;
  if (!t.artist.isEmpty()) row.artistNames = {t.artist};
  if (!t.platformName.isEmpty()) row.platform = t.platformName;
  if (!t.artworkUrl.isEmpty()) row.artworkUrl = t.artworkUrl;
  return row;
}

// Gives the entries of one file their titles by subsong number, an entry without a number using 0.
// A missing title comes back empty and leaves the entry's title alone.
void QueueController::updateQueueEntries(const QString& path, const QHash<int, QString>& titles) {
  bool retitled = false;
  for (const QueueItemPtr& it : queue_.items()) {
    QString file = it->track().filePath;
    if (it->isOnline() && file.isEmpty()) {
      // A catalogue row may carry no path of its own; the art data kept under the entry's uid can
      // supply it.
      const auto art = queue_.art().constFind(it->uid);
      if (art != queue_.art().constEnd()) file = art->filePath;
    }
    if (file != path) continue;
    const QString title = titles.value(it->subsong().value_or(0));
    if (title.isEmpty() || title == it->displayTitle()) continue;
    it->retitle(title);
    retitled = true;
  }
  // With no title changed, views are not refreshed and the queue is not saved again.
  if (!retitled) return;
  emit changed();
  persistQueue();
}

// Shows an entry in the player through primeForDisplay() without loading its file. Nothing is
// downloaded: a catalogue row with no known path falls back to its bare file name.
void QueueController::primeQueueEntry(const QueueItemPtr& item) {
  if (!item) return;
  TrackLoad e;
  e.track = item->track();
  if (item->isOnline()) {
    const SearchResult& row = item->row();
    CatalogueDownloads* catalogue = controller_->services().catalogue;
    if (e.track.filePath.isEmpty() && catalogue) e.track.filePath = catalogue->localPathForRow(row);
    if (e.track.filePath.isEmpty()) e.track.filePath = row.filename;
    e.artistNames = row.artistNames;
    e.artistIds = row.artistIds;
    const Track t = e.track;
    controller_->primeForDisplay(e);
    setAlbumContextOf(t.filePath, t.formatExt, t.collectionSlug, t.platformName, t.year);
    return;
  }
  const Track t = e.track;
  controller_->primeForDisplay(e);
  // A local file that came from the catalogue gets its album context from the path alone, hence
  // the empty collection, platform and year.
  if (t.source == QLatin1String("online"))
    setAlbumContextOf(t.filePath, t.formatExt, QString(), QString(), std::nullopt);
}
