/*
 * Moves the data, config and cache folders from a nested legacy layout to a flat one, and strips
 * group and other access from existing files. adoptLegacyFolders moves every planned folder or, on
 * a failure, tries to put back those already moved. Before the first move it records the path
 * changes in a list inside the data folder; pendingRebases reads that list later and
 * clearPendingRebases deletes it. makePrivateOnce leaves a marker in the data folder too, so its
 * walk over the tree is not repeated once it has succeeded.
 */
#include "platform/app_folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "platform/app_log.h"

#include <QDirIterator>
#include <sys/stat.h>

namespace appfolders {

namespace {

const QString kRebaseFile = QStringLiteral("/.moved_folders");

// The name appears twice because applyNames(true) sets it as both organisation and application,
// which Qt's standard paths turn into two folder levels.
QString legacyIn(const QString& home) {
  return home + QLatin1Char('/') + QLatin1String(kLegacyName) + QLatin1Char('/') +
         QLatin1String(kLegacyName);
}

QString currentIn(const QString& home) {
  return home + QLatin1Char('/') + QLatin1String(kApplicationName);
}

// A missing or unreadable file gives the same empty result as an empty one.
QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// QSaveFile replaces the target only on commit(), so a failed or short write leaves the previous
// contents in place.
bool writeAll(const QString& path, const QByteArray& bytes) {
  QSaveFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.commit();
}

}  // namespace

// The mask holds for the whole process and only for what is created afterwards: a file requested
// as 0666 becomes 0600. Existing files need makePrivateOnce.
void keepWritesPrivate() { ::umask(S_IRWXG | S_IRWXO); }

namespace {
const QString kPrivateMarker = QStringLiteral("/.private_files");

// Drops the group and other bits of one entry, never through a link; false when it cannot.
bool makeEntryPrivate(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  struct stat st {};
  if (::lstat(native.constData(), &st) != 0) return errno == ENOENT;  // gone meanwhile
  if (S_ISLNK(st.st_mode) || !(st.st_mode & (S_IRWXG | S_IRWXO))) return true;
  // Directories get full owner access so they stay traversable; files keep just their owner bits,
  // so 0644 becomes 0600 and 0755 becomes 0700.
  const mode_t mode = S_ISDIR(st.st_mode) ? S_IRWXU : (st.st_mode & S_IRWXU);
  return ::chmod(native.constData(), mode) == 0;
}
}  // namespace

bool makePrivateOnce(const QString& dataDir, const QStringList& folders) {
  if (readAll(dataDir + kPrivateMarker) == "1") return true;
  bool done = true;
  for (const QString& folder : folders) {
    if (folder.isEmpty() || !QFileInfo(folder).isDir() || QFileInfo(folder).isSymLink()) continue;
    // The call stands before "&& done" so that one failure does not short-circuit the remaining
    // entries.
    done = makeEntryPrivate(folder) && done;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) done = makeEntryPrivate(it.next()) && done;
  }
  if (!done) {
    logLine(logPlatform(), QStringLiteral("[folders] some files are not private yet"));
    return false;
  }
  // Written only after a complete pass; without the marker the next call walks the folders again.
  return writeAll(dataDir + kPrivateMarker, "1");
}

void applyNames(bool legacy) {
  QCoreApplication::setOrganizationName(legacy ? QLatin1String(kLegacyName) : QString());
  QCoreApplication::setApplicationName(legacy ? QLatin1String(kLegacyName)
                                              : QLatin1String(kApplicationName));
}

Adoption adoptLegacyFolders(const QString& dataHome, const QString& configHome,
                            const QString& cacheHome, bool mayMove, RenameFn rename) {
  if (!rename)
    rename = [](const QString& from, const QString& to) { return QDir().rename(from, to); };
  Adoption result;
  struct Plan {
    Move move;
    bool rebase;  // the library stores paths into it (data, cache)
  };
  QList<Plan> planned;
  bool dataPlanned = false;
  for (const QString& home : {dataHome, configHome, cacheHome}) {
    if (home.isEmpty()) continue;
    const Move m{legacyIn(home), currentIn(home)};
    // An existing target is never merged or overwritten: that folder counts as adopted already.
    if (!QFileInfo(m.from).isDir() || QFileInfo::exists(m.to)) continue;
    planned << Plan{m, home != configHome};
    dataPlanned = dataPlanned || home == dataHome;
  }
  if (planned.isEmpty()) return result;
  if (!mayMove) {
    result.keepLegacy = true;
    return result;
  }

  // The rebase list goes where the data folder will be: into the old one when it moves too
  // (it travels with it), so that a start cut short between the moves still rebases. Without
  // a data folder there is no library to rebase.
  const QString dataNow = dataPlanned ? legacyIn(dataHome) : currentIn(dataHome);
  const QString listPath = dataNow + kRebaseFile;
  const bool hadList = QFileInfo::exists(listPath);
  const QByteArray before = readAll(listPath);
  QByteArray list = before;
  for (const Plan& p : planned)
    if (p.rebase)
      list += (p.move.from + QLatin1Char('\t') + p.move.to + QLatin1Char('\n')).toUtf8();
  // An unchanged list needs no write, and neither does a data folder that does not exist.
  const bool wrote = list != before && QFileInfo(dataNow).isDir();
  bool failed = wrote && !writeAll(listPath, list);
  if (failed)
    logLine(logPlatform(), QStringLiteral("[folders] could not write ") + listPath +
                               QStringLiteral("; the old folders stay in use"));

  QList<Move> done;
  for (const Plan& p : planned) {
    if (failed) break;
    if (rename(p.move.from, p.move.to)) {
      done << p.move;
    } else {
      failed = true;
      logLine(logPlatform(), QStringLiteral("[folders] could not move ") + p.move.from +
                                 QStringLiteral(" to ") + p.move.to +
                                 QStringLiteral("; the old folders stay in use"));
    }
  }
  if (failed) {
    // Undone in reverse order, and before the list is restored: listPath may lie in the old data
    // folder, which must be back in place first.
    for (auto it = done.rbegin(); it != done.rend(); ++it)
      if (!rename(it->to, it->from))
        logLine(logPlatform(), QStringLiteral("[folders] could not move back ") + it->to);
    if (wrote) {
      if (hadList)
        writeAll(listPath, before);
      else
        QFile::remove(listPath);
    }
    result.keepLegacy = true;
    return result;
  }
  for (const Move& m : done)
    logLine(logPlatform(),
            QStringLiteral("[folders] moved ") + m.from + QStringLiteral(" to ") + m.to);
  // The organisation folders are left behind empty; anything else in them stays.
  for (const Move& m : done) QDir().rmdir(QFileInfo(m.from).path());
  result.moved = done;
  return result;
}

QList<Move> pendingRebases(const QString& dataDir) {
  QList<Move> out;
  const QString text = QString::fromUtf8(readAll(dataDir + kRebaseFile));
  for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    const QStringList parts = line.split(QLatin1Char('\t'));
    // A path that itself contains a tab yields more than two parts and is skipped.
    if (parts.size() != 2) continue;
    const Move m{parts[0], parts[1]};
    // Only a move that happened: a folder put back after a failure has nothing to rebase.
    if (QFileInfo::exists(m.from) || !QFileInfo::exists(m.to) || out.contains(m)) continue;
    out << m;
  }
  return out;
}

void clearPendingRebases(const QString& dataDir) { QFile::remove(dataDir + kRebaseFile); }

}  // namespace appfolders
