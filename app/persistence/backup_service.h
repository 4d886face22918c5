#pragma once
// BackupService: packs the library database and the settings into one ZIP file
// ("quavenbackup") and puts them back. Lives on the UI thread; database work goes through
// LocalDb's worker and a short-lived connection to a private copy. Copies are staged in
// a private temporary folder (0700) that is removed with the call, the archive is
// streamed to and from disk, and a restore validates everything (archive, manifest,
// database header, schema version, integrity, upgrade, settings) before it changes
// anything. Damaged settings do not refuse the backup: its database is restored and the
// settings are left as they are.

#include "persistence/local_db_schema.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>
#include <stdexcept>

class LocalDb;

enum class BackupError { notAnArchive, notAQuavenBackup, newerVersion };

class BackupException : public std::runtime_error {
public:
  explicit BackupException(BackupError e, const QString& detail = {})
      : std::runtime_error(detail.isEmpty() ? "backup refused" : detail.toStdString()), error(e) {}
  BackupError error;
};

struct RestoreOutcome {
  bool settingsRestored = true;  // false: the database was restored, the settings not (fully)
  // The backup's settings could not be read: the database was restored, the settings are
  // the ones that were there.
  bool settingsKept = false;
  QString settingsError;
};

class BackupService {
public:
  static constexpr int kFormatVersion = 1;
  static constexpr int kManifestSchemaVersion = 21;
  static constexpr qint64 kMaxDatabaseBytes = qint64(4) << 30;
  static constexpr qint64 kMaxJsonBytes = qint64(16) << 20;

  // db: the live database; env: what upgrading a staged copy needs.
  BackupService(LocalDb& db, localdb::MigrationEnv env) : db_(db), env_(std::move(env)) {}

  static QString backupFileName(const QDateTime& localNow);
  // Writes the backup into outputDir; returns the file's path.
  QCoro::Task<QString> buildBackup(QString outputDir);
  // Throws BackupException for a file that is not a usable backup (nothing changed),
  // other errors as they come.
  QCoro::Task<RestoreOutcome> restoreBackup(QString backupPath);

private:
  LocalDb& db_;
  localdb::MigrationEnv env_;
};
