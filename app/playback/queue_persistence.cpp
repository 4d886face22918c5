/*
 * Turns a play queue into JSON text and back, and keeps that text and a crash flag on disk. A save
 * goes from save() into pending_, from there through the timer or flush() to startWrite(), and
 * then as a job on the one writer thread, which builds the text and replaces the file. The way
 * back is load(), which yields the JSON object, and parseSavedQueue(), which makes items of it.
 * The flag file is separate: markLoading() and clearLoading() bracket a track load, and a flag
 * still there at construction means the load never ended.
 */
#include "playback/queue_persistence.h"
#include "platform/app_log.h"
#include "platform/ordered_json.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <cmath>
#include <exception>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Integer of a stored number with a default; huge or fractional values are clamped first.
qint64 toIntClamped(const QJsonValue& v, qint64 def, qint64 lo, qint64 hi) {
  // Anything but a number gives def, and a missing member counts as that too. With bounds 0 to 4,
  // 2.9 becomes 2, 7.9 becomes 4 and -1 becomes 0.
  if (!v.isDouble()) return def;
  const double d = v.toDouble();
  // std::clamp passes a NaN through unchanged, and casting that to an integer is undefined.
  if (!std::isfinite(d)) return def;
  // Clamp as a double first: casting an out-of-range double to an integer is undefined.
  return qint64(std::trunc(std::clamp(d, double(lo), double(hi))));
}

// A row that names no one subsong is stored without it, so that it is read back unnamed and
// still expanded where it is played.
QJsonObject rowJson(const SearchResult& r) {
  QJsonObject o = r.toJson();
  if (!r.resolvedSubsong) o.remove(QStringLiteral("subsong_index"));
  return o;
}

OrderedJsonObject itemJson(const PlayQueue::Saved::Item& it) {
  OrderedJsonObject o;
  if (const auto* row = std::get_if<SearchResult>(&it.entry)) {
    o.add(QStringLiteral("t"), QStringLiteral("online"));
    o.add(QStringLiteral("s"), it.seq);
    o.add(QStringLiteral("r"), rowJson(*row));
  } else {
    const TrackRecord& rec = std::get<TrackRecord>(it.entry);
    o.add(QStringLiteral("t"), QStringLiteral("local"));
    o.add(QStringLiteral("s"), it.seq);
    o.add(QStringLiteral("id"), rec.id);
    // The whole record goes in beside the id, so that entryOf() can still rebuild the item when
    // the library no longer answers for that id.
    o.add(QStringLiteral("m"), QJsonObject::fromVariantMap(rec.toPersistMap()));
  }
  return o;
}

void skipped(const QString& why) {
  logLine(logPlayback(), QStringLiteral("[queue-persist] item skipped: ") + why);
}

// The stored item as an entry; none for a malformed one (logged).
std::optional<QueueItem::Entry> entryOf(const QJsonObject& o, const LocalLookup& lookupLocal) {
  const QString kind = o.value(QStringLiteral("t")).toString();
  if (kind == QLatin1String("online") && o.value(QStringLiteral("r")).isObject()) {
    // A row that cannot be read costs only its own item; the rest of the queue is still restored.
    try {
      return SearchResult::fromSaved(o.value(QStringLiteral("r")).toObject());
    } catch (const std::exception& e) {
      skipped(QString::fromUtf8(e.what()));
      return std::nullopt;
    }
  }
  if (kind == QLatin1String("local") && o.value(QStringLiteral("id")).isString()) {
    const QString id = o.value(QStringLiteral("id")).toString();
    // The library's current record wins over the stored copy, which may be out of date. An empty
    // lookup function is allowed and means that the stored copy is used.
    std::optional<TrackRecord> record = lookupLocal ? lookupLocal(id) : std::nullopt;
    if (!record && o.value(QStringLiteral("m")).isObject()) {
      record = TrackRecord::fromMap(o.value(QStringLiteral("m")).toObject().toVariantMap());
      if (record->filePath.isEmpty()) {
        skipped(QStringLiteral("local item without file_path"));
        return std::nullopt;
      }
    }
    if (!record) return std::nullopt;
    // Whichever record was taken, the entry carries the id it was saved under.
    record->id = id;
    return *record;
  }
  skipped(QStringLiteral("unknown or malformed item"));
  return std::nullopt;
}

}  // namespace

// Reads nothing but the snapshot passed in, which is what lets the writer thread run it while the
// live queue changes.
QByteArray savedQueueText(const PlayQueue::Saved& saved) {
  QList<OrderedJsonObject> items;
  items.reserve(qsizetype(saved.items.size()));
  for (const PlayQueue::Saved::Item& it : saved.items) items.push_back(itemJson(it));
  OrderedJsonObject root;
  root.add(QStringLiteral("v"), 1);
  root.add(QStringLiteral("idx"), saved.index);
  root.add(QStringLiteral("items"), items);
  return root.toJson();
}

// Local items a, b, a give a, b. Items with an empty id, such as records made up from the player,
// are left out, and a missing list gives no ids.
QStringList savedLocalTrackIds(const QJsonObject& saved) {
  QStringList ids;
  for (const QJsonValue& v : saved.value(QStringLiteral("items")).toArray()) {
    const QJsonObject o = v.toObject();
    if (o.value(QStringLiteral("t")).toString() != QLatin1String("local")) continue;
    const QString id = o.value(QStringLiteral("id")).toString();
    if (!id.isEmpty() && !ids.contains(id)) ids << id;
  }
  return ids;
}

RestoredQueue parseSavedQueue(const QJsonObject& saved, PlayQueue& seqSource,
                              const LocalLookup& lookupLocal) {
  RestoredQueue out;
  const QJsonValue itemsVal = saved.value(QStringLiteral("items"));
  if (!itemsVal.isArray()) return out;
  for (const QJsonValue& v : itemsVal.toArray()) {
    if (!v.isObject()) continue;
    const QJsonObject o = v.toObject();
    const QJsonValue sv = o.value(QStringLiteral("s"));
    // An item without a stored number takes the next one from seqSource. The upper bound of 1 <<
    // 30 keeps the s + 1 of PlayQueue::ensureSeqAbove() within an int.
    const int s = sv.isDouble() ? int(toIntClamped(sv, 0, 0, 1 << 30)) : seqSource.takeSeq();
    if (auto entry = entryOf(o, lookupLocal)) out.items.push_back(seqSource.make(*entry, s));
  }
  // Also guards the clamp below: with no items its upper bound would be -1, under its lower bound
  // of 0.
  if (out.items.empty()) return out;
  const int n = int(out.items.size());
  // With 3 items a stored index of 9 becomes 2, and -1 (no current item) or a missing one becomes
  // 0.
  out.index = int(toIntClamped(saved.value(QStringLiteral("idx")), 0, 0, n - 1));
  return out;
}

QueuePersistence::QueuePersistence(const QString& dir, int coalesceMs) : dir_(dir) {
  // One thread runs the jobs in the order they were started, so an older snapshot cannot overwrite
  // a newer one.
  writer_.setMaxThreadCount(1);
  timer_.setSingleShot(true);
  timer_.setInterval(coalesceMs);
  connect(&timer_, &QTimer::timeout, this, &QueuePersistence::startWrite);
  QDir().mkpath(dir_);
  if (QFile::exists(flagPath())) {
    crashedDuringLoad_ = true;
    logLine(logPlayback(),
            QStringLiteral("[queue-persist] previous session crashed during a track load — queue "
                           "restore skipped (safe launch)"));
    // A flag that cannot be deleted is found again at the next launch, which then reports a crash
    // once more.
    if (!QFile::remove(flagPath()))
      logLine(logPlayback(), QStringLiteral("[queue-persist] init: cannot delete ") + flagPath());
  }
}

QueuePersistence::~QueuePersistence() { flush(); }

QString QueuePersistence::queuePath() const { return dir_ + QStringLiteral("/queue_state.json"); }
QString QueuePersistence::flagPath() const { return dir_ + QStringLiteral("/loading.flag"); }

// The latest snapshot replaces the waiting one, but a running timer is not restarted, so steady
// changes cannot put the write off for ever. With 150 ms, saves at 0, 100 and 140 ms give one
// write at about 150 ms, holding the third.
void QueuePersistence::save(PlayQueue::Saved queue) {
  pending_ = std::move(queue);
  if (!timer_.isActive()) timer_.start();
}

void QueuePersistence::startWrite() {
  // When flush() calls this the timer may still be running; stopping it avoids a needless later
  // shot.
  timer_.stop();
  if (!pending_) return;
  // The queue holds copies of shared data: the writer gets its own references.
  PlayQueue::Saved queue = std::move(*pending_);
  // An optional that was moved from still holds a value, so without the reset hasPendingSave()
  // would stay true and the next call would write an emptied queue.
  pending_.reset();
  const QString path = queuePath();
  // The job captures the queue and the path by value and calls only a static method, so it shares
  // no member with the UI thread.
  writer_.start([queue = std::move(queue), path] { writeAtomically(path, savedQueueText(queue)); });
}

// Blocks the caller until the writer is idle, also when nothing was pending but an earlier write
// is still running.
void QueuePersistence::flush() {
  startWrite();
  writer_.waitForDone();
}

bool QueuePersistence::writeAtomically(const QString& path, const QByteArray& bytes) {
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly)) {
    logLine(logPlayback(), QStringLiteral("[queue-persist] save: ") + f.errorString());
    return false;
  }
  // On a short write the temporary file is dropped and the previous queue file stays as it was.
  if (f.write(bytes) != bytes.size()) {
    logLine(logPlayback(), QStringLiteral("[queue-persist] save: ") + f.errorString());
    f.cancelWriting();
    return false;
  }
  // Moves Qt's own buffer to the descriptor; fsync below sees only what has reached the kernel.
  f.flush();
  ::fsync(f.handle());  // the rename must never publish a file whose bytes are still in flight
  if (!f.commit()) {
    logLine(logPlayback(), QStringLiteral("[queue-persist] save: ") + f.errorString());
    return false;
  }
  return true;
}

// Answers what is on disk now and does not wait for a pending or running save. A missing,
// unreadable or malformed file, or one whose root is no object, gives none.
std::optional<QJsonObject> QueuePersistence::load() const {
  QFile f(queuePath());
  if (!f.exists()) return std::nullopt;
  if (!f.open(QIODevice::ReadOnly)) {
    logLine(logPlayback(), QStringLiteral("[queue-persist] load: ") + f.errorString());
    return std::nullopt;
  }
  QJsonParseError err{};
  const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
  if (err.error != QJsonParseError::NoError) {
    logLine(logPlayback(), QStringLiteral("[queue-persist] load: ") + err.errorString());
    return std::nullopt;
  }
  if (!doc.isObject()) return std::nullopt;
  return doc.object();
}

// The order matters: the timer and the pending snapshot go first so that no new job starts, then a
// running job is waited for, as it would otherwise put the file back after the removal.
void QueuePersistence::clear() {
  timer_.stop();
  pending_.reset();
  writer_.waitForDone();
  QFile::remove(queuePath());
}

void QueuePersistence::markLoading(const QString& enginePath) {
  const QByteArray path = QFile::encodeName(flagPath());
  const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // Without a flag the load still goes on; a crash in it just goes unnoticed at the next launch.
  if (fd < 0) return;
  const QByteArray bytes = enginePath.toUtf8();
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
    // A partly written path still does its work, since the constructor tests only that the file
    // exists.
    if (n <= 0) break;
    done += n;
  }
  ::fsync(fd);
  ::close(fd);
}

// Must follow each markLoading() once the load has ended, or the next launch takes the flag for a
// crash.
void QueuePersistence::clearLoading() { QFile::remove(flagPath()); }
