#pragma once
// File operations the local-file code shares: sameness by content (a streamed SHA-256, so
// two files of one name and one size are never taken for each other), the "name (n).ext"
// form of a taken name, a rename that never replaces what is already there, and syncing
// a file or a folder to the disk. Any
// thread; plain, blocking file-system calls: keep them off the UI thread.

#include <QByteArray>
#include <QString>

namespace fileops {

// SHA-256 of the file's bytes, read in blocks; empty when the file cannot be read.
QByteArray sha256(const QString& path);
// Same length and same SHA-256; false when either cannot be read.
bool sameContent(const QString& a, const QString& b);
// folder/stem + " (n)" + extension: tune.mod -> tune (2).mod; a folder or a name without
// a dot (or with only a leading one) takes the number at its end.
QString numbered(const QString& path, int n);
// Renames from to to in one step unless an entry already stands at to. False with a
// reason when it exists or the rename fails; nothing is ever replaced.
bool renameNoReplace(const QString& from, const QString& to, QString* error = nullptr);
// Waits until the file's bytes are on the disk, so that a rename can never publish a file
// still in flight; false when it cannot be opened or synced.
bool syncFile(const QString& path);
// The same for a folder's entries (a name just created or renamed); best effort.
void syncFolder(const QString& dir);

}  // namespace fileops
