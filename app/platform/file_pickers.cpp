/*
 * Opens the desktop's file dialogs through Qt and returns the chosen paths. The free functions
 * leave the title to Qt, while the class passes on the one it is given. Opening uses QFileDialog's
 * static calls; saving builds a dialog object, on which the default suffix can be set.
 */
#include "platform/file_pickers.h"

#include <QFileDialog>

QStringList FilePickers::openFiles(QWidget* parent, const QString& startDir, const QString& filter) {
  return QFileDialog::getOpenFileNames(parent, QString(), startDir, filter);
}

QString FilePickers::openFolder(QWidget* parent, const QString& startDir) {
  return QFileDialog::getExistingDirectory(parent, QString(), startDir);
}

QString DesktopFilePicker::openFile(QWidget* parent, const QString& title, const QString& startDir,
                                    const QString& filter) {
  return QFileDialog::getOpenFileName(parent, title, startDir, filter);
}

QStringList DesktopFilePicker::openFiles(QWidget* parent, const QString& title,
                                         const QString& startDir, const QString& filter) {
  return QFileDialog::getOpenFileNames(parent, title, startDir, filter);
}

QString DesktopFilePicker::saveFile(QWidget* parent, const QString& title, const QString& suggested,
                                    const QString& filter, const QString& suffix) {
  QFileDialog dlg(parent, title, suggested, filter);
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  if (!suffix.isEmpty()) dlg.setDefaultSuffix(suffix);
  // value(0) gives an empty string for an empty list, so the caller has one case to test for
  // "nothing chosen".
  return dlg.exec() == QDialog::Accepted ? dlg.selectedFiles().value(0) : QString();
}
