// Backup export and import, and the renewal of the anonymous ID.

#include <QCoro/QCoroFuture>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>

#include "catalogue/quaven_db.h"
#include "l10n/app_localizations.h"
#include "persistence/backup_service.h"
#include "persistence/local_db.h"
#include "persistence/picker_memory.h"
#include "persistence/user_settings.h"
#include "platform/app_log.h"
#include "platform/file_pickers.h"
#include "settings/data_actions.h"
#include "sync/account_rebind.h"
#include "sync/sync_service.h"
#include "ui/app_snack.h"
#include "ui/dialogs.h"

namespace dataactions {

namespace {

QString backupFilter() { return QStringLiteral("Quaven (*.quavenbackup *.zip)"); }

BackupService backupService() {
  localdb::MigrationEnv env;
  env.appSupportDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  return BackupService(*LocalDb::instance(), env);
}

// The folder of the last backup, else the documents folder, else home (a dialog given a
// folder that does not exist would open wherever the process happens to be).
QString startFolder() {
  if (const auto dir = PickerMemory::startDir(PickerSlot::backup)) return *dir;
  const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  return QFileInfo(docs).isDir() ? docs : QDir::homePath();
}

// Copies the built archive to where the user asked, through a temporary name beside it.
void copyInto(const QString& from, const QString& to) {
  QFile in(from);
  QSaveFile out(to);
  if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
    throw std::runtime_error("backup: cannot write " + to.toStdString());
  // It holds the whole library and the account id: the user's alone, even where a file of
  // that name allowed others before.
  out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  QByteArray block;
  while (!(block = in.read(1 << 20)).isEmpty())
    if (out.write(block) != block.size()) throw std::runtime_error("backup: short write");
  if (in.error() != QFileDevice::NoError || !out.commit())
    throw std::runtime_error("backup: cannot write " + to.toStdString());
}

QWidget* windowOf(const QPointer<QWidget>& w) { return w ? w->window() : nullptr; }

// A restore is the user's latest act: no run pulls while the library is replaced, and what it
// brought back is then queued for the account with each favourite mark as it stands, so that
// the next pull sends it instead of setting it back.
QCoro::Task<RestoreOutcome> restoreForAccount(BackupService& service, QString path) {
  QPointer<SyncService> sync = SyncService::existing();
  if (sync) {
    QCoro::Task<void> holding = sync->suspendForAccountChange();
    co_await std::move(holding);
  }
  std::exception_ptr failure;
  RestoreOutcome outcome;
  try {
    QCoro::Task<RestoreOutcome> restoring = service.restoreBackup(path);
    outcome = co_await std::move(restoring);
    const UserSettings* us = co_await UserSettings::whenAccountLoaded();
    if (us && us->hasAuthToken()) {
      auto queuing = LocalDb::instance()->run([roots = localdb::standardAppRoots()](sqlite3* c) {
        return localdb::transaction(
            c, [&] { return publishLibrary(c, roots, FavouriteMarks::asTheyStand); });
      });
      const int queued = co_await queuing;
      logLine(logSettings(),
              QStringLiteral("[backup] %1 restored library item(s) queued for the account")
                  .arg(queued));
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (sync) {
    sync->resumeAfterAccountChange();
    sync->nudge(SyncService::kNudgeLibraryMs);
  }
  if (failure) std::rethrow_exception(failure);
  co_return outcome;
}

}  // namespace

QCoro::Task<void> exportBackup(QPointer<QWidget> context, FilePicker& files) {
  QWidget* messenger = AppSnack::rootWindow();
  const AppLocalizations& t = l10n();
  try {
    const QString suggested = QDir(startFolder()).filePath(
        BackupService::backupFileName(QDateTime::currentDateTime()));
    const QString dest = files.saveFile(windowOf(context), t.settingsBackupExport(), suggested,
                                        backupFilter(), QStringLiteral("quavenbackup"));
    if (dest.isEmpty()) co_return;
    PickerMemory::rememberFile(PickerSlot::backup, dest);
    QTemporaryDir staging(QDir::tempPath() + QStringLiteral("/quaven_export_XXXXXX"));
    if (!staging.isValid()) throw std::runtime_error("backup: no temporary folder");
    BackupService service = backupService();
    QCoro::Task<QString> building = service.buildBackup(staging.path());
    const QString built = co_await std::move(building);
    auto copying = QtConcurrent::run([built, dest] { copyInto(built, dest); });
    co_await copying;
    AppSnack::showOn(messenger, t.settingsBackupExported(QDir::toNativeSeparators(dest)));
  } catch (const std::exception& e) {
    logLine(logSettings(), QStringLiteral("[backup] export failed: ") + QString::fromUtf8(e.what()));
    AppSnack::showOn(messenger, t.settingsBackupExportFailed(), std::nullopt, true);
  }
}

QCoro::Task<void> importBackup(QPointer<QWidget> context, FilePicker& files) {
  const AppLocalizations& t = l10n();
  QWidget* messenger = AppSnack::rootWindow();
  try {
    const QString path =
        files.openFile(windowOf(context), t.settingsBackupImport(), startFolder(), backupFilter());
    PickerMemory::rememberFile(PickerSlot::backup, path);
    if (path.isEmpty() || !context) co_return;
    QFuture<bool> asked =
        Dialogs::confirm(windowOf(context), t.settingsBackupImportConfirmTitle(),
                         t.settingsBackupImportConfirmBody(), t.settingsBackupImportConfirm(),
                         t.playerCancel());
    if (!co_await asked || !context) co_return;
    messenger = AppSnack::rootWindow();
    BackupService service = backupService();
    QCoro::Task<RestoreOutcome> restoring = restoreForAccount(service, path);
    const RestoreOutcome outcome = co_await std::move(restoring);
    if (!context) co_return;
    // A backup whose settings could not all be written, or not be read at all, says so: the
    // library came back, the settings did not (or only partly).
    const bool whole = outcome.settingsRestored;
    QFuture<int> shown = Dialogs::choose(
        windowOf(context),
        whole ? t.settingsBackupImportedTitle() : t.settingsBackupImportedPartialTitle(),
        whole                  ? t.settingsBackupImportedBody()
        : outcome.settingsKept ? t.settingsBackupImportedSettingsKeptBody()
                               : t.settingsBackupImportedPartialBody(),
        {t.commonOk()});
    co_await shown;
  } catch (const BackupException& e) {
    logLine(logSettings(), QStringLiteral("[backup] refused: ") + QString::fromUtf8(e.what()));
    AppSnack::showOn(messenger,
                     e.error == BackupError::newerVersion ? t.settingsBackupTooNew()
                                                          : t.settingsBackupInvalid(),
                     std::nullopt, true);
  } catch (const std::exception& e) {
    logLine(logSettings(), QStringLiteral("[backup] import failed: ") + QString::fromUtf8(e.what()));
    AppSnack::showOn(messenger, t.settingsBackupImportFailed(), std::nullopt, true);
  }
}

QCoro::Task<void> renewUserId(QPointer<QWidget> context) {
  const AppLocalizations& t = l10n();
  QWidget* messenger = AppSnack::rootWindow();
  try {
    QFuture<bool> asked = Dialogs::confirm(windowOf(context), t.settingsRenewUserIdTitle(),
                                           t.settingsRenewUserIdBody(), t.settingsRenew(),
                                           t.playerCancel());
    if (!co_await asked || !context) co_return;
    UserSettings* s = co_await UserSettings::whenAccountLoaded();
    // A registration stores a new token: where one is held (an account signed in meanwhile)
    // it would make that account's data unreachable.
    if (!s || s->hasAuthToken()) co_return;
    const std::optional<QString> id = co_await QuavenDb::registerUser();
    if (id && !id->isEmpty()) {
      // Kept even when the page has gone: the token that came with it is stored already.
      if (UserSettings* now = UserSettings::instance()) {
        QCoro::Task<void> storing = now->setUserId(*id);
        co_await std::move(storing);
      }
      if (context) AppSnack::showOn(messenger, t.settingsNewUserId(*id));
    } else if (context) {
      AppSnack::showOn(messenger, t.settingsRenewUserIdFailed());
    }
  } catch (const std::exception& e) {
    logLine(logSettings(), QStringLiteral("[settings] renew ID failed: ") + QString::fromUtf8(e.what()));
    AppSnack::showOn(messenger, t.settingsRenewUserIdFailed());
  }
}

}  // namespace dataactions
