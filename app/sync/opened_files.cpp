/*
 * Clears old, unreferenced files out of one folder. prune first has the database list the paths
 * still in use, then hands that set and an age limit to a pool thread that deletes the rest. Both
 * sides compare paths as plain strings, so they have to be spelled alike.
 */
#include "sync/opened_files.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

#include "persistence/library_items.h"
#include "persistence/local_db.h"
#include "platform/app_log.h"

QString OpenedFiles::dir() {
  return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
      .filePath(QStringLiteral("opened"));
}

QSet<QString> OpenedFiles::referencedPaths(sqlite3* db, const QString& folder) {
  using namespace localdb;
  // The union of three queries: tracks in use, track entries of the library, and playlist rows
  // holding a path themselves. A path missed here leaves its file open to deletion.
  QSet<QString> paths;
  for (const Row& r : query(db,
                            "SELECT DISTINCT file_path FROM tracks WHERE file_path IS NOT NULL AND "
                            "(id IN (SELECT track_id FROM playlist_tracks WHERE track_id IS NOT "
                            "NULL) OR is_favorite = 1 OR in_library = 1 OR id IN (SELECT ref_id "
                            "FROM library_items) OR (online_id IS NOT NULL AND online_id IN "
                            "(SELECT ref_id FROM library_items)))"))
    paths.insert(text(r.value("file_path")));
  // Library entries and playlist rows that name a file by its path refer to it as well.
  for (const Row& r : query(db, "SELECT ref_id FROM library_items WHERE type = 'track'"))
    paths.insert(splitLibraryRefId(text(r.value("ref_id"))).path);
  for (const Row& r :
       query(db, "SELECT DISTINCT file_path FROM playlist_tracks WHERE file_path IS NOT NULL"))
    paths.insert(text(r.value("file_path")));
  // The slash keeps out sibling folders: with /a/opened, the path /a/opened2/x does not match.
  const QString prefix = folder + QLatin1Char('/');
  QSet<QString> inside;
  for (const QString& p : paths)
    if (p.startsWith(prefix)) inside.insert(p);
  return inside;
}

int OpenedFiles::pruneFolder(const QString& folder, const QSet<QString>& refs,
                             const QDateTime& cutoff) {
  int removed = 0;
  const QFileInfoList entries =
      QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QFileInfo& fi : entries) {
    // isFile follows links, so a link to a file would pass it; hence the separate link test.
    if (fi.isSymLink() || !fi.isFile()) continue;
    // Joined from folder and name, giving the same spelling as the prefix used in referencedPaths.
    const QString path = QDir(folder).filePath(fi.fileName());
    if (refs.contains(path)) continue;
    if (fi.lastModified() >= cutoff) continue;
    if (QFile::remove(path)) ++removed;
  }
  return removed;
}

QCoro::Task<void> OpenedFiles::prune(LocalDb* db) {
  try {
    const QString folder = dir();
    if (!QFileInfo(folder).isDir() || !db) co_return;
    QSet<QString> refs = co_await db->call(&OpenedFiles::referencedPaths, folder);
    const QDateTime cutoff = QDateTime::currentDateTimeUtc().addDays(-kPruneAgeDays);
    // The lambda owns copies of all it needs, as it runs on another thread.
    auto work = QtConcurrent::run(
        [folder, refs = std::move(refs), cutoff] { return pruneFolder(folder, refs, cutoff); });
    const int removed = co_await work;
    if (removed > 0)
      logLine(logSync(), QStringLiteral("[OpenedFiles] pruned %1 old file(s)").arg(removed));
  } catch (const std::exception& e) {
    logLine(logSync(),
            QStringLiteral("[OpenedFiles] prune failed: ") + QString::fromUtf8(e.what()));
  }
}
