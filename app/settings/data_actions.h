#pragma once
// The operations of the Data pages: backup export and import through the desktop's file
// dialogs, renewing the anonymous ID, and the clean-ups and resets (those that reach the
// account run behind a modal barrier that names the stage in progress). Each is started by
// a row and runs on the UI thread; the database, the disk and the archive work run off it.
// Messages that must appear after the page has gone go to the application's window.
// An operation never throws: every failure ends in a message.

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

#include "persistence/data_reset.h"
#include "settings/settings_context.h"

class FilePicker;
class QWidget;

namespace dataactions {

// files: the save and open panels (kept by the caller until the operation ends).
QCoro::Task<void> exportBackup(QPointer<QWidget> context, FilePicker& files);
QCoro::Task<void> importBackup(QPointer<QWidget> context, FilePicker& files);
QCoro::Task<void> renewUserId(QPointer<QWidget> context);

// The barrier's text for a stage the purge reports.
QString stageText(const QString& stage);
// Runs work behind the modal barrier; the barrier closes whether it succeeds or fails, and
// a failure then propagates.
QCoro::Task<void> withCleanBarrier(QWidget* context,
                                   std::function<QCoro::Task<void>(datareset::StageFn)> work);

using Callbacks = std::shared_ptr<const SettingsContext>;
QCoro::Task<void> cleanupOrphans(QPointer<QWidget> context, Callbacks callbacks);
QCoro::Task<void> cleanMissingLocalEntries(QPointer<QWidget> context, Callbacks callbacks);
QCoro::Task<void> cleanDatabaseAndCache(QPointer<QWidget> context, Callbacks callbacks);
QCoro::Task<void> clearCache(QPointer<QWidget> context);
QCoro::Task<void> confirmClearHistory(QPointer<QWidget> context, Callbacks callbacks);
QCoro::Task<void> confirmDeleteOnlineLibrary(QPointer<QWidget> context, Callbacks callbacks);
QCoro::Task<void> confirmResetDatabase(QPointer<QWidget> context, Callbacks callbacks);

// The combined clean-up's message: orphans, entries and covers joined by " · ".
QString cleanupSummary(const datareset::LocalCleanupResult& r);

}  // namespace dataactions
