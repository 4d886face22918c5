/*
 * Reads the spooled body by reopening its temporary file by name, and moves it to its final path
 * once. An object without a file, whether default-built or already committed, reads as empty, and
 * committing it throws. A commit that throws leaves the file owned, so the destructor still
 * removes it.
 */
#include "catalogue/fetched_file.h"

#include "catalogue/catalogue_errors.h"
#include "catalogue/quaven_db.h"
#include "platform/file_ops.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>
#include <cstdio>

// Defaulted here, where QTemporaryFile is complete: unique_ptr needs the full type to delete it.
FetchedFile::FetchedFile() = default;
FetchedFile::FetchedFile(std::unique_ptr<QTemporaryFile> file) : file_(std::move(file)) {}
FetchedFile::FetchedFile(FetchedFile&&) noexcept = default;
FetchedFile& FetchedFile::operator=(FetchedFile&&) noexcept = default;
FetchedFile::~FetchedFile() = default;

QString FetchedFile::path() const { return file_ ? file_->fileName() : QString(); }
qint64 FetchedFile::size() const { return file_ ? QFileInfo(file_->fileName()).size() : 0; }

QByteArray FetchedFile::head(qint64 n) const {
  QFile f(path());
  return f.open(QIODevice::ReadOnly) ? f.read(n) : QByteArray();
}

QByteArray FetchedFile::readAll() const {
  QFile f(path());
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void FetchedFile::commitTo(const QString& target, const QString& root, bool sync) {
  if (!file_) throw CatalogueError(QStringLiteral("no fetched body to commit"));
  QuavenDb::ensureInsideRoot(target, root);
  const QString dir = QFileInfo(target).absolutePath();
  QDir().mkpath(dir);
  file_->close();
  // The body reaches the disk before its name does: after a crash the target is either the
  // old file or the whole new one.
  if (sync && !fileops::syncFile(file_->fileName()))
    throw CatalogueError(QStringLiteral("cannot write %1").arg(target));
  // rename(2) replaces the target atomically; across file systems copy through QSaveFile.
  if (std::rename(QFile::encodeName(file_->fileName()).constData(),
                  QFile::encodeName(target).constData()) == 0) {
    // The temporary name is gone after the rename, so nothing may be removed by it any more.
    file_->setAutoRemove(false);
    file_.reset();
    // The new name is an entry in the folder, so the folder is synced as well for the name to
    // last.
    if (sync) fileops::syncFolder(dir);
    return;
  }
  QFile in(file_->fileName());
  QSaveFile out(target);
  if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
    throw CatalogueError(QStringLiteral("cannot write %1").arg(target));
  QByteArray chunk;
  while (!(chunk = in.read(1 << 20)).isEmpty())
    if (out.write(chunk) != chunk.size())
      throw CatalogueError(QStringLiteral("cannot write %1").arg(target));
  if (!out.commit()) throw CatalogueError(QStringLiteral("cannot write %1").arg(target));
  // This body was copied, not moved, so auto-removal stays on and deletes the temporary file.
  file_.reset();
}
