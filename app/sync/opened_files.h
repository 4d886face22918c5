#pragma once
// Files opened from outside, the application's side: the paths that wait for the shell
// (handed over as one batch as soon as its opener is set, and on every later arrival),
// and the opened-files folder of the application-support directory, which start-up prunes
// of files no track refers to and that are older than 30 days. Nothing of this system
// writes into that folder; opened files are played where they lie. UI thread, except the
// plain functions over a connection or the disk, which run where they are called.

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

#include "persistence/sqlite_db.h"

class LocalDb;

class OpenedFiles {
public:
  static constexpr int kPruneAgeDays = 30;

  // <application support>/opened; not created here.
  static QString dir();

  // Paths from outside, in arrival order: they wait until an opener is set.
  static void receive(const QStringList& paths);
  // The shell's opener; what waits is handed over at once.
  static void setOpener(std::function<void(const QStringList&)> opener);
  static QStringList waiting();

  // Files of the folder that a playlist, a favourite or the library refers to.
  static QSet<QString> referencedPaths(sqlite3* db, const QString& folder);
  // Deletes the plain files directly in folder (never links or folders) that are not in
  // refs and were last modified before cutoff; a file that cannot go is passed over.
  // Answers how many went.
  static int pruneFolder(const QString& folder, const QSet<QString>& refs, const QDateTime& cutoff);
  // Start-up's pruning: the database read on its worker, the disk on a pool thread.
  static QCoro::Task<void> prune(LocalDb* db);
};
