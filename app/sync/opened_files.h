#pragma once
// Files opened from outside, the application's side: the opened-files folder of the
// application-support directory, which start-up prunes of files no track refers to and that
// are older than 30 days. Nothing of this system writes into that folder; opened files are
// played where they lie (the paths themselves wait in the host until the root listens for
// them). UI thread, except the plain functions over a connection or the disk, which run
// where they are called.

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QSet>
#include <QString>

#include "persistence/sqlite_db.h"

class LocalDb;

class OpenedFiles {
public:
  static constexpr int kPruneAgeDays = 30;

  // <application support>/opened; not created here.
  static QString dir();

  // Files of the folder that a playlist, a favourite or the library refers to.
  static QSet<QString> referencedPaths(sqlite3* db, const QString& folder);
  // Deletes the plain files directly in folder (never links or folders) that are not in
  // refs and were last modified before cutoff; a file that cannot go is passed over.
  // Answers how many went.
  static int pruneFolder(const QString& folder, const QSet<QString>& refs, const QDateTime& cutoff);
  // Start-up's pruning: the database read on its worker, the disk on a pool thread.
  static QCoro::Task<void> prune(LocalDb* db);
};
