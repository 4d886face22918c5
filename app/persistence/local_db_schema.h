#pragma once
// Schema of the library database: creation at the current version, the upgrade ladder
// from older files, and opening a file with its safety rules. Plain functions over a
// connection; LocalDb runs them on its worker thread, tests run them directly.

#include "persistence/sqlite_db.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace localdb {

inline constexpr int kSchemaVersion = 80;

// What upgrade steps that look at the disk need to know.
struct MigrationEnv {
  QString appSupportDir;                           // imports live in appSupportDir + "/local"
  std::function<bool(const QString&)> fileExists;  // default: regular file exists
  std::function<void(const QString&)> log;         // default: stderr
  // Called before each creation statement (its index); tests throw from it to interrupt a
  // creation.
  std::function<void(int)> beforeCreationStatement;
};

// The statements that create a database of the current version, in order.
const QStringList& creationStatements();
// Indexes the hot queries need, created idempotently after every opening.
const QStringList& supportIndexStatements();

void createSchema(sqlite3* db, const MigrationEnv& env = {});
// Upgrades from oldVersion to kSchemaVersion; runs inside the caller's transaction.
void migrate(sqlite3* db, int oldVersion, const MigrationEnv& env);
void ensureSupportIndexes(sqlite3* db);
// One step of the ladder (tests exercise the steps that transform data one by one).
void runMigrationStep(sqlite3* db, int step, const MigrationEnv& env);

enum class OpenOutcome { Opened, Created, Upgraded };

// A library written by a newer build than this one: it is left exactly as it is.
class NewerSchemaError : public DbError {
public:
  NewerSchemaError(int version);
  int version() const { return version_; }

private:
  int version_;
};

// Opens path: creates or upgrades it in one exclusive transaction (foreign keys off
// around it), then WAL and foreign keys on. Where there is no database yet, it is built
// whole beside path and renamed into place. Throws DbError (the file is left as it was)
// on a newer version, a failing step, a busy lock or an unreadable file.
Connection openDatabase(const QString& path, const MigrationEnv& env,
                        OpenOutcome* outcome = nullptr);

// Whether an opening error means the file itself is unusable (not a database, corrupt),
// as opposed to transient (busy, I/O, permissions) or a refusal (newer version).
bool isBrokenFileError(const DbError& e);

// Moves the file and its companions aside under a dated ".broken" name; returns the new
// path of the main file (empty when there was nothing to move).
QString moveAside(const QString& path);

// The first problem SQLite's quick check finds in the database at path, read through a
// connection of its own (it may run beside the working one); none when it finds none or
// cannot look (busy, I/O): only a file it can read and finds damaged is called broken.
std::optional<QString> integrityProblem(const QString& path);

// Play history and the paths of the user's files are the user's alone: the database's
// folder is made 0700 and the database and its logs 0600, whatever the umask made them.
void keepPrivate(const QString& path);

}  // namespace localdb
