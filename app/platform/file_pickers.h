#pragma once
// Open panels: the desktop's file dialogs. The caller passes the folder to start in (the
// picker memory of persistence keeps it) and remembers what was picked. UI thread.

#include <QString>
#include <QStringList>

class QWidget;

namespace FilePickers {
// Several files; empty when cancelled.
// filter: the file types offered, as "Label (*.ext)"; all files when empty.
QStringList openFiles(QWidget* parent, const QString& startDir, const QString& filter = {});
// One folder; empty when cancelled.
QString openFolder(QWidget* parent, const QString& startDir);
}  // namespace FilePickers
