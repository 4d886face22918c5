/*
 * Deletes the files directly inside the artwork folder of a cache root and returns how many went;
 * subfolders and the folder itself stay.
 */
#include "persistence/artwork_cache_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

int clearArtworkCacheFiles(const QString& cacheRoot) {
  // An empty root would resolve to an artwork folder in the working directory.
  if (cacheRoot.isEmpty()) return 0;
  const QString folder = QDir(cacheRoot).filePath(QStringLiteral("artwork"));
  const QFileInfo dirInfo(folder);
  // A linked artwork folder would send the deletions somewhere else.
  if (dirInfo.isSymLink() || !dirInfo.isDir()) return 0;
  int removed = 0;
  const QFileInfoList entries =
      QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QFileInfo& fi : entries) {
    // isFile() follows links, so links need their own test.
    if (fi.isSymLink() || !fi.isFile()) continue;
    // A file that cannot be removed is not counted, and the loop goes on.
    if (QFile::remove(fi.absoluteFilePath())) ++removed;
  }
  return removed;
}
