/*
 * Keeps an import's files in a locked folder beside the imports tree and moves them into place
 * under a journal that can be undone. Each record is written before its step, so the journal holds
 * intentions; movedInto() compares them with the disk to learn which moves took place. An import
 * stages its files, calls moveIn(), and ends with commit() or rollBack(). sweep() applies the same
 * undo to folders whose lock nobody holds.
 */
#include "sync/import_staging.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

#include "platform/app_log.h"
#include "platform/file_ops.h"
#include "platform/folder_removal.h"

namespace {

const QString kJournal = QStringLiteral("journal");
const QString kTree = QStringLiteral("tree");
// Journal records, one JSON array a line (names may hold any character but "/" and NUL):
// a folder made in the tree, and a staged file about to move to its place there.
const QString kFolderMade = QStringLiteral("D");
const QString kMove = QStringLiteral("M");

// The open descriptor is the lock: closing it releases the folder, and so does the end of the
// process, which is how sweep() recognises an abandoned import. LOCK_NB makes a held lock fail at
// once instead of waiting, and O_CLOEXEC keeps a program started meanwhile from inheriting it.
int lockFolder(const QString& folder) {
  const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

void removeQuietly(const QString& folder) {
  try {
    removeFolderTree(folder);
  } catch (const std::exception& e) {
    logLine(logSync(), QStringLiteral("[import] staging folder stays: ") + e.what());
  }
}

struct Journal {
  QStringList foldersMade;
  QList<QPair<QString, QString>> moves;  // staged -> tree, the last attempt of each file
};

Journal readJournal(const QString& folder) {
  Journal j;
  QFile f(QDir(folder).filePath(kJournal));
  // No journal reads as an empty one, so there is nothing to undo.
  if (!f.open(QIODevice::ReadOnly)) return j;
  QHash<QString, qsizetype> lastMoveOf;
  for (const QByteArray& line : f.readAll().split('\n')) {
    const QJsonArray r = QJsonDocument::fromJson(line).array();
    if (r.size() < 2) continue;  // an unfinished last line, cut by the end of the run
    const QString kind = r[0].toString();
    if (kind == kFolderMade) {
      j.foldersMade << r[1].toString();
    } else if (kind == kMove && r.size() == 3) {
      // A later attempt for the same file supersedes an earlier one, whose place was taken.
      const QString staged = r[1].toString();
      // If "a" was to become "x.mod" and then "x (2).mod", only the second place is kept. With
      // both, movedInto() would also report "x.mod", a file that stood in the way, and undo()
      // would delete it.
      if (const auto it = lastMoveOf.constFind(staged); it != lastMoveOf.constEnd())
        j.moves[*it].second = r[2].toString();
      else {
        lastMoveOf.insert(staged, j.moves.size());
        j.moves.append({staged, r[2].toString()});
      }
    }
  }
  return j;
}

// The tree paths the journal's moves reached: the staged file is gone and stands there.
QStringList movedInto(const Journal& j) {
  QStringList out;
  for (const auto& [staged, tree] : j.moves) {
    const QFileInfo there(tree);
    // A staged file that still exists was never moved, so whatever stands at its target came from
    // elsewhere.
    if (!QFileInfo::exists(staged) && there.isFile() && !there.isSymLink()) out << tree;
  }
  return out;
}

}  // namespace

QString ImportStaging::stagingRootFor(const QString& root) {
  // "/data/Imports" gives "/data/.import-staging". With a trailing slash the folder would land
  // inside the root, which is why the constructor and sweep() clean the path first.
  return QDir(QFileInfo(root).absolutePath()).filePath(QStringLiteral(".import-staging"));
}

ImportStaging::ImportStaging(QString root) : root_(QDir::cleanPath(std::move(root))) {
  const QString parent = stagingRootFor(root_);
  QDir().mkpath(root_);
  QDir().mkpath(parent);
  QByteArray name = QFile::encodeName(QDir(parent).filePath(QStringLiteral("XXXXXX")));
  // mkdtemp() writes the final name over the six X's in this buffer, so it must be writable and is
  // read back below. On failure lock_ stays -1 and isValid() answers false.
  if (!::mkdtemp(name.data())) return;
  folder_ = QFile::decodeName(name);
  tree_ = QDir(folder_).filePath(kTree);
  lock_ = lockFolder(folder_);
  journal_ = std::make_unique<QFile>(QDir(folder_).filePath(kJournal));
  // Unbuffered, so that each record has left the process before the step it announces and survives
  // a kill. If any of these steps fails, lock_ goes back to -1 and the object is invalid.
  if (lock_ < 0 || !QDir().mkpath(tree_) ||
      !journal_->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
    if (lock_ >= 0) ::close(lock_);
    lock_ = -1;
  }
}

// Leaves the folder on disk: an import that ended without commit() or rollBack() is unlocked here
// and left for the next sweep().
ImportStaging::~ImportStaging() {
  journal_.reset();
  if (lock_ >= 0) ::close(lock_);
}

QString ImportStaging::staged(const QString& treePath) const {
  // With root "/data/Imports", the path "/data/Imports/A/x.mod" waits at "A/x.mod" under tree_.
  return QDir(tree_).filePath(QDir(root_).relativeFilePath(treePath));
}

QString ImportStaging::treePathOf(const QString& stagedPath) const {
  return QDir(root_).filePath(QDir(tree_).relativeFilePath(stagedPath));
}

bool ImportStaging::taken(const QString& treePath) const {
  const QFileInfo there(treePath);
  // exists() follows links and answers false for a dangling one, so links are asked about
  // separately.
  return there.exists() || there.isSymLink() || QFileInfo::exists(staged(treePath));
}

void ImportStaging::journal(const QString& kind, const QString& a, const QString& b) {
  QJsonArray r{kind, a};
  // A null b gives a record of two elements, as for folders; readJournal() accepts a move only
  // with three.
  if (!b.isNull()) r.append(b);
  // Written whole before the step it announces: a run cut short leaves at worst a cut line.
  const QByteArray line = QJsonDocument(r).toJson(QJsonDocument::Compact) + '\n';
  if (!journal_ || journal_->write(line) != line.size())
    throw std::runtime_error("cannot write the import's journal");
}

void ImportStaging::makeFolder(const QString& treePath) {
  // Noted before they are made, outermost first, so that they can be taken back.
  QStringList missing;
  // Climbs until a folder exists or the root is reached. For "A/B" in an empty root this notes A,
  // then A/B.
  for (QString d = QDir::cleanPath(treePath);
       d.startsWith(root_ + QLatin1Char('/')) && !QFileInfo::exists(d);
       d = QFileInfo(d).absolutePath())
    missing.prepend(d);
  for (const QString& d : missing) {
    journal(kFolderMade, d);
    // mkdir() also fails when the folder has appeared in the meantime, which is fine as long as it
    // is a folder.
    if (!QDir().mkdir(d) && !QFileInfo(d).isDir())
      throw std::runtime_error("cannot make the folder " + d.toStdString());
  }
}

QHash<QString, QString> ImportStaging::moveIn(QStringList* errors) {
  QHash<QString, QString> placed;
  QDirIterator it(tree_, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  QStringList files;
  while (it.hasNext()) files << it.next();
  // The list is complete before the first move, so the iterator never walks a tree that is being
  // emptied. Sorting makes the numbering of clashing names repeatable.
  files.sort();
  for (const QString& src : files) {
    const QString rel = QDir(tree_).relativeFilePath(src);
    try {
      const QString target = QDir(root_).filePath(rel);
      makeFolder(QFileInfo(target).absolutePath());
      // The first round tries the file's own name, the second "name (2).ext", and so on until a
      // place is free or holds the same content.
      for (int n = 1;; ++n) {
        const QString candidate = n == 1 ? target : fileops::numbered(target, n);
        const QFileInfo there(candidate);
        if (there.exists() || there.isSymLink()) {
          if (there.isFile() && !there.isSymLink() && fileops::sameContent(src, candidate)) {
            QFile::remove(src);  // already there: nothing of this import's stands in its place
            placed.insert(src, candidate);
            break;
          }
          continue;
        }
        journal(kMove, src, candidate);
        QString why;
        if (fileops::renameNoReplace(src, candidate, &why)) {
          placed.insert(src, candidate);
          break;
        }
        // Something standing there now means the place was taken after the check, so the next
        // number is tried. With nothing there the rename failed for another reason, and going on
        // could loop without end.
        if (!QFileInfo::exists(candidate) && !QFileInfo(candidate).isSymLink())
          throw std::runtime_error(why.toStdString());
      }
    } catch (const std::exception& e) {
      // One file's failure is reported and the others still move; the failed one stays in staging.
      if (errors) *errors << rel + QStringLiteral(": ") + QString::fromUtf8(e.what());
    }
  }
  return placed;
}

void ImportStaging::commit() {
  journal_.reset();
  // Removed while the lock is still held, so that no sweep() takes up the folder halfway. A second
  // call finds no folder and no lock and does nothing.
  if (!folder_.isEmpty()) removeQuietly(folder_);
  if (lock_ >= 0) ::close(lock_);
  lock_ = -1;
  folder_.clear();
}

void ImportStaging::undo(const QString& folder) {
  const Journal j = readJournal(folder);
  for (const QString& tree : movedInto(j)) QFile::remove(tree);
  // Folders go in reverse order of making, A/B before A, and after the files. rmdir() removes only
  // empty folders, so one that has gained other content stays.
  for (auto d = j.foldersMade.crbegin(); d != j.foldersMade.crend(); ++d) QDir().rmdir(*d);
}

void ImportStaging::rollBack() {
  if (folder_.isEmpty()) return;
  journal_.reset();
  undo(folder_);
  // Also drops the staged files that never reached the tree.
  commit();
}

int ImportStaging::sweep(const QString& root,
                         const std::function<bool(const QStringList& paths)>& registered) {
  const QString parent = stagingRootFor(QDir::cleanPath(root));
  int cleared = 0;
  for (const QString& name : QDir(parent).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    const QString folder = QDir(parent).filePath(name);
    const int lock = lockFolder(folder);
    if (lock < 0) continue;  // a running import's
    const QStringList moved = movedInto(readJournal(folder));
    bool kept = false;
    try {
      // Asked only when some file did reach the tree. Without a callback nothing counts as
      // registered and the moves are undone.
      kept = !moved.isEmpty() && registered && registered(moved);
    } catch (const std::exception& e) {
      // Unknown whether its rows were written: it stays for the next start to decide.
      logLine(logSync(), QStringLiteral("[import] sweep postponed: ") + e.what());
      ::close(lock);
      continue;
    }
    // All or nothing for each import: one registered path keeps every moved file. The staging
    // folder goes in both cases.
    if (!kept) undo(folder);
    logLine(logSync(),
            QStringLiteral("[import] an unfinished import's copies %1: %2 file(s)")
                .arg(kept ? QStringLiteral("stay, registered") : QStringLiteral("removed"))
                .arg(moved.size()));
    removeQuietly(folder);
    ::close(lock);
    ++cleared;
  }
  return cleared;
}
