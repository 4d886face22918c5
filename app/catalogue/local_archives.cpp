/*
 * Unpacks an archive into a cache folder and lists the audio files in it as tracks.
 * unpackedTracks() does the work for both entry points: under the key's lock it looks for the
 * completion marker, and if need be unpack() extracts to a staging folder, marks it and renames it
 * to its final name. A walk over the folder then picks and sorts the members. The locks are shared
 * by the whole process; a failed or cancelled unpacking ends as an empty list.
 */
#include "catalogue/local_archives.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>

#include "catalogue/archive_extraction.h"
#include "platform/app_log.h"
#include "platform/file_ops.h"
#include "platform/folder_removal.h"

namespace localarchives {

namespace {

const QString kMarker = QStringLiteral(".extracted");

// One lock per cache key: a second open of an archive waits for the first one's unpacking
// and then finds it done.
std::mutex gKeysLock;
// Weak pointers, so that a lock lives only as long as some KeyHold uses it and the map does not
// grow with each archive opened.
std::map<QString, std::weak_ptr<std::timed_mutex>> gKeys;

std::shared_ptr<std::timed_mutex> keyLock(const QString& key) {
  std::lock_guard hold(gKeysLock);
  std::erase_if(gKeys, [](const auto& entry) { return entry.second.expired(); });
  std::weak_ptr<std::timed_mutex>& slot = gKeys[key];
  std::shared_ptr<std::timed_mutex> lock = slot.lock();
  // Made under gKeysLock: two opens of one key cannot each create a lock of their own and unpack
  // side by side.
  if (!lock) {
    lock = std::make_shared<std::timed_mutex>();
    slot = lock;
  }
  return lock;
}

// Holds the key's lock, or gives up when cancelled while waiting.
class KeyHold {
public:
  KeyHold(const QString& key, const std::atomic_bool* cancel) : lock_(keyLock(key)) {
    // Waits in steps of 50 ms to notice a cancel between them. A free lock is taken even if cancel
    // is already set, and without a flag the wait ends only with the lock.
    while (!lock_->try_lock_for(std::chrono::milliseconds(50)))
      if (cancel && cancel->load()) return;
    held_ = true;
  }
  ~KeyHold() {
    if (held_) lock_->unlock();
  }
  KeyHold(const KeyHold&) = delete;
  KeyHold& operator=(const KeyHold&) = delete;
  bool held() const { return held_; }

private:
  std::shared_ptr<std::timed_mutex> lock_;
  bool held_ = false;
};

QString sanitise(QString name) {
  static const QRegularExpression kUnsafe(QStringLiteral("[/\\\\:*?\"<>|]"));
  return name.replace(kUnsafe, QStringLiteral("_")).trimmed();
}

bool hasMarker(const QString& folder) { return QFileInfo(QDir(folder).filePath(kMarker)).isFile(); }

bool writeMarker(const QString& folder) {
  QSaveFile f(QDir(folder).filePath(kMarker));
  return f.open(QIODevice::WriteOnly) && f.write("1") == 1 && f.commit();
}

// The lower-cased part after the last dot, or the one before the first (mod.title).
QString formatOf(const QString& name) {
  const QString lower = name.toLower();
  const qsizetype last = lower.lastIndexOf(QLatin1Char('.'));
  const QString ext = last < 0 ? QString() : lower.mid(last + 1);
  if (archives::isExtractedAudioExt(ext)) return ext;
  const qsizetype first = lower.indexOf(QLatin1Char('.'));
  const QString prefix = first < 0 ? QString() : lower.left(first);
  if (!prefix.isEmpty() && archives::isExtractedAudioExt(prefix)) return prefix;
  return {};
}

bool unpack(const QString& archivePath, const QString& folder, const std::atomic_bool* cancel) {
  const archives::Extraction x =
      archives::extractToStaging(archivePath, cacheRoot(), archives::kExtractDeadline, cancel);
  if (x.code != 0) {
    logLine(logCatalogue(), QStringLiteral("[QuavenDb] local archive extract failed rc=%1: %2")
                                .arg(x.code)
                                .arg(x.error));
    return false;
  }
  // Marked before it takes its name: a folder under the key is always a finished one.
  if (!writeMarker(x.staging)) {
    removeFolderTree(x.staging);
    return false;
  }
  QString why;
  // Must not replace an existing folder. The key lock holds within this process only, so another
  // process may have taken the name meanwhile; its folder is accepted if it has the marker.
  if (fileops::renameNoReplace(x.staging, folder, &why)) return true;
  removeFolderTree(x.staging);
  if (hasMarker(folder)) return true;  // another open of the same archive finished first
  logLine(logCatalogue(), QStringLiteral("[QuavenDb] local archive not adopted: ") + why);
  return false;
}

}  // namespace

QString cacheRoot() {
  return QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
      .filePath(QStringLiteral("local_archives"));
}

QString cacheKey(const QString& archivePath) {
  const QFileInfo fi(archivePath);
  QString stem = fi.fileName();
  // The name "disc.one.zip" with 2048 bytes gives the key "disc.one_2048"; a name whose only dot
  // is its first character, such as ".zip", keeps it.
  if (const qsizetype dot = stem.lastIndexOf(QLatin1Char('.')); dot > 0) stem.truncate(dot);
  return sanitise(stem) + QLatin1Char('_') + QString::number(fi.size());
}

QString cacheDir(const QString& archivePath) {
  return QDir(cacheRoot()).filePath(cacheKey(archivePath));
}

namespace {

QList<TrackRecord> unpackedTracks(const QString& archivePath, const std::atomic_bool* cancel,
                                  bool rebuild) {
  // Errors thrown as std::exception are logged and give an empty list, as a missing archive does.
  try {
    if (!QFileInfo(archivePath).isFile()) return {};
    const QString folder = cacheDir(archivePath);
    {
      const KeyHold hold(cacheKey(archivePath), cancel);
      if (!hold.held()) return {};
      if (rebuild || !hasMarker(folder)) {
        // Has to go before unpack(): the rename refuses a name in use, and an old marker left
        // there would pass for the new result.
        removeFolderTree(folder);  // unfinished, or missing members
        if (!unpack(archivePath, folder, cancel)) return {};
      }
    }
    struct Member {
      QString path, lower, format;
    };
    std::vector<Member> kept;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      const QFileInfo fi = it.fileInfo();
      // The dot test also keeps the marker file out of the tracks.
      if (fi.isSymLink() || fi.fileName().startsWith(QLatin1Char('.'))) continue;
      const QString format = formatOf(fi.fileName());
      if (format.isEmpty() || archives::isTextStub(path, fi.size())) continue;
      // The lower-cased path is kept for the sort, so that a comparison does not build two new
      // strings.
      kept.push_back({path, path.toLower(), format});
    }
    std::sort(kept.begin(), kept.end(),
              [](const Member& a, const Member& b) { return a.lower < b.lower; });
    const QString archiveName = QFileInfo(archivePath).fileName();
    QList<TrackRecord> tracks;
    for (const Member& m : kept) {
      TrackRecord t;
      t.filePath = m.path;
      t.title = QFileInfo(m.path).fileName();
      t.metaAlbum = archiveName;
      t.formatExt = m.format;
      tracks << t;
    }
    return tracks;
  } catch (const std::exception& e) {
    logLine(logCatalogue(),
            QStringLiteral("[QuavenDb] local archive failed: ") + QString::fromUtf8(e.what()));
    return {};
  }
}

}  // namespace

QList<TrackRecord> extractToTracks(const QString& archivePath, const std::atomic_bool* cancel) {
  return unpackedTracks(archivePath, cancel, false);
}

QList<TrackRecord> extractAgain(const QString& archivePath) {
  // No cancel flag: once called, it waits for the key's lock however long another open takes.
  return unpackedTracks(archivePath, nullptr, true);
}

}  // namespace localarchives
