#pragma once
// Local file management: new folders, moves and renames inside the local imports tree, and
// deleting imported or downloaded files and folders with their companions, their library
// entries and their rows, after the player has let go of them. Names follow one rule;
// clashes take "name (n)"; a move never replaces an entry (the rename itself refuses to),
// and a delete only ever removes something that lies strictly inside its own root.
//
// The rules and the disk work are plain functions (any thread but the UI's: they block);
// the operations of the screens are tasks that run the disk work on a pool thread and the
// database through LocalDb. Deleting shows as a long local operation.

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <string>

class LocalFileHost;

enum class LocalManageError { outsideImports, badName, exists, intoItself, missing, io };

class LocalManageException : public std::exception {
public:
  explicit LocalManageException(LocalManageError e);
  LocalManageError error() const { return error_; }
  const char* what() const noexcept override { return text_.c_str(); }

private:
  LocalManageError error_;
  std::string text_;
};

namespace localmanage {

bool isValidLocalName(const QString& name);
// path is root or lies inside it, links resolved.
bool isUnder(const QString& path, const QString& root);
bool movesIntoItself(const QString& src, const QString& dest);
// path when free, else the first free "name (n)" for n = 2..999, else path itself.
QString freeName(const QString& path, const std::function<bool(const QString&)>& exists);

// ---- disk work with the root given; they throw LocalManageException ----
QString createFolder(const QString& root, const QString& parent, const QString& name);
struct Moved {
  QString target;
  bool isDir = false;
};
// Checks, then renames src to a free name at dest (image sidecars of a file follow).
Moved moveOnDisk(const QString& root, const QString& src, const QString& dest);
// Throws outsideImports unless path lies strictly inside root (never root itself).
void ensureStrictlyInside(const QString& path, const QString& root);
// After a file of dir went: non-audio leftovers that no remaining music file claims go when
// the deleted file claimed them or when no music is left; then, with prune, emptied folders.
void cleanCompanionsAfterDelete(const QString& dir, const QString& deletedName, const QString& root,
                                bool prune = true);
// Removes dir and its emptied parents while they lie strictly inside root and are empty.
void pruneEmptyDirs(const QString& dir, const QString& root);

// ---- the screens' operations (UI thread) ----
// host: the player lets go before a delete and artwork is looked up after a move; none: those
// steps are skipped. Removals reach the account through the synchroniser the shell started.
QCoro::Task<QString> createLocalFolder(QString parent, QString name);
QCoro::Task<QString> moveLocalEntry(LocalFileHost* host, QString src, QString dest);
QCoro::Task<QString> renameLocalEntry(LocalFileHost* host, QString path, QString newName);
// Moves each into destFolder; an entry that fails is passed over. Answers how many moved.
QCoro::Task<int> moveLocalEntries(LocalFileHost* host, QStringList sources, QString destFolder);
QCoro::Task<void> deleteLocalImportTrack(LocalFileHost* host, QString path);
// relDir: a folder relative to the imports tree, ending in "/".
QCoro::Task<void> deleteLocalImportFolder(LocalFileHost* host, QString relDir);
QCoro::Task<void> deleteDownloadedTrack(LocalFileHost* host, QString path);
QCoro::Task<void> deleteDownloadedFolder(LocalFileHost* host, QString dir);

}  // namespace localmanage
