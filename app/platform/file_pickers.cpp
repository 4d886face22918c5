#include "platform/file_pickers.h"

#include <QFileDialog>

QStringList FilePickers::openFiles(QWidget* parent, const QString& startDir) {
  return QFileDialog::getOpenFileNames(parent, QString(), startDir);
}

QString FilePickers::openFolder(QWidget* parent, const QString& startDir) {
  return QFileDialog::getExistingDirectory(parent, QString(), startDir);
}
