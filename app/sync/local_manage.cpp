/*
 * Creates, moves, renames and deletes entries below one of two roots, the local imports tree or
 * the online library folder, and brings the database in line. The plain functions check paths
 * against the root, work on the disk and throw LocalManageException; the coroutines run them
 * through offThread and await the database calls. A move renames on disk first, then rewrites the
 * stored paths. A delete asks the host to let go, drops the library entries if it is an import,
 * removes the file or folder and then its rows. The root check comes before the first of these
 * steps, so a path outside the root changes nothing.
 */
#include "sync/local_manage.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include "catalogue/off_thread.h"
#include "catalogue/quaven_db.h"
#include "persistence/library_identity.h"
#include "persistence/library_items.h"
#include "persistence/local_db.h"
#include "persistence/user_settings.h"
#include "platform/app_log.h"
#include "platform/file_ops.h"
#include "platform/folder_removal.h"
#include "sync/library_outbox.h"
#include "sync/local_file_host.h"
#include "sync/local_import.h"
#include "sync/local_ops.h"
#include "sync/sync_service.h"

namespace {

const char* errorName(LocalManageError e) {
  switch (e) {
    case LocalManageError::outsideImports:
      return "outsideImports";
    case LocalManageError::badName:
      return "badName";
    case LocalManageError::exists:
      return "exists";
    case LocalManageError::intoItself:
      return "intoItself";
    case LocalManageError::missing:
      return "missing";
    case LocalManageError::io:
      return "io";
  }
  return "io";
}

// Marked noreturn so that a failed check can stand as a one-line guard: nothing after it runs.
[[noreturn]] void fail(LocalManageError e) { throw LocalManageException(e); }

// canonicalFilePath follows links but is empty for a path that does not exist; such a path falls
// back to its absolute, cleaned spelling.
QString resolved(const QString& path) {
  const QString canonical = QFileInfo(path).canonicalFilePath();
  return canonical.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : canonical;
}

// cleanPath drops a trailing slash first: fileName of "a/b/" would be empty, of "a/b" it is "b".
QString cleanNameOf(const QString& path) { return QFileInfo(QDir::cleanPath(path)).fileName(); }

// Appended to the whole file name, not put in place of its extension: the image of song.mod is
// song.mod.jpg.
const char* const kSidecarExts[] = {".jpg", ".jpeg", ".png", ".webp"};

}  // namespace

LocalManageException::LocalManageException(LocalManageError e)
    : error_(e), text_(std::string("LocalManageException(") + errorName(e) + ")") {}

namespace localmanage {

// Judges the trimmed name, so a caller has to trim as well before using it, as createFolder and
// renameLocalEntry do. Refusing separators keeps the name to a single path component.
bool isValidLocalName(const QString& raw) {
  const QString name = raw.trimmed();
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
  for (const QChar c : name) {
    if (c.unicode() < 32) return false;
    if (QStringView(u"/\\:*?\"<>|").contains(c)) return false;
  }
  return true;
}

bool isUnder(const QString& path, const QString& root) {
  if (path.isEmpty() || root.isEmpty()) return false;
  // Equality is tested separately because isInsideRoot holds for places below the root, while here
  // the root itself must pass too: it is a valid parent for a new folder.
  return resolved(path) == resolved(root) || QuavenDb::isInsideRoot(path, root);
}

bool movesIntoItself(const QString& src, const QString& dest) {
  // The slash keeps neighbours apart: moving /x/ab to /x/abc is allowed, to /x/ab/c it is refused.
  const QString s = QDir::cleanPath(src), d = QDir::cleanPath(dest);
  return d == s || d.startsWith(s + QLatin1Char('/'));
}

QString freeName(const QString& path, const std::function<bool(const QString&)>& exists) {
  if (!exists(path)) return path;
  for (int n = 2; n <= 999; ++n) {
    const QString candidate = fileops::numbered(path, n);
    if (!exists(candidate)) return candidate;
  }
  // The name answered here is taken, so a caller must follow up with an operation that refuses to
  // replace.
  return path;
}

void ensureStrictlyInside(const QString& path, const QString& root) {
  if (!QuavenDb::isInsideRoot(path, root)) fail(LocalManageError::outsideImports);
}

QString createFolder(const QString& root, const QString& parent, const QString& name) {
  if (!isValidLocalName(name)) fail(LocalManageError::badName);
  if (!isUnder(parent, root)) fail(LocalManageError::outsideImports);
  const QString path = QDir(parent).filePath(name.trimmed());
  // mkpath also succeeds for a folder that is already there, so a clash has to be caught before
  // it.
  if (QFileInfo(path).isDir()) fail(LocalManageError::exists);
  if (!QDir().mkpath(path)) fail(LocalManageError::io);
  return path;
}

Moved moveOnDisk(const QString& root, const QString& src, const QString& dest) {
  if (!isUnder(src, root) || !isUnder(dest, root)) fail(LocalManageError::outsideImports);
  // This also refuses a move to the entry's present place, which freeName would otherwise see as a
  // clash and turn into a rename to number 2.
  if (movesIntoItself(src, dest)) fail(LocalManageError::intoItself);
  const QFileInfo fi(src);
  const bool isDir = fi.isDir(), isFile = fi.isFile();
  // QFileInfo follows links, so a link whose target is gone is neither folder nor file and counts
  // as missing.
  if (!isDir && !isFile) fail(LocalManageError::missing);
  // exists() is false for a dangling link although the name is taken, hence the second test.
  const QString target = freeName(
      dest, [](const QString& p) { return QFileInfo::exists(p) || QFileInfo(p).isSymLink(); });
  if (!QDir().mkpath(QFileInfo(target).absolutePath())) fail(LocalManageError::io);
  QString why;
  // Never replaces: when every name is taken the move fails here.
  if (!fileops::renameNoReplace(src, target, &why)) {
    logLine(logSync(), QStringLiteral("[LocalManage] move refused: ") + why);
    fail(LocalManageError::io);
  }
  // Sidecars follow the name finally given: if the file became number 2, its image is named after
  // number 2. A sidecar that cannot be renamed stays behind without failing the move, since the
  // file itself has already gone over.
  if (isFile)
    for (const char* ext : kSidecarExts) {
      const QString side = src + QLatin1String(ext);
      if (QFileInfo::exists(side)) fileops::renameNoReplace(side, target + QLatin1String(ext));
    }
  return {target, isDir};
}

void cleanCompanionsAfterDelete(const QString& dir, const QString& deletedName, const QString& root,
                                bool prune) {
  const QFileInfoList listing =
      QDir(dir).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  if (!QFileInfo(dir).isDir()) return;
  QStringList audio, rest;
  for (const QFileInfo& fi : listing) {
    // Links are left in place and count neither as music nor as leftovers.
    if (fi.isSymLink()) continue;
    (localAudioFormatOf(fi.fileName()) ? audio : rest) << fi.fileName();
  }
  for (const QString& name : rest) {
    // One claim from the remaining music is enough: after song.mod is deleted, song.txt stays as
    // long as song.xm is there.
    bool kept = false;
    for (const QString& a : audio)
      if (localImportCompanionClaims(a, name)) kept = true;
    if (kept) continue;
    if (audio.isEmpty() || localImportCompanionClaims(deletedName, name))
      QFile::remove(QDir(dir).filePath(name));
  }
  // Subfolders are not in the listing above, but pruneEmptyDirs stops at a folder that still holds
  // one.
  if (prune && audio.isEmpty()) pruneEmptyDirs(dir, root);
}

void pruneEmptyDirs(const QString& dir, const QString& root) {
  QString d = QDir::cleanPath(dir);
  // Climbs one parent a round and ends at the root at the latest, as the root is not inside
  // itself. With root/a/b, where a holds nothing but the empty b, b goes, then a, and root stays.
  while (QuavenDb::isInsideRoot(d, root)) {
    const QFileInfo fi(d);
    if (!fi.isDir() || fi.isSymLink()) return;
    if (!QDir(d)
             .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
             .isEmpty())
      return;
    // rmdir takes empty folders only, so a file that arrives after the listing ends the climb
    // instead of being lost.
    if (!QDir().rmdir(d)) return;
    d = QFileInfo(d).absolutePath();
  }
}

// ---------------------------------------------------------------- the screens' operations

namespace {

// The library references a file is held under: the path, and the path with each of its
// subsongs (a favourite subsong 3 is a library item of its own).
QCoro::Task<QStringList> libraryFormsOf(LocalDb* db, QString path) {
  QCoro::Task<QStringList> refs = db->call(localdb::libraryTrackRefsOfFile, path);
  co_return co_await std::move(refs);
}

QCoro::Task<void> forgetInLibrary(LocalDb* db, QStringList forms, bool withProgress) {
  if (forms.isEmpty()) co_return;
  // Waits for the account settings to load, so that a stored token is seen. Without a token the
  // entries still go, but nothing is recorded for the account.
  const UserSettings* us = co_await UserSettings::whenAccountLoaded();
  const bool record = us && us->hasAuthToken();
  const localdb::AppRoots roots = localdb::standardAppRoots();
  QCoro::Task<void> batch = db->runBatchWrites([forms, record, roots, withProgress](sqlite3* c) {
    for (int i = 0; i < forms.size(); ++i) {
      // Counted from 1, so that the last post equals the total announced by
      // deleteLocalImportFolder.
      if (withProgress) LocalOps::post([i](LocalOps& ops) { ops.progress(i + 1); });
      if (record) libraryoutbox::recordTrackMembership(c, roots, forms[i], false);
      localdb::removeFromLibrary(c, QStringLiteral("track"), forms[i]);
    }
  });
  co_await std::move(batch);
}

// The file and its rows go.
QCoro::Task<void> deleteLocalTrack(LocalDb* db, QString path, QString root) {
  ensureStrictlyInside(path, root);
  auto removal = offThread([path] {
    // A file that is already gone is no error, because its rows still have to go. A failed removal
    // throws before the rows are touched, so they stay as long as the file does.
    if (QFileInfo::exists(path) && !QFile::remove(path))
      throw std::runtime_error("cannot delete " + path.toStdString());
  });
  co_await std::move(removal);
  QCoro::Task<int> rows = db->deleteEntriesUnderPath(path);
  co_await std::move(rows);
}

QCoro::Task<void> deleteLocalAlbumDir(LocalDb* db, QString dir, QString root) {
  ensureStrictlyInside(dir, root);
  auto removal = offThread([dir] { removeFolderTree(dir); });
  co_await std::move(removal);
  QCoro::Task<int> rows = db->deleteEntriesUnderPath(dir);
  co_await std::move(rows);
}

QCoro::Task<void> letGoOf(LocalFileHost* host, QString path, bool folder) {
  if (!host) co_return;
  QCoro::Task<void> done = folder ? host->releaseFolder(path) : host->releaseTrack(path);
  co_await std::move(done);
}

}  // namespace

QCoro::Task<QString> createLocalFolder(QString parent, QString name) {
  const QString root = localImportsDir();
  auto work = offThread([root, parent, name] { return createFolder(root, parent, name); });
  co_return co_await std::move(work);
}

QCoro::Task<QString> moveLocalEntry(LocalFileHost* host, QString src, QString dest) {
  const QString root = localImportsDir();
  auto work = offThread([root, src, dest] { return moveOnDisk(root, src, dest); });
  // From here on moved.target counts, not dest: a clash may have given the entry a number.
  const Moved moved = co_await std::move(work);
  try {
    QCoro::Task<void> rewrite =
        LocalDb::instance()->rewriteLocalPathPrefix(src, root, moved.isDir, moved.target);
    co_await std::move(rewrite);
  } catch (const std::exception& e) {
    logLine(logSync(),
            QStringLiteral("[LocalManage] paths not rewritten: ") + QString::fromUtf8(e.what()));
    // The caller sees a database failure as io; its cause is in the log.
    fail(LocalManageError::io);
  }
  LibraryPresence::shared().invalidate();
  if (host) host->artworkChanged();
  co_return moved.target;
}

QCoro::Task<QString> renameLocalEntry(LocalFileHost* host, QString path, QString newName) {
  if (!isValidLocalName(newName)) fail(LocalManageError::badName);
  // Without cleanPath a trailing slash would shift the parent: "a/b/" would yield a/b instead of
  // a, and the entry would be sent below itself.
  QCoro::Task<QString> move = moveLocalEntry(
      host, path, QDir(QFileInfo(QDir::cleanPath(path)).absolutePath()).filePath(newName.trimmed()));
  co_return co_await std::move(move);
}

QCoro::Task<int> moveLocalEntries(LocalFileHost* host, QStringList sources, QString destFolder) {
  int moved = 0;
  // One after the other, so that the second of two sources with the same file name finds the first
  // in place and takes a number.
  for (const QString& src : sources) {
    try {
      QCoro::Task<QString> move = moveLocalEntry(host, src, QDir(destFolder).filePath(cleanNameOf(src)));
      co_await std::move(move);
      ++moved;
    } catch (const std::exception& e) {
      logLine(
          logSync(),
          QStringLiteral("[LocalManage] %1 not moved: %2").arg(src, QString::fromUtf8(e.what())));
    }
  }
  co_return moved;
}

QCoro::Task<void> deleteLocalImportTrack(LocalFileHost* host, QString path) {
  const QString root = localImportsDir();
  // Checked before the player is asked to let go, so a wrong path interrupts nothing.
  ensureStrictlyInside(path, root);
  LocalOpScope scope(LocalOpKind::delete_, cleanNameOf(path));
  LocalDb* db = LocalDb::instance();
  QCoro::Task<void> letGo = letGoOf(host, path, false);
  co_await std::move(letGo);
  // The references are gathered and dropped while the file's rows still exist; deleteLocalTrack
  // removes those.
  QCoro::Task<QStringList> formsOf = libraryFormsOf(db, path);
  const QStringList forms = co_await std::move(formsOf);
  QCoro::Task<void> forgotten = forgetInLibrary(db, forms, false);
  co_await std::move(forgotten);
  QCoro::Task<void> deleted = deleteLocalTrack(db, path, root);
  co_await std::move(deleted);
  const QString dir = QFileInfo(path).absolutePath(), name = cleanNameOf(path);
  // Without pruning: an import folder stays even when its last file went, unlike a download
  // folder.
  auto clean = offThread([dir, name, root] { cleanCompanionsAfterDelete(dir, name, root, false); });
  co_await std::move(clean);
}

QCoro::Task<void> deleteLocalImportFolder(LocalFileHost* host, QString relDir) {
  const QString root = localImportsDir();
  QString label = relDir;
  while (label.endsWith(QLatin1Char('/'))) label.chop(1);
  const QString full = QDir::cleanPath(QDir(root).filePath(label));
  // "" or "/" would name the whole tree, ".." a place outside it: only a folder strictly
  // inside the imports tree is ever deleted.
  ensureStrictlyInside(full, root);
  LocalOpScope scope(LocalOpKind::delete_, cleanNameOf(full));
  LocalDb* db = LocalDb::instance();
  QCoro::Task<void> letGo = letGoOf(host, full, true);
  co_await std::move(letGo);
  // The closing slash keeps neighbours out: with the prefix "a/b/" the import a/bc/x.mod does not
  // match.
  const QString prefix = QDir(root).relativeFilePath(full) + QLatin1Char('/');
  QCoro::Task<QList<QPair<QString, TrackRecord>>> importsOf = db->getLocalImports();
  const auto imports = co_await std::move(importsOf);
  QStringList forms;
  for (const auto& [rel, track] : imports) {
    if (!rel.startsWith(prefix)) continue;
    QCoro::Task<QStringList> formsOf = libraryFormsOf(db, track.filePath);
    forms += co_await std::move(formsOf);
  }
  if (!forms.isEmpty()) {
    // The total counts library references, not files: one file adds the path and each subsong
    // reference found for it.
    LocalOps::post(
        [n = int(forms.size())](LocalOps& ops) { ops.phase(LocalOpPhase::registering, n); });
    QCoro::Task<void> forgotten = forgetInLibrary(db, forms, true);
    co_await std::move(forgotten);
  }
  LocalOps::post([](LocalOps& ops) { ops.phase(LocalOpPhase::deleting); });
  QCoro::Task<void> deleted = deleteLocalAlbumDir(db, full, root);
  co_await std::move(deleted);
  if (SyncService* sync = SyncService::existing()) sync->kick();
}

// Unlike for an import, the library references are not dropped here; the file, its rows, its
// companions and the emptied folders go.
QCoro::Task<void> deleteDownloadedTrack(LocalFileHost* host, QString path) {
  const QString root = QuavenDb::onlineLibraryDir();
  ensureStrictlyInside(path, root);
  LocalDb* db = LocalDb::instance();
  QCoro::Task<void> letGo = letGoOf(host, path, false);
  co_await std::move(letGo);
  QCoro::Task<void> deleted = deleteLocalTrack(db, path, root);
  co_await std::move(deleted);
  const QString dir = QFileInfo(path).absolutePath(), name = cleanNameOf(path);
  auto clean = offThread([dir, name, root] { cleanCompanionsAfterDelete(dir, name, root, true); });
  co_await std::move(clean);
}

QCoro::Task<void> deleteDownloadedFolder(LocalFileHost* host, QString dir) {
  const QString root = QuavenDb::onlineLibraryDir();
  ensureStrictlyInside(dir, root);
  LocalDb* db = LocalDb::instance();
  QCoro::Task<void> letGo = letGoOf(host, dir, true);
  co_await std::move(letGo);
  QCoro::Task<void> deleted = deleteLocalAlbumDir(db, dir, root);
  co_await std::move(deleted);
  // The climb starts at the parent, because pruneEmptyDirs returns at once for a folder that no
  // longer exists.
  const QString parent = QFileInfo(QDir::cleanPath(dir)).absolutePath();
  auto prune = offThread([parent, root] { pruneEmptyDirs(parent, root); });
  co_await std::move(prune);
}

}  // namespace localmanage
