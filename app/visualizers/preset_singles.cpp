// PresetManager: presets downloaded one at a time, curated playlists of the catalogue
// mirrored locally, and the clean-up of what nothing uses.
#include "visualizers/preset_manager.h"

#include "catalogue/catalogue_errors.h"
#include "catalogue/off_thread.h"
#include "catalogue/quaven_db.h"
#include "persistence/local_db.h"
#include "platform/app_log.h"
#include "platform/folder_removal.h"
#include "visualizers/preset_downloads.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

bool present(const std::optional<QString>& s) { return s && !s->isEmpty(); }

// Hidden files count too, so a bundle's .users file is part of its total.
qint64 treeBytes(const QString& dir) {
  qint64 total = 0;
  QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    total += std::max<qint64>(0, it.fileInfo().size());
  }
  return total;
}

}  // namespace

QString PresetManager::singlePathFor(const PresetInfo& p) const {
  return absOf(preset_paths::singleRel(p));
}

// Re-roots the preset's single path in the installed pack: <singleDir>/foo/a/b.milk becomes
// <packDir of foo>/a/b.milk. Null when the preset names no valid pack or its single path does not
// lie in that pack's folder. The file itself is not checked; ensureDownloaded() does that.
std::optional<QString> PresetManager::packPathFor(const PresetInfo& p) const {
  if (!present(p.pack) || !preset_paths::isValidSlug(*p.pack)) return std::nullopt;
  const QString single = singlePathFor(p);
  const QString prefix = singleDir() + QLatin1Char('/') + preset_paths::sanitize(*p.pack) + QLatin1Char('/');
  if (!single.startsWith(prefix)) return std::nullopt;
  return packDir(*p.pack) + QLatin1Char('/') + single.mid(prefix.size());
}

// The first call scans the folder, later ones answer from the set, so code that adds or removes
// singles must reset singleCache_. Paths are compared as exact strings and must be spelled the way
// scanMilk() returns them.
bool PresetManager::isSingleDownloaded(const QString& path) {
  if (!ready_) return false;
  if (!singleCache_) {
    const QStringList all = preset_paths::scanMilk(singleDir());
    singleCache_ = QSet<QString>(all.cbegin(), all.cend());
  }
  return singleCache_->contains(path);
}

QCoro::Task<std::optional<QString>> PresetManager::pathForPresetId(QString id) {
  if (!ready_ || id.isEmpty()) co_return std::nullopt;
  // Older downloads were named by their id; an id that is no plain file name names none.
  if (preset_paths::isValidSlug(id)) {
    const QString legacy = singleDir() + QLatin1Char('/') + id + QLatin1String(".milk");
    if (QFileInfo(legacy).isFile()) co_return legacy;
  }
  auto lookup = db().pmPathForPresetId(id);
  const std::optional<QString> rel = co_await std::move(lookup);
  if (!rel) co_return std::nullopt;
  const QString path = absOf(*rel);
  // A table row can outlive its file, so the path counts only while the file exists.
  if (!QFileInfo(path).isFile()) co_return std::nullopt;
  co_return path;
}

// Not a coroutine itself: the current cancel token is read during the call, before
// ensureDownloaded() can suspend.
QCoro::Task<std::optional<QString>> PresetManager::ensurePresetDownloaded(PresetInfo p) {
  return ensureDownloaded(std::move(p), DownloadCancelToken::current());
}

// Looks for a local copy before using the network: first in the installed pack, then by id, then
// at the single path. Null means the manager is not ready or the preset lacks an id or URL.
// Nothing is caught here, so an exception from the download or the database reaches the caller.
QCoro::Task<std::optional<QString>> PresetManager::ensureDownloaded(PresetInfo p,
                                                                    DownloadCancelToken::Ptr token) {
  if (!ready_ || !present(p.id) || !present(p.downloadUrl)) co_return std::nullopt;
  if (const auto packed = packPathFor(p); packed && QFileInfo(*packed).isFile()) {
    auto caching = db().cachePmPresetIds({{relOf(*packed), *p.id}});
    co_await std::move(caching);
    co_return *packed;
  }
  auto byId = pathForPresetId(*p.id);
  if (const auto existing = co_await std::move(byId)) co_return existing;
  const QString path = singlePathFor(p);
  if (QFileInfo(path).isFile()) co_return path;
  auto fetching =
      preset_downloads::downloadToFile(*p.downloadUrl, path, std::nullopt, {}, p.sha256, token);
  co_await std::move(fetching);
  auto caching = db().cachePmPresetIds({{relOf(path), *p.id}});
  co_await std::move(caching);
  // The cached set was built without the new file; kept, it would make isSingleDownloaded() deny
  // the download. The reset comes before changed(), so listeners that ask again get a fresh scan.
  singleCache_.reset();
  emit changed();
  co_return path;
}

// Downloads the items one after another, then writes the local playlist in one go. An exception
// from a download ends the import before the playlist is touched, though files already fetched
// stay on disk. An item without an id or URL yields no path and is left out, so the local list can
// be shorter than the server's.
QCoro::Task<QString> PresetManager::importServerPlaylist(PresetPlaylistInfo info) {
  const DownloadCancelToken::Ptr token = DownloadCancelToken::current();
  const QString key = QStringLiteral("srvlist:") + info.id;
  setProgress(key, 0.0);
  std::exception_ptr failure;
  QString id;
  try {
    auto fetching = QuavenDb::getPresetPlaylistItems(info.id);
    const QList<PresetInfo> items = co_await std::move(fetching);
    QList<localdb::PmPresetRef> refs;
    for (qsizetype i = 0; i < items.size(); ++i) {
      auto ensuring = ensureDownloaded(items[i], token);
      const std::optional<QString> path = co_await std::move(ensuring);
      if (path) refs.append({relOf(*path), items[i].id, items[i].name});
      // Skipped items count as done too: after the third of four items the progress is 0.75,
      // whether or not it gave a path.
      setProgress(key, double(i + 1) / double(items.size()));
    }
    auto finding = db().pmPlaylistIdForServer(info.id);
    const std::optional<QString> existing = co_await std::move(finding);
    // A playlist imported before is found by its server id and refilled, so importing again makes
    // no second one. info.name is used only on creation.
    if (existing) {
      id = *existing;
    } else {
      auto creating = db().createPmPlaylist(info.name, info.id);
      id = co_await std::move(creating);
    }
    auto setting = db().setPmPlaylistItems(id, refs);
    co_await std::move(setting);
  } catch (...) {
    // The exception is held so that the progress entry is cleared once on both outcomes, before
    // the caller sees the failure.
    failure = std::current_exception();
  }
  setProgress(key, std::nullopt);
  if (failure) std::rethrow_exception(failure);
  co_return id;
}

// A single is an orphan when no local playlist refers to its path under single/. The database is
// asked first, then the folder is scanned off the GUI thread.
QCoro::Task<QList<PresetManager::OrphanFile>> PresetManager::orphanSingles() {
  if (!ready_) co_return {};
  auto listing = db().pmPlaylistPathsUnder(QStringLiteral("single/"));
  const QStringList referenced = co_await std::move(listing);
  // The lambda captures copies of the folder, root and list, so the worker thread touches no
  // member of the manager.
  auto scan = [dir = singleDir(), root = root_, referenced] {
    const QSet<QString> used(referenced.cbegin(), referenced.cend());
    QList<OrphanFile> out;
    for (const preset_paths::MilkFile& f : preset_paths::scanMilkSized(dir))
      if (!used.contains(preset_paths::relOf(root, f.path))) out.append({f.path, f.bytes});
    std::sort(out.begin(), out.end(), [](const OrphanFile& a, const OrphanFile& b) {
      return a.path.toLower() < b.path.toLower();
    });
    return out;
  };
  co_return co_await offThread(std::move(scan));
}

// Each file is removed before its id is forgotten, so a file that could not be deleted keeps its
// id. If only the forgetting fails, the file still counts as deleted and the loop goes on.
QCoro::Task<int> PresetManager::purgeOrphanSingles() {
  singleCache_.reset();
  auto finding = orphanSingles();
  const QList<OrphanFile> orphans = co_await std::move(finding);
  int deleted = 0;
  for (const OrphanFile& f : orphans) {
    auto removing = [path = f.path] { return QFile::remove(path); };
    if (!co_await offThread(std::move(removing))) continue;  // kept: not counted
    ++deleted;
    try {
      auto forgetting = db().forgetPmPresetId(relOf(f.path));
      co_await std::move(forgetting);
    } catch (const std::exception& e) {
      logLine(logVisualizers(), QStringLiteral("[PresetManager] preset id of %1 kept: %2")
                                  .arg(f.path, QString::fromUtf8(e.what())));
    }
  }
  if (!orphans.isEmpty()) {
    // Reset a second time because isSingleDownloaded() may have refilled the set while this
    // coroutine was suspended, when some of the files still existed.
    singleCache_.reset();
    auto reapplying = reapplyIfCovers(QStringLiteral("single"));
    co_await std::move(reapplying);
    emit changed();
  }
  co_return deleted;
}

// A bundle is an orphan when no installed pack uses its key and its .users file is missing or
// blank. The folders are measured in the calling thread, so the result is kept in orphanTexCache_
// until something resets it.
QList<PresetManager::OrphanBundle> PresetManager::orphanTextureBundles() {
  if (!ready_) return {};
  if (orphanTexCache_) return *orphanTexCache_;
  QList<OrphanBundle> out;
  const QString packtex = root_ + QStringLiteral("/packtex");
  if (QFileInfo(packtex).isDir()) {
    const QSet<QString> used = texturesUsedByInstalledPacks(QString());
    for (const QString& key : QDir(packtex).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
      if (used.contains(key)) continue;
      const QString dir = packtex + QLatin1Char('/') + key;
      QFile users(dir + QStringLiteral("/.users"));
      if (users.open(QIODevice::ReadOnly) && !users.readAll().trimmed().isEmpty()) continue;
      out.append({key, treeBytes(dir)});
    }
  }
  orphanTexCache_ = out;
  return out;
}

QCoro::Task<qint64> PresetManager::purgeOrphanTextures() {
  const QList<OrphanBundle> bundles = orphanTextureBundles();
  orphanTexCache_.reset();
  qint64 freed = 0;
  for (const OrphanBundle& b : bundles) {
    // The exception becomes false inside the worker, so a folder that cannot be removed adds
    // nothing to freed and the remaining bundles still get their turn.
    auto removing = [dir = root_ + QStringLiteral("/packtex/") + b.key] {
      try {
        if (QFileInfo(dir).exists()) removeFolderTree(dir);
        return true;
      } catch (const std::exception&) {
        return false;
      }
    };
    if (co_await offThread(std::move(removing))) freed += b.bytes;
  }
  // The texture folders are pushed again only when bytes were freed, while changed() goes out
  // either way.
  if (freed > 0) {
    auto pushing = pushTextureDirs();
    co_await std::move(pushing);
  }
  emit changed();
  co_return freed;
}
