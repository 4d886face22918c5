#include "platform/file_pickers.h"

#include <QFileDialog>

QStringList FilePickers::openFiles(QWidget* parent, const QString& startDir, const QString& filter) {
  return QFileDialog::getOpenFileNames(parent, QString(), startDir, filter);
}

QString FilePickers::openFolder(QWidget* parent, const QString& startDir) {
  return QFileDialog::getExistingDirectory(parent, QString(), startDir);
}
