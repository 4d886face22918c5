/*
 * Holds the play queue as an ordered list of shared items plus a current index, which is -1 when
 * nothing is current. An item wraps either an online search row or a local track record, and both
 * are converted to a common Track when the queue is listed for display. Two numbers travel with an
 * item: seq gives the unshuffled order and can be rewritten, while uid identifies the item.
 * Operations that move items also adjust the index, so that it keeps pointing at the same item
 * where that item survives.
 */
#include "playback/queue_model.h"

#include <atomic>
#include <cmath>

quint64 QueueItem::nextUid() {
  static std::atomic<quint64> counter{0};
  // Relaxed ordering is enough because only the uniqueness of the number matters; no other data is
  // published through it.
  return counter.fetch_add(1, std::memory_order_relaxed);
}

QString lastPathComponent(const QString& path) {
  const int slash = path.lastIndexOf(QLatin1Char('/'));
  return slash < 0 ? path : path.mid(slash + 1);
}

namespace {

// Clamps while still 64 bits wide, so a huge value ends at the upper bound instead of wrapping
// when narrowed to int.
int clampedSubsong(qint64 v, int lo) { return int(std::clamp<qint64>(v, lo, 1 << 20)); }

}  // namespace

std::optional<int> namedSubsong(const SearchResult& r) {
  // Nullopt keeps "no subsong named" distinct from a named subsong 0; queueTrackOf() flattens both
  // to 0.
  if (!r.resolvedSubsong) return std::nullopt;
  return clampedSubsong(r.subsongIdx, -1);
}

bool namesOneSubsong(const SearchResult& r) {
  return r.resolvedSubsong || r.songId.contains(QLatin1Char('#'));
}

Track queueTrackOf(const SearchResult& r) {
  Track t;
  t.filePath = r.localPath.value_or(QString());
  t.title = r.displayTitle();
  t.artist = r.artistLabel();
  t.album = r.album.value_or(QString());
  t.albumId = r.albumId.value_or(QString());
  t.formatExt = r.formatExt;
  t.onlineId = r.songId;
  t.artworkUrl = r.artworkUrl.value_or(QString());
  t.subsongIdx = namedSubsong(r).value_or(0);
  if (r.durationMs) t.durationS = double(*r.durationMs) / 1000.0;
  if (r.subsongCount) t.subsongCount = clampedSubsong(*r.subsongCount, 0);
  t.source = QStringLiteral("online");
  t.collectionSlug = r.collection;
  t.platformName = r.platform.value_or(QString());
  if (r.year) t.year = int(std::clamp<qint64>(*r.year, 0, 9999));
  return t;
}

Track queueTrackOf(const TrackRecord& r) {
  Track t = r.track();
  t.title = r.displayTitle();
  t.subsongIdx = clampedSubsong(r.subsongIdx, 0);
  // A NaN, infinite, zero or negative duration is turned into an unknown one.
  if (t.durationS && !(std::isfinite(*t.durationS) && *t.durationS > 0)) t.durationS.reset();
  if (t.source.isEmpty()) t.source = QStringLiteral("local");
  return t;
}

// A local entry keeps only what the saved queue stores of its record, so that an entry
// restored at launch is the one that was queued.
static QueueItem::Entry storable(QueueItem::Entry entry) {
  if (auto* r = std::get_if<TrackRecord>(&entry)) {
    r->collectionSlug.reset();
    r->platformName.reset();
    r->year.reset();
  }
  return entry;
}

QueueItem::QueueItem(Entry entry) : entry_(storable(std::move(entry))) {}

Track QueueItem::track() const {
  return std::visit([](const auto& e) { return queueTrackOf(e); }, entry_);
}

std::optional<int> QueueItem::subsong() const {
  // An online row may name no subsong, while a local record always yields a number.
  return isOnline() ? namedSubsong(row()) : std::optional<int>(queueTrackOf(record()).subsongIdx);
}

QString QueueItem::displayTitle() const {
  return isOnline() ? row().displayTitle() : record().displayTitle();
}

QString QueueItem::fileName() const {
  return isOnline() ? row().filename : lastPathComponent(record().filePath);
}

int PlayQueue::indexOf(const QueueItemPtr& item) const {
  for (int i = 0; i < size(); ++i)
    if (items_[size_t(i)] == item) return i;
  return -1;
}

int PlayQueue::indexOfUid(quint64 uid) const {
  for (int i = 0; i < size(); ++i)
    if (items_[size_t(i)]->uid == uid) return i;
  return -1;
}

// The caller supplies seq, but the uid is always fresh, so queueing the same track twice gives two
// distinguishable items.
QueueItemPtr PlayQueue::make(QueueItem::Entry entry, int seq) {
  auto it = std::make_shared<QueueItem>(std::move(entry));
  it->seq = seq;
  it->uid = QueueItem::nextUid();
  return it;
}

QueueItemPtr PlayQueue::makeOnline(const SearchResult& row, bool deferExpand) {
  auto it = make(row, takeSeq());
  it->deferExpand = deferExpand;
  return it;
}

QueueItemPtr PlayQueue::makeLocal(const TrackRecord& record) { return make(record, takeSeq()); }

QList<QueueEntry> PlayQueue::entries() const {
  QHash<QString, int> perFile;
  // Names are counted over the whole queue first, since the group label below depends on whether
  // other entries share the file name.
  for (const auto& it : items_) ++perFile[it->fileName()];

  QList<QueueEntry> out;
  out.reserve(size());
  for (const auto& it : items_) {
    QueueEntry e;
    const QString fileName = it->fileName();
    QString album;
    const bool online = it->isOnline();
    const Track t = it->track();
    e.title = t.title;
    e.artist = t.artist.isEmpty() ? QString() : t.artist;
    e.artworkUrl = t.artworkUrl;
    album = t.album;
    e.filePath = t.filePath;
    e.platformName = t.platformName;
    e.formatExt = t.formatExt;
    e.subsongIdx = it->subsong();
    if (online) {
      const auto art = art_.constFind(it->uid);
      // Artwork found under the item's uid overrides the row's own, whereas the stored file path
      // only fills in a missing one.
      if (art != art_.constEnd() && !art->artworkUrl.isEmpty()) e.artworkUrl = art->artworkUrl;
      if (e.filePath.isEmpty() && art != art_.constEnd()) e.filePath = art->filePath;
    }
    e.album = album.isEmpty() ? QString() : album;
    // Two subsongs of "a.sid" are both labelled "a.sid"; a file name that occurs once gets its
    // album, or the file name if it has none.
    e.groupLabel = perFile.value(fileName) > 1 ? fileName : (album.isEmpty() ? fileName : album);
    // This carries the uid and not the item's own seq, which reorder() renumbers.
    e.seq = it->uid;
    out.push_back(std::move(e));
  }
  return out;
}

void PlayQueue::replace(std::vector<QueueItemPtr> items, int index) {
  items_ = std::move(items);
  // An index out of range is pulled to the nearest entry; an empty list always gives -1.
  index_ = items_.empty() ? -1 : std::clamp(index, 0, size() - 1);
}

void PlayQueue::clear() {
  items_.clear();
  index_ = -1;
}

static std::mt19937& rng() {
  // One generator per thread, so shuffling needs no lock.
  thread_local std::mt19937 gen{std::random_device{}()};
  return gen;
}

void PlayQueue::shuffleKeepingCurrent() {
  if (size() < 2) return;
  if (!indexValid()) {
    std::shuffle(items_.begin(), items_.end(), rng());
    return;
  }
  QueueItemPtr cur = items_[size_t(index_)];
  // The current item is taken out and put back in the same slot, so index_ stays valid without
  // adjustment while the others move around it.
  items_.erase(items_.begin() + index_);
  std::shuffle(items_.begin(), items_.end(), rng());
  items_.insert(items_.begin() + index_, cur);
}

void PlayQueue::unshuffle() {
  // Remembered by pointer, because sorting by seq changes its position and the index has to be
  // looked up again.
  QueueItemPtr cur = current();
  std::stable_sort(items_.begin(), items_.end(),
                   [](const QueueItemPtr& a, const QueueItemPtr& b) { return a->seq < b->seq; });
  index_ = cur ? indexOf(cur) : -1;
}

void PlayQueue::reshuffleForNewPass() {
  if (!shuffle_ || size() < 2) return;
  items_ = reshuffledForNewPass(items_, current());
}

void PlayQueue::insert(std::vector<QueueItemPtr> newItems, bool atEnd) {
  if (newItems.empty()) return;
  if (shuffle_) std::shuffle(newItems.begin(), newItems.end(), rng());
  // New items land after the current one, so index_ needs no change. With no current item, index
  // -1 gives position 0.
  const int pos = atEnd ? size() : std::clamp(index_ + 1, 0, size());
  items_.insert(items_.begin() + pos, newItems.begin(), newItems.end());
}

void PlayQueue::insertAt(std::vector<QueueItemPtr> newItems, int pos) {
  if (newItems.empty()) return;
  pos = std::clamp(pos, 0, size());
  items_.insert(items_.begin() + pos, newItems.begin(), newItems.end());
  // Inserting at or before the current item pushes it back: three items put at 2 move a current
  // index of 2 to 5.
  if (index_ >= pos) index_ += int(newItems.size());
}

PlayQueue::RemoveResult PlayQueue::remove(const QSet<int>& indices) {
  RemoveResult res;
  if (indices.isEmpty() || items_.empty()) return res;
  int before = 0;
  for (int i : indices) {
    if (!contains(i)) continue;
    res.removedAny = true;
    if (i == index_) res.currentRemoved = true;
    // Only removals ahead of the current item shift it; positions outside the queue were skipped
    // above.
    if (i < index_) ++before;
  }
  if (!res.removedAny) return res;
  std::vector<QueueItemPtr> kept;
  kept.reserve(items_.size());
  for (int i = 0; i < size(); ++i)
    if (!indices.contains(i)) kept.push_back(items_[size_t(i)]);
  const int oldIndex = index_;
  items_ = std::move(kept);
  index_ = items_.empty() ? -1 : std::clamp(oldIndex - before, 0, size() - 1);
  // Left unclamped, unlike index_: removing the current last of four entries reports 3, which is
  // past the end, while index_ becomes 2.
  res.newIndex = oldIndex - before;
  return res;
}

bool PlayQueue::reorder(int from, int to) {
  if (from == to || !contains(from) || !contains(to)) return false;
  QueueItemPtr moved = items_[size_t(from)];
  items_.erase(items_.begin() + from);
  items_.insert(items_.begin() + to, moved);
  if (index_ == from) {
    index_ = to;
  } else {
    // Removal and reinsertion are accounted for separately. With index 2, moving 0 to 4 gives 1,
    // and moving 4 to 0 gives 3.
    if (from < index_) --index_;
    if (to <= index_) ++index_;
  }
  // The new arrangement becomes the base order, so a later unshuffle() keeps the manual move.
  for (int i = 0; i < size(); ++i) items_[size_t(i)]->seq = i;
  return true;
}

std::optional<int> PlayQueue::nextIndex(bool wraps) const {
  // Without a current item there is no successor, and only wrapping yields entry 0.
  if (index_ >= 0 && index_ + 1 < size()) return index_ + 1;
  if (wraps) return 0;
  return std::nullopt;
}

// Goes through storable() as the constructor does, so a replaced record is trimmed the same way.
void QueueItem::adoptRecord(const TrackRecord& record) { entry_ = storable(record); }

void QueueItem::retitle(const QString& title) {
  if (auto* r = std::get_if<SearchResult>(&entry_))
    r->title = title;
  else
    std::get<TrackRecord>(entry_).title = title;
}

PlayQueue::Saved PlayQueue::saved() const {
  Saved s;
  s.index = index_;
  s.items.reserve(items_.size());
  // Items are saved in their present order along with seq, so a shuffled arrangement and its
  // unshuffled order both survive; the uid is not saved.
  for (const auto& it : items_) s.items.push_back({it->seq, it->entry()});
  return s;
}

QList<QueueEntry> applyQueueTitles(const QList<QueueEntry>& entries, const QString& path,
                                   const QHash<int, QString>& titles) {
  QList<QueueEntry> out = entries;
  for (QueueEntry& e : out) {
    if (e.filePath != path) continue;
    // An entry without a subsong looks up title 0, and a missing or empty title leaves the old one
    // in place.
    const QString t = titles.value(e.subsongIdx.value_or(0));
    if (!t.isEmpty() && t != e.title) e.title = t;
  }
  return out;
}
