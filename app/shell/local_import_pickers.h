#pragma once
// The import pickers of the Local tab: a sheet offering files or a folder, the pickers
// (starting in the remembered music folder), the import itself and its one message.
// GUI thread; the import runs off it.

#include <QCoro/QCoroTask>

class QWidget;
struct LocalImportResult;

namespace LocalImportPickers {
QCoro::Task<void> showLocalImportSheet(QWidget* context);
QCoro::Task<void> pickAndImportFiles(QWidget* context);
QCoro::Task<void> pickAndImportFolder(QWidget* context);
// One transient message: the counts, else the first error, else nothing playable.
void reportImportOn(QWidget* messenger, const LocalImportResult& result);
}  // namespace LocalImportPickers
