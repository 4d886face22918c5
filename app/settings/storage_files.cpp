/*
 * Measures, lists and deletes the stored files of each category. StorageFolders maps a kind to the
 * folders that are walked and to the root its deletions must stay in. Removals of single files and
 * of trees go through isInside, which compares canonical paths, so a listing cannot widen what may
 * be deleted. deleteSelection ties it together: refuse paths outside the root, release tracks,
 * delete on a pool thread, then write to the database only for the paths that are gone.
 */
#include "settings/storage_files.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

#include "catalogue/quaven_db.h"
#include "persistence/library_identity.h"
#include "persistence/library_items.h"
#include "persistence/local_db.h"
#include "persistence/local_files.h"
#include "persistence/user_settings.h"
#include "platform/app_log.h"
#include "platform/folder_removal.h"
#include "sync/library_outbox.h"
#include "sync/local_import.h"
#include "sync/local_file_host.h"
#include "sync/local_manage.h"

StorageFolders StorageFolders::standard() {
  const QString support = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
  StorageFolders f;
  try {
    // When baseDir() throws, downloads stays empty. An empty folder measures as 0/0, lists
    // nothing, and as a root makes isInside refuse every path.
    f.downloads = QuavenDb::baseDir() + QStringLiteral("/online");
  } catch (const std::exception&) {
    // No documents folder: nothing is downloaded.
  }
  f.localImports = localImportsDir();
  f.soundfonts = support + QStringLiteral("/quaven_data/soundfonts");
  f.projectm = support + QStringLiteral("/quaven_data/projectm");
  f.artwork = cache + QStringLiteral("/artwork");
  return f;
}

QStringList StorageFolders::foldersOf(StorageKind kind) const {
  switch (kind) {
    case StorageKind::downloads:
      return {downloads};
    case StorageKind::localImports:
      return {localImports};
    case StorageKind::soundfonts:
      return {soundfonts};
    case StorageKind::artwork:
      return {artwork};
    case StorageKind::presets: {
      QStringList out;
      for (const QString& sub : kPresetSubfolders) out << projectm + QLatin1Char('/') + sub;
      return out;
    }
  }
  // Reached only by a value that is none of the enumerators; rootOf then turns the empty list into
  // an empty string through value(0).
  return {};
}

QString StorageFolders::rootOf(StorageKind kind) const {
  // Presets are walked in sub-folders but rooted one level up, so that each sub-folder lies
  // strictly inside the root and can itself be removed as a tree.
  return kind == StorageKind::presets ? projectm : foldersOf(kind).value(0);
}

namespace storagefiles {

namespace {

constexpr QDir::Filters kFiles = QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks;

// The added slash keeps siblings with a common prefix apart: with root /m/on, /m/on/a passes but
// /m/online/a does not, nor does /m/on itself.
bool under(const QString& real, const QString& realRoot) {
  return !realRoot.isEmpty() && real.startsWith(realRoot + QLatin1Char('/'));
}

}  // namespace

CategoryStat statDir(const QString& folder) {
  CategoryStat s;
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) return s;
  // Counted as the walk goes: no listing is collected first.
  QDirIterator it(folder, kFiles, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    ++s.files;
    s.bytes += std::max<qint64>(0, it.fileInfo().size());
  }
  return s;
}

QList<StorageEntry> listFiles(const QStringList& folders, const QHash<QString, QString>& albumNames) {
  QList<StorageEntry> out;
  for (const QString& folder : folders) {
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) continue;
    const QDir base(folder);
    QDirIterator it(folder, kFiles, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      // The entry keeps the real path for deletion; the readable name serves only sorting,
      // filtering and display.
      out.append({path, localdb::readableRelPath(base.relativeFilePath(path), albumNames),
                  std::max<qint64>(0, it.fileInfo().size())});
    }
  }
  std::sort(out.begin(), out.end(), [](const StorageEntry& a, const StorageEntry& b) {
    return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
  });
  return out;
}

QList<StorageEntry> filtered(const QList<StorageEntry>& entries, const QString& filter) {
  const QString f = filter.trimmed().toLower();
  if (f.isEmpty()) return entries;
  QList<StorageEntry> out;
  for (const StorageEntry& e : entries)
    if (e.name.toLower().contains(f)) out << e;
  return out;
}

// Only the parent folder is resolved, then the file name is put back, so a link is judged by where
// it lies and not by its target. With root /m/on, /m/on/a/x resolves /m/on/a and passes; if a is a
// link to /etc the result is /etc/x and is refused. A missing parent has no canonical path and is
// refused as well.
bool isInside(const QString& path, const QString& root) {
  if (path.isEmpty() || root.isEmpty() || !QDir::isAbsolutePath(path)) return false;
  // "..", "." and doubled separators are refused outright rather than resolved.
  if (QDir::cleanPath(path) != path) return false;
  const QString realRoot = QFileInfo(root).canonicalFilePath();
  const QFileInfo fi(path);
  const QString realDir = QFileInfo(fi.absolutePath()).canonicalFilePath();
  if (realRoot.isEmpty() || realDir.isEmpty() || fi.fileName().isEmpty()) return false;
  return under(realDir + QLatin1Char('/') + fi.fileName(), realRoot);
}

bool removeFileInside(const QString& path, const QString& root) {
  if (!isInside(path, root)) return false;
  const QFileInfo fi(path);
  // exists() looks through a link, so a link whose target is gone reports false; the isSymLink
  // test keeps it removable.
  if (!fi.exists() && !fi.isSymLink()) return false;
  if (fi.isDir() && !fi.isSymLink()) return false;
  return QFile::remove(path);  // a link goes itself; what it points to stays
}

bool removeTreeInside(const QString& folder, const QString& root) {
  if (!isInside(folder, root)) return false;
  try {
    removeFolderTree(folder);
    return true;
  } catch (const std::exception& e) {
    logLine(logSettings(), QStringLiteral("[storage] ") + QString::fromUtf8(e.what()));
    return false;
  }
}

bool clearFolderInside(const QString& folder, const QString& root) {
  // A missing folder counts as already cleared. A folder that is itself a link is refused, since
  // clearing it would empty its target.
  const QFileInfo fi(folder);
  if (!fi.exists()) return true;
  const QString real = fi.canonicalFilePath();
  const QString realRoot = QFileInfo(root).canonicalFilePath();
  if (fi.isSymLink() || !fi.isDir() || realRoot.isEmpty() ||
      (real != realRoot && !under(real, realRoot)))
    return false;
  bool ok = true;
  const QFileInfoList entries = QDir(folder).entryInfoList(
      QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QFileInfo& e : entries) {
    const QString p = e.absoluteFilePath();
    // The removal stands before "&& ok" so that it runs for every entry even after a failure; with
    // the operands swapped, the first failure would short-circuit the rest.
    ok = (e.isDir() && !e.isSymLink() ? removeTreeInside(p, root) : removeFileInside(p, root)) && ok;
  }
  return ok;
}

// The arguments are taken by value because the coroutine outlives the call across its suspensions;
// host is a plain pointer and must stay valid until the releases are done.
QCoro::Task<QStringList> deleteSelection(StorageKind kind, QStringList targets,
                                         StorageFolders folders, LocalFileHost* host) {
  const QString root = folders.rootOf(kind);
  const bool tracked = kind == StorageKind::downloads || kind == StorageKind::localImports;
  QStringList allowed;
  for (const QString& t : targets) {
    if (isInside(t, root))
      allowed << t;
    else
      logLine(logSettings(), QStringLiteral("[storage] refused outside its folder: ") + t);
  }
  if (tracked && host) {
    // Released one after another and before the removal starts, so each release has completed by
    // the time its file is deleted.
    for (const QString& path : allowed) {
      QCoro::Task<void> letGo = host->releaseTrack(path);
      co_await std::move(letGo);
    }
  }
  // The task works on copies, and removeFileInside checks the path against the root again right
  // before deleting. A file that cannot be removed is left out of the answer and so keeps its
  // database rows.
  auto removal = QtConcurrent::run([allowed, root] {
    QStringList gone;
    for (const QString& path : allowed) {
      const QFileInfo fi(path);
      // A file that vanished meanwhile still takes its rows with it.
      if (!fi.exists() && !fi.isSymLink())
        gone << path;
      else if (removeFileInside(path, root))
        gone << path;
    }
    return gone;
  });
  const QStringList gone = co_await removal;
  if (!tracked || gone.isEmpty()) co_return gone;

  const UserSettings* us = co_await UserSettings::whenAccountLoaded();
  // Without loaded settings or a token the library references still go locally; only the outbox
  // record is skipped.
  const bool record = us && us->hasAuthToken();
  const bool imports = kind == StorageKind::localImports;
  const localdb::AppRoots roots = localdb::standardAppRoots();
  QCoro::Task<void> batch =
      LocalDb::instance()->runBatchWrites([gone, imports, record, roots](sqlite3* c) {
        for (const QString& path : gone) {
          if (imports) {
            // The references are handled before the path's entries are deleted, and each removal
            // is recorded in the same batch that carries it out.
            for (const QString& ref : localdb::libraryTrackRefsOfFile(c, path)) {
              if (record) libraryoutbox::recordTrackMembership(c, roots, ref, false);
              localdb::removeFromLibrary(c, QStringLiteral("track"), ref);
            }
          }
          localdb::deleteEntriesUnderPath(c, path, false);
        }
      });
  co_await std::move(batch);
  // Invalidated only once the batch has finished, so that a reload does not pick up the state from
  // before the deletion.
  LibraryPresence::shared().invalidate();
  co_return gone;
}

}  // namespace storagefiles
