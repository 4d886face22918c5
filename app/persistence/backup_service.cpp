/*
 * Packs a copy of the live database, a JSON dump of the settings and a small manifest into a ZIP
 * file, and puts such a file back. For a backup, LocalDb writes a private copy, which a pool
 * thread then strips of cache rows and archives. A restore runs the other way: readArchive stages
 * the entries, validateBackup checks them and upgrades the staged database, and only then is the
 * live database swapped and the settings applied. Errors leave the pool thread as an
 * exception_ptr, so the caller still sees the type that was thrown.
 */
#include "persistence/backup_service.h"

#include "persistence/local_db.h"
#include "persistence/preference_store.h"
#include "persistence/user_settings.h"
#include "platform/app_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoro/QCoroFuture>
#include <archive.h>
#include <archive_entry.h>
#include <cmath>
#include <memory>
#include <optional>

using namespace localdb;

namespace {
const QString kDbEntry = QStringLiteral("quaven_local.db");
const QString kSettingsEntry = QStringLiteral("settings.json");
const QString kManifestEntry = QStringLiteral("manifest.json");
// Block size for both directions: the database passes through one buffer of 64 KiB, so memory use
// does not grow with the library.
constexpr qsizetype kBlock = 64 * 1024;

// Deleters for libarchive's C handles: the functions here throw from many places, and the
// unique_ptr frees the handle on each of those paths.
struct ReadCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteCloser {
  void operator()(archive* a) const { archive_write_free(a); }
};
struct EntryFree {
  void operator()(archive_entry* e) const { archive_entry_free(e); }
};

// The folder and the copies in it go when the returned pointer is destroyed, so the caller must
// hold it until the last user of a path inside is finished.
std::unique_ptr<QTemporaryDir> privateTempDir() {
  // QTemporaryDir creates its folder with mode 0700.
  auto dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/quaven_backup_XXXXXX");
  if (!dir->isValid()) throw std::runtime_error("backup: cannot create a private temporary folder");
  return dir;
}

// Writes one regular file of exactly size bytes, pulled from read in blocks. The size goes into
// the header first, so a source that ends early is an error rather than a shorter entry. With
// 150000 bytes, read is asked for 65536, 65536 and 18928; with 0 the loop is skipped and the entry
// is empty.
void writeEntry(archive* a, const QString& name, qint64 size,
                const std::function<qsizetype(char*, qsizetype)>& read) {
  std::unique_ptr<archive_entry, EntryFree> e(archive_entry_new());
  archive_entry_set_pathname_utf8(e.get(), name.toUtf8().constData());
  archive_entry_set_filetype(e.get(), AE_IFREG);
  archive_entry_set_perm(e.get(), 0644);
  archive_entry_set_size(e.get(), size);
  archive_entry_set_mtime(e.get(), QDateTime::currentSecsSinceEpoch(), 0);
  if (archive_write_header(a, e.get()) != ARCHIVE_OK)
    throw std::runtime_error(std::string("backup: ") + archive_error_string(a));
  QByteArray buf(kBlock, Qt::Uninitialized);
  qint64 left = size;
  while (left > 0) {
    const qsizetype n = read(buf.data(), qMin<qint64>(kBlock, left));
    if (n <= 0) throw std::runtime_error("backup: short read");
    if (archive_write_data(a, buf.constData(), size_t(n)) < 0)
      throw std::runtime_error(std::string("backup: ") + archive_error_string(a));
    left -= n;
  }
}

void writeBytesEntry(archive* a, const QString& name, const QByteArray& bytes) {
  // The lambda advances this offset by reference; that works because writeEntry makes all its
  // calls to read before it returns.
  qsizetype at = 0;
  writeEntry(a, name, bytes.size(), [&](char* out, qsizetype max) {
    const qsizetype n = qMin(max, bytes.size() - at);
    memcpy(out, bytes.constData() + at, size_t(n));
    at += n;
    return n;
  });
}

// Types the settings dump uses; anything else is refused before the settings are touched.
std::optional<QString> settingsProblem(const QVariantMap& map) {
  for (auto it = map.cbegin(); it != map.cend(); ++it) {
    // Each setting is an object with a type tag "t" and a value "v": {"t":"d","v":0.5} passes,
    // {"t":"i","v":"5"} is refused because its value is a string. The first bad entry ends the
    // check; an empty map passes.
    if (it.value().typeId() != QMetaType::QVariantMap)
      return "entry " + it.key() + " is not an object";
    const QVariantMap m = it.value().toMap();
    const QString t = m.value("t").toString();
    const QVariant v = m.value("v");
    // JSON has a single number type, so a parsed value may arrive as an integer or a double
    // whichever tag it has; "i" and "d" therefore accept the same kinds.
    const bool number = v.typeId() == QMetaType::Double || v.typeId() == QMetaType::LongLong ||
                        v.typeId() == QMetaType::Int || v.typeId() == QMetaType::ULongLong;
    // Stays false for a missing or unknown tag, which refuses the entry.
    bool ok = false;
    if (t == "b")
      ok = v.typeId() == QMetaType::Bool;
    else if (t == "i" || t == "d")
      ok = number && std::isfinite(v.toDouble());
    else if (t == "s")
      ok = v.typeId() == QMetaType::QString;
    else if (t == "l")
      ok = v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList;
    if (!ok) return "entry " + it.key() + " has a wrong type";
  }
  return std::nullopt;
}

// What readArchive found. The flags tell an absent entry from an empty one, and also make the
// first entry of a name win over later duplicates.
struct Staged {
  bool haveDb = false, haveManifest = false;
  std::optional<QByteArray> settings;
  QByteArray manifest;
};

// Streams the three entries out of the archive: the database into dbPath, the JSON texts
// into memory, each under its size cap.
Staged readArchive(const QString& path, const QString& dbPath) {
  std::unique_ptr<archive, ReadCloser> a(archive_read_new());
  archive_read_support_format_zip(a.get());
  if (archive_read_open_filename(a.get(), QFile::encodeName(path).constData(), kBlock) !=
      ARCHIVE_OK)
    throw BackupException(BackupError::notAnArchive, "backup: not an archive");
  Staged s;
  // Tells two failures apart: an error on the very first header means the file is no ZIP at all, a
  // later one means a damaged archive. An archive without entries ends the loop at once and is
  // refused by validateBackup for its missing entries.
  bool first = true;
  archive_entry* e = nullptr;
  for (;;) {
    const int rc = archive_read_next_header(a.get(), &e);
    if (rc == ARCHIVE_EOF) break;
    // A warning still delivers a usable entry, so only real errors stop the reading.
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) {
      if (first) throw BackupException(BackupError::notAnArchive, "backup: not an archive");
      throw std::runtime_error(std::string("backup: damaged archive: ") +
                               archive_error_string(a.get()));
    }
    first = false;
    if (archive_entry_filetype(e) != AE_IFREG) continue;
    // The UTF-8 form can be null when the stored name does not convert; the raw name is used then.
    // Names from the archive are compared and quoted in errors but never used as a path: the
    // database goes to dbPath whatever the archive says.
    const QString name =
        QString::fromUtf8(archive_entry_pathname_utf8(e) ? archive_entry_pathname_utf8(e)
                                                         : archive_entry_pathname(e));
    // Without the haveDb test, a second entry of this name would truncate the database already
    // staged.
    const bool isDb = name == kDbEntry && !s.haveDb;
    const bool isManifest = name == kManifestEntry && !s.haveManifest;
    const bool isSettings = name == kSettingsEntry && !s.settings;
    if (!isDb && !isManifest && !isSettings) continue;
    // 4 GiB for the database, 16 MiB for each JSON text. A declared size above the cap is refused
    // before anything is written.
    const qint64 cap = isDb ? BackupService::kMaxDatabaseBytes : BackupService::kMaxJsonBytes;
    if (archive_entry_size_is_set(e) && archive_entry_size(e) > cap)
      throw std::runtime_error("backup: entry " + name.toStdString() + " is too large");
    QFile out(dbPath);
    if (isDb && !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
      throw std::runtime_error("backup: cannot stage the database");
    QByteArray text;
    qint64 total = 0;
    QByteArray buf(kBlock, Qt::Uninitialized);
    for (;;) {
      const la_ssize_t n = archive_read_data(a.get(), buf.data(), size_t(buf.size()));
      if (n == 0) break;
      if (n < 0)
        throw std::runtime_error(std::string("backup: damaged entry: ") +
                                 archive_error_string(a.get()));
      total += n;
      // The declared size may lie: count what really comes out.
      if (total > cap)
        throw std::runtime_error("backup: entry " + name.toStdString() + " is too large");
      // Reached only while the total is within the cap, so neither the staged file nor the text in
      // memory grows past it.
      if (isDb) {
        if (out.write(buf.constData(), n) != n)
          throw std::runtime_error("backup: cannot stage the database");
      } else {
        text.append(buf.constData(), n);
      }
    }
    if (isDb) {
      // QFile buffers its writes, so a full disk may show only here; haveDb is set once the bytes
      // have been handed over.
      if (!out.flush()) throw std::runtime_error("backup: cannot stage the database");
      out.close();
      s.haveDb = true;
    } else if (isManifest) {
      s.manifest = text;
      s.haveManifest = true;
    } else {
      s.settings = text;
    }
  }
  return s;
}

// Refuses a staged database that is not one, is damaged or is too new, then upgrades it
// so that the swap cannot fail on the upgrade.
void checkStagedDatabase(const QString& dbPath, const MigrationEnv& env) {
  {
    // SQLite opens an empty file as a new, empty database, so the 16-byte header is compared
    // first. An empty entry reads 0 bytes and is refused here instead of passing as an empty
    // library.
    QFile f(dbPath);
    if (!f.open(QIODevice::ReadOnly) || f.read(16) != QByteArray("SQLite format 3\0", 16))
      throw BackupException(BackupError::notAQuavenBackup,
                            "backup: the database entry is not a database");
  }
  // This connection is closed at the end of the block, before openDatabase opens the same file.
  // The catch takes DbError only, so the BackupExceptions thrown inside keep their own error code.
  try {
    Connection c = openConnection(dbPath, false);
    const int version = userVersion(c.get());
    // Looks at the version stored in the database itself, independently of the number the manifest
    // gives.
    if (version > kSchemaVersion)
      throw BackupException(BackupError::newerVersion,
                            "backup: the database is of a newer version");
    // quick_check answers the single text "ok" for a sound file; otherwise its first finding goes
    // into the message.
    const QString check = text(queryValue(c.get(), "PRAGMA quick_check"));
    if (check != QLatin1String("ok"))
      throw BackupException(BackupError::notAQuavenBackup,
                            "backup: the database is damaged: " + check);
  } catch (const DbError& e) {
    throw BackupException(BackupError::notAQuavenBackup,
                          "backup: unreadable database: " + QString::fromUtf8(e.what()));
  }
  try {
    Connection c = openDatabase(dbPath, env);
    // The swap is given one path, so the upgraded data must sit in that one file: the checkpoint
    // folds the write-ahead log into it, and DELETE mode leaves no log beside it.
    exec(c.get(), "PRAGMA wal_checkpoint(TRUNCATE)");
    query(c.get(), "PRAGMA journal_mode=DELETE");
  } catch (const DbError& e) {
    throw BackupException(
        BackupError::notAQuavenBackup,
        "backup: the database cannot be upgraded: " + QString::fromUtf8(e.what()));
  }
}
}  // namespace

namespace {
// Declared ahead because buildBackup, which uses it, comes before the definition.
void writeArchive(const QString& copy, const QString& dest, const QByteArray& settingsJson,
                  const QByteArray& manifest);
}  // namespace

QString BackupService::backupFileName(const QDateTime& localNow) {
  // The name is exact to the minute: a second backup into the same folder within that minute gets
  // the same name and replaces the first.
  return "quaven_" + localNow.toString("yyyyMMdd_HHmm") + ".quavenbackup";
}

// The path is taken by value because the coroutine goes on after the caller's expression has
// ended. The temporary folder lives in the coroutine's frame, so the copy outlasts the pool
// thread's work.
QCoro::Task<QString> BackupService::buildBackup(QString outputDir) {
  const QDateTime now = QDateTime::currentDateTime();
  const auto tmp = privateTempDir();
  const QString copy =
      tmp->filePath("quaven_backup_" + QString::number(now.toMSecsSinceEpoch()) + ".db");
  // All later steps use this copy, so emptying the cache tables does not touch the live library.
  co_await db_.vacuumInto(copy);
  // Without a settings object an empty JSON object is stored, so the entry is still there.
  UserSettings* settings = co_await UserSettings::whenAccountLoaded();
  const QByteArray settingsJson =
      QJsonDocument(QJsonObject::fromVariantMap(settings ? settings->dumpAll() : QVariantMap()))
          .toJson(QJsonDocument::Compact);
  // Written by hand: the members keep their documented order.
  const QByteArray manifest =
      QStringLiteral(
          R"({"magic":"quaven-backup","formatVersion":%1,"dbSchemaVersion":%2,"createdAt":"%3","platform":"macos"})")
          .arg(kFormatVersion)
          .arg(kManifestSchemaVersion)
          .arg(now.toUTC().toString(Qt::ISODateWithMs))
          .toUtf8();

  const QString dest = QDir(outputDir).filePath(backupFileName(now));
  // The copy's clean-up and the archive are disk work of seconds on a large library: a
  // pool thread does them, the UI thread waits for the answer.
  // The failure comes back as thrown (a pool thread's own exception transport would turn
  // it into an unnamed one).
  auto writing = QtConcurrent::run([copy, dest, settingsJson, manifest]() -> std::exception_ptr {
    try {
      writeArchive(copy, dest, settingsJson, manifest);
      return nullptr;
    } catch (...) {
      return std::current_exception();
    }
  });
  // A null pointer means success; any failure is thrown again here, in the coroutine.
  if (const std::exception_ptr failure = co_await writing) std::rethrow_exception(failure);
  co_return dest;
}

namespace {
void writeArchive(const QString& copy, const QString& dest, const QByteArray& settingsJson,
                  const QByteArray& manifest) {
  {
    // The block closes the connection before the file is read below as plain bytes.
    Connection c = openConnection(copy, false);
    for (const char* table : {"uade_cache", "sid_info", "sap_info"}) {
      try {
        exec(c.get(), QStringLiteral("DELETE FROM ") + table);
      } catch (const DbError&) {
        // A copy without that cache table has nothing to empty.
      }
    }
    // DELETE only marks pages as free; VACUUM rewrites the file without them, and must come before
    // db.size() is taken for the entry header.
    exec(c.get(), "VACUUM");
  }
  // The archive grows under a side name in the target folder, so an interrupted backup never
  // carries the final name.
  const QString part = dest + ".part";
  try {
    // Declared inside the try block: on a throw the handle is freed, and its file closed, before
    // the handler removes the partial file.
    std::unique_ptr<archive, WriteCloser> a(archive_write_new());
    if (archive_write_set_format_zip(a.get()) != ARCHIVE_OK ||
        archive_write_open_filename(a.get(), QFile::encodeName(part).constData()) != ARCHIVE_OK)
      throw std::runtime_error(std::string("backup: ") + archive_error_string(a.get()));
    QFile db(copy);
    if (!db.open(QIODevice::ReadOnly))
      throw std::runtime_error("backup: cannot read the database copy");
    writeEntry(a.get(), kDbEntry, db.size(),
               [&](char* out, qsizetype max) { return qsizetype(db.read(out, max)); });
    writeBytesEntry(a.get(), kSettingsEntry, settingsJson);
    writeBytesEntry(a.get(), kManifestEntry, manifest);
    // Closing writes the ZIP's central directory, without which the file is not readable, so its
    // result is checked before the rename.
    if (archive_write_close(a.get()) != ARCHIVE_OK)
      throw std::runtime_error(std::string("backup: ") + archive_error_string(a.get()));
    // QFile::rename does not overwrite, so an older file of that name has to go first.
    QFile::remove(dest);
    if (!QFile::rename(part, dest))
      throw std::runtime_error("backup: cannot move the archive into place");
  } catch (...) {
    QFile::remove(part);
    throw;
  }
}
}  // namespace

namespace {
// At most one of the two members is set; both empty means the archive had no settings entry.
struct ValidBackup {
  std::optional<QVariantMap> settings;  // none: the backup holds none, or damaged ones
  std::optional<QString> settingsDamage;
};

// The whole backup checked before anything changes: archive, manifest, settings, database.
ValidBackup validateBackup(const QString& backupPath, const QString& staged,
                           const MigrationEnv& env) {
  const Staged s = readArchive(backupPath, staged);
  if (!s.haveManifest || !s.haveDb)
    throw BackupException(BackupError::notAQuavenBackup, "backup: entries missing");

  QJsonParseError err;
  const QJsonDocument manifest = QJsonDocument::fromJson(s.manifest, &err);
  if (err.error != QJsonParseError::NoError || !manifest.isObject())
    throw BackupException(BackupError::notAQuavenBackup, "backup: unreadable manifest");
  const QJsonObject m = manifest.object();
  if (m.value("magic").toString() != QLatin1String("quaven-backup"))
    throw BackupException(BackupError::notAQuavenBackup,
                          "backup: not a backup of this application");
  // A missing or null version is let through, since the database's own version is checked later;
  // another type is an error.
  const QJsonValue v = m.value("dbSchemaVersion");
  if (!v.isUndefined() && !v.isNull() && !v.isDouble())
    throw std::runtime_error("backup: dbSchemaVersion is not a number");
  // The fraction is cut off before comparing: 21 and 21.9 pass, 22 is refused.
  if (v.isDouble() && qint64(v.toDouble()) > BackupService::kManifestSchemaVersion)
    throw BackupException(BackupError::newerVersion, "backup: made by a newer version");

  ValidBackup valid;
  // Trouble here is recorded, not thrown, so the database can still be restored. The settings
  // count as a whole: one refused entry drops them all.
  if (s.settings) {
    const QJsonDocument doc = QJsonDocument::fromJson(*s.settings, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) {
      valid.settingsDamage = QStringLiteral("unreadable settings");
    } else {
      QVariantMap map = doc.object().toVariantMap();
      if (const auto problem = settingsProblem(map))
        valid.settingsDamage = "settings refused: " + *problem;
      else
        valid.settings = std::move(map);
    }
  }
  // Last because it is the costly step and changes the staged file; the cheaper checks have passed
  // by then.
  checkStagedDatabase(staged, env);
  return valid;
}
}  // namespace

QCoro::Task<RestoreOutcome> BackupService::restoreBackup(QString backupPath) {
  const auto tmp = privateTempDir();
  const QString staged = tmp->filePath(
      "quaven_restore_" + QString::number(QDateTime::currentMSecsSinceEpoch()) + ".db");
  // Reading, checking and upgrading the staged copy is disk work: on a pool thread.
  using Checked = std::pair<ValidBackup, std::exception_ptr>;
  // Everything is captured by value, so the pool thread does not reach into this object.
  auto validating = QtConcurrent::run([backupPath, staged, env = env_]() -> Checked {
    try {
      return {validateBackup(backupPath, staged, env), nullptr};
    } catch (...) {
      return {ValidBackup{}, std::current_exception()};  // a BackupException stays one
    }
  });
  const Checked checked = co_await validating;
  if (checked.second) std::rethrow_exception(checked.second);
  // Refers into checked, which stays in the coroutine's frame across the awaits below.
  const std::optional<QVariantMap>& settingsMap = checked.first.settings;

  // Everything checked: from here on the live data changes.
  co_await db_.replaceDatabaseFromFile(staged);

  RestoreOutcome outcome;
  if (const auto& damage = checked.first.settingsDamage) {
    outcome.settingsRestored = false;
    outcome.settingsKept = true;
    outcome.settingsError = *damage;
    logLine(logPersistence(), QStringLiteral("BackupService: settings left as they were: ") + *damage);
  }
  UserSettings* settings = co_await UserSettings::whenAccountLoaded();
  if (!settings) {
    outcome.settingsRestored = !settingsMap;
    if (settingsMap) outcome.settingsError = "settings not loaded";
    co_return outcome;
  }
  // Read before restoreAll replaces the preferences; afterwards the old ids could not be recovered
  // from there.
  const QString keptUserId = settings->userId();
  const QString keptFallback = settings->preferences().value("user.id").toString();
  if (settingsMap) {
    // The database is already swapped, so a failure here is reported in the outcome instead of
    // thrown.
    try {
      co_await settings->restoreAll(*settingsMap);
    } catch (const std::exception& e) {
      outcome.settingsRestored = false;
      outcome.settingsError = QString::fromUtf8(e.what());
      logLine(logPersistence(),
              QStringLiteral("BackupService: settings only partly restored: ") + e.what());
    }
  }
  // Clearing the preferences also clears the fallback copy of the account id: write it
  // back unless the backup named one.
  bool backupHasUserId = false;
  if (settingsMap)
    for (const char* key : {"account.user_id", "user.id"})
      if (!settingsMap->value(key).toMap().value("v").toString().isEmpty()) backupHasUserId = true;
  // An id with an empty value counts as not named: {"user.id":{"t":"s","v":""}} leaves the flag
  // false and the kept ids are written back. The fallback is written only where the preference is
  // now empty.
  if (!backupHasUserId) {
    if (!keptFallback.isEmpty() && settings->preferences().value("user.id").toString().isEmpty())
      settings->preferences().setValue("user.id", keptFallback);
    if (!keptUserId.isEmpty()) co_await settings->setUserId(keptUserId);
  }
  // Also runs after a failed restoreAll, because the database has been replaced in either case.
  settings->clearSyncCursors();
  co_return outcome;
}
