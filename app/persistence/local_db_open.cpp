// Opening the library database: a new one is built whole beside its name, an existing one
// is upgraded in place, and an unreadable one is moved aside.
#include "persistence/local_db_schema.h"
#include "platform/file_ops.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdio>

namespace localdb {

namespace {

// No database yet: no file, or an empty one with no log beside it (what an interrupted
// creation leaves). A link is left to SQLite, which follows it.
bool noDatabaseAt(const QString& path) {
  const QFileInfo main(path);
  if (main.isSymLink()) return false;
  if (main.exists() && main.size() > 0) return false;
  const QFileInfo wal(path + "-wal");
  return !wal.exists() || wal.size() == 0;
}

void removeWithCompanions(const QString& path) {
  for (const QString& p : {path, path + "-wal", path + "-shm", path + "-journal"}) QFile::remove(p);
}

// Builds the whole database beside path, unjournalled and unsynced, syncs it once and
// renames it into place: a crash leaves either no database or a whole one, and the file
// and its folder sync once each, where a journalled creation synced them for every commit.
void createDatabaseFile(const QString& path, const MigrationEnv& env) {
  const QString building = path + ".creating";
  removeWithCompanions(building);
  try {
    {
      Connection conn = openConnection(building);
      // Private before a row is written; the log files take the file's mode.
      keepPrivate(building);
      sqlite3* db = conn.get();
      exec(db, "PRAGMA foreign_keys = OFF");
      query(db, "PRAGMA journal_mode = OFF");
      exec(db, "PRAGMA synchronous = OFF");
      transaction(db, [&] {
        createSchema(db, env);
        for (const QString& sql : supportIndexStatements()) exec(db, sql);
        exec(db, QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion));
      });
      // Marks the file as WAL in its header, written in place like the rest.
      query(db, "PRAGMA journal_mode = WAL");
    }
    if (!fileops::syncFile(building))
      throw DbError("cannot sync the new library database " + building);
    for (const char* s : {"-wal", "-shm", "-journal"}) QFile::remove(path + s);
    if (std::rename(QFile::encodeName(building).constData(), QFile::encodeName(path).constData()))
      throw DbError("cannot move the new library database into place: " + path);
  } catch (...) {
    removeWithCompanions(building);
    throw;
  }
  fileops::syncFolder(QFileInfo(path).absolutePath());
}

}  // namespace

NewerSchemaError::NewerSchemaError(int version)
    : DbError(QStringLiteral("the library database was written by a newer version of Quaven "
                             "(schema %1, this version reads up to %2)")
                  .arg(version)
                  .arg(kSchemaVersion)),
      version_(version) {}

void keepPrivate(const QString& path) {
  ::chmod(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), S_IRWXU);
  for (const QString& p : {path, path + "-wal", path + "-shm", path + "-journal"}) {
    const QByteArray native = QFile::encodeName(p);
    struct stat st {};
    // A link is left alone: its target may be anything of the user's.
    if (::lstat(native.constData(), &st) == 0 && S_ISREG(st.st_mode) &&
        (st.st_mode & (S_IRWXG | S_IRWXO)))
      ::chmod(native.constData(), S_IRUSR | S_IWUSR);
  }
}

Connection openDatabase(const QString& path, const MigrationEnv& env, OpenOutcome* outcome) {
  const bool created = noDatabaseAt(path);
  if (created) createDatabaseFile(path, env);
  // Files of an earlier build were made with the umask's mode.
  keepPrivate(path);
  Connection conn = openConnection(path);
  sqlite3* db = conn.get();
  // Table rebuilds in the ladder must not cascade: foreign_keys cannot change inside a
  // transaction, so it is switched off before BEGIN and back on after COMMIT.
  exec(db, "PRAGMA foreign_keys = OFF");
  OpenOutcome result = created ? OpenOutcome::Created : OpenOutcome::Opened;
  transaction(
      db,
      [&] {
        const int version = userVersion(db);
        if (version > kSchemaVersion) throw NewerSchemaError(version);
        if (version == 0) {
          createSchema(db, env);
          result = OpenOutcome::Created;
        } else if (version < kSchemaVersion) {
          migrate(db, version, env);
          result = OpenOutcome::Upgraded;
        }
        if (version != kSchemaVersion)
          exec(db, QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion));
      },
      "BEGIN EXCLUSIVE");
  query(db, "PRAGMA journal_mode = WAL");
  exec(db, "PRAGMA foreign_keys = ON");
  // Scratch tables stay in memory instead of a temp file.
  exec(db, "PRAGMA temp_store = MEMORY");
  if (!created) ensureSupportIndexes(db);
  if (outcome) *outcome = result;
  return conn;
}

bool isBrokenFileError(const DbError& e) {
  return e.code() == SQLITE_NOTADB || e.code() == SQLITE_CORRUPT;
}

std::optional<QString> integrityProblem(const QString& path) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.toUtf8().constData(), &raw,
                                 SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  Connection conn(raw);
  if (rc != SQLITE_OK) return std::nullopt;
  sqlite3_busy_timeout(raw, 5000);
  try {
    // The first problem is enough to know; the whole file is read all the same.
    const Rows rows = query(raw, QStringLiteral("PRAGMA quick_check(1)"));
    for (const Row& row : rows)
      for (const QVariant& v : row)
        if (v.toString() != QLatin1String("ok")) return v.toString();
    return std::nullopt;
  } catch (const DbError& e) {
    if (isBrokenFileError(e)) return QString::fromUtf8(e.what());
    return std::nullopt;
  }
}

QString moveAside(const QString& path) {
  if (!QFile::exists(path)) return {};
  const QString stamp = QDateTime::currentDateTimeUtc().toString("yyyyMMdd-HHmmss");
  QString target = path + "." + stamp + ".broken";
  for (int i = 2; QFile::exists(target); ++i)
    target = path + "." + stamp + "-" + QString::number(i) + ".broken";
  if (!QFile::rename(path, target))
    throw DbError("cannot move the unreadable database aside: " + path);
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    const QString companion = path + suffix;
    if (QFile::exists(companion)) QFile::rename(companion, target + suffix);
  }
  return target;
}

}  // namespace localdb
