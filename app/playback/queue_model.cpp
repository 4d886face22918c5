#include "playback/queue_model.h"

#include "catalogue/search_result.h"
#include "platform/app_log.h"

#include <QJsonArray>
#include <atomic>
#include <cmath>

quint64 QueueItem::nextUid() {
  static std::atomic<quint64> counter{0};
  return counter.fetch_add(1, std::memory_order_relaxed);
}

QString lastPathComponent(const QString& path) {
  const int slash = path.lastIndexOf(QLatin1Char('/'));
  return slash < 0 ? path : path.mid(slash + 1);
}

namespace queuerow {

static QString text(const QJsonObject& r, const char* key) {
  const QJsonValue v = r.value(QLatin1String(key));
  return v.isString() ? v.toString() : QString();
}

qint64 toIntClamped(const QJsonValue& v, qint64 def, qint64 lo, qint64 hi) {
  if (!v.isDouble()) return def;
  const double d = v.toDouble();
  if (!std::isfinite(d)) return def;
  // Clamp as a double first: casting an out-of-range double to an integer is undefined.
  const double t = std::trunc(std::clamp(d, double(lo), double(hi)));
  return qint64(t);
}

static std::optional<qint64> optInt(const QJsonObject& r, const char* key) {
  const QJsonValue v = r.value(QLatin1String(key));
  if (!v.isDouble()) return std::nullopt;
  return toIntClamped(v, 0, -(qint64(1) << 52), qint64(1) << 52);
}

QString songId(const QJsonObject& r) { return text(r, "song_id"); }
QString filename(const QJsonObject& r) { return text(r, "filename"); }
QString localPath(const QJsonObject& r) { return text(r, "_local_path"); }

QString displayTitle(const QJsonObject& r) {
  const QString t = text(r, "title");
  return t.isEmpty() ? filename(r) : t;
}

QString artistLabel(const QJsonObject& r) {
  QStringList names;
  for (const QJsonValue& v : r.value(QLatin1String("artist_names")).toArray())
    if (v.isString()) names << v.toString();
  return names.join(QStringLiteral(" & "));
}

QString subsongTitleBase(const QJsonObject& r) {
  const QString title = displayTitle(r);
  return subsongTitleBaseOf(title, containerNameOf(filename(r), title));
}

std::optional<int> subsongIndex(const QJsonObject& r) {
  auto v = optInt(r, "subsong_index");
  if (!v) return std::nullopt;
  return int(std::clamp<qint64>(*v, -1, 1 << 20));
}

std::optional<qint64> subsongLengthMs(const QJsonObject& r) {
  return optInt(r, "subsong_length_ms");
}

std::optional<int> topSubsongIndex(const QJsonObject& r) {
  auto v = optInt(r, "top_subsong_index");
  if (!v) return std::nullopt;
  return int(std::clamp<qint64>(*v, -1, 1 << 20));
}

int trackCount(const QJsonObject& r) {
  return int(toIntClamped(r.value(QLatin1String("track_count")), 0, 0, 1 << 20));
}

QJsonObject fromResult(const SearchResult& r) {
  QJsonObject o = r.toJson();
  if (!r.resolvedSubsong) o.remove(QStringLiteral("subsong_index"));
  return o;
}

Track track(const QJsonObject& r) {
  Track t;
  t.filePath = localPath(r);
  t.title = displayTitle(r);
  t.artist = artistLabel(r);
  t.album = r.value(QLatin1String("album")).toString();
  t.albumId = r.value(QLatin1String("album_id")).toString();
  t.formatExt = r.value(QLatin1String("format_ext")).toString();
  t.onlineId = songId(r);
  t.artworkUrl = r.value(QLatin1String("artwork_url")).toString();
  t.subsongIdx = subsongIndex(r).value_or(0);
  if (auto ms = subsongLengthMs(r)) t.durationS = *ms / 1000.0;
  if (r.contains(QLatin1String("track_count"))) t.subsongCount = trackCount(r);
  t.source = QStringLiteral("online");
  t.collectionSlug = r.value(QLatin1String("collection")).toString();
  t.platformName = r.value(QLatin1String("platform")).toString();
  if (r.value(QLatin1String("year")).isDouble())
    t.year = int(toIntClamped(r.value(QLatin1String("year")), 0, 0, 9999));
  return t;
}

bool isResolvedSubsong(const QJsonObject& r) {
  // A row read with a subsong index names that subsong, as the catalogue's row type reads it.
  return songId(r).contains(QLatin1Char('#')) || subsongIndex(r).has_value() ||
         r.value(QLatin1String("_resolved_subsong")).toBool();
}

}  // namespace queuerow

namespace queuetrack {

QString str(const QVariantMap& t, const char* key) {
  const QVariant v = t.value(QLatin1String(key));
  if (!v.isValid() || v.isNull()) return {};
  const QString s = v.toString();
  return s.isEmpty() ? QString() : s;
}

QString filePath(const QVariantMap& t) { return t.value(QStringLiteral("file_path")).toString(); }

QString displayTitle(const QVariantMap& t) {
  const QString title = str(t, "title");
  return title.isEmpty() ? lastPathComponent(filePath(t)) : title;
}

int subsongIdx(const QVariantMap& t) {
  bool ok = false;
  const double d = t.value(QStringLiteral("subsong_idx")).toDouble(&ok);
  if (!ok || !std::isfinite(d)) return 0;
  return int(std::clamp(d, 0.0, double(1 << 20)));
}

std::optional<double> durationS(const QVariantMap& t) {
  bool ok = false;
  const double d = t.value(QStringLiteral("duration_s")).toDouble(&ok);
  if (!ok || !std::isfinite(d) || d <= 0) return std::nullopt;
  return d;
}

Track track(const QVariantMap& t) {
  Track out;
  out.filePath = filePath(t);
  out.entryPath = str(t, "entry_path");
  out.subsongIdx = subsongIdx(t);
  out.title = displayTitle(t);
  out.artist = str(t, "artist");
  out.album = str(t, "meta_album");
  out.albumId = str(t, "album_id");
  out.formatExt = str(t, "format_ext");
  out.onlineId = str(t, "online_id");
  out.artworkUrl = str(t, "artwork_url");
  out.durationS = durationS(t);
  bool ok = false;
  const int count = t.value(QStringLiteral("subsong_count")).toInt(&ok);
  if (ok) out.subsongCount = count;
  const QString source = str(t, "source");
  if (!source.isEmpty()) out.source = source;
  return out;
}

}  // namespace queuetrack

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

QueueItemPtr PlayQueue::makeOnlineWithSeq(const QJsonObject& row, int seq) {
  auto it = std::make_shared<QueueItem>();
  it->kind = QueueItem::Kind::Online;
  it->seq = seq;
  it->uid = QueueItem::nextUid();
  it->row = row;
  return it;
}

QueueItemPtr PlayQueue::makeLocalWithSeq(const QString& trackId, const QVariantMap& track,
                                         int seq) {
  auto it = std::make_shared<QueueItem>();
  it->kind = QueueItem::Kind::Local;
  it->seq = seq;
  it->uid = QueueItem::nextUid();
  it->trackId = trackId;
  it->track = track;
  return it;
}

QueueItemPtr PlayQueue::makeOnline(const SearchResult& row, bool deferExpand) {
  return makeOnline(queuerow::fromResult(row), deferExpand);
}

QueueItemPtr PlayQueue::makeOnline(const QJsonObject& row, bool deferExpand) {
  auto it = makeOnlineWithSeq(row, takeSeq());
  it->deferExpand = deferExpand;
  return it;
}

QueueItemPtr PlayQueue::makeLocal(const QString& trackId, const QVariantMap& track) {
  return makeLocalWithSeq(trackId, track, takeSeq());
}

QString PlayQueue::fileNameOf(const QueueItem& item) {
  return item.kind == QueueItem::Kind::Online ? queuerow::filename(item.row)
                                              : lastPathComponent(queuetrack::filePath(item.track));
}

QList<QueueEntry> PlayQueue::entries() const {
  QHash<QString, int> perFile;
  for (const auto& it : items_) ++perFile[fileNameOf(*it)];

  QList<QueueEntry> out;
  out.reserve(size());
  for (const auto& it : items_) {
    QueueEntry e;
    const QString fileName = fileNameOf(*it);
    QString album;
    const bool online = it->kind == QueueItem::Kind::Online;
    const Track t = online ? queuerow::track(it->row) : queuetrack::track(it->track);
    e.title = t.title;
    e.artist = t.artist.isEmpty() ? QString() : t.artist;
    e.artworkUrl = t.artworkUrl;
    album = t.album;
    e.filePath = t.filePath;
    e.platformName = t.platformName;
    e.formatExt = t.formatExt;
    e.subsongIdx = online ? queuerow::subsongIndex(it->row) : std::optional<int>(t.subsongIdx);
    if (online) {
      const auto art = art_.constFind(it->uid);
      if (art != art_.constEnd() && !art->artworkUrl.isEmpty()) e.artworkUrl = art->artworkUrl;
      if (e.filePath.isEmpty() && art != art_.constEnd()) e.filePath = art->filePath;
    }
    e.album = album.isEmpty() ? QString() : album;
    e.groupLabel = perFile.value(fileName) > 1 ? fileName : (album.isEmpty() ? fileName : album);
    e.seq = it->uid;
    out.push_back(std::move(e));
  }
  return out;
}

void PlayQueue::replace(std::vector<QueueItemPtr> items, int index) {
  items_ = std::move(items);
  index_ = items_.empty() ? -1 : std::clamp(index, 0, size() - 1);
}

void PlayQueue::clear() {
  items_.clear();
  index_ = -1;
}

static std::mt19937& rng() {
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
  items_.erase(items_.begin() + index_);
  std::shuffle(items_.begin(), items_.end(), rng());
  items_.insert(items_.begin() + index_, cur);
}

void PlayQueue::unshuffle() {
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
  const int pos = atEnd ? size() : std::clamp(index_ + 1, 0, size());
  items_.insert(items_.begin() + pos, newItems.begin(), newItems.end());
}

void PlayQueue::insertAt(std::vector<QueueItemPtr> newItems, int pos) {
  if (newItems.empty()) return;
  pos = std::clamp(pos, 0, size());
  items_.insert(items_.begin() + pos, newItems.begin(), newItems.end());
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
    if (from < index_) --index_;
    if (to <= index_) ++index_;
  }
  for (int i = 0; i < size(); ++i) items_[size_t(i)]->seq = i;
  return true;
}

std::optional<int> PlayQueue::nextIndex(bool wraps) const {
  if (index_ >= 0 && index_ + 1 < size()) return index_ + 1;
  if (wraps) return 0;
  return std::nullopt;
}

void QueueItem::adoptRecord(const QString& id, const QVariantMap& record) {
  trackId = id;
  track = record;
}

void QueueItem::retitle(const QString& title) {
  if (kind == Kind::Online)
    row.insert(QStringLiteral("title"), title);
  else
    track.insert(QStringLiteral("title"), title);
}

PlayQueue::Saved PlayQueue::saved() const {
  Saved s;
  s.index = index_;
  s.items.reserve(items_.size());
  for (const auto& it : items_)
    s.items.push_back(
        {it->kind == QueueItem::Kind::Online, it->seq, it->row, it->trackId, it->track});
  return s;
}

QJsonObject PlayQueue::Saved::toJson() const {
  QJsonArray arr;
  for (const Item& it : items) {
    QJsonObject o;
    o.insert(QStringLiteral("t"), it.online ? QStringLiteral("online") : QStringLiteral("local"));
    o.insert(QStringLiteral("s"), it.seq);
    if (it.online) {
      o.insert(QStringLiteral("r"), it.row);
    } else {
      o.insert(QStringLiteral("id"), it.trackId);
      o.insert(QStringLiteral("m"), QJsonObject::fromVariantMap(it.track));
    }
    arr.push_back(o);
  }
  QJsonObject root;
  root.insert(QStringLiteral("v"), 1);
  root.insert(QStringLiteral("idx"), index);
  root.insert(QStringLiteral("items"), arr);
  return root;
}

RestoredQueue parseSavedQueue(const QJsonObject& saved, PlayQueue& seqSource,
                              const LocalLookup& lookupLocal) {
  RestoredQueue out;
  const QJsonValue itemsVal = saved.value(QStringLiteral("items"));
  if (!itemsVal.isArray()) return out;
  const QJsonArray items = itemsVal.toArray();
  for (const QJsonValue& v : items) {
    if (!v.isObject()) continue;
    const QJsonObject o = v.toObject();
    const QJsonValue sv = o.value(QStringLiteral("s"));
    const int s =
        sv.isDouble() ? int(queuerow::toIntClamped(sv, 0, 0, 1 << 30)) : seqSource.takeSeq();
    const QString kind = o.value(QStringLiteral("t")).toString();
    if (kind == QLatin1String("online") && o.value(QStringLiteral("r")).isObject()) {
      out.items.push_back(seqSource.makeOnlineWithSeq(o.value(QStringLiteral("r")).toObject(), s));
    } else if (kind == QLatin1String("local") && o.value(QStringLiteral("id")).isString()) {
      const QString id = o.value(QStringLiteral("id")).toString();
      std::optional<QVariantMap> record = lookupLocal ? lookupLocal(id) : std::nullopt;
      if (!record && o.value(QStringLiteral("m")).isObject()) {
        record = o.value(QStringLiteral("m")).toObject().toVariantMap();
        if (queuetrack::filePath(*record).isEmpty()) {
          logLine(logPlayback(), "[queue-persist] item skipped: local item without file_path");
          record.reset();
        }
      }
      if (record) out.items.push_back(seqSource.makeLocalWithSeq(id, *record, s));
    } else {
      logLine(logPlayback(), "[queue-persist] item skipped: unknown or malformed item");
    }
  }
  if (out.items.empty()) return out;
  const int n = int(out.items.size());
  out.index = int(queuerow::toIntClamped(saved.value(QStringLiteral("idx")), 0, 0, n - 1));
  return out;
}

QList<QueueEntry> applyQueueTitles(const QList<QueueEntry>& entries, const QString& path,
                                   const QHash<int, QString>& titles) {
  QList<QueueEntry> out = entries;
  for (QueueEntry& e : out) {
    if (e.filePath != path) continue;
    const QString t = titles.value(e.subsongIdx.value_or(0));
    if (!t.isEmpty() && t != e.title) e.title = t;
  }
  return out;
}
