/*
 * Deletes the link, file or folder at a path and turns a failed removal into an exception.
 */
#include "platform/folder_removal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

void removeFolderTree(const QString& path) {
  const QFileInfo info(path);
  // Tested before exists(), which follows the link and reports a dangling one as missing.
  if (info.isSymLink()) {
    if (!QFile::remove(path))
      throw std::runtime_error("cannot remove the link " + path.toStdString());
    return;
  }
  if (!info.exists()) return;
  // Links inside are removed as entries, not followed.
  if (!(info.isDir() ? QDir(path).removeRecursively() : QFile::remove(path)))
    throw std::runtime_error("cannot delete " + path.toStdString());
}
